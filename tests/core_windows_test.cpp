// Windows of the platform core: creation with WM_CREATE, destruction children first,
// dead handles refused everywhere, closing, position, scroll bar and focus.
#include <algorithm>
#include <set>

#include "core_fixture.h"
#include "ui/resource_ids.h"

namespace {

using WindowsTest = CoreTest;

TEST_F(WindowsTest, WmCreateArrivesBeforeCreateReturnsAndTheHandleWorksInIt) {
    HWND seen = nullptr;
    HWND barMadeInCreate = nullptr;
    RECT client{-1, -1, -1, -1};
    // Runs inside CreateWindowExW, before the handle has been returned to the caller.
    messageHandler = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_CREATE) {
            seen = hwnd;
            // What the program does in WM_CREATE: child windows and queries on the handle.
            barMadeInCreate = CommandBar_Create(nullptr, hwnd, ID_COMMANDBAR);
            GetClientRect(hwnd, &client);
        }
        return 0;
    };
    HWND w = MakeWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(seen, w);
    ASSERT_FALSE(messageLog.empty());
    // WM_CREATE is the first message the window gets, with both parameters zero.
    EXPECT_EQ(messageLog.front(), (Logged{w, WM_CREATE, 0, 0}));
    EXPECT_NE(barMadeInCreate, nullptr);
    EXPECT_EQ(GetParent(barMadeInCreate), w);
    // With CW_USEDEFAULT the size comes from the backend: a 640 by 240 client area.
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 240);
    // The first top-level window becomes the main window.
    EXPECT_EQ(platform::MainWindow(), w);
    EXPECT_EQ(w->kind, WindowKind::TopLevel);
    EXPECT_TRUE(w->visible);
}

TEST_F(WindowsTest, WmCreateMinusOneDestroysTheWindowAndGivesNull) {
    HWND seen = nullptr;
    messageHandler = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_CREATE) {
            seen = hwnd;
            // -1 from WM_CREATE aborts the creation.
            return -1;
        }
        return 0;
    };
    EXPECT_EQ(MakeWindow(), nullptr);
    ASSERT_NE(seen, nullptr);
    // The aborted window still gets WM_DESTROY right after WM_CREATE.
    EXPECT_EQ(MessagesOf(seen), (std::vector<UINT>{WM_CREATE, WM_DESTROY}));
    EXPECT_FALSE(platform::IsLiveWindow(seen));
    // An aborted window never becomes the main window.
    EXPECT_EQ(platform::MainWindow(), nullptr);
}

TEST_F(WindowsTest, UnknownClassOrDeadParentGivesNoWindow) {
    EXPECT_EQ(
        CreateWindowExW(0, u"NOSUCHCLASS", u"x", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    HWND parent = MakeWindow();
    ASSERT_TRUE(DestroyWindow(parent));
    EXPECT_EQ(MakeChild(parent), nullptr);
    // The child under the dead parent never got a WM_CREATE.
    EXPECT_TRUE(messageLog.size() == 2);  // the parent's WM_CREATE and WM_DESTROY only
}

TEST_F(WindowsTest, ClassNamesAreRegisteredOnce) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = LoggingProc;
    // Names are compared without regard to letter case, so this clashes with the fixture's class.
    wc.lpszClassName = u"coretest";  // the same name in other letters' case
    EXPECT_EQ(RegisterClassW(&wc), 0);
    wc.lpszClassName = u"OTHER";
    EXPECT_NE(RegisterClassW(&wc), 0);
    wc.lpfnWndProc = nullptr;
    wc.lpszClassName = u"NOPROC";
    // A class without a procedure is refused.
    EXPECT_EQ(RegisterClassW(&wc), 0);
}

TEST_F(WindowsTest, DestroyGoesChildrenFirstWhileEachWindowStillWorks) {
    HWND parent = MakeWindow();
    HWND first = MakeChild(parent, 1);
    HWND grandchild = MakeChild(first, 2);
    HWND second = MakeChild(parent, 3);
    ASSERT_TRUE(parent && first && grandchild && second);
    std::vector<HWND> destroyed;
    std::vector<bool> parentAlive;
    // Records each WM_DESTROY and checks that the window and its parent still answer while it is
    // handled.
    messageHandler = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_DESTROY) {
            destroyed.push_back(hwnd);
            RECT r;
            // In WM_DESTROY the window and its parent are still usable.
            parentAlive.push_back(
                GetClientRect(hwnd, &r) &&
                (GetParent(hwnd) == nullptr || platform::IsLiveWindow(GetParent(hwnd))));
        }
        return 0;
    };
    messageLog.clear();
    EXPECT_TRUE(DestroyWindow(parent));
    // Post-order: the grandchild before its parent first, the siblings in creation order, the top
    // window last.
    EXPECT_EQ(destroyed, (std::vector<HWND>{grandchild, first, second, parent}));
    EXPECT_EQ(parentAlive, (std::vector<bool>{true, true, true, true}));
    for (HWND w : {parent, first, grandchild, second}) EXPECT_FALSE(platform::IsLiveWindow(w));
    // A second destroy of the same handle fails.
    EXPECT_FALSE(DestroyWindow(parent));
}

