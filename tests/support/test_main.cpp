// The test programs' start-up code: like the executables' main(), it hands the program's
// resources to the platform before anything runs the program.
#include <gtest/gtest.h>

#include "platform/core/core.h"
#include "ui/resources/resources.h"

int main(int argc, char** argv) {
    platform::RegisterResources(g_resourceTable, g_resourceCount);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
