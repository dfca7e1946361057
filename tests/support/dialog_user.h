// Test helper: plays the user at the program's modal dialogs on the headless backend, a
// step at each idle moment of the dialog's loop.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "ui/resource_ids.h"

using Step = std::function<void(HWND)>;

// Plays the user at the dialogs that open: the n-th dialog opened takes the n-th script,
// one step at each idle moment of its loop. A dialog still open after its last step is
// ended by force and the test fails. Make it after the Program (whose start installs the
// backend afresh).
class User {
public:
    explicit User(std::vector<std::vector<Step>> scripts) : scripts_(std::move(scripts)) {
        headless::SetIdleHook([this] { OnIdle(); });
    }
    ~User() { headless::SetIdleHook({}); }
    User(const User&) = delete;
    User& operator=(const User&) = delete;
    int opened() const { return opened_; }
    const std::u16string& caption() const { return caption_; }

private:
    void OnIdle() {
        HWND dlg = headless::OpenDialog();
        if (dlg == nullptr) return;
        if (dlg != dialog_) {
            dialog_ = dlg;
            caption_ = dlg->text;
            ++opened_;
            next_ = 0;
        }
        const size_t script = static_cast<size_t>(opened_ - 1);
        if (script < scripts_.size() && next_ < scripts_[script].size()) {
            scripts_[script][next_++](dlg);
            return;
        }
        ADD_FAILURE() << "the dialog stayed open after its last step";
        EndDialog(dlg, IDCANCEL);
    }

    std::vector<std::vector<Step>> scripts_;
    HWND dialog_ = nullptr;
    int opened_ = 0;
    size_t next_ = 0;
    std::u16string caption_;
};

inline Step Type(int id, std::u16string text) {
    return [id, text](HWND d) { EXPECT_TRUE(headless::TypeText(d, id, text)); };
}
inline Step Pick(int id, std::u16string entry) {
    return [id, entry](HWND d) { EXPECT_TRUE(headless::ChooseText(d, id, entry)); };
}
inline Step Press(int id) {
    return [id](HWND d) { EXPECT_TRUE(headless::PressButton(d, id)); };
}
// Ticks (or unticks) check box `id` by clicking it, unless it shows so already.
inline Step Tick(int id, bool ticked = true) {
    return [id, ticked](HWND d) { EXPECT_TRUE(headless::TickBox(d, id, ticked)); };
}
// Reads a control's text (the field, the note) into *text.
inline Step ReadControl(int id, std::u16string* text) {
    return [id, text](HWND d) { *text = headless::ControlText(d, id); };
}
// Reads the dialog's note (what is wrong) into *note.
inline Step ReadNote(std::u16string* note) {
    return [note](HWND d) { *note = headless::ControlText(d, IDC_NOTE); };
}
