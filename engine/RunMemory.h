// Memory a caller may have written in ahead of a run, off the run's own thread.
#pragma once

#include <cstdint>

// Writes in about `bytes` bytes of fresh memory that the large arrays of the runs that follow
// are cut from, so that they do not pay for first writes page after page. Blocks until done;
// call it from a thread that would otherwise wait (the tool does while it decodes). Safe from
// any thread; where the memory cannot be had, nothing happens.
void PrepareRunMemory(uint64_t bytes);
