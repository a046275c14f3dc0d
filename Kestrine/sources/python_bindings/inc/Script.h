// Conversions shared by the script classes: texts, arguments and the model's
// class registry.
#pragma once

#include "ClassRegistry.h"
#include "Numbers.h"

#include <pybind11/pybind11.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace pyvkm {

inline model::ClassRegistry& registry()
{
    return model::ClassRegistry::instance();
}

// A path handed on as a NUL-terminated text: an embedded NUL would cut it
// short, so it is refused (ValueError). The bytes go to the system as they
// are.
inline const char* checkedPath(const std::string& path)
{
    if (path.find('\0') != std::string::npos)
        throw pybind11::value_error("embedded null character");
    return path.c_str();
}

// A script text (a name, a texture name, a message) handed on as a
// NUL-terminated UTF-8 text. An embedded NUL is refused like a path's; so are
// bytes that are not UTF-8 (a text given as bytes), which every later read of
// the text as str would fail on: they raise the interpreter's own
// UnicodeDecodeError (a ValueError) when given.
inline const char* checkedText(const std::string& text)
{
    checkedPath(text);
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
            if (!decoded)
                throw pybind11::error_already_set();
            Py_DECREF(decoded);
            break;
        }
    }
    return text.c_str();
}

// A script integer stored as an argument number: negative values wrap, so -1
// gives 0xFFFFFFFF (no argument).
inline uint32_t toArgument(long long value)
{
    return static_cast<uint32_t>(value);
}

// Refuses a missing object (None) where the script must hand one.
template <class T>
T& requireObject(const std::shared_ptr<T>& object, const char* what)
{
    if (!object)
        throw pybind11::type_error(std::string(what) + " must not be None");
    return *object;
}

// Asks the registry for className as a T; the registry knows every name the
// script classes ask for, so a null answer is a broken build.
template <class T>
model::ObjectPtr<T> createModelObject(const char* className)
{
    model::ObjectPtr<T> object = model::createAs<T>(registry(), className);
    if (!object)
        throw std::runtime_error(std::string("class not registered: ") + className);
    return object;
}

} // namespace pyvkm
