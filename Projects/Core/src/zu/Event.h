// Manual-reset events: a flag that stays set until it is reset, and a wait
// that returns once it is set.
#pragma once

namespace zu {

struct Event;
using EventHandle = Event*;

// The handle value that means "no event".
inline constexpr EventHandle kInvalidEvent = nullptr;

// A new event, initially set or not. Throws std::bad_alloc.
EventHandle create_event(bool signalled);

// Sets the event: every waiter, present and future, goes on.
void set_event(EventHandle event);

// Clears the event.
void reset_event(EventHandle event);

// Waits without time-out until the event is set; returns at once for the
// invalid handle.
void wait_event(EventHandle event);

// Destroys the event unless it is the invalid handle. No thread may wait on it.
void close_handle(EventHandle event);

} // namespace zu
