// Operations on property lists: the named properties of a node or a material,
// held in insertion order.
#pragma once

#include "Object.h"
#include "Property.h"
#include "zu/Memory.h"

#include <cstdint>
#include <functional>

namespace io {
class IBinaryFileW;
}

namespace model {

using PropertyList = zu::vector<ObjectPtr<IProperty>>;

// Called with each animation argument number that a node uses.
using ArgumentCallback = std::function<void(uint32_t)>;

// Replaces the first property whose name equals property's name (byte for
// byte), or appends property when there is none. A null property changes
// nothing.
void setProperty(PropertyList& list, ObjectPtr<IProperty> property);

// The first property named name, or null.
IProperty* findProperty(const PropertyList& list, const char* name);

// The first property named name when it is a T, else null (also when an
// earlier property of that name is of another class).
template <class T>
T* findProperty(const PropertyList& list, const char* name)
{
    return dynamic_cast<T*>(findProperty(list, name));
}

// Equal lengths, and every property of a equals some property of b
// (IProperty::equals); the order does not matter.
bool equalPropertyLists(const PropertyList& a, const PropertyList& b);

// u32 count, then each property's record, in list order.
void writeProperties(const PropertyList& list, io::IBinaryFileW& file);
// The same for the properties that are not animated only.
void writeStaticProperties(const PropertyList& list, io::IBinaryFileW& file);
// The same for the animated properties only (IProperty::isAnimated).
void writeAnimatedProperties(const PropertyList& list, io::IBinaryFileW& file);

// Calls f with the argument of every animated or argument property, in list
// order, skipping NO_ARGUMENT.
void forEachPropertyArgument(const PropertyList& list, const ArgumentCallback& f);

} // namespace model
