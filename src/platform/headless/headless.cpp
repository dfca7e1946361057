// The headless display backend: fixed sizes instead of a screen, a record of what was
// drawn and invalidated, scripted answers for dialogs, and an idle hook for tests.
#include "platform/headless/headless.h"

#include <poll.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "platform/core/core.h"

namespace headless {

namespace {

// Every piece of state the backend and the test functions share: the scripted sizes, the records,
// which grow in call order, and the scripted answers, which are consumed front first. One instance
// exists, and Install replaces all of it at once.
struct Settings {
    int clientWidth = 640;
    int clientHeight = 240;
    int textHeight = 12;
    int commandBarHeight = 26;
    std::vector<Invalidation> invalidations;
    std::vector<BackendEvent> events;
    std::vector<MessageBoxCall> messageBoxes;
    std::deque<int> messageBoxAnswers;
    std::deque<std::optional<std::u16string>> saveAnswers;
    std::vector<OPENFILENAMEW> saveCalls;
    std::deque<std::optional<std::u16string>> openAnswers;
    std::vector<OPENFILENAMEW> openCalls;
    // When set, Wait runs this instead of blocking, and it runs again each time the loop would
    // block.
    std::function<void()> idleHook;
    // The DrawTextW calls of the paint that headless::Paint is running (its surface).
    std::vector<DrawCall>* recording = nullptr;
};

// The single instance that HeadlessBackend and the free functions below read and write.
Settings settings;

// A rect at the origin: Size(640, 240) is {0, 0, 640, 240}.
RECT Size(LONG width, LONG height) { return {0, 0, width, height}; }

LONG Width(const RECT& r) { return r.right - r.left; }
LONG Height(const RECT& r) { return r.bottom - r.top; }

// The screen is the main window's client area: top-level windows fill it, command bars
// lie across its top, combo boxes sit side by side in the bar, dialogs where they were put.
class HeadlessBackend final : public platform::DisplayBackend {
public:
    void WindowCreated(HWND hwnd) override {
        settings.events.push_back({BackendEvent::Created, hwnd, platform::Change::Shown});
    }
    void WindowDestroyed(HWND hwnd) override {
        settings.events.push_back({BackendEvent::Destroyed, hwnd, platform::Change::Shown});
    }
    void WindowChanged(HWND hwnd, platform::Change what) override {
        settings.events.push_back({BackendEvent::Changed, hwnd, what});
    }

    // No border or caption is modelled, so the client rect is the window rect moved to the origin.
    // A dialog at {10, 20, 110, 70} has a client rect of {0, 0, 100, 50}.
    RECT ClientRect(HWND hwnd) override {
        return Size(Width(WindowRect(hwnd)), Height(WindowRect(hwnd)));
    }

    // Computed afresh on every call from the current settings, so a later SetClientSize or
    // SetCommandBarHeight moves existing windows without any WindowChanged event being recorded.
    RECT WindowRect(HWND hwnd) override {
        switch (hwnd->kind) {
            case WindowKind::TopLevel:
                // A top-level window keeps the rect it was given; only a default rect is replaced
                // by the whole client area.
                if (!platform::IsDefault(hwnd->rect)) return hwnd->rect;
                return Size(settings.clientWidth, settings.clientHeight);
            case WindowKind::CommandBar:
                return Size(settings.clientWidth, settings.commandBarHeight);
            case WindowKind::ComboBox: {
                if (hwnd->parent != nullptr && hwnd->parent->kind == WindowKind::Dialog)
                    return ControlRect(hwnd);
                // A combo box in a command bar starts where the widths of the controls listed
                // before it in barControls end. With widths 80 and 60 before it, it starts at 140.
                // A combo missing from the list starts after all of them.
                LONG left = 0;
                HWND bar = hwnd->parent;
                if (bar != nullptr) {
                    for (HWND other : bar->barControls) {
                        if (other == hwnd) break;
                        left += other->comboWidth;
                    }
                }
                return {left, 0, left + hwnd->comboWidth, settings.commandBarHeight};
            }
            case WindowKind::Dialog:
            case WindowKind::Progress:
                return hwnd->rect;
            case WindowKind::Static:
            case WindowKind::Button:
            case WindowKind::Edit:
                return ControlRect(hwnd);
        }
        // Reached only for a kind value outside the cases above.
        return RECT{};
    }

    // A dialog's control: its rect, from the dialog's place.
    static RECT ControlRect(HWND hwnd) {
        // The control's own rect is offset by the dialog's top-left corner. For example, {5, 5,
        // 55, 25} in a dialog at {100, 50, ...} becomes {105, 55, 155, 75}. Without a parent, the
        // rect is returned unchanged.
        RECT r = hwnd->rect;
        if (hwnd->parent != nullptr) {
            const RECT& d = hwnd->parent->rect;
            r = {r.left + d.left, r.top + d.top, r.right + d.left, r.bottom + d.top};
        }
        return r;
    }

