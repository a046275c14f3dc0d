/*
 * Hands the three fork handlers to pthread_atfork; zero from it means success.
 */
#include "zu_private/platform/Fork.h"

#include <pthread.h>

namespace zu::platform {

bool on_fork(void (*prepare)(), void (*parent)(), void (*child)()) noexcept
{
    return pthread_atfork(prepare, parent, child) == 0;
}

} // namespace zu::platform
