// The one interface between the platform core and a display backend (qt/ or headless/).
// The core decides handles, the message queue, timers, combo-box contents, check marks and
// resources; a backend only shows them and supplies what needs a screen.
#pragma once

#include <cstdint>
#include <string>

#include "platform/wince.h"

namespace platform {

// What changed about a window, so the backend can mirror it on its native widget.
enum class Change {
    Shown,           // ShowWindow
    Position,        // SetWindowPos
    ScrollBar,       // SetScrollRange / SetScrollPos: the record's scrollMin, scrollMax, scrollPos
    ComboItems,      // CB_ADDSTRING / CB_RESETCONTENT on a combo box (read the selection too:
                     // CB_RESETCONTENT also clears it)
    ComboSelection,  // CB_SETCURSEL, or the user's choice (ComboChosen)
    CommandBar,      // a command bar gained its menu bar, a combo box or its adornments
    MenuChecks,      // CheckMenuItem or EnableMenuItem changed a check mark or the greying
                     // of an item of the window's menu
    Progress,        // a progress bar's range or position (progressLow, progressHigh,
                     // progressPos)
    Check,           // a check box's tick (the record's `check`): BM_SETCHECK, or the user's
                     // click (ButtonClicked)
    Text,            // the record's text changed: SetWindowTextW, or keys typed into an edit
                     // control (not a text handed in through EditTextChanged, which the
                     // display shows already)
};

// The format of a band (DisplayBackend::DrawText): DT_SINGLELINE and DT_NOPREFIX, with
// DT_VCENTER or without it (the same in a rectangle one line high), and nothing else: no
// DT_CENTER, no flag this platform does not know.
inline bool IsBandFormat(UINT format) {
    return (format & ~static_cast<UINT>(DT_VCENTER)) == (DT_SINGLELINE | DT_NOPREFIX);
}

// A window rectangle left to the system: CreateWindowExW had CW_USEDEFAULT for the position
// or the size, and the record's rect holds CW_USEDEFAULT (core.h). The backend chooses.
inline bool IsDefault(const RECT& r) { return r.left == CW_USEDEFAULT || r.right == CW_USEDEFAULT; }

class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;

    // A window was created (after its record exists, before WM_CREATE is sent) or is
    // about to be freed (after WM_DESTROY). Top-level windows, command bars, combo boxes,
    // dialogs and dialog controls all pass through here; see core.h for what each is.
    virtual void WindowCreated(HWND hwnd) = 0;
    virtual void WindowDestroyed(HWND hwnd) = 0;
    virtual void WindowChanged(HWND hwnd, Change what) = 0;

    // Client and window rectangles in pixels. A child's window rectangle is relative to
    // the screen as on the device; a top-level window's client rect starts at 0,0.
    virtual RECT ClientRect(HWND hwnd) = 0;
    virtual RECT WindowRect(HWND hwnd) = 0;
    virtual int CommandBarHeight(HWND bar) = 0;

    // Invalidation: the rectangle (never null here; the core passes the whole client area
    // for a null rectangle) is to be repainted; with erase it is cleared to white first.
    virtual void Invalidate(HWND hwnd, const RECT& rect, bool erase) = 0;
    // UpdateWindow: paint now what is invalid (the headless backend does nothing).
    virtual void Update(HWND hwnd) = 0;
    virtual void Focus(HWND hwnd) = 0;

    // The paint surface of the paint in progress (BeginPaint .. EndPaint). `font` is the
    // font selected into the hdc, or null for the system font.
    // DrawText is only called for an hdc whose `native` surface is set (a BeginPaint inside
    // DispatchPaint); `count` is the number of units (never negative here). TextMetrics
    // may come with `native` null (BeginPaint outside DispatchPaint): measure without a
    // surface then. Text is drawn in black with nothing filled behind it; it is clipped to
    // `rect`, except in a band.
    //
    // Bands. A window that shows lines of text one under the other (the terminal's
    // history) draws each line as a band, and a backend may draw bands faster than text in
    // general. A band is a DrawText call
    //  - whose format is a band's (IsBandFormat below): one line, its units shown as they
    //    are ('&' too), left-aligned at rect.left;
    //  - into a rectangle exactly one line of the font high (TextMetrics' tmHeight) and
    //    wider than nothing, so that the line at the top and the line centred agree;
    //  - with any text, an empty one included (it still tells where the line is).
    // A band's glyphs may reach over its rectangle: an accent over a capital or a low
    // descender is drawn whole, into the band above or below, and only the paint's area
    // bounds it. Anything else is text in general: drawn at once, clipped to `rect`.
    // Bands drawn where the paint erased its area stand on white. A backend may hold those
    // back and draw them when the paint ends, if what shows is what drawing each at once
    // would have shown; anything other than a band drawn in the same paint first draws the
    // bands held so far.
    // What a backend may keep between paints: the pixels a paint left in a window and the
    // bands they show. A band's pixels depend only on its font, its rectangle, its text and
    // the texts of the bands beside it whose glyphs reach into it; where a later paint
    // erases an area and draws there the same bands, the backend may keep those pixels, or
    // move them when the same lines come a whole number of bands higher, instead of drawing
    // them again. It forgets what it kept where anything else is drawn, when the window's
    // size changes and when the font is deleted or another font draws the bands.
    virtual void TextMetrics(HDC hdc, HFONT font, TEXTMETRICW* metrics) = 0;
    virtual void DrawText(HDC hdc, HFONT font, const WCHAR* text, int count, const RECT& rect,
                          UINT format) = 0;
    // The width `count` units take in `font` (GetTextExtentPoint32W); by default each unit
    // is an average character wide.
    virtual int TextWidth(HDC hdc, HFONT font, const WCHAR* text, int count) {
        (void)text;
        TEXTMETRICW metrics{};
        TextMetrics(hdc, font, &metrics);
        return metrics.tmAveCharWidth * count;
    }
    // A font made by CreateFontIndirectW is about to be freed (DeleteObject or
    // ResetWindowing): release what the backend keeps in its `native` field, and what it
    // keeps of the bands drawn in it.
    virtual void FontDeleted(HFONT font) { (void)font; }

    // Modal dialogs of the system. While one is open the backend keeps calling
    // platform::ServePending() (core.h) so the owner's timers and posted messages are served.
    virtual int MessageBox(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type) = 0;
    // Asks for a path; true and the UTF-16 path when the user confirmed one. The core
    // checks the length against nMaxFile and copies it.
    virtual bool SaveFileName(const OPENFILENAMEW& ofn, std::u16string* path) = 0;
    // Asks for an existing file to read; true and its UTF-16 path when the user confirmed
    // one. The core checks the length against nMaxFile and copies it.
    virtual bool OpenFileName(const OPENFILENAMEW& ofn, std::u16string* path) = 0;

    // Waits until input may have arrived or `timeoutMs` has passed (-1: no limit).
    // Returns early when the backend queued something (core.h: PostInput), and when
    // descriptor `port` (-1: none) has bytes to read or has hung up: the device behind a
    // port notice (EnableCommNotification) brought some.
    virtual void Wait(int64_t timeoutMs, int port) = 0;

    // Takes in, without waiting, the input and paint requests the display has pending.
    // The core calls it before it hands out a due timer, so a timer handler that outlasts
    // its period cannot starve keys and painting (input goes ahead of timers).
    virtual void PollEvents() {}
};

}  // namespace platform