    // Every bar gets the same scripted height; the handle is not consulted.
    int CommandBarHeight(HWND) override { return settings.commandBarHeight; }

    // Only records the call; nothing is repainted. Update and Focus neither act nor record.
    void Invalidate(HWND hwnd, const RECT& rect, bool erase) override {
        settings.invalidations.push_back({hwnd, rect, erase});
    }
    void Update(HWND) override {}
    void Focus(HWND) override {}

    // Every metric is derived from the scripted height alone. For h = 12: ascent (48 + 2) / 5 =
    // 10, descent 2, average and maximum char width (12 + 1) / 2 = 6. The width is never below 1,
    // so a zero or negative height still yields a width of 1.
    void TextMetrics(HDC, HFONT font, TEXTMETRICW* metrics) override {
        LONG h = settings.textHeight;
        *metrics = TEXTMETRICW{};
        metrics->tmHeight = h;
        // Worked out in 64 bits: a test may script any height, INT32_MIN included.
        const int64_t wide = h;
        metrics->tmAscent = static_cast<LONG>((wide * 4 + 2) / 5);
        metrics->tmDescent = static_cast<LONG>(wide - metrics->tmAscent);
        metrics->tmAveCharWidth = static_cast<LONG>(std::max<int64_t>(1, (wide + 1) / 2));
        metrics->tmMaxCharWidth = metrics->tmAveCharWidth;
        // The weight is taken from the font's lfWeight when the font sets one; a null font or a
        // zero weight reports FW_NORMAL.
        metrics->tmWeight =
            font != nullptr && font->font.lfWeight != 0 ? font->font.lfWeight : FW_NORMAL;
        metrics->tmDigitizedAspectX = 96;
        metrics->tmDigitizedAspectY = 96;
        metrics->tmFirstChar = 0x20;
        metrics->tmLastChar = 0xFFFD;
        metrics->tmDefaultChar = u'?';
        metrics->tmBreakChar = u' ';
        metrics->tmPitchAndFamily = 0;  // the low bit clear: a fixed pitch, as the device says it
        metrics->tmCharSet = ANSI_CHARSET;
    }

    void DrawText(HDC hdc, HFONT, const WCHAR* text, int count, const RECT& rect,
                  UINT format) override {
        // Text is kept only when the DC's native pointer is the vector that Paint installed.
        // Drawing outside a Paint, or on another DC, is dropped.
        if (settings.recording == nullptr || hdc->native != settings.recording) return;
        // A null text pointer records an empty string whatever the count. The DC's colours and
        // mode are copied as they are at this call.
        settings.recording->push_back(
            {text ? std::u16string(text, static_cast<size_t>(count)) : std::u16string(), rect,
             format, hdc->textColour, hdc->backColour, hdc->backMode});
    }

    int MessageBox(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type) override {
        // The call is recorded before the answer is chosen, so scripted and unscripted boxes both
        // appear in MessageBoxes.
        settings.messageBoxes.push_back({owner, text, caption, type});
        if (settings.messageBoxAnswers.empty()) return IDOK;
        const int answer = settings.messageBoxAnswers.front();
        settings.messageBoxAnswers.pop_front();
        return answer;
    }

    bool SaveFileName(const OPENFILENAMEW& ofn, std::u16string* path) override {
        // The OPENFILENAMEW is copied into the record before answering, whether or not an answer
        // is queued.
        settings.saveCalls.push_back(ofn);
        return TakeAnswer(&settings.saveAnswers, path);
    }

    bool OpenFileName(const OPENFILENAMEW& ofn, std::u16string* path) override {
        settings.openCalls.push_back(ofn);
        return TakeAnswer(&settings.openAnswers, path);
    }

    static bool TakeAnswer(std::deque<std::optional<std::u16string>>* answers,
                           std::u16string* path) {
        // An empty queue and a nullopt entry both mean cancel and leave *path untouched; only a
        // queued string writes it. A nullopt entry is still consumed.
        if (answers->empty()) return false;
        std::optional<std::u16string> answer = std::move(answers->front());
        answers->pop_front();
        if (!answer) return false;
        *path = *answer;
        return true;
    }

