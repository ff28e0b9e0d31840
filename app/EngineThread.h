// The one thread on which the window's segmentation runs take turns. The engine's second
// thread belongs to the thread that calls it: a thread started for each run would start a
// second one with it, on stacks and caches gone cold, which cost a tenth of a 1 MP watershed.
#pragma once

#include <functional>
#include <future>

namespace EngineThread {

// Runs task on the engine thread after the tasks posted before it; the future is ready once
// it has returned. Throws std::system_error when the thread cannot be started.
std::future<void> Post(std::function<void()> task);

}  // namespace EngineThread
