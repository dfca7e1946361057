// Network ports: the background connect, the socket's part of the serial calls, and the
// RFC 2217 settings exchange.
#include "platform/posix/network.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/core/errors.h"
#include "platform/core/handles.h"
#include "platform/posix/common.h"
#include "platform/posix/receive_queue.h"
#include "platform/posix/testing.h"

namespace platform::network {

using Clock = std::chrono::steady_clock;

// The background connect: the thread's result, taken by the handle's next call. A handle
// closed meanwhile abandons it: the thread then closes the socket it made.
struct ConnectJob {
    std::mutex lock;
    bool done = false;
    bool abandoned = false;
    int fd = -1;
    int err = 0;
    std::string why;  // the reason, for the failure line
};

namespace {

using posix::Fail;

// A look takes at most this much from the socket, so a flood never holds a tick long; the
// rest waits in the socket (TCP holds the server up: nothing is lost).
constexpr size_t kLookBytes = 256 * 1024;
// WriteFile takes line data in pieces of this size, each escaped whole before it is sent.
constexpr size_t kWritePiece = 4096;
// WriteFile gives up when the socket took nothing for this long (a server that does not
// read), as a device's write does.
constexpr auto kWriteStall = std::chrono::milliseconds(2000);
// A close lets what waits to be sent go for this long.
constexpr auto kCloseSendTime = std::chrono::milliseconds(500);

// The settings whose answers an open waits for, as bits of NetworkHandle::awaiting.
constexpr uint32_t Bit(uint8_t command) { return uint32_t{1} << command; }
constexpr uint32_t kSettingsAnswers = Bit(telnet::kSetBaudRate) | Bit(telnet::kSetDataSize) |
                                      Bit(telnet::kSetParity) | Bit(telnet::kSetStopSize) |
                                      Bit(telnet::kSetControl);

std::mutex answerLogLock;
std::vector<telnet::ComPortAnswer> answerLog;

// The port's name in a failure line: "COMn: " and the path, or the path alone.
std::string PortText(int n, const std::string& path) {
    const std::string shown = EscapeControls(path);
    return n > 0 ? "COM" + std::to_string(n) + ": " + shown : shown;
}

// Says why on stderr (once for the same reason: a watch retries quietly) and keeps it as
// the failure detail.
void Tell(std::string detail) {
    if (detail != FailureDetail()) TellOnStderr(detail);
    SetFailureDetail(std::move(detail));
}

void RunConnect(const std::shared_ptr<ConnectJob>& job, const std::string& host,
                const std::string& port, Clock::time_point by) {
    int fd = -1;
    int err = 0;
    std::string why;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) {
        err = ENOENT;
        why = std::string("cannot find ") + host + ": " +
              (rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc));
    }
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        const int s = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                             a->ai_protocol);
        if (s < 0) {
            err = errno;
            continue;
        }
        int r = connect(s, a->ai_addr, a->ai_addrlen);
        if (r != 0 && errno == EINPROGRESS) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(by - Clock::now());
            pollfd p{s, POLLOUT, 0};
            do {
                r = poll(&p, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
            } while (r < 0 && errno == EINTR);
            int soError = ETIMEDOUT;
            socklen_t size = sizeof soError;
            if (r > 0) getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &size);
            errno = soError;
            r = soError == 0 ? 0 : -1;
        }
        if (r == 0) {
            fd = s;
            break;
        }
        err = errno;
        close(s);
    }
    if (found != nullptr) freeaddrinfo(found);
    if (fd < 0 && why.empty())
        why = err == ETIMEDOUT ? "cannot connect: no answer within 5 s"
                               : std::string("cannot connect: ") + std::strerror(err);
    if (fd >= 0) {
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    std::lock_guard<std::mutex> hold(job->lock);
    if (job->abandoned) {
        if (fd >= 0) close(fd);
        return;
    }
    job->fd = fd;
    job->err = err;
    job->why = why;
    job->done = true;
}

