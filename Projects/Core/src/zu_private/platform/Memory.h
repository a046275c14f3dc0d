// The allocator's POSIX layer: advice to the system about the pages of a
// block. Nothing above this layer includes a system header for these
// services.
#pragma once

#include <cstddef>

namespace zu::platform {

// Asks the system to back the whole huge pages (2 MiB, aligned) that lie
// within the block with huge pages from their first write on. Memory outside
// the block is left alone. Only advice: the bytes do not change, and a system
// that refuses it changes nothing.
void advise_huge_pages(void* block, size_t bytes) noexcept;

} // namespace zu::platform
