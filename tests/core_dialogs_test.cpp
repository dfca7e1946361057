// Dialogs: the message box, the save dialog's length rule, and modal dialogs built from a
// template, whose loop keeps serving the owner's timers and posted messages.
#include "core_fixture.h"
#include "ui/resource_ids.h"

namespace {

using DialogsTest = CoreTest;

TEST_F(DialogsTest, MessageBoxGoesToTheBackend) {
    EXPECT_EQ(
        MessageBoxW(nullptr, u"Kann COM Port nicht öffnen", u"COM Port Fehler", MB_ICONWARNING),
        IDOK);
    ASSERT_EQ(headless::MessageBoxes().size(), 1u);
    const headless::MessageBoxCall& box = headless::MessageBoxes()[0];
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.text, u"Kann COM Port nicht öffnen");
    EXPECT_EQ(box.caption, u"COM Port Fehler");
    EXPECT_EQ(box.style, static_cast<UINT>(MB_ICONWARNING));
}

TEST_F(DialogsTest, SaveDialogCopiesOnlyAPathThatFitsWhole) {
    // Sixteen units of buffer: a stored path may use at most fifteen, because the sixteenth must
    // hold the terminator.
    constexpr DWORD kMax = 16;
    // The buffer starts as all '#', so every unit the dialog writes, and every unit it leaves
    // alone, shows up when the whole buffer is compared.
    const std::u16string untouched(kMax, u'#');
    // One case: the scripted answer, whether an answer is scripted at all, the default extension,
    // and the expected result, buffer and offsets.
    struct Row {
        const char* name;
        std::optional<std::u16string> answer;  // nullopt: cancelled
        bool scripted;
        const WCHAR* defExt;
        BOOL result;
        std::u16string file;  // the whole buffer afterwards
        WORD offset, extension;
    };
    // Offsets count units from the start of the buffer. "/tmp/abcdef.log" is 15 units, its name
    // starts at 5 after "/tmp/", and its extension at 12, just past the dot. "/tmp/a" with "log"
    // added becomes "/tmp/a.log", 10 units, extension at 7. "/tmp/abcdefghi" would be 18 units
    // with ".log", so it is refused. With no dot in the last component, as in "/t.d/a", the
    // extension offset is the path's length, 6, where the terminator sits.
    const Row rows[] = {
        {"nMaxFile - 1 units fit", u"/tmp/abcdef.log", true, u"log", TRUE,
         u"/tmp/abcdef.log" + std::u16string(1, u'\0'), 5, 12},
        {"nMaxFile units are refused", u"/tmp/abcdefg.log", true, u"log", FALSE, untouched, 0, 0},
        {"far too long is refused", u"/tmp/" + std::u16string(300, u'x'), true, nullptr, FALSE,
         untouched, 0, 0},
        {"cancelled", std::nullopt, true, u"log", FALSE, untouched, 0, 0},
        {"nothing scripted cancels", std::nullopt, false, u"log", FALSE, untouched, 0, 0},
        {"the default extension is added", u"/tmp/a", true, u"log", TRUE,
         u"/tmp/a.log" + std::u16string(1, u'\0') + std::u16string(5, u'#'), 5, 7},
        {"the added extension must fit too", u"/tmp/abcdefghi", true, u"log", FALSE, untouched, 0,
         0},
        {"an extension of its own is kept", u"/tmp/a.txt", true, u"log", TRUE,
         u"/tmp/a.txt" + std::u16string(1, u'\0') + std::u16string(5, u'#'), 5, 7},
        {"a dot in a directory is no extension", u"/t.d/a", true, nullptr, TRUE,
         u"/t.d/a" + std::u16string(1, u'\0') + std::u16string(9, u'#'), 5, 6},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Installing the backend again for each row clears the previous row's script and recorded
        // calls, so the single call counted below belongs to this row.
        headless::Install();
        // The unscripted row checks that a dialog with no prepared answer ends as cancelled.
        if (r.scripted) headless::ScriptSaveDialog(r.answer);
        std::u16string file = untouched;
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.lpstrFile = file.data();
        ofn.nMaxFile = kMax;
        // A filter is pairs of NUL-terminated strings closed by an empty one; the literal's own
        // terminator supplies that final empty string.
        ofn.lpstrFilter = u"Log Files (*.log)\0*.log\0";
        ofn.lpstrTitle = u"Logfile";
        ofn.lpstrDefExt = r.defExt;
        ofn.Flags = OFN_HIDEREADONLY;
        EXPECT_EQ(GetSaveFileNameW(&ofn), r.result);
        // Refused and cancelled rows expect the untouched buffer: nothing is written, not even
        // part of the path.
        EXPECT_EQ(file, r.file);
        // The offsets are checked only when a path was stored.
        if (r.result) {
            EXPECT_EQ(ofn.nFileOffset, r.offset);
            EXPECT_EQ(ofn.nFileExtension, r.extension);
        }
        // Every row reaches the backend exactly once, refused rows too, so the length rule is
        // applied to the answer after the dialog has been shown.
        ASSERT_EQ(headless::SaveDialogCalls().size(), 1u);
        EXPECT_EQ(headless::SaveDialogCalls()[0].lpstrTitle, ofn.lpstrTitle);
        // The backend sees the caller's nMaxFile as it was set.
        EXPECT_EQ(headless::SaveDialogCalls()[0].nMaxFile, kMax);
    }
}

