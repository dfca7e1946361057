// The registry: keys and values under HKEY_CURRENT_USER, kept in one small text file of
// the user's configuration folder ($XDG_CONFIG_HOME/kavlon/registry.txt) that a person can
// read and edit. The file is written whole at each change: a new file beside it, synced,
// then renamed over it, under a lock that makes two programs' changes take turns.
#include "platform/posix/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/errors.h"
#include "platform/core/utf8.h"
#include "platform/wince.h"

struct HKEY__ {
    std::string path;  // "HKEY_CURRENT_USER\Software\Kavlon", as first named
};

namespace platform::registry {
namespace {

const char kFileName[] = "registry.txt";
const char kLockName[] = ".registry.lock";
const char kHeader[] =
    "# Kavlon's kept settings: the registry keys of the current user. Kavlon writes this\n"
    "# file whole at each change; \"name\"=\"text\" or \"name\"=dword:<8 hex digits>.\n";
const char kRootName[] = "HKEY_CURRENT_USER";
// A file larger than this is not a settings file of ours.
const off_t kMostBytes = 1 << 20;

struct Value {
    std::string name;  // UTF-8, as written
    DWORD type = REG_NONE;
    DWORD number = 0;     // REG_DWORD
    std::u16string text;  // REG_SZ, without terminator
};
struct Key {
    std::string path;
    std::vector<Value> values;
};
// The file's keys, by their path in lower case (key and value names ignore the case of
// A-Z, as on Windows).
using Hive = std::map<std::string, Key>;

struct State {
    std::set<HKEY> open;       // keys handed out and not yet closed
    Hive hive;                 // the file as last read or written by this process
    std::string lastReadNote;  // the last stderr line about reading (said once)
    bool writeNoted = false;   // a failed write was told; told again only after a success
};
State& Registry() {
    static State state;
    return state;
}

std::string Lower(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

Value* FindValue(Key& key, const std::string& name) {
    for (Value& v : key.values)
        if (Lower(v.name) == Lower(name)) return &v;
    return nullptr;
}

// ---- the file's text --------------------------------------------------------------------

// A quoted text: `\\`, `\"` and `\xHH` for the control bytes, UTF-8 otherwise.
std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b == 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted text at line[*at]; *at moves past it. False when it is not one.
bool Unquote(const std::string& line, size_t* at, std::string* out) {
    size_t i = *at;
    if (i >= line.size() || line[i] != '"') return false;
    out->clear();
    for (++i; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            *at = i + 1;
            return true;
        }
        if (c != '\\') {
            *out += c;
            continue;
        }
        if (++i >= line.size()) return false;
        if (line[i] == '\\' || line[i] == '"') {
            *out += line[i];
        } else if (line[i] == 'x' && i + 2 < line.size() && HexDigit(line[i + 1]) >= 0 &&
                   HexDigit(line[i + 2]) >= 0) {
            *out += static_cast<char>(HexDigit(line[i + 1]) * 16 + HexDigit(line[i + 2]));
            i += 2;
        } else {
            return false;
        }
    }
    return false;
}

std::string Render(const Hive& hive) {
    std::string text = kHeader;
    for (const auto& [lower, key] : hive) {
        text += "\n[" + key.path + "]\n";
        for (const Value& v : key.values) {
            text += Quote(v.name) + "=";
            if (v.type == REG_DWORD) {
                char hex[20];
                std::snprintf(hex, sizeof hex, "dword:%08x", static_cast<unsigned>(v.number));
                text += hex;
            } else {
                text += Quote(platform::ToUtf8(v.text).value_or(""));
            }
            text += "\n";
        }
    }
    return text;
}

// Parses the file's text. On a line that is none of ours: nullopt, *badLine its number.
std::optional<Hive> Parse(const std::string& text, int* badLine) {
    Hive hive;
    Key* key = nullptr;
    int number = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        *badLine = number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (!platform::FromUtf8(line)) return std::nullopt;
        if (line[0] == '[') {
            if (line.size() < 3 || line.back() != ']') return std::nullopt;
            const std::string path = line.substr(1, line.size() - 2);
            const std::string root = std::string(kRootName) + "\\";
            if (Lower(path).rfind(Lower(root), 0) != 0 || path.size() == root.size())
                return std::nullopt;
            Key& k = hive[Lower(path)];
            if (k.path.empty()) k.path = path;
            key = &k;
            continue;
        }
        Value v;
        size_t at = 0;
        if (key == nullptr || !Unquote(line, &at, &v.name) || at >= line.size() || line[at] != '=')
            return std::nullopt;
        ++at;
        std::string text8;
        if (Unquote(line, &at, &text8)) {
            if (at != line.size()) return std::nullopt;
            std::optional<std::u16string> wide = platform::FromUtf8(text8);
            if (!wide) return std::nullopt;
            v.type = REG_SZ;
            v.text = *wide;
        } else {
            const std::string word = "dword:";
            if (line.compare(at, word.size(), word) != 0 || line.size() - at - word.size() != 8)
                return std::nullopt;
            uint32_t n = 0;
            for (size_t i = at + word.size(); i < line.size(); ++i) {
                const int d = HexDigit(line[i]);
                if (d < 0) return std::nullopt;
                n = n * 16 + static_cast<uint32_t>(d);
            }
            v.type = REG_DWORD;
            v.number = n;
        }
        if (Value* old = FindValue(*key, v.name))
            *old = v;
        else
            key->values.push_back(v);
    }
    return hive;
}

// ---- where the file lives -----------------------------------------------------------------

std::string ConfigHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') return xdg;  // a relative value is to be ignored
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        const passwd* pw = getpwuid(getuid());
        home = pw != nullptr ? pw->pw_dir : nullptr;
    }
    return home != nullptr && home[0] != '\0' ? std::string(home) + "/.config" : "";
}

