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

// A script text handed on as a NUL-terminated text: an embedded NUL would cut
// it short, so it is refused (ValueError).
inline const char* checkedText(const std::string& text)
{
    if (text.find('\0') != std::string::npos)
        throw pybind11::value_error("embedded null character");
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
