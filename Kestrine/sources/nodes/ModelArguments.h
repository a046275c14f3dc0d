// model::IModelArguments: the current value of each animation argument, read
// by the matrix and visibility operations of the transform tree.
#pragma once

#include <cstdint>

namespace model {

class IModelArguments {
public:
    virtual ~IModelArguments() = default;
    // The value of argument number `argument`.
    virtual float getValue(uint32_t argument) const = 0;
};

// Every argument at 0.0: the default pose.
class DummyArguments final : public IModelArguments {
public:
    float getValue(uint32_t) const override { return 0.0f; }
};

} // namespace model
