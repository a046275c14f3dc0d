// zu::ILuaSource: hands a named script to a script loader. open gives a
// zu::ILuaReader, which the loader asks for chunks of script text until one
// comes back null.
#pragma once

#include <cstdint>
#include <memory>

namespace zu {

class ILuaReader {
public:
    virtual ~ILuaReader() = default;
    // The next chunk of script text and its size in size; null when there is
    // none, and size is then left as it was. context is not used.
    virtual const char* read(void* context, uint64_t* size) = 0;
    virtual bool at_end() const = 0;
};

class ILuaSource {
public:
    // A reader of the named script; empty when there is no such script.
    virtual std::unique_ptr<ILuaReader> open(const char* name) = 0;
    virtual ~ILuaSource() = default;
};

class ILuaSourceImpl : public ILuaSource {
public:
    constexpr ILuaSourceImpl() noexcept = default;
    ~ILuaSourceImpl() override = default;
};

} // namespace zu
