// Window classes and windows: creation, destruction, the live-window registry, the
// window's place, focus, scroll bar, invalidation and the messages sent or posted to it.
#include <algorithm>
#include <string_view>

#include "platform/core/handles.h"
#include "platform/core/internal.h"

namespace platform {

// coreState is wiped by ResetWindowing, while lastingState survives it and holds the quarantine,
// icons and loaded accelerators whose handles must stay valid.
CoreState coreState;
LastingState lastingState;

namespace {

// Freed window records kept back before their memory is returned, so that a stale
// handle does not name a window created soon after.
constexpr size_t kQuarantine = 64;

// Case is folded for ASCII letters only, by adding 32 to 'A'..'Z', so u"Edit" equals u"EDIT" but
// non-ASCII letters must match exactly.
bool SameClassName(std::u16string_view a, std::u16string_view b) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

const WindowClass* FindClass(LPCWSTR name) {
    if (name == nullptr) return nullptr;
    for (const WindowClass& c : coreState.classes) {
        // An integer name is an atom from RegisterClassW and is matched by value; a string is
        // matched by name.
        if (IS_INTRESOURCE(name) ? c.atom == reinterpret_cast<uintptr_t>(name)
                                 : SameClassName(c.name, name)) {
            return &c;
        }
    }
    return nullptr;
}

std::u16string Text(LPCWSTR s) { return s != nullptr ? std::u16string(s) : std::u16string(); }

RECT RequestedRect(int x, int y, int width, int height) {
    // If either x or width is CW_USEDEFAULT, all four fields become the default marker, which
    // SetWindowPos checks with IsDefault before asking the backend for the real rectangle.
    if (x == CW_USEDEFAULT || width == CW_USEDEFAULT) {
        return {CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT};
    }
    // Width and height turn into right and bottom edges: x 10 with width 100 gives left 10 and
    // right 110.
    return {x, y, x + width, y + height};
}

// Moves a freed record to the quarantine, dropping what it owned.
void Retire(std::unique_ptr<HWND__> record) {
    // Clearing the owned members frees them now while the record's memory stays; the destroyed
    // flag marks the record as gone for anyone still holding its address.
    record->destroyed = true;
    record->comboItems.clear();
    record->barControls.clear();
    record->text.clear();
    record->className.clear();
    record->menu = nullptr;
    record->native = nullptr;
    // Only the 64 newest retired records are kept; pushing a 65th returns the oldest one's memory,
    // after which its address may be reused by a new window.
    lastingState.quarantine.push_back(std::move(record));
    while (lastingState.quarantine.size() > kQuarantine) lastingState.quarantine.pop_front();
}

// Takes ownership out of the registry so the caller decides when the memory goes; returns null if
// the window is not registered.
std::unique_ptr<HWND__> Unregister(HWND hwnd) {
    auto& windows = coreState.windows;
    auto it = std::find_if(windows.begin(), windows.end(),
                           [&](const std::unique_ptr<HWND__>& w) { return w.get() == hwnd; });
    if (it == windows.end()) return nullptr;
    std::unique_ptr<HWND__> record = std::move(*it);
    windows.erase(it);
    return record;
}

}  // namespace

// A handle is live only while its record sits in coreState.windows. The scan compares addresses,
// so a retired or foreign pointer returns null and is never dereferenced.
HWND__* LiveWindow(HWND hwnd) {
    if (hwnd == nullptr) return nullptr;
    for (const std::unique_ptr<HWND__>& w : coreState.windows) {
        if (w.get() == hwnd) return w.get();
    }
    return nullptr;
}

bool IsLiveWindow(HWND hwnd) { return LiveWindow(hwnd) != nullptr; }

// Returns direct children only, in creation order, as a snapshot, so destroying windows while
// walking the result does not disturb it.
std::vector<HWND> ChildWindows(HWND parent) {
    std::vector<HWND> children;
    if (parent == nullptr) return children;
    for (const std::unique_ptr<HWND__>& w : coreState.windows) {
        if (w->parent == parent) children.push_back(w.get());
    }
    return children;
}

// The window is registered and announced to the backend before WM_CREATE, so its procedure can
// already use the handle.
HWND AddWindow(std::unique_ptr<HWND__> record) {
    HWND hwnd = record.get();
    coreState.windows.push_back(std::move(record));
    if (coreState.backend != nullptr) coreState.backend->WindowCreated(hwnd);
    LRESULT created = SendMessageW(hwnd, WM_CREATE, 0, 0);
    // A -1 from WM_CREATE cancels creation: the window is destroyed (and so gets WM_DESTROY) and
    // the caller gets null.
    if (created == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    // Looked up again because the WM_CREATE handler may itself have destroyed the window.
    return LiveWindow(hwnd);
}

void SetBackend(DisplayBackend* backend) { coreState.backend = backend; }
DisplayBackend* Backend() { return coreState.backend; }

HWND FocusWindow() { return coreState.focus; }

// Windows made from a registered class all have kind TopLevel, children included, so this is the
// first such window in creation order that is not being destroyed; progress windows never count.
HWND MainWindow() {
    for (const std::unique_ptr<HWND__>& w : coreState.windows) {
        if (w->kind == WindowKind::TopLevel && !w->destroyed) return w.get();
    }
    return nullptr;
}

void ResetPlatform() {
    ResetWindowing();
    CloseAllHandles();
}

void ResetWindowing() {
    // Children were created after their parents: dropping from the newest keeps the
    // backend's view consistent (children go before their parents).
    while (!coreState.windows.empty()) {
        // Unlike DestroyWindow, this sends no WM_DESTROY: each record is only flagged, reported to
        // the backend and retired.
        std::unique_ptr<HWND__> record = std::move(coreState.windows.back());
        coreState.windows.pop_back();
        record->destroyed = true;
        if (coreState.backend != nullptr) coreState.backend->WindowDestroyed(record.get());
        Retire(std::move(record));
    }
    ResetGdi();
    DisplayBackend* backend = coreState.backend;
    // Everything else in coreState (classes, focus, queues, timers, atom counter) returns to its
    // defaults; only the backend pointer is carried over.
    coreState = CoreState{};
    coreState.backend = backend;
}

}  // namespace platform

using platform::coreState;
using platform::LiveWindow;

ATOM RegisterClassW(const WNDCLASSW* wc) {
    // Rejects a null class, a missing procedure, and a class name that is null, an integer atom or
    // empty.
    if (wc == nullptr || wc->lpfnWndProc == nullptr || wc->lpszClassName == nullptr ||
        IS_INTRESOURCE(wc->lpszClassName) || wc->lpszClassName[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Names are compared without regard to ASCII case, so registering "Main" after "MAIN" fails.
    if (platform::FindClass(wc->lpszClassName) != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);  // the class exists already
        return 0;
    }
    platform::WindowClass c;
    c.name = wc->lpszClassName;
    // Atoms come from a counter in coreState, which ResetWindowing sets back.
    c.atom = coreState.nextAtom++;
    c.style = wc->style;
    c.proc = wc->lpfnWndProc;
    c.instance = wc->hInstance;
    c.icon = wc->hIcon;
    c.background = wc->hbrBackground;
    coreState.classes.push_back(c);
    return c.atom;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
    (void)param;  // the program passes no creation data; WM_CREATE gets lParam 0
    const platform::WindowClass* wc = platform::FindClass(className);
    // The progress class is built in. It is used only when no registered class has that name, and
    // only when the name is given as a string.
    const bool progress = wc == nullptr && className != nullptr && !IS_INTRESOURCE(className) &&
                          platform::SameClassName(className, PROGRESS_CLASS);
    if (wc == nullptr && !progress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A WS_CHILD window needs a live parent, and any parent given to a window without WS_CHILD
    // must be live as well.
    if ((parent != nullptr && LiveWindow(parent) == nullptr) ||
        ((style & WS_CHILD) != 0 && parent == nullptr)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto record = std::make_unique<HWND__>();
    record->kind = progress ? WindowKind::Progress : WindowKind::TopLevel;
    record->className = progress ? std::u16string(PROGRESS_CLASS) : wc->name;
    record->text = platform::Text(windowName);
    record->style = style;
    record->exStyle = exStyle;
    record->parent = parent;
    // A child's "menu" argument is its control identifier, as on the device.
    record->id = (style & WS_CHILD) != 0 ? static_cast<int>(reinterpret_cast<uintptr_t>(menu)) : 0;
    record->proc = progress ? platform::ProgressProc : wc->proc;
    record->instance = instance;
    record->visible = (style & WS_VISIBLE) != 0;
    record->rect = platform::RequestedRect(x, y, width, height);
    // A progress window has no icon and uses ProgressProc in place of a class procedure.
    record->icon = progress ? nullptr : wc->icon;
    return platform::AddWindow(std::move(record));
}

BOOL DestroyWindow(HWND hwnd) {
    HWND__* w = LiveWindow(hwnd);
    // The destroyed flag is set before anything else, so a re-entrant DestroyWindow on the same
    // handle (from WM_DESTROY or from a child) fails here instead of running twice.
    if (w == nullptr || w->destroyed) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    w->destroyed = true;
    // Focus is cleared both before and after WM_DESTROY, because a handler may set it back to this
    // window.
    if (coreState.focus == hwnd) coreState.focus = nullptr;
    // Children (and a dialog's owned windows) go first; each may take others with it.
    for (HWND child : platform::ChildWindows(hwnd)) {
        // Checked again for each child, since destroying an earlier child may already have
        // destroyed this one.
        HWND__* c = LiveWindow(child);
        if (c != nullptr && !c->destroyed) DestroyWindow(child);
    }
    // Sent after the children are gone but while the record is still registered, so the procedure
    // still receives it.
    SendMessageW(hwnd, WM_DESTROY, 0, 0);
    // The window's pending posted and input messages, and all its timers, are dropped so none of
    // them reach the handle later.
    platform::ForgetWindowMessages(hwnd);
    if (coreState.focus == hwnd) coreState.focus = nullptr;
    if (w->menu != nullptr) {
        platform::FreeMenu(w->menu);
        w->menu = nullptr;
    }
    // The backend hears of the destruction before the record leaves the registry.
    if (coreState.backend != nullptr) coreState.backend->WindowDestroyed(hwnd);
    std::unique_ptr<HWND__> record = platform::Unregister(hwnd);
    if (record == nullptr) return TRUE;  // ResetWindowing ran inside WM_DESTROY
    // Parents that listed this window (a command bar's combo boxes) forget it.
    for (const std::unique_ptr<HWND__>& other : coreState.windows) {
        auto& list = other->barControls;
        list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
    }
    platform::Retire(std::move(record));
    return TRUE;
}

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)wParam;
    (void)lParam;
    // Only WM_CLOSE has a default action; every other message returns 0.
    if (message == WM_CLOSE) DestroyWindow(hwnd);
    return 0;
}

BOOL ShowWindow(HWND hwnd, int command) {
    HWND__* w = LiveWindow(hwnd);
    if (w == nullptr) return FALSE;
    BOOL wasVisible = w->visible ? TRUE : FALSE;
    // Every command other than SW_HIDE shows the window. The result is the previous visibility,
    // not whether anything changed.
    w->visible = command != SW_HIDE;
    if (coreState.backend != nullptr)
        coreState.backend->WindowChanged(hwnd, platform::Change::Shown);
    return wasVisible;
}

BOOL UpdateWindow(HWND hwnd) {
    if (LiveWindow(hwnd) == nullptr) return FALSE;
    if (coreState.backend != nullptr) coreState.backend->Update(hwnd);
    return TRUE;
}

HWND SetFocus(HWND hwnd) {
    // A null handle clears the focus without telling the backend.
    if (hwnd != nullptr && LiveWindow(hwnd) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HWND previous = coreState.focus;
    coreState.focus = hwnd;
    if (hwnd != nullptr && coreState.backend != nullptr) coreState.backend->Focus(hwnd);
    return previous;
}

HWND GetFocus() { return coreState.focus; }

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    // Without a backend there is no geometry, so both rectangle queries fail even for a live
    // window.
    if (LiveWindow(hwnd) == nullptr || rect == nullptr || coreState.backend == nullptr) {
        return FALSE;
    }
    *rect = coreState.backend->ClientRect(hwnd);
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    if (LiveWindow(hwnd) == nullptr || rect == nullptr || coreState.backend == nullptr) {
        return FALSE;
    }
    *rect = coreState.backend->WindowRect(hwnd);
    return TRUE;
}

HWND GetParent(HWND hwnd) {
    HWND__* w = LiveWindow(hwnd);
    return w != nullptr ? w->parent : nullptr;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    (void)insertAfter;  // one window on top of another is the backend's business
    HWND__* w = LiveWindow(hwnd);
    if (w == nullptr) return FALSE;
    // The stored rectangle is the base unless it is the default marker, in which case the
    // backend's current rectangle is used.
    RECT r = w->rect;
    if (platform::IsDefault(r) && coreState.backend != nullptr) {
        r = coreState.backend->WindowRect(hwnd);
    }
    if ((flags & SWP_NOMOVE) == 0) {
        // Moving keeps the size: a 100 by 50 window moved to (20, 30) becomes 20,30 to 120,80.
        r = {x, y, x + (r.right - r.left), y + (r.bottom - r.top)};
    }
    if ((flags & SWP_NOSIZE) == 0) {
        // Sizing keeps the left-top corner, which may be the new one. With both flags set, the
        // stored rectangle is only refreshed and the backend told.
        r.right = r.left + cx;
        r.bottom = r.top + cy;
    }
    w->rect = r;
    if (coreState.backend != nullptr) {
        coreState.backend->WindowChanged(hwnd, platform::Change::Position);
    }
    return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    if (LiveWindow(hwnd) == nullptr || coreState.backend == nullptr) return FALSE;
    // A null rectangle means the whole client area, as the backend reports it.
    RECT area = rect != nullptr ? *rect : coreState.backend->ClientRect(hwnd);
    coreState.backend->Invalidate(hwnd, area, erase != FALSE);
    return TRUE;
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND__* w = LiveWindow(hwnd);
    // A dead window, or one without a procedure, gets nothing: the result is 0 and no error code
    // is set.
    if (w == nullptr || w->proc == nullptr) return 0;
    return w->proc(hwnd, message, wParam, lParam);
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // A null window posts to the thread: GetMessageW returns it, DispatchMessageW drops it.
    if (hwnd != nullptr && LiveWindow(hwnd) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    platform::Enqueue(coreState.posted, hwnd, message, wParam, lParam);
    return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    (void)redraw;  // the backend shows the new thumb at once either way
    HWND__* w = LiveWindow(hwnd);
    // Only the vertical bar is kept; any other bar returns 0.
    if (w == nullptr || bar != SB_VERT) return 0;
    int previous = w->scrollPos;
    // Clamped into the current range: with range 0..10, pos 15 stores 10, and the track position
    // follows it.
    w->scrollPos = std::clamp(pos, w->scrollMin, w->scrollMax);
    w->scrollTrackPos = w->scrollPos;
    if (coreState.backend != nullptr) {
        coreState.backend->WindowChanged(hwnd, platform::Change::ScrollBar);
    }
    return previous;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
    (void)redraw;
    HWND__* w = LiveWindow(hwnd);
    // An inverted range is refused; a valid range pulls the current position inside it.
    if (w == nullptr || bar != SB_VERT || minPos > maxPos) return FALSE;
    w->scrollMin = minPos;
    w->scrollMax = maxPos;
    w->scrollPos = std::clamp(w->scrollPos, minPos, maxPos);
    w->scrollTrackPos = w->scrollPos;
    if (coreState.backend != nullptr) {
        coreState.backend->WindowChanged(hwnd, platform::Change::ScrollBar);
    }
    return TRUE;
}

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) {
    HWND__* w = LiveWindow(hwnd);
    // cbSize must equal this SCROLLINFO's size. Only the fields named in fMask are written, and
    // the page is always reported as 0.
    if (w == nullptr || bar != SB_VERT || info == nullptr || info->cbSize != sizeof(SCROLLINFO))
        return FALSE;
    if (info->fMask & SIF_RANGE) {
        info->nMin = w->scrollMin;
        info->nMax = w->scrollMax;
    }
    if (info->fMask & SIF_PAGE) info->nPage = 0;
    if (info->fMask & SIF_POS) info->nPos = w->scrollPos;
    if (info->fMask & SIF_TRACKPOS) info->nTrackPos = w->scrollTrackPos;
    return TRUE;
}

int GetScrollPos(HWND hwnd, int bar) {
    HWND__* w = LiveWindow(hwnd);
    if (w == nullptr || bar != SB_VERT) return 0;
    return w->scrollPos;
}
