// Memory the requests freed, given back to the system: the allocator keeps what it freed for
// the next allocation, so without this a burst of forms or uploads, large or many, would leave
// the program at its peak long after it went idle.
#pragma once

namespace tw::memory_return {

// How many arenas the allocator may make: one a thread, its default, keeps each worker's peak.
inline constexpr int ARENAS = 4;

// Bounds the allocator's arenas; call first thing in main, before any thread starts.
void bound_arenas();

// Gives freed memory back shortly, on a thread of its own, so no answer waits for it; calls that
// come together are one return.
void soon();

// A request was answered: what the requests before freed goes back shortly, on the same thread,
// when the resident memory no allocation holds grew by more than FREED since memory last went
// back (one look at the resident size and the allocator's count once the burst settled; nothing
// else is done when it didn't).
void after_request();
inline constexpr long FREED = 8L * 1024 * 1024;

// Gives freed memory back now, on this thread.
void now();

} // namespace tw::memory_return
