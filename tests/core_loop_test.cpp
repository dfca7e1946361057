// The message queue and loop: order of messages, WM_QUIT, timers that never pile up,
// TranslateMessage, accelerators, and serving the queue from inside a system dialog.
#include <array>
#include <functional>
#include <thread>

#include "core_fixture.h"
#include "pty.h"
#include "ui/resource_ids.h"

namespace {

using LoopTest = CoreTest;

// Keeps only the message and its wParam, so the expected lists can be written without handles,
// lParam or times.
struct Sent {
    UINT message;
    WPARAM wParam;
    bool operator==(const Sent&) const = default;
};

// Keeps the messages in the order they were taken.
std::vector<Sent> Summary(const std::vector<MSG>& messages) {
    std::vector<Sent> out;
    for (const MSG& m : messages) out.push_back({m.message, m.wParam});
    return out;
}

TEST_F(LoopTest, PostedMessagesComeFirstThenInputThenTimersAndQuitEndsWithItsCode) {
    HWND w = MakeWindow();
    // A period of an hour means this timer fires only when MakeTimersDue forces it, below.
    SetTimer(w, 9, 3600000, nullptr);
    // The key is posted before the two PostMessageW calls but is expected after them: posted
    // messages come ahead of input whatever the order they arrived in.
    platform::PostKey(w, 'A', false, u"a");  // input from the outside world
    PostMessageW(w, WM_USER + 1, 1, 0);
    PostMessageW(w, WM_USER + 2, 2, 0);
    // Now the hour timer is due, and its WM_TIMER must still come after both the posted messages
    // and the key.
    platform::MakeTimersDue();
    const std::vector<Sent> expected = {
        {WM_USER + 1, 1}, {WM_USER + 2, 2}, {WM_KEYDOWN, 'A'}, {WM_TIMER, 9}};
    std::vector<MSG> got;
    // Takes exactly as many messages as expected, so a missing one fails the ASSERT rather than
    // blocking later.
    for (size_t i = 0; i < expected.size(); ++i) {
        MSG m{};
        ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
        EXPECT_EQ(m.hwnd, w);
        got.push_back(m);
    }
    EXPECT_EQ(Summary(got), expected);

    // GetMessageW answers FALSE for WM_QUIT, and the exit code 7 arrives in wParam.
    PostQuitMessage(7);
    MSG m{};
    EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), FALSE);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 7u);
}

TEST_F(LoopTest, GetMessageBlocksUntilATimerIsDueInRealTime) {
    HWND w = MakeWindow();
    SetTimer(w, 1, 20, nullptr);  // no idle hook: the headless loop sleeps until it is due
    MSG m{};
    // Nothing else is queued, so this returns only if the wait wakes when the 20 ms timer comes
    // due.
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(m.hwnd, w);
}

TEST_F(LoopTest, GetMessageWaitsThroughTheIdleHookUntilItPostsSomething) {
    HWND w = MakeWindow();
    int calls = 0;
    // The hook runs on each idle pass; on the third it posts, so GetMessageW must return after
    // exactly three calls and make no further one. TearDown removes the hook before the captured
    // locals go out of scope.
    headless::SetIdleHook([&] {
        if (++calls == 3) PostMessageW(w, WM_USER, 3, 0);
    });
    MSG m{};
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));
}

TEST_F(LoopTest, DueTimersFireOnceEachInOrderEvenWhenMadeDueTwice) {
    HWND w = MakeWindow();
    SetTimer(w, 1, 3600000, nullptr);
    SetTimer(w, 2, 3600000, nullptr);
    // A positive value means no timer is due yet.
    EXPECT_GT(platform::NextTimerDueMs(), 0);
    headless::FireTimers();
    // The second FireTimers must not queue a second WM_TIMER for the same timers.
    headless::FireTimers();
    // Zero means a timer is due now.
    EXPECT_EQ(platform::NextTimerDueMs(), 0);
    // Each timer gives one WM_TIMER, in the order the timers were set.
    EXPECT_EQ(Summary(Drain()), (std::vector<Sent>{{WM_TIMER, 1}, {WM_TIMER, 2}}));
    // Once taken, the timers are scheduled again into the future.
    EXPECT_GT(platform::NextTimerDueMs(), 0);
}

