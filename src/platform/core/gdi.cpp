// Painting: the paint surface handed out by BeginPaint, fonts, stock objects, and the
// drawing calls that go on to the backend.
#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/core/internal.h"

namespace platform {

namespace {

// A DC handle is valid only while its record is owned by coreState.dcs; EndPaint and ResetGdi
// remove it, so a stale or null handle yields null here and every drawing call taking it fails.
HDC__* LiveDc(HDC hdc) {
    if (hdc == nullptr) return nullptr;
    for (const std::unique_ptr<HDC__>& dc : coreState.dcs) {
        if (dc.get() == hdc) return dc.get();
    }
    return nullptr;
}

// The three stock objects live in lastingState, so their handles survive ResetGdi; any other
// number gives null.
HGDIOBJ__* StockObject(int number) {
    switch (number) {
        case WHITE_BRUSH:
            return &lastingState.whiteBrush;
        case BLACK_BRUSH:
            return &lastingState.blackBrush;
        case SYSTEM_FONT:
            return &lastingState.systemFont;
        default:
            return nullptr;
    }
}

// Decided by address alone, not by the object's kind.
bool IsStock(HGDIOBJ object) {
    return object == &lastingState.whiteBrush || object == &lastingState.blackBrush ||
           object == &lastingState.systemFont;
}

// Live means made by CreateFontIndirectW and not yet freed by DeleteObject or ResetGdi.
bool IsLiveFont(HGDIOBJ object) {
    return std::any_of(coreState.fonts.begin(), coreState.fonts.end(),
                       [&](const std::unique_ptr<HGDIOBJ__>& f) { return f.get() == object; });
}

// The surface of the innermost DispatchPaint of this window, or null.
void* PaintSurface(HWND hwnd) {
    // Searched from the end: the last pushed entry for this window is the innermost paint.
    for (auto it = coreState.paints.rbegin(); it != coreState.paints.rend(); ++it) {
        if (it->hwnd == hwnd) return it->surface;
    }
    return nullptr;
}

}  // namespace

// The backend hears of each font before its record is freed, while the pointer it knows it by is
// still valid. Stock objects are left alone.
void ResetGdi() {
    for (const std::unique_ptr<HGDIOBJ__>& f : coreState.fonts) {
        if (coreState.backend != nullptr) coreState.backend->FontDeleted(f.get());
    }
    coreState.fonts.clear();
    coreState.dcs.clear();
    coreState.paints.clear();
}

void DispatchPaint(HWND hwnd, void* surface) {
    // For a dead window nothing is pushed and no WM_PAINT is sent.
    if (LiveWindow(hwnd) == nullptr) return;
    coreState.paints.push_back({hwnd, surface});
    SendMessageW(hwnd, WM_PAINT, 0, 0);
    // The paint's handler may have destroyed windows or run a nested paint: drop ours.
    for (auto it = coreState.paints.rbegin(); it != coreState.paints.rend(); ++it) {
        if (it->hwnd == hwnd && it->surface == surface) {
            // For a reverse iterator, std::next(it).base() is the forward iterator to the same
            // element.
            coreState.paints.erase(std::next(it).base());
            break;
        }
    }
}

int LiveFontCount() { return static_cast<int>(coreState.fonts.size()); }

}  // namespace platform

using platform::coreState;

// Each call makes a new DC. Outside DispatchPaint, or for a window it is not painting, the surface
// is null, so DrawTextW draws nothing but still reports the line height.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    if (platform::LiveWindow(hwnd) == nullptr || ps == nullptr) return nullptr;
    auto dc = std::make_unique<HDC__>(HDC__{hwnd, nullptr, platform::PaintSurface(hwnd)});
    *ps = PAINTSTRUCT{};
    ps->hdc = dc.get();
    ps->fErase = FALSE;  // the backend has cleared invalidated areas already
    // Without a backend rcPaint stays the zeroed rectangle.
    if (coreState.backend != nullptr) ps->rcPaint = coreState.backend->ClientRect(hwnd);
    coreState.dcs.push_back(std::move(dc));
    return ps->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    (void)hwnd;
    // The DC is found through ps->hdc alone; a second EndPaint with the same PAINTSTRUCT returns
    // FALSE.
    if (ps == nullptr || platform::LiveDc(ps->hdc) == nullptr) return FALSE;
    std::erase_if(coreState.dcs,
                  [&](const std::unique_ptr<HDC__>& dc) { return dc.get() == ps->hdc; });
    return TRUE;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    HDC__* dc = platform::LiveDc(hdc);
    if (dc == nullptr || object == nullptr ||
        (!platform::IsStock(object) && !platform::IsLiveFont(object))) {
        return nullptr;
    }
    if (object->kind == HGDIOBJ__::Brush) {
        // Only text is drawn: a brush is accepted and the device's default brush returned.
        return &platform::lastingState.whiteBrush;
    }
    // A null dc->font stands for the system font. Example: on a fresh DC, selecting font F returns
    // the system font and stores F; selecting the system font then returns F and stores null.
    HGDIOBJ previous = dc->font != nullptr ? dc->font : &platform::lastingState.systemFont;
    dc->font = object == &platform::lastingState.systemFont ? nullptr : object;
    return previous;
}

BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* metrics) {
    HDC__* dc = platform::LiveDc(hdc);
    if (dc == nullptr || metrics == nullptr || coreState.backend == nullptr) return FALSE;
    coreState.backend->TextMetrics(hdc, dc->font, metrics);
    return TRUE;
}

int DrawTextW(HDC hdc, LPCWSTR text, int count, RECT* rect, UINT format) {
    HDC__* dc = platform::LiveDc(hdc);
    if (dc == nullptr || rect == nullptr || (text == nullptr && count != 0)) return 0;
    // A negative count means the text runs to its terminating NUL and is measured in UTF-16 units.
    if (count < 0) count = static_cast<int>(std::u16string_view(text).size());
    if (coreState.backend == nullptr) return 0;
    // An empty line is still a call: the backend records it (headless) or draws nothing.
    if (dc->native != nullptr) {
        coreState.backend->DrawText(hdc, dc->font, text, count, *rect, format);
    }
    // The height of the one line drawn.
    TEXTMETRICW metrics{};
    coreState.backend->TextMetrics(hdc, dc->font, &metrics);
    // Only one line is drawn, so its height is the font's tmHeight.
    return metrics.tmHeight;
}

COLORREF SetTextColor(HDC hdc, COLORREF colour) {
    HDC__* dc = platform::LiveDc(hdc);
    if (dc == nullptr) return CLR_INVALID;
    // The colour is only stored on the DC; the old one is returned.
    return std::exchange(dc->textColour, colour);
}

COLORREF SetBkColor(HDC hdc, COLORREF colour) {
    HDC__* dc = platform::LiveDc(hdc);
    if (dc == nullptr) return CLR_INVALID;
    return std::exchange(dc->backColour, colour);
}

int SetBkMode(HDC hdc, int mode) {
    HDC__* dc = platform::LiveDc(hdc);
    // Any other mode returns 0 and leaves the DC's mode unchanged.
    if (dc == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    return std::exchange(dc->backMode, mode);
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, SIZE* size) {
    HDC__* dc = platform::LiveDc(hdc);
    // Unlike DrawTextW, a negative count is refused here rather than measured.
    if (dc == nullptr || size == nullptr || count < 0 || (text == nullptr && count != 0) ||
        coreState.backend == nullptr)
        return FALSE;
    TEXTMETRICW metrics{};
    coreState.backend->TextMetrics(hdc, dc->font, &metrics);
    size->cx = coreState.backend->TextWidth(hdc, dc->font, text, count);
    size->cy = metrics.tmHeight;
    return TRUE;
}

HFONT CreateFontIndirectW(const LOGFONTW* font) {
    if (font == nullptr) return nullptr;
    // The LOGFONTW is copied, so the caller's structure need not outlive the call.
    auto object =
        std::make_unique<HGDIOBJ__>(HGDIOBJ__{HGDIOBJ__::Font, *font, -1, false, nullptr});
    coreState.fonts.push_back(std::move(object));
    // The pointer owned by coreState.fonts is the handle; it stays valid until DeleteObject or
    // ResetGdi.
    return coreState.fonts.back().get();
}

BOOL DeleteObject(HGDIOBJ object) {
    if (platform::IsStock(object)) return TRUE;  // stock objects are never freed
    if (!platform::IsLiveFont(object)) return FALSE;
    // DCs that had this font selected fall back to the system font instead of keeping a pointer to
    // a freed font.
    for (const std::unique_ptr<HDC__>& dc : coreState.dcs) {
        if (dc->font == object) dc->font = nullptr;
    }
    // Null or unknown objects have already returned FALSE, so the backend is told only of a live
    // font.
    if (coreState.backend != nullptr) coreState.backend->FontDeleted(object);
    std::erase_if(coreState.fonts,
                  [&](const std::unique_ptr<HGDIOBJ__>& f) { return f.get() == object; });
    return TRUE;
}

HGDIOBJ GetStockObject(int object) { return platform::StockObject(object); }
