// Script numbers turned into the model's integers.
#pragma once

#include <cmath>
#include <cstdint>

namespace pyvkm {

// A script float turned into a u32: truncation toward zero; NaN and values
// below 0 or beyond the u32 range give 0xFFFFFFFF.
inline uint32_t floatToU32(double v)
{
    const double t = std::trunc(v);
    if (!(t >= 0.0 && t <= 4294967295.0))
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(t);
}

} // namespace pyvkm
