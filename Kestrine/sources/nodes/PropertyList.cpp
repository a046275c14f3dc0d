/*
 * Keeps property lists keyed by name. setProperty replaces by name or appends, findProperty takes
 * the first match, and the writers emit a count followed by the selected records.
 */
#include "nodes/PropertyList.h"

#include "io/BinaryFile.h"

#include <cstring>

namespace model {

namespace {

// A null entry matches no name; names compare with strcmp, so case and every byte count.
bool hasName(const IProperty* property, const char* name)
{
    return property && std::strcmp(property->getName(), name) == 0;
}

// Makes two passes over the same list with the same predicate. The first counts so the u32 count
// can precede the records; the second writes them. Null entries are skipped in both, which keeps
// the count and the records in step.
template <class Pred>
void writeSelected(const PropertyList& list, io::IBinaryFileW& file, Pred selected)
{
    uint32_t count = 0;
    for (const auto& property : list)
        if (property && selected(*property))
            ++count;
    io::writeU32(file, count);
    for (const auto& property : list)
        if (property && selected(*property))
            property->write(file);
}

} // namespace

void setProperty(PropertyList& list, ObjectPtr<IProperty> property)
{
    if (!property)
        return;
    for (auto& entry : list) {
        if (hasName(entry.get(), property->getName())) {
            entry = std::move(property);
            return;
        }
    }
    list.push_back(std::move(property));
}

IProperty* findProperty(const PropertyList& list, const char* name)
{
    if (!name)
        name = "";
    for (const auto& entry : list)
        if (hasName(entry.get(), name))
            return entry.get();
    return nullptr;
}

// A null entry of a is skipped but still counted in a.size(), so matched falls short and the lists
// compare unequal.
bool equalPropertyLists(const PropertyList& a, const PropertyList& b)
{
    if (a.size() != b.size())
        return false;
    size_t matched = 0;
    for (const auto& pa : a) {
        if (!pa)
            continue;
        for (const auto& pb : b) {
            if (pb && pa->equals(pb)) {
                ++matched;
                break;
            }
        }
    }
    return matched == a.size();
}

void writeProperties(const PropertyList& list, io::IBinaryFileW& file)
{
    writeSelected(list, file, [](const IProperty&) { return true; });
}

void writeStaticProperties(const PropertyList& list, io::IBinaryFileW& file)
{
    writeSelected(list, file, [](const IProperty& p) { return !p.isAnimated(); });
}

void writeAnimatedProperties(const PropertyList& list, io::IBinaryFileW& file)
{
    writeSelected(list, file, [](const IProperty& p) { return p.isAnimated(); });
}

void forEachPropertyArgument(const PropertyList& list, const ArgumentCallback& f)
{
    for (const auto& property : list) {
        const auto* animated = dynamic_cast<const IAnimatedProperty*>(property.get());
        // Properties that are not IAnimatedProperty, and argument values at or above NO_ARGUMENT,
        // are passed over.
        if (animated && animated->getArgument() < NO_ARGUMENT)
            f(animated->getArgument());
    }
}

} // namespace model
