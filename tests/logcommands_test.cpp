// The logging commands on real files: choosing, opening, starting, ending and closing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/commands.h"
#include "program_fixture.h"

namespace {

const std::u16string kNoLogFile = u"\r\nEs ist keine Logdatei ausgewählt!\r\n";

std::u16string EnabledText(const std::u16string& path) {
    return u"\r\nLog nach " + path + u" ist aktiviert.\r\n";
}

bool EndsWith(const std::u16string& text, const std::u16string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Exactly one repaint of the whole client area, with erase.
void ExpectOneFullRepaint(HWND hwnd) {
    std::vector<headless::Invalidation> seen = Program::TakeInvalidations();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(SameRect(seen[0].rect, ClientArea(hwnd)));
    EXPECT_TRUE(seen[0].erase);
}

TEST(LogCommands, NewLogfileThenStartLogging) {
    TempDir dir;
    const std::string p = dir.File("capture.log");
    Program program;
    SetFocus(nullptr);
    Program::TakeInvalidations();

    headless::ScriptSaveDialog(Wide(p));
    EXPECT_EQ(program.Command(ID_NEW_LOGFILE), 0);
    ExpectOneFullRepaint(program.hwnd());
    EXPECT_NE(terminal.hLogFile, INVALID_HANDLE_VALUE);
    EXPECT_EQ(terminal.loggingOn, 0);
    EXPECT_EQ(ReadFileBytes(p), "");  // created, empty

    EXPECT_EQ(program.Command(ID_START_LOGGING), 0);
    ExpectOneFullRepaint(program.hwnd());
    EXPECT_EQ(terminal.loggingOn, 1);
    // The texts "\r\nNew Logfile = ", P, "\r\nLog nach ", P, " ist aktiviert.\r\n".
    EXPECT_TRUE(
        EndsWith(History(), u"\r\nNew Logfile = " + Wide(p) + EnabledText(Wide(p))));
    EXPECT_EQ(GetFocus(), nullptr);  // no logging command moves the focus

    program.Receive("line 1\r\n\x11");
    Program::TakeInvalidations();
    EXPECT_EQ(program.Command(ID_CLOSE_LOGFILE), 0);
    EXPECT_TRUE(Program::TakeInvalidations().empty());
    EXPECT_EQ(terminal.loggingOn, 0);
    EXPECT_EQ(terminal.hLogFile, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadFileBytes(p), "line 1\r\n\x11");
}

TEST(LogCommands, StartLoggingWithoutAFile) {
    Program program;
    Program::TakeInvalidations();
    EXPECT_EQ(program.Command(ID_START_LOGGING), 0);
    EXPECT_EQ(History(), u"\nÖffne COM1: 8N1\rPort geöffnet.\r" + kNoLogFile);
    EXPECT_EQ(terminal.loggingOn, 0);
    ExpectOneFullRepaint(program.hwnd());
}

// End Logging keeps the file open and its pending bytes waiting; Start Logging continues
// the same file.
TEST(LogCommands, EndThenStartContinuesTheSameFile) {
    TempDir dir;
    const std::string p = dir.File("run.log");
    Program program;
    program.LogTo(p);
    program.Receive("one");

    const std::u16string before = History();
    Program::TakeInvalidations();
    EXPECT_EQ(program.Command(ID_END_LOGGING), 0);
    EXPECT_EQ(terminal.loggingOn, 0);
    EXPECT_EQ(History(), before);
    EXPECT_TRUE(Program::TakeInvalidations().empty());
    EXPECT_NE(terminal.hLogFile, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadFileBytes(p), "");  // "one" still pending

    program.Receive("two");
    program.Command(ID_START_LOGGING);
    EXPECT_TRUE(EndsWith(History(), EnabledText(Wide(p))));
    program.Receive("three");
    program.Command(ID_CLOSE_LOGFILE);
    EXPECT_EQ(ReadFileBytes(p), "onethree");
}

// Both commands open the chosen file for appending and name it in the history.
TEST(LogCommands, NewAndOpenAppendToAnExistingFile) {
    struct Row {
        const char* name;
        WORD id;
        std::u16string label;
    };
    const Row rows[] = {
        {"New Logfile", ID_NEW_LOGFILE, u"\r\nNew Logfile = "},
        {"Open Logfile", ID_OPEN_LOGFILE, u"\r\nOpen Logfile = "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string p = dir.File("existing.log");
        WriteFileBytes(p, "old contents\n");
        Program program;
        headless::ScriptSaveDialog(Wide(p));
        program.Command(row.id);
        EXPECT_TRUE(EndsWith(History(), row.label + Wide(p)));
        program.Command(ID_START_LOGGING);
        EXPECT_TRUE(EndsWith(History(), EnabledText(Wide(p))));
        program.Receive("new");
        program.Close();
        EXPECT_EQ(ReadFileBytes(p), "old contents\nnew");
    }
}

// Open Logfile while P is being written: P gets what was captured before and is closed
// with logging off; after Start Logging the bytes go to Q, the file the text names.
TEST(LogCommands, OpenLogfileSwitchesTheFile) {
    TempDir dir;
    const std::string p = dir.File("p.log");
    const std::string q = dir.File("q.log");
    Program program;
    program.LogTo(p);
    program.Receive("before");

    Program::TakeInvalidations();
    headless::ScriptSaveDialog(Wide(q));
    EXPECT_EQ(program.Command(ID_OPEN_LOGFILE), 0);
    ExpectOneFullRepaint(program.hwnd());
    EXPECT_TRUE(EndsWith(History(), u"\r\nOpen Logfile = " + Wide(q)));
    EXPECT_EQ(terminal.loggingOn, 0);
    EXPECT_EQ(ReadFileBytes(p), "before");

    program.Receive("unlogged");
    program.Command(ID_START_LOGGING);
    EXPECT_TRUE(EndsWith(History(), EnabledText(Wide(q))));
    program.Receive("after");
    program.Close();
    EXPECT_EQ(ReadFileBytes(p), "before");
    EXPECT_EQ(ReadFileBytes(q), "after");
}

// A cancelled dialog changes nothing: the open file, logging, the name, the history.
TEST(LogCommands, CancelledDialogChangesNothing) {
    TempDir dir;
    const std::string p = dir.File("kept.log");
    Program program;
    program.LogTo(p);
    const HANDLE file = terminal.hLogFile;
    for (WORD id : std::vector<WORD>{ID_NEW_LOGFILE, ID_OPEN_LOGFILE}) {
        SCOPED_TRACE(id);
        const std::u16string history = History();
        Program::TakeInvalidations();
        const size_t dialogs = headless::SaveDialogCalls().size();
        EXPECT_EQ(program.Command(id), 0);  // nothing scripted: the dialog is cancelled
        EXPECT_EQ(headless::SaveDialogCalls().size(), dialogs + 1);
        EXPECT_EQ(History(), history);
        EXPECT_TRUE(Program::TakeInvalidations().empty());
        EXPECT_EQ(terminal.hLogFile, file);
        EXPECT_EQ(terminal.loggingOn, 1);
        EXPECT_EQ(std::u16string(terminal.logFileName), Wide(p));
    }
    program.Receive("still");
    program.Close();
    EXPECT_EQ(ReadFileBytes(p), "still");
}

// A file that cannot be created (its folder is missing): the text names it and says
// " ...Fehler!", as a failed port open does; no file is open, and Start Logging says that
// none is chosen. A file open before is closed first, with what it had captured.
TEST(LogCommands, NewOrOpenLogfileThatCannotBeOpenedSaysSo) {
    struct Row {
        const char* name;
        WORD id;
        std::u16string label;
        bool loggingBefore;  // logging to another file when the command comes
    };
    const Row rows[] = {
        {"New Logfile", ID_NEW_LOGFILE, u"\r\nNew Logfile = ", false},
        {"Open Logfile", ID_OPEN_LOGFILE, u"\r\nOpen Logfile = ", false},
        {"New Logfile while logging", ID_NEW_LOGFILE, u"\r\nNew Logfile = ", true},
        {"Open Logfile while logging", ID_OPEN_LOGFILE, u"\r\nOpen Logfile = ", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string before = dir.File("before.log");
        const std::string p = dir.File("missing-dir/x.log");
        Program program;
        if (row.loggingBefore) {
            program.LogTo(before);
            program.Receive("kept");
        }
        SetHistory(u"");
        Program::TakeInvalidations();

        headless::ScriptSaveDialog(Wide(p));
        EXPECT_EQ(program.Command(row.id), 0);
        EXPECT_EQ(History(), row.label + Wide(p) + u" ...Fehler!\r");
        ExpectOneFullRepaint(program.hwnd());
        EXPECT_EQ(terminal.hLogFile, INVALID_HANDLE_VALUE);
        EXPECT_EQ(terminal.loggingOn, 0);
        if (row.loggingBefore) {
            EXPECT_EQ(ReadFileBytes(before), "kept");
        }

        program.Command(ID_START_LOGGING);
        EXPECT_EQ(History(), row.label + Wide(p) + u" ...Fehler!\r" + kNoLogFile);
        EXPECT_EQ(terminal.loggingOn, 0);
        program.Receive("lost");
        EXPECT_EQ(terminal.logCount, 0);
    }
}

TEST(LogCommands, DialogRecordIsFilledBeforeEveryUse) {
    TempDir dir;
    const std::string p = dir.File("first.log");
    Program program;
    headless::ScriptSaveDialog(Wide(p));
    program.Command(ID_NEW_LOGFILE);
    // Stray values from an earlier use are cleared again.
    terminal.logDialog.nFilterIndex = 7;
    terminal.logDialog.lpstrInitialDir = u"/";
    terminal.logDialog.lCustData = 99;
    program.Command(ID_OPEN_LOGFILE);  // cancelled
    ASSERT_EQ(headless::SaveDialogCalls().size(), 2u);

    const char16_t filter[] = u"LogFiles(*.log)\0*.log\0All Files (*.*)\0*.*\0";
    const std::u16string expectedFilter(filter, sizeof filter / sizeof filter[0]);  // both zeros
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const OPENFILENAMEW& d = headless::SaveDialogCalls()[i];
        EXPECT_EQ(d.lStructSize, 76u);
        EXPECT_EQ(d.hwndOwner, program.hwnd());
        EXPECT_EQ(d.hInstance, nullptr);
        ASSERT_NE(d.lpstrFilter, nullptr);
        size_t n = 0;
        while (!(d.lpstrFilter[n] == 0 && d.lpstrFilter[n + 1] == 0)) ++n;
        EXPECT_EQ(std::u16string(d.lpstrFilter, n + 2), expectedFilter);
        EXPECT_EQ(d.lpstrCustomFilter, nullptr);
        EXPECT_EQ(d.nMaxCustFilter, 0u);
        EXPECT_EQ(d.nFilterIndex, 0u);
        EXPECT_EQ(d.lpstrFile, terminal.logFileName);
        EXPECT_EQ(d.nMaxFile, 260u);
        EXPECT_EQ(d.lpstrFileTitle, nullptr);
        EXPECT_EQ(d.nMaxFileTitle, 0u);
        EXPECT_EQ(d.lpstrInitialDir, nullptr);
        EXPECT_EQ(std::u16string(d.lpstrTitle), u"Select LogFile");
        EXPECT_EQ(d.Flags, 0x00203004u);
        EXPECT_EQ(d.nFileOffset, 0);
        EXPECT_EQ(d.nFileExtension, 0);
        EXPECT_EQ(std::u16string(d.lpstrDefExt), u"log");
        EXPECT_EQ(d.lCustData, 0);
        EXPECT_EQ(d.lpfnHook, nullptr);
        EXPECT_EQ(d.lpTemplateName, nullptr);
    }
    // The dialog starts from the name chosen last.
    EXPECT_EQ(std::u16string(terminal.logFileName), Wide(p));
}

}  // namespace