// The open dialog stores a chosen path as the save dialog does, never with an extension
// added, and only whole.
TEST_F(DialogsTest, OpenDialogCopiesOnlyAPathThatFitsWhole) {
    // The same sixteen-unit buffer as the save dialog, so the same 15-unit ceiling applies.
    constexpr DWORD kMax = 16;
    const std::u16string untouched(kMax, u'#');
    struct Row {
        const char* name;
        std::optional<std::u16string> answer;  // nullopt: cancelled
        BOOL result;
        std::u16string file;  // the whole buffer afterwards
        WORD offset, extension;
    };
    // "/tmp/a" stays six units, with its extension offset at 6, the terminator, although
    // lpstrDefExt is "log". An empty answer is refused just like one that does not fit.
    const Row rows[] = {
        {"nMaxFile - 1 units fit", u"/tmp/abcdef.txt", TRUE,
         u"/tmp/abcdef.txt" + std::u16string(1, u'\0'), 5, 12},
        {"nMaxFile units are refused", u"/tmp/abcdefg.txt", FALSE, untouched, 0, 0},
        {"no extension is added", u"/tmp/a", TRUE,
         u"/tmp/a" + std::u16string(1, u'\0') + std::u16string(9, u'#'), 5, 6},
        {"an empty path is refused", u"", FALSE, untouched, 0, 0},
        {"cancelled", std::nullopt, FALSE, untouched, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        headless::Install();
        // Every row is scripted here; a nullopt answer cancels.
        headless::ScriptOpenDialog(r.answer);
        std::u16string file = untouched;
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.lpstrFile = file.data();
        ofn.nMaxFile = kMax;
        ofn.lpstrTitle = u"Send Text File";
        // The default extension is set so the rows can show that the open dialog does not apply
        // it.
        ofn.lpstrDefExt = u"log";
        EXPECT_EQ(GetOpenFileNameW(&ofn), r.result);
        EXPECT_EQ(file, r.file);
        if (r.result) {
            EXPECT_EQ(ofn.nFileOffset, r.offset);
            EXPECT_EQ(ofn.nFileExtension, r.extension);
        }
        ASSERT_EQ(headless::OpenDialogCalls().size(), 1u);
        EXPECT_EQ(headless::OpenDialogCalls()[0].lpstrTitle, ofn.lpstrTitle);
        // Opening goes through its own backend entry: no save-dialog call is recorded.
        EXPECT_TRUE(headless::SaveDialogCalls().empty());
    }
}

TEST_F(DialogsTest, SaveDialogWithoutABufferIsNotShown) {
    // An answer is ready, so only the missing buffer can explain the refusal.
    headless::ScriptSaveDialog(u"/tmp/a.log");
    OPENFILENAMEW ofn{};
    // A zeroed structure has no lpstrFile and an nMaxFile of 0. Both it and a null pointer are
    // refused before the backend is asked.
    EXPECT_FALSE(GetSaveFileNameW(&ofn));
    EXPECT_FALSE(GetSaveFileNameW(nullptr));
    EXPECT_TRUE(headless::SaveDialogCalls().empty());
}

TEST_F(DialogsTest, DialogUnitsBecomePixels) {
    struct Row {
        const char* name;
        short x, y, cx, cy;
        RECT expected;
    };
    // The rows fit every value scaled by three halves, with halves rounded away from zero, and
    // right and bottom found as the scaled left and top plus the scaled size. For the icon, 13
    // gives 19.5 and so 20, and width 21 gives 31.5 and so 32. Its right edge is therefore 20 + 32
    // = 52, not 34 × 1.5 = 51. In the negative row, -3 becomes -5.
    const Row rows[] = {
        {"About box", 0, 0, 125, 55, {0, 0, 188, 83}},
        {"icon", 13, 22, 21, 20, {20, 33, 52, 63}},
        {"title text", 7, 10, 101, 8, {11, 15, 163, 27}},
        {"negative place", -3, -2, 4, 8, {-5, -3, 1, 9}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        RECT got = platform::DialogUnitsToPixels(r.x, r.y, r.cx, r.cy);
        EXPECT_EQ(got.left, r.expected.left);
        EXPECT_EQ(got.top, r.expected.top);
        EXPECT_EQ(got.right, r.expected.right);
        EXPECT_EQ(got.bottom, r.expected.bottom);
    }
}

// A dialog procedure as the About box has: OK and Cancel end it with their identifier.
struct DialogRecord {
    // Every message the procedure receives, in the order it arrives.
    std::vector<Logged> messages;
    // Whether the dialog was visible when WM_INITDIALOG arrived.
    bool shownAtInit = true;
    // How many child controls existed at WM_INITDIALOG.
    size_t controlsAtInit = 0;
    // The value that OK ends the dialog with. A test may change it to tell an ending through this
    // branch apart from other endings.
    INT_PTR okResult = IDOK;
};
// One global record, because the procedure is a plain function with nowhere to hold a pointer to
// the test. ModalTest::SetUp resets it.
DialogRecord dialogRecord;

BOOL TestDlgProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
    // Logged before any handling, so the log also holds messages the procedure does not answer.
    dialogRecord.messages.push_back({dlg, message, wParam, lParam});
    if (message == WM_INITDIALOG) {
        dialogRecord.shownAtInit = dlg->visible;
        dialogRecord.controlsAtInit = platform::ChildWindows(dlg).size();
        // The record is filled before TRUE is returned from WM_INITDIALOG.
        return TRUE;
    }
    // Only the low word of wParam is the control identifier. The high word carries the
    // notification code and is ignored, so any notification from OK or Cancel ends the dialog.
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dlg, LOWORD(wParam) == IDOK ? dialogRecord.okResult : IDCANCEL);
        return TRUE;
    }
    // FALSE leaves every other message to the dialog's default handling.
    return FALSE;
}

class ModalTest : public CoreTest {
protected:
    // Tests that loop over rows call SetUp again after reinstalling the backend. Each row then
    // gets a fresh owner, a reset record and the About template loaded anew.
    void SetUp() override {
        CoreTest::SetUp();
        dialogRecord = DialogRecord{};
        owner = MakeWindow();
        // The About template comes from the program's resources; the null check below asserts that
        // it was found and loaded.
        HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(ID_ABOUTBOX), RT_DIALOG);
        about = static_cast<LPCDLGTEMPLATEW>(LoadResource(nullptr, found));
        ASSERT_NE(about, nullptr);
    }
    // Returns the dialog's result, or -1 when the template, procedure or owner is refused.
    INT_PTR Run(LPCDLGTEMPLATEW templ, LPARAM param = 0) {
        return DialogBoxIndirectParamW(nullptr, templ, owner, TestDlgProc, param);
    }
    // Finds the OK button in the caption: a Button with identifier IDOK and the WS_EX_CAPTIONOKBTN
    // extended style. Returns null if the dialog has none.
    static HWND CaptionOkButton(HWND dlg) {
        for (HWND c : platform::ChildWindows(dlg)) {
            if (c->kind == WindowKind::Button && c->id == IDOK &&
                (c->exStyle & WS_EX_CAPTIONOKBTN) != 0) {
                return c;
            }
        }
        return nullptr;
    }
    HWND owner = nullptr;
    LPCDLGTEMPLATEW about = nullptr;
};

