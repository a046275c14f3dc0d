// How drivers spell the paths of their entries: every listed path is
// normalised without lower-casing, a folder loses its trailing separators,
// and the index key is the virtual path lower-cased.
#pragma once

#include "zu/InlineString.h"
#include "zu/Memory.h"

#include <cstdint>
#include <string_view>

namespace zuvfs {

// out = path normalised without lower-casing; trailing separators removed
// when type is FILE_TYPE_FOLDER.
void normalize_entry_path(std::string_view path, uint32_t type, zu::InlineStringBase& out);

// path = the mount point joined with the entry's path below the source,
// spelled as above; key = path lower-cased.
void make_virtual_path(std::string_view mountPoint, std::string_view below, uint32_t type, zu::InlineStringBase& path,
                       zu::InlineStringBase& key);

// The mount point as index keys begin: normalised, lower-cased, without its
// closing '/' ("" for the root).
zu::string mount_key(std::string_view mountPoint);

// Whether an entry's index key (see make_virtual_path) lies in the mount
// point's folder or is that folder. Archives refuse a name whose key does
// not: the test runs on the key that lookups find, so a name is judged by
// where it lands whatever its spelling (case, '\\', doubled separators, dot
// segments).
bool inside_mount(std::string_view key, std::string_view mountKey);

} // namespace zuvfs
