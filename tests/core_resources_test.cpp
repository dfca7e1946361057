// The core's resource table: it holds whatever table the start-up code registered and
// knows nothing of the program's own.
#include <gtest/gtest.h>

#include "platform/core/core.h"
#include "ui/resources/resources.h"

namespace {

// Puts the program's table back, as the test programs' start-up code registered it.
struct RestoreProgramResources {
    ~RestoreProgramResources() { platform::RegisterResources(g_resourceTable, g_resourceCount); }
};

const ACCEL kKeys[] = {{0, 'Q', 7}};
const ACCELDATA kAccel{kKeys, 1};
const MENUITEMDATA kItems[] = {{MF_POPUP | MF_END, 0, u"&Only"}};
const MENUDATA kMenu{kItems, 1};
const RESOURCEENTRY kTable[] = {
    {RT_ACCELERATOR_ID, 42, LANG_GERMAN_GERMANY, &kAccel},
    {RT_MENU_ID, 102, LANG_GERMAN_GERMANY, &kMenu},
};

TEST(CoreResources, LooksUpTheRegisteredTableOnly) {
    RestoreProgramResources restore;
    platform::RegisterResources(kTable, 2);

    HRSRC accel = FindResourceW(nullptr, MAKEINTRESOURCEW(42), RT_ACCELERATOR);
    ASSERT_NE(accel, nullptr);
    EXPECT_EQ(LoadResource(nullptr, accel), &kAccel);
    // Menu 102 is this table's, not the program's.
    EXPECT_EQ(LoadResource(nullptr, FindResourceW(nullptr, MAKEINTRESOURCEW(102), RT_MENU)), &kMenu);
    // The program's accelerator table (3) and icon (101) are not in it.
    SetLastError(0);
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(3), RT_ACCELERATOR), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(101)), nullptr);
}

TEST(CoreResources, NothingIsFoundBeforeATableIsRegistered) {
    RestoreProgramResources restore;
    platform::RegisterResources(nullptr, 0);
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(102), RT_MENU), nullptr);
    EXPECT_EQ(LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(3)), nullptr);
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(101)), nullptr);
}

}  // namespace