std::string Folder() {
    const std::string home = ConfigHome();
    return home.empty() ? "" : home + "/kavlon";
}

// Reads the file. Missing: an empty hive and no note. Unreadable or garbled: an empty hive
// and *note says why.
Hive ReadHive(std::string* note) {
    const std::string folder = Folder();
    if (folder.empty()) return {};
    const std::string path = folder + "/" + kFileName;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // No file there (nor the folder it would be in): a first start.
        if (errno != ENOENT && errno != ENOTDIR)
            *note = "cannot read " + path + ": " + std::strerror(errno);
        return {};
    }
    struct stat st {};
    std::string text;
    int err = 0;
    if (fstat(fd, &st) != 0) {
        err = errno;
    } else if (!S_ISREG(st.st_mode) || st.st_size > kMostBytes) {
        err = S_ISDIR(st.st_mode) ? EISDIR : EFBIG;
    } else {
        char buf[4096];
        for (;;) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0)
                text.append(buf, static_cast<size_t>(n));
            else if (n < 0 && errno == EINTR)
                continue;
            else {
                if (n < 0) err = errno;
                break;
            }
            if (text.size() > static_cast<size_t>(kMostBytes)) {
                err = EFBIG;
                break;
            }
        }
    }
    close(fd);
    if (err != 0) {
        *note = "cannot read " + path + ": " + std::strerror(err);
        return {};
    }
    int badLine = 0;
    std::optional<Hive> hive = Parse(text, &badLine);
    if (!hive) {
        *note = path + " is garbled at line " + std::to_string(badLine);
        return {};
    }
    return *hive;
}

// Makes the folder and its parents (mode 0700, as configuration folders are). 0 or errno.
int MakeFolder(const std::string& folder) {
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

int WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t w = write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return errno;
        done += static_cast<size_t>(w);
    }
    return 0;
}

