/*
 * Rounds the block inward to whole 2 MiB pages and advises huge pages there.
 */
#include "zu_private/platform/Memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace zu::platform {

void advise_huge_pages(void* block, size_t bytes) noexcept
{
    constexpr uintptr_t huge_page = uintptr_t(2) << 20;
    // A 4 MiB block at 1 MiB yields 2 MiB to 4 MiB.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + huge_page - 1) & ~(huge_page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(huge_page - 1);
    if (start < end)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

} // namespace zu::platform
