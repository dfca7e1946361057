// The headless backend: what a paint draws, what is invalidated, fonts and stock objects,
// sizes, and a fresh start at every Install.
#include "core_fixture.h"
#include "ui/resource_ids.h"

namespace {

using HeadlessTest = CoreTest;

// One DrawTextW call for the test window to make: text pointer, unit count (-1 for up to the
// terminator), band and format.
struct Line {
    const WCHAR* text;
    int count;
    RECT band;
    UINT format;
};
// The lines the test window's WM_PAINT draws (as the program's paint does, bottom up).
std::vector<Line> linesToDraw;
// The font selected into the paint DC; it is nullptr except during the paint test.
HFONT fontToSelect = nullptr;
// What the first SelectObject returned, i.e. the DC's font before the paint selected one.
HGDIOBJ selectedBefore = nullptr;
// tmHeight read after the selection, taken from the backend's text-height setting.
LONG measuredHeight = 0;

// Handles only WM_PAINT and returns 0 for every message. It takes its inputs from, and leaves its
// results in, the globals above.
LRESULT PaintLines(HWND hwnd, UINT message, WPARAM, LPARAM) {
    if (message != WM_PAINT) return 0;
    PAINTSTRUCT ps{};
    HDC hdc = BeginPaint(hwnd, &ps);
    // BeginPaint returns the same DC it stores in the PAINTSTRUCT.
    EXPECT_EQ(ps.hdc, hdc);
    selectedBefore = SelectObject(hdc, fontToSelect);
    TEXTMETRICW tm{};
    EXPECT_TRUE(GetTextMetricsW(hdc, &tm));
    measuredHeight = tm.tmHeight;
    // Drawn in vector order, so the backend records the calls in that order.
    for (Line& l : linesToDraw) DrawTextW(hdc, l.text, l.count, &l.band, l.format);
    EndPaint(hwnd, &ps);
    return 0;
}

// RECT has no equality operator; this one compares all four edges for the assertions below.
bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(HeadlessTest, PaintRecordsEachDrawTextCallWithItsUnitsBandAndFormat) {
    LOGFONTW lf{};
    lf.lfHeight = -12;
    lf.lfWeight = FW_NORMAL;
    lf.lfPitchAndFamily = FIXED_PITCH;
    // The font is created before the window and deleted at the end; the reset keeps later tests
    // from selecting a freed handle.
    fontToSelect = CreateFontIndirectW(&lf);
    constexpr UINT kFormat = DT_SINGLELINE | DT_VCENTER;
    // The recording keeps only the units counted: "second line" with count 6 gives "second", and
    // -1 gives "first". The last text has six units, Ö and č included.
    linesToDraw = {
        {u"third", 5, {0, 228, 640, 240}, kFormat},
        {u"second line", 6, {0, 216, 640, 228}, kFormat},  // only the units counted
        {u"", 0, {0, 204, 640, 216}, kFormat},             // an empty line is still a call
        {u"first", -1, {0, 192, 640, 204}, DT_LEFT},       // -1: up to the terminator
        {u"\u00D6ffne\u010D", 6, {0, 180, 640, 192}, kFormat},
    };
    messageHandler = PaintLines;
    HWND w = MakeWindow();
    // The height comes from this setting (14), not from the font's lfHeight of -12.
    headless::SetTextHeight(14);
    std::vector<headless::DrawCall> calls = headless::Paint(w);
    EXPECT_EQ(measuredHeight, 14);
    // Before the first SelectObject, a paint DC holds the stock SYSTEM_FONT.
    EXPECT_EQ(selectedBefore, GetStockObject(SYSTEM_FONT));
    struct Expected {
        std::u16string text;
        RECT band;
        UINT format;
    };
    const Expected expected[] = {
        {u"third", {0, 228, 640, 240}, kFormat},
        {u"second", {0, 216, 640, 228}, kFormat},
        {u"", {0, 204, 640, 216}, kFormat},
        {u"first", {0, 192, 640, 204}, DT_LEFT},
        {u"\u00D6ffne\u010D", {0, 180, 640, 192}, kFormat},
    };
    // Five calls are recorded, including the empty line with count 0.
    ASSERT_EQ(calls.size(), std::size(expected));
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].text, expected[i].text);
        EXPECT_TRUE(calls[i].band == expected[i].band);
        EXPECT_EQ(calls[i].format, expected[i].format);
    }
    DeleteObject(fontToSelect);
    fontToSelect = nullptr;
}