TEST_F(WindowsTest, BackendHearsOfEveryWindowAndChildrenGoBeforeParents) {
    HWND main = MakeWindow();
    HWND bar = CommandBar_Create(nullptr, main, ID_COMMANDBAR);
    HWND combo = CommandBar_InsertComboBox(bar, nullptr, 80, CBS_DROPDOWNLIST, ID_PORT_COMBO, 1);
    ASSERT_NE(combo, nullptr);
    std::vector<HWND> created, destroyedOrder;
    for (const headless::BackendEvent& e : headless::BackendEvents()) {
        if (e.kind == headless::BackendEvent::Created) created.push_back(e.hwnd);
    }
    // The backend hears of each window in creation order, command bar and its combo box included.
    EXPECT_EQ(created, (std::vector<HWND>{main, bar, combo}));
    // Cleared so only the destruction events are collected below.
    headless::ClearBackendEvents();
    DestroyWindow(main);
    for (const headless::BackendEvent& e : headless::BackendEvents()) {
        if (e.kind == headless::BackendEvent::Destroyed) destroyedOrder.push_back(e.hwnd);
    }
    // Destroying the main window tells the backend of the combo box first, then the bar, then the
    // main window.
    EXPECT_EQ(destroyedOrder, (std::vector<HWND>{combo, bar, main}));
}

