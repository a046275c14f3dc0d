#include "io/StringPool.h"

#include <cstring>

namespace io {

StringPool::StringPool(uint64_t pageSize) : pageSize_(pageSize)
{
    if (pageSize >= 8)
        strings_.reserve(pageSize / 8);
}

const char* StringPool::add(Page& page, std::string_view text)
{
    const uint64_t needed = text.size() + 1;
    if (page.bytes.size() - page.used < needed) {
        if (page.used > 0)
            return nullptr;
        // A string longer than a page gets a page of exactly its size.
        page.bytes.resize(needed);
    }
    char* out = reinterpret_cast<char*>(page.bytes.data() + page.used);
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    page.used += needed;
    ++page.count;
    return out;
}

const char* StringPool::intern(const char* text)
{
    return strings_[size_t(indexOf(text))];
}

int64_t StringPool::indexOf(const char* text)
{
    const std::string_view view(text ? text : "");
    if (auto found = index_.find(view); found != index_.end())
        return found->second;

    // Room for the new entry first: nothing below may fail half-way.
    if (strings_.size() == strings_.capacity())
        strings_.reserve(strings_.empty() ? 16 : 2 * strings_.size());
    index_.reserve(index_.size() + 1);

    // A new string goes into the last page or a new one, never an earlier
    // page, so that the pages hold the strings in index order.
    const char* stored = pages_.empty() ? nullptr : add(pages_.back(), view);
    if (!stored) {
        Page page;
        page.bytes.resize(pageSize_);
        stored = add(page, view);
        pages_.push_back(std::move(page));
    }
    const uint32_t index = uint32_t(strings_.size());
    strings_.push_back(stored);
    index_.emplace(std::string_view(stored, view.size()), index);
    return index;
}

zu::vector<uint8_t> StringPool::flatten() const
{
    zu::vector<uint8_t> table;
    table.reserve(pages_.size() * pageSize_);
    for (const Page& page : pages_)
        table.insert(table.end(), page.bytes.begin(), page.bytes.begin() + page.used);
    return table;
}

uint64_t StringPool::getTableSize() const
{
    uint64_t size = 0;
    for (const Page& page : pages_)
        size += page.used;
    return size;
}

} // namespace io
