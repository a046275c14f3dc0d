#include "zuvfs/Drivers/EntryPath.h"

#include "zu/LowerCase.h"
#include "zu/Path.h"
#include "zuvfs/FileStat.h"

namespace zuvfs {

void normalize_entry_path(std::string_view path, uint32_t type, zu::InlineStringBase& out)
{
    zu::normalize_path(path, out, false);
    if (type == FILE_TYPE_FOLDER)
        zu::trim_trailing_separators(out);
}

void make_virtual_path(std::string_view mountPoint, std::string_view below, uint32_t type, zu::InlineStringBase& path,
                       zu::InlineStringBase& key)
{
    zu::string joined;
    zu::join_path(joined, {mountPoint, below});
    normalize_entry_path(joined, type, path);
    zu::utf8_to_lower(path.view(), key);
}

zu::string mount_key(std::string_view mountPoint)
{
    zu::string key = zu::normalized_path(mountPoint, true);
    while (!key.empty() && key.back() == '/')
        key.pop_back();
    return key;
}

bool inside_mount(std::string_view key, std::string_view mountKey)
{
    // The key continues the mount key at a separator ("/m" holds "/m/x",
    // not "/mx")...
    if (!key.starts_with(mountKey))
        return false;
    std::string_view rest = key.substr(mountKey.size());
    if (!rest.empty() && rest[0] != '/')
        return false;
    // ...and climbs nowhere below it: the normaliser keeps a ".." only where
    // it found no segment of its own to remove, so one left after the mount
    // key climbed out of the mount point.
    while (!rest.empty()) {
        const size_t slash = rest.find('/', 1);
        if (rest.substr(1, slash == rest.npos ? rest.npos : slash - 1) == "..")
            return false;
        rest = slash == rest.npos ? std::string_view() : rest.substr(slash);
    }
    return true;
}

} // namespace zuvfs
