// Plays the user at the dialogs a program opens on the headless backend: the n-th dialog
// opened takes the n-th script, one step at each idle moment of its loop.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "ui/resource_ids.h"

using DialogStep = std::function<void(HWND)>;

// A dialog still open after its last step is ended by force and the test fails. Make it
// after the program (whose start installs the backend afresh).
class DialogUser {
public:
    explicit DialogUser(std::vector<std::vector<DialogStep>> scripts)
        : scripts_(std::move(scripts)) {
        headless::SetIdleHook([this] { OnIdle(); });
    }
    ~DialogUser() { headless::SetIdleHook({}); }
    DialogUser(const DialogUser&) = delete;
    DialogUser& operator=(const DialogUser&) = delete;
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

    std::vector<std::vector<DialogStep>> scripts_;
    HWND dialog_ = nullptr;
    int opened_ = 0;
    size_t next_ = 0;
    std::u16string caption_;
};

inline DialogStep TypeInto(int id, std::u16string text) {
    return [id, text](HWND d) { EXPECT_TRUE(headless::TypeText(d, id, text)); };
}
inline DialogStep PressButton(int id) {
    return [id](HWND d) { EXPECT_TRUE(headless::PressButton(d, id)); };
}
// Reads a control's text (the field, the note) into *text.
inline DialogStep ReadControl(int id, std::u16string* text) {
    return [id, text](HWND d) { *text = headless::ControlText(d, id); };
}
