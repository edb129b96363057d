#pragma once
// The Zel writer shares the encoding of a large sheet among the cores; every
// other pixel pass runs on the thread that asks for it.

#include <cstddef>
#include <functional>

// Below this many pixels for each thread, starting threads costs more than it saves.
constexpr long kPixelsPerThread = 1 << 16;

// How many threads `pixels` pixels are worth: at least 1, at most one per core
// that the process may run on.
std::size_t workersFor(long pixels);

// The cores this process may run on: fewer than the machine has when it is
// confined to some (taskset, a container's cpuset).
long usableCores();

// Calls work(worker, workers) once for each worker from 0 to workers - 1
// (workers 0 counts as 1): worker 0 on the calling thread, each other one on a
// thread of its own, or on the calling thread when its thread cannot be
// started. Returns once all of them have returned; an exception thrown by any
// of them is thrown again here after that.
void runInParallel(std::size_t workers, const std::function<void(std::size_t, std::size_t)>& work);
