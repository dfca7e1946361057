// Fuzz target: the UTF-16 to UTF-8 conversion of file paths, reached as the program
// reaches it: CreateFileW with an arbitrary file name (any units, lone and paired
// surrogates, over-long names) in a private temporary folder. It checks:
//   - a name with a lone surrogate is refused with ERROR_INVALID_NAME and nothing is made;
//   - a name longer than the file system allows (255 bytes in UTF-8 on most) is refused with
//     ERROR_FILENAME_EXCED_RANGE and nothing is made;
//   - any other name opens, and the UTF-8 path the layer made is strict UTF-8 (no overlong
//     form, no encoded surrogate, nothing above U+10FFFF) that decodes back to exactly the
//     UTF-16 name: the round trip holds; the file system holds the file under that name.
// A '/' in the name is turned into '_' first, so every name stays inside the folder.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_input.h"
#include "platform/core/handles.h"
#include "platform/posix/files.h"
#include "platform/wince.h"

namespace {

using fuzz::Check;

std::string folder;         // the private folder, UTF-8 (ASCII)
std::u16string folderUnits; // the same, as UTF-16
size_t longestName = 0;     // bytes the folder's file system allows in a name

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// UTF-8 to UTF-16, refusing everything that is not strict UTF-8.
std::optional<std::u16string> StrictDecode(const std::string& bytes) {
    std::u16string out;
    size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        uint32_t c;
        size_t more;
        uint32_t least;
        if (b < 0x80) {
            c = b, more = 0, least = 0;
        } else if (b >= 0xC2 && b <= 0xDF) {
            c = b & 0x1Fu, more = 1, least = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            c = b & 0x0Fu, more = 2, least = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            c = b & 0x07u, more = 3, least = 0x10000;
        } else {
            return std::nullopt;  // a continuation byte first, C0, C1 or F5..FF
        }
        if (i + more >= bytes.size()) return std::nullopt;  // cut short
        for (size_t k = 1; k <= more; ++k) {
            const auto cont = static_cast<uint8_t>(bytes[i + k]);
            if ((cont & 0xC0) != 0x80) return std::nullopt;
            c = c << 6 | (cont & 0x3Fu);
        }
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += more + 1;
    }
    return out;
}

// The name's length in UTF-8 bytes, or nullopt when it holds a lone surrogate.
std::optional<size_t> Utf8Length(const std::u16string& name) {
    size_t n = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        const char16_t u = name[i];
        if (IsHigh(u)) {
            if (i + 1 >= name.size() || !IsLow(name[i + 1])) return std::nullopt;
            n += 4;
            ++i;
        } else if (IsLow(u)) {
            return std::nullopt;
        } else {
            n += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        }
    }
    return n;
}

// Units around the edges of the encodings: one, two and three bytes, the surrogate range
// and what lies next to it, noncharacters and the byte-order mark.
const char16_t kEdges[] = {u'a',   0x7F,   0x80,   0x7FF,  0x800,  0xD7FF, 0xD800, 0xDBFF,
                           0xDC00, 0xDFFF, 0xE000, 0xFEFF, 0xFFFD, 0xFFFE, 0xFFFF, u'.'};

