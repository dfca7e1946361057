// The modem lines and the break state of a serial device: EscapeCommFunction, and the
// requests SetCommState and it make of the driver, recorded for tests.
#include <sys/ioctl.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/core/errors.h"
#include "platform/core/handles.h"
#include "platform/posix/common.h"
#include "platform/posix/network.h"
#include "platform/posix/serial.h"
#include "platform/posix/termios2.h"
#include "platform/posix/testing.h"

namespace platform::serial {
namespace {

// The requests made so far, for tests (testing.h).
struct ModemLog {
    std::mutex lock;
    std::vector<testing::ModemRequest> requests;
};

ModemLog& modemLog() {
    static ModemLog log;
    return log;
}

// What EscapeCommFunction asks for each of its functions.
struct Escape {
    DWORD function;
    unsigned long request;
    int bits;
};
const Escape kEscapes[] = {
    {SETDTR, TIOCMBIS, TIOCM_DTR},  {CLRDTR, TIOCMBIC, TIOCM_DTR}, {SETRTS, TIOCMBIS, TIOCM_RTS},
    {CLRRTS, TIOCMBIC, TIOCM_RTS},  {SETBREAK, TIOCSBRK, 0},       {CLRBREAK, TIOCCBRK, 0},
};

}  // namespace

int ModemRequest(int fd, unsigned long request, int bits) {
    {
        ModemLog& log = modemLog();
        std::lock_guard<std::mutex> hold(log.lock);
        log.requests.push_back({request, bits});
    }
    int arg = bits;
    const int r = request == TIOCMBIS || request == TIOCMBIC ? ioctl(fd, request, &arg)
                                                             : ioctl(fd, request);
    if (r == 0) return 0;
    // A pseudo-terminal has no modem lines: its driver refuses the requests this way.
    return NoModemLines(errno) ? 0 : errno;
}

}  // namespace platform::serial

using namespace platform::serial;

BOOL EscapeCommFunction(HANDLE h, DWORD function) {
    platform::HandleObject* object = platform::FindHandle(h, platform::HandleKind::Serial);
    if (object == nullptr) return platform::posix::Fail(ERROR_INVALID_HANDLE);
    SerialHandle& e = *static_cast<SerialHandle*>(object);
    if (e.vanished) return platform::posix::Fail(platform::ErrorFromErrno(ENODEV));
    if (e.network)
        return platform::network::Escape(static_cast<platform::network::NetworkHandle&>(e), function);
    const Escape* escape = nullptr;
    for (const Escape& x : kEscapes)
        if (x.function == function) escape = &x;
    if (escape == nullptr) return platform::posix::Fail(ERROR_INVALID_PARAMETER);

    if (escape->bits == TIOCM_RTS) {
        // Under the CTS handshake the driver drives RTS.
        platform::tty::LineSettings s;
        if (int err = platform::tty::GetLine(e.fd, &s)) {
            if (IsGone(err)) {
                Vanish(e);
                return FALSE;
            }
            return platform::posix::Fail(platform::ErrorFromErrno(err));
        }
        if (s.ctsFlow) return platform::posix::Fail(ERROR_INVALID_PARAMETER);
    }
    if (int err = ModemRequest(e.fd, escape->request, escape->bits)) {
        if (IsGone(err)) {
            Vanish(e);
            return FALSE;
        }
        return platform::posix::Fail(platform::ErrorFromErrno(err));
    }
    // Where the device has no modem lines, GetCommState reports what was last set.
    const bool raise = escape->request == TIOCMBIS;
    if (escape->bits == TIOCM_DTR) e.dtrControl = raise ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    if (escape->bits == TIOCM_RTS) e.rtsControl = raise ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    return TRUE;
}

std::vector<platform::testing::ModemRequest> platform::testing::ModemRequests() {
    ModemLog& log = modemLog();
    std::lock_guard<std::mutex> hold(log.lock);
    return log.requests;
}

void platform::testing::ForgetModemRequests() {
    ModemLog& log = modemLog();
    std::lock_guard<std::mutex> hold(log.lock);
    log.requests.clear();
}
