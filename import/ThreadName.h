// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#if defined(__linux__)
#include <pthread.h>
#endif

namespace vellora {

// Names the calling thread as ps, top and a debugger show it (at most 15 characters), so that an import's threads
// can be told from the program's others. Does nothing where the system has no such names.
inline void nameThisThread(const char* name)
{
#if defined(__linux__)
    ::pthread_setname_np(::pthread_self(), name);
#else
    (void)name;
#endif
}

} // namespace vellora
