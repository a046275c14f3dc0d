/*
 * Checks that devModePathFor keeps the module path up to its last slash or backslash and puts
 * dev_mode.json after it.
 */
#include "DevMode.h"

#include <gtest/gtest.h>

TEST(DevMode, PathBesideTheModule)
{
    EXPECT_EQ(pyvkm::devModePathFor("/opt/app/pyvkm_313.so"), "/opt/app/dev_mode.json");
    EXPECT_EQ(pyvkm::devModePathFor("C:\\app\\pyvkm_313.pyd"), "C:\\app\\dev_mode.json");
    // With mixed separators, the last one decides where the directory ends.
    EXPECT_EQ(pyvkm::devModePathFor("a/b\\c.so"), "a/b\\dev_mode.json");
    // With no separator, only the bare name is left.
    EXPECT_EQ(pyvkm::devModePathFor("pyvkm_313.so"), "dev_mode.json");
    EXPECT_EQ(pyvkm::devModePathFor("/pyvkm_313.so"), "/dev_mode.json");
}
