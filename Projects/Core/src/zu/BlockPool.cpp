#include "zu/BlockPool.h"

#include "zu/Backoff.h"
#include "zu/Memory.h"

#include <cstring>

namespace zu {

namespace {

// The head of a stack holds this value while one thread pops: nobody else
// touches the stack until the pop stores the new head, so the popped node's
// link cannot change under it.
void* const kBusy = reinterpret_cast<void*>(~uintptr_t(0));

// Written into the link word of every block that release_all takes off the
// free list.
constexpr uint64_t kReleasedMark = 0xdeadbeeffeeddeadull;

// Links live in the first 8 bytes of raw memory that later holds objects of
// other types: read and write them bytewise.
void* read_link(void* node)
{
    void* next;
    std::memcpy(&next, node, sizeof(next));
    return next;
}

void write_link(void* node, void* next) { std::memcpy(node, &next, sizeof(next)); }

// While top (the head as last read) is the busy value, waits and reads the
// head again.
void wait_while_busy(std::atomic<void*>& head, void*& top, Backoff& backoff)
{
    while (top == kBusy) {
        backoff.wait();
        top = head.load(std::memory_order_acquire);
    }
}

// Pushes the chain first..last (already linked from first to last) onto the
// stack. Every retry looks at the head again and waits while it is busy:
// linking a node to the busy value would let the pop's store drop it.
void push_chain(std::atomic<void*>& head, void* first, void* last)
{
    Backoff backoff;
    void* top = head.load(std::memory_order_acquire);
    for (;;) {
        wait_while_busy(head, top, backoff);
        write_link(last, top);
        if (head.compare_exchange_weak(top, first, std::memory_order_acq_rel, std::memory_order_acquire))
            return;
    }
}

void push(std::atomic<void*>& head, void* node) { push_chain(head, node, node); }

// Marks the stack busy and answers its head, waiting while another thread
// has it busy. An empty stack is taken too when `empty_too` is set (the fork
// holds every stack), else left as it is and answered with null.
void* take(std::atomic<void*>& head, bool empty_too)
{
    Backoff backoff;
    void* top = head.load(std::memory_order_acquire);
    for (;;) {
        wait_while_busy(head, top, backoff);
        if (!top && !empty_too)
            return nullptr;
        if (head.compare_exchange_weak(top, kBusy, std::memory_order_acq_rel, std::memory_order_acquire))
            return top;
    }
}

// Takes the top node off the stack; null when it is empty.
void* pop(std::atomic<void*>& head)
{
    void* top = take(head, false);
    if (top)
        head.store(read_link(top), std::memory_order_release);
    return top;
}

} // namespace

void* BlockPool::allocate()
{
    if (void* block = pop(m_free)) {
        m_blocksInUse.fetch_add(1, std::memory_order_relaxed);
        return block;
    }
    return grow();
}

void BlockPool::release(void* block)
{
    if (!block)
        return;
    push(m_free, block);
    m_blocksInUse.fetch_sub(1, std::memory_order_relaxed);
}

void* BlockPool::grow()
{
    const size_t blockSize = m_blockSize;
    const size_t bytes = blockSize * m_blocksPerChunk + m_alignmentMask + 9;
    char* chunk = static_cast<char*>(zu_malloc(bytes));
    if (!chunk)
        return nullptr;

    // The blocks begin at the first aligned address at least 8 bytes past the
    // chunk's own link.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(chunk) + 8 + m_alignmentMask) & ~uintptr_t(m_alignmentMask);
    char* first = chunk + (start - reinterpret_cast<uintptr_t>(chunk));

    // Blocks 1 .. n-1 go onto the free list as one chain in ascending order,
    // the same stack that pushing them from n-1 down to 1 would build.
    const uint32_t n = m_blocksPerChunk;
    if (n > 1) {
        for (uint32_t i = 1; i + 1 < n; ++i)
            write_link(first + i * blockSize, first + (i + 1) * blockSize);
        push_chain(m_free, first + blockSize, first + (n - 1) * blockSize);
    }

    push(m_chunks, chunk);
    m_chunkCount.fetch_add(1, std::memory_order_relaxed);
    m_blocksInUse.fetch_add(1, std::memory_order_relaxed);
    return first;
}

void BlockPool::reserve(uint64_t chunks)
{
    for (uint64_t i = 0; i < chunks; ++i) {
        void* block = grow();
        if (!block)
            return;
        release(block);
    }
}

void* BlockPool::begin_fork_hold() noexcept { return take(m_free, true); }

void BlockPool::end_fork_hold(void* head) noexcept { m_free.store(head, std::memory_order_release); }

void BlockPool::release_all()
{
    while (void* block = pop(m_free)) {
        uint64_t mark = kReleasedMark;
        std::memcpy(block, &mark, sizeof(mark));
    }
    while (void* chunk = pop(m_chunks))
        std::free(chunk);
    m_chunkCount.store(0, std::memory_order_relaxed);
    m_blocksInUse.store(0, std::memory_order_relaxed);
}

} // namespace zu
