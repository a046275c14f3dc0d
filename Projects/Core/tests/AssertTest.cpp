#include "zu/Assert.h"
#include "zu/LogConfig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Assert, HandlerTakesTheFailure)
{
    std::vector<std::string> seen;
    const uint64_t id = zu::add_assert_handler([&](const zu::source_location_internal& location,
                                                   std::string_view message, std::string_view callstack) {
        seen.push_back(std::string(message) + "|" + location.function + "|" + std::string(callstack.substr(0, 3)));
        return true;
    });
    const int tasks = 3;
    ZU_ASSERT(tasks == 0, "%d tasks still inflight", tasks);
    ZU_ASSERT(tasks == 0);
    zu::remove_assert_handler(id);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].substr(0, 24), "3 tasks still inflight|v");
    EXPECT_EQ(seen[1].substr(0, 2), "|v");
}

} // namespace
