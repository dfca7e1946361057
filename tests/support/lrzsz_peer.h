// Test helper: an lrzsz program (sx, rx, sb, rb) as the far end of a line, its standard
// input and output on pipes that the test relays to and from the line's pty.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pty.h"

// An lrzsz program run in `dir` with its standard input and output on pipes that the
// test relays to and from the far end of the line. `breakByte` (counted from 1) of the
// bytes going to the peer, or of those coming from it (`breakFromPeer`), is inverted once.
class Peer {
public:
    Peer(const std::vector<std::string>& argv, const std::string& dir, size_t breakByte = 0,
         bool breakFromPeer = false)
        : breakAt_(breakByte), breakFromPeer_(breakFromPeer) {
        signal(SIGPIPE, SIG_IGN);
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            dup2(in[0], 0);
            dup2(out[1], 1);
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 2);
            for (int fd : {in[0], in[1], out[0], out[1], quiet}) close(fd);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        toPeer_ = in[1];
        fromPeer_ = out[0];
        fcntl(toPeer_, F_SETFL, fcntl(toPeer_, F_GETFL) | O_NONBLOCK);
        fcntl(fromPeer_, F_SETFL, fcntl(fromPeer_, F_GETFL) | O_NONBLOCK);
    }
    ~Peer() {
        if (pid_ > 0 && !Exited()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (toPeer_ >= 0) close(toPeer_);
        if (fromPeer_ >= 0) close(fromPeer_);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Moves what is there between the line's far end and the peer, once.
    void Relay(Pty& line) {
        Move(line.master(), toPeer_, pendingToPeer_, sentToPeer_, !breakFromPeer_);
        Move(fromPeer_, line.master(), pendingToLine_, sentToLine_, breakFromPeer_);
    }
    bool Exited() {
        if (pid_ <= 0) return true;
        if (exited_) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
        exited_ = true;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }
    int exitCode() const { return exitCode_; }
    pid_t pid() const { return pid_; }
    size_t sentToPeer() const { return sentToPeer_; }
    // The bytes that came from the peer, as they were written to the line.
    const std::vector<uint8_t>& fromPeer() const { return fromPeerBytes_; }
    const std::vector<uint8_t>& toPeer() const { return toPeerBytes_; }

private:
    void Move(int from, int to, std::vector<uint8_t>& pending, size_t& count, bool breaking) {
        uint8_t buf[8192];
        for (;;) {
            const ssize_t n = from >= 0 ? read(from, buf, sizeof buf) : -1;
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i) {
                uint8_t b = buf[i];
                ++count;
                if (breaking && count == breakAt_) b = static_cast<uint8_t>(~b);
                pending.push_back(b);
                (to == toPeer_ ? toPeerBytes_ : fromPeerBytes_).push_back(b);
            }
        }
        while (!pending.empty() && to >= 0) {
            const ssize_t n = write(to, pending.data(), pending.size());
            if (n <= 0) break;
            pending.erase(pending.begin(), pending.begin() + n);
        }
    }

    pid_t pid_ = -1;
    int toPeer_ = -1, fromPeer_ = -1;
    std::vector<uint8_t> pendingToPeer_, pendingToLine_, toPeerBytes_, fromPeerBytes_;
    size_t sentToPeer_ = 0, sentToLine_ = 0;
    size_t breakAt_;
    bool breakFromPeer_;
    bool exited_ = false;
    int exitCode_ = -1;
};
