// The text terminal the backend runs in, through ncursesw: what it reads (keys, mouse
// presses, resizes, a descriptor that says the program is to end) and what it shows (a
// Frame, of which curses sends only the cells that changed). Signals are only recorded by
// their handlers and reach the loop through a pipe that wakes its poll.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/term/frame.h"
#include "platform/wince.h"

namespace termui {

// A key press as the window's keyboard reports it: the virtual key, Alt, the text it
// types (empty for keys that type nothing), and Shift and Control where the terminal tells
// (Shift+Tab, Shift+F3, Ctrl with a letter).
struct KeyPress {
    UINT virtualKey = 0;
    bool alt = false;
    std::u16string typed;
    bool shift = false;
    bool control = false;
};

// A paste longer than this (UTF-16 units, 1 MiB) is refused: what is read of it past the
// limit is dropped, so a paste whose end never comes holds no more than this.
inline constexpr size_t kPasteLimit = 1024 * 1024;

struct Input {
    enum Kind {
        Key,      // `key`
        Click,    // the first mouse button went down at `row`, `col`
        WheelUp,  // the wheel turned, at `row`, `col`
        WheelDown,
        Resized,       // the terminal has a new size (Rows, Cols are updated)
        EndWanted,     // the watched closing descriptor is readable (a closing signal)
        Gone,          // the terminal hung up: nothing more can be read or shown
        Paste,         // the user pasted `text` (as the terminal sent it, line ends as sent)
        PasteTooLong,  // a paste passed kPasteLimit: it is dropped (no Paste follows)
    } kind;
    KeyPress key;
    int row = 0;
    int col = 0;
    std::u16string text;
};

class Terminal {
public:
    Terminal() = default;
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Takes over the terminal on standard input and output: raw keys (Ctrl+C is a key),
    // no echo, the keypad's keys and the mouse reported, pastes marked (bracketed paste:
    // ESC [ 200 ~ text ESC [ 201 ~), the cursor hidden, UTF-8 output.
    // Installs the handler for SIGWINCH, and for fatal signals and exit() the restoring of
    // the terminal; SIGINT, SIGTERM and SIGHUP keep the handlers the start-up code gave
    // them, and restore the terminal too should one of them end the process. Holds the
    // platform's stderr lines (platform/core/errors.h) until the terminal is given back.
    // False with a one-line reason when there is no usable terminal.
    bool Open(std::string* error);
    // Reads of the terminal also report EndWanted while `fd` is readable (the start-up
    // code's closing descriptor); the reader must then take what made it readable.
    void WatchClosing(int fd) { closingFd_ = fd; }
    // Gives the terminal back as it was found (modes, cursor, mouse, bracketed paste, the
    // screen under an alternate screen), then writes the stderr lines held while it was
    // ours (also when the process ends by exit()). Safe to call twice.
    void Close();

    int Rows() const;
    int Cols() const;
    bool IsGone() const { return gone_; }

    // Shows the frame (of Rows x Cols); the cursor at row, col, or hidden when row < 0.
    // Cells' colours show as the nearest the terminal has (8, 16 or 256 colours; none on a
    // terminal without colours), through colour pairs made as they are first needed; when
    // the terminal's pairs run out they are all made anew for the frame.
    void Show(const Frame& frame, int cursorRow, int cursorCol);

    // Waits until input or a signal may be there, descriptor `port` (-1: none) is readable,
    // or `timeoutMs` passed (-1: no limit).
    void Wait(int64_t timeoutMs, int port);
    // Everything that arrived, without waiting. A paste is read to its end mark across as
    // many reads as it takes, and reported whole (Paste) once its end has come; every
    // character inside the marks is text, never a key.
    std::vector<Input> Read();

private:
    // A bracketed paste being read; its end mark may come in a later read.
    struct PasteRead {
        bool open = false;
        size_t endMatched = 0;  // how much of the end mark has been read
        bool tooLong = false;   // past kPasteLimit: refused, the rest is read and dropped
        std::u16string text;
    };

    void ReadKeys(std::vector<Input>* out);
    // Reads the open paste's text up to its end mark; false when the terminal has nothing
    // more now (the paste stays open for the next read).
    bool ReadPaste(std::vector<Input>* out);
    void AddPasted(std::u32string_view text, std::vector<Input>* out);
    void ReadSequence(char32_t introducer, std::vector<Input>* out);
    void TakeSignals(std::vector<Input>* out);
    void Resize(std::vector<Input>* out);

    // The colour pair showing `text` on `back` (the terminal's colours for CLR_INVALID): 0 for
    // the terminal's own, -1 when every pair is taken.
    int PairOf(COLORREF text, COLORREF back);

    bool open_ = false;
    bool gone_ = false;
    int colourCount_ = 0;  // the terminal's colours; 0 without colours
    int pairLimit_ = 0;    // pairs 1 .. pairLimit_ - 1 are ours
    std::unordered_map<uint32_t, short> pairs_;  // by the two colour numbers
    int nextPair_ = 1;
    int closingFd_ = -1;
    int cursorShown_ = -1;
    PasteRead paste_;
};

}  // namespace termui
