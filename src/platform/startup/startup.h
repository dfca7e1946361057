// Start-up code shared by the executables (kavlon, kavlon-term): the command-line options
// every Linux program answers, the program's own options checked before anything is shown,
// and closing through the system on a signal.
#pragma once

#include <string>

namespace startup {

// The options a user may give. --help and --version are answered here. The program's own
// options (--port COMn:|PATH, --speed N, --framing 8N1, --flow MODE, --log FILE, each also
// as --opt=value, and --defaults) are checked with the program's readers of them
// (line/settings.h) and written to *commandLine in the form WinMain's command line has
// (NextArgument reads it: `--speed "57600"`, a quote in a value doubled); a relative
// --port path is made absolute, since it is kept for later runs. Any other argument is
// refused (call this once the toolkit has taken its own options out of argv). `program`
// is the name printed ("kavlon"), `about` the first lines of the help text.
//
// Returns -1 when the program should start, else the exit code to end with, having
// printed what it had to: 0 after --help or --version; 2 for an unknown option, a bad or
// missing value, with one line on standard error naming the option and the values it
// accepts ("kavlon: invalid value '9x' for --speed: a whole number of baud, 50 to
// 4000000"); an argument echoed there is escaped as platform::EscapeControls does it
// (control bytes, C1 controls and bytes outside valid UTF-8 as \xhh). The answer to --help or --version must reach standard output whole: when writing
// or closing it fails (a full disk, a closed descriptor) a line on standard error says so
// ("kavlon: write error: No space left on device") and the exit code is 1. Standard output
// is closed after either answer.
int AnswerOptions(int argc, char** argv, const char* program, const std::string& about,
                  std::u16string* commandLine);

// Which device COM<n>: (1..4) stands for now: its path (control bytes escaped as
// platform::EscapeControls does it), whether an environment variable named it and whether
// it is present; or that no device is present for it.
std::string DescribePort(int n);
// The lines of the help text telling that for each of COM1: to COM4:.
std::string DeviceLines();

// The product's description, some lines ending in '\n', as the manual page, the AppStream
// metadata, the package and the README give it (all made from or checked against
// data/blurb.txt): the first lines of each program's help text.
const char* ProductBlurb();

// The version of the registered version block, "1.0.0.1"; empty when there is none.
std::string VersionText();

// SIGINT, SIGTERM and SIGHUP close the program the way its window's close button does.
// The handler only records the signal and makes ClosingFd() readable; the executable's
// loop watches that descriptor and then calls CloseMainWindowOnSignal(). Further closing
// signals within kInsistAfterMs of the first (a logout sends SIGTERM and then SIGHUP) are
// taken by the close already asked for; one after that ends the process at once, by the
// signal's default action, as the close had its chance. Returns false when the handlers
// could not be set.
const int kInsistAfterMs = 3000;
bool CatchClosingSignals();
int ClosingFd();
// Takes what made ClosingFd() readable and asks the main window to close (WM_CLOSE).
// True when a closing signal had arrived.
bool CloseMainWindowOnSignal();

}  // namespace startup