TEST_F(LoopTest, ATimerThatFellBehindFiresOnceAndDoesNotMakeUpMissedTicks) {
    HWND w = MakeWindow();
    // Period 100 ms; the sleep below lets three and a half periods pass without taking any
    // message.
    SetTimer(w, 275, 100, nullptr);
    // The loop stalls for three and a half periods.
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    // Drain takes only what is ready, so the count shows how many WM_TIMER were queued for the
    // missed periods: one.
    std::vector<MSG> taken = Drain();
    EXPECT_EQ(taken.size(), 1u);
    // The next due time lies ahead, not in the past, so the missed ticks are not made up on the
    // next take.
    EXPECT_GT(platform::NextTimerDueMs(), 0);
}

TEST_F(LoopTest, KilledTimersStopAndTimersGoWithTheirWindow) {
    HWND w = MakeWindow();
    // -1 means no timer is running at all.
    EXPECT_EQ(platform::NextTimerDueMs(), -1);
    // With a window, SetTimer returns the id it was given.
    EXPECT_EQ(SetTimer(w, 4, 50, nullptr), 4u);
    EXPECT_TRUE(KillTimer(w, 4));
    // The timer is already gone, so a second kill fails.
    EXPECT_FALSE(KillTimer(w, 4));
    headless::FireTimers();
    EXPECT_TRUE(Drain().empty());
    // This timer is never killed; destroying its window must remove it, which the -1 below shows.
    SetTimer(w, 5, 50, nullptr);
    DestroyWindow(w);
    EXPECT_EQ(platform::NextTimerDueMs(), -1);
}

TEST_F(LoopTest, SettingATimerAgainReplacesIt) {
    HWND w = MakeWindow();
    SetTimer(w, 6, 10, nullptr);
    // Same window and id: the hour period replaces the 10 ms one instead of adding a second timer.
    SetTimer(w, 6, 3600000, nullptr);
    // More than 10 ms to wait shows the 10 ms period is gone.
    EXPECT_GT(platform::NextTimerDueMs(), 10);
    headless::FireTimers();
    // One WM_TIMER shows only one timer with id 6 exists.
    EXPECT_EQ(Drain().size(), 1u);
}

// Namespace-scope record of every timer-procedure call, which outlives a single test; each test
// that reads it clears it first.
std::vector<std::pair<HWND, UINT_PTR>> procCalls;
void RecordingTimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD) {
    EXPECT_EQ(message, static_cast<UINT>(WM_TIMER));
    procCalls.emplace_back(hwnd, id);
}

TEST_F(LoopTest, ATimerWithAProcedureCallsItInsteadOfTheWindowProcedure) {
    procCalls.clear();
    HWND w = MakeWindow();
    // A timer on a window, with a procedure of its own.
    SetTimer(w, 8, 3600000, RecordingTimerProc);
    // With no window and id 0 the core picks a non-zero id itself; the two calls must get
    // different ids.
    UINT_PTR threadTimer = SetTimer(nullptr, 0, 3600000, RecordingTimerProc);
    UINT_PTR otherThreadTimer = SetTimer(nullptr, 0, 3600000, RecordingTimerProc);
    EXPECT_NE(threadTimer, 0u);
    EXPECT_NE(otherThreadTimer, threadTimer);
    headless::FireTimers();
    // Clears the log so Count below sees only what dispatching the timers did.
    messageLog.clear();
    // RunUntilIdle returns true when it stopped because the queue ran dry, and false when it met
    // WM_QUIT.
    EXPECT_TRUE(testloop::RunUntilIdle());
    // The procedures run in the order the timers were set: the window's first, then the two thread
    // timers.
    EXPECT_EQ(procCalls, (std::vector<std::pair<HWND, UINT_PTR>>{
                             {w, 8}, {nullptr, threadTimer}, {nullptr, otherThreadTimer}}));
    // A timer with a procedure never reaches the window procedure.
    EXPECT_EQ(Count(w, WM_TIMER), 0u);

    // A WM_TIMER that names a procedure of no running timer calls nothing.
    procCalls.clear();
    MSG forged{};
    forged.hwnd = w;
    forged.message = WM_TIMER;
    forged.wParam = 99;
    // lParam names the procedure, but no timer with id 99 is running, so dispatching it calls
    // nothing.
    forged.lParam = reinterpret_cast<LPARAM>(RecordingTimerProc);
    DispatchMessageW(&forged);
    EXPECT_TRUE(procCalls.empty());
}

