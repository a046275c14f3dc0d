// zu::FixedString: a length byte, up to N characters and a terminating NUL,
// all in place. Longer text is cut at N characters.
#pragma once

#include "zu/Format.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace zu {

template <size_t N>
class FixedString {
    static_assert(N <= 255, "the length is kept in one byte");

public:
    FixedString() noexcept { text_[0] = '\0'; }
    explicit FixedString(std::string_view text) noexcept { assign(text); }

    const char* c_str() const noexcept { return text_; }
    const char* data() const noexcept { return text_; }
    size_t size() const noexcept { return length_; }
    bool empty() const noexcept { return length_ == 0; }
    std::string_view view() const noexcept { return {text_, length_}; }
    static constexpr size_t capacity() noexcept { return N; }

    void assign(std::string_view text) noexcept
    {
        const size_t n = text.size() < N ? text.size() : N;
        std::memcpy(text_, text.data(), n);
        text_[n] = '\0';
        length_ = static_cast<uint8_t>(n);
    }
    void clear() noexcept
    {
        length_ = 0;
        text_[0] = '\0';
    }

    // Formats into the text area and returns the stored length.
    size_t format(const char* fmt, ...) noexcept __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, fmt);
        const int n = zu::vsnprintf(text_, N + 1, fmt, args);
        va_end(args);
        if (n >= 0 && static_cast<size_t>(n) <= N) {
            length_ = static_cast<uint8_t>(n);
        } else {
            length_ = N;
            text_[N] = '\0';
        }
        return length_;
    }

private:
    uint8_t length_ = 0;
    char text_[N + 1];
};

} // namespace zu
