// The message queue, timers and the message loop's steps: GetMessageW, TranslateMessage,
// TranslateAcceleratorW, DispatchMessageW, and ServePending for backends.
#include <algorithm>
#include <thread>

#include "platform/core/errors.h"
#include "platform/core/internal.h"

namespace platform {

namespace {

bool Matches(const MSG& m, HWND filter, UINT filterMin, UINT filterMax) {
    if (m.message == WM_QUIT) return true;
    if (filter != nullptr && m.hwnd != filter) return false;
    if ((filterMin != 0 || filterMax != 0) && (m.message < filterMin || m.message > filterMax)) {
        return false;
    }
    return true;
}

bool TakeFrom(std::deque<MSG>& queue, MSG* msg, HWND filter, UINT filterMin, UINT filterMax) {
    auto it = std::find_if(queue.begin(), queue.end(),
                           [&](const MSG& m) { return Matches(m, filter, filterMin, filterMax); });
    if (it == queue.end()) return false;
    *msg = *it;
    queue.erase(it);
    return true;
}

bool TimerMatches(const Timer& t, HWND filter, UINT filterMin, UINT filterMax) {
    MSG probe{};
    probe.hwnd = t.hwnd;
    probe.message = WM_TIMER;
    return Matches(probe, filter, filterMin, filterMax);
}

// The earliest due timer that passes the filter (the first created among equals).
Timer* DueTimer(HWND filter, UINT filterMin, UINT filterMax, Clock::time_point now) {
    Timer* best = nullptr;
    for (Timer& t : coreState.timers) {
        if (t.due > now || !TimerMatches(t, filter, filterMin, filterMax)) continue;
        if (best == nullptr || t.due < best->due) best = &t;
    }
    return best;
}

// One WM_TIMER for a due timer. The next tick keeps the timer's cadence, but a timer
// that fell behind (the loop stalled) does not make up the ticks it missed: it goes on
// one period from now.
void Fire(Timer& t, MSG* msg, Clock::time_point now) {
    *msg = MSG{};
    msg->hwnd = t.hwnd;
    msg->message = WM_TIMER;
    msg->wParam = t.id;
    msg->lParam = reinterpret_cast<LPARAM>(t.proc);
    msg->time = TickCount();
    Clock::duration period = std::chrono::milliseconds(t.periodMs);
    t.due += period;
    if (t.due <= now) t.due = now + period;
}

int64_t NextDueMs(HWND filter, UINT filterMin, UINT filterMax) {
    Clock::time_point now = Clock::now();
    int64_t best = -1;
    for (const Timer& t : coreState.timers) {
        if (!TimerMatches(t, filter, filterMin, filterMax)) continue;
        int64_t ms = 0;
        if (t.due > now) {
            // Round up so that the wait ends when the timer is due, not just before.
            auto us = std::chrono::duration_cast<std::chrono::microseconds>(t.due - now).count();
            ms = (us + 999) / 1000;
        }
        if (best < 0 || ms < best) best = ms;
    }
    return best;
}

bool IsCharacterMessage(UINT message) { return message == WM_CHAR || message == WM_SYSCHAR; }
bool IsKeyDownMessage(UINT message) { return message == WM_KEYDOWN || message == WM_SYSKEYDOWN; }

// Whether an accelerator entry matches a message: a virtual-key entry with exactly the
// modifiers it names, a character entry by its character and Alt alone.
bool AcceleratorMatches(const ACCEL& a, const MSG& m) {
    bool altHeld = (static_cast<DWORD>(m.lParam) & KF_ALTDOWN_BIT) != 0;
    bool wantsAlt = (a.fVirt & FALT) != 0;
    if (altHeld != wantsAlt || a.key != m.wParam) return false;
    if ((a.fVirt & FVIRTKEY) != 0) {
        const bool wantsShift = (a.fVirt & FSHIFT) != 0;
        const bool wantsControl = (a.fVirt & FCONTROL) != 0;
        return IsKeyDownMessage(m.message) && (m.shift != FALSE) == wantsShift &&
               (m.control != FALSE) == wantsControl;
    }
    return IsCharacterMessage(m.message);
}

// GetKeyState answers for the user's action taken last: a key press with its modifiers;
// anything else the user did (a click, a choice) comes with none that we know of.
void NoteModifiers(const MSG& m) {
    if (!IsKeyDownMessage(m.message)) {
        coreState.shiftHeld = coreState.controlHeld = coreState.altHeld = false;
        return;
    }
    coreState.shiftHeld = m.shift != FALSE;
    coreState.controlHeld = m.control != FALSE;
    coreState.altHeld = (static_cast<DWORD>(m.lParam) & KF_ALTDOWN_BIT) != 0;
}

// The program moves on (errors.h): a failure's detail that no message box took is no later
// box's.
void DropUntakenFailureDetail() { TakeFailureDetail(); }

bool IsLiveAccelerator(HACCEL accel) {
    if (accel == nullptr) return false;
    for (const auto& a : coreState.createdAccelerators) {
        if (a.get() == accel) return true;
    }
    for (const auto& entry : lastingState.accelerators) {
        if (entry.second.get() == accel) return true;
    }
    return false;
}

// A port notice that is due is posted (true); else *watched is the descriptor the wait
// watches for it, or -1.
bool PostPortNotice(int* watched) {
    *watched = -1;
    if (coreState.noticeWindow == nullptr) return false;
    if (LiveWindow(coreState.noticeWindow) == nullptr) {
        coreState.noticeWindow = nullptr;
        return false;
    }
    if (!coreState.noticeLooker(coreState.noticePort, coreState.noticeInQueue, watched))
        return false;
    Enqueue(coreState.posted, coreState.noticeWindow, WM_COMMNOTIFY,
            reinterpret_cast<WPARAM>(coreState.noticePort), CN_RECEIVE);
    coreState.noticeWindow = nullptr;
    *watched = -1;
    return true;
}

}  // namespace

void RequestPortNotice(HANDLE h, HWND hwnd, DWORD inQueue, PortLooker looker) {
    coreState.noticePort = h;
    coreState.noticeWindow = hwnd;
    coreState.noticeInQueue = inQueue;
    coreState.noticeLooker = looker;
}

void DropPortNotice(HANDLE h) {
    if (coreState.noticePort == h) coreState.noticeWindow = nullptr;
}

DWORD TickCount() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
                  .count();
    return static_cast<DWORD>(ms);
}