TEST_F(LoopTest, TranslateMessagePostsTheTypedUnitsAsCharacters) {
    struct Row {
        const char* name;
        UINT key;
        bool alt;
        std::u16string typed;
        std::vector<Sent> posted;
    };
    const Row rows[] = {
        {"a letter", 'A', false, u"a", {{WM_CHAR, u'a'}}},
        {"Enter types CR", VK_RETURN, false, u"\r", {{WM_CHAR, 13}}},
        {"Alt makes it a system character", 'X', true, u"x", {{WM_SYSCHAR, u'x'}}},
        {"a surrogate pair is two units",
         'E',
         false,
         u"\U0001F600",
         {{WM_CHAR, 0xD83D}, {WM_CHAR, 0xDE00}}},
        {"a key that types nothing", VK_END, false, u"", {}},
        {"Alt with nothing typed", VK_UP, true, u"", {}},
    };
    HWND w = MakeWindow();
    // Each row posts one key press, takes it, translates it, and then drains what TranslateMessage
    // posted.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        platform::PostKey(w, r.key, r.alt, r.typed);
        MSG key{};
        ASSERT_TRUE(platform::TakeMessage(&key));
        EXPECT_EQ(key.message, static_cast<UINT>(WM_KEYDOWN));
        EXPECT_EQ(key.wParam, r.key);
        // Alt is carried in the lParam bit KF_ALTDOWN_BIT of the key message.
        EXPECT_EQ((static_cast<DWORD>(key.lParam) & KF_ALTDOWN_BIT) != 0, r.alt);
        // TranslateMessage answers TRUE only when it posted at least one character.
        EXPECT_EQ(TranslateMessage(&key), r.posted.empty() ? FALSE : TRUE);
        std::vector<MSG> chars = Drain();
        // Each UTF-16 unit becomes one message, so U+1F600 gives two WM_CHAR, 0xD83D and then
        // 0xDE00.
        EXPECT_EQ(Summary(chars), r.posted);
        for (const MSG& c : chars) {
            EXPECT_EQ(c.hwnd, w);
            // The characters carry the key's lParam unchanged, Alt bit included.
            EXPECT_EQ(c.lParam, key.lParam);
        }
    }
}

