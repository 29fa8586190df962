// The memory the process keeps while it rests.
//
// After the start and after a ring, the heap holds memory freed since (the store's first load,
// a ring's decoders): it is handed back to the system. The code and read-only data of the
// program and of its libraries stay mapped as they are: a ring needs them at once, and pages a
// process maps keep the kernel's protection against reclaim.
#pragma once

#include <cstddef>

namespace ResidentPages {

struct Released {
  size_t residentBefore = 0; // resident pages before and after
  size_t residentAfter = 0;
};

// Hands the heap's free memory back to the system; nothing else is touched. Takes a few
// milliseconds: for a thread of its own, never the main thread.
Released release();

// Resident pages of the process (from /proc/self/statm); 0 when unknown.
size_t residentPages();

} // namespace ResidentPages
