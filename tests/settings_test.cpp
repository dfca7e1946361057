// Settings kept between runs: what one run sets (in the window or on its command line) is
// what the next run opens with; a garbled file or --defaults starts from the defaults; the
// framing the serial layer asks for, which a pty opens with but does not keep.
#include <gtest/gtest.h>
#include <termios.h>

#include <string>
#include <vector>

#include "line/settings.h"
#include "platform/posix/testing.h"
#include "program_fixture.h"
#include "support/stderr.h"
#include "ui/commandbar.h"

namespace {

bool Contains(const std::u16string& text, const std::u16string& part) {
    return text.find(part) != std::u16string::npos;
}

TEST(KeptSettings, WhatOneRunSetsTheNextRunOpensWith) {
    ScratchConfig config;
    Pty device;  // named by its path, not through KAVLON_COMn
    ASSERT_TRUE(device.ok());
    const std::u16string path = Wide(device.Path());
    const std::u16string commandLine = u"--port " + path + u" --framing 8N2 --flow xonxoff";
    {
        Program first(Com1::Absent, [&] { terminal.commandLine = commandLine.c_str(); }, true);
        ASSERT_TRUE(first.started());
        EXPECT_TRUE(Contains(History(), u"\nÖffne " + path + u" 8N2\rPort geöffnet.\r"));
        first.Choose(terminal.hBaudCombo, ID_BAUD_COMBO, 15);  // 57600 Baud
        first.Command(ID_LOCAL_ECHO);
        first.Command(ID_HEXDUMP);
    }
    Program second(Com1::Absent, {}, true);
    ASSERT_TRUE(second.started());
    EXPECT_EQ(std::u16string(terminal.portName), path);
    EXPECT_EQ(terminal.baudRate, 57600u);
    EXPECT_TRUE(Contains(History(), u"\nÖffne " + path + u" 8N2\rPort geöffnet.\r")) << "opened";
    EXPECT_EQ(terminal.localEcho, 1);
    EXPECT_EQ(terminal.hexDump, 1);
    EXPECT_EQ(terminal.inputFilter, 0);
    EXPECT_TRUE(Program::Checked(ID_LOCAL_ECHO));
    EXPECT_TRUE(Program::Checked(ID_HEXDUMP));
    // The boxes show what is in force: 57600 and the device's path.
    EXPECT_EQ(SendMessageW(terminal.hBaudCombo, CB_GETCURSEL, 0, 0), 15);
    EXPECT_EQ(SendMessageW(terminal.hPortCombo, CB_GETCURSEL, 0, 0), 4);
    termios t{};
    ASSERT_EQ(tcgetattr(device.master(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B57600));
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
}

// Framings a pty does not keep (its driver forces 8 bits without parity on every set)
// open on it all the same, and what the serial layer asked for is checked where it was
// decided: in the request recorded on its way to the driver. Mark parity goes through
// CMSPAR; a speed the table does not hold gets an entry of its own in the box. What was
// asked for is kept as a change in the window is.
TEST(KeptSettings, SevenBitAndParityFramingsOpenOnAPtyAsAskedFor) {
    struct Row {
        const char* name;
        std::u16string options;   // after --port <the pty>
        std::u16string framing;   // as the open names it
        uint32_t cflag;           // the request's CSIZE, PARENB, PARODD, CMSPAR, CRTSCTS
        uint32_t speed;           // the request's speed
        LRESULT speedBox;         // the speed box's selection
        std::vector<std::string> kept;  // lines of the kept file afterwards
    };
    const Row rows[] = {
        {"7E1", u"--framing 7E1", u"7E1", CS7 | PARENB, 9600, 10,
         {"\"DataBits\"=dword:00000007\n", "\"Parity\"=dword:00000002\n"}},
        {"7M1 at a speed off the table, with RTS/CTS",
         u"--speed 1234567 --framing 7M1 --flow rtscts", u"7M1",
         CS7 | PARENB | PARODD | CMSPAR | CRTSCTS, 1234567, kBaudRateCount,
         {"\"Speed\"=dword:0012d687\n", "\"DataBits\"=dword:00000007\n",
          "\"Parity\"=dword:00000003\n"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ScratchConfig config;
        Pty device;
        ASSERT_TRUE(device.ok());
        const std::u16string path = Wide(device.Path());
        const std::u16string commandLine = u"--port " + path + u" " + r.options;
        std::unique_ptr<Program> program;
        const std::string told = StderrOf([&] {
            program = std::make_unique<Program>(
                Com1::Absent, [&] { terminal.commandLine = commandLine.c_str(); }, true);
        });
        ASSERT_TRUE(program->started());
        const platform::testing::LineRequest asked = platform::testing::LastLineRequest();
        EXPECT_EQ(asked.cflag & (CSIZE | PARENB | PARODD | CMSPAR | CRTSCTS), r.cflag);
        EXPECT_EQ(asked.ospeed, r.speed);
        EXPECT_TRUE(Contains(History(), u"\nÖffne " + path + u" " + r.framing + u"\rPort geöffnet.\r"))
            << "opened";
        EXPECT_EQ(told.find("refused"), std::string::npos) << told;
        EXPECT_NE(terminal.hPort, INVALID_HANDLE_VALUE);
        EXPECT_EQ(SendMessageW(terminal.hBaudCombo, CB_GETCURSEL, 0, 0), r.speedBox);
        program.reset();
        const std::string kept = ReadFileBytes(config.File());
        for (const std::string& line : r.kept) EXPECT_NE(kept.find(line), std::string::npos) << kept;
    }
}

// What starts from the defaults: a garbled file (one line on stderr) and --defaults (the
// file is not read). The first start's history is today's.
TEST(KeptSettings, AGarbledFileOrDefaultsStartFromTheDefaults) {
    struct Row {
        const char* name;
        std::string file;
        const char16_t* commandLine;
        bool told;
    };
    const std::string kept =
        "[HKEY_CURRENT_USER\\Software\\Kavlon]\n\"Speed\"=dword:00000258\n\"LocalEcho\"=dword:00000001\n";
    const Row rows[] = {
        {"garbled", "[HKEY_CURRENT_USER\\Software\\Kavlon]\n\"Speed\"=dword:\x01\n", u"", true},
        {"--defaults", kept, u"--defaults", false},
        {"nothing kept", "", u"", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ScratchConfig config;
        if (!r.file.empty()) {
            ASSERT_EQ(system(("mkdir -p \"$XDG_CONFIG_HOME/kavlon\"")), 0);
            WriteFileBytes(config.File(), r.file);
        }
        std::unique_ptr<Program> program;
        const std::string told = StderrOf([&] {
            program = std::make_unique<Program>(
                Com1::Pty, [&] { terminal.commandLine = r.commandLine; }, true);
        });
        EXPECT_EQ(told.find("is garbled at line 2; starting from the defaults") != std::string::npos,
                  r.told)
            << told;
        EXPECT_EQ(History(), u"\nÖffne COM1: 8N1\rPort geöffnet.\r");
        EXPECT_EQ(terminal.baudRate, 9600u);
        EXPECT_EQ(terminal.localEcho, 0);
        program.reset();
        if (r.file == kept) {
            EXPECT_NE(ReadFileBytes(config.File()).find(kept), std::string::npos);
        }
    }
}

}  // namespace
