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
    constexpr DWORD kMax = 16;
    const std::u16string untouched(kMax, u'#');
    struct Row {
        const char* name;
        std::optional<std::u16string> answer;  // nullopt: cancelled
        bool scripted;
        const WCHAR* defExt;
        BOOL result;
        std::u16string file;  // the whole buffer afterwards
        WORD offset, extension;
    };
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
        headless::Install();
        if (r.scripted) headless::ScriptSaveDialog(r.answer);
        std::u16string file = untouched;
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.lpstrFile = file.data();
        ofn.nMaxFile = kMax;
        ofn.lpstrFilter = u"Log Files (*.log)\0*.log\0";
        ofn.lpstrTitle = u"Logfile";
        ofn.lpstrDefExt = r.defExt;
        ofn.Flags = OFN_HIDEREADONLY;
        EXPECT_EQ(GetSaveFileNameW(&ofn), r.result);
        EXPECT_EQ(file, r.file);
        if (r.result) {
            EXPECT_EQ(ofn.nFileOffset, r.offset);
            EXPECT_EQ(ofn.nFileExtension, r.extension);
        }
        ASSERT_EQ(headless::SaveDialogCalls().size(), 1u);
        EXPECT_EQ(headless::SaveDialogCalls()[0].lpstrTitle, ofn.lpstrTitle);
        EXPECT_EQ(headless::SaveDialogCalls()[0].nMaxFile, kMax);
    }
}

TEST_F(DialogsTest, SaveDialogWithoutABufferIsNotShown) {
    headless::ScriptSaveDialog(u"/tmp/a.log");
    OPENFILENAMEW ofn{};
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
    std::vector<Logged> messages;
    bool shownAtInit = true;
    size_t controlsAtInit = 0;
    INT_PTR okResult = IDOK;
};
DialogRecord dialogRecord;

BOOL TestDlgProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
    dialogRecord.messages.push_back({dlg, message, wParam, lParam});
    if (message == WM_INITDIALOG) {
        dialogRecord.shownAtInit = dlg->visible;
        dialogRecord.controlsAtInit = platform::ChildWindows(dlg).size();
        return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dlg, LOWORD(wParam) == IDOK ? dialogRecord.okResult : IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

class ModalTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        dialogRecord = DialogRecord{};
        owner = MakeWindow();
        HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(ID_ABOUTBOX), RT_DIALOG);
        about = static_cast<LPCDLGTEMPLATEW>(LoadResource(nullptr, found));
        ASSERT_NE(about, nullptr);
    }
    INT_PTR Run(LPCDLGTEMPLATEW templ, LPARAM param = 0) {
        return DialogBoxIndirectParamW(nullptr, templ, owner, TestDlgProc, param);
    }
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
    headless::SetIdleHook([&] {
        dlg = headless::OpenDialog();
        controls = platform::ChildWindows(dlg);
        EndDialog(dlg, 5);
    });
    EXPECT_EQ(Run(about, 1234), 5);
    ASSERT_NE(dlg, nullptr);
    EXPECT_FALSE(dialogRecord.shownAtInit);
    EXPECT_EQ(dialogRecord.controlsAtInit, 4u);
    ASSERT_EQ(controls.size(), 4u);

    // Everything goes with the dialog.
    for (HWND c : controls) EXPECT_FALSE(platform::IsLiveWindow(c));
    EXPECT_FALSE(platform::IsLiveWindow(dlg));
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
    EXPECT_EQ(seen[3].exStyle, WS_EX_CAPTIONOKBTN);
}

// A static's type is its style's low five bits (SS_TYPEMASK): with bit 4 set the type is no
// longer SS_ICON, and the static takes no icon.
TEST_F(ModalTest, OnlyAnIconStaticTakesItsIcon) {
    const DLGITEMDATA items[] = {
        {u"STATIC", SS_ICON, 5, 5, 21, 20, 0xFFFF, nullptr, ID_MYICON},
        {u"STATIC", SS_ICON | 0x10, 30, 5, 21, 20, 0xFFFF, u"text", ID_MYICON},
    };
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
    EXPECT_EQ(icons[1], nullptr);
}

TEST_F(ModalTest, InitDialogIsSentWithTheParameterAndTheDialogThenShows) {
    headless::SetIdleHook([&] { EndDialog(headless::OpenDialog(), IDCANCEL); });
    EXPECT_EQ(Run(about, 77), IDCANCEL);
    ASSERT_FALSE(dialogRecord.messages.empty());
    bool initSeen = false;
    for (const Logged& l : dialogRecord.messages) {
        if (l.message == WM_INITDIALOG) {
            initSeen = true;
            EXPECT_EQ(l.lParam, 77);
        }
    }
    EXPECT_TRUE(initSeen);
    std::vector<platform::Change> dialogChanges;
    for (const headless::BackendEvent& e : headless::BackendEvents()) {
        if (e.kind == headless::BackendEvent::Changed && e.hwnd == dialogRecord.messages[0].hwnd) {
            dialogChanges.push_back(e.change);
        }
    }
    EXPECT_EQ(dialogChanges, (std::vector<platform::Change>{platform::Change::Shown}));
}

