// The handle table: file and device HANDLEs name objects kept here for the layer that
// opened them. The table knows each handle's kind and owns its object; what the object
// holds (a descriptor, a lock, buffers) is that layer's business.
// A handle's value is its index + 1, so it is never null and never INVALID_HANDLE_VALUE.
// Freed slots are used again, lowest first, as descriptors are.
#pragma once

#include <memory>

#include "platform/wince.h"

namespace platform {

enum class HandleKind { File, Serial };

// What stands behind one handle, as the layer that opened it defines it. Destroying the
// object releases everything it holds: the table does so when the handle is removed and
// when all handles are closed at once.
struct HandleObject {
    HandleObject() = default;
    HandleObject(const HandleObject&) = delete;
    HandleObject& operator=(const HandleObject&) = delete;
    virtual ~HandleObject() = default;
};

// Stores the object and returns its handle; the table owns the object from now on.
HANDLE AddHandle(HandleKind kind, std::unique_ptr<HandleObject> object);

// The object behind a handle, or null for null, INVALID_HANDLE_VALUE, a closed or an
// unknown handle, and for a handle of another kind than `kind`. The pointer stays valid
// until that handle is removed.
HandleObject* FindHandle(HANDLE h, HandleKind kind);
// As above, for a handle of any kind; *kind tells which (untouched when null is returned).
HandleObject* FindAnyHandle(HANDLE h, HandleKind* kind);

// Frees the slot and destroys its object. False for an unknown handle.
bool RemoveHandle(HANDLE h);

// EnableCommNotification's request, kept by the message loop, answered by the device layer.
// The looker says whether the device behind `h` is ready (its receive queue holds
// `inQueue` bytes, or it failed or went); if not, *descriptor is what the loop's wait
// watches (readable: ask again), or -1 (only the timers end the wait).
using PortLooker = bool (*)(HANDLE h, DWORD inQueue, int* descriptor);
// Sets the request (replacing any); a null window withdraws it.
void RequestPortNotice(HANDLE h, HWND hwnd, DWORD inQueue, PortLooker looker);
// Withdraws the request if it is for `h` (the handle is being closed).
void DropPortNotice(HANDLE h);

// Frees every slot and destroys every object, so nothing a handle held is left open;
// the handles given out so far are unknown afterwards. For a fresh start between test
// runs, as ResetWindowing is for the window system.
void CloseAllHandles();

}  // namespace platform