// Each InvalidateRect is logged in call order with its window, area and erase flag.
TEST_F(HeadlessTest, InvalidationsAreRecordedInOrderWithTheirAreaAndErase) {
    HWND w = MakeWindow();
    // A null rectangle is recorded as the whole client area, here {0, 0, 320, 100}.
    headless::SetClientSize(320, 100);
    // The bottom 12-unit line of a 100-unit-high client area.
    const RECT bottomLine{0, 88, 320, 100};
    EXPECT_TRUE(InvalidateRect(w, &bottomLine, TRUE));
    EXPECT_TRUE(InvalidateRect(w, nullptr, TRUE));  // the whole client area
    EXPECT_TRUE(InvalidateRect(w, nullptr, FALSE));
    const std::vector<headless::Invalidation>& got = headless::Invalidations();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].hwnd, w);
    EXPECT_TRUE(got[0].rect == bottomLine);
    EXPECT_TRUE(got[0].erase);
    EXPECT_TRUE(got[1].rect == (RECT{0, 0, 320, 100}));
    EXPECT_TRUE(got[1].erase);
    EXPECT_FALSE(got[2].erase);
    headless::ClearInvalidations();
    EXPECT_TRUE(headless::Invalidations().empty());
}

// Live fonts are counted, and stock objects come back as the same handle each time.
TEST_F(HeadlessTest, FontsAreCountedAndStockObjectsNeverFreed) {
    EXPECT_EQ(headless::LiveFonts(), 0);
    LOGFONTW lf{};
    lf.lfHeight = -12;
    HFONT a = CreateFontIndirectW(&lf);
    HFONT b = CreateFontIndirectW(&lf);
    EXPECT_NE(a, b);
    EXPECT_EQ(headless::LiveFonts(), 2);
    EXPECT_EQ(a->font.lfHeight, -12);
    EXPECT_TRUE(DeleteObject(a));
    // A second delete of the same font fails and does not lower the count a second time: 2, then
    // 1.
    EXPECT_FALSE(DeleteObject(a));
    EXPECT_EQ(headless::LiveFonts(), 1);

    HGDIOBJ white = GetStockObject(WHITE_BRUSH);
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(GetStockObject(WHITE_BRUSH), white);
    EXPECT_NE(GetStockObject(BLACK_BRUSH), white);
    // Deleting a stock object reports success but frees nothing; the next call returns the same
    // handle.
    EXPECT_TRUE(DeleteObject(white));
    EXPECT_EQ(GetStockObject(WHITE_BRUSH), white);
    EXPECT_TRUE(white->isStock);
    // An unknown stock index and a null LOGFONT both yield nullptr, and the null LOGFONT creates
    // no font.
    EXPECT_EQ(GetStockObject(9999), nullptr);
    EXPECT_EQ(CreateFontIndirectW(nullptr), nullptr);
    EXPECT_EQ(headless::LiveFonts(), 1);

    // After Install, font b is no longer known, so deleting it fails.
    headless::Install();  // a fresh start drops the fonts of the run before
    EXPECT_EQ(headless::LiveFonts(), 0);
    EXPECT_FALSE(DeleteObject(b));
}

TEST_F(HeadlessTest, SelectObjectHandsBackThePreviousFont) {
    LOGFONTW lf{};
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ previous[3] = {};
    messageHandler = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_PAINT) {
            PAINTSTRUCT ps{};
            HDC hdc = BeginPaint(hwnd, &ps);
            previous[0] = SelectObject(hdc, font);
            previous[1] = SelectObject(hdc, GetStockObject(SYSTEM_FONT));
            // A pointer that is not a GDI object is refused with nullptr, and the DC's font stays
            // unchanged.
            previous[2] = SelectObject(hdc, reinterpret_cast<HGDIOBJ>(&lf));  // not an object
            EndPaint(hwnd, &ps);
            // After EndPaint the DC no longer accepts selections.
            EXPECT_EQ(SelectObject(hdc, font), nullptr);  // the hdc ended with the paint
        }
        return 0;
    };
    headless::Paint(MakeWindow());
    EXPECT_EQ(previous[0], GetStockObject(SYSTEM_FONT));
    EXPECT_EQ(previous[1], font);
    EXPECT_EQ(previous[2], nullptr);
}