// Writes the hive as the file, whole: a new file with a unique name beside it, synced,
// then renamed over it. 0 or errno; on failure the file is as it was.
int WriteHive(const std::string& folder, const Hive& hive) {
    std::string temp = folder + "/." + kFileName + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    int err = WriteAll(fd, Render(hive));
    if (err == 0 && fsync(fd) != 0) err = errno;
    if (close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
    const std::string path = folder + "/" + kFileName;
    if (err == 0 && rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) {
        unlink(temp.c_str());
        return err;
    }
    // The rename itself reaches the disk with the folder.
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 0;
}

// Changes one value in the file: under the folder's lock the file is read afresh (so a
// change another program made meanwhile stays), changed and written whole. 0 or errno.
int Store(const std::string& keyPath, const Value& value) {
    const std::string folder = Folder();
    if (folder.empty()) return ENOENT;
    if (int err = MakeFolder(folder)) return err;
    const std::string lockPath = folder + "/" + kLockName;
    const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) return errno;
    int err = 0;
    while (flock(lock, LOCK_EX) != 0) {
        if (errno != EINTR) {
            err = errno;
            break;
        }
    }
    if (err == 0) {
        std::string ignored;  // a garbled file was told at the start; it is replaced now
        Hive hive = ReadHive(&ignored);
        Key& key = hive[Lower(keyPath)];
        if (key.path.empty()) key.path = keyPath;
        if (Value* old = FindValue(key, value.name)) {
            const std::string name = old->name;  // the name keeps the case it was first given
            *old = value;
            old->name = name;
        } else {
            key.values.push_back(value);
        }
        err = WriteHive(folder, hive);
        if (err == 0) Registry().hive = hive;
    }
    close(lock);
    return err;
}

bool Live(HKEY key) { return Registry().open.count(key) != 0; }

// The path of `parent`\`subKey`; nullopt for an unknown parent or a bad name.
std::optional<std::string> PathOf(HKEY parent, LPCWSTR subKey) {
    std::string base;
    if (parent == HKEY_CURRENT_USER)
        base = kRootName;
    else if (Live(parent))
        base = parent->path;
    else
        return std::nullopt;
    if (subKey == nullptr || subKey[0] == 0) return base;
    std::optional<std::string> sub = platform::ToUtf8(subKey);
    if (!sub || sub->find_first_of("[]\n\r") != std::string::npos || sub->front() == '\\' ||
        sub->back() == '\\')
        return std::nullopt;
    return base + "\\" + *sub;
}

HKEY Hand(const std::string& path) {
    HKEY key = new HKEY__{path};
    Registry().open.insert(key);
    return key;
}

// Reads the file for a key being opened; what is wrong with it is told once.
void Load() {
    std::string note;
    Registry().hive = ReadHive(&note);
    if (!note.empty() && note != Registry().lastReadNote)
        platform::TellOnStderr(note + "; starting from the defaults");
    Registry().lastReadNote = note;
}

}  // namespace

std::string FilePath() {
    const std::string folder = Folder();
    return folder.empty() ? "" : folder + "/" + kFileName;
}

}  // namespace platform::registry

using namespace platform::registry;

namespace {

// What RegCreateKeyExW and RegOpenKeyExW check first: a place for the result, and a key
// path under a key that is there. ERROR_SUCCESS with *path set and the file read, or the
// error to return.
LONG KeyToOpen(HKEY parent, LPCWSTR subKey, HKEY* result, std::optional<std::string>* path) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    *path = PathOf(parent, subKey);
    if (!*path)
        return parent == HKEY_CURRENT_USER || Live(parent) ? ERROR_INVALID_PARAMETER
                                                           : ERROR_INVALID_HANDLE;
    Load();
    return ERROR_SUCCESS;
}

}  // namespace

