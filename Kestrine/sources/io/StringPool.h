// io::StringPool: numbers every distinct string written to a model file, in
// the order of first use, and keeps the strings in pages that never move.
#pragma once

#include "zu/Memory.h"

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <functional>
#include <string_view>

namespace io {

class StringPool {
public:
    explicit StringPool(uint64_t pageSize);
    StringPool(StringPool&&) noexcept = default;
    StringPool& operator=(StringPool&&) noexcept = default;

    // The pool's copy of text (up to its NUL), added when absent. The pointer
    // stays valid for the pool's life.
    const char* intern(const char* text);
    // Interns text and answers its index: the order in which the distinct
    // strings were first added, from 0.
    int64_t indexOf(const char* text);
    // The string table: every string with its NUL, in index order.
    zu::vector<uint8_t> flatten() const;
    // The size in bytes of the string table that flatten makes.
    uint64_t getTableSize() const;

    size_t size() const { return strings_.size(); }
    const char* operator[](size_t index) const { return strings_[index]; }
    size_t getNumPages() const { return pages_.size(); }
    size_t getPageCapacity(size_t page) const { return pages_[page].bytes.size(); }

private:
    struct Page {
        zu::vector<uint8_t> bytes; // never reallocated once a string lies in it
        uint32_t count = 0;
        uint64_t used = 0;
    };

    // Copies text (length bytes and its NUL) into page when it fits.
    static const char* add(Page& page, std::string_view text);

    uint64_t pageSize_;
    zu::vector<Page> pages_;
    zu::vector<const char*> strings_;
    // Index of each string by its text (views into the pages).
    absl::flat_hash_map<std::string_view, uint32_t, absl::Hash<std::string_view>, std::equal_to<>,
                        zu::allocator<std::pair<const std::string_view, uint32_t>>>
        index_;
};

} // namespace io