TEST_F(ModalTest, TheAboutTemplateBuildsTheDialogAndItsControls) {
    HWND dlg = nullptr;
    std::vector<HWND> controls;
    // The idle hook runs while the modal loop waits for input, with the dialog already open, so it
    // can inspect the dialog and end it.
    headless::SetIdleHook([&] {
        dlg = headless::OpenDialog();
        controls = platform::ChildWindows(dlg);
        // Ending with 5 shows that the result comes from EndDialog and not from a button
        // identifier.
        EndDialog(dlg, 5);
    });
    EXPECT_EQ(Run(about, 1234), 5);
    ASSERT_NE(dlg, nullptr);
    // The dialog is still hidden when WM_INITDIALOG runs, yet all four of its controls already
    // exist.
    EXPECT_FALSE(dialogRecord.shownAtInit);
    EXPECT_EQ(dialogRecord.controlsAtInit, 4u);
    ASSERT_EQ(controls.size(), 4u);

    // Everything goes with the dialog.
    for (HWND c : controls) EXPECT_FALSE(platform::IsLiveWindow(c));
    EXPECT_FALSE(platform::IsLiveWindow(dlg));
    // Once the dialog has returned, no dialog is reported open.
    EXPECT_EQ(headless::OpenDialog(), nullptr);
}

TEST_F(ModalTest, ControlsCarryTheirTextsPlacesAndTheIcon) {
    struct Seen {
        WindowKind kind;
        std::u16string text;
        RECT rect;
        HICON icon;
        int id;
        DWORD exStyle;
    };
    std::vector<Seen> seen;
    RECT dialogRect{};
    std::u16string caption;
    headless::SetIdleHook([&] {
        HWND dlg = headless::OpenDialog();
        caption = dlg->text;
        GetWindowRect(dlg, &dialogRect);
        for (HWND c : platform::ChildWindows(dlg)) {
            seen.push_back({c->kind, c->text, c->rect, c->icon, c->id, c->exStyle});
        }
        EndDialog(dlg, IDOK);
    });
    EXPECT_EQ(Run(about), IDOK);
    EXPECT_EQ(caption, u"About Kavlon");
    // 125 × 55 dialog units become 188 × 83 pixels, as in the DialogUnitsToPixels rows.
    EXPECT_EQ(dialogRect.right - dialogRect.left, 188);
    EXPECT_EQ(dialogRect.bottom - dialogRect.top, 83);
    HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(ID_MYICON));
    ASSERT_NE(icon, nullptr);
    ASSERT_EQ(seen.size(), 4u);
    struct Expected {
        WindowKind kind;
        std::u16string text;
        RECT rect;
        HICON icon;
        int id;
    };
    // Controls come in template order. The icon and title rectangles match the conversion rows
    // above, and 0xFFFF is the identifier the static controls share. The caption OK button has an
    // empty rectangle.
    const Expected expected[] = {
        {WindowKind::Static, u"", {20, 33, 52, 63}, icon, 0xFFFF},
        {WindowKind::Static, u"Kavlon,  Version 1.0", {11, 15, 163, 27}, nullptr, 0xFFFF},
        {WindowKind::Static,
         u"V.24 Terminal für HP Jornada 710",
         {57, 38, 162, 73},
         nullptr,
         0xFFFF},
        {WindowKind::Button, u"OK", {0, 0, 0, 0}, nullptr, IDOK},
    };
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "control " << i);
        EXPECT_EQ(seen[i].kind, expected[i].kind);
        EXPECT_EQ(seen[i].text, expected[i].text);
        EXPECT_EQ(seen[i].rect.left, expected[i].rect.left);
        EXPECT_EQ(seen[i].rect.top, expected[i].rect.top);
        EXPECT_EQ(seen[i].rect.right, expected[i].rect.right);
        EXPECT_EQ(seen[i].rect.bottom, expected[i].rect.bottom);
        EXPECT_EQ(seen[i].icon, expected[i].icon);
        EXPECT_EQ(seen[i].id, expected[i].id);
    }
    // Only the OK button's extended style is checked, and it must be exactly WS_EX_CAPTIONOKBTN.
    EXPECT_EQ(seen[3].exStyle, WS_EX_CAPTIONOKBTN);
}

// A static's type is its style's low five bits (SS_TYPEMASK): with bit 4 set the type is no
// longer SS_ICON, and the static takes no icon.
TEST_F(ModalTest, OnlyAnIconStaticTakesItsIcon) {
    // Both rows name the same icon resource in their last field. Only the style differs, and the
    // second row also has text.
    const DLGITEMDATA items[] = {
        {u"STATIC", SS_ICON, 5, 5, 21, 20, 0xFFFF, nullptr, ID_MYICON},
        {u"STATIC", SS_ICON | 0x10, 30, 5, 21, 20, 0xFFFF, u"text", ID_MYICON},
    };
    // The final 2 is the item count, matching the array.
    const DLGTEMPLATEDATA templ = {WS_POPUP | WS_CAPTION, 0, 0, 0, 60, 30, u"Icons",
                                   8, u"System", items, 2};
    std::vector<HICON> icons;
    headless::SetIdleHook([&] {
        HWND dlg = headless::OpenDialog();
        for (HWND c : platform::ChildWindows(dlg)) icons.push_back(c->icon);
        EndDialog(dlg, IDOK);
    });
    EXPECT_EQ(Run(&templ), IDOK);
    ASSERT_EQ(icons.size(), 2u);
    EXPECT_EQ(icons[0], LoadIconW(nullptr, MAKEINTRESOURCEW(ID_MYICON)));
    // The static whose type is no longer SS_ICON holds no icon.
    EXPECT_EQ(icons[1], nullptr);
}

