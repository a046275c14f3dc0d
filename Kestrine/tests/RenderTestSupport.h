// Helpers of the render, light and merge tests: materials, vertex data and
// index lists spelt out inline, and read back as plain vectors.
#pragma once

#include "NodeTestSupport.h"

#include "ClassRegistry.h"
#include "Indices.h"
#include "MatrixUtils.h"
#include "PropertiesSet.h"
#include "Property.h"
#include "Vertices.h"
#include "nodes/BaseNode.h"

#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

namespace rendertest {

using namespace model;
using nodetest::scaleMatrix;
using nodetest::translationMatrix;

inline ClassRegistry& registry()
{
    return ClassRegistry::instance();
}

template <class T>
ObjectPtr<T> make(const char* className)
{
    // Creates the named class through the single registry instance, so live-object counts read
    // through registry() include what this makes.
    return createAs<T>(registry(), className);
}

// A new material whose vertex format has the given component counts.
inline PropertiesSetPtr makeMaterial(std::initializer_list<std::pair<VertexSemantic, int>> counts)
{
    PropertiesSetPtr material(new PropertiesSet());
    // A semantic listed twice keeps its last count, and each count is stored as uint8_t.
    for (const auto& [id, n] : counts)
        material->getVertexFormat()[id] = uint8_t(n);
    return material;
}

inline Vertices makeVertices(std::initializer_list<std::tuple<VertexSemantic, int32_t, std::vector<float>>> attributes)
{
    Vertices v;
    // Each attribute's floats replace the data of the attribute that addAttribute returns.
    for (const auto& [id, components, data] : attributes)
        v.addAttribute(id, components).data.assign(data.begin(), data.end());
    return v;
}

// Defaults to a triangle list, and the indices are copied in the order given.
inline Indices makeIndices(std::vector<uint32_t> list, uint32_t type = PRIMITIVE_TRIANGLES)
{
    Indices i;
    i.primitiveType = type;
    i.indices.assign(list.begin(), list.end());
    return i;
}

inline std::vector<float> data(const Vertices& v, VertexSemantic id)
{
    const zu::vector<float>& d = v.getAttribute(id).data;
    // Copies out of zu::vector so gtest can compare against a std::vector literal.
    return std::vector<float>(d.begin(), d.end());
}

inline std::vector<uint32_t> list(const Indices& i)
{
    return std::vector<uint32_t>(i.indices.begin(), i.indices.end());
}

inline std::vector<uint32_t> arguments(const BaseNode& node)
{
    std::vector<uint32_t> out;
    // Arguments are kept in the order and multiplicity that forEachArgument reports them.
    node.forEachArgument([&](uint32_t a) { out.push_back(a); });
    return out;
}

// Returns what() of a thrown E. Any other exception type propagates, and a call that returns
// normally yields a fixed marker text, so a missing throw fails a message comparison.
template <class E, class F>
std::string thrownMessage(F&& f)
{
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "<nothing thrown>";
}

} // namespace rendertest
