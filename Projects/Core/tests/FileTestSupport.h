// Helpers of the file-system tests: scratch folders, whole files and the log
// lines a call wrote to standard error.
#pragma once

#include "zu/Buffer.h"
#include "zuvfs/Driver.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace filetest {

// A fresh folder under the system's temporary folder, removed with its
// content at the end of the test.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zufs-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            ADD_FAILURE() << "mkdtemp failed";
        path_ = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Every name in the folder, hidden ones included.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::string path_;
};

inline void write_bytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline std::string read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The archive that zip_fixtures.py makes from a recipe, written once per
// process.
inline std::string zip_fixture(const std::string& recipe)
{
    static filetest::ScratchDir dir;
    static std::map<std::string, std::string> made;
    if (auto found = made.find(recipe); found != made.end())
        return found->second;
    const char* source = std::getenv("ZU_SOURCE_DIR");
    const std::string script = std::string(source ? source : ".") + "/Projects/Core/tests/zip_fixtures.py";
    // The system's interpreter starts at once; a version manager's shim on the
    // path takes a good part of a second.
    const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    const std::string command = std::string(python) + " '" + script + "' '" + dir.path() + "' " + recipe;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return made[recipe] = dir / (recipe + ".zip");
}

// The text that zip_fixtures.py writes into its archives (it deflates well).
inline std::string fixture_text(size_t n)
{
    std::string out;
    for (size_t i = 0; out.size() < n; ++i)
        out += "line " + std::to_string(i) + " vertex normal\n";
    out.resize(n);
    return out;
}

// A buffer's bytes as text.
inline std::string text_of(const zu::RefPtr<zu::IBuffer>& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer->data()), size_t(buffer->size()));
}

// n bytes that differ from position to position.
inline std::string pattern(size_t n, uint32_t seed = 1)
{
    std::string out(n, '\0');
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        out[i] = char(x >> 24);
    }
    return out;
}

// Runs call with standard error captured and returns the lines it wrote.
// Notes of a sanitizer's run time ("==pid==WARNING: ...", written when an
// impossible allocation fails) are not the program's and are left out.
template <class F>
std::vector<std::string> logged_lines(F&& call)
{
    testing::internal::CaptureStderr();
    call();
    std::istringstream text(testing::internal::GetCapturedStderr());
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
        if (line.rfind("==", 0) != 0)
            lines.push_back(line);
    }
    return lines;
}

// Each line carries the message expected for it, at its end (whatever the log
// puts in front of a message).
inline void expect_messages(const std::vector<std::string>& lines, const std::vector<std::string>& messages)
{
    ASSERT_EQ(lines.size(), messages.size()) << testing::PrintToString(lines);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::string& message = messages[i];
        EXPECT_TRUE(line.size() >= message.size() &&
                    line.compare(line.size() - message.size(), message.size(), message) == 0)
            << "line:     " << line << "\nexpected: " << message;
    }
}

// One entry as a driver's enumeration reports it.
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

inline void PrintTo(const Entry& e, std::ostream* os)
{
    *os << "{" << e.number << ", " << e.key << ", " << e.path << ", " << e.type << "}";
}

// Every entry of the driver, in its order.
inline std::vector<Entry> entries_of(zuvfs::IDriver& driver)
{
    std::vector<Entry> out;
    driver.enumerate(
        [](void* user, uint64_t number, const char* key, const char* path, uint32_t type) {
            static_cast<std::vector<Entry>*>(user)->push_back({number, key, path, type});
        },
        &out);
    return out;
}

} // namespace filetest
