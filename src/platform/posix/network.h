// Serial ports across the network: a device path rfc2217://HOST:PORT (a Telnet COM Port
// Control server, RFC 2217: ser2net, a network serial server) or tcp://HOST:PORT (the line
// as raw bytes) opens a serial handle that speaks to a socket. The serial calls hand such
// a handle to the functions here; the program sees a serial port.
//
// Nothing here blocks a tick: CreateFileW returns at once while the connection is made in
// the background (a short-lived thread resolves the name and connects), and the calls
// that follow advance the handle a step each without waiting: SetCommState answers
// ERROR_IO_PENDING until the server has answered the settings, so a program opens such a
// port by calling it again from its timer. Kavlon only connects: it never listens.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/serial.h"
#include "platform/posix/telnet.h"
#include "platform/wince.h"

namespace platform::network {

// How long the connection may take (the name resolved, the server reached) before the open
// fails as one of an absent device does.
constexpr auto kConnectTime = std::chrono::seconds(5);
// How long, once connected, the server may take to agree to the COM-PORT-OPTION and answer
// the settings asked for.
constexpr auto kAnswerTime = std::chrono::seconds(3);

// A network port's address: rfc2217:// (comPort) or tcp://, a host (a name, an IPv4
// address, or an IPv6 address written in brackets, kept here without them) and a port.
struct Endpoint {
    bool comPort = false;
    std::string host;
    std::string port;
};

// Whether `path` starts as a network port's does (rfc2217:// or tcp://), well formed or not.
bool IsNetworkPath(std::string_view path);
// Reads rfc2217://HOST:PORT or tcp://HOST:PORT (a port number 1 to 65535). False, with why
// in *why, for anything else.
bool ParseEndpoint(std::string_view path, Endpoint* out, std::string* why);

struct ConnectJob;

// What stands behind a network port's handle: a serial handle (kind Serial, so every
// serial call takes it) whose descriptor is a TCP socket. Received bytes go through the
// Telnet state machine (rfc2217://) into the same receive queue a device's go to, and are
// taken from the socket by the program's looks (ClearCommError, ReadFile) without waiting.
struct NetworkHandle final : serial::SerialHandle {
    NetworkHandle();
    ~NetworkHandle() override;
    // Gives up a connection still being made, lets what waits to be sent go for a short
    // while, and closes the socket. The receive queue stays.
    int Close() override;

    Endpoint endpoint;
    std::shared_ptr<ConnectJob> job;  // the background connect, until it ends
    std::chrono::steady_clock::time_point connectBy;
    std::chrono::steady_clock::time_point answersBy;
    bool connected = false;
    bool peerGone = false;  // the server closed the connection or reset it
    DWORD failedWith = 0;   // the connection could not be made: every call fails this way
    telnet::Session session{true};
    std::string outQueue;  // bytes (already escaped) the socket has not taken yet
    std::vector<uint8_t> inBuffer;  // what one recv takes, before the Telnet layer

    // The settings: asked for by the last SetCommState, and the ones the server confirmed.
    bool asked = false;
    bool sent = false;
    bool settled = false;
    bool purged = false;
    DCB wanted{};
    DCB current{};
    uint32_t awaiting = 0;  // bit per COM-PORT-OPTION command whose answer is still due
    std::vector<telnet::ComPortAnswer> answers;  // the answers to the settings last sent
};

// Opens a network port for CreateFileW (n: the COMn: it stands for, 0 when named by its
// path). Returns at once: the handle, its connection under way; or INVALID_HANDLE_VALUE,
// ERROR_INVALID_NAME, for a path that is no HOST:PORT (said on stderr and kept as the
// failure detail, as a device's failed open is).
HANDLE Open(int n, const std::string& path, DWORD access, DWORD share);

// The serial calls on a network port (see wince.h; the differences are said there).
BOOL GetState(NetworkHandle& e, DCB* dcb);
BOOL SetState(NetworkHandle& e, const DCB& dcb);
BOOL ClearErrors(NetworkHandle& e, DWORD* errors, COMSTAT* stat);
BOOL Read(NetworkHandle& e, void* buf, DWORD want, DWORD* got);
BOOL Write(NetworkHandle& e, const void* buf, DWORD count, DWORD* written, int64_t totalMs);
BOOL Escape(NetworkHandle& e, DWORD function);

}  // namespace platform::network