TEST_F(LoopTest, AcceleratorsMatchTheirCharacterOrKeyWithTheModifiersExactlyAsAsked) {
    const ACCEL virtualKeys[] = {
        {FVIRTKEY, VK_F1, 500},
        {FVIRTKEY | FALT, VK_HOME, 501},
        {FVIRTKEY | FCONTROL, 'C', 502},
        {FVIRTKEY | FSHIFT, VK_F1, 503},
        {FVIRTKEY | FSHIFT | FCONTROL, 'C', 504},
    };
    // The program's own accelerator table from its resources; the rows below show what it maps.
    HACCEL program = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(ID_ACCEL));
    // A table made at run time from the five entries above.
    HACCEL keys = platform::CreateAccelerators(virtualKeys, 5);
    ASSERT_NE(program, nullptr);
    ASSERT_NE(keys, nullptr);
    struct Row {
        const char* name;
        HACCEL table;
        UINT message;
        WPARAM wParam;
        bool alt;
        bool shift;
        bool control;
        WORD command;  // 0: no match
    };
    // As the rows show: a character entry matches a WM_CHAR or WM_SYSCHAR with that exact
    // character and the Alt bit, while the Shift that produced the character is not checked; a
    // virtual-key entry matches only WM_KEYDOWN or WM_SYSKEYDOWN, and only with Alt, Shift and
    // Ctrl exactly as its flags ask.
    const Row rows[] = {
        {"Alt+? opens About", program, WM_SYSCHAR, u'?', true, false, false, ID_ABOUT},
        {"Alt+? with the Shift that made the ?", program, WM_SYSCHAR, u'?', true, true, false,
         ID_ABOUT},
        {"Alt+x exits", program, WM_SYSCHAR, u'x', true, false, false, ID_EXIT},
        {"Alt+x as WM_CHAR with the Alt bit", program, WM_CHAR, u'x', true, false, false, ID_EXIT},
        {"x without Alt is typing", program, WM_CHAR, u'x', false, false, false, 0},
        {"? without Alt is typing", program, WM_CHAR, u'?', false, true, false, 0},
        {"Alt+X is another character", program, WM_SYSCHAR, u'X', true, true, false, 0},
        {"the key press of Alt+x is no character", program, WM_KEYDOWN, 'X', true, false, false, 0},
        {"Ctrl+F finds", program, WM_KEYDOWN, 'F', false, false, true, ID_FIND},
        {"F without Ctrl is typing", program, WM_KEYDOWN, 'F', false, false, false, 0},
        {"Ctrl+Shift+F is not Ctrl+F", program, WM_KEYDOWN, 'F', false, true, true, 0},
        {"Ctrl+Alt+F is not Ctrl+F", program, WM_KEYDOWN, 'F', true, false, true, 0},
        {"F3 finds the older match", program, WM_KEYDOWN, VK_F3, false, false, false,
         ID_FIND_OLDER},
        {"Shift+F3 the newer one", program, WM_KEYDOWN, VK_F3, false, true, false, ID_FIND_NEWER},
        {"Ctrl+F3 neither", program, WM_KEYDOWN, VK_F3, false, false, true, 0},
        {"the character of Ctrl+F is no key", program, WM_CHAR, 0x06, false, false, true, 0},
        {"a virtual key", keys, WM_KEYDOWN, VK_F1, false, false, false, 500},
        {"a virtual key as system key", keys, WM_SYSKEYDOWN, VK_F1, false, false, false, 500},
        {"a virtual key with Alt held but not asked", keys, WM_KEYDOWN, VK_F1, true, false, false,
         0},
        {"with Shift: the Shift entry", keys, WM_KEYDOWN, VK_F1, false, true, false, 503},
        {"p is not F1 although both are 0x70", keys, WM_CHAR, u'p', false, false, false, 0},
        {"Alt+Home", keys, WM_KEYDOWN, VK_HOME, true, false, false, 501},
        {"Home without Alt", keys, WM_KEYDOWN, VK_HOME, false, false, false, 0},
        {"Ctrl+C", keys, WM_KEYDOWN, 'C', false, false, true, 502},
        {"Ctrl+Shift+C", keys, WM_KEYDOWN, 'C', false, true, true, 504},
        {"C without Ctrl", keys, WM_KEYDOWN, 'C', false, false, false, 0},
        {"Shift+C without Ctrl", keys, WM_KEYDOWN, 'C', false, true, false, 0},
    };
    HWND w = MakeWindow();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        messageLog.clear();
        MSG m{};
        m.hwnd = w;
        m.message = r.message;
        m.wParam = r.wParam;
        // Repeat count 1, plus the Alt bit when the row holds Alt.
        m.lParam = static_cast<LPARAM>(1u | (r.alt ? KF_ALTDOWN_BIT : 0u));
        // Shift and Ctrl are not in lParam; this MSG carries them in its own fields, which
        // TranslateAcceleratorW reads.
        m.shift = r.shift ? TRUE : FALSE;
        m.control = r.control ? TRUE : FALSE;
        int result = TranslateAcceleratorW(w, r.table, &m);
        if (r.command != 0) {
            // A match returns 1 and sends WM_COMMAND with the command in the low word and 1 in the
            // high word.
            EXPECT_EQ(result, 1);
            // Sent, not posted: the window has it before TranslateAcceleratorW returns.
            EXPECT_EQ(messageLog,
                      (std::vector<Logged>{{w, WM_COMMAND, MAKEWPARAM(r.command, 1), 0}}));
        } else {
            // No match sends nothing to the window.
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(messageLog.empty());
        }
    }
    MSG m{};
    m.hwnd = w;
    m.message = WM_SYSCHAR;
    m.wParam = u'x';
    m.lParam = KF_ALTDOWN_BIT;
    ACCEL notATable[2] = {{FALT, u'x', ID_EXIT}, {FALT, u'x', ID_EXIT}};
    // An array that merely looks like entries is refused: only handles from LoadAcceleratorsW or
    // CreateAccelerators count as tables.
    EXPECT_EQ(TranslateAcceleratorW(w, reinterpret_cast<HACCEL>(notATable), &m), 0);
    EXPECT_EQ(TranslateAcceleratorW(w, nullptr, &m), 0);
    // An id with no accelerator resource gives no table.
    EXPECT_EQ(LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(77)), nullptr);
}