LONG RegCreateKeyExW(HKEY parent, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM,
                     SECURITY_ATTRIBUTES*, HKEY* result, DWORD* disposition) {
    std::optional<std::string> path;
    if (const LONG refused = KeyToOpen(parent, subKey, result, &path)) return refused;
    // The key is made in the file with its first value: an empty key is not written.
    if (disposition != nullptr)
        *disposition = Registry().hive.count(Lower(*path)) != 0 ? REG_OPENED_EXISTING_KEY
                                                                : REG_CREATED_NEW_KEY;
    *result = Hand(*path);
    return ERROR_SUCCESS;
}

LONG RegOpenKeyExW(HKEY parent, LPCWSTR subKey, DWORD, REGSAM, HKEY* result) {
    std::optional<std::string> path;
    if (const LONG refused = KeyToOpen(parent, subKey, result, &path)) return refused;
    if (Registry().hive.count(Lower(*path)) == 0) return ERROR_FILE_NOT_FOUND;
    *result = Hand(*path);
    return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, LPCWSTR name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
    if (!Live(key)) return ERROR_INVALID_HANDLE;
    if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
    const std::optional<std::string> name8 = platform::ToUtf8(name != nullptr ? name : u"");
    if (!name8) return ERROR_FILE_NOT_FOUND;
    auto found = Registry().hive.find(Lower(key->path));
    if (found == Registry().hive.end()) return ERROR_FILE_NOT_FOUND;
    const Value* v = FindValue(found->second, *name8);
    if (v == nullptr) return ERROR_FILE_NOT_FOUND;
    std::vector<BYTE> bytes;
    if (v->type == REG_DWORD) {
        bytes.resize(sizeof(DWORD));
        std::memcpy(bytes.data(), &v->number, sizeof(DWORD));
    } else {
        bytes.resize((v->text.size() + 1) * sizeof(WCHAR));
        std::memcpy(bytes.data(), v->text.c_str(), bytes.size());
    }
    const DWORD need = static_cast<DWORD>(bytes.size());
    if (data != nullptr && *size < need) {
        *size = need;
        return ERROR_MORE_DATA;
    }
    if (data != nullptr) std::memcpy(data, bytes.data(), need);
    if (type != nullptr) *type = v->type;
    if (size != nullptr) *size = need;
    return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
    if (!Live(key)) return ERROR_INVALID_HANDLE;
    Value v;
    const std::optional<std::string> name8 = platform::ToUtf8(name != nullptr ? name : u"");
    if (!name8 || data == nullptr) return ERROR_INVALID_PARAMETER;
    v.name = *name8;
    v.type = type;
    if (type == REG_DWORD) {
        if (size != sizeof(DWORD)) return ERROR_INVALID_PARAMETER;
        std::memcpy(&v.number, data, sizeof(DWORD));
    } else if (type == REG_SZ) {
        if (size % sizeof(WCHAR) != 0) return ERROR_INVALID_PARAMETER;
        std::u16string text(size / sizeof(WCHAR), u'\0');
        std::memcpy(text.data(), data, size);
        text.resize(std::char_traits<char16_t>::length(text.c_str()));  // up to a terminator
        if (!platform::ToUtf8(text)) return ERROR_INVALID_PARAMETER;
        v.text = text;
    } else {
        return ERROR_NOT_SUPPORTED;
    }
    const int err = Store(key->path, v);
    if (err == 0) {
        Registry().writeNoted = false;
        return ERROR_SUCCESS;
    }
    if (!Registry().writeNoted) {
        const std::string folder = Folder();
        platform::TellOnStderr(
            "cannot save settings in " +
            (folder.empty() ? std::string("a configuration folder (no HOME)") : folder) + ": " +
            std::strerror(err) + "; changes are not kept");
        Registry().writeNoted = true;
    }
    return static_cast<LONG>(err == ENOSPC || err == EDQUOT ? ERROR_DISK_FULL
                                                            : ERROR_ACCESS_DENIED);
}

LONG RegCloseKey(HKEY key) {
    if (!Live(key)) return ERROR_INVALID_HANDLE;
    Registry().open.erase(key);
    delete key;
    return ERROR_SUCCESS;
}
