// The command bar: combo-box messages, the user's choices reaching the owner, the menu
// model built from menu resource 102 and its check marks.
#include "core_fixture.h"
#include "ui/resource_ids.h"

namespace {

// Fixture for the command-bar tests: SetUp makes a fresh main window and a command bar under it,
// AddCombo puts combo boxes on that bar, and Told checks the backend events the bar and its boxes
// have raised.
class CommandBarTest : public CoreTest {
protected:
    // CoreTest::SetUp runs before any window is made; if the ASSERT below fails, SetUp stops there
    // and gtest skips the test body.
    void SetUp() override {
        CoreTest::SetUp();
        main = MakeWindow();
        bar = CommandBar_Create(nullptr, main, ID_COMMANDBAR);
        ASSERT_NE(bar, nullptr);
    }
    // The box is a drop-down list with a vertical scroll bar. It returns nullptr when bar is not a
    // command bar, as the last check of the first test shows.
    HWND AddCombo(WORD id = ID_BAUD_COMBO, int width = 120) {
        return CommandBar_InsertComboBox(bar, nullptr, width, CBS_DROPDOWNLIST | WS_VSCROLL, id, 1);
    }
    // Scans every backend event recorded since the last ClearBackendEvents, so a test clears first
    // when only the step under test should count. Returns true on the first Changed event for this
    // window that carries the given change.
    bool Told(HWND hwnd, platform::Change what) const {
        for (const headless::BackendEvent& e : headless::BackendEvents()) {
            if (e.kind == headless::BackendEvent::Changed && e.hwnd == hwnd && e.change == what) {
                return true;
            }
        }
        return false;
    }
    // Both are set in SetUp; bar's parent is main, and every combo box made by AddCombo has bar as
    // its parent.
    HWND main = nullptr;
    HWND bar = nullptr;
};

TEST_F(CommandBarTest, BarAndComboBoxesAreChildWindowsOfTheirKind) {
    HWND baud = AddCombo(ID_BAUD_COMBO, 120);
    HWND port = AddCombo(ID_PORT_COMBO, 80);
    EXPECT_EQ(bar->kind, WindowKind::CommandBar);
    EXPECT_EQ(bar->id, ID_COMMANDBAR);
    EXPECT_EQ(GetParent(bar), main);
    EXPECT_TRUE(bar->visible);
    for (HWND c : {baud, port}) {
        EXPECT_EQ(c->kind, WindowKind::ComboBox);
        EXPECT_EQ(GetParent(c), bar);
        EXPECT_EQ(c->style & 0x00200003u, 0x00200003u);
    }
    EXPECT_EQ(baud->id, ID_BAUD_COMBO);
    EXPECT_EQ(baud->comboWidth, 120);
    EXPECT_EQ(port->comboWidth, 80);
    // barControls keeps the boxes in insertion order.
    EXPECT_EQ(bar->barControls, (std::vector<HWND>{baud, port}));
    // Adding adornments returns true, sets the adornments flag and reports a CommandBar change for
    // the bar.
    EXPECT_TRUE(CommandBar_AddAdornments(bar, 83, 0));
    EXPECT_TRUE(bar->adornments);
    EXPECT_TRUE(Told(bar, platform::Change::CommandBar));
    EXPECT_EQ(CommandBar_InsertComboBox(main, nullptr, 80, 0, 5, 1), nullptr);  // not a bar
}

TEST_F(CommandBarTest, HeightComesFromTheBackendAndShowIsRecorded) {
    // 26 is the height before any override. After SetCommandBarHeight the next call reports the
    // new value, so the height is asked of the backend on each call.
    EXPECT_EQ(CommandBar_Height(bar), 26);
    headless::SetCommandBarHeight(31);
    EXPECT_EQ(CommandBar_Height(bar), 31);
    // Show returns true both ways and just flips visible; hiding and showing again is reported as
    // a Shown change.
    EXPECT_TRUE(CommandBar_Show(bar, FALSE));
    EXPECT_FALSE(bar->visible);
    EXPECT_TRUE(CommandBar_Show(bar, TRUE));
    EXPECT_TRUE(bar->visible);
    EXPECT_TRUE(Told(bar, platform::Change::Shown));
}

// Each row starts from a combo box holding three entries and no selection.
TEST_F(CommandBarTest, ComboBoxMessages) {
    // The buffer is filled with '#' so that any unit a message writes shows up in the comparison.
    constexpr size_t kBuffer = 16;
    const std::u16string untouched(kBuffer, u'#');
    struct Row {
        const char* name;
        int selectFirst;  // CB_SETCURSEL before the message; -2: none
        UINT message;
        WPARAM wParam;
        const WCHAR* text;  // CB_ADDSTRING's entry; the buffer is passed otherwise
        LRESULT result;
        std::u16string buffer;  // the 16-unit buffer afterwards
        int count;
        int selection;
    };
    // The fixed entries are "75 Baud", "110 Baud" and "115200 Baud". For the text row, index 1
    // gives "110 Baud": the result is 8, the terminator lands in unit 8, and units 9 to 15 keep
    // their '#' (8 + 1 + 7 = 16). Index 2 has length 11. Adding a fourth entry returns index 3 and
    // leaves the selection where it was, and this holds even for an empty string.
    const Row rows[] = {
        {"count", -2, CB_GETCOUNT, 0, nullptr, 3, untouched, 3, CB_ERR},
        {"no selection at first", -2, CB_GETCURSEL, 0, nullptr, CB_ERR, untouched, 3, CB_ERR},
        {"select the last", -2, CB_SETCURSEL, 2, nullptr, 2, untouched, 3, 2},
        {"selection read back", 1, CB_GETCURSEL, 0, nullptr, 1, untouched, 3, 1},
        {"select past the end clears", 1, CB_SETCURSEL, 3, nullptr, CB_ERR, untouched, 3, CB_ERR},
        {"select -1 clears", 1, CB_SETCURSEL, static_cast<WPARAM>(-1), nullptr, CB_ERR, untouched,
         3, CB_ERR},
        {"length of an entry", -2, CB_GETLBTEXTLEN, 2, nullptr, 11, untouched, 3, CB_ERR},
        {"length past the end", -2, CB_GETLBTEXTLEN, 3, nullptr, CB_ERR, untouched, 3, CB_ERR},
        {"length of -1", -2, CB_GETLBTEXTLEN, static_cast<WPARAM>(-1), nullptr, CB_ERR, untouched,
         3, CB_ERR},
        {"text with its terminator, nothing beyond", -2, CB_GETLBTEXT, 1, nullptr, 8,
         std::u16string(u"110 Baud") + u'\0' + std::u16string(7, u'#'), 3, CB_ERR},
        {"text past the end leaves the buffer", -2, CB_GETLBTEXT, 3, nullptr, CB_ERR, untouched, 3,
         CB_ERR},
        {"adding gives the new index", 0, CB_ADDSTRING, 0, u"COM4:", 3, untouched, 4, 0},
        {"adding keeps the selection", 2, CB_ADDSTRING, 0, u"", 3, untouched, 4, 2},
        {"reset empties and clears", 2, CB_RESETCONTENT, 0, nullptr, 0, untouched, 0, CB_ERR},
    };
    // Each row gets its own box, destroyed at the end of the row, so no row sees what an earlier
    // one did.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        HWND combo = AddCombo();
        for (const WCHAR* entry : {u"75 Baud", u"110 Baud", u"115200 Baud"}) {
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
        }
        // -2 marks "no selection" because -1 is itself a tested argument that clears the
        // selection.
        if (r.selectFirst != -2) SendMessageW(combo, CB_SETCURSEL, r.selectFirst, 0);
        std::u16string buffer = untouched;
        // CB_ADDSTRING gets the row's text; every other message gets the buffer, which is compared
        // afterwards to see what the message wrote.
        LPARAM lParam = r.text != nullptr ? reinterpret_cast<LPARAM>(r.text)
                                          : reinterpret_cast<LPARAM>(buffer.data());
        EXPECT_EQ(SendMessageW(combo, r.message, r.wParam, lParam), r.result);
        EXPECT_EQ(buffer, r.buffer);
        EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), r.count);
        EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), r.selection);
        // The stored comboSelection must match the CB_GETCURSEL answer, including CB_ERR when
        // nothing is selected.
        EXPECT_EQ(combo->comboSelection, r.selection);
        DestroyWindow(combo);
    }
}

