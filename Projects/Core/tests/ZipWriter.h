// A writer of small zip archives for tests: stored entries in the classic
// form (no ZIP64 records), each with the name bytes and external attributes
// given, so that a test can store any name, also ones no archiver would
// write. Archives of real tools' kinds come from zip_fixtures.py.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ziptest {

struct Entry {
    std::string name;
    std::string data;
    uint32_t attributes = 0; // 0x10: folder
};

inline void put(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(char(value >> (8 * i)));
}

// Local headers and data, the central directory, then the end record.
inline std::string stored_zip(const std::vector<Entry>& entries)
{
    std::string out;
    std::string central;
    for (const Entry& e : entries) {
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), uInt(e.data.size())));
        const uint64_t offset = out.size();
        put(out, 0x04034b50, 4);
        for (uint64_t v : {20, 0, 0, 0x6000, 0x50B1}) // version, flags, method, time, date
            put(out, v, 2);
        put(out, crc, 4);
        put(out, e.data.size(), 4);
        put(out, e.data.size(), 4);
        put(out, e.name.size(), 2);
        put(out, 0, 2);
        out += e.name + e.data;

        put(central, 0x02014b50, 4);
        for (uint64_t v : {20, 20, 0, 0, 0x6000, 0x50B1})
            put(central, v, 2);
        put(central, crc, 4);
        put(central, e.data.size(), 4);
        put(central, e.data.size(), 4);
        for (uint64_t v : {uint64_t(e.name.size()), uint64_t(0), uint64_t(0), uint64_t(0), uint64_t(0)})
            put(central, v, 2);
        put(central, e.attributes, 4);
        put(central, offset, 4);
        central += e.name;
    }
    const uint64_t directory = out.size();
    out += central;
    put(out, 0x06054b50, 4);
    put(out, 0, 2);
    put(out, 0, 2);
    put(out, entries.size(), 2);
    put(out, entries.size(), 2);
    put(out, central.size(), 4);
    put(out, directory, 4);
    put(out, 0, 2);
    return out;
}

} // namespace ziptest
