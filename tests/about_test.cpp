// The About box: built from dialog 103, centred over the main window, closed by OK or
// Cancel, opened by Help/About and Alt+"?".
#include "ui/about.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/core.h"
#include "program_fixture.h"

namespace {

// The caption's OK button of a dialog, or null.
HWND CaptionOkButton(HWND dlg) {
    for (HWND child : platform::ChildWindows(dlg)) {
        if (child->kind == WindowKind::Button && child->id == IDOK) return child;
    }
    return nullptr;
}

// How the user leaves the dialog.
void PressCaptionOk(HWND dlg) {
    HWND ok = CaptionOkButton(dlg);
    ASSERT_NE(ok, nullptr);
    platform::ButtonClicked(ok);
}
void PressCancel(HWND dlg) { platform::CloseRequested(dlg); }

// Plays the user while a modal dialog is open: at each idle moment of the dialog's loop
// it runs the next step, then closes the dialog with `close`. A dialog that stays open
// after that is ended by force and the test fails. Make it after the Program: starting
// the program installs the backend afresh, hook included.
class DialogUser {
public:
    explicit DialogUser(std::vector<std::function<void(HWND)>> steps,
                        std::function<void(HWND)> close = PressCaptionOk)
        : steps_(std::move(steps)), close_(std::move(close)) {
        headless::SetIdleHook([this] { OnIdle(); });
    }
    ~DialogUser() { headless::SetIdleHook({}); }
    DialogUser(const DialogUser&) = delete;
    DialogUser& operator=(const DialogUser&) = delete;

    int timesOpened() const { return opened_; }

private:
    void OnIdle() {
        HWND dlg = headless::OpenDialog();
        if (!dlg) return;
        if (dlg != dialog_) {
            dialog_ = dlg;
            ++opened_;
            next_ = 0;
        }
        if (next_ < steps_.size()) {
            steps_[next_++](dlg);
        } else if (next_ == steps_.size()) {
            ++next_;
            close_(dlg);
        } else {
            ADD_FAILURE() << "the dialog stayed open after it was closed";
            EndDialog(dlg, 0);
        }
    }