TEST_F(LoopTest, TheLoopTurnsAltQuestionMarkIntoTheAboutCommand) {
    HACCEL program = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(ID_ACCEL));
    HWND w = MakeWindow();
    messageLog.clear();
    headless::PostKey(w, 0xBF, true, u"?");  // the '?' key (0xBF) with Alt held
    headless::PostKey(w, 'A', false, u"a");
    // Passing the table makes the loop run TranslateAcceleratorW on each message before
    // dispatching it.
    EXPECT_TRUE(testloop::RunUntilIdle(program));
    // The '?' key press arrives, then its character becomes WM_COMMAND and never reaches the
    // window as a character; the plain 'A' gives WM_KEYDOWN and WM_CHAR.
    const std::vector<UINT> expected = {WM_KEYDOWN, WM_COMMAND, WM_KEYDOWN, WM_CHAR};
    EXPECT_EQ(MessagesOf(w), expected);
    ASSERT_EQ(messageLog.size(), 4u);
    // The high word 1 marks the command as coming from an accelerator.
    EXPECT_EQ(messageLog[1].wParam, MAKEWPARAM(ID_ABOUT, 1));
    EXPECT_EQ(messageLog[3].wParam, static_cast<WPARAM>(u'a'));
}

// GetKeyState answers, while a message is handled, for the user's input taken last: the
// modifiers of a key press, none after anything else the user did.
TEST_F(LoopTest, GetKeyStateTellsTheModifiersOfTheInputTakenLast) {
    struct Row {
        const char* name;
        std::function<void(HWND)> post;
        bool shift, control, alt;
    };
    const Row rows[] = {
        {"a plain key", [](HWND w) { headless::PostKey(w, 'A', false, u"a"); }, false, false,
         false},
        {"Shift", [](HWND w) { headless::PostKey(w, 'A', false, u"A", true); }, true, false, false},
        {"Ctrl", [](HWND w) { headless::PostKey(w, 'A', false, u"\x01", false, true); }, false,
         true, false},
        {"Alt", [](HWND w) { headless::PostKey(w, 'A', true, u"a"); }, false, false, true},
        {"Shift+Ctrl+Alt", [](HWND w) { headless::PostKey(w, VK_F3, true, u"", true, true); }, true,
         true, true},
        {"a scroll after Shift+F3",
         [](HWND w) {
             headless::PostKey(w, VK_F3, false, u"", true);
             platform::ScrollAction(w, SB_LINEUP, 0);
         },
         false, false, false},
    };
    HWND w = MakeWindow();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::array<bool, 3>> held;
        // Records the three modifiers for every message the window handles; a negative GetKeyState
        // means held.
        messageHandler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
            held.push_back(
                {GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_MENU) < 0});
            return DefWindowProcW(hwnd, message, wParam, lParam);
        };
        r.post(w);
        EXPECT_TRUE(testloop::RunUntilIdle());
        // The handler captures the row's local list by reference, so it is removed before that
        // list goes out of scope.
        messageHandler = nullptr;
        ASSERT_FALSE(held.empty());
        // Only the last handled message matters: it saw the input taken last. In the final row
        // that is the scroll, which clears the Shift of Shift+F3.
        EXPECT_EQ(held.back(), (std::array<bool, 3>{r.shift, r.control, r.alt}));
        // Ordinary keys are never reported as held.
        EXPECT_EQ(GetKeyState('A'), 0) << "only the modifiers are known";
    }
}

