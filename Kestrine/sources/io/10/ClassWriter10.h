// model::ClassWriter10: the writer of the model file, format version 10.
//
// The file: "VKM", u16 version, u32 size of the string table, the table, u64
// 0, the root record, u32 N and the N records of the transform tree in node
// order, their N parent indices, u32 G and the G non-empty content groups
// ("CONNECTORS", "SHELL_NODES", "LIGHT_NODES", "RENDER_NODES"). The file is
// built in memory; the string table is inserted after the version at the end.
#pragma once

#include "io/ClassWriter.h"
#include "io/MemBinaryFileW.h"
#include "io/10/NodeWriter10.h"

namespace model {

class ClassWriter10 final : public IClassWriter {
public:
    ClassWriter10();
    ClassWriter10(const ClassWriter10&) = delete;
    ClassWriter10& operator=(const ClassWriter10&) = delete;
    ~ClassWriter10() override = default;

    std::span<const uint8_t> build(RootNode& root) override;
    uint16_t getVersion() const override { return 10; }

private:
    TransformIndexMap transformIndices_;
    MemBinaryFileW file_;
    NodeWriter10 nodeWriter_;
};

} // namespace model