// Every call with a window handle refuses a freed or unknown one, and leaves its outputs
// and the queue alone.
TEST_F(WindowsTest, DeadAndUnknownHandlesAreRefusedEverywhere) {
    HWND dead = MakeWindow();
    ASSERT_TRUE(DestroyWindow(dead));
    // A record the core never handed out, so its address is a handle it does not know.
    HWND__ unknownRecord{};
    HWND unknown = &unknownRecord;
    // Distinct values that show whether a refused call wrote into its output.
    const RECT sentinel{11, 22, 33, 44};

    struct Row {
        const char* name;
        std::function<bool(HWND)> refused;
    };
    const Row rows[] = {
        {"DestroyWindow", [](HWND h) { return DestroyWindow(h) == FALSE; }},
        {"ShowWindow", [](HWND h) { return ShowWindow(h, SW_SHOW) == FALSE; }},
        {"UpdateWindow", [](HWND h) { return UpdateWindow(h) == FALSE; }},
        {"GetClientRect",
         [&](HWND h) {
             RECT r = sentinel;
             return GetClientRect(h, &r) == FALSE && r.left == 11 && r.bottom == 44;
         }},
        {"GetWindowRect",
         [&](HWND h) {
             RECT r = sentinel;
             return GetWindowRect(h, &r) == FALSE && r.top == 22 && r.right == 33;
         }},
        {"GetParent", [](HWND h) { return GetParent(h) == nullptr; }},
        {"SetWindowPos", [](HWND h) { return SetWindowPos(h, nullptr, 1, 2, 3, 4, 0) == FALSE; }},
        {"InvalidateRect",
         [](HWND h) {
             return InvalidateRect(h, nullptr, TRUE) == FALSE && headless::Invalidations().empty();
         }},
        {"SendMessageW",
         [](HWND h) { return SendMessageW(h, WM_USER, 1, 2) == 0 && messageLog.empty(); }},
        {"PostMessageW",
         [](HWND h) {
             MSG m;
             return PostMessageW(h, WM_USER, 1, 2) == FALSE && !platform::TakeMessage(&m);
         }},
        {"SetTimer",
         [](HWND h) {
             // -1 also shows no timer was created, which holds only because this test sets none.
             return SetTimer(h, 1, 10, nullptr) == 0 && platform::NextTimerDueMs() == -1;
         }},
        {"SetScrollRange", [](HWND h) { return SetScrollRange(h, SB_VERT, 0, 5, FALSE) == FALSE; }},
        {"SetScrollPos", [](HWND h) { return SetScrollPos(h, SB_VERT, 3, TRUE) == 0; }},
        {"GetScrollPos", [](HWND h) { return GetScrollPos(h, SB_VERT) == 0; }},
        {"SetFocus", [](HWND h) { return SetFocus(h) == nullptr && GetFocus() == nullptr; }},
        {"CommandBar_Create", [](HWND h) { return CommandBar_Create(nullptr, h, 1) == nullptr; }},
        {"CommandBar_GetMenu", [](HWND h) { return CommandBar_GetMenu(h, 0) == nullptr; }},
        {"CommandBar_Height", [](HWND h) { return CommandBar_Height(h) == 0; }},
        {"MessageBoxW owner",
         [](HWND h) {
             return MessageBoxW(h, u"t", u"c", MB_OK) == 0 && headless::MessageBoxes().empty();
         }},
        {"BeginPaint",
         [](HWND h) {
             PAINTSTRUCT ps{};
             return BeginPaint(h, &ps) == nullptr;
         }},
        {"DispatchPaint",
         [](HWND h) {
             platform::DispatchPaint(h, nullptr);
             return messageLog.empty();
         }},
        {"EndDialog", [](HWND h) { return EndDialog(h, 1) == FALSE; }},
        {"CloseRequested",
         [](HWND h) {
             MSG m;
             platform::CloseRequested(h);
             return !platform::TakeMessage(&m);
         }},
        {"PostKey",
         [](HWND h) {
             MSG m;
             platform::PostKey(h, 'A', false, u"a");
             return !platform::TakeMessage(&m);
         }},
    };
    // Every row runs once with the freed handle and once with the unknown one.
    for (HWND h : {dead, unknown}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (h == dead ? " (freed)" : " (unknown)"));
            // Clears the log and invalidations so each row checks only its own call's effects.
            messageLog.clear();
            headless::ClearInvalidations();
            EXPECT_TRUE(row.refused(h));
        }
    }
}

TEST_F(WindowsTest, AFreedHandleDoesNotComeBackForANewWindow) {
    std::set<HWND> seen;
    for (int i = 0; i < 20; ++i) {
        HWND w = MakeWindow();
        ASSERT_NE(w, nullptr);
        // insert fails if the same address was handed out earlier in the loop.
        EXPECT_TRUE(seen.insert(w).second) << "handle reused at round " << i;
        DestroyWindow(w);
    }
}

TEST_F(WindowsTest, CloseMessageDestroysThroughDefWindowProc) {
    HWND w = MakeWindow();
    // Posts WM_CLOSE; nothing else happens until the loop dispatches it.
    platform::CloseRequested(w);
    EXPECT_TRUE(testloop::RunUntilIdle());
    // The fixture's procedure passes WM_CLOSE to DefWindowProcW, which destroys the window, so
    // WM_DESTROY follows.
    EXPECT_EQ(MessagesOf(w), (std::vector<UINT>{WM_CREATE, WM_CLOSE, WM_DESTROY}));
    EXPECT_FALSE(platform::IsLiveWindow(w));
}

