// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <functional>

namespace vellora {

// Runs work(0) ... work(tasks - 1), each once, on the calling thread and as many of the pool's workers (WorkPool)
// as the processors this process may run on allow (all of them, in parallel, when there are that many tasks). Returns
// when every task has ended. The first exception a task throws is rethrown here, once all threads have stopped; tasks
// not begun by then are skipped. A worker that cannot be had leaves its share to the others. Work must not change
// anything the other tasks read: the catalogue's sorts give helpers only reading and their own records to write.
void runInParallel(std::size_t tasks, const std::function<void(std::size_t task)>& work);

// The threads runInParallel would use for that many tasks, the calling one included.
std::size_t parallelThreads(std::size_t tasks);

// The processors this process may run on (taskset, a container's set), not all the machine has; at least 1.
std::size_t processorsAvailable();

} // namespace vellora