// Starts the connect on a thread of its own, with every signal blocked (the main thread's
// loop answers them). False when no thread can be had.
bool StartConnect(NetworkHandle& e) {
    e.job = std::make_shared<ConnectJob>();
    sigset_t all;
    sigset_t was;
    sigfillset(&all);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&all, fault);
    pthread_sigmask(SIG_SETMASK, &all, &was);
    bool started = false;
    try {
        std::thread(RunConnect, e.job, e.endpoint.host, e.endpoint.port, e.connectBy).detach();
        started = true;
    } catch (const std::system_error&) {
    }
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
    return started;
}

// The connection could not be made (or the settings not agreed): every call fails with
// `error` from now on, and the reason is told.
void FailConnection(NetworkHandle& e, DWORD error, const std::string& why) {
    e.failedWith = error;
    Tell(PortText(0, e.path) + ": " + why);
}

// Sends what waits, as much as the socket takes now. A server gone shows as peerGone.
void Flush(NetworkHandle& e) {
    while (!e.outQueue.empty() && e.fd >= 0) {
        const ssize_t n = send(e.fd, e.outQueue.data(), e.outQueue.size(), MSG_NOSIGNAL);
        if (n > 0) {
            e.outQueue.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        e.peerGone = true;
        return;
    }
}

// A COM-PORT-OPTION answer: one awaited is taken as the answer to what was asked (the
// SET-CONTROL answers for DTR, RTS and break are not awaited: only the flow control's).
void TakeAnswer(NetworkHandle& e, const telnet::ComPortAnswer& answer) {
    {
        std::lock_guard<std::mutex> hold(answerLogLock);
        answerLog.push_back(answer);
    }
    if (answer.command >= 32 || (e.awaiting & Bit(answer.command)) == 0) return;
    if (answer.command == telnet::kSetControl && answer.value > telnet::kFlowHardware) return;
    e.awaiting &= ~Bit(answer.command);
    e.answers.push_back(answer);
}

uint8_t ParityValue(BYTE parity) {
    switch (parity) {
        case ODDPARITY: return telnet::kParityOdd;
        case EVENPARITY: return telnet::kParityEven;
        case MARKPARITY: return telnet::kParityMark;
        case SPACEPARITY: return telnet::kParitySpace;
        default: return telnet::kParityNone;
    }
}
uint8_t StopValue(BYTE stop) {
    return stop == TWOSTOPBITS    ? telnet::kStopTwo
           : stop == ONE5STOPBITS ? telnet::kStopOneAndHalf
                                  : telnet::kStopOne;
}
uint8_t FlowValue(const DCB& d) {
    return d.fOutxCtsFlow ? telnet::kFlowHardware
           : (d.fOutX || d.fInX) ? telnet::kFlowXonXoff
                                 : telnet::kFlowNone;
}

// The values a settings exchange asks for, as the server answers them.
struct Asked {
    uint8_t command;
    uint32_t value;
};
std::vector<Asked> AskedOf(const DCB& d) {
    return {{telnet::kSetBaudRate, d.BaudRate},
            {telnet::kSetDataSize, d.ByteSize},
            {telnet::kSetParity, ParityValue(d.Parity)},
            {telnet::kSetStopSize, StopValue(d.StopBits)},
            {telnet::kSetControl, FlowValue(d)}};
}

// "9600 baud 8N1 flow none", from the values as the protocol carries them.
std::string SettingsText(uint32_t baud, uint32_t size, uint32_t parity, uint32_t stop, uint32_t flow) {
    const char parities[] = "?NOEMS";
    const char* stops[] = {"?", "1", "2", "1.5"};
    const char* flows[] = {"?", "none", "xonxoff", "rtscts"};
    std::string text = std::to_string(baud) + " baud " + std::to_string(size);
    text += parities[parity < 6 ? parity : 0];
    text += stops[stop < 4 ? stop : 0];
    text += std::string(" flow ") + flows[flow < 4 ? flow : 0];
    return text;
}

// Whether two control blocks ask the server for the same line.
bool SameSettings(const DCB& a, const DCB& b) {
    return a.BaudRate == b.BaudRate && a.ByteSize == b.ByteSize && a.Parity == b.Parity &&
           a.StopBits == b.StopBits && FlowValue(a) == FlowValue(b) &&
           a.fDtrControl == b.fDtrControl && a.fRtsControl == b.fRtsControl;
}

void SendSettings(NetworkHandle& e) {
    const DCB& d = e.wanted;
    std::string out;
    // Bytes the server still holds from before this open are not this port's.
    if (!e.purged) out += telnet::Session::Command(telnet::kPurgeData, {telnet::kPurgeBoth});
    e.purged = true;
    out += telnet::Session::SetBaudRate(d.BaudRate);
    for (const Asked& a : AskedOf(d))
        if (a.command != telnet::kSetBaudRate)
            out += telnet::Session::Command(a.command, {static_cast<uint8_t>(a.value)});
    out += telnet::Session::Command(
        telnet::kSetControl, {d.fDtrControl != DTR_CONTROL_DISABLE ? telnet::kDtrOn : telnet::kDtrOff});
    if (!d.fOutxCtsFlow)
        out += telnet::Session::Command(
            telnet::kSetControl,
            {d.fRtsControl != RTS_CONTROL_DISABLE ? telnet::kRtsOn : telnet::kRtsOff});
    e.outQueue += out;
    e.awaiting = kSettingsAnswers;
    e.answers.clear();
    e.sent = true;
    e.answersBy = Clock::now() + kAnswerTime;
}

// One step of the connection, without waiting: takes the background connect's result,
// starts the Telnet exchange, sends what waits and takes what the server sent (line data
// into the receive queue, up to its room).
void Advance(NetworkHandle& e) {
    if (e.failedWith != 0 || e.vanished) return;
    if (!e.connected) {
        std::unique_lock<std::mutex> hold(e.job->lock);
        if (!e.job->done) {
            if (Clock::now() < e.connectBy) return;
            e.job->abandoned = true;
            hold.unlock();
            e.job.reset();
            FailConnection(e, ERROR_FILE_NOT_FOUND, "cannot connect: no answer within 5 s");
            return;
        }
        const int fd = e.job->fd;
        const std::string why = e.job->why;
        hold.unlock();
        e.job.reset();
        if (fd < 0) {
            FailConnection(e, ERROR_FILE_NOT_FOUND, why);
            return;
        }
        e.fd = fd;
        e.connected = true;
        e.answersBy = Clock::now() + kAnswerTime;
        if (e.endpoint.comPort) e.outQueue.insert(0, e.session.Offer());
    }
    if (e.endpoint.comPort && e.asked && !e.sent && e.session.ComPortAgreed()) SendSettings(e);
    Flush(e);

    serial::ReceiveQueue& q = *e.rx;
    std::lock_guard<std::mutex> hold(q.lock);
    std::vector<uint8_t>& buffer = e.inBuffer;
    if (buffer.empty()) buffer.resize(64 * 1024);
    std::string data;
    std::string reply;
    std::vector<telnet::ComPortAnswer> answers;
    size_t taken = 0;
    while (!e.peerGone && taken < kLookBytes) {
        const size_t room = static_cast<size_t>(std::min<uint64_t>(q.Room(), buffer.size()));
        if (room == 0) break;
        const ssize_t n = recv(e.fd, buffer.data(), room, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            e.peerGone = true;  // closed by the server (0) or reset
            break;
        }
        taken += static_cast<size_t>(n);
        if (!e.endpoint.comPort) {
            q.Put(buffer.data(), static_cast<size_t>(n));
            continue;
        }
        data.clear();
        e.session.Receive(buffer.data(), static_cast<size_t>(n), &data, &reply, &answers);
        q.Put(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    }
    for (const telnet::ComPortAnswer& a : answers) TakeAnswer(e, a);
    if (!reply.empty()) {
        e.outQueue += reply;
        Flush(e);
    }
    if (e.endpoint.comPort && e.asked && !e.sent && e.session.ComPortAgreed()) {
        SendSettings(e);
        Flush(e);
    }
}

// The server went and nothing received is left to hand out: the port has gone, as a
// pulled adapter has. True (the handle vanished, the error set) when so.
bool GoneNow(NetworkHandle& e) {
    if (e.vanished) {
        SetLastError(ErrorFromErrno(ENODEV));
        return true;
    }
    if (!e.peerGone) return false;
    std::unique_lock<std::mutex> hold(e.rx->lock);
    const bool empty = e.rx->Held() == 0;
    hold.unlock();
    if (!empty) return false;
    serial::Vanish(e);
    return true;
}

// Fails a call on a handle whose connection could not be made.
BOOL FailFailed(const NetworkHandle& e) { return Fail(e.failedWith); }

}  // namespace

bool IsNetworkPath(std::string_view path) {
    return path.rfind("rfc2217://", 0) == 0 || path.rfind("tcp://", 0) == 0;
}

bool ParseEndpoint(std::string_view path, Endpoint* out, std::string* why) {
    Endpoint e;
    std::string_view rest;
    if (path.rfind("rfc2217://", 0) == 0) {
        e.comPort = true;
        rest = path.substr(10);
    } else if (path.rfind("tcp://", 0) == 0) {
        rest = path.substr(6);
    } else {
        *why = "not rfc2217://HOST:PORT or tcp://HOST:PORT";
        return false;
    }
    size_t colon;
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
            *why = "an IPv6 address is written [ADDRESS]:PORT";
            return false;
        }
        e.host = std::string(rest.substr(1, close - 1));
        colon = close + 1;
    } else {
        colon = rest.rfind(':');
        if (colon == std::string_view::npos) {
            *why = "no :PORT after the host";
            return false;
        }
        e.host = std::string(rest.substr(0, colon));
        if (e.host.find(':') != std::string::npos) {
            *why = "an IPv6 address is written [ADDRESS]:PORT";
            return false;
        }
    }
    const std::string_view port = rest.substr(colon + 1);
    unsigned long number = 0;
    bool digits = !port.empty() && port.size() <= 5;
    for (char c : port) {
        digits = digits && c >= '0' && c <= '9';
        if (digits) number = number * 10 + static_cast<unsigned long>(c - '0');
    }
    if (e.host.empty() || !digits || number == 0 || number > 65535) {
        *why = e.host.empty() ? "no host" : "the port is a number 1 to 65535";
        return false;
    }
    for (char c : e.host) {
        if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '@') {
            *why = "the host holds a character no host name has";
            return false;
        }
    }
    e.port = std::string(port);
    *out = e;
    return true;
}