void Enqueue(std::deque<MSG>& queue, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m{};
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = TickCount();
    queue.push_back(m);
}

void ForgetWindowMessages(HWND hwnd) {
    auto ofWindow = [&](const MSG& m) { return m.hwnd == hwnd; };
    std::erase_if(coreState.posted, ofWindow);
    std::erase_if(coreState.input, ofWindow);
    std::erase_if(coreState.timers, [&](const Timer& t) { return t.hwnd == hwnd; });
}

bool TakeNextMessage(MSG* msg, HWND filter, UINT filterMin, UINT filterMax) {
    if (TakeFrom(coreState.posted, msg, filter, filterMin, filterMax)) return true;
    if (TakeFrom(coreState.input, msg, filter, filterMin, filterMax)) {
        NoteModifiers(*msg);
        return true;
    }
    Clock::time_point now = Clock::now();
    Timer* t = DueTimer(filter, filterMin, filterMax, now);
    if (t == nullptr) return false;
    Fire(*t, msg, now);
    return true;
}

bool WaitForMessage(MSG* msg, HWND filter, UINT filterMin, UINT filterMax,
                    const std::function<bool()>& stop) {
    DropUntakenFailureDetail();
    // The display's events were taken in by the wait just ended: no need to ask again
    // before the timer it waited for is handed out.
    bool justWaited = false;
    for (;;) {
        if (stop && stop()) return false;
        if (coreState.backend != nullptr && !justWaited &&
            NextDueMs(filter, filterMin, filterMax) == 0) {
            coreState.backend->PollEvents();
        }
        justWaited = false;
        if (TakeNextMessage(msg, filter, filterMin, filterMax)) return true;
        int watched = -1;
        if (PostPortNotice(&watched)) continue;
        int64_t timeout = NextDueMs(filter, filterMin, filterMax);
        if (coreState.backend != nullptr) {
            coreState.backend->Wait(timeout, watched);
            justWaited = true;
        } else if (timeout >= 0) {
            // Without a backend nothing watches the port: the timers serve it.
            std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
        } else {
            // No backend and no timer: nothing can ever arrive. End the loop instead of
            // hanging, as if WM_QUIT (code 0) had been posted.
            *msg = MSG{};
            msg->message = WM_QUIT;
            return true;
        }
    }
}

bool TakeMessage(MSG* msg) {
    DropUntakenFailureDetail();
    return msg != nullptr && TakeNextMessage(msg, nullptr, 0, 0);
}

