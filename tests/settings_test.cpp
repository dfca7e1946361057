// Settings kept between runs: what one run sets (in the window or on its command line) is
// what the next run opens with; a garbled file or --defaults starts from the defaults; the
// framing the serial layer asks for, which a pty would not keep.
#include <gtest/gtest.h>
#include <termios.h>

#include <string>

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

// A speed and framing the table and a pty do not hold: the box gets an entry for the
// speed; the serial layer asks for 7 bits with mark parity (CMSPAR), which the pty refuses,
// so the open fails as any failed open does.
TEST(KeptSettings, MarkParityIsAskedForThroughCmsparAndARefusedFramingFailsTheOpen) {
    ScratchConfig config;
    const std::u16string commandLine = u"--speed 1234567 --framing 7M1 --flow rtscts";
    std::string told;
    std::unique_ptr<Program> program;
    told = StderrOf([&] {
        program = std::make_unique<Program>(
            Com1::Pty, [&] { terminal.commandLine = commandLine.c_str(); }, true);
    });
    ASSERT_TRUE(program->started());
    const platform::testing::LineRequest asked = platform::testing::LastLineRequest();
    EXPECT_EQ(asked.cflag & CSIZE, static_cast<uint32_t>(CS7));
    EXPECT_EQ(asked.cflag & (PARENB | PARODD | CMSPAR), static_cast<uint32_t>(PARENB | PARODD | CMSPAR));
    EXPECT_NE(asked.cflag & CRTSCTS, 0u);
    EXPECT_EQ(asked.ospeed, 1234567u);
    EXPECT_TRUE(Contains(History(), u"\nÖffne COM1: ...Fehler!\r"));
    EXPECT_NE(told.find("refused 1234567 baud 7M1"), std::string::npos) << told;
    EXPECT_EQ(terminal.hPort, INVALID_HANDLE_VALUE);
    EXPECT_EQ(SendMessageW(terminal.hBaudCombo, CB_GETCURSEL, 0, 0), kBaudRateCount);
    program.reset();
    // Kept as a change in the window is.
    const std::string kept = ReadFileBytes(config.File());
    EXPECT_NE(kept.find("\"Speed\"=dword:0012d687\n"), std::string::npos) << kept;
    EXPECT_NE(kept.find("\"Parity\"=dword:00000003\n"), std::string::npos) << kept;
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