    void Wait(int64_t timeoutMs, int port) override {
        // With a hook, the call never blocks: the hook runs once and Wait returns, whatever the
        // timeout or port.
        if (settings.idleHook) {
            // A copy: the hook may replace itself.
            std::function<void()> hook = settings.idleHook;
            hook();
            return;
        }
        // A negative timeout means wait forever, and a negative port means no descriptor to wake
        // on, so together nothing could end the wait.
        if (timeoutMs < 0 && port < 0) {
            // Nothing is queued, no timer runs and no hook can post anything: the loop
            // would wait forever. Stop the test program loudly instead of hanging it.
            std::fputs(
                "headless: the message loop waits with nothing to wait for "
                "(no idle hook, no timer)\n",
                stderr);
            std::abort();
        }
        pollfd p{port, POLLIN, 0};  // a negative descriptor is only waited out
        // poll takes an int, so long timeouts are clamped to INT_MAX ms. A negative timeout with a
        // real port makes poll wait until the port is readable.
        poll(&p, 1, static_cast<int>(std::min<int64_t>(timeoutMs, INT_MAX)));
    }
};

// The one backend object; Install hands its address to the core.
HeadlessBackend backend;

}  // namespace

// The settings are replaced last, so anything the core reset reports through the backend lands in
// the old records and is discarded with them.
void Install() {
    platform::SetBackend(&backend);
    platform::ResetPlatform();
    settings = Settings{};
}

// Read on every WindowRect call; also sets the width of every command bar.
void SetClientSize(int width, int height) {
    settings.clientWidth = width;
    settings.clientHeight = height;
}
// Read on each TextMetrics call, so it affects only metrics asked for afterwards.
void SetTextHeight(int tmHeight) { settings.textHeight = tmHeight; }
void SetCommandBarHeight(int height) { settings.commandBarHeight = height; }

const std::vector<BackendEvent>& BackendEvents() { return settings.events; }
void ClearBackendEvents() { settings.events.clear(); }

const std::vector<Invalidation>& Invalidations() { return settings.invalidations; }
void ClearInvalidations() { settings.invalidations.clear(); }

// The previous recording pointer is saved and restored. A Paint started while another is being
// dispatched therefore records into its own vector, and the outer one then resumes collecting. The
// address of calls is both the DC's native value and the key DrawText compares.
std::vector<DrawCall> Paint(HWND hwnd) {
    std::vector<DrawCall> calls;
    std::vector<DrawCall>* outer = settings.recording;
    settings.recording = &calls;
    platform::DispatchPaint(hwnd, &calls);
    settings.recording = outer;
    return calls;
}

const std::vector<MessageBoxCall>& MessageBoxes() { return settings.messageBoxes; }

void ScriptMessageBox(int answer) { settings.messageBoxAnswers.push_back(answer); }

void ScriptSaveDialog(std::optional<std::u16string> path) {
    settings.saveAnswers.push_back(std::move(path));
}
const std::vector<OPENFILENAMEW>& SaveDialogCalls() { return settings.saveCalls; }

void ScriptOpenDialog(std::optional<std::u16string> path) {
    settings.openAnswers.push_back(std::move(path));
}

const std::vector<OPENFILENAMEW>& OpenDialogCalls() { return settings.openCalls; }

void SetIdleHook(std::function<void()> hook) { settings.idleHook = std::move(hook); }

void FireTimers() { platform::MakeTimersDue(); }

void PostKey(HWND hwnd, UINT virtualKey, bool alt, std::u16string typed, bool shift, bool control) {
    platform::PostKey(hwnd, virtualKey, alt, typed, shift, control);
}

HWND OpenDialog() { return platform::ActiveDialog(); }

// False when the dialog has no control with this id, or when EditTextChanged refuses the text.
bool TypeText(HWND dlg, int id, const std::u16string& text) {
    HWND edit = GetDlgItem(dlg, id);
    return edit != nullptr && platform::EditTextChanged(edit, text);
}

bool ChooseEntry(HWND dlg, int id, int index) {
    HWND combo = GetDlgItem(dlg, id);
    // The index must fall inside the item list: with 3 items, 3 and -1 are both refused.
    if (combo == nullptr || combo->kind != WindowKind::ComboBox || index < 0 ||
        index >= static_cast<int>(combo->comboItems.size()))
        return false;
    platform::ComboChosen(combo, index);
    return true;
}

bool ChooseText(HWND dlg, int id, const std::u16string& entry) {
    HWND combo = GetDlgItem(dlg, id);
    if (combo == nullptr) return false;
    const auto& items = combo->comboItems;
    // The first item equal to the entry is chosen, so among duplicates the earliest wins. The
    // combo-kind check is left to ChooseEntry.
    const auto it = std::find(items.begin(), items.end(), entry);
    return it != items.end() && ChooseEntry(dlg, id, static_cast<int>(it - items.begin()));
}

bool PressButton(HWND dlg, int id) {
    HWND button = GetDlgItem(dlg, id);
    // Only a Button control is pressed; other kinds with this id return false.
    if (button == nullptr || button->kind != WindowKind::Button) return false;
    platform::ButtonClicked(button);
    return true;
}

bool TickBox(HWND dlg, int id, bool ticked) {
    HWND box = GetDlgItem(dlg, id);
    if (!platform::IsCheckBox(box)) return false;
    // Only BST_CHECKED counts as ticked. Asking for ticked clicks any other state once, and asking
    // for unticked does nothing unless the box is checked.
    if ((IsDlgButtonChecked(dlg, id) == BST_CHECKED) != ticked) platform::ButtonClicked(box);
    return true;
}

std::u16string ControlText(HWND dlg, int id) {
    HWND control = GetDlgItem(dlg, id);
    // Returns the control's stored text field; a missing control gives an empty string.
    return control != nullptr ? control->text : std::u16string();
}

int LiveFonts() { return platform::LiveFontCount(); }

}  // namespace headless