TEST_F(LoopTest, RunUntilIdleStopsAtQuitWithItsCode) {
    HWND w = MakeWindow();
    PostMessageW(w, WM_USER, 0, 0);
    PostQuitMessage(3);
    PostMessageW(w, WM_USER + 1, 0, 0);
    int code = -1;
    // Returns false at WM_QUIT and hands out its code; WM_USER + 1, posted after the quit, is not
    // dispatched.
    EXPECT_FALSE(testloop::RunUntilIdle(nullptr, &code));
    EXPECT_EQ(code, 3);
    // WM_CREATE is still in the log from MakeWindow, because the log was not cleared.
    EXPECT_EQ(MessagesOf(w), (std::vector<UINT>{WM_CREATE, WM_USER}));
    // A second run delivers the message that waited behind the quit, then finds the queue empty.
    EXPECT_TRUE(testloop::RunUntilIdle());
    EXPECT_EQ(MessagesOf(w), (std::vector<UINT>{WM_CREATE, WM_USER, WM_USER + 1}));
}

TEST_F(LoopTest, ServePendingDispatchesQueuedMessagesAndDueTimersButLeavesQuit) {
    HWND w = MakeWindow();
    SetTimer(w, 1, 3600000, nullptr);
    PostMessageW(w, WM_USER, 0, 0);
    platform::PostKey(w, 'B', false, u"b");
    headless::FireTimers();
    // Clears WM_CREATE so the comparison below sees only what ServePending dispatched.
    messageLog.clear();
    platform::ServePending();
    // The key's WM_CHAR was posted while serving: it waits for the next round.
    EXPECT_EQ(MessagesOf(w), (std::vector<UINT>{WM_USER, WM_KEYDOWN, WM_TIMER}));
    // The served WM_TIMER leaves the timer scheduled again into the future.
    EXPECT_EQ(platform::NextTimerDueMs() > 0, true);

    messageLog.clear();
    PostQuitMessage(4);
    PostMessageW(w, WM_USER + 1, 0, 0);
    // The WM_CHAR left from the first round is dispatched, but serving stops at the quit, so
    // WM_USER + 1 behind it is not.
    platform::ServePending();
    EXPECT_EQ(MessagesOf(w), (std::vector<UINT>{WM_CHAR}));
    MSG m{};
    // The quit remained in the queue for the main loop, with its code 4.
    EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), FALSE);
    EXPECT_EQ(m.wParam, 4u);
}

TEST_F(LoopTest, SendMessageCallsTheProcedureAtOnceAndReturnsItsResult) {
    HWND w = MakeWindow();
    messageHandler = [](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        return message == WM_USER ? static_cast<LRESULT>(wParam + lParam) : 0;
    };
    messageLog.clear();
    // The handler returns wParam + lParam, so 40 and 2 give 42.
    EXPECT_EQ(SendMessageW(w, WM_USER, 40, 2), 42);
    EXPECT_EQ(messageLog, (std::vector<Logged>{{w, WM_USER, 40, 2}}));
    // Sending puts nothing in the queue.
    EXPECT_TRUE(Drain().empty());
}

// A port notice: the loop's wait ends when the port brings bytes, and one WM_COMMNOTIFY
// comes once the receive queue holds the count asked for; bytes short of it wake no window.
// A timer of another window bounds each wait.
class PortNotice : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // The line that feeds bytes to the port must be up before the port is opened.
        ASSERT_TRUE(line.ok());
        port = Open();
        ASSERT_NE(port, INVALID_HANDLE_VALUE);
        window = MakeWindow();
        clock = MakeWindow();
        // Ticks every 200 ms, so Next returns the clock's WM_TIMER when no notice comes, instead
        // of blocking for ever.
        SetTimer(clock, 1, 200, nullptr);
    }
    void TearDown() override {
        // A row may have closed and reopened the port, so the current handle is the one to close.
        if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
        CoreTest::TearDown();
    }
    // Share mode 0: the port is opened for this handle alone.
    static HANDLE Open() {
        return CreateFileW(u"COM1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    }
    // The next message the loop hands out.
    static MSG Next() {
        MSG m{};
        EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), TRUE);
        return m;
    }
    // The number of bytes waiting in the port's receive queue, as ClearCommError reports it.
    DWORD Queued() const {
        COMSTAT stat{};
        EXPECT_EQ(ClearCommError(port, nullptr, &stat), TRUE);
        return stat.cbInQue;
    }

