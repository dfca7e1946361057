// GetLastError/SetLastError and the mapping of errno to the layer's ERROR_* values.
#include "platform/core/errors.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

// The program runs on one thread, so one value serves as "the calling thread's" error.
DWORD lastError = ERROR_SUCCESS;

std::string& failureDetail() {
    static std::string detail;
    return detail;
}

// The failure detail while no message box took it and the program has not moved on.
std::string& untakenDetail() {
    static std::string detail;
    return detail;
}

// Lines for stderr while a display backend holds it.
struct HeldLines {
    bool holding = false;
    std::vector<std::string> lines;
    size_t dropped = 0;
};
HeldLines& heldLines() {
    static HeldLines held;
    return held;
}
const size_t kMaxHeldLines = 100;

void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t w = write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        done += static_cast<size_t>(w);
    }
}

// The length of the valid UTF-8 sequence at text[i] (shortest form, no surrogate, at most
// U+10FFFF), or 0 when none starts there.
size_t Utf8Length(std::string_view text, size_t i) {
    const auto at = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char c = at(0);
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;   // overlong
        if (c == 0xED) high = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;   // overlong
        if (c == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (i + length > text.size() || at(1) < low || at(1) > high) return 0;
    for (size_t k = 2; k < length; ++k)
        if (at(k) < 0x80 || at(k) > 0xBF) return 0;
    return length;
}

struct ErrnoError {
    int err;
    DWORD error;
};
// EWOULDBLOCK (= EAGAIN) reaches the mapping only from a held flock: reads and writes
// handle it themselves.
constexpr ErrnoError kErrnoErrors[] = {
    {0, ERROR_SUCCESS},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {ELOOP, ERROR_PATH_NOT_FOUND},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EROFS, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {EEXIST, ERROR_FILE_EXISTS},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {EBUSY, ERROR_SHARING_VIOLATION},
    {EWOULDBLOCK, ERROR_SHARING_VIOLATION},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {EFBIG, ERROR_DISK_FULL},
    {ENODEV, ERROR_DEV_NOT_EXIST},
    {ENXIO, ERROR_DEV_NOT_EXIST},
    {EBADF, ERROR_INVALID_HANDLE},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ESPIPE, ERROR_INVALID_PARAMETER},
    {EOVERFLOW, ERROR_INVALID_PARAMETER},
    {ENOTTY, ERROR_NOT_SUPPORTED},
    {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ETIMEDOUT, ERROR_TIMEOUT},
    {EPIPE, ERROR_WRITE_FAULT},
};

}  // namespace

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD error) { lastError = error; }

namespace platform {

DWORD ErrorFromErrno(int err) {
    for (const ErrnoError& e : kErrnoErrors)
        if (e.err == err) return e.error;
    return ERROR_GEN_FAILURE;  // EIO and everything else
}

void SetFailureDetail(std::string detail) {
    untakenDetail() = detail;
    failureDetail() = std::move(detail);
}

const std::string& FailureDetail() { return failureDetail(); }

std::string TakeFailureDetail() { return std::exchange(untakenDetail(), std::string()); }

std::string EscapeControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto escape = [&out](unsigned char c) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        out += hex;
    };
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t length = Utf8Length(text, i);
        const bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (length == 0 || c < 0x20 || c == 0x7F || c1) {
            const size_t n = length == 0 ? 1 : length;
            for (size_t k = 0; k < n; ++k) escape(static_cast<unsigned char>(text[i + k]));
            i += n;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

void TellOnStderr(const std::string& line) {
    const std::string text =
        EscapeControls(program_invocation_short_name) + ": " + EscapeControls(line) + "\n";
    HeldLines& held = heldLines();
    if (!held.holding) {
        WriteAll(STDERR_FILENO, text);
    } else if (held.lines.size() < kMaxHeldLines) {
        held.lines.push_back(text);
    } else {
        ++held.dropped;
    }
}

void HoldStderr() {
    if (isatty(STDERR_FILENO)) heldLines().holding = true;
}

void ReleaseStderr() {
    HeldLines& held = heldLines();
    held.holding = false;
    for (const std::string& text : held.lines) WriteAll(STDERR_FILENO, text);
    if (held.dropped > 0)
        WriteAll(STDERR_FILENO, EscapeControls(program_invocation_short_name) + ": " +
                                    std::to_string(held.dropped) + " more such lines\n");
    held.lines.clear();
    held.dropped = 0;
}

}  // namespace platform
