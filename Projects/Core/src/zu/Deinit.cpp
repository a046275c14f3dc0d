/*
 * Destroys the owned objects first, then the task system.
 */
#include "zu/Deinit.h"

#include "zu/OwnedObjects.h"
#include "zu/tasks/TaskSystem.h"

namespace zu {

void deinit()
{
    owned_objects.destroy_all();
    TaskSystem::destroy();
}

} // namespace zu
