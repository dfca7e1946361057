// Fuzz target: the device control block to termios2 translation and back, on a real
// pseudo-terminal opened as COM1:. Each input starts from the same line and runs up to
// four SetCommState calls, each with one of:
//   - an arbitrary DCB (every field from the input, speeds, sizes, parities and stop bits
//     drawn near the valid ones);
//   - the DCB the program makes when it opens a port: what GetCommState said, one of the
//     17 speeds of the program's table, 8N1, no handshake;
//   - what GetCommState says, given straight back.
// After each it reads the DCB back and the tty's termios2 record directly, and checks:
//   - a DCB the layer must refuse (speed 0, size, parity or stop bits outside the valid
//     ones, equal XON/XOFF characters with XON/XOFF on: ERROR_INVALID_PARAMETER; DSR
//     handshake, DSR sensitivity or DTR handshake: ERROR_NOT_SUPPORTED) fails and leaves
//     the termios2 record and GetCommState exactly as before;
//   - an accepted DCB (any framing: the pty forces 8 bits without parity, so the layer
//     does not read those back there) reads back field by field: the speed exactly, in
//     both directions (the 17 speeds of the program's table included), 8 bits, no parity
//     (the pty's own), the stop bits,
//     INPCK, CRTSCTS with RTS handshake, IXON/IXOFF, XON/XOFF characters (kept when both
//     are off), DTR as set; the tty stays raw and nothing else in termios2 changes;
//   - GetCommState given back changes nothing.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dcb_termios.h"
#include "fuzz_input.h"
#include "platform/wince.h"

