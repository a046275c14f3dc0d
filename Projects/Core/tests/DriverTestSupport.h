// Helpers of the driver tests: the entries a driver enumerates.
#pragma once

#include "zuvfs/Driver.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace filetest {

// One record per call of the driver's enumerate callback; operator== compares all four fields, so
// whole vectors of entries can be compared in one check.
struct Entry {
    uint64_t number;
    std::string key;
    std::string path;
    uint32_t type;

    bool operator==(const Entry& o) const
    {
        return std::tie(number, key, path, type) == std::tie(o.number, o.key, o.path, o.type);
    }
};

// gtest finds this PrintTo by argument-dependent lookup and uses it to print an Entry in failure
// messages.
inline void PrintTo(const Entry& e, std::ostream* os)
{
    *os << "{" << e.number << ", " << e.key << ", " << e.path << ", " << e.type << "}";
}

inline std::vector<Entry> entries_of(zuvfs::IDriver& driver)
{
    std::vector<Entry> out;
    driver.enumerate(
        [](void* user, uint64_t number, const char* key, const char* path, uint32_t type) {
            // The lambda captures nothing, so the vector reaches it only through the user pointer;
            // key and path are copied into std::string here.
            static_cast<std::vector<Entry>*>(user)->push_back({number, key, path, type});
        },
        &out);
    return out;
}

} // namespace filetest
