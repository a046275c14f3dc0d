// zu::InlineString: a growable NUL-terminated string that keeps its first N
// characters in an inline area and moves to the heap when it outgrows it.
#pragma once

#include <cstddef>
#include <string_view>

namespace zu {

// The part of every InlineString that does not depend on N. Functions that
// take "any InlineString" take a reference to this.
class InlineStringBase {
public:
    InlineStringBase(const InlineStringBase&) = delete;
    InlineStringBase& operator=(const InlineStringBase&) = delete;

    const char* data() const noexcept { return data_; }
    char* data() noexcept { return data_; }
    const char* c_str() const noexcept { return data_; }
    size_t size() const noexcept { return length_; }
    bool empty() const noexcept { return length_ == 0; }
    std::string_view view() const noexcept { return {data_, length_}; }
    char back() const noexcept { return data_[length_ - 1]; }

    // Characters that fit without growing (the terminating NUL not counted).
    size_t capacity() const noexcept { return data_ == heap_ ? heap_capacity_ : inline_capacity_; }
    bool on_heap() const noexcept { return data_ == heap_; }

    // Grows the buffer to hold at least n characters: the new capacity is
    // n * 1.8 + 1 (in float, truncated). Never shrinks and never returns to
    // the inline area. Throws std::bad_alloc, after the allocator's report,
    // when no memory is left; the text is unchanged then.
    void reserve(size_t n);

    void push_back(char c);
    void append(const char* text, size_t n);
    void append(std::string_view text) { append(text.data(), text.size()); }
    void assign(const char* text, size_t n);
    void assign(std::string_view text) { assign(text.data(), text.size()); }
    // Removes [from, to); to must not pass the end.
    void erase(size_t from, size_t to) noexcept;
    // Shortens the text to n characters (no effect when it is not longer).
    void truncate(size_t n) noexcept;
    void clear() noexcept { truncate(0); }
    // Sets the length after the caller wrote n characters into data();
    // n must not exceed capacity(). Stores the terminating NUL.
    void set_size(size_t n) noexcept
    {
        length_ = n;
        data_[n] = '\0';
    }

protected:
    InlineStringBase(char* inline_buffer, size_t inline_capacity) noexcept
        : inline_(inline_buffer), inline_capacity_(inline_capacity), data_(inline_buffer)
    {
    }
    ~InlineStringBase();

private:
    char* inline_;
    size_t inline_capacity_;
    char* heap_ = nullptr;
    size_t heap_capacity_ = 0;
    char* data_;
    size_t length_ = 0;
};

template <size_t N>
class InlineString : public InlineStringBase {
public:
    InlineString() noexcept : InlineStringBase(area_, N) { area_[0] = '\0'; }
    explicit InlineString(std::string_view text) : InlineString() { assign(text); }
    InlineString(const InlineString& other) : InlineString() { assign(other.view()); }
    InlineString& operator=(const InlineString& other)
    {
        if (this != &other)
            assign(other.view());
        return *this;
    }

private:
    char area_[N + 1];
};

} // namespace zu