namespace {

using fuzz::Check;
using fuzz::KernelLine;

// The program's speed table (the speed box), each set exactly.
const DWORD kProgramSpeeds[] = {75,   110,  150,   300,   600,   1200,  1800,  2400,  4800,
                                7200, 9600, 14400, 19200, 38400, 56000, 57600, 115200};
// Speeds near and beyond the table: other standard ones, neighbours, the extremes.
const DWORD kOtherSpeeds[] = {0,      1,       50,      134,     200,       9599,     9601,
                              230400, 460800,  921600,  1000000, 4000000,   4000001,  2147483647u,
                              2147483648u, 4294967295u};

int master = -1;
int keeper = -1;  // the slave, kept open so the pty never hangs up; also reads termios2
HANDLE port = INVALID_HANDLE_VALUE;
KernelLine startLine;

bool SameDcb(const DCB& a, const DCB& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

DCB ReadDcb() {
    DCB d;
    std::memset(&d, 0xA5, sizeof d);  // every field must be written
    Check(GetCommState(port, &d) != 0, "GetCommState failed on an open pty");
    return d;
}

KernelLine ReadLine() {
    KernelLine k{};
    Check(fuzz::ReadKernelLine(keeper, &k), "TCGETS2 failed on the pty");
    return k;
}

// The fields a valid DCB needs, as the layer documents them.
bool Refused(const DCB& d, DWORD* error, bool* either) {
    const bool stopOk = d.StopBits == ONESTOPBIT || (d.StopBits == ONE5STOPBITS && d.ByteSize == 5) ||
                        (d.StopBits == TWOSTOPBITS && d.ByteSize != 5);
    const bool invalid = d.BaudRate == 0 || d.ByteSize < 5 || d.ByteSize > 8 ||
                         d.Parity > SPACEPARITY || !stopOk ||
                         ((d.fOutX || d.fInX) && d.XonChar == d.XoffChar);
    const bool unsupported = d.fOutxDsrFlow || d.fDsrSensitivity ||
                             d.fDtrControl == DTR_CONTROL_HANDSHAKE ||
                             d.fRtsControl == RTS_CONTROL_TOGGLE;
    *either = invalid && unsupported;
    *error = invalid ? ERROR_INVALID_PARAMETER : ERROR_NOT_SUPPORTED;
    return invalid || unsupported;
}

void Apply(const DCB& d) {
    const DCB dcbBefore = ReadDcb();
    const KernelLine lineBefore = ReadLine();
    SetLastError(ERROR_SUCCESS);
    const BOOL ok = SetCommState(port, &d);
    const DWORD error = GetLastError();
    const DCB dcbAfter = ReadDcb();
    const KernelLine lineAfter = ReadLine();
    const bool unchanged = SameDcb(dcbAfter, dcbBefore) && fuzz::SameKernelLine(lineAfter, lineBefore);

    DWORD expected = ERROR_SUCCESS;
    bool either = false;
    if (Refused(d, &expected, &either)) {
        Check(!ok, "a DCB the layer must refuse was taken");
        Check(error == expected ||
                  (either && (error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED)),
              "a refused DCB gave another error than documented");
        Check(unchanged, "a refused DCB changed the line");
        return;
    }
    Check(ok, "a valid DCB was refused on a pty");

    // The DCB as read back.
    const bool xon = d.fOutX || d.fInX;
    Check(dcbAfter.DCBlength == sizeof(DCB) && dcbAfter.fBinary == 1, "DCBlength or fBinary");
    Check(dcbAfter.BaudRate == d.BaudRate, "the speed read back differs");
    Check(dcbAfter.ByteSize == 8 && dcbAfter.Parity == NOPARITY, "not 8 bits without parity");
    // A pty reads back as 8 bits, so 1.5 stop bits (5-bit characters' CSTOPB) read as 2.
    const BYTE stopBits = d.StopBits == ONE5STOPBITS ? TWOSTOPBITS : d.StopBits;
    Check(dcbAfter.StopBits == stopBits, "the stop bits read back differ");
    Check(dcbAfter.fParity == d.fParity, "fParity read back differs");
    Check(dcbAfter.fOutxCtsFlow == d.fOutxCtsFlow, "fOutxCtsFlow read back differs");
    // Without the handshake RTS is the line as last set (a pty has no modem lines).
    const DWORD rts = d.fOutxCtsFlow                           ? RTS_CONTROL_HANDSHAKE
                      : d.fRtsControl == RTS_CONTROL_DISABLE ? RTS_CONTROL_DISABLE
                                                             : RTS_CONTROL_ENABLE;
    Check(dcbAfter.fRtsControl == rts, "fRtsControl does not follow the CTS handshake and RTS");
    Check(dcbAfter.fOutxDsrFlow == 0 && dcbAfter.fDsrSensitivity == 0, "a DSR handshake read back");
    Check(dcbAfter.fOutX == d.fOutX && dcbAfter.fInX == d.fInX, "fOutX or fInX read back differs");
    Check(dcbAfter.XonChar == (xon ? d.XonChar : dcbBefore.XonChar) &&
              dcbAfter.XoffChar == (xon ? d.XoffChar : dcbBefore.XoffChar),
          "the XON/XOFF characters read back differ");
    Check(dcbAfter.fDtrControl == d.fDtrControl, "DTR on a pty is not what was last set");

    // The kernel's record.
    const KernelLine& k = lineAfter;
    Check(k.ospeed == d.BaudRate && k.ispeed == d.BaudRate && k.sameSpeedCodeBothWays,
          "the speed is not set exactly in both directions");
    Check(k.byteSize == 8 && !k.parity, "the tty is not 8 bits without parity");
    Check(k.twoStopBits == (d.StopBits != ONESTOPBIT), "CSTOPB does not follow StopBits");
    Check(k.checkParity == (d.fParity != 0), "INPCK does not follow fParity");
    Check(k.ctsFlow == (d.fOutxCtsFlow != 0), "CRTSCTS does not follow fOutxCtsFlow");
    Check(k.xonOut == (d.fOutX != 0) && k.xonIn == (d.fInX != 0), "IXON/IXOFF do not follow");
    Check(k.xonChar == static_cast<uint8_t>(dcbAfter.XonChar) &&
              k.xoffChar == static_cast<uint8_t>(dcbAfter.XoffChar),
          "VSTART/VSTOP differ from the DCB's characters");
    Check(k.raw, "the tty is no longer raw");
    Check(k.oflag == lineBefore.oflag && k.lflag == lineBefore.lflag && k.line == lineBefore.line,
          "SetCommState changed output or local modes");
}

DCB ArbitraryDcb(fuzz::Input& in) {
    DCB d;
    auto* bytes = reinterpret_cast<uint8_t*>(&d);
    for (size_t i = 0; i < sizeof d; ++i) bytes[i] = in.Byte();
    const uint8_t near = in.Byte();
    // Draw the fields the checks turn on near their valid values (each by its own bit), so
    // that valid DCBs are common.
    if (near & 1) d.BaudRate = in.Bit() ? in.Pick(kProgramSpeeds) : in.Pick(kOtherSpeeds);
    if (near & 2) d.ByteSize = static_cast<BYTE>(in.Range(4, 9));
    if (near & 4) d.Parity = static_cast<BYTE>(in.Range(0, 4));
    if (near & 8) d.StopBits = static_cast<BYTE>(in.Range(0, 3));
    if (near & 16) {
        d.fOutxDsrFlow = 0;
        d.fDsrSensitivity = 0;
    }
    if (near & 32) d.fDtrControl = static_cast<DWORD>(in.Range(0, 1));
    if (near & 64) d.XoffChar = static_cast<char>(d.XonChar ^ 2);  // 0x11 / 0x13 style
    return d;
}

// What the program does when it opens a port (port.cpp: ApplyLineSettings).
DCB ProgramDcb(fuzz::Input& in) {
    DCB d = ReadDcb();
    d.BaudRate = in.Pick(kProgramSpeeds);
    d.ByteSize = 8;
    d.Parity = NOPARITY;
    d.StopBits = ONESTOPBIT;
    d.fOutxCtsFlow = 0;
    d.fOutxDsrFlow = 0;
    d.fDtrControl = DTR_CONTROL_DISABLE;
    d.fDsrSensitivity = 0;
    d.fAbortOnError = 0;
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    const char* name = nullptr;
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) name = ptsname(master);
    if (name == nullptr) fuzz::Fail("no pty");
    keeper = open(name, O_RDWR | O_NOCTTY);
    if (keeper < 0) fuzz::Fail("pty slave");
    setenv("KAVLON_COM1", name, 1);
    port = CreateFileW(u"COM1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) fuzz::Fail("COM1: did not open");
    startLine = ReadLine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    // The same line at the start of every input, and DTR as the program leaves it.
    Check(fuzz::WriteKernelLine(keeper, startLine), "TCSETS2 failed on the pty");
    DCB start = ReadDcb();
    start.fDtrControl = DTR_CONTROL_ENABLE;
    Check(SetCommState(port, &start) != 0, "the start DCB was refused");

    for (int call = 0; call < 4 && !in.empty(); ++call) {
        switch (in.Byte() % 3) {
            case 0: Apply(ArbitraryDcb(in)); break;
            case 1: Apply(ProgramDcb(in)); break;
            default: {
                const DCB same = ReadDcb();
                const KernelLine line = ReadLine();
                Check(SetCommState(port, &same) != 0, "GetCommState's own DCB was refused");
                Check(SameDcb(ReadDcb(), same) && fuzz::SameKernelLine(ReadLine(), line),
                      "GetCommState's own DCB changed the line");
                break;
            }
        }
    }
    return 0;
}
