/*
 * Implements the out-of-line members of InlineStringBase, keeping a NUL at data_[length_] after
 * every edit. Each growing operation calls reserve before writing, so a thrown bad_alloc leaves
 * the text as it was. Once the text moves to the heap it stays there, and the destructor frees
 * that block.
 */
#include "zu/InlineString.h"

#include "zu/Memory.h"

#include <cstring>
#include <new>

namespace zu {

InlineStringBase::~InlineStringBase()
{
    zu_free(heap_);
}

void InlineStringBase::reserve(size_t n)
{
    if (n <= capacity())
        return;
    // The growth factor is applied in single precision, as the buffers of
    // existing records were sized that way. Beyond 2^62 no allocation can
    // succeed, and the float result would not convert back safely.
    if (n > (size_t(1) << 62)) {
        report_out_of_memory(on_heap() ? "zu_realloc" : "zu_malloc", -1);
        throw std::bad_alloc();
    }
    // For n = 10 this gives 19, and the block gets 20 bytes, the extra one for the NUL.
    const size_t grown = static_cast<size_t>(static_cast<float>(n) * 1.8f + 1.0f);
    if (on_heap()) {
        char* block = static_cast<char*>(zu_realloc(heap_, grown + 1));
        if (!block)
            throw std::bad_alloc();
        heap_ = data_ = block;
    } else {
        char* block = static_cast<char*>(zu_malloc(grown + 1));
        if (!block)
            throw std::bad_alloc();
        // length_ + 1 bytes, so the terminator moves along with the inline text.
        std::memcpy(block, data_, length_ + 1);
        heap_ = data_ = block;
    }
    heap_capacity_ = grown;
}

void InlineStringBase::push_back(char c)
{
    reserve(length_ + 1);
    data_[length_++] = c;
    data_[length_] = '\0';
}

void InlineStringBase::append(const char* text, size_t n)
{
    if (n == 0)
        return;
    reserve(length_ + n);
    std::memcpy(data_ + length_, text, n);
    length_ += n;
    data_[length_] = '\0';
}

void InlineStringBase::assign(const char* text, size_t n)
{
    // Emptying first means reserve copies only the NUL instead of the old text.
    length_ = 0;
    data_[0] = '\0';
    reserve(n);
    if (n)
        std::memmove(data_, text, n);
    length_ = n;
    data_[n] = '\0';
}

void InlineStringBase::erase(size_t from, size_t to) noexcept
{
    if (from >= to)
        return;
    // Shifts the tail after `to` down to `from`; length_ - to is 0 when erasing up to the end.
    std::memmove(data_ + from, data_ + to, length_ - to);
    length_ -= to - from;
    data_[length_] = '\0';
}

void InlineStringBase::truncate(size_t n) noexcept
{
    if (n < length_) {
        length_ = n;
        data_[n] = '\0';
    }
}

} // namespace zu
