// SPDX-License-Identifier: GPL-3.0-or-later

// The suites fork children that save catalogues (kills, holders of a lock) after the pool's workers are started;
// a child starts workers of its own (WorkPool), which ThreadSanitizer refuses after a fork of a process with
// threads unless told otherwise. Nothing but the tests forks. Every suite has this; only a build under
// ThreadSanitizer defines it.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELLORA_UNDER_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define VELLORA_UNDER_THREAD_SANITIZER 1
#endif

#ifdef VELLORA_UNDER_THREAD_SANITIZER
extern "C" const char* __tsan_default_options()
{
    return "die_after_fork=0";
}
#endif