    std::vector<std::function<void(HWND)>> steps_;
    std::function<void(HWND)> close_;
    size_t next_ = 0;
    int opened_ = 0;
    HWND dialog_ = nullptr;
};

RECT WindowRect(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

TEST(About, CentredOverTheParentsClientArea) {
    struct Row {
        const char* name;
        int parentWidth, parentHeight;
        int dialogWidth, dialogHeight;
        LONG x, y;
    };
    const Row rows[] = {
        {"59 / 2 truncates to 29", 240, 320, 181, 100, 29, 110},
        {"odd differences truncate", 241, 200, 180, 101, 30, 49},
        {"wider than the parent goes to 0", 100, 100, 181, 50, 0, 25},
        {"taller than the parent goes to 0", 240, 40, 100, 81, 70, 0},
        {"exactly as wide", 200, 100, 200, 100, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LONG x = -1, y = -1, width = -1;
        Program program(Com1::Pty,
                        [&] { headless::SetClientSize(row.parentWidth, row.parentHeight); });
        DialogUser user({[&](HWND dlg) {
            // The dialog at some other place and with the row's size, then initialised again.
            SetWindowPos(dlg, nullptr, 7, 9, row.dialogWidth, row.dialogHeight, SWP_NOZORDER);
            EXPECT_EQ(AboutDlgProc(dlg, WM_INITDIALOG, 0, 0), TRUE);
            RECT r = WindowRect(dlg);
            x = r.left;
            y = r.top;
            width = r.right - r.left;
        }});
        program.Command(ID_ABOUT);
        EXPECT_EQ(user.timesOpened(), 1);
        EXPECT_EQ(x, row.x);
        EXPECT_EQ(y, row.y);
        EXPECT_EQ(width, row.dialogWidth);  // the size is kept
    }
}

// Opening the box centres it at once, from the dialog's own size.
TEST(About, OpensCentredFromResource103) {
    RECT atOpen{};
    HWND parent = nullptr;
    LPCDLGTEMPLATEW shownTemplate = nullptr;
    Program program(Com1::Pty, [] { headless::SetClientSize(640, 240); });
    std::vector<HWND> controls;
    DialogUser user({[&](HWND dlg) {
        atOpen = WindowRect(dlg);
        parent = GetParent(dlg);
        shownTemplate = dlg->dialogTemplate;
        EXPECT_EQ(dlg->text, u"About Kavlon");
        EXPECT_EQ(dlg->style, 0x80C800C0u);
        EXPECT_EQ(dlg->exStyle, 0x80000000u);
        EXPECT_TRUE(dlg->visible);
        controls = platform::ChildWindows(dlg);
        // Icon, the two texts, and the caption's OK button; checked while they are alive.
        ASSERT_EQ(controls.size(), 4u);
        struct Row {
            const char* name;
            std::u16string text;
            DWORD style;
            RECT rect;  // dialog units
        };
        const Row rows[] = {
            {"icon", u"", SS_ICON, {13, 22, 21, 20}},
            {"name and version", u"Kavlon,  Version 1.0", SS_CENTER | SS_NOPREFIX, {7, 10, 101, 8}},
            {"purpose", u"V.24 Terminal für HP Jornada 710", SS_CENTER, {38, 25, 70, 23}},
        };
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(rows[i].name);
            HWND c = controls[i];
            EXPECT_EQ(c->kind, WindowKind::Static);
            EXPECT_EQ(c->text, rows[i].text);
            EXPECT_EQ(c->style & 0xFFFFu, rows[i].style);
            EXPECT_EQ(c->id, 0xFFFF);
            const RECT& du = rows[i].rect;
            EXPECT_TRUE(SameRect(c->rect,
                                 platform::DialogUnitsToPixels(
                                     static_cast<short>(du.left), static_cast<short>(du.top),
                                     static_cast<short>(du.right), static_cast<short>(du.bottom))));
        }
        EXPECT_NE(controls[0]->icon, nullptr);
        EXPECT_EQ(controls[3], CaptionOkButton(dlg));
    }});
    EXPECT_EQ(program.Command(ID_ABOUT), 0);
    ASSERT_EQ(user.timesOpened(), 1);
    EXPECT_EQ(headless::OpenDialog(), nullptr);
    EXPECT_EQ(parent, program.hwnd());
    HRSRC resource = FindResourceW(TestInstance(), MAKEINTRESOURCEW(ID_ABOUTBOX), RT_DIALOG);
    const auto* about = static_cast<LPCDLGTEMPLATEW>(LoadResource(TestInstance(), resource));
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(shownTemplate, about);
    EXPECT_EQ(std::u16string(about->caption), u"About Kavlon");
    const LONG width = atOpen.right - atOpen.left;
    const LONG height = atOpen.bottom - atOpen.top;
    ASSERT_GT(width, 0);
    EXPECT_EQ(atOpen.left, std::max<LONG>(0, (640 - width) / 2));
    EXPECT_EQ(atOpen.top, std::max<LONG>(0, (240 - height) / 2));
}

// The caption's OK button and Cancel (closing the dialog) end it; other commands and
// messages are left to the system.
TEST(About, OkAndCancelCloseIt) {
    struct Row {
        const char* name;
        std::function<void(HWND)> close;
    };
    const Row rows[] = {
        {"caption OK button", PressCaptionOk},
        {"cancel", PressCancel},
        {"OK command", [](HWND dlg) { SendMessageW(dlg, WM_COMMAND, IDOK, 0); }},
        {"Cancel command", [](HWND dlg) { SendMessageW(dlg, WM_COMMAND, IDCANCEL, 0); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BOOL otherCommand = -1, otherMessage = -1;
        bool stillOpen = false;
        Program program;
        DialogUser user({[&](HWND dlg) {
                            otherCommand = AboutDlgProc(dlg, WM_COMMAND, 3, 0);
                            otherMessage = AboutDlgProc(dlg, WM_TIMER, IDOK, 0);
                            stillOpen = headless::OpenDialog() == dlg;
                        }},
                        row.close);
        EXPECT_EQ(program.Command(ID_ABOUT), 0);
        EXPECT_EQ(user.timesOpened(), 1);
        EXPECT_EQ(otherCommand, FALSE);
        EXPECT_EQ(otherMessage, FALSE);
        EXPECT_TRUE(stillOpen);
        EXPECT_EQ(headless::OpenDialog(), nullptr);
        EXPECT_FALSE(program.quit());
    }
}

// The accelerators: Alt+"?" opens the box, Alt+"x" ends the program; without Alt the
// characters are typed to the line.
TEST(About, AcceleratorsOpenAboutAndExit) {
    Program program;
    DialogUser user({}, PressCancel);
    program.Key(0xBF, false, u"?");
    EXPECT_EQ(user.timesOpened(), 0);
    EXPECT_EQ(program.pty().Receive(1), Bytes("?"));

    program.Key(0xBF, true, u"?");
    EXPECT_EQ(user.timesOpened(), 1);
    EXPECT_EQ(headless::OpenDialog(), nullptr);
    EXPECT_FALSE(program.quit());

    program.Key('X', true, u"x");
    EXPECT_TRUE(program.quit());
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(program.pty().Receive(0, 100).empty());
}

// While the box is open the timer goes on: received bytes still reach the history.
TEST(About, ReceivingGoesOnWhileOpen) {
    Program program;
    std::u16string seenWhileOpen;
    DialogUser user({[&](HWND) {
                         ASSERT_TRUE(program.pty().Send(Bytes("live")));
                         ASSERT_TRUE(program.pty().WaitQueued(4));
                         headless::FireTimers();
                     },
                     [&](HWND) { seenWhileOpen = History(); }});
    program.Command(ID_ABOUT);
    EXPECT_EQ(user.timesOpened(), 1);
    EXPECT_EQ(seenWhileOpen, u"\nÖffne COM1: 8N1\rPort geöffnet.\rlive");
}

}  // namespace
