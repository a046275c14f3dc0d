#include "zu/OwnedObjects.h"

#include <new>

namespace zu {

void OwnedObjectList::add(OwnedObject* object)
{
    if (!object)
        return;
    try {
        objects_.push_back(object);
    } catch (...) {
        delete object;
        throw;
    }
}

void OwnedObjectList::destroy_all() noexcept
{
    // One at a time from the back: a destructor may add to the list.
    while (!objects_.empty()) {
        OwnedObject* last = objects_.back();
        objects_.pop_back();
        delete last;
    }
}

} // namespace zu
