// model::NodeWriter10: writes one record of the model file, format version
// 10, per node class. The writer visits the root node (the root record), the
// nodes of the transform tree and the members of the content groups; each
// record goes through the stream, strings into the stream's string pool.
#pragma once

#include "io/BinaryFile.h"
#include "nodes/INodeVisitor.h"
#include "zu/Memory.h"

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <functional>

namespace model {

class BaseNode;
class BaseRenderNode;
class BaseShellNode;
class PropertiesSet;
struct FakeOmniLight;
struct FakeSpotLight;

// The transform index of every node of the transform tree: its position in
// node order (a pre-order walk from the root's transform root).
using TransformIndexMap = absl::flat_hash_map<const Node*, int32_t, absl::Hash<const Node*>, std::equal_to<>,
                                              zu::allocator<std::pair<const Node* const, int32_t>>>;

class NodeWriter10 final : public INodeVisitor {
public:
    // Both are owned by the caller and must outlive the node writer.
    NodeWriter10(io::IBinaryFileW& file, const TransformIndexMap& transformIndices);
    ~NodeWriter10() override = default;

    // The root record. It rebuilds the root's properties-set table, which the
    // render records of the same write refer to.
    void visitRootNode(RootNode& node) override;
    void visitConnector(Connector& node) override;
    void visitLightNode(LightNode& node) override;
    void visitNumberNode(NumberNode& node) override;
    void visitSkinNode(SkinNode& node) override;
    void visitRenderNode(RenderNode& node) override;
    void visitAnimatedFakeSpotLightsNode(AnimatedFakeSpotLightsNode& node) override;
    void visitFakeSpotLights3Node(FakeSpotLights3Node& node) override;
    void visitFakeSpotLightsNode(FakeSpotLightsNode& node) override;
    void visitAnimatedFakeOmniLightsNode(AnimatedFakeOmniLightsNode& node) override;
    void visitFakeOmniLightsNode(FakeOmniLightsNode& node) override;
    void visitSegmentsNode(SegmentsNode& node) override;
    void visitShellSkinNode(ShellSkinNode& node) override;
    void visitShellNode(ShellNode& node) override;
    void visitLodNode(LodNode& node) override;
    void visitBone(Bone& node) override;
    void visitBillboardNode(BillboardNode& node) override;
    void visitArgVisibilityNode(ArgVisibilityNode& node) override;
    void visitArgAnimatedBone(ArgAnimatedBone& node) override;
    void visitArgAnimationNode(ArgAnimationNode& node) override;
    void visitTransformNode(TransformNode& node) override;
    void visitNode(Node& node) override;

    // Head of the content records: class name, name, 0, the property list
    // with the node's version as a last "__VERSION__" property when it is not
    // 0.
    void writeBaseNodeHeader(const BaseNode& node);
    // The base head, 0, and the index of the node's material in the root's
    // properties-set table.
    void writeRenderNodeHeader(const BaseRenderNode& node);
    // The base head and the transform index of the control node.
    void writeShellNodeHeader(const BaseShellNode& node);
    // The transform index of a node of the tree. A node outside the tree (or
    // null) throws std::out_of_range "invalid unordered_map<K, T> key".
    uint32_t getTransformIndex(const Node* node) const;

private:
    // Head of the transform-tree records: save-type class name, name, 0, the
    // property list.
    void writeNodeHeader(const Node& node);
    void writeAnimation(const ArgAnimationNode& node);
    // u32 argument, u32 128, u32 count and the values of an animated fake
    // lights node with lightCount lights.
    void writeLightAnimation(const BaseRenderNode& node, uint32_t argument, const zu::vector<float>& values,
                             size_t lightCount);

    io::IBinaryFileW& file_;
    const TransformIndexMap& transformIndices_;
    // The index of each material in the properties-set table of the root
    // whose record was written last; the render records refer to it.
    absl::flat_hash_map<const PropertiesSet*, uint32_t> materialIndices_;
};

// One fake omni light (48 bytes): position, texture rectangle, size, link.
void writeFakeOmniLight(const FakeOmniLight& light, io::IBinaryFileW& file);
// One fake spot light (65 bytes): the omni fields, the back side's texture
// rectangle and its flag.
void writeFakeSpotLight(const FakeSpotLight& light, io::IBinaryFileW& file);

} // namespace model