// Events are cleared first. Adding an entry then reports only ComboItems, and selecting one
// reports ComboSelection.
TEST_F(CommandBarTest, ComboContentChangesReachTheBackend) {
    HWND combo = AddCombo();
    headless::ClearBackendEvents();
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"COM1:"));
    EXPECT_TRUE(Told(combo, platform::Change::ComboItems));
    EXPECT_FALSE(Told(combo, platform::Change::ComboSelection));
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    EXPECT_TRUE(Told(combo, platform::Change::ComboSelection));
    EXPECT_EQ(combo->comboItems, (std::vector<std::u16string>{u"COM1:"}));
}

TEST_F(CommandBarTest, AChoiceInAComboBoxSelectsAndReachesTheMainWindow) {
    HWND baud = AddCombo(ID_BAUD_COMBO);
    for (const WCHAR* entry : {u"75 Baud", u"110 Baud"}) {
        SendMessageW(baud, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
    }
    messageLog.clear();
    // ComboChosen stands for the user's pick. It sets the selection at once and queues WM_COMMAND
    // with CBN_SELENDOK and the box's handle to the main window, not to the bar.
    platform::ComboChosen(baud, 1);
    // The selection is there before the notification is even taken from the queue.
    EXPECT_EQ(SendMessageW(baud, CB_GETCURSEL, 0, 0), 1);
    EXPECT_TRUE(testloop::RunUntilIdle());
    EXPECT_EQ(messageLog,
              (std::vector<Logged>{{main, WM_COMMAND, MAKEWPARAM(ID_BAUD_COMBO, CBN_SELENDOK),
                                    reinterpret_cast<LPARAM>(baud)}}));
    messageLog.clear();
    // An index past the end and -1 queue nothing and leave selection 1 as it was.
    platform::ComboChosen(baud, 2);  // no such entry
    platform::ComboChosen(baud, -1);
    EXPECT_TRUE(testloop::RunUntilIdle());
    EXPECT_TRUE(messageLog.empty());
    EXPECT_EQ(SendMessageW(baud, CB_GETCURSEL, 0, 0), 1);
}

TEST_F(CommandBarTest, AMenuChoiceReachesTheMainWindow) {
    ASSERT_TRUE(CommandBar_InsertMenubar(bar, nullptr, ID_MAINMENU, 0));
    messageLog.clear();
    // A menu pick reaches the main window as WM_COMMAND with notification code 0 and lParam 0.
    platform::MenuChosen(bar, ID_HEXDUMP);
    EXPECT_TRUE(testloop::RunUntilIdle());
    EXPECT_EQ(messageLog, (std::vector<Logged>{{main, WM_COMMAND, MAKEWPARAM(ID_HEXDUMP, 0), 0}}));
}

TEST_F(CommandBarTest, MenuModelFollowsResource102) {
    ASSERT_TRUE(CommandBar_InsertMenubar(bar, nullptr, ID_MAINMENU, 0));
    HMENU menu = CommandBar_GetMenu(bar, 0);
    ASSERT_NE(menu, nullptr);
    struct Item {
        WORD id;
        std::u16string text;
        bool separator;
    };
    struct Popup {
        std::u16string text;
        std::vector<Item> items;
    };
    const std::vector<Popup> expected = {
        {u"&File",
         {{ID_NEW_LOGFILE, u"&New Logfile", false},
          {ID_OPEN_LOGFILE, u"&Open Logfile", false},
          {ID_CLOSE_LOGFILE, u"&Close Logfile", false},
          {0, u"", true},
          {ID_EXIT, u"E&xit", false}}},
        {u"&Logging",
         {{ID_START_LOGGING, u"&Start Logging", false},
          {ID_END_LOGGING, u"&End Logging", false},
          {0, u"", true},
          {ID_LOCAL_ECHO, u"&Local Echo", false},
          {ID_INPUT_FILTER, u"Input &Filter", false},
          {ID_HEXDUMP, u"do  &HexDump", false},
          {ID_TIME_STAMPS_IN_LOG, u"&Time Stamps in Log", false},
          {0, u"", true}}},
        {u"&Port",
         {{ID_PORT_SETTINGS, u"&Settings...", false},
          {0, u"", true},
          {ID_DTR, u"&DTR", false},
          {ID_RTS, u"&RTS", false},
          {ID_SEND_BREAK, u"Send &Break", false},
          {0, u"", true},
          {ID_ENTER_CR, u"Enter Sends &CR", false},
          {ID_ENTER_LF, u"Enter Sends &LF", false},
          {ID_ENTER_CRLF, u"Enter Sends CR L&F", false}}},
        {u"&Transfer",
         {{ID_SEND_TEXT_FILE, u"Send &Text File...", false},
          {ID_SEND_XMODEM, u"Send by &XMODEM...", false},
          {ID_SEND_YMODEM, u"Send by &YMODEM...", false},
          {ID_RECEIVE_XMODEM, u"&Receive by XMODEM...", false},
          {ID_RECEIVE_YMODEM, u"Receive &by YMODEM...", false},
          {0, u"", true},
          {ID_SEND_HEX, u"Send &Hex...", false},
          {ID_SEND_PACING, u"Send &Pacing...", false},
          {0, u"", true},
          {ID_CANCEL_TRANSFER, u"&Cancel Transfer", false}}},
        {u"&View",
         {{ID_NEWLINE_ON_LF, u"New Line on &LF", false},
          {ID_UTF8, u"&UTF-8", false},
          {ID_ANSI_COLOURS, u"ANSI &Colours", false},
          {ID_TIME_STAMPS, u"&Time Stamps", false},
          {0, u"", true},
          {ID_FIND, u"&Find...", false},
          {ID_SCROLLBACK, u"&Scroll-back...", false}}},
        {u"&Help", {{ID_ABOUT, u"&About", false}}},
    };
    // The counts are asserted before indexing, so a shorter model stops the test instead of
    // reading past its end.
    ASSERT_EQ(menu->popups.size(), expected.size());
    for (size_t p = 0; p < expected.size(); ++p) {
        SCOPED_TRACE(testing::Message() << "popup " << p);
        EXPECT_EQ(menu->popups[p].text, expected[p].text);
        ASSERT_EQ(menu->popups[p].items.size(), expected[p].items.size());
        for (size_t i = 0; i < expected[p].items.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "item " << i);
            const MenuItemModel& got = menu->popups[p].items[i];
            EXPECT_EQ(got.id, expected[p].items[i].id);
            EXPECT_EQ(got.text, expected[p].items[i].text);
            EXPECT_EQ(got.separator, expected[p].items[i].separator);
            // A freshly loaded model carries no check marks on any item.
            EXPECT_FALSE(got.checked);
        }
    }
    // An unknown menu id makes InsertMenubar return FALSE, and the model loaded before keeps its
    // handle.
    EXPECT_FALSE(CommandBar_InsertMenubar(bar, nullptr, 999, 0));  // no such menu
    EXPECT_EQ(CommandBar_GetMenu(bar, 0), menu);                   // the old one stays
}

