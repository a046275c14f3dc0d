// Path text: the normaliser that every indexed or looked-up path of the file
// system goes through, and small path operations.
#pragma once

#include "zu/InlineString.h"
#include "zu/Memory.h"

#include <initializer_list>
#include <string_view>

namespace zu {

// Replaces out with the normalised path: '\\' becomes '/', runs of
// separators collapse, "." segments go, ".." removes the segment before it,
// and with `lower` every character is lower-cased. Decoding stops at a NUL.
void normalize_path(std::string_view path, string& out, bool lower);
void normalize_path(std::string_view path, InlineStringBase& out, bool lower);
string normalized_path(std::string_view path, bool lower);

// Everything up to and including the last '/' or '\\'; empty when there is
// neither.
basic_string<char16_t> parent_path(std::u16string_view path);
string parent_path(std::string_view path);

// Whether text ends with suffix; without allow_equal the text must also be
// longer than the suffix.
bool ends_with(std::string_view text, std::string_view suffix, bool allow_equal) noexcept;

// Removes trailing '\\' and '/'; a path of separators only is left as is.
void trim_trailing_separators(InlineStringBase& path) noexcept;

// Appends the parts to out with one '/' between neighbours that do not
// already meet at a separator.
void join_path(string& out, std::initializer_list<std::string_view> parts);

} // namespace zu