TEST_F(ModalTest, InitDialogIsSentWithTheParameterAndTheDialogThenShows) {
    // The hook ends the dialog with IDCANCEL directly, without a button, so no WM_COMMAND is
    // involved.
    headless::SetIdleHook([&] { EndDialog(headless::OpenDialog(), IDCANCEL); });
    EXPECT_EQ(Run(about, 77), IDCANCEL);
    ASSERT_FALSE(dialogRecord.messages.empty());
    bool initSeen = false;
    for (const Logged& l : dialogRecord.messages) {
        if (l.message == WM_INITDIALOG) {
            initSeen = true;
            // The parameter passed to Run arrives as WM_INITDIALOG's lParam.
            EXPECT_EQ(l.lParam, 77);
        }
    }
    EXPECT_TRUE(initSeen);
    std::vector<platform::Change> dialogChanges;
    for (const headless::BackendEvent& e : headless::BackendEvents()) {
        // The first logged message's window is the dialog itself, which picks out the dialog's own
        // backend events.
        if (e.kind == headless::BackendEvent::Changed && e.hwnd == dialogRecord.messages[0].hwnd) {
            dialogChanges.push_back(e.change);
        }
    }
    // Exactly one change of the dialog reaches the backend, Shown.
    EXPECT_EQ(dialogChanges, (std::vector<platform::Change>{platform::Change::Shown}));
}

TEST_F(ModalTest, EndDialogInInitDialogReturnsWithoutWaiting) {
    // No idle hook and no timer: waiting would stop the test program.
    struct Local {
        // Returning FALSE after EndDialog does not keep the dialog alive; the ending requested
        // during WM_INITDIALOG stands.
        static BOOL Proc(HWND dlg, UINT message, WPARAM, LPARAM) {
            if (message == WM_INITDIALOG) EndDialog(dlg, 9);
            return FALSE;
        }
    };
    // 9 is returned without the loop ever waiting for input.
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, about, owner, Local::Proc, 0), 9);
    // Nothing is left under the owner.
    EXPECT_TRUE(platform::ChildWindows(owner).empty());
}

TEST_F(ModalTest, OwnersTimersAndPostedMessagesAreServedWhileTheDialogIsOpen) {
    // The interval is an hour, so the timer never fires on its own during the test; only
    // headless::FireTimers delivers WM_TIMER.
    SetTimer(owner, ID_POLL_TIMER, 3600000, nullptr);
    int hookCalls = 0;
    HWND dlg = nullptr;
    size_t timersWhileOpen = 0;
    headless::SetIdleHook([&] {
        dlg = headless::OpenDialog();
        ++hookCalls;
        // Each of the first three idle calls fires the owner's timer, and the second also posts a
        // WM_USER to the owner. The fourth call counts what arrived and clicks the caption OK
        // button.
        if (hookCalls <= 3) {
            headless::FireTimers();
            if (hookCalls == 2) PostMessageW(owner, WM_USER, 2, 0);
            return;
        }
        // Three WM_TIMER messages for the owner show that each firing was delivered while the
        // modal loop ran.
        timersWhileOpen = Count(owner, WM_TIMER);
        platform::ButtonClicked(CaptionOkButton(dlg));
    });
    // Clearing the log makes the counts start with the dialog's run.
    messageLog.clear();
    // A result of 17 shows that the dialog ended through the procedure's OK branch, reached from
    // the caption button click.
    dialogRecord.okResult = 17;
    EXPECT_EQ(Run(about), 17);
    EXPECT_EQ(timersWhileOpen, 3u);
    // The posted message reached the owner exactly once, while the dialog was open.
    EXPECT_EQ(Count(owner, WM_USER), 1u);
    EXPECT_FALSE(platform::IsLiveWindow(dlg));
    EXPECT_TRUE(platform::IsLiveWindow(owner));
}

TEST_F(ModalTest, WaysToEndTheDialog) {
    struct Row {
        const char* name;
        // Given the open dialog and its owner, performs one way of ending the dialog.
        std::function<void(HWND dlg, HWND owner)> act;
        INT_PTR result;
        UINT commandSeen;  // the WM_COMMAND identifier the dialog procedure got; 0 none
    };
    const Row rows[] = {
        {"caption OK button", [](HWND dlg, HWND) { platform::ButtonClicked(CaptionOkButton(dlg)); },
         IDOK, IDOK},
        {"close request means Cancel", [](HWND dlg, HWND) { platform::CloseRequested(dlg); },
         IDCANCEL, IDCANCEL},
        {"Enter presses OK",
         [](HWND dlg, HWND) { platform::PostKey(dlg, VK_RETURN, false, u"\r"); }, IDOK, IDOK},
        {"Escape presses Cancel",
         [](HWND dlg, HWND) { platform::PostKey(dlg, VK_ESCAPE, false, u"\x1b"); }, IDCANCEL,
         IDCANCEL},
        {"WM_QUIT ends it as cancelled", [](HWND, HWND) { PostQuitMessage(6); }, IDCANCEL, 0},
        {"the owner goes away", [](HWND, HWND dialogOwner) { DestroyWindow(dialogOwner); },
         IDCANCEL, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        headless::Install();
        // Reinstalling and rerunning SetUp gives every row a new owner, a reset record and no
        // leftover events.
        SetUp();
        bool acted = false;
        HWND dlg = nullptr;
        headless::SetIdleHook([&] {
            dlg = headless::OpenDialog();
            // The hook runs a second time only if the act left the dialog open. That second run
            // fails the row instead of letting it wait for ever.
            ASSERT_FALSE(acted) << "the dialog did not end";
            acted = true;
            r.act(dlg, owner);
        });
        EXPECT_EQ(Run(about), r.result);
        EXPECT_FALSE(platform::IsLiveWindow(dlg));
        EXPECT_EQ(headless::OpenDialog(), nullptr);
        UINT command = 0;
        for (const Logged& l : dialogRecord.messages) {
            // The last WM_COMMAND identifier wins. Rows ended by WM_QUIT or by destroying the
            // owner expect none, which reads as 0.
            if (l.message == WM_COMMAND) command = LOWORD(l.wParam);
        }
        EXPECT_EQ(command, r.commandSeen);
        // Clearing the hook stops it from running after this row, since it captures this
        // iteration's locals.
        headless::SetIdleHook(nullptr);
    }
}

TEST_F(ModalTest, AQuitTakenInsideTheDialogIsLeftForTheProgramsLoop) {
    // The quit is posted from inside the dialog's loop.
    headless::SetIdleHook([] { PostQuitMessage(6); });
    EXPECT_EQ(Run(about), IDCANCEL);
    // Cleared so the hook cannot post a second quit while the program's own loop reads below.
    headless::SetIdleHook(nullptr);
    MSG m{};
    // The quit was left in the queue: the program's next GetMessageW returns FALSE with exit code
    // 6 in wParam.
    EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), FALSE);
    EXPECT_EQ(m.wParam, 6u);
}