TEST_F(CommandBarTest, CheckMarks) {
    ASSERT_TRUE(CommandBar_InsertMenubar(bar, nullptr, ID_MAINMENU, 0));
    HMENU menu = CommandBar_GetMenu(bar, 0);
    struct Row {
        const char* name;
        UINT id;
        UINT check;
        BOOL previous;
        UINT stateAfter;
    };
    // Each row runs on the marks the rows before it left.
    const Row rows[] = {
        {"check echo", ID_LOCAL_ECHO, MF_CHECKED, MF_UNCHECKED, MF_CHECKED},
        {"check echo again", ID_LOCAL_ECHO, MF_BYCOMMAND | MF_CHECKED, MF_CHECKED, MF_CHECKED},
        {"check hex dump", ID_HEXDUMP, MF_CHECKED, MF_UNCHECKED, MF_CHECKED},
        {"uncheck echo", ID_LOCAL_ECHO, MF_UNCHECKED, MF_CHECKED, MF_UNCHECKED},
        {"an item of another popup", ID_EXIT, MF_CHECKED, MF_UNCHECKED, MF_CHECKED},
        {"unknown command", 12345, MF_CHECKED, -1, 0xFFFFFFFFu},
        {"a separator has no command", 0, MF_CHECKED, -1, 0xFFFFFFFFu},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        headless::ClearBackendEvents();
        // CheckMenuItem returns the previous state. It returns -1 for an unknown command and for
        // command 0, since separators are not found by command; GetMenuState then answers
        // 0xFFFFFFFF.
        EXPECT_EQ(CheckMenuItem(menu, r.id, r.check), r.previous);
        EXPECT_EQ(GetMenuState(menu, r.id, MF_BYCOMMAND), r.stateAfter);
        // The backend hears only of a real flip of the check bit. For "check echo again" both the
        // previous state and the request carry MF_CHECKED, so no MenuChecks event is expected.
        bool changed = r.previous != -1 && (r.previous & MF_CHECKED) != (r.check & MF_CHECKED);
        EXPECT_EQ(Told(bar, platform::Change::MenuChecks), changed);
    }
    // The hex-dump mark set by the third row outlived the later rows, which touched other items.
    EXPECT_EQ(GetMenuState(menu, ID_HEXDUMP, MF_BYCOMMAND), static_cast<UINT>(MF_CHECKED));
    // A rebuilt bar loads the menu again, without check marks.
    ASSERT_TRUE(CommandBar_InsertMenubar(bar, nullptr, ID_MAINMENU, 0));
    // Inserting the menu bar again replaces the model. The new one has no marks, and the old
    // handle answers -1 as an unknown menu.
    HMENU fresh = CommandBar_GetMenu(bar, 0);
    EXPECT_EQ(GetMenuState(fresh, ID_HEXDUMP, MF_BYCOMMAND), static_cast<UINT>(MF_UNCHECKED));
    EXPECT_EQ(CheckMenuItem(menu, ID_HEXDUMP, MF_UNCHECKED), -1);  // the replaced model is gone
}

