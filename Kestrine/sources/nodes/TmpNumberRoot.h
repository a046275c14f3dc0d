// model::TmpNumberRoot: the root of a number setup, holding its number
// controls. It is visited and written as a plain node (under its own class
// name), so the controls do not reach the file.
#pragma once

#include "nodes/Node.h"
#include "zu/Memory.h"

#include <cstdint>

namespace model {

// One number control, 16 bytes.
struct NumberControl {
    uint32_t firstArgument = 0;
    float firstValue = 0.0f;
    uint32_t secondArgument = 0;
    float secondValue = 0.0f;
};
static_assert(sizeof(NumberControl) == 16);

using NumberControls = zu::vector<NumberControl>;

class TmpNumberRoot : public Node {
public:
    TmpNumberRoot() = default;
    TmpNumberRoot(const TmpNumberRoot&) = default;
    ~TmpNumberRoot() override = default;

    uint32_t getType() const override { return TMP_NUMBER_ROOT_ID; }
    // Arrives at INodeVisitor::visitNode.
    void accept(INodeVisitor& visitor) override;
    void accept(INodeVisitor& visitor) const override;
    ObjectPtr<INode> clone() const override;

    uint32_t getKind() const override { return KIND_FIXED; }

    NumberControls& getControls() { return controls_; }
    const NumberControls& getControls() const { return controls_; }

private:
    NumberControls controls_;
};

} // namespace model