TEST_F(WindowsTest, DefWindowProcIgnoresEverythingButClose) {
    HWND w = MakeWindow();
    for (UINT message : {WM_PAINT, WM_KEYDOWN, WM_CHAR, WM_COMMAND, WM_TIMER, WM_SIZE}) {
        EXPECT_EQ(DefWindowProcW(w, message, 1, 2), 0);
    }
    EXPECT_TRUE(platform::IsLiveWindow(w));
    // WM_CLOSE also returns 0, but destroys the window on the way.
    EXPECT_EQ(DefWindowProcW(w, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(platform::IsLiveWindow(w));
}

TEST_F(WindowsTest, MessagesQueuedForAWindowVanishWithIt) {
    HWND w = MakeWindow();
    HWND other = MakeWindow();
    PostMessageW(w, WM_USER, 1, 0);
    PostMessageW(other, WM_USER, 2, 0);
    platform::PostKey(w, 'A', false, u"a");
    SetTimer(w, 5, 10, nullptr);
    // Destroying the window removes its posted message, its key and its timer.
    DestroyWindow(w);
    // Even with timers made due, the destroyed window's timer yields nothing.
    platform::MakeTimersDue();
    std::vector<MSG> left = Drain();
    // Only the other window's message remains.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].hwnd, other);
    EXPECT_EQ(platform::NextTimerDueMs(), -1);
}

TEST_F(WindowsTest, SetWindowPosMovesOrResizesAsTheFlagsSay) {
    HWND w = CreateWindowExW(0, kTestClass, u"t", WS_VISIBLE, 10, 20, 100, 50, nullptr, nullptr,
                             nullptr, nullptr);
    struct Row {
        const char* name;
        int x, y, cx, cy;
        UINT flags;
        RECT expected;
    };
    // Each row starts from the rectangle the row before left; for example size keeps the place,
    // 30,40 plus 200 by 100 giving 230,140.
    const Row rows[] = {
        {"as created", 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE, {10, 20, 110, 70}},
        {"move keeps the size", 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER, {30, 40, 130, 90}},
        {"size keeps the place", 0, 0, 200, 100, SWP_NOMOVE, {30, 40, 230, 140}},
        {"both", 1, 2, 3, 4, 0, {1, 2, 4, 6}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(SetWindowPos(w, nullptr, r.x, r.y, r.cx, r.cy, r.flags));
        RECT got{};
        ASSERT_TRUE(GetWindowRect(w, &got));
        EXPECT_EQ(got.left, r.expected.left);
        EXPECT_EQ(got.top, r.expected.top);
        EXPECT_EQ(got.right, r.expected.right);
        EXPECT_EQ(got.bottom, r.expected.bottom);
    }
    // A window placed by the system takes its current size from the backend.
    HWND placed = MakeWindow();
    // Only moved, so the size still comes from the backend's 640 by 240.
    SetWindowPos(placed, nullptr, 5, 6, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    RECT got{};
    GetWindowRect(placed, &got);
    EXPECT_EQ(got.left, 5);
    EXPECT_EQ(got.right, 5 + 640);
    EXPECT_EQ(got.bottom, 6 + 240);
}

TEST_F(WindowsTest, ScrollBarKeepsItsPositionInsideTheRange) {
    struct Row {
        const char* name;
        int bar, minPos, maxPos;
        BOOL rangeResult;
        int pos;
        int previous;  // what SetScrollPos returns
        int after;     // GetScrollPos afterwards
    };
    // Each row runs on the state the previous row left.
    const Row rows[] = {
        {"program's range, thumb at the end", SB_VERT, 5, 200, TRUE, 200, 5, 200},
        {"a position below the range is held at its start", SB_VERT, 5, 200, TRUE, 0, 200, 5},
        {"a position above the range is held at its end", SB_VERT, 5, 200, TRUE, 250, 5, 200},
        {"a narrower range pulls the thumb in", SB_VERT, 0, 100, TRUE, 100, 100, 100},
        {"an inverted range is refused", SB_VERT, 50, 10, FALSE, 42, 100, 42},
        {"another bar is refused", 0, 0, 10, FALSE, 7, 0, 42},
    };
    HWND w = MakeWindow();
    // Starts the thumb at 0 before any range is set.
    SetScrollPos(w, SB_VERT, 0, FALSE);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(SetScrollRange(w, r.bar, r.minPos, r.maxPos, FALSE), r.rangeResult);
        EXPECT_EQ(SetScrollPos(w, r.bar, r.pos, TRUE), r.previous);
        EXPECT_EQ(GetScrollPos(w, SB_VERT), r.after);
    }
    bool told = false;
    // At least one ScrollBar change for this window must have reached the backend.
    for (const headless::BackendEvent& e : headless::BackendEvents()) {
        told |= e.kind == headless::BackendEvent::Changed && e.hwnd == w &&
                e.change == platform::Change::ScrollBar;
    }
    EXPECT_TRUE(told);
}

TEST_F(WindowsTest, FocusFollowsSetFocusAndLeavesWithTheWindow) {
    HWND a = MakeWindow();
    HWND b = MakeWindow();
    // SetFocus returns the window that had the focus before, null at first.
    EXPECT_EQ(SetFocus(a), nullptr);
    EXPECT_EQ(SetFocus(b), a);
    EXPECT_EQ(GetFocus(), b);
    EXPECT_EQ(platform::FocusWindow(), b);
    DestroyWindow(b);
    // Destroying the focused window leaves no focus.
    EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(WindowsTest, ShowWindowReportsTheFormerVisibility) {
    // Without WS_VISIBLE the window starts hidden.
    HWND w = MakeWindow(nullptr, WS_VSCROLL);
    EXPECT_FALSE(w->visible);
    // ShowWindow returns the visibility the window had before the call.
    EXPECT_EQ(ShowWindow(w, SW_SHOWNORMAL), FALSE);
    EXPECT_TRUE(w->visible);
    EXPECT_EQ(ShowWindow(w, SW_HIDE), TRUE);
    EXPECT_FALSE(w->visible);
}

// A progress bar: made from its class name without registering it; its position stays
// inside its range, and each change is told to the display.
TEST_F(WindowsTest, AProgressBarKeepsItsPositionInsideItsRange) {
    HWND w = MakeWindow();
    HWND bar = CreateWindowExW(0, PROGRESS_CLASS, nullptr, WS_CHILD | WS_VISIBLE, 0, 216, 640, 12, w,
                               reinterpret_cast<HMENU>(7), nullptr, nullptr);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->kind, WindowKind::Progress);
    EXPECT_EQ(GetParent(bar), w);
    // The rectangle is the one given at creation: top 216, height 12, so bottom 228.
    EXPECT_EQ(bar->rect.top, 216);
    EXPECT_EQ(bar->rect.bottom, 228);
    EXPECT_EQ(bar->rect.right, 640);
    struct Row {
        const char* name;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT result;
        int low, high, pos;
        bool told;  // the display heard of it
    };
    // The rows run in order on one bar. PBM_SETPOS returns the former position; PBM_SETRANGE32
    // returns the former range with the low end in the low word and the high end in the high word,
    // so 100 << 16 is 0..100. An upside-down range 30..10 collapses to 30..30, and the display
    // hears only of real changes.
    const Row rows[] = {
        {"a new bar", PBM_GETPOS, 0, 0, 0, 0, 100, 0, false},
        {"a position", PBM_SETPOS, 40, 0, 0, 0, 100, 40, true},
        {"the same position again", PBM_SETPOS, 40, 0, 40, 0, 100, 40, false},
        {"past the end is the end", PBM_SETPOS, 500, 0, 40, 0, 100, 100, true},
        {"a new range pulls the position in", PBM_SETRANGE32, 0, 1000, 100 << 16, 0, 1000, 100, true},
        {"a range upside down is empty", PBM_SETRANGE32, 30, 10, 1000 << 16, 30, 30, 30, true},
        {"below the range is its start", PBM_SETPOS, 5, 0, 30, 30, 30, 30, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Cleared so each row sees only the events of its own message.
        headless::ClearBackendEvents();
        EXPECT_EQ(SendMessageW(bar, r.message, r.wParam, r.lParam), r.result);
        EXPECT_EQ(bar->progressLow, r.low);
        EXPECT_EQ(bar->progressHigh, r.high);
        EXPECT_EQ(bar->progressPos, r.pos);
        // PBM_GETPOS agrees with the fields read directly.
        EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), r.pos);
        const bool told = std::any_of(
            headless::BackendEvents().begin(), headless::BackendEvents().end(), [&](const auto& e) {
                return e.hwnd == bar && e.kind == headless::BackendEvent::Changed &&
                       e.change == platform::Change::Progress;
            });
        EXPECT_EQ(told, r.told);
    }
    EXPECT_TRUE(DestroyWindow(w));
    // The bar was destroyed with its parent, so a message to it returns 0.
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 0);  // gone with its parent
}

}  // namespace
