// Files through the platform layer: CreateFileW dispositions and failures, reading,
// writing (a full disk included), GetFileSize/SetFilePointer and exclusive opens.
// Everything runs on real files in a fresh temporary directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/wince.h"

namespace fs = std::filesystem;

namespace {

// A filler set into out-parameters and the last error before a call, so a later check shows
// whether the call wrote them at all, even when the right answer would be zero or ERROR_SUCCESS.
constexpr DWORD kDword = 0xDEADBEEF;
constexpr LONG kLong = 0x5A5A5A5A;
constexpr BYTE kByte = 0xA5;

// Widens each byte to one UTF-16 unit, which is right only for ASCII. The tests use it on the
// mkdtemp paths and plain names built here, which are ASCII.
std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Reads the whole file as binary bytes. A file that is missing or cannot be opened reads as an
// empty string.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates or empties the file and writes the bytes. The temporary stream closes at the end of the
// statement, so the bytes are on disk before the next line runs.
void Put(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// Every open in these tests goes through here: no security attributes, no template handle, and
// only the name, access, share mode and disposition vary.
HANDLE Open(const std::u16string& name, DWORD access, DWORD share, DWORD disposition) {
    return CreateFileW(name.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

constexpr DWORD kRW = GENERIC_READ | GENERIC_WRITE;

// Each test gets a fresh directory from mkdtemp, so files left by one test never meet another. If
// mkdtemp fails, the ASSERT in SetUp ends the test before it runs. TearDown removes the directory
// with everything in it.
class Files : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kavlon-files-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Path(const std::string& name) const { return dir_ / name; }
    // The UTF-16 form of a path inside the test directory, as CreateFileW takes it.
    std::u16string Name(const std::string& name) const { return U16(Path(name).string()); }
    // Relative names of everything under the directory. Tests compare two listings to show that a
    // failed call created nothing.
    std::set<std::string> Listing() const {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir_))
            names.insert(entry.path().lexically_relative(dir_).string());
        return names;
    }

    fs::path dir_;
};

TEST_F(Files, DispositionsCreateTruncateOrRefuse) {
    struct Row {
        const char* name;
        std::optional<std::string> before;  // file content before the call; nullopt: none
        DWORD disposition;
        bool opens;
        DWORD error;                       // GetLastError after the call
        std::optional<std::string> after;  // file content afterwards; nullopt: no file
    };
    const Row rows[] = {
        {"open always, missing: creates", std::nullopt, OPEN_ALWAYS, true, ERROR_SUCCESS, ""},
        {"open always, existing: keeps", "abc", OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "abc"},
        {"create always, missing", std::nullopt, CREATE_ALWAYS, true, ERROR_SUCCESS, ""},
        {"create always, existing: empties", "abc", CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
        {"create new, missing", std::nullopt, CREATE_NEW, true, ERROR_SUCCESS, ""},
        {"create new, existing: refused", "abc", CREATE_NEW, false, ERROR_FILE_EXISTS, "abc"},
        {"open existing, missing", std::nullopt, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND,
         std::nullopt},
        {"open existing, existing", "abc", OPEN_EXISTING, true, ERROR_SUCCESS, "abc"},
        {"truncate existing", "abc", TRUNCATE_EXISTING, true, ERROR_SUCCESS, ""},
        {"truncate existing, missing", std::nullopt, TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND,
         std::nullopt},
        {"disposition 0", "abc", 0, false, ERROR_INVALID_PARAMETER, "abc"},
        {"disposition 6", std::nullopt, 6, false, ERROR_INVALID_PARAMETER, std::nullopt},
    };
    // Each row starts from its own state: the file is removed, then written again only when the
    // row has content before the call.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const fs::path p = Path("f.log");
        fs::remove(p);
        if (r.before) Put(p, *r.before);
        // The filler shows that the call set the last error itself. A success that leaves the
        // error alone would still read as the filler and fail the check.
        SetLastError(kDword);
        const HANDLE h = Open(Name("f.log"), kRW, 0, r.disposition);
        EXPECT_EQ(GetLastError(), r.error);
        // A usable handle must be neither INVALID_HANDLE_VALUE nor null. Refused opens must return
        // exactly INVALID_HANDLE_VALUE.
        if (r.opens) {
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(CloseHandle(h), TRUE);
        } else {
            EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        }
        // A refused open must leave the file as it found it. For example, CREATE_NEW on "abc"
        // still reads "abc", and OPEN_EXISTING on a missing file creates none.
        EXPECT_EQ(fs::exists(p), r.after.has_value());
        if (r.after) {
            EXPECT_EQ(Slurp(p), *r.after);
        }
    }
}

TEST_F(Files, AppendsAfterExistingContentAsTheLogDoes) {
    const std::string old(100, 'o');
    Put(Path("capture.log"), old);
    std::string added;
    // All 256 byte values, 0 and CR/LF included, show that writes pass bytes through unchanged.
    for (int i = 0; i < 256; ++i) added += static_cast<char>(i);

    const HANDLE h = Open(Name("capture.log"), kRW, 0, OPEN_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const DWORD size = GetFileSize(h, nullptr);
    EXPECT_EQ(size, 100u);
    // The log appends by moving to the old size before writing. SetFilePointer returns the new
    // position, 100.
    EXPECT_EQ(SetFilePointer(h, static_cast<LONG>(size), nullptr, FILE_BEGIN), 100u);
    DWORD written = kDword;
    EXPECT_EQ(WriteFile(h, added.data(), static_cast<DWORD>(added.size()), &written, nullptr),
              TRUE);
    EXPECT_EQ(written, 256u);
    EXPECT_EQ(CloseHandle(h), TRUE);
    EXPECT_EQ(Slurp(Path("capture.log")), old + added);
}

TEST_F(Files, ReadsUpToWhatIsAskedThenNothingAtTheEnd) {
    Put(Path("in.bin"), "0123456789");
    const HANDLE h = Open(Name("in.bin"), GENERIC_READ, 0, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    struct Step {
        DWORD want;
        std::string got;
    };
    // The steps share one handle, so the position advances. Four bytes give "0123", zero bytes
    // give nothing, asking for 100 gives the 6 left, and at the end a read still succeeds with 0.
    const Step steps[] = {{4, "0123"}, {0, ""}, {100, "456789"}, {10, ""}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.want);
        // The buffer is prefilled, so the check on buf[got] shows that nothing past the bytes read
        // was written.
        std::vector<char> buf(128, static_cast<char>(kByte));
        DWORD got = kDword;
        EXPECT_EQ(ReadFile(h, buf.data(), s.want, &got, nullptr), TRUE);
        ASSERT_EQ(got, s.got.size());
        EXPECT_EQ(std::string(buf.data(), got), s.got);
        EXPECT_EQ(buf[got], static_cast<char>(kByte));
    }
    EXPECT_EQ(CloseHandle(h), TRUE);
}

TEST_F(Files, FilePointerMovesAndSizeHasAHighWord) {
    Put(Path("f"), std::string(1000, 'x'));
    const HANDLE h = Open(Name("f"), kRW, 0, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD high = kDword;
    EXPECT_EQ(GetFileSize(h, &high), 1000u);
    EXPECT_EQ(high, 0u);

    struct Row {
        const char* name;
        LONG distance;
        std::optional<LONG> high;  // passed as distanceHigh when set
        DWORD method;
        DWORD result;
        LONG highAfter;  // *distanceHigh afterwards (kLong: untouched)
        DWORD error;
    };
    // The rows run in order on one handle, and FILE_CURRENT counts from the previous row: 10, then
    // +5 gives 15, then -15 gives 0. With a high word of 1, the position is 4 GiB + 2: the low
    // word 2 is returned and the high word stays 1.
    const Row rows[] = {
        {"begin", 10, std::nullopt, FILE_BEGIN, 10, 0, ERROR_SUCCESS},
        {"current forward", 5, std::nullopt, FILE_CURRENT, 15, 0, ERROR_SUCCESS},
        {"current back", -15, std::nullopt, FILE_CURRENT, 0, 0, ERROR_SUCCESS},
        {"end", 0, std::nullopt, FILE_END, 1000, 0, ERROR_SUCCESS},
        {"end minus", -1, std::nullopt, FILE_END, 999, 0, ERROR_SUCCESS},
        {"high word: 4 GiB + 2", 2, 1, FILE_BEGIN, 2, 1, ERROR_SUCCESS},
        {"high word zero", 7, 0, FILE_BEGIN, 7, 0, ERROR_SUCCESS},
        {"before the start fails", -2000, std::nullopt, FILE_END, INVALID_SET_FILE_POINTER, kLong,
         ERROR_INVALID_PARAMETER},
        {"negative 64-bit fails", 0, -1, FILE_BEGIN, INVALID_SET_FILE_POINTER, -1,
         ERROR_INVALID_PARAMETER},
        {"unknown method", 0, std::nullopt, 3, INVALID_SET_FILE_POINTER, kLong,
         ERROR_INVALID_PARAMETER},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Without a high word in the row, no pointer is passed, and the 32-bit distance alone
        // decides the move.
        LONG hi = r.high.value_or(kLong);
        SetLastError(kDword);
        EXPECT_EQ(SetFilePointer(h, r.distance, r.high ? &hi : nullptr, r.method), r.result);
        EXPECT_EQ(GetLastError(), r.error);
        if (r.high) {
            EXPECT_EQ(hi, r.highAfter);
        }
    }

    // Writing past 4 GiB makes a sparse file whose size needs the high word.
    LONG hi = 1;
    // Moving to 4 GiB + 5 and writing one byte makes the size 4 GiB + 6: low word 6, high word 1.
    // The file is sparse, so the disk does not need 4 GiB free.
    ASSERT_EQ(SetFilePointer(h, 5, &hi, FILE_BEGIN), 5u);
    DWORD written = 0;
    ASSERT_EQ(WriteFile(h, "z", 1, &written, nullptr), TRUE);
    high = kDword;
    EXPECT_EQ(GetFileSize(h, &high), 6u);
    EXPECT_EQ(high, 1u);
    EXPECT_EQ(CloseHandle(h), TRUE);
}

TEST_F(Files, FullDiskFailsWithDiskFull) {
    // Every write to /dev/full fails for want of space. The wrapper must report ERROR_DISK_FULL
    // and count no bytes written.
    const HANDLE h = Open(u"/dev/full", GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = kDword;
    EXPECT_EQ(WriteFile(h, "log bytes", 9, &written, nullptr), FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(CloseHandle(h), TRUE);
}

TEST_F(Files, FileThatCannotGrowReportsWhatGotThrough) {
    // A file-size limit of 100 bytes: the first write stops at the limit, the next one
    // fails, as a disk filling up in the middle of a write does.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    // Going past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. With the
    // signal ignored, the write returns an error instead.
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit small = old;
    // Only the soft limit is lowered, so the later setrlimit back to the old values needs no
    // privilege.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    const HANDLE h = Open(Name("big.log"), kRW, 0, CREATE_ALWAYS);
    DWORD written = kDword;
    const std::string bytes(150, 'b');
    const BOOL ok = WriteFile(h, bytes.data(), 150, &written, nullptr);
    const DWORD error = GetLastError();
    // The limit and the signal action are put back before any ASSERT, so a failing check cannot
    // leave the rest of the run under a 100-byte limit.
    CloseHandle(h);
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &previous, nullptr);

    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ok, FALSE);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_DISK_FULL));
    // A partial write reports the bytes that did get through, 100 of 150, even though the call as
    // a whole returns FALSE.
    EXPECT_EQ(written, 100u);
    EXPECT_EQ(fs::file_size(Path("big.log")), 100u);
}

TEST_F(Files, BadPathsFailClearlyAndCreateNothing) {
    Put(Path("plain"), "x");
    const std::set<std::string> before = Listing();
    // A path PATH_MAX + 10 bytes long, which is longer than the system takes, must fail with
    // ERROR_FILENAME_EXCED_RANGE.
    const std::u16string tooLong = Name(std::string(PATH_MAX + 10, 'a'));
    // A single component NAME_MAX + 1 bytes long, inside a path that is otherwise short, must fail
    // the same way.
    const std::u16string longComponent = Name(std::string(NAME_MAX + 1, 'b'));
    // An unpaired surrogate has no UTF-8 form. One with a unit after it and one at the end of the
    // name must both fail with ERROR_INVALID_NAME.
    const std::u16string loneHigh = Name("bad") + u'\xD800' + u"x";
    const std::u16string loneLow = Name("bad") + u'\xDC00';
    struct Row {
        const char* name;
        std::u16string path;
        DWORD access;
        DWORD disposition;
        DWORD error;
    };
    const Row rows[] = {
        {"a directory, read", U16(dir_.string()), GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"a directory, write", U16(dir_.string()), kRW, OPEN_ALWAYS, ERROR_ACCESS_DENIED},
        {"below a plain file", Name("plain/x.log"), kRW, OPEN_ALWAYS, ERROR_PATH_NOT_FOUND},
        {"in a missing directory", Name("nodir/x.log"), kRW, OPEN_ALWAYS, ERROR_FILE_NOT_FOUND},
        {"path longer than PATH_MAX", tooLong, kRW, OPEN_ALWAYS, ERROR_FILENAME_EXCED_RANGE},
        {"name longer than NAME_MAX", longComponent, kRW, CREATE_ALWAYS,
         ERROR_FILENAME_EXCED_RANGE},
        {"lone high surrogate", loneHigh, kRW, OPEN_ALWAYS, ERROR_INVALID_NAME},
        {"lone low surrogate", loneLow, kRW, OPEN_ALWAYS, ERROR_INVALID_NAME},
        {"truncate without write access", Name("plain"), GENERIC_READ, CREATE_ALWAYS,
         ERROR_ACCESS_DENIED},
        {"empty name", u"", kRW, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SetLastError(kDword);
        // Each bad path must fail. The listing and the plain file's content are checked after
        // every row, so a row that creates or truncates something is caught at that row.
        EXPECT_EQ(Open(r.path, r.access, 0, r.disposition), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), r.error);
        EXPECT_EQ(Listing(), before);
        EXPECT_EQ(Slurp(Path("plain")), "x");
    }
    SetLastError(kDword);
    // A null name pointer is rejected as a parameter error, not as a missing file.
    EXPECT_EQ(CreateFileW(nullptr, kRW, 0, nullptr, OPEN_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Files, UnwritablePlaceIsRefused) {
    // sysfs refuses new files even to root, unlike a chmod 000 directory.
    if (!fs::is_directory("/sys/kernel")) GTEST_SKIP() << "no sysfs";
    SetLastError(kDword);
    EXPECT_EQ(Open(u"/sys/kavlon-capture.log", kRW, 0, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(fs::exists("/sys/kavlon-capture.log"));
}

TEST_F(Files, Utf16NamesBecomeUtf8OnDisk) {
    const std::u16string name = U16(dir_.string()) + u"/Messung \u00E4\u00DF \U0001F600.log";
    const HANDLE h = Open(name, kRW, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CloseHandle(h), TRUE);
    // The name is stored on disk as UTF-8: ä and ß take two bytes each, and U+1F600, a surrogate
    // pair in UTF-16, takes four.
    EXPECT_EQ(Listing(), std::set<std::string>{"Messung \xC3\xA4\xC3\x9F \xF0\x9F\x98\x80.log"});
}

TEST_F(Files, ExclusiveOpenKeepsOthersOutUntilClosed) {
    Put(Path("held.log"), "keep me");
    const HANDLE h = Open(Name("held.log"), kRW, 0, OPEN_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);

    struct Row {
        const char* name;
        DWORD share;
        DWORD disposition;
    };
    // With the file held exclusively, every other open must fail with a sharing violation,
    // whatever share mode the newcomer asks for. CREATE_ALWAYS must be refused before it empties
    // the file, as the content check after each row shows.
    const Row rows[] = {{"exclusive open", 0, OPEN_ALWAYS},
                        {"shared open", 1, OPEN_EXISTING},
                        {"create always must not empty it", 0, CREATE_ALWAYS}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SetLastError(kDword);
        EXPECT_EQ(Open(Name("held.log"), kRW, r.share, r.disposition), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(Slurp(Path("held.log")), "keep me");
    }

    // Another program that uses flock is kept out as well.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = open(Path("held.log").c_str(), O_RDWR);
        // The child tries a non-blocking flock on its own descriptor. It exits 0 only when the
        // lock is busy, because a failed check inside the child would not reach the parent's test
        // result.
        _exit(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the lock did not keep it out";

    EXPECT_EQ(CloseHandle(h), TRUE);
    const HANDLE again = Open(Name("held.log"), kRW, 0, OPEN_ALWAYS);
    // CloseHandle must release the lock, so a new exclusive open succeeds.
    EXPECT_NE(again, INVALID_HANDLE_VALUE) << "the lock outlived CloseHandle";
    EXPECT_EQ(CloseHandle(again), TRUE);
}

TEST_F(Files, SharedOpensCoexist) {
    // Two opens with share mode 1 coexist and get distinct handles. Once the file is shared, an
    // exclusive open must still be refused.
    const HANDLE a = Open(Name("shared"), kRW, 1, OPEN_ALWAYS);
    const HANDLE b = Open(Name("shared"), GENERIC_READ, 1, OPEN_EXISTING);
    EXPECT_NE(a, INVALID_HANDLE_VALUE);
    EXPECT_NE(b, INVALID_HANDLE_VALUE);
    EXPECT_NE(a, b);
    SetLastError(kDword);
    EXPECT_EQ(Open(Name("shared"), kRW, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(CloseHandle(a), TRUE);
    EXPECT_EQ(CloseHandle(b), TRUE);
}

TEST_F(Files, CallsOnWrongOrDeadHandlesFailAndTouchNothing) {
    Put(Path("r"), "data");
    const HANDLE readOnly = Open(Name("r"), GENERIC_READ, 0, OPEN_EXISTING);
    const HANDLE writeOnly = Open(Name("w"), GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(readOnly, INVALID_HANDLE_VALUE);
    ASSERT_NE(writeOnly, INVALID_HANDLE_VALUE);
    const HANDLE closed = Open(Name("c"), kRW, 0, CREATE_ALWAYS);
    ASSERT_EQ(CloseHandle(closed), TRUE);

    struct Row {
        const char* name;
        HANDLE h;
        DWORD readError, writeError, sizeError;
    };
    // ERROR_SUCCESS in a column means that call is skipped for the row. Dead handles fail all
    // three calls with ERROR_INVALID_HANDLE, while live handles fail only the access they lack.
    const Row rows[] = {
        {"invalid handle value", INVALID_HANDLE_VALUE, ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE,
         ERROR_INVALID_HANDLE},
        {"null", nullptr, ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE},
        {"closed", closed, ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE},
        {"never issued", reinterpret_cast<HANDLE>(uintptr_t{4096}), ERROR_INVALID_HANDLE,
         ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE},
        {"read on write-only", writeOnly, ERROR_ACCESS_DENIED, ERROR_SUCCESS, ERROR_SUCCESS},
        {"write on read-only", readOnly, ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_SUCCESS},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.readError != ERROR_SUCCESS) {
            BYTE buf[8];
            std::fill(std::begin(buf), std::end(buf), kByte);
            DWORD got = kDword;
            SetLastError(kDword);
            EXPECT_EQ(ReadFile(r.h, buf, sizeof buf, &got, nullptr), FALSE);
            EXPECT_EQ(GetLastError(), r.readError);
            EXPECT_EQ(got, 0u);
            // A failed read must leave the caller's buffer as it was and report 0 bytes.
            EXPECT_TRUE(
                std::all_of(std::begin(buf), std::end(buf), [](BYTE b) { return b == kByte; }));
        }
        if (r.writeError != ERROR_SUCCESS) {
            DWORD written = kDword;
            SetLastError(kDword);
            EXPECT_EQ(WriteFile(r.h, "x", 1, &written, nullptr), FALSE);
            EXPECT_EQ(GetLastError(), r.writeError);
            EXPECT_EQ(written, 0u);
        }
        if (r.sizeError != ERROR_SUCCESS) {
            DWORD high = kDword;
            LONG distanceHigh = kLong;
            EXPECT_EQ(GetFileSize(r.h, &high), INVALID_FILE_SIZE);
            EXPECT_EQ(GetLastError(), r.sizeError);
            // A failed GetFileSize must leave the caller's high word untouched, and a failed
            // SetFilePointer must leave its distanceHigh untouched.
            EXPECT_EQ(high, kDword);
            EXPECT_EQ(SetFilePointer(r.h, 0, &distanceHigh, FILE_BEGIN), INVALID_SET_FILE_POINTER);
            EXPECT_EQ(distanceHigh, kLong);
            SetLastError(kDword);
            // Closing a handle that is already closed, or never issued, must fail rather than
            // close something else.
            EXPECT_EQ(CloseHandle(r.h), FALSE);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        }
    }
    EXPECT_EQ(Slurp(Path("r")), "data");
    EXPECT_EQ(CloseHandle(readOnly), TRUE);
    EXPECT_EQ(CloseHandle(writeOnly), TRUE);
}

TEST_F(Files, PipeWithoutReaderFailsInsteadOfEndingTheProgram) {
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    // The reader opens before the writer, because a FIFO writer with no reader open would block or
    // fail at open.
    const HANDLE reader = Open(Name("pipe"), GENERIC_READ, 1, OPEN_EXISTING);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    const HANDLE writer = Open(Name("pipe"), GENERIC_WRITE, 1, OPEN_EXISTING);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);

    DWORD written = kDword;
    ASSERT_EQ(WriteFile(writer, "abc", 3, &written, nullptr), TRUE);
    BYTE buf[8] = {};
    DWORD got = kDword;
    EXPECT_EQ(ReadFile(reader, buf, sizeof buf, &got, nullptr), TRUE);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "abc");
    got = kDword;
    // A read of an empty pipe that still has a writer returns at once with 0 bytes instead of
    // waiting.
    EXPECT_EQ(ReadFile(reader, buf, sizeof buf, &got, nullptr), TRUE)
        << "an empty pipe must not block";
    EXPECT_EQ(got, 0u);

    ASSERT_EQ(CloseHandle(reader), TRUE);
    written = kDword;
    // With no reader left, the write fails with ERROR_WRITE_FAULT, and sigpending shows that no
    // SIGPIPE was left waiting to end the program.
    EXPECT_EQ(WriteFile(writer, "abc", 3, &written, nullptr), FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
    EXPECT_EQ(written, 0u);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "SIGPIPE left pending";
    EXPECT_EQ(CloseHandle(writer), TRUE);
}

}  // namespace
