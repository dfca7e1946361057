// The system's own modal boxes in cells: the message box and the save dialog. They are
// framed boxes centred over the view; the backend runs them (keys, clicks, drawing) while
// the program's timers and queue keep being served.
#pragma once

#include <string>
#include <vector>

#include "platform/term/frame.h"
#include "platform/term/terminal.h"
#include "platform/wince.h"

namespace termui {

class ModalBox {
public:
    virtual ~ModalBox() = default;
    bool Done() const { return done_; }
    bool Accepted() const { return accepted_; }
    // Ends the box as cancelled (the program is being closed, or the terminal went away).
    void Cancel() { done_ = true; }

    // Draws the box centred in `view`; sets the cursor's place, or leaves it (-1) hidden.
    virtual void Draw(Frame& frame, const RECT& view, int* cursorRow, int* cursorCol) = 0;
    virtual void Key(const KeyPress& key) = 0;
    // A press of the first mouse button (where Draw last put the box).
    virtual void Click(int row, int col) = 0;

protected:
    void Finish(bool accepted) {
        done_ = true;
        accepted_ = accepted;
    }
    // A button "[ text ]" at the row, from `col`, in reverse when it has the focus; returns
    // its rectangle.
    static RECT DrawButton(Frame& frame, int row, int col, std::u16string_view text,
                           bool focused = false);

private:
    bool done_ = false;
    bool accepted_ = false;
};

// A message with OK, or with Yes and No (MB_YESNO; No has the focus first with
// MB_DEFBUTTON2). The focused button is shown in reverse with the cursor on it; Left, Right
// and Tab move the focus, Enter and Space press it, a click presses a button. 'y' or 'j'
// presses Yes, 'n' No; Escape presses OK, or answers No, as does a box cancelled (Cancel).
class MessageBoxView final : public ModalBox {
public:
    MessageBoxView(std::u16string text, std::u16string caption, UINT type);
    void Draw(Frame& frame, const RECT& view, int* cursorRow, int* cursorCol) override;
    void Key(const KeyPress& key) override;
    void Click(int row, int col) override;

    // IDOK, IDYES or IDNO.
    int Answer() const;

private:
    struct Button {
        std::u16string_view text;
        int id;
    };
    void Press(int id);

    std::u16string text_;
    std::u16string caption_;
    UINT type_;
    std::vector<Button> buttons_;
    std::vector<RECT> places_;  // where Draw last put each button
    size_t focus_ = 0;
    int answer_ = 0;
};

// "Select LogFile": an editable path, starting with the current name (or the folder a
// name would go into). Tab completes a file name, Enter confirms (a folder is entered
// instead), Escape cancels. A path that the program could not store (the default extension
// added, `ofn.nMaxFile` units and more) is refused with a message, and the dialog stays.
// With `open` it is the open dialog: its button is "Open", no extension is added, and a
// path where nothing exists is refused the same way ("No such file.").
class SaveDialogView final : public ModalBox {
public:
    explicit SaveDialogView(const OPENFILENAMEW& ofn, bool open = false);
    void Draw(Frame& frame, const RECT& view, int* cursorRow, int* cursorCol) override;
    void Key(const KeyPress& key) override;
    void Click(int row, int col) override;

    // The confirmed path: absolute, as typed otherwise (the caller adds the extension).
    const std::u16string& Path() const { return path_; }

private:
    void Confirm();
    void Complete();
    // The typed text as an absolute path: "~/" is the home folder, a relative path is
    // taken from the dialog's folder.
    std::u16string Resolve(const std::u16string& typed) const;

    OPENFILENAMEW ofn_;
    bool open_ = false;
    std::u16string title_;
    std::u16string folder_;  // where a relative name goes: lpstrInitialDir, or the current one
    std::u16string text_;
    size_t cursor_ = 0;
    size_t first_ = 0;  // the first unit shown when the path is wider than its field
    std::u16string note_;
    bool noteIsError_ = false;
    std::u16string path_;
    RECT save_{};
    RECT cancel_{};
};

}  // namespace termui
