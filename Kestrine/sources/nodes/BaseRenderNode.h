// model::BaseRenderNode: the base of every node drawn with a material (render,
// number, skin and fake-light nodes), and model::BaseMeshRenderNode, the base
// of the nodes that carry a mesh (vertex data and an index list).
#pragma once

#include "BoundingBox.h"
#include "Indices.h"
#include "PropertiesSet.h"
#include "Vertices.h"
#include "nodes/BaseNode.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace model {

// v[i]; an index past the end throws std::out_of_range "invalid vector
// subscript".
template <class V>
auto& checkedAt(V& v, size_t i)
{
    if (i >= v.size())
        throw std::out_of_range("invalid vector subscript");
    return v[i];
}

class BaseRenderNode : public BaseNode {
public:
    ~BaseRenderNode() override;

    // Damage argument of parent link i (what i means is up to the class).
    virtual void setDamageArgument(size_t index, uint32_t argument) = 0;
    virtual uint32_t getDamageArgument(size_t index) const = 0;
    virtual uint64_t getNumPrimitives() const = 0;
    // box := the bounds of the geometry that parent link i moves, in the
    // link's own space; the empty box when there is none.
    virtual void getBoundingBox(BoundingBox& box, size_t index) const = 0;

    // The node's properties, then the arguments of the material's uniforms.
    void forEachArgument(const ArgumentCallback& f) const override;

    // Null for a new node.
    PropertiesSet* getMaterial() const { return material_.get(); }
    const PropertiesSetPtr& getMaterialPtr() const { return material_; }
    // Takes the reference over and releases the previous material.
    void setMaterial(PropertiesSetPtr&& material);

protected:
    BaseRenderNode();
    // The copy shares the material.
    BaseRenderNode(const BaseRenderNode&);
    BaseRenderNode& operator=(const BaseRenderNode&) = delete;

private:
    PropertiesSetPtr material_;
};

class BaseMeshRenderNode : public BaseRenderNode {
public:
    ~BaseMeshRenderNode() override;

    uint64_t getNumPrimitives() const override { return indices_.getNumPrimitives(); }

    // Replaces vertices and indices when they fit the material (rules per
    // class); otherwise nothing changes.
    virtual void setGeometry(const Vertices& vertices, const Indices& indices) = 0;
    virtual Vertices& getVertices() { return vertices_; }
    virtual const Vertices& getVertices() const { return vertices_; }
    virtual Indices& getIndices() { return indices_; }
    virtual const Indices& getIndices() const { return indices_; }
    // Erases the degenerate triangles of a triangle list; answers how many.
    virtual uint32_t removeDegenerateTriangles();

    // Whether the mesh already holds the reversed copy of its triangles that
    // a material which is not one-sided asks for (model::addBackFaces): a
    // mesh gets it once, so that saving a model again writes the same bytes.
    bool hasBackFaces() const { return backFaces_; }
    void setHasBackFaces(bool backFaces) { backFaces_ = backFaces; }

protected:
    BaseMeshRenderNode();
    BaseMeshRenderNode(const BaseMeshRenderNode&);

    // Whether the material is set and the vertices match its vertex format.
    bool fitsMaterial(const Vertices& vertices) const;

    Vertices vertices_;
    Indices indices_;
    bool backFaces_ = false;
};

} // namespace model
