// The serial-device side of the posix layer, for files.cpp.
#pragma once

#include "platform/core/handles.h"
#include "platform/wince.h"

namespace platform::serial {

// Opens COM<n> (1..4) as CreateFileW does; INVALID_HANDLE_VALUE with the error set.
HANDLE Open(int n, DWORD access, DWORD share);

// ReadFile on a device: never blocks. Hands out the read-ahead first (bytes ClearCommError
// took from the device), then reads the device for the rest. False with the error set on
// failure; a vanished device fails once its read-ahead is empty.
bool Read(HandleEntry& e, void* buf, DWORD want, DWORD* got);

// True when a failure errno says the device has gone (hung up, unplugged).
bool IsGone(int err);

// The device has gone: releases its descriptor now (so a re-plugged adapter gets its name
// back) and marks the handle so every later call fails, except that ReadFile and
// ClearCommError still hand out what the read-ahead holds. Sets ERROR_DEV_NOT_EXIST.
void Vanish(HandleEntry& e);

// Closes the descriptor of a device handle (if still held), giving up exclusive use.
// Returns 0 or an errno value.
int Close(HandleEntry& e);

}  // namespace platform::serial
