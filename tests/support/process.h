// Processes in tests: a program run as a child process with its output captured (for tests
// of whole executables), another process holding a device, and this process's descriptors.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/files.h"

struct ProcessResult {
    int exitCode = -1;    // -1 when it did not exit by itself
    int signal = 0;       // the signal that ended it, or 0
    std::string out, err;
};

// Runs `argv` with the environment changed by `env` (an empty value unsets the variable),
// standard input from /dev/null, until it exits or `limitMs` passed (then it is killed:
// a guard against hanging, not a measure of speed). Unless `env` names XDG_CONFIG_HOME,
// the program keeps its settings in a scratch folder of this run's own.
inline ProcessResult RunProcess(const std::vector<std::string>& argv,
                                const std::map<std::string, std::string>& env, int limitMs = 20000) {
    ProcessResult result;
    TempDir config;
    std::map<std::string, std::string> withConfig = env;
    withConfig.emplace("XDG_CONFIG_HOME", config.File("config"));
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return result;
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& [name, value] : withConfig) {
            if (value.empty()) unsetenv(name.c_str());
            else setenv(name.c_str(), value.c_str(), 1);
        }
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        freopen("/dev/null", "r", stdin);
        execv(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < end) {
        if (poll(fds, 2, 100) <= 0) continue;
        for (pollfd& f : fds) {
            if (f.fd < 0 || (f.revents & (POLLIN | POLLHUP)) == 0) continue;
            char buf[4096];
            const ssize_t n = read(f.fd, buf, sizeof buf);
            if (n <= 0) {
                close(f.fd);
                f.fd = -1;
                --open;
            } else {
                (f.fd == fds[0].fd ? result.out : result.err).append(buf, static_cast<size_t>(n));
            }
        }
    }
    for (pollfd& f : fds) {
        if (f.fd >= 0) close(f.fd);
    }
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return result;
        }
        poll(nullptr, 0, 10);
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

// The descriptors this process has open now.
inline int OpenDescriptors() {
    int n = 0;
    for (const std::filesystem::directory_entry& fd :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)fd;
        ++n;
    }
    return n;
}

// Another process that gets hold of a device and keeps it until released: forked, it runs
// `hold` (true when it got hold) and then waits, keeping what it opened, until Release().
class HoldingProcess {
public:
    explicit HoldingProcess(const std::function<bool()>& hold) {
        if (pipe(ready_) != 0 || pipe(release_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            const char answer = hold() ? 'h' : 'f';
            if (write(ready_[1], &answer, 1) != 1) _exit(2);
            char go = 0;
            if (read(release_[0], &go, 1) != 1) _exit(3);
            _exit(0);
        }
        char answer = 0;
        held_ = pid_ > 0 && read(ready_[0], &answer, 1) == 1 && answer == 'h';
    }
    ~HoldingProcess() { Release(); }
    HoldingProcess(const HoldingProcess&) = delete;
    HoldingProcess& operator=(const HoldingProcess&) = delete;

    // The process got hold of the device.
    bool held() const { return held_; }

    // Lets the process go and waits for it; true when it ended well (once: later calls
    // give false).
    bool Release() {
        if (pid_ <= 0) return false;
        bool ended = write(release_[1], "g", 1) == 1;
        int status = 0;
        ended = waitpid(pid_, &status, 0) == pid_ && ended && WIFEXITED(status) &&
                WEXITSTATUS(status) == 0;
        pid_ = -1;
        for (int fd : {ready_[0], ready_[1], release_[0], release_[1]}) close(fd);
        return ended;
    }

private:
    pid_t pid_ = -1;
    int ready_[2] = {-1, -1};
    int release_[2] = {-1, -1};
    bool held_ = false;
};

// What another program does to make a tty exclusive: opens it and sets TIOCEXCL, without
// a lock. True when both worked; the descriptor stays open.
inline bool OpenExclusively(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    return fd >= 0 && ioctl(fd, TIOCEXCL) == 0;
}