NetworkHandle::NetworkHandle() { network = true; }

NetworkHandle::~NetworkHandle() { NetworkHandle::Close(); }

int NetworkHandle::Close() {
    if (job) {
        std::lock_guard<std::mutex> hold(job->lock);
        job->abandoned = true;
        if (job->fd >= 0) close(job->fd);
        job->fd = -1;
    }
    job.reset();
    if (fd >= 0 && !peerGone) {
        const auto end = Clock::now() + kCloseSendTime;
        Flush(*this);
        while (!outQueue.empty() && !peerGone && Clock::now() < end) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 10);
            Flush(*this);
        }
    }
    outQueue.clear();
    connected = false;
    return FileHandle::Close();
}

HANDLE Open(int n, const std::string& path, DWORD access, DWORD share) {
    auto e = std::make_unique<NetworkHandle>();
    std::string why;
    if (!ParseEndpoint(path, &e->endpoint, &why)) {
        Tell(PortText(n, path) + ": " + why);
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    e->access = access;
    e->path = path;
    e->exclusive = share == 0;
    e->session = telnet::Session(e->endpoint.comPort);
    e->connectBy = Clock::now() + kConnectTime;
    if (!StartConnect(*e)) {
        Tell(PortText(n, path) + ": cannot connect: no thread for it");
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    return AddHandle(HandleKind::Serial, std::move(e));
}

BOOL GetState(NetworkHandle& e, DCB* dcb) {
    if (e.failedWith != 0) return FailFailed(e);
    DCB d{};
    if (e.settled) {
        d = e.current;
    } else if (e.asked) {
        d = e.wanted;
    } else {
        // What a server's port is assumed to start as until the program sets it.
        d.BaudRate = 9600;
        d.ByteSize = 8;
        d.Parity = NOPARITY;
        d.StopBits = ONESTOPBIT;
        d.XonChar = 0x11;
        d.XoffChar = 0x13;
    }
    d.DCBlength = sizeof(DCB);
    d.fBinary = 1;
    d.fDtrControl = static_cast<DWORD>(e.dtrControl) & 3u;
    d.fRtsControl = d.fOutxCtsFlow ? RTS_CONTROL_HANDSHAKE : static_cast<DWORD>(e.rtsControl) & 3u;
    *dcb = d;
    return TRUE;
}

BOOL SetState(NetworkHandle& e, const DCB& dcb) {
    if (e.failedWith != 0) return FailFailed(e);
    const bool same = e.asked && SameSettings(e.wanted, dcb);
    if (!same) {
        e.wanted = dcb;
        e.asked = true;
        e.sent = false;
        e.awaiting = 0;
        e.answersBy = Clock::now() + kAnswerTime;
    }
    Advance(e);
    if (e.failedWith != 0) return FailFailed(e);
    if (GoneNow(e)) return FALSE;
    if (!e.connected) return Fail(ERROR_IO_PENDING);
    if (e.endpoint.comPort) {
        if (e.session.ComPortRefused()) {
            FailConnection(e, ERROR_NOT_SUPPORTED,
                           "the server refuses RFC 2217 (COM-PORT-OPTION); tcp:// takes the line raw");
            return FailFailed(e);
        }
        if (!e.sent || e.awaiting != 0) {
            if (Clock::now() < e.answersBy) return Fail(ERROR_IO_PENDING);
            FailConnection(e, ERROR_TIMEOUT,
                           e.sent ? "the server did not answer the line settings within 3 s"
                                  : "the server did not agree to RFC 2217 within 3 s");
            return FailFailed(e);
        }
        // The server answers with what it set: another value means it could not set ours.
        uint32_t got[32] = {};
        for (const telnet::ComPortAnswer& a : e.answers) got[a.command] = a.value;
        bool agreed = true;
        for (const Asked& a : AskedOf(dcb)) agreed = agreed && got[a.command] == a.value;
        if (!agreed) {
            const std::vector<Asked> asked = AskedOf(dcb);
            Tell(EscapeControls(e.path) + " refused " +
                 SettingsText(asked[0].value, asked[1].value, asked[2].value, asked[3].value,
                              asked[4].value) +
                 " (the server answered " +
                 SettingsText(got[telnet::kSetBaudRate], got[telnet::kSetDataSize],
                              got[telnet::kSetParity], got[telnet::kSetStopSize],
                              got[telnet::kSetControl]) +
                 ")");
            e.asked = false;
            return Fail(ERROR_INVALID_PARAMETER);
        }
    }
    e.current = dcb;
    e.settled = true;
    e.dtrControl = static_cast<int>(dcb.fDtrControl);
    if (!dcb.fOutxCtsFlow)
        e.rtsControl = dcb.fRtsControl == RTS_CONTROL_DISABLE ? RTS_CONTROL_DISABLE : RTS_CONTROL_ENABLE;
    SetFailureDetail(std::string());
    return TRUE;
}

BOOL ClearErrors(NetworkHandle& e, DWORD* errors, COMSTAT* stat) {
    if (e.failedWith != 0) return FailFailed(e);
    Advance(e);
    if (e.failedWith != 0) return FailFailed(e);
    if (GoneNow(e)) return FALSE;
    std::unique_lock<std::mutex> hold(e.rx->lock);
    const uint64_t held = e.rx->Held();
    hold.unlock();
    int unsent = 0;
    if (e.fd >= 0 && ioctl(e.fd, SIOCOUTQ, &unsent) != 0) unsent = 0;
    if (errors != nullptr) *errors = 0;
    if (stat != nullptr) {
        COMSTAT s{};
        s.cbInQue = static_cast<DWORD>(held);
        s.cbOutQue = static_cast<DWORD>(e.outQueue.size()) + static_cast<DWORD>(std::max(unsent, 0));
        *stat = s;
    }
    return TRUE;
}

BOOL Read(NetworkHandle& e, void* buf, DWORD want, DWORD* got) {
    if (e.failedWith != 0) return FailFailed(e);
    auto* out = static_cast<uint8_t*>(buf);
    DWORD given = 0;
    {
        std::lock_guard<std::mutex> hold(e.rx->lock);
        given = e.rx->Take(out, want);
    }
    if (given < want && !e.vanished) {
        Advance(e);
        std::lock_guard<std::mutex> hold(e.rx->lock);
        given += e.rx->Take(out + given, want - given);
    }
    if (given == 0 && want > 0 && GoneNow(e)) return FALSE;
    if (got) *got = given;
    return TRUE;
}

BOOL Write(NetworkHandle& e, const void* buf, DWORD count, DWORD* written, int64_t totalMs) {
    if (e.failedWith != 0) return FailFailed(e);
    if (e.vanished) return Fail(ErrorFromErrno(ENODEV));
    const auto* in = static_cast<const uint8_t*>(buf);
    const auto start = Clock::now();
    auto stallBy = start + kWriteStall;
    DWORD done = 0;
    for (;;) {
        Flush(e);
        if (e.peerGone) break;
        // A piece is taken once the last one has gone to the socket: the bytes taken are
        // the ones written, and at most one piece waits in the handle, as in a driver's
        // output queue.
        if (e.outQueue.empty() && done < count) {
            const size_t piece = std::min<size_t>(kWritePiece, count - done);
            if (e.endpoint.comPort)
                telnet::Session::Escape(in + done, piece, &e.outQueue);
            else
                e.outQueue.append(reinterpret_cast<const char*>(in + done), piece);
            done += static_cast<DWORD>(piece);
            stallBy = Clock::now() + kWriteStall;
            continue;
        }
        if (done == count) break;
        if (!e.connected) break;  // taken for later: it goes once the connection stands
        const auto now = Clock::now();
        if (totalMs > 0 && now >= start + std::chrono::milliseconds(totalMs)) break;
        if (now >= stallBy) {
            if (written) *written = done;
            return Fail(ERROR_TIMEOUT);
        }
        auto until = stallBy;
        if (totalMs > 0) until = std::min(until, start + std::chrono::milliseconds(totalMs));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
        pollfd p{e.fd, POLLOUT, 0};
        poll(&p, 1, static_cast<int>(left.count()) + 1);
    }
    if (written) *written = done;
    if (e.peerGone) {
        serial::Vanish(e);
        return FALSE;
    }
    return TRUE;
}

BOOL Escape(NetworkHandle& e, DWORD function) {
    if (e.failedWith != 0) return FailFailed(e);
    struct Row {
        DWORD function;
        uint8_t value;
    };
    const Row rows[] = {{SETDTR, telnet::kDtrOn},  {CLRDTR, telnet::kDtrOff},
                        {SETRTS, telnet::kRtsOn},  {CLRRTS, telnet::kRtsOff},
                        {SETBREAK, telnet::kBreakOn}, {CLRBREAK, telnet::kBreakOff}};
    const Row* row = nullptr;
    for (const Row& r : rows)
        if (r.function == function) row = &r;
    if (row == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    // A raw connection carries no line control.
    if (!e.endpoint.comPort) return Fail(ERROR_NOT_SUPPORTED);
    const bool rts = function == SETRTS || function == CLRRTS;
    if (rts && e.settled && e.current.fOutxCtsFlow) return Fail(ERROR_INVALID_PARAMETER);
    Advance(e);
    if (GoneNow(e)) return FALSE;
    e.outQueue += telnet::Session::Command(telnet::kSetControl, {row->value});
    Flush(e);
    if (function == SETDTR || function == CLRDTR)
        e.dtrControl = function == SETDTR ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    if (rts) e.rtsControl = function == SETRTS ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    return TRUE;
}

}  // namespace platform::network

std::vector<platform::telnet::ComPortAnswer> platform::testing::ComPortAnswers() {
    std::lock_guard<std::mutex> hold(platform::network::answerLogLock);
    return platform::network::answerLog;
}

void platform::testing::ForgetComPortAnswers() {
    std::lock_guard<std::mutex> hold(platform::network::answerLogLock);
    platform::network::answerLog.clear();
}
