#include "io/10/ClassWriter10.h"

#include "nodes/NodeTree.h"
#include "nodes/RootNode.h"

namespace model {

namespace {

// A group: its name, the member count, each member's record. An empty list
// writes nothing.
template <class List>
void writeGroup(io::IBinaryFileW& file, NodeWriter10& writer, const char* name, const List& list)
{
    if (list.empty())
        return;
    file.writeString(name);
    io::writeU32(file, uint32_t(list.size()));
    for (const auto& node : list)
        node->accept(writer);
}

} // namespace

std::unique_ptr<IClassWriter> createClassWriter(uint16_t version)
{
    if (version == 10)
        return std::make_unique<ClassWriter10>();
    return nullptr;
}

ClassWriter10::ClassWriter10() : nodeWriter_(file_, transformIndices_) {}

std::span<const uint8_t> ClassWriter10::build(RootNode& root)
{
    root.collectPropertiesSets();

    // Number the transform tree in node order.
    transformIndices_.clear();
    const Node* top = root.getRootTransform().get();
    int32_t count = 0;
    walkTree(top, [this, &count](const Node* node) {
        transformIndices_.emplace(node, count++);
        return true;
    });

    // Each write starts from an empty stream and pool.
    file_ = MemBinaryFileW();
    file_.write("VKM", 3);
    io::writeU16(file_, getVersion());
    io::writeU64(file_, 0);

    root.accept(nodeWriter_);

    io::writeU32(file_, uint32_t(count));
    walkTree(top, [this](const Node* node) {
        node->accept(nodeWriter_);
        return true;
    });
    // The top of the tree has no parent in the file, even when it hangs under
    // a node outside the tree.
    walkTree(top, [this](const Node* node) {
        const auto parent = transformIndices_.find(node->getParent());
        io::writeU32(file_, parent != transformIndices_.end() ? uint32_t(parent->second) : 0xFFFFFFFFu);
        return true;
    });

    const uint32_t groups = uint32_t(!root.getConnectors().empty()) + uint32_t(!root.getShellNodes().empty()) +
                            uint32_t(!root.getLights().empty()) + uint32_t(!root.getRenderNodes().empty());
    io::writeU32(file_, groups);
    writeGroup(file_, nodeWriter_, "CONNECTORS", root.getConnectors());
    writeGroup(file_, nodeWriter_, "SHELL_NODES", root.getShellNodes());
    writeGroup(file_, nodeWriter_, "LIGHT_NODES", root.getLights());
    writeGroup(file_, nodeWriter_, "RENDER_NODES", root.getRenderNodes());

    // The string table goes in after the version field (the stream moves
    // the five bytes before it, not the file).
    const zu::vector<uint8_t> table = file_.getStringPool().flatten();
    file_.seek(5);
    io::writeU32(file_, uint32_t(table.size()));
    file_.write(table.data(), table.size());

    const MemBinaryFileW::Buffer buffer = file_.getBuffer();
    return {buffer.data(), buffer.size()};
}

} // namespace model