std::u16string MakeName(fuzz::Input& in) {
    const uint8_t mode = in.Byte();
    const size_t n = static_cast<size_t>(in.Range(0, 1500));
    std::u16string name;
    for (size_t i = 0; i < n && !in.empty(); ++i) {
        switch (mode % 4) {
            case 0:  // any units
            case 1:  // any units, lone surrogates made whole below
                name.push_back(in.U16());
                break;
            case 2:  // one byte a unit: long ASCII and Latin-1 names
                name.push_back(in.Byte());
                break;
            default: {  // edges, and pairs from the first to the last supplementary character
                const uint8_t b = in.Byte();
                if (b < 0xC0) {
                    name.push_back(kEdges[b % (sizeof kEdges / sizeof kEdges[0])]);
                } else {
                    name.push_back(static_cast<char16_t>(0xD800 + (in.U16() & 0x3FF)));
                    name.push_back(static_cast<char16_t>(0xDC00 + (in.U16() & 0x3FF)));
                }
                break;
            }
        }
    }
    if (mode % 4 == 1) {
        for (size_t i = 0; i < name.size(); ++i) {
            if (IsHigh(name[i]) && i + 1 < name.size() && IsLow(name[i + 1])) {
                ++i;
            } else if (IsHigh(name[i]) || IsLow(name[i])) {
                name[i] = 0xFFFD;
            }
        }
    }
    // The name is a C string: it ends at its first zero. A '/' would leave the folder.
    const size_t end = name.find(u'\0');
    if (end != std::u16string::npos) name.resize(end);
    for (char16_t& u : name)
        if (u == u'/') u = u'_';
    return name;
}

// True when the folder is empty (it is then removed and made again).
bool FolderEmpty() {
    if (rmdir(folder.c_str()) != 0) return false;
    return mkdir(folder.c_str(), 0700) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // $TMPDIR, else shared memory (a file system in memory: making and removing a file
    // per input costs no disk), else /tmp.
    const char* tmp = getenv("TMPDIR");
    std::string base = tmp != nullptr && *tmp != 0 ? tmp : "";
    if (base.empty()) base = access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/kavlon-path-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) fuzz::Fail("temporary folder");
    folder = pattern;
    folderUnits.assign(folder.begin(), folder.end());
    const long nameMax = pathconf(folder.c_str(), _PC_NAME_MAX);
    longestName = nameMax > 0 ? static_cast<size_t>(nameMax) : NAME_MAX;
    atexit([] { rmdir(folder.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    static const DWORD kCreating[] = {CREATE_NEW, CREATE_ALWAYS, OPEN_ALWAYS};
    const DWORD disposition = in.Pick(kCreating);
    const std::u16string name = MakeName(in);
    const std::u16string path = folderUnits + u"/" + name;

    SetLastError(ERROR_SUCCESS);
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = GetLastError();
    const std::optional<size_t> bytes = Utf8Length(name);

    if (!bytes) {
        Check(h == INVALID_HANDLE_VALUE && error == ERROR_INVALID_NAME,
              "a name with a lone surrogate was not refused as an invalid name");
    } else if (name.empty() || name == u"." || name == u"..") {
        Check(h == INVALID_HANDLE_VALUE, "the folder itself opened as a file");
    } else if (*bytes > longestName) {
        Check(h == INVALID_HANDLE_VALUE && error == ERROR_FILENAME_EXCED_RANGE,
              "a name too long for the file system was not refused as too long");
    } else {
        Check(h != INVALID_HANDLE_VALUE, "a valid name did not open");
        platform::HandleKind kind{};
        const platform::posix::FileHandle* file = platform::posix::FindOpen(h, &kind);
        Check(file != nullptr && kind == platform::HandleKind::File, "no file behind the handle");
        const std::string prefix = folder + "/";
        Check(file->path.compare(0, prefix.size(), prefix) == 0, "the folder changed on the way");
        const std::string utf8 = file->path.substr(prefix.size());
        Check(utf8.size() == *bytes, "the UTF-8 name has another length than its characters need");
        const std::optional<std::u16string> back = StrictDecode(utf8);
        Check(back.has_value(), "the UTF-8 name is not strict UTF-8");
        Check(*back == name, "the UTF-8 name does not decode to the UTF-16 name");
        struct stat onDisk {}, opened {};
        Check(stat(file->path.c_str(), &onDisk) == 0 && fstat(file->fd, &opened) == 0 &&
                  onDisk.st_ino == opened.st_ino,
              "the file system does not hold the file under the UTF-8 name");
        const std::string made = file->path;
        Check(CloseHandle(h) != 0, "close");
        unlink(made.c_str());
    }
    Check(FolderEmpty(), "a refused name left something in the folder");
    return 0;
}
