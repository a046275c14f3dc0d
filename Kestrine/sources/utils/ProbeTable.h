// The growth of the weld's open-addressing hash tables (linear probing, a
// power-of-two number of slots).
#pragma once

#include "zu/Memory.h"

#include <cstddef>

namespace model {

// Doubles the table: every occupied slot moves to the first free slot from
// home(slot) & the new mask. The table is read in random order, so a big one
// gets huge pages where the system allows it.
template <class Slot, class IsFree, class Home>
void growProbeTable(zu::vector<Slot>& slots, const Slot& freeSlot, IsFree isFree, Home home)
{
    zu::vector<Slot> old = zu::random_access_vector(slots.size() * 2, freeSlot);
    old.swap(slots);
    const size_t mask = slots.size() - 1;
    for (const Slot& slot : old) {
        if (isFree(slot))
            continue;
        size_t i = home(slot) & mask;
        while (!isFree(slots[i]))
            i = (i + 1) & mask;
        slots[i] = slot;
    }
}

} // namespace model
