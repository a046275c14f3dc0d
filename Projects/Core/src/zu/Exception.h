// The system's exceptions: a message, and for zu::ExtException the source file
// and line of the throw.
#pragma once

#include <exception>
#include <string>
#include <utility>

class Exception : public std::exception {
public:
    Exception() = default;
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
    ~Exception() override = default;

    const char* what() const noexcept override { return message.c_str(); }

    std::string message;
};

namespace zu {

class ExtException : public Exception {
public:
    ExtException(const char* text, const char* sourceFile, int sourceLine)
        : file(sourceFile ? sourceFile : ""), line(sourceLine)
    {
        message = text ? text : "";
    }

    ExtException(std::string&& text, const char* sourceFile, int sourceLine)
        : file(sourceFile ? sourceFile : ""), line(sourceLine)
    {
        message = std::move(text);
        text.clear();
    }

    ExtException(const ExtException&) = default;
    ExtException& operator=(const ExtException&) = default;

    std::string file;
    int line = -1;
};

} // namespace zu

// Throws a zu::ExtException carrying this source location.
#define ZU_THROW(text) throw ::zu::ExtException((text), __FILE__, __LINE__)