TEST_F(ModalTest, FocusReturnsToTheOwnerAfterwards) {
    SetFocus(owner);
    HWND focusWhileOpen = nullptr;
    headless::SetIdleHook([&] {
        // Records the focus while the dialog is open; it must have moved off the owner.
        focusWhileOpen = GetFocus();
        EndDialog(headless::OpenDialog(), IDOK);
    });
    Run(about);
    EXPECT_NE(focusWhileOpen, owner);
    // Ending the dialog gives the focus back to the owner that had it before.
    EXPECT_EQ(GetFocus(), owner);
}

TEST_F(ModalTest, BadTemplatesAndOwnersAreRefused) {
    // A single LISTBOX item, a class the dialog builder refuses.
    const DLGITEMDATA listItem[] = {{u"LISTBOX", 0, 0, 0, 10, 10, 1, nullptr, 0}};
    // Copies the About template and replaces its items with the single list box.
    DLGTEMPLATEDATA withList = *about;
    withList.items = listItem;
    withList.count = 1;
    // A refused template returns -1 and leaves nothing created under the owner.
    EXPECT_EQ(Run(&withList), -1);
    EXPECT_TRUE(platform::ChildWindows(owner).empty());
    EXPECT_EQ(Run(nullptr), -1);
    // A null dialog procedure is refused too.
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, about, owner, nullptr, 0), -1);
    HWND dead = MakeWindow();
    DestroyWindow(dead);
    // An owner that has already been destroyed is refused.
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, about, dead, TestDlgProc, 0), -1);
    // EndDialog on an ordinary window returns FALSE.
    EXPECT_FALSE(EndDialog(owner, 1));  // not a dialog
}