// GetClientRect and CommandBar_Height report the backend's settings, which start at 640 by 240 and
// 26. Changing the settings changes what windows and bars made earlier report.
TEST_F(HeadlessTest, SizesFollowTheSettings) {
    HWND w = MakeWindow();
    HWND bar = CommandBar_Create(nullptr, w, ID_COMMANDBAR);
    RECT r{};
    ASSERT_TRUE(GetClientRect(w, &r));
    EXPECT_TRUE(r == (RECT{0, 0, 640, 240}));
    EXPECT_EQ(CommandBar_Height(bar), 26);
    headless::SetClientSize(240, 100);
    headless::SetCommandBarHeight(30);
    ASSERT_TRUE(GetClientRect(w, &r));
    EXPECT_TRUE(r == (RECT{0, 0, 240, 100}));
    EXPECT_EQ(CommandBar_Height(bar), 30);
}

// Install clears every piece of backend state: windows, main window, timers (-1: none due), queued
// messages, boxes, invalidations, events, registered classes, scripted dialog answers and sizes.
TEST_F(HeadlessTest, InstallStartsAfresh) {
    HWND w = MakeWindow();
    SetTimer(w, 1, 10, nullptr);
    PostMessageW(w, WM_USER, 0, 0);
    MessageBoxW(w, u"t", u"c", MB_OK);
    InvalidateRect(w, nullptr, TRUE);
    headless::ScriptSaveDialog(u"/tmp/x.log");
    headless::SetClientSize(1, 1);
    headless::Install();
    EXPECT_FALSE(platform::IsLiveWindow(w));
    EXPECT_EQ(platform::MainWindow(), nullptr);
    EXPECT_EQ(platform::NextTimerDueMs(), -1);
    MSG m;
    EXPECT_FALSE(platform::TakeMessage(&m));
    EXPECT_TRUE(headless::MessageBoxes().empty());
    EXPECT_TRUE(headless::Invalidations().empty());
    EXPECT_TRUE(headless::BackendEvents().empty());
    // The class is gone too; registering it again works.
    EXPECT_EQ(MakeWindow(), nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = LoggingProc;
    wc.lpszClassName = kTestClass;
    EXPECT_NE(RegisterClassW(&wc), 0);
    HWND again = MakeWindow();
    RECT r{};
    GetClientRect(again, &r);
    // The client size is back to the 640 by 240 default after SetClientSize(1, 1).
    EXPECT_TRUE(r == (RECT{0, 0, 640, 240}));
    // The scripted answer went with the reset: the dialog is cancelled.
    WCHAR file[32] = u"keep";
    // A cancelled dialog returns FALSE and leaves the caller's buffer as it was.
    OPENFILENAMEW ofn{};
    ofn.lpstrFile = file;
    ofn.nMaxFile = 32;
    EXPECT_FALSE(GetSaveFileNameW(&ofn));
    EXPECT_EQ(std::u16string(file), u"keep");
}

TEST_F(HeadlessTest, ResourcesAreFoundByTypeAndNumber) {
    struct Row {
        const char* name;
        WORD id;
        LPCWSTR type;
        bool found;
    };
    // A resource is found only by the right type and number together: the menu's number asked for
    // as a dialog is not found.
    const Row rows[] = {
        {"menu", ID_MAINMENU, RT_MENU, true},
        {"dialog", ID_ABOUTBOX, RT_DIALOG, true},
        {"accelerators", ID_ACCEL, RT_ACCELERATOR, true},
        {"icon", ID_MYICON, RT_ICON, true},
        {"version", 1, RT_VERSION, true},
        {"menu number as a dialog", ID_MAINMENU, RT_DIALOG, false},
        {"no such number", 4711, RT_MENU, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(r.id), r.type);
        EXPECT_EQ(found != nullptr, r.found);
        // A failed find gives a null handle, and loading from it gives nullptr too.
        EXPECT_EQ(LoadResource(nullptr, found) != nullptr, r.found);
    }
    auto version = static_cast<const VERSIONDATA*>(
        LoadResource(nullptr, FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_VERSION)));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->language, LANG_GERMAN_GERMANY);
    // Loading the same icon twice returns the same handle.
    HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(ID_MYICON));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(ID_MYICON)), icon);
    ASSERT_NE(icon->data, nullptr);
    ASSERT_GE(icon->data->size, 6u);
    EXPECT_EQ(icon->data->bytes[2], 1);  // an .ico file: type 1
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(4711)), nullptr);
    // An entry that FindResourceW did not hand out is refused by LoadResource.
    RESOURCEENTRY stranger{RT_MENU_ID, 1, 0, nullptr};
    EXPECT_EQ(LoadResource(nullptr, reinterpret_cast<HRSRC>(&stranger)), nullptr);
}

}  // namespace
