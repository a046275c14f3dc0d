#include "zu/Event.h"

#include <condition_variable>
#include <mutex>

namespace zu {

struct Event {
    std::mutex mutex;
    std::condition_variable changed;
    bool signalled = false;
};

EventHandle create_event(bool signalled)
{
    Event* event = new Event;
    event->signalled = signalled;
    return event;
}

void set_event(EventHandle event)
{
    if (!event)
        return;
    // Notified under the lock: a waiter may close the event as soon as it
    // sees the flag, and must not find this thread still inside it.
    std::lock_guard<std::mutex> lock(event->mutex);
    event->signalled = true;
    event->changed.notify_all();
}

void reset_event(EventHandle event)
{
    if (!event)
        return;
    std::lock_guard<std::mutex> lock(event->mutex);
    event->signalled = false;
}

void wait_event(EventHandle event)
{
    if (!event)
        return;
    std::unique_lock<std::mutex> lock(event->mutex);
    event->changed.wait(lock, [event] { return event->signalled; });
}

void close_handle(EventHandle event) { delete event; }

} // namespace zu
