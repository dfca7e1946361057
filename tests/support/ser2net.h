// Test helper: a real ser2net serving a device (a pseudo-terminal's slave) on 127.0.0.1,
// with an RFC 2217 (telnet(rfc2217)) and a raw TCP accepter on ports of its own, written
// to a configuration file in a scratch folder. Started and stopped by the test.
#pragma once

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/files.h"

// A TCP port on 127.0.0.1 (on ::1 with `ipv6`) that nothing listens on now (the system's
// choice of a free one); 0 when there is none (no IPv6 loopback).
inline int FreeLocalPort(bool ipv6 = false) {
    const int s = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in6 a6{};
    a6.sin6_family = AF_INET6;
    a6.sin6_addr = in6addr_loopback;
    sockaddr* address = ipv6 ? reinterpret_cast<sockaddr*>(&a6) : reinterpret_cast<sockaddr*>(&a);
    socklen_t size = ipv6 ? sizeof a6 : sizeof a;
    int port = 0;
    if (bind(s, address, size) == 0 && getsockname(s, address, &size) == 0)
        port = ntohs(ipv6 ? a6.sin6_port : a.sin_port);
    close(s);
    return port;
}

// Whether something accepts connections on 127.0.0.1:port now.
inline bool Accepts(int port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

class Ser2net {
public:
    explicit Ser2net(const std::string& device)
        : device_(device), rfcPort_(FreeLocalPort()), rawPort_(FreeLocalPort()),
          raw6Port_(FreeLocalPort(true)) {
        Start();
    }
    ~Ser2net() { Stop(); }
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    std::string Rfc2217() const { return "rfc2217://127.0.0.1:" + std::to_string(rfcPort_); }
    std::string Raw() const { return "tcp://127.0.0.1:" + std::to_string(rawPort_); }
    // The raw accepter on the IPv6 loopback; empty where the system has none.
    std::string Raw6() const {
        return raw6Port_ > 0 ? "tcp://[::1]:" + std::to_string(raw6Port_) : std::string();
    }
    bool running() const { return pid_ > 0; }

    // Starts ser2net (again, on the same ports) and waits until both accepters take
    // connections. A new connection takes the port from an earlier one (kickolduser), so
    // the probe that saw it accept is no obstacle.
    bool Start() {
        const std::string config = dir_.File("ser2net.yaml");
        std::ofstream out(config);
        const struct {
            const char* name;
            std::string accepter;
        } accepters[] = {
            {"rfc2217", "telnet(rfc2217),tcp,127.0.0.1," + std::to_string(rfcPort_)},
            {"raw", "tcp,127.0.0.1," + std::to_string(rawPort_)},
            {"raw6", raw6Port_ > 0 ? "tcp,::1," + std::to_string(raw6Port_) : std::string()},
        };
        for (const auto& a : accepters) {
            if (a.accepter.empty()) continue;
            out << "connection: &" << a.name << "\n"
                << "  accepter: " << a.accepter << "\n"
                << "  connector: serialdev," << device_ << ",local\n"
                << "  options:\n"
                << "    kickolduser: true\n";
        }
        out.close();
        const std::string log = dir_.File("ser2net.log");
        const std::string pidFile = dir_.File("ser2net.pid");
        pid_ = fork();
        if (pid_ == 0) {
            FILE* sink = freopen(log.c_str(), "a", stdout);
            (void)sink;
            dup2(1, 2);
            execlp("ser2net", "ser2net", "-n", "-u", "-c", config.c_str(), "-P", pidFile.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            if (Accepts(rfcPort_) && Accepts(rawPort_)) {
                // Let ser2net see the probes go before the test's own connection comes.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Stops ser2net: its connections close as a server's do when it goes.
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    TempDir dir_;
    std::string device_;
    int rfcPort_;
    int rawPort_;
    int raw6Port_;
    pid_t pid_ = -1;
};