// Radio items: one of a range is checked, the others not, and the checked one carries the
// radio mark; a command outside the range or unknown changes nothing.
TEST_F(CommandBarTest, CheckMenuRadioItemChecksOneOfARange) {
    ASSERT_TRUE(CommandBar_InsertMenubar(bar, nullptr, ID_MAINMENU, 0));
    HMENU menu = CommandBar_GetMenu(bar, 0);
    // CR starts out checked so the first row shows that the radio check also clears the other
    // items of the range.
    ASSERT_EQ(CheckMenuItem(menu, ID_ENTER_CR, MF_CHECKED), MF_UNCHECKED);
    struct Row {
        const char* name;
        UINT first, last, check;
        BOOL result;
        UINT checked;  // the one item of the three checked afterwards
        bool told;
    };
    // Each row runs on the marks the rows before it left.
    const Row rows[] = {
        {"LF", ID_ENTER_CR, ID_ENTER_CRLF, ID_ENTER_LF, TRUE, ID_ENTER_LF, true},
        {"LF again", ID_ENTER_CR, ID_ENTER_CRLF, ID_ENTER_LF, TRUE, ID_ENTER_LF, false},
        {"CR LF", ID_ENTER_CR, ID_ENTER_CRLF, ID_ENTER_CRLF, TRUE, ID_ENTER_CRLF, true},
        {"outside the range", ID_ENTER_CR, ID_ENTER_LF, ID_ENTER_CRLF, FALSE, ID_ENTER_CRLF, false},
        {"unknown command", 12340, 12350, 12345, FALSE, ID_ENTER_CRLF, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        headless::ClearBackendEvents();
        // The call returns TRUE only when the command lies within first..last and is found.
        // Otherwise every mark stays; "outside the range" leaves CR LF checked. A MenuChecks event
        // is raised only when some mark actually changes, so "LF again" raises none.
        EXPECT_EQ(CheckMenuRadioItem(menu, r.first, r.last, r.check, MF_BYCOMMAND), r.result);
        for (UINT id : {ID_ENTER_CR, ID_ENTER_LF, ID_ENTER_CRLF})
            EXPECT_EQ(GetMenuState(menu, id, MF_BYCOMMAND),
                      static_cast<UINT>(id == r.checked ? MF_CHECKED : MF_UNCHECKED))
                << id;
        EXPECT_EQ(Told(bar, platform::Change::MenuChecks), r.told);
    }
    // Items checked through CheckMenuRadioItem carry the radio flag as well as the check bit.
    bool radio = false;
    for (const MenuPopupModel& popup : menu->popups)
        for (const MenuItemModel& item : popup.items)
            if (item.id == ID_ENTER_CRLF) radio = item.radio;
    EXPECT_TRUE(radio);
}

TEST_F(CommandBarTest, AGreyedItemIsShownSoAndCannotBeChosen) {
    ASSERT_TRUE(CommandBar_InsertMenubar(bar, nullptr, ID_MAINMENU, 0));
    HMENU menu = CommandBar_GetMenu(bar, 0);
    // RTS is checked first so the rows can show that greying keeps the check bit in the state.
    ASSERT_EQ(CheckMenuItem(menu, ID_RTS, MF_CHECKED), MF_UNCHECKED);
    struct Row {
        const char* name;
        UINT id;
        UINT enable;
        BOOL previous;
        UINT stateAfter;
        bool told;    // the backend heard of a change
        bool chosen;  // a choice of the item reaches the main window
    };
    // Each row runs on the greying the rows before it left.
    const Row rows[] = {
        {"grey RTS", ID_RTS, MF_GRAYED, MF_ENABLED, MF_CHECKED | MF_GRAYED, true, false},
        {"grey again", ID_RTS, MF_BYCOMMAND | MF_GRAYED, MF_GRAYED, MF_CHECKED | MF_GRAYED, false,
         false},
        {"enable RTS", ID_RTS, MF_ENABLED, MF_GRAYED, MF_CHECKED, true, true},
        {"MF_DISABLED greys too", ID_DTR, MF_DISABLED, MF_ENABLED, MF_GRAYED, true, false},
        {"unknown command", 12345, MF_GRAYED, -1, 0xFFFFFFFFu, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        headless::ClearBackendEvents();
        // EnableMenuItem returns the previous enable state. MF_DISABLED greys the item just as
        // MF_GRAYED does, and a repeated greying raises no event.
        EXPECT_EQ(EnableMenuItem(menu, r.id, r.enable), r.previous);
        EXPECT_EQ(GetMenuState(menu, r.id, MF_BYCOMMAND), r.stateAfter);
        EXPECT_EQ(Told(bar, platform::Change::MenuChecks), r.told);
        messageLog.clear();
        // A greyed item's pick is dropped and nothing reaches the main window. An unknown command
        // is still passed on, which is why its row expects one message.
        platform::MenuChosen(bar, static_cast<WORD>(r.id));
        EXPECT_TRUE(testloop::RunUntilIdle());
        EXPECT_EQ(messageLog.size(), r.chosen ? 1u : 0u);
    }
}

TEST_F(CommandBarTest, DestroyingTheBarTakesItsComboBoxesAndMenu) {
    ASSERT_TRUE(CommandBar_InsertMenubar(bar, nullptr, ID_MAINMENU, 0));
    HMENU menu = CommandBar_GetMenu(bar, 0);
    HWND baud = AddCombo(ID_BAUD_COMBO);
    HWND port = AddCombo(ID_PORT_COMBO);
    // Destroying the bar also destroys its boxes and its menu model, while the main window stays
    // live.
    EXPECT_TRUE(DestroyWindow(bar));
    for (HWND w : {bar, baud, port}) EXPECT_FALSE(platform::IsLiveWindow(w));
    // A destroyed box answers CB_GETCOUNT with 0, and the menu handle answers as an unknown menu
    // (-1 and 0xFFFFFFFF).
    EXPECT_EQ(SendMessageW(baud, CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(CheckMenuItem(menu, ID_LOCAL_ECHO, MF_CHECKED), -1);
    EXPECT_EQ(GetMenuState(menu, ID_LOCAL_ECHO, MF_BYCOMMAND), 0xFFFFFFFFu);
    EXPECT_TRUE(platform::IsLiveWindow(main));
    // The program's WM_DESTROY destroys the bar after it went with its parent: refused.
    HWND again = CommandBar_Create(nullptr, main, ID_COMMANDBAR);
    DestroyWindow(main);
    // The second bar was destroyed along with main, so a later DestroyWindow on its handle fails
    // instead of acting a second time.
    EXPECT_FALSE(DestroyWindow(again));
}

TEST_F(CommandBarTest, DestroyingAComboBoxTakesItOutOfTheBar) {
    HWND baud = AddCombo(ID_BAUD_COMBO);
    HWND port = AddCombo(ID_PORT_COMBO);
    DestroyWindow(baud);
    // Destroying one box takes only it out of barControls; the remaining boxes keep their order.
    EXPECT_EQ(bar->barControls, (std::vector<HWND>{port}));
}

}  // namespace