TEST_F(ModalTest, EndDialogInInitDialogReturnsWithoutWaiting) {
    // No idle hook and no timer: waiting would stop the test program.
    struct Local {
        static BOOL Proc(HWND dlg, UINT message, WPARAM, LPARAM) {
            if (message == WM_INITDIALOG) EndDialog(dlg, 9);
            return FALSE;
        }
    };
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, about, owner, Local::Proc, 0), 9);
    EXPECT_TRUE(platform::ChildWindows(owner).empty());
}

TEST_F(ModalTest, OwnersTimersAndPostedMessagesAreServedWhileTheDialogIsOpen) {
    SetTimer(owner, ID_POLL_TIMER, 3600000, nullptr);
    int hookCalls = 0;
    HWND dlg = nullptr;
    size_t timersWhileOpen = 0;
    headless::SetIdleHook([&] {
        dlg = headless::OpenDialog();
        ++hookCalls;
        if (hookCalls <= 3) {
            headless::FireTimers();
            if (hookCalls == 2) PostMessageW(owner, WM_USER, 2, 0);
            return;
        }
        timersWhileOpen = Count(owner, WM_TIMER);
        platform::ButtonClicked(CaptionOkButton(dlg));
    });
    messageLog.clear();
    dialogRecord.okResult = 17;
    EXPECT_EQ(Run(about), 17);
    EXPECT_EQ(timersWhileOpen, 3u);
    EXPECT_EQ(Count(owner, WM_USER), 1u);
    EXPECT_FALSE(platform::IsLiveWindow(dlg));
    EXPECT_TRUE(platform::IsLiveWindow(owner));
}

TEST_F(ModalTest, WaysToEndTheDialog) {
    struct Row {
        const char* name;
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
        SetUp();
        bool acted = false;
        HWND dlg = nullptr;
        headless::SetIdleHook([&] {
            dlg = headless::OpenDialog();
            ASSERT_FALSE(acted) << "the dialog did not end";
            acted = true;
            r.act(dlg, owner);
        });
        EXPECT_EQ(Run(about), r.result);
        EXPECT_FALSE(platform::IsLiveWindow(dlg));
        EXPECT_EQ(headless::OpenDialog(), nullptr);
        UINT command = 0;
        for (const Logged& l : dialogRecord.messages) {
            if (l.message == WM_COMMAND) command = LOWORD(l.wParam);
        }
        EXPECT_EQ(command, r.commandSeen);
        headless::SetIdleHook(nullptr);
    }
}

TEST_F(ModalTest, AQuitTakenInsideTheDialogIsLeftForTheProgramsLoop) {
    headless::SetIdleHook([] { PostQuitMessage(6); });
    EXPECT_EQ(Run(about), IDCANCEL);
    headless::SetIdleHook(nullptr);
    MSG m{};
    EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), FALSE);
    EXPECT_EQ(m.wParam, 6u);
}

TEST_F(ModalTest, FocusReturnsToTheOwnerAfterwards) {
    SetFocus(owner);
    HWND focusWhileOpen = nullptr;
    headless::SetIdleHook([&] {
        focusWhileOpen = GetFocus();
        EndDialog(headless::OpenDialog(), IDOK);
    });
    Run(about);
    EXPECT_NE(focusWhileOpen, owner);
    EXPECT_EQ(GetFocus(), owner);
}

TEST_F(ModalTest, BadTemplatesAndOwnersAreRefused) {
    const DLGITEMDATA editItem[] = {{u"EDIT", 0, 0, 0, 10, 10, 1, nullptr, 0}};
    DLGTEMPLATEDATA withEdit = *about;
    withEdit.items = editItem;
    withEdit.count = 1;
    EXPECT_EQ(Run(&withEdit), -1);
    EXPECT_TRUE(platform::ChildWindows(owner).empty());
    EXPECT_EQ(Run(nullptr), -1);
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, about, owner, nullptr, 0), -1);
    HWND dead = MakeWindow();
    DestroyWindow(dead);
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, about, dead, TestDlgProc, 0), -1);
    EXPECT_FALSE(EndDialog(owner, 1));  // not a dialog
}

}  // namespace