// A settings dialog's controls: a number field, a path field, a list, a note and two
// buttons, the edit first among the tab stops.
enum { kNumber = 10, kPath = 11, kList = 12, kNote = 13 };
// The note has no WS_TABSTOP, so the tab order is number, path, list, OK, Cancel. The number field
// starts as "9600" and the note as empty.
const DLGITEMDATA kFieldItems[] = {
    {u"EDIT", ES_NUMBER | WS_TABSTOP | WS_BORDER, 40, 5, 50, 12, kNumber, u"9600", 0},
    {u"EDIT", ES_AUTOHSCROLL | WS_TABSTOP | WS_BORDER, 40, 20, 90, 12, kPath, nullptr, 0},
    {u"COMBOBOX", CBS_DROPDOWNLIST | WS_TABSTOP, 40, 35, 50, 60, kList, nullptr, 0},
    {u"STATIC", SS_LEFT, 5, 50, 130, 8, kNote, u"", 0},
    {u"BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, 30, 62, 40, 14, IDOK, u"OK", 0},
    {u"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 80, 62, 40, 14, IDCANCEL, u"Cancel", 0},
};
// The count of 6 matches kFieldItems.
const DLGTEMPLATEDATA kFields = {WS_POPUP | WS_CAPTION | DS_MODALFRAME,
                                 0,
                                 0,
                                 0,
                                 140,
                                 80,
                                 u"Fields",
                                 8,
                                 u"System",
                                 kFieldItems,
                                 6};

// Fills the list and bounds the path, as a settings dialog's WM_INITDIALOG does.
BOOL FieldsProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // Three entries, so the valid indices are 0 to 2.
        for (const WCHAR* entry : {u"None", u"Odd", u"Even"})
            SendDlgItemMessageW(dlg, kList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
        // Selects the first entry, "None".
        SendDlgItemMessageW(dlg, kList, CB_SETCURSEL, 0, 0);
        // Limits typed input in the path field to 8 units; the widget and keyboard rows rely on
        // this limit.
        SendDlgItemMessageW(dlg, kPath, EM_LIMITTEXT, 8, 0);
    }
    // Hands on to TestDlgProc, so every message is logged and OK and Cancel still end the dialog.
    return TestDlgProc(dlg, message, wParam, lParam);
}

class ControlsTest : public ModalTest {
protected:
    // Runs the dialog; `act` plays the user once, then the dialog's state is read and it
    // is ended with IDOK unless the user's act ended it.
    INT_PTR RunWith(std::function<void(HWND)> act) {
        int step = 0;
        // The first idle call plays the act; the second reads the state and ends the dialog with
        // 99. If the act ends the dialog, the second call never comes and the fields keep whatever
        // the caller set.
        headless::SetIdleHook([&] {
            HWND dlg = headless::OpenDialog();
            ASSERT_NE(dlg, nullptr);
            if (step++ == 0) {
                act(dlg);
                return;
            }
            // The state is read while the dialog is still open, because its controls go with it.
            number = headless::ControlText(dlg, kNumber);
            path = headless::ControlText(dlg, kPath);
            selection = SendDlgItemMessageW(dlg, kList, CB_GETCURSEL, 0, 0);
            // -1 when nothing has the focus.
            focusId = GetFocus() != nullptr ? GetFocus()->id : -1;
            EndDialog(dlg, 99);
        });
        // The result is 99 when the second idle call ended the dialog, or whatever the act's
        // ending gave.
        return DialogBoxIndirectParamW(nullptr, &kFields, owner, FieldsProc, 0);
    }
    // The WM_COMMAND notifications the dialog procedure got: (id, code) in order.
    static std::vector<std::pair<int, int>> Commands() {
        std::vector<std::pair<int, int>> out;
        for (const Logged& l : dialogRecord.messages)
            if (l.message == WM_COMMAND) out.emplace_back(LOWORD(l.wParam), HIWORD(l.wParam));
        return out;
    }
    // Start values no read produces, so a test can tell whether the second idle call happened.
    std::u16string number = u"#", path = u"#";
    LRESULT selection = -7;
    int focusId = -7;
};

TEST_F(ControlsTest, ControlsAreReachedByIdentifier) {
    RunWith([](HWND dlg) {
        HWND note = GetDlgItem(dlg, kNote);
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->kind, WindowKind::Static);
        EXPECT_EQ(GetDlgItem(dlg, kNumber)->kind, WindowKind::Edit);
        EXPECT_EQ(GetDlgItem(dlg, kList)->kind, WindowKind::ComboBox);
        // Unknown identifiers and a null dialog both give null.
        EXPECT_EQ(GetDlgItem(dlg, 4242), nullptr);
        EXPECT_EQ(GetDlgItem(nullptr, kNote), nullptr);

        EXPECT_TRUE(SetDlgItemTextW(dlg, kNote, u"Speed: 50 to 4000000"));
        // SetDlgItemTextW fails for an unknown identifier and for null text.
        EXPECT_FALSE(SetDlgItemTextW(dlg, 4242, u"x"));
        EXPECT_FALSE(SetDlgItemTextW(dlg, kNote, nullptr));
        // The display is told the static's new text.
        bool told = false;
        for (const headless::BackendEvent& e : headless::BackendEvents())
            told |= e.kind == headless::BackendEvent::Changed && e.hwnd == note &&
                    e.change == platform::Change::Text;
        EXPECT_TRUE(told);

        // A copy is cut to the buffer, terminated; a failed one leaves the buffer alone.
        WCHAR buffer[8];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        // A six-unit buffer takes five units of text and the terminator. The return value counts
        // the five units copied, and the seventh unit is still '#'.
        EXPECT_EQ(GetDlgItemTextW(dlg, kNote, buffer, 6), 5u);
        EXPECT_EQ(std::u16string(buffer, 7), std::u16string(u"Speed\0#", 7));
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(GetDlgItemTextW(dlg, 4242, buffer, 8), 0u);
        // An unknown control and a zero-sized buffer both return 0 and write nothing.
        EXPECT_EQ(GetDlgItemTextW(dlg, kNote, buffer, 0), 0u);
        EXPECT_EQ(buffer[0], u'#');
        // The note's full text, "Speed: 50 to 4000000", is 20 units, however much was copied out.
        EXPECT_EQ(GetWindowTextLengthW(note), 20);

        WCHAR entry[8] = {};
        EXPECT_EQ(SendDlgItemMessageW(dlg, kList, CB_GETCOUNT, 0, 0), 3);
        // CB_GETLBTEXT fills entry and returns the entry's length, 4 for "Even".
        EXPECT_EQ(SendDlgItemMessageW(dlg, kList, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(entry)),
                  4);
        EXPECT_EQ(std::u16string(entry), u"Even");
        // A message to a missing control returns 0.
        EXPECT_EQ(SendDlgItemMessageW(dlg, 4242, CB_GETCOUNT, 0, 0), 0);
        // The program's text is not bound by ES_NUMBER or the limit.
        EXPECT_TRUE(SetDlgItemTextW(dlg, kPath, u"/dev/serial/by-id/usb-FTDI"));
    });
    // Read by the second idle call, after the act.
    EXPECT_EQ(number, u"9600");
    EXPECT_EQ(path, u"/dev/serial/by-id/usb-FTDI");
    // Still entry 0, as FieldsProc selected it.
    EXPECT_EQ(selection, 0);
}

