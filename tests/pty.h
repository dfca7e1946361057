// Test helper: a real pseudo-terminal whose slave plays the serial device and whose master
// is the far end of the line. Header-only; POSIX is allowed here (tests, not program code).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class Pty {
public:
    // Opens a pty in raw mode. The slave path is in Path(); `comNumber` 1..4 also sets
    // KAVLON_COMn to it (unset again on destruction).
    explicit Pty(int comNumber = 0) : com_(comNumber) {
        // posix_openpt rather than openpty: <pty.h> would find this very file, since the
        // tests directory is on the include path.
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        const char* name = nullptr;
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) name = ptsname(master_);
        int slave = name ? open(name, O_RDWR | O_NOCTTY) : -1;
        if (slave < 0) {
            CloseMaster();
            return;
        }
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        tcgetattr(master_, &t);
        cfmakeraw(&t);
        tcsetattr(master_, TCSANOW, &t);
        // Keep the slave open so the pty never hangs up while the program reopens it.
        keeper_ = slave;
        path_ = name;
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        if (com_ > 0) setenv(EnvName().c_str(), path_.c_str(), 1);
    }
    ~Pty() {
        if (com_ > 0) unsetenv(EnvName().c_str());
        if (keeper_ >= 0) close(keeper_);
        if (master_ >= 0) close(master_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool ok() const { return master_ >= 0; }
    int master() const { return master_; }
    const std::string& Path() const { return path_; }

    // The slave descriptor this helper keeps (-1 after DropKeeper): a second view of the
    // device, to read its settings as the driver holds them.
    int keeper() const { return keeper_; }

    // Puts the slave into a terminal's cooked state (canonical input, echo, signals, CR/LF
    // translation, XON/XOFF, 7-bit stripping), as a tty is before a program makes it raw.
    void MakeSlaveCooked() {
        termios t{};
        tcgetattr(keeper_, &t);
        t.c_iflag |= ICRNL | INLCR | IXON | IXOFF | ISTRIP | BRKINT | IMAXBEL;
        t.c_oflag |= OPOST | ONLCR;
        t.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
        t.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 5;
        tcsetattr(keeper_, TCSANOW, &t);
    }

    // Closes the slave descriptor this helper keeps (so the far end can hang up).
    void DropKeeper() {
        if (keeper_ >= 0) close(keeper_);
        keeper_ = -1;
    }
    // Closes the master: the line vanishes, as when a USB adapter is pulled.
    void CloseMaster() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }

    // Writes all bytes at the far end (waits while the pty is full).
    bool Send(const std::vector<uint8_t>& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd p{master_, POLLOUT, 0};
                poll(&p, 1, 100);
            } else {
                return false;
            }
        }
        return true;
    }
    bool Send(const std::string& s) { return Send(std::vector<uint8_t>(s.begin(), s.end())); }

    // Waits until `n` bytes have been sent to the slave's input queue, so the program
    // sees them when it asks. Returns false on timeout.
    bool WaitQueued(size_t n, int timeoutMs = 2000) const {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            int q = 0;
            if (keeper_ >= 0 && ioctl(keeper_, FIONREAD, &q) == 0 && static_cast<size_t>(q) >= n)
                return true;
            usleep(1000);
        }
        return false;
    }

    // Reads what the program wrote to the line, waiting up to timeoutMs for at least `min`
    // bytes (then a short while more for stragglers).
    std::vector<uint8_t> Receive(size_t min = 1, int timeoutMs = 1000) {
        std::vector<uint8_t> got;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            uint8_t buf[4096];
            ssize_t n = read(master_, buf, sizeof buf);
            if (n > 0) {
                got.insert(got.end(), buf, buf + n);
                continue;
            }
            auto now = std::chrono::steady_clock::now();
            if (got.size() >= min || now >= end) {
                if (got.size() >= min && min > 0) {
                    pollfd p{master_, POLLIN, 0};
                    if (poll(&p, 1, 20) > 0) continue;
                }
                return got;
            }
            pollfd p{master_, POLLIN, 0};
            poll(&p, 1, 10);
        }
    }

private:
    std::string EnvName() const { return "KAVLON_COM" + std::to_string(com_); }
    int com_;
    int master_ = -1;
    int keeper_ = -1;
    std::string path_;
};
