// zuvfs::IDriver: a mounted source of the file system. Files opened through a
// driver hold a reference to it while they live.
#pragma once

#include "zu/Shared.h"

namespace zuvfs {

class IDriver : public zu::RefCounted {
public:
    virtual ~IDriver() = default;
};

} // namespace zuvfs
