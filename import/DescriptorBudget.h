// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>

namespace vellora {

// What an import knows of the process's file descriptors. Running out of them (EMFILE at RLIMIT_NOFILE, ENFILE
// at the system's limit) says nothing of the file that could not be opened: it is never a "Dead" book, nor a
// directory that adds nothing. The import holds fewer files open, or waits, and tries again.

// How many book heads the read-ahead pool may hold open at once: half of the descriptors still free under the
// soft RLIMIT_NOFILE, once those open now and a reserve for the rest of the import (the walk's directory, each
// reader's listing ahead, the catalogue and what the program opens meanwhile) are counted; at most cap.
std::size_t headDescriptorBudget(std::size_t cap, std::size_t readers);

// The descriptors open in the process now: those below the soft limit, or below 4096 where the limit is higher.
std::size_t openDescriptorCount();

// Whether an errno value says that no descriptor was to be had.
bool isDescriptorShortage(int error);

// Waits before the attempt-th retry (from 0) of an open that failed for want of a descriptor: 1 ms, doubling up to
// 128 ms, for the descriptors that the import's other threads (and the program's) hold for a moment. False, at
// once, when the retries are spent, some 0.25 s in all: then the import gives up with that error.
bool waitForDescriptors(unsigned attempt);

} // namespace vellora
