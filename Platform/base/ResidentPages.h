// The pages the process keeps mapped while it rests.
//
// Each wake-up of a thread costs the kernel (and, on a virtual machine that shadows the page
// tables, its host) in proportion to the pages the process has mapped, whether the wake-up
// touches them or not. Most of them are code and read-only data used once, at the start (the
// libraries' start-up, the store's first load), and the heap's freed memory.
#pragma once

#include <cstddef>

namespace ResidentPages {

struct Released {
  size_t filePages = 0;      // unmodified pages of files unmapped (still in the page cache)
  size_t residentBefore = 0; // resident pages before and after
  size_t residentAfter = 0;
};

// Unmaps the unmodified file pages of the read-only segments (code, read-only data) of the
// program and of its libraries: each comes back at its next use from the page cache, as a minor
// fault. A library opened after the start stays open from then on. Hands the heap's free memory
// back to the system. Nothing the process wrote is touched (writable segments and pages copied
// on write are left as they are), nor any other mapping. Takes a few
// milliseconds: for a thread of its own, never the main thread.
Released release();

// Resident pages of the process (from /proc/self/statm); 0 when unknown.
size_t residentPages();

} // namespace ResidentPages