// What the user does at the controls through a display's own widgets, and what each leaves.
TEST_F(ControlsTest, TheDisplaysWidgetsHandInTextsChoicesAndPresses) {
    struct Row {
        const char* name;
        std::function<void(HWND)> act;
        std::u16string number, path;
        LRESULT selection;
        std::vector<std::pair<int, int>> commands;
        INT_PTR result;
    };
    // Typing replaces the field's text: "1234567" takes the place of "9600". Refused input changes
    // nothing and sends no notification. "/dev/pts" is exactly the eight-unit limit, while
    // "/dev/pts/1" is ten. Choosing from the list notifies CBN_SELCHANGE, then CBN_SELENDOK. Index
    // 3 is past the three entries. Pressing Cancel or OK ends the dialog before anything is read.
    const Row rows[] = {
        {"digits into the number field",
         [](HWND d) { EXPECT_TRUE(headless::TypeText(d, kNumber, u"1234567")); },
         u"1234567",
         u"",
         0,
         {{kNumber, EN_CHANGE}},
         99},
        {"a letter in the number field is refused",
         [](HWND d) { EXPECT_FALSE(headless::TypeText(d, kNumber, u"12a")); },
         u"9600",
         u"",
         0,
         {},
         99},
        {"a path within the limit",
         [](HWND d) { EXPECT_TRUE(headless::TypeText(d, kPath, u"/dev/pts")); },
         u"9600",
         u"/dev/pts",
         0,
         {{kPath, EN_CHANGE}},
         99},
        {"a path past the limit is refused",
         [](HWND d) { EXPECT_FALSE(headless::TypeText(d, kPath, u"/dev/pts/1")); },
         u"9600",
         u"",
         0,
         {},
         99},
        {"a line break is refused",
         [](HWND d) { EXPECT_FALSE(headless::TypeText(d, kPath, u"a\rb")); },
         u"9600",
         u"",
         0,
         {},
         99},
        {"an entry chosen",
         [](HWND d) { EXPECT_TRUE(headless::ChooseText(d, kList, u"Even")); },
         u"9600",
         u"",
         2,
         {{kList, CBN_SELCHANGE}, {kList, CBN_SELENDOK}},
         99},
        {"the list about to open tells the dialog at once",
         [](HWND d) { platform::ComboDroppingDown(GetDlgItem(d, kList)); },
         u"9600",
         u"",
         0,
         {{kList, CBN_DROPDOWN}},
         99},
        {"no such entry",
         [](HWND d) { EXPECT_FALSE(headless::ChooseEntry(d, kList, 3)); },
         u"9600",
         u"",
         0,
         {},
         99},
        {"Cancel pressed",
         [](HWND d) { EXPECT_TRUE(headless::PressButton(d, IDCANCEL)); },
         u"",
         u"",
         -7,
         {{IDCANCEL, BN_CLICKED}},
         IDCANCEL},
        {"OK pressed",
         [](HWND d) { EXPECT_TRUE(headless::PressButton(d, IDOK)); },
         u"",
         u"",
         -7,
         {{IDOK, BN_CLICKED}},
         IDOK},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        headless::Install();
        SetUp();
        // Rows ending with 99 start from '#', so the empty path they expect proves the read
        // happened. Rows ended by the act start empty, since nothing is read.
        number = path = r.result == 99 ? u"#" : u"";
        selection = -7;
        EXPECT_EQ(RunWith(r.act), r.result);
        EXPECT_EQ(number, r.number);
        EXPECT_EQ(path, r.path);
        EXPECT_EQ(selection, r.selection);
        // Commands gathers this row's notifications from the record SetUp reset.
        EXPECT_EQ(Commands(), r.commands);
        headless::SetIdleHook(nullptr);
    }
}

// The keyboard in a dialog, as kavlon-term hands it in: keys made on the dialog go to the
// control with the focus.
TEST_F(ControlsTest, TheKeyboardMovesAmongTheControlsAndTypesIntoThem) {
    struct Key {
        UINT vk;
        std::u16string typed;
        bool shift;
    };
    struct Row {
        const char* name;
        std::vector<Key> keys;
        std::u16string number, path;
        LRESULT selection;
        int focus;
        INT_PTR result;
    };
    // Shift+Tab is the Tab key with shift set.
    const Key tab{VK_TAB, u"\t", false}, backTab{VK_TAB, u"\t", true};
    const Key down{VK_DOWN, u"", false}, up{VK_UP, u"", false}, end{VK_END, u"", false};
    const Key back{VK_BACK, u"\b", false}, enter{VK_RETURN, u"\r", false};
    // A printable key: the character's code is used as both the virtual key and the typed text.
    auto typed = [](char16_t c) { return Key{static_cast<UINT>(c), std::u16string(1, c), false}; };
    // "1", "x", Back, Back, "2" turn 9600 into 96001, keep it past the refused letter, cut it to
    // 960 and make 9602. Three Downs from entry 0 reach 1, then 2, and stay on the last entry; Up
    // returns to 1. Five Tabs from the number field go to path, list, OK, Cancel and back round to
    // number, and two Shift+Tabs then reach Cancel and OK. Three Tabs from the number field land
    // on OK.
    const Row rows[] = {
        {"the focus starts at the first tab stop", {}, u"9600", u"", 0, kNumber, 99},
        {"digits typed, a letter refused, Backspace",
         {typed(u'1'), typed(u'x'), back, back, typed(u'2')},
         u"9602",
         u"",
         0,
         kNumber,
         99},
        {"Tab to the path, typing stops at its limit",
         {tab, typed(u'/'), typed(u'd'), typed(u'e'), typed(u'v'), typed(u'/'), typed(u'p'),
          typed(u't'), typed(u's'), typed(u'/')},
         u"9600",
         u"/dev/pts",
         0,
         kPath,
         99},
        {"Down and Up in the list", {tab, tab, down, down, down, up}, u"9600", u"", 1, kList, 99},
        {"End in the list", {tab, tab, end}, u"9600", u"", 2, kList, 99},
        {"Tab goes round, Shift+Tab back",
         {tab, tab, tab, tab, tab, backTab, backTab},
         u"9600",
         u"",
         0,
         IDOK,
         99},
        {"Shift+Tab from the first goes to the last", {backTab}, u"9600", u"", 0, IDCANCEL, 99},
        {"Enter on the focused Cancel button", {backTab, enter}, u"", u"", -7, -7, IDCANCEL},
        {"Enter in a field presses OK", {tab, enter}, u"", u"", -7, -7, IDOK},
        {"a space on the OK button",
         {tab, tab, tab, Key{VK_SPACE, u" ", false}},
         u"",
         u"",
         -7,
         -7,
         IDOK},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        headless::Install();
        SetUp();
        // Cleared so that rows ended by the keys read as empty and -7.
        number = path = u"";
        selection = -7;
        focusId = -7;
        EXPECT_EQ(RunWith([&](HWND d) {
                      // All keys are posted during the first idle call; the second idle call reads
                      // the state after them.
                      for (const Key& k : r.keys)
                          headless::PostKey(d, k.vk, false, k.typed, k.shift);
                  }),
                  r.result);
        EXPECT_EQ(number, r.number);
        EXPECT_EQ(path, r.path);
        EXPECT_EQ(selection, r.selection);
        EXPECT_EQ(focusId, r.focus);
        headless::SetIdleHook(nullptr);
    }
}

