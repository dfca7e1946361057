// The registry on real files: values kept in the user's configuration folder, a garbled or
// unreadable file taken as empty with one line on stderr, a folder that cannot be written,
// and two processes saving at once.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/registry.h"
#include "platform/wince.h"
#include "support/files.h"
#include "support/stderr.h"

namespace {

const WCHAR kKey[] = u"Software\\Kavlon";

// Points XDG_CONFIG_HOME at `path` for as long as it lives.
class ConfigHome {
public:
    explicit ConfigHome(const std::string& path) : was_(std::getenv("XDG_CONFIG_HOME")) {
        setenv("XDG_CONFIG_HOME", path.c_str(), 1);
    }
    ~ConfigHome() { setenv("XDG_CONFIG_HOME", was_.c_str(), 1); }
    ConfigHome(const ConfigHome&) = delete;
    ConfigHome& operator=(const ConfigHome&) = delete;

private:
    std::string was_;  // test_main.cpp sets a scratch folder for every test program
};

HKEY OpenKavlonKey() {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    return key;
}

LONG SetNumber(HKEY key, const WCHAR* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value);
}
LONG SetText(HKEY key, const WCHAR* name, const std::u16string& text) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}
// The value as a number, or the sentinel 0xDEADBEEF when the query failed.
DWORD Number(HKEY key, const WCHAR* name) {
    DWORD value = 0xDEADBEEF, type = 0, size = sizeof value;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
        ERROR_SUCCESS)
        return 0xDEADBEEF;
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    return value;
}

TEST(Registry, KeepsNumbersAndTextsInAFileAPersonCanRead) {
    TempDir dir;
    ConfigHome home(dir.File("config"));
    HKEY key = OpenKavlonKey();
    EXPECT_EQ(SetNumber(key, u"Speed", 1500000), ERROR_SUCCESS);
    EXPECT_EQ(SetText(key, u"Port", u"/dev/serial/by-id/usb-\"FTDI\"\\ä\x01"), ERROR_SUCCESS);
    EXPECT_EQ(SetNumber(key, u"speed", 9600), ERROR_SUCCESS);  // names ignore case
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);

    EXPECT_EQ(platform::registry::FilePath(), dir.File("config") + "/kavlon/registry.txt");
    const std::string text = ReadFileBytes(dir.File("config/kavlon/registry.txt"));
    EXPECT_NE(text.find("\n[HKEY_CURRENT_USER\\Software\\Kavlon]\n"
                        "\"Speed\"=dword:00002580\n"
                        "\"Port\"=\"/dev/serial/by-id/usb-\\\"FTDI\\\"\\\\\xC3\xA4\\x01\"\n"),
              std::string::npos)
        << text;
    struct stat st {};
    ASSERT_EQ(stat(dir.File("config/kavlon").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    HKEY again = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &again), ERROR_SUCCESS);
    EXPECT_EQ(Number(again, u"SPEED"), 9600u);
    // A text too long for the room: ERROR_MORE_DATA with the size it needs, data untouched.
    WCHAR small[4] = {u'x', u'x', u'x', u'x'};
    DWORD size = sizeof small, type = 0;
    EXPECT_EQ(RegQueryValueExW(again, u"Port", nullptr, &type, reinterpret_cast<BYTE*>(small), &size),
              ERROR_MORE_DATA);
    const std::u16string port = u"/dev/serial/by-id/usb-\"FTDI\"\\ä\x01";
    EXPECT_EQ(size, (port.size() + 1) * sizeof(WCHAR));
    EXPECT_EQ(small[0], u'x');
    std::vector<WCHAR> room(size / sizeof(WCHAR), u'x');
    EXPECT_EQ(RegQueryValueExW(again, u"Port", nullptr, &type, reinterpret_cast<BYTE*>(room.data()),
                               &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(std::u16string(room.data()), port);
    EXPECT_EQ(Number(again, u"Absent"), 0xDEADBEEFu);
    EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);

    HKEY other = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Other", 0, KEY_READ, &other),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(other, reinterpret_cast<HKEY>(1));
}