void ServePending() {
    size_t queued = coreState.posted.size() + coreState.input.size();
    MSG m;
    for (size_t i = 0; i < queued; ++i) {
        if (!TakeFrom(coreState.posted, &m, nullptr, 0, 0) &&
            !TakeFrom(coreState.input, &m, nullptr, 0, 0)) {
            break;
        }
        if (m.message == WM_QUIT) {
            coreState.posted.push_front(m);
            return;
        }
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    // Each timer that is due now fires once, even if its handler outlasts its period.
    Clock::time_point now = Clock::now();
    std::vector<std::pair<HWND, UINT_PTR>> due;
    for (const Timer& t : coreState.timers) {
        if (t.due <= now) due.emplace_back(t.hwnd, t.id);
    }
    for (const std::pair<HWND, UINT_PTR>& which : due) {
        auto it = std::find_if(
            coreState.timers.begin(), coreState.timers.end(),
            [&](const Timer& t) { return t.hwnd == which.first && t.id == which.second; });
        if (it == coreState.timers.end()) continue;  // killed by an earlier handler
        Fire(*it, &m, Clock::now());
        DispatchMessageW(&m);
    }
}

int64_t NextTimerDueMs() { return NextDueMs(nullptr, 0, 0); }

void MakeTimersDue() {
    Clock::time_point now = Clock::now();
    for (Timer& t : coreState.timers) t.due = std::min(t.due, now);
}

void PostInput(const MSG& msg) {
    if (msg.hwnd != nullptr && LiveWindow(msg.hwnd) == nullptr) return;
    MSG m = msg;
    if (m.time == 0) m.time = TickCount();
    coreState.input.push_back(m);
}

HACCEL CreateAccelerators(const ACCEL* entries, int count) {
    if (entries == nullptr || count <= 0) return nullptr;
    auto table = std::make_unique<HACCEL__>();
    table->entries.assign(entries, entries + count);
    coreState.createdAccelerators.push_back(std::move(table));
    return coreState.createdAccelerators.back().get();
}

}  // namespace platform

using platform::coreState;

BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (msg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    platform::WaitForMessage(msg, hwnd, filterMin, filterMax, nullptr);
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL TranslateMessage(const MSG* msg) {
    if (msg == nullptr || !platform::IsKeyDownMessage(msg->message) || msg->typed[0] == 0) {
        return FALSE;
    }
    bool alt = (static_cast<DWORD>(msg->lParam) & KF_ALTDOWN_BIT) != 0;
    UINT message = alt ? WM_SYSCHAR : WM_CHAR;
    for (WCHAR unit : msg->typed) {
        if (unit == 0) break;
        platform::Enqueue(coreState.posted, msg->hwnd, message, unit, msg->lParam);
    }
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (msg == nullptr) return 0;
    platform::DropUntakenFailureDetail();
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        // Only the procedure of a timer that still runs is called, never any lParam.
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        bool running = std::any_of(
            coreState.timers.begin(), coreState.timers.end(), [&](const platform::Timer& t) {
                return t.hwnd == msg->hwnd && t.id == msg->wParam && t.proc == proc;
            });
        if (running) proc(msg->hwnd, WM_TIMER, msg->wParam, platform::TickCount());
        return 0;
    }
    return SendMessageW(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode) {
    platform::Enqueue(coreState.posted, nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

SHORT GetKeyState(int virtualKey) {
    bool held = false;
    if (virtualKey == VK_SHIFT) held = coreState.shiftHeld;
    if (virtualKey == VK_CONTROL) held = coreState.controlHeld;
    if (virtualKey == VK_MENU) held = coreState.altHeld;
    return held ? static_cast<SHORT>(0x8000) : 0;
}

int TranslateAcceleratorW(HWND hwnd, HACCEL accel, MSG* msg) {
    if (msg == nullptr || !platform::IsLiveAccelerator(accel) ||
        platform::LiveWindow(hwnd) == nullptr) {
        return 0;
    }
    for (const ACCEL& a : accel->entries) {
        if (platform::AcceleratorMatches(a, *msg)) {
            SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
            return 1;
        }
    }
    return 0;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    if (hwnd != nullptr && platform::LiveWindow(hwnd) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    auto& timers = coreState.timers;
    auto it = std::find_if(timers.begin(), timers.end(), [&](const platform::Timer& t) {
        return t.hwnd == hwnd && t.id == id && (hwnd != nullptr || id != 0);
    });
    if (it == timers.end()) {
        if (hwnd == nullptr) {
            // A timer without a window gets an identifier of its own.
            do {
                id = coreState.nextThreadTimerId++;
            } while (std::any_of(timers.begin(), timers.end(), [&](const platform::Timer& t) {
                return t.hwnd == nullptr && t.id == id;
            }));
        }
        timers.push_back({hwnd, id, 0, nullptr, {}});
        it = timers.end() - 1;
    }
    it->periodMs = std::max<UINT>(elapse, 1);
    it->proc = proc;
    it->due = platform::Clock::now() + std::chrono::milliseconds(it->periodMs);
    // With a window the timer is named by (window, id); the result is non-zero even for
    // id 0, as on the device.
    return hwnd != nullptr && id == 0 ? 1 : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    auto& timers = coreState.timers;
    auto it = std::find_if(timers.begin(), timers.end(),
                           [&](const platform::Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == timers.end()) return FALSE;
    timers.erase(it);
    return TRUE;
}

DWORD GetTickCount() { return platform::TickCount(); }