// A dialog with a check box before its OK and Cancel buttons; the box is the first tab stop.
enum { kBox = 20 };
// Three tab stops: the box, OK and Cancel.
const DLGITEMDATA kBoxItems[] = {
    {u"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, 5, 5, 130, 10, kBox, u"Send &line ends as Enter", 0},
    {u"BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, 30, 20, 40, 14, IDOK, u"OK", 0},
    {u"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 80, 20, 40, 14, IDCANCEL, u"Cancel", 0},
};
// The count of 3 matches kBoxItems.
const DLGTEMPLATEDATA kBoxDialog = {WS_POPUP | WS_CAPTION | DS_MODALFRAME,
                                    0,
                                    0,
                                    0,
                                    140,
                                    40,
                                    u"Box",
                                    8,
                                    u"System",
                                    kBoxItems,
                                    3};

// The tick of a check box as the program sets and reads it, and as the user turns it over;
// what the dialog procedure hears, and how often the display is told to show it again.
TEST_F(ModalTest, ACheckBoxTicksAsTheProgramSaysAndTheUserClicks) {
    struct Row {
        const char* name;
        std::function<void(HWND)> act;
        int read;        // the control whose tick is read afterwards
        LRESULT tick;    // -7: the dialog ended before it could be read
        std::vector<std::pair<int, int>> commands;
        int shown;       // Change::Check of the box
        INT_PTR result;
    };
    // Builds an act that posts one key to the dialog, where the box has the focus.
    auto key = [](UINT vk, std::u16string typed) {
        return [vk, typed](HWND d) { headless::PostKey(d, vk, false, typed); };
    };
    // CheckDlgButton and BM_SETCHECK tick without BN_CLICKED. Each real change of state tells the
    // display once, so tick then untick counts 2, and ticking a ticked box again counts 1. A click
    // or Space turns the tick over, then notifies with the box's handle. Enter presses OK instead.
    // A push button accepts CheckDlgButton but keeps no tick, and a missing control refuses it and
    // reads as BST_UNCHECKED.
    const Row rows[] = {
        {"unticked at first", [](HWND) {}, kBox, BST_UNCHECKED, {}, 0, 99},
        {"CheckDlgButton ticks it without a notification",
         [](HWND d) { EXPECT_TRUE(CheckDlgButton(d, kBox, BST_CHECKED)); },
         kBox, BST_CHECKED, {}, 1, 99},
        {"BM_SETCHECK ticks and unticks it",
         [](HWND d) {
             EXPECT_EQ(SendDlgItemMessageW(d, kBox, BM_SETCHECK, BST_CHECKED, 0), 0);
             EXPECT_EQ(SendDlgItemMessageW(d, kBox, BM_SETCHECK, BST_UNCHECKED, 0), 0);
         },
         kBox, BST_UNCHECKED, {}, 2, 99},
        {"ticking a ticked box again changes nothing",
         [](HWND d) {
             CheckDlgButton(d, kBox, BST_CHECKED);
             CheckDlgButton(d, kBox, BST_CHECKED);
         },
         kBox, BST_CHECKED, {}, 1, 99},
        {"a click ticks it, then tells the dialog",
         [](HWND d) { EXPECT_TRUE(headless::PressButton(d, kBox)); },
         kBox, BST_CHECKED, {{kBox, BN_CLICKED}}, 1, 99},
        {"a second click unticks it",
         [](HWND d) {
             headless::PressButton(d, kBox);
             headless::PressButton(d, kBox);
         },
         kBox, BST_UNCHECKED, {{kBox, BN_CLICKED}, {kBox, BN_CLICKED}}, 2, 99},
        {"Space on the focused box ticks it", key(VK_SPACE, u" "), kBox, BST_CHECKED,
         {{kBox, BN_CLICKED}}, 1, 99},
        {"Enter on the focused box presses OK", key(VK_RETURN, u"\r"), kBox, -7, {{IDOK, 0}}, 0,
         IDOK},
        {"a push button has no tick",
         [](HWND d) { EXPECT_TRUE(CheckDlgButton(d, IDOK, BST_CHECKED)); },
         IDOK, BST_UNCHECKED, {}, 0, 99},
        {"no such control", [](HWND d) { EXPECT_FALSE(CheckDlgButton(d, 4242, BST_CHECKED)); },
         4242, BST_UNCHECKED, {}, 0, 99},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        headless::Install();
        SetUp();
        // Stays -7 when the dialog ended before the second idle call.
        LRESULT tick = -7;
        HWND box = nullptr;  // compared, never used: the dialog is gone when it is
        int step = 0;
        headless::SetIdleHook([&] {
            HWND dlg = headless::OpenDialog();
            ASSERT_NE(dlg, nullptr);
            if (step++ == 0) {
                // The box's handle is taken while the box exists, for the lParam check below.
                box = GetDlgItem(dlg, kBox);
                r.act(dlg);
                return;
            }
            tick = IsDlgButtonChecked(dlg, r.read);
            // BM_GETCHECK must agree with IsDlgButtonChecked.
            EXPECT_EQ(SendDlgItemMessageW(dlg, r.read, BM_GETCHECK, 0, 0), tick);
            EndDialog(dlg, 99);
        });
        EXPECT_EQ(Run(&kBoxDialog), r.result);
        std::vector<std::pair<int, int>> commands;
        for (const Logged& l : dialogRecord.messages) {
            if (l.message != WM_COMMAND) continue;
            commands.emplace_back(LOWORD(l.wParam), HIWORD(l.wParam));
            if (LOWORD(l.wParam) == kBox) {
                EXPECT_EQ(reinterpret_cast<HWND>(l.lParam), box) << "a click names its box";
            }
        }
        EXPECT_EQ(tick, r.tick);
        EXPECT_EQ(commands, r.commands);
        int shown = 0;
        // Counts Check changes over the whole run, for any window.
        for (const headless::BackendEvent& e : headless::BackendEvents())
            shown += e.kind == headless::BackendEvent::Changed && e.change == platform::Change::Check;
        EXPECT_EQ(shown, r.shown);
        headless::SetIdleHook(nullptr);
    }
}

}  // namespace
