// zuvfs::IDriver: a mounted source of the file system. Files opened through a
// driver hold a reference to it while they live.
#pragma once

#include "zu/Shared.h"

namespace zuvfs {

class IDriver : public zu::RefCounted {
public:
    virtual ~IDriver() = default;

protected:
    // Called by release when the count drops from 1 to 0.
    virtual void destroy() { delete this; }
};

} // namespace zuvfs
