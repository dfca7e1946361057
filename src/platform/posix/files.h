// What stands behind a file or device handle of the posix layer: an open descriptor.
#pragma once

#include <string>

#include "platform/core/handles.h"
#include "platform/wince.h"

namespace platform::posix {

// An open file, pipe or socket (kind File), and the part a device shares (kind Serial,
// see serial.h). Every handle of these kinds is one: only this layer adds them.
// Destroying it closes the descriptor, which gives up its flock.
struct FileHandle : HandleObject {
    ~FileHandle() override;

    // Closes the descriptor if still held. Returns 0 or an errno value (a write error the
    // file system reports late); the descriptor is released either way.
    virtual int Close();

    int fd = -1;                   // -1 once released
    DWORD access = 0;              // GENERIC_READ / GENERIC_WRITE as opened
    std::string path;              // the file or device path (UTF-8)
    bool exclusive = false;        // share mode 0: exclusive flock (and TIOCEXCL on a device)
    bool mayRaiseSigpipe = false;  // a pipe or socket: writes must not kill the program
};

// The record behind h and its kind (*kind), or null for a handle this layer does not hold.
FileHandle* FindOpen(HANDLE h, HandleKind* kind);

}  // namespace platform::posix
