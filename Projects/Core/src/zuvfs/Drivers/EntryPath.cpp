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

} // namespace zuvfs
