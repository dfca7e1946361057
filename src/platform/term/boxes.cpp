// The message box and the save dialog of the text-terminal backend.
#include "platform/term/boxes.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/core/core.h"
#include "platform/term/text.h"

namespace termui {

namespace {

// The box of `width` x `height` cells centred in the view (at its top-left when larger).
RECT Centred(const RECT& view, int width, int height) {
    // The size is first cut to the view, so the box never reaches past it; an 80x24 view and a
    // 62x7 box give left 9 and top 8, and a box as wide as the view starts at its left edge.
    const int viewWidth = view.right - view.left, viewHeight = view.bottom - view.top;
    width = std::min(width, viewWidth);
    height = std::min(height, viewHeight);
    const int left = view.left + std::max(0, (viewWidth - width) / 2);
    const int top = view.top + std::max(0, (viewHeight - height) / 2);
    return RECT{left, top, left + width, top + height};
}

// A short sign before the message, for the icon the type asks for.
std::u16string IconSign(UINT type) {
    // Only the icon bits of the type are looked at; a value not listed gets no sign, and the
    // message then starts right at the inner margin.
    switch (type & 0xF0) {
        case 0x10:
            return u"(x) ";
        case 0x20:
            return u"(?) ";
        case MB_ICONWARNING:
            return u"(!) ";
        case 0x40:
            return u"(i) ";
        default:
            return {};
    }
}

// If getcwd fails (a folder deeper than the 4096-byte buffer, among other cases) or the name is
// not UTF-8, the root folder is used; the resize cuts the buffer at the terminating NUL that
// getcwd wrote.
std::u16string CurrentFolder() {
    std::string buffer(4096, '\0');
    if (getcwd(buffer.data(), buffer.size()) == nullptr) return u"/";
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return FromUtf8(buffer).value_or(u"/");
}

// stat follows symbolic links, so a link to a folder counts as one; a path that is empty or cannot
// become UTF-8 is never a folder.
bool IsFolder(const std::u16string& path) {
    const std::optional<std::string> bytes = ToUtf8(path);
    struct stat st {};
    return bytes && !bytes->empty() && stat(bytes->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::u16string& path) {
    const std::optional<std::string> bytes = ToUtf8(path);
    struct stat st {};
    return bytes && !bytes->empty() && stat(bytes->c_str(), &st) == 0;
}

// Only the first unit is checked: Alt chords, units below a space and DEL are refused, so they
// cannot be typed into the path.
bool Printable(const KeyPress& key) {
    return !key.alt && !key.typed.empty() && key.typed[0] >= 0x20 && key.typed[0] != 0x7F;
}

// Keys that press an answer of a Yes/No box: the first letters, English and German.
constexpr struct {
    char16_t letter;
    int id;
} kAnswerLetters[] = {{u'y', IDYES}, {u'j', IDYES}, {u'n', IDNO}};

// Confirm ends it with ofn_.nMaxFile and " characters."; with 260 that reads "Path too long: it
// must stay under 260 characters."
const char16_t kTooLong[] = u"Path too long: it must stay under ";

}  // namespace

// The rectangle runs two cells past the column where the text ended, so it covers the closing
// bracket and the hit tests in Click match what was drawn.
RECT ModalBox::DrawButton(Frame& frame, int row, int col, std::u16string_view text, bool focused) {
    const uint8_t frameAttr = focused ? kReverse : kPlain;
    frame.Text(row, col, u"[ ", frameAttr);
    const int end = frame.Text(row, col + 2, text, kBold | frameAttr);
    frame.Text(row, end, u" ]", frameAttr);
    return RECT{col, row, end + 2, row + 1};
}

// ---------------------------------------------------------------------------------------

MessageBoxView::MessageBoxView(std::u16string text, std::u16string caption, UINT type)
    : text_(std::move(text)), caption_(std::move(caption)), type_(type) {
    // Any button set other than MB_YESNO gets a lone OK, and MB_DEFBUTTON2 is honoured only for
    // Yes/No; places_ is sized here so that Draw and Click can index it by button.
    if ((type & 0x0F) == MB_YESNO) {
        buttons_ = {{u"Yes", IDYES}, {u"No", IDNO}};
        if ((type & 0xF00) == MB_DEFBUTTON2) focus_ = 1;
    } else {
        buttons_ = {{u"OK", IDOK}};
    }
    places_.resize(buttons_.size());
}

// answer_ stays 0 until a press, as after Cancel; such a box then reads as OK when it has one
// button and as No when it has two.
int MessageBoxView::Answer() const {
    if (answer_ != 0) return answer_;
    return buttons_.size() == 1 ? IDOK : IDNO;  // closed without a press
}

void MessageBoxView::Press(int id) {
    answer_ = id;
    Finish(true);
}

void MessageBoxView::Draw(Frame& frame, const RECT& view, int* cursorRow, int* cursorCol) {
    const int viewWidth = view.right - view.left;
    const std::u16string sign = IconSign(type_);
    // With a view 80 wide and the sign "(!) " the text wraps at min(74, 60) - 4 = 56; in a view 10
    // wide the result would be 0, so it is raised to 8.
    const int wrapAt = std::max(8, std::min(viewWidth - 6, 60) - static_cast<int>(sign.size()));
    const std::vector<std::u16string> lines = WrapText(text_, wrapAt);
    // The buttons "[ Yes ]  [ No ]": each its text and four cells, two cells between.
    int buttonsWidth = -2;
    for (const Button& b : buttons_) buttonsWidth += static_cast<int>(b.text.size()) + 4 + 2;
    // The inner width is the widest of: caption plus 4, a sign with a line plus 2, 8, and the
    // buttons plus 4; for Yes/No the buttons add up to -2 + 9 + 8 = 15 cells.
    int inner = static_cast<int>(caption_.size()) + 4;
    for (const std::u16string& line : lines)
        inner = std::max(inner, static_cast<int>(sign.size() + line.size()) + 2);
    inner = std::max({inner, 8, buttonsWidth + 4});
    // Frame, the lines, an empty line and the buttons.
    const RECT box = Centred(view, inner + 2, static_cast<int>(lines.size()) + 4);
    frame.Box(box, caption_);
    const int textCol = box.left + 2 + static_cast<int>(sign.size());
    if (!sign.empty()) frame.Text(box.top + 1, box.left + 2, sign, kBold, -1, 0, box.right - 1);
    for (size_t i = 0; i < lines.size(); ++i) {
        const int row = box.top + 1 + static_cast<int>(i);
        // When Centred has cut the box to a short view, lines that would run into the empty row or
        // the button row are dropped.
        if (row >= box.bottom - 2) break;
        frame.Text(row, textCol, lines[i], kPlain, -1, box.left + 1, box.right - 1);
    }
    // The button row is centred in the box, with two cells between buttons, which is the width
    // counted into buttonsWidth.
    int col = box.left + (box.right - box.left - buttonsWidth) / 2;
    for (size_t i = 0; i < buttons_.size(); ++i) {
        places_[i] = DrawButton(frame, box.bottom - 2, col, buttons_[i].text, i == focus_);
        col = places_[i].right + 2;
    }
    *cursorRow = places_[focus_].top;
    *cursorCol = places_[focus_].left + 2;
}

// Focus moves wrap around; adding count - 1 instead of subtracting 1 keeps the unsigned index from
// going below zero, and with one button every move leaves the focus on 0.
void MessageBoxView::Key(const KeyPress& key) {
    const size_t count = buttons_.size();
    switch (key.virtualKey) {
        case VK_RETURN:
        case VK_SPACE:
            Press(buttons_[focus_].id);
            return;
        case VK_ESCAPE:
            Press(count == 1 ? IDOK : IDNO);
            return;
        case VK_LEFT:
            focus_ = (focus_ + count - 1) % count;
            return;
        case VK_RIGHT:
            focus_ = (focus_ + 1) % count;
            return;
        case VK_TAB:
            focus_ = (focus_ + (key.shift ? count - 1 : 1)) % count;
            return;
        default:
            break;
    }
    // Answer letters apply only to a two-button box and only to a single typed unit; A to Z are
    // folded to lower case, so 'Y' also presses Yes.
    if (count == 1 || key.alt || key.control || key.typed.size() != 1) return;
    const char16_t typed = key.typed[0] >= u'A' && key.typed[0] <= u'Z'
                               ? static_cast<char16_t>(key.typed[0] - u'A' + u'a')
                               : key.typed[0];
    for (const auto& l : kAnswerLetters)
        if (l.letter == typed) Press(l.id);
}

void MessageBoxView::Click(int row, int col) {
    for (size_t i = 0; i < buttons_.size(); ++i)
        if (Contains(places_[i], row, col)) Press(buttons_[i].id);
}

// ---------------------------------------------------------------------------------------

SaveDialogView::SaveDialogView(const OPENFILENAMEW& ofn, bool open) : ofn_(ofn), open_(open) {
    title_ = ofn.lpstrTitle != nullptr ? ofn.lpstrTitle : open ? u"Open" : u"Save As";
    folder_ = ofn.lpstrInitialDir != nullptr && ofn.lpstrInitialDir[0] != 0
                  ? std::u16string(ofn.lpstrInitialDir)
                  : CurrentFolder();
    if (ofn.lpstrFile != nullptr && ofn.lpstrFile[0] != 0) {
        text_ = ofn.lpstrFile;
    } else {
        text_ = folder_;
        if (text_.empty() || text_.back() != u'/') text_ += u'/';
    }
    cursor_ = text_.size();
    note_ = u"Tab completes a name.";
}

// "~" alone or "~/..." is replaced by HOME; when HOME is unset or empty the text falls through and
// "~/x" is taken relative to folder_. A relative "x.txt" with folder_ "/home/a/logs" gives
// "/home/a/logs/x.txt".
std::u16string SaveDialogView::Resolve(const std::u16string& typed) const {
    if (typed == u"~" || typed.starts_with(u"~/")) {
        const char* home = std::getenv("HOME");
        const std::u16string base = home != nullptr ? FromUtf8(home).value_or(u"") : u"";
        if (!base.empty()) return base + typed.substr(1);
    }
    if (typed.empty() || typed[0] == u'/') return typed;
    std::u16string path = folder_;
    if (path.empty() || path.back() != u'/') path += u'/';
    return path + typed;
}

// The checks run in this order: no name, then a folder (entered rather than refused), then a
// missing file when opening, then the length check. A failed check only sets the note, and the box
// stays open.
void SaveDialogView::Confirm() {
    const std::u16string path = Resolve(text_);
    if (path.empty() || path.back() == u'/') {
        note_ = u"Type a file name.";
        noteIsError_ = true;
        return;
    }
    if (IsFolder(path)) {
        // A folder is entered, as in a file dialog: the name goes after it.
        text_ = path + u'/';
        cursor_ = text_.size();
        note_.clear();
        noteIsError_ = false;
        return;
    }
    if (open_ && !Exists(path)) {
        note_ = u"No such file.";
        noteIsError_ = true;
        return;
    }
    // CompleteSavePath may change `stored`, but only its answer is used; path_ keeps the resolved
    // path without what was added.
    std::u16string stored = path;
    const bool fits =
        open_ ? platform::FitsOpenPath(ofn_, path) : platform::CompleteSavePath(ofn_, &stored);
    if (!fits) {
        note_ = kTooLong + FromUtf8(std::to_string(ofn_.nMaxFile)).value_or(u"") + u" characters.";
        noteIsError_ = true;
        return;
    }
    path_ = path;
    Finish(true);
}

void SaveDialogView::Complete() {
    // Whatever lies after the cursor is dropped before completing. "/var/lo" splits into the
    // folder "/var/" and the prefix "lo"; with no slash the prefix is completed in folder_ and the
    // text stays relative.
    text_.erase(cursor_);
    const size_t slash = text_.find_last_of(u'/');
    const std::u16string typedFolder =
        slash == std::u16string::npos ? u"" : text_.substr(0, slash + 1);
    const std::u16string prefix = text_.substr(typedFolder.size());
    const std::u16string folder = typedFolder.empty() ? folder_ : Resolve(typedFolder);
    std::vector<std::u16string> names;
    const std::optional<std::string> bytes = ToUtf8(folder.empty() ? u"/" : folder);
    if (DIR* dir = bytes ? opendir(bytes->c_str()) : nullptr) {
        while (const dirent* entry = readdir(dir)) {
            const std::optional<std::u16string> name = FromUtf8(entry->d_name);
            if (!name || *name == u"." || *name == u"..") continue;
            // Names starting with a dot are offered only when the prefix itself starts with one.
            if ((*name)[0] == u'.' && !prefix.starts_with(u".")) continue;
            if (name->starts_with(prefix)) names.push_back(*name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    noteIsError_ = false;
    if (names.empty()) {
        note_ = u"No file name starts with that.";
        noteIsError_ = true;
        cursor_ = text_.size();
        return;
    }
    // As far as all candidates agree.
    std::u16string common = names.front();
    for (const std::u16string& n : names) {
        size_t k = 0;
        while (k < common.size() && k < n.size() && common[k] == n[k]) ++k;
        common.resize(k);
    }
    text_ = typedFolder + common;
    // A single match that is a folder gets a slash, so the next Tab lists inside it; several
    // matches are listed in the note, two spaces apart.
    if (names.size() == 1) {
        std::u16string folderPath = folder;
        if (folderPath.empty() || folderPath.back() != u'/') folderPath += u'/';
        if (IsFolder(folderPath + common)) text_ += u'/';
        note_.clear();
    } else {
        note_.clear();
        for (const std::u16string& n : names) note_ += n + u"  ";
    }
    cursor_ = text_.size();
}

void SaveDialogView::Key(const KeyPress& key) {
    switch (key.virtualKey) {
        case VK_RETURN:
            Confirm();
            return;
        case VK_ESCAPE:
            Finish(false);
            return;
        case VK_TAB:
            Complete();
            return;
        case VK_BACK:
            if (cursor_ > 0) text_.erase(--cursor_, 1);
            return;
        case VK_DELETE:
            if (cursor_ < text_.size()) text_.erase(cursor_, 1);
            return;
        case VK_LEFT:
            if (cursor_ > 0) --cursor_;
            return;
        case VK_RIGHT:
            if (cursor_ < text_.size()) ++cursor_;
            return;
        case VK_HOME:
            cursor_ = 0;
            return;
        case VK_END:
            cursor_ = text_.size();
            return;
        default:
            break;
    }
    if (key.typed == u"\x15") {  // Ctrl+U empties the field, as in a shell
        text_.clear();
        cursor_ = 0;
        return;
    }
    // A key's typed text may be several units long; it is inserted whole at the cursor and the
    // cursor moves past all of it.
    if (!Printable(key)) return;
    text_.insert(cursor_, key.typed);
    cursor_ += key.typed.size();
}

// save_ and cancel_ are where the last Draw put the buttons.
void SaveDialogView::Click(int row, int col) {
    if (Contains(save_, row, col))
        Confirm();
    else if (Contains(cancel_, row, col))
        Finish(false);
}

void SaveDialogView::Draw(Frame& frame, const RECT& view, int* cursorRow, int* cursorCol) {
    const int viewWidth = view.right - view.left;
    // An 80-cell view gives a 76-cell box; a 20-cell view gives min(20, 30) = 20, filling the
    // view. Its seven rows are the top frame, the label, the field, the note, an empty row, the
    // buttons and the bottom frame.
    const int width = std::min(viewWidth, std::clamp(viewWidth - 4, 30, 76));
    // Frame, "File name:", the field, the note, the buttons.
    const RECT box = Centred(view, width, 7);
    frame.Box(box, title_);
    const int left = box.left + 2, right = box.right - 2;
    frame.Text(box.top + 1, left, u"File name:");
    // The field scrolls sideways to keep the cursor in sight.
    const int fieldWidth = std::max(1, right - left);
    const auto field = static_cast<size_t>(fieldWidth);
    // The window over the text moves only as far as needed: with a field 10 wide and the cursor at
    // 25, first_ becomes 16 and the cursor shows in the field's last cell. The last check catches
    // text shortened below first_, for example by Ctrl+U.
    if (cursor_ < first_) first_ = cursor_;
    if (cursor_ >= first_ + field) first_ = cursor_ - field + 1;
    if (first_ > text_.size()) first_ = text_.size();
    const int fieldRow = box.top + 2;
    frame.Fill(RECT{left, fieldRow, right, fieldRow + 1}, L' ', kUnderline);
    frame.Text(fieldRow, left, std::u16string_view(text_).substr(first_), kUnderline, -1, left,
               right);
    *cursorRow = fieldRow;
    *cursorCol = left + static_cast<int>(cursor_ - first_);
    frame.Text(box.top + 3, left, note_, noteIsError_ ? kBold : kPlain, -1, left, right);
    const int row = box.bottom - 2;
    const std::u16string_view saveText = open_ ? u"Open" : u"Save", cancelText = u"Cancel";
    // Each button is its text plus 4 cells wide, so Cancel ends at `right` and the Save or Open
    // button ends two cells to its left.
    const int cancelCol = right - static_cast<int>(cancelText.size()) - 4;
    cancel_ = DrawButton(frame, row, cancelCol, cancelText);
    save_ = DrawButton(frame, row, cancelCol - 2 - static_cast<int>(saveText.size()) - 4, saveText);
}

}  // namespace termui
