// The display backend of kavlon-term: the core's windows in a text terminal. Character cells
// are its pixels, so the program's paint, scroll and pump code run as they are:
// - the main window's client area is the terminal less its last column, which is the
//   vertical scroll bar; a line of text is one cell high (tmHeight 1);
// - the command bar is the top row (height 1): the menu titles, then the combo boxes;
// - DrawTextW puts one unit in a cell (termui::ShownUnit: never a unit a terminal could take
//   as a control), clipped to the band and the area being painted;
// - message box, save dialog and template dialogs are framed boxes centred over the view,
//   and the program's timers and queue are served while one is open;
// - Wait polls the terminal, the signal pipe and the next timer, and paints what is invalid
//   before it blocks; only the cells that changed are sent.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "platform/core/backend.h"
#include "platform/core/core.h"
#include "platform/term/boxes.h"
#include "platform/term/frame.h"
#include "platform/term/menus.h"
#include "platform/term/terminal.h"

namespace termui {

class TermBackend final : public platform::DisplayBackend {
public:
    // `terminal` is open, and outlives the backend.
    explicit TermBackend(Terminal& terminal);

    void WindowCreated(HWND hwnd) override;
    void WindowDestroyed(HWND hwnd) override;
    void WindowChanged(HWND hwnd, platform::Change what) override;

    RECT ClientRect(HWND hwnd) override;
    RECT WindowRect(HWND hwnd) override;
    int CommandBarHeight(HWND bar) override;

    void Invalidate(HWND hwnd, const RECT& rect, bool erase) override;
    void Update(HWND hwnd) override;
    void Focus(HWND hwnd) override;

    void TextMetrics(HDC hdc, HFONT font, TEXTMETRICW* metrics) override;
    void DrawText(HDC hdc, HFONT font, const WCHAR* text, int count, const RECT& rect,
                  UINT format) override;

    int MessageBox(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type) override;
    bool SaveFileName(const OPENFILENAMEW& ofn, std::u16string* path) override;
    bool OpenFileName(const OPENFILENAMEW& ofn, std::u16string* path) override;

    void Wait(int64_t timeoutMs, int port) override;
    void PollEvents() override;

    // While `fd` is readable a closing signal has arrived: the backend ends its own boxes
    // (cancelled) and calls `take`, which takes what made `fd` readable and asks the main
    // window to close. A terminal that hangs up closes the main window the same way.
    void CloseOnReadable(int fd, std::function<void()> take);

private:
    // Where a template dialog's frame is: centred until the program places it.
    struct DialogPlace {
        bool placed = false;
        int left = 0;
        int top = 0;
    };
    // What lies over the view, innermost last: a template dialog or one of our boxes.
    struct Layer {
        HWND dialog = nullptr;
        ModalBox* box = nullptr;
    };

    int Rows() const;
    int Cols() const;
    int ViewCols() const { return std::max(0, Cols() - 1); }
    RECT View() const { return RECT{0, 0, ViewCols(), Rows()}; }
    HWND Bar() const;
    RECT DialogOuter(HWND dialog) const;

    // The layer that takes keys and clicks, or null when none lies over the view.
    const Layer* TopLayer() const;
    // Reads and hands on what the terminal reported.
    void TakeInput();
    void OnKey(const KeyPress& key);
    void OnClick(int row, int col);
    void OnScrollBarClick(int row);
    void OnPaste(const std::u16string& text);
    void OnPasteTooLong();
    void OnResize();
    void OnEndWanted(bool hungUp);
    // The window that keys go to: the open dialog, else the focus, else the main window.
    HWND KeyTarget() const;

    // Paints what is invalid through WM_PAINT, then shows the screen if anything changed.
    void Refresh();
    void Paint();
    void Compose(Frame& screen, int* cursorRow, int* cursorCol);
    void DrawScrollBar(Frame& screen, HWND main) const;
    void DrawProgressBars(Frame& screen) const;

    // Runs one of our boxes until it is done, serving the program meanwhile.
    void RunBox(ModalBox& box, HWND owner);

    Terminal& terminal_;
    Frame view_;  // the main window's client area as the program painted it
    Frame screen_;
    RECT invalid_{};
    RECT erase_{};
    RECT paintClip_{};
    bool painting_ = false;
    bool dirty_ = true;  // the screen needs composing
    bool posted_ = false;
    bool ending_ = false;
    bool closePosted_ = false;
    std::function<void()> takeClosing_;
    HWND sized_ = nullptr;  // the main window whose size was reported (WM_SIZE)
    int sizedWidth_ = -1;
    int sizedHeight_ = -1;
    MenuBar menu_;
    std::map<HWND, DialogPlace> dialogs_;
    std::vector<HWND> progressBars_;  // drawn over the view, a row of cells each
    std::vector<Layer> layers_;
};

}  // namespace termui