public:  // the rows of a table reach them too
    // Public so the lambdas in table rows, which take a PortNotice&, can reach the port, window
    // and line.
    Pty line{1};
    HANDLE port = INVALID_HANDLE_VALUE;
    HWND window = nullptr;
    HWND clock = nullptr;
};

TEST_F(PortNotice, OneMessageComesOnceTheQueueHoldsTheCountAskedFor) {
    // Asks for one WM_COMMNOTIFY to window once five bytes are queued.
    ASSERT_EQ(EnableCommNotification(port, window, 5), TRUE);
    ASSERT_TRUE(line.Send("abc"));
    // Waits until the three bytes have reached the port, so the following message is decided with
    // them queued.
    ASSERT_TRUE(line.WaitQueued(3));
    // Three of five is short of the count, so the clock's tick comes first.
    EXPECT_EQ(Next().hwnd, clock) << "three bytes of five gave notice";
    // Waiting for messages did not consume the bytes.
    EXPECT_EQ(Queued(), 3u) << "the wait took what came into the receive queue";

    // 3 + 2 = 5 reaches the count.
    ASSERT_TRUE(line.Send("de"));
    const MSG notice = Next();
    EXPECT_EQ(notice.hwnd, window);
    EXPECT_EQ(notice.message, static_cast<UINT>(WM_COMMNOTIFY));
    // wParam carries the port's handle and lParam CN_RECEIVE.
    EXPECT_EQ(notice.wParam, reinterpret_cast<WPARAM>(port));
    EXPECT_EQ(notice.lParam, CN_RECEIVE);

    // A sixth byte, with the queue already past five, gives no second notice.
    ASSERT_TRUE(line.Send("f"));
    EXPECT_EQ(Next().hwnd, clock) << "a second message without a second request";
    BYTE got[8];
    DWORD n = 0;
    // All six bytes are still there, read in one call.
    EXPECT_EQ(ReadFile(port, got, sizeof got, &n, nullptr), TRUE);
    EXPECT_EQ(std::string(got, got + n), "abcdef");
}

TEST_F(PortNotice, AWithdrawnRequestGivesNoMessage) {
    const struct {
        const char* name;
        std::function<void(PortNotice&)> withdraw;
    } rows[] = {
        {"withdrawn by a null window",
         [](PortNotice& t) { EnableCommNotification(t.port, nullptr, 1); }},
        {"withdrawn by a count of 0",
         [](PortNotice& t) { EnableCommNotification(t.port, t.window, 0); }},
        // The handle's value comes back with the next open: the request must not.
        {"the port closed and opened again",
         [](PortNotice& t) {
             CloseHandle(t.port);
             t.port = Open();
         }},
        {"the window destroyed", [](PortNotice& t) { DestroyWindow(t.window); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new window for each row, since one row destroys its window.
        window = MakeWindow();
        // A count of 1: any single byte would give notice unless the request was withdrawn.
        ASSERT_EQ(EnableCommNotification(port, window, 1), TRUE);
        row.withdraw(*this);
        // The reopen in one row must have worked, or the rest of the row is meaningless.
        ASSERT_NE(port, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(line.Send("x"));
        ASSERT_TRUE(line.WaitQueued(1));
        // The clock's tick, not a notice, shows the withdrawn request stayed silent.
        EXPECT_EQ(Next().hwnd, clock);
        BYTE got[8];
        DWORD n = 0;
        // Empties the receive queue so the next row starts with no bytes waiting.
        ReadFile(port, got, sizeof got, &n, nullptr);
    }
    // Cleared first so the error code checked below can only come from this call.
    SetLastError(0);
    EXPECT_EQ(EnableCommNotification(INVALID_HANDLE_VALUE, window, 1), FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
