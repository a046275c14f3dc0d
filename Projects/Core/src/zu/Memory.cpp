#include "zu/Memory.h"

#include "zu/Log.h"
#include "zu_private/platform/Memory.h"
#include "zu_private/platform/Thread.h"

#include <atomic>

namespace zu {

namespace {

// Set by the first report in the process and never cleared.
std::atomic<bool> g_out_of_memory_reported{false};

} // namespace

void report_out_of_memory(const char* site, long long bytes)
{
    if (!g_out_of_memory_reported.exchange(true)) {
        log("ZUCORESTATIC", LOG_ALERT, "Out of memory in %s for %lld bytes.", site, bytes);
        platform::debug_break();
        return;
    }
    log("ZUCORESTATIC", LOG_ERROR, "More out of memory in %s for %lld bytes.", site, bytes);
}

// A request of 0 bytes asks for 1, so that null always means failure
// (realloc(p, 0) would free p and answer null).
void* zu_malloc(size_t bytes) noexcept
{
    void* block = std::malloc(bytes ? bytes : 1);
    if (!block)
        report_out_of_memory("zu_malloc", static_cast<long long>(bytes));
    return block;
}

void* zu_realloc(void* block, size_t bytes) noexcept
{
    void* grown = std::realloc(block, bytes ? bytes : 1);
    if (!grown)
        report_out_of_memory("zu_realloc", static_cast<long long>(bytes));
    return grown;
}

void advise_random_access(void* block, size_t bytes) noexcept
{
    if (block && bytes >= RANDOM_ACCESS_ADVICE_BYTES)
        platform::advise_huge_pages(block, bytes);
}

} // namespace zu
