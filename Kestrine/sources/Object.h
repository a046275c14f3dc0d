// model::IObject: the reference-counted base of every class that the class
// registry makes, and the deleter that zu::Ptr calls for such objects.
#pragma once

#include "zu/Ptr.h"
#include "zu/Shared.h"

#include <cstddef>

namespace model {

class ClassRegistry;

class IObject : public zu::Shared {
public:
    IObject() noexcept = default;
    // A copy starts uncounted and names the registry of its source as owner.
    IObject(const IObject& other) noexcept;
    // Assignment keeps the object's own owner: the owner says which live list
    // the object itself is on.
    IObject& operator=(const IObject&) noexcept { return *this; }
    ~IObject() override;

    // The registry that made the object (or the one of its copy source); null
    // for an object that no registry made.
    ClassRegistry* getOwner() const noexcept { return owner_; }

private:
    friend class ClassRegistry;
    ClassRegistry* owner_ = nullptr;
    // Position on the owner's live list; kNotListed for a copy made outside
    // the registry. Lets a release leave the list without searching it.
    static constexpr size_t kNotListed = ~size_t(0);
    size_t liveIndex_ = kNotListed;
};

// Release action of zu::Ptr for model objects: takes the object off its owner's
// live list, then destroys it.
struct IObjectDeleter {
    void operator()(const IObject* object) const noexcept;
};

// The holder of every model object.
template <class T>
using ObjectPtr = zu::Ptr<T, IObjectDeleter>;

} // namespace model
