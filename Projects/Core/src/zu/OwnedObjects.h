// zu::OwnedObjectList: process-wide owning pointers to objects that go with
// the library: deinit and unload destroy them from the last added to the
// first. The library itself adds nothing; a host may.
#pragma once

#include "zu/Memory.h"

#include <cstddef>

namespace zu {

class OwnedObject {
public:
    virtual ~OwnedObject() = default;
};

class OwnedObjectList {
public:
    constexpr OwnedObjectList() noexcept = default;
    ~OwnedObjectList() { destroy_all(); }

    OwnedObjectList(const OwnedObjectList&) = delete;
    OwnedObjectList& operator=(const OwnedObjectList&) = delete;

    // Takes ownership; null is ignored. Throws std::bad_alloc when the list
    // cannot grow (the object is then deleted).
    void add(OwnedObject* object);
    // Deletes every object, the last added first. An object added by a
    // destructor meanwhile goes too. The list keeps its storage.
    void destroy_all() noexcept;
    size_t size() const noexcept { return objects_.size(); }

private:
    vector<OwnedObject*> objects_;
};

// The library's list (one for the process).
extern OwnedObjectList owned_objects;

} // namespace zu