// A file that is none of ours is taken as empty, told once on stderr, never a crash; the
// next change writes a good file in its place.
TEST(Registry, AGarbledOrUnreadableFileMeansEmptyAndOneLine) {
    struct Row {
        const char* name;
        std::string bytes;       // the file's contents
        bool directory;          // a folder stands where the file should be
        const char* told;        // what the line says after the path
    };
    const std::string section = "[HKEY_CURRENT_USER\\Software\\Kavlon]\n";
    const Row rows[] = {
        {"binary junk", std::string("\x7F" "ELF\x02\x01\x01\x00\xFF\xFE", 10), false, "is garbled at line 1"},
        {"value before any key", "\"Speed\"=dword:00002580\n", false, "is garbled at line 1"},
        {"unterminated text", section + "\"Port\"=\"COM1:\n", false, "is garbled at line 2"},
        {"seven hex digits", section + "\"Speed\"=dword:0002580\n", false, "is garbled at line 2"},
        {"not hex", section + "\"Speed\"=dword:0000258g\n", false, "is garbled at line 2"},
        {"bad escape", section + "\"Port\"=\"a\\qb\"\n", false, "is garbled at line 2"},
        {"not UTF-8", section + "\"Port\"=\"\xC3\x28\"\n", false, "is garbled at line 2"},
        {"a key outside the user's", "[HKEY_LOCAL_MACHINE\\Software]\n", false, "is garbled at line 1"},
        {"cut off in the middle", section + "\"Spe", false, "is garbled at line 2"},
        {"a folder in its place", "", true, ": Is a directory"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TempDir dir;
        ConfigHome home(dir.File("c\x1B[31m"));  // control bytes in the path are escaped
        const std::string folder = dir.File("c\x1B[31m/kavlon");
        ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
        const std::string file = folder + "/registry.txt";
        if (r.directory) ASSERT_EQ(mkdir(file.c_str(), 0700), 0);
        else WriteFileBytes(file, r.bytes);

        HKEY key = nullptr;
        const std::string told = StderrOf([&] { key = OpenKavlonKey(); });
        const std::string shown = dir.File("c\\x1b[31m/kavlon/registry.txt");
        const std::string where = r.directory ? "cannot read " + shown : shown + " ";
        EXPECT_EQ(told, std::string(program_invocation_short_name) + ": " + where +
                            (r.directory ? r.told : r.told) + "; starting from the defaults\n");
        EXPECT_EQ(Number(key, u"Speed"), 0xDEADBEEFu);
        // The same fault is not told twice.
        HKEY second = nullptr;
        EXPECT_EQ(StderrOf([&] { second = OpenKavlonKey(); }), "");
        RegCloseKey(second);
        if (!r.directory) {
            EXPECT_EQ(SetNumber(key, u"Speed", 300), ERROR_SUCCESS);
            EXPECT_NE(ReadFileBytes(file).find(section + "\"Speed\"=dword:0000012c\n"),
                      std::string::npos);
        }
        RegCloseKey(key);
    }
}

// A folder that cannot be made or written: nothing is saved, one line on stderr for all the
// changes that fail, the calls fail and nothing is left behind.
TEST(Registry, AnUnwritableFolderKeepsNothingAndSaysSoOnce) {
    TempDir dir;
    WriteFileBytes(dir.File("plain"), "a file, not a folder");
    ConfigHome home(dir.File("plain/config"));
    HKEY key = OpenKavlonKey();
    std::string told = StderrOf([&] {
        EXPECT_EQ(SetNumber(key, u"Speed", 300), ERROR_ACCESS_DENIED);
        EXPECT_EQ(SetText(key, u"Port", u"COM2:"), ERROR_ACCESS_DENIED);
        EXPECT_EQ(SetNumber(key, u"Speed", 600), ERROR_ACCESS_DENIED);
    });
    EXPECT_EQ(told, std::string(program_invocation_short_name) + ": cannot save settings in " +
                        dir.File("plain/config/kavlon") + ": Not a directory; changes are not kept\n");
    EXPECT_EQ(Number(key, u"Speed"), 0xDEADBEEFu);
    EXPECT_EQ(ReadFileBytes(dir.File("plain")), "a file, not a folder");
    RegCloseKey(key);
}

// Two processes each saving 150 values, one after the other, while this one reads the
// file over and over: every read finds a whole file, and in the end both processes'
// values are all there (each change is made to the file as it is then).
TEST(Registry, TwoProcessesSavingAtOnceNeverTearTheFile) {
    TempDir dir;
    ConfigHome home(dir.File("config"));
    const int kEach = 150;
    std::vector<pid_t> children;
    for (int who = 0; who < 2; ++who) {
        const pid_t pid = fork();
        if (pid == 0) {
            HKEY key = OpenKavlonKey();
            int failed = 0;
            for (int i = 0; i < kEach; ++i) {
                const std::u16string name = (who == 0 ? u"A" : u"B") + Wide(std::to_string(i));
                if (SetNumber(key, name.c_str(), static_cast<DWORD>(i)) != ERROR_SUCCESS) ++failed;
            }
            _exit(failed == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    int reads = 0;
    bool torn = false;
    for (;;) {
        int alive = 0;
        for (pid_t pid : children) alive += waitpid(pid, nullptr, WNOHANG) == 0 ? 1 : 0;
        // waitpid reaped the ones that ended; their status is checked below through the file.
        const std::string text = ReadFileBytes(dir.File("config/kavlon/registry.txt"));
        if (!text.empty()) {
            ++reads;
            // A whole file ends with its last value's line.
            torn = torn || text.back() != '\n' || text.rfind("dword:") + 15 != text.size();
        }
        if (alive == 0) break;
    }
    EXPECT_FALSE(torn);
    EXPECT_GT(reads, 0);
    HKEY key = OpenKavlonKey();
    for (int i = 0; i < kEach; ++i) {
        const std::u16string a = u"A" + Wide(std::to_string(i));
        const std::u16string b = u"B" + Wide(std::to_string(i));
        EXPECT_EQ(Number(key, a.c_str()), static_cast<DWORD>(i));
        EXPECT_EQ(Number(key, b.c_str()), static_cast<DWORD>(i));
    }
    RegCloseKey(key);
}

}  // namespace
