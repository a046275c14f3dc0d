/*
 * Tests checkInterpreterVersion. It compares the minor version that a module was compiled for with
 * the interpreter's version text. It returns an empty string on a match, or a fixed message that
 * names both on a mismatch.
 */
#include "VersionCheck.h"

#include <gtest/gtest.h>

namespace {

struct VersionCase {
    const char* runtime;
    bool accepted;
};

TEST(VersionCheck, AcceptsOnlyTheCompiledMinorVersion)
{
    // The text is accepted when it starts with "3.13" followed by the end of text, '.', ' ' or
    // '+'. A further digit fails, as in "3.130", and so does a shorter minor version, as in "3.1".
    const VersionCase cases[] = {
        {"3.13.0 (main, May  9 2026) [GCC 12.2.0]", true},
        {"3.13.11", true},
        {"3.13", true},
        {"3.13+", true},
        {"3.130", false},
        {"3.1 (main)", false},
        {"3.12.4", false},
        {"3.11.9", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const std::string message = pyvkm::checkInterpreterVersion("3.13", c.runtime);
        if (c.accepted) {
            EXPECT_EQ(message, "") << c.runtime;
        } else {
            EXPECT_EQ(message, std::string("Python version mismatch: module was compiled for Python 3.13, but the "
                                           "interpreter version is incompatible: ") +
                                   c.runtime + ".")
                << c.runtime;
        }
    }
}

TEST(VersionCheck, ModuleFor311)
{
    EXPECT_EQ(pyvkm::checkInterpreterVersion("3.11", "3.11.2 (main)"), "");
    // A newer interpreter is refused just as an older one is.
    EXPECT_EQ(pyvkm::checkInterpreterVersion("3.11", "3.13.0"),
              "Python version mismatch: module was compiled for Python 3.11, but the interpreter version is "
              "incompatible: 3.13.0.");
}

} // namespace
