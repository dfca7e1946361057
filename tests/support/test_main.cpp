// The test programs' start-up code: like the executables' main(), it hands the program's
// resources to the platform before anything runs the program. Kept settings go to a
// scratch folder of this run's own, so no test reads or writes the user's ~/.config.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/core/core.h"
#include "support/files.h"
#include "ui/resources/resources.h"

int main(int argc, char** argv) {
    platform::RegisterResources(g_resourceTable, g_resourceCount);
    TempDir config;
    setenv("XDG_CONFIG_HOME", config.File("config").c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
