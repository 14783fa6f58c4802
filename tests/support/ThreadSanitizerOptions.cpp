// The suites fork children that save catalogues (kills, holders of a lock) after the pool's workers are started;
// a child starts workers of its own (WorkPool), which ThreadSanitizer refuses after a fork of a process with
// threads unless told otherwise. Nothing but the tests forks.
extern "C" const char* __tsan_default_options()
{
    return "die_after_fork=0";
}
