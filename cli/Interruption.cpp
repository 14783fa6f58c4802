// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/Interruption.h"

#include <atomic>
#include <csignal>
#include <pthread.h>

namespace vellora::cli {

namespace {

// Set by the handler on whichever thread takes the signal and read by the command's own: a lock-free atomic is
// safe in a handler and seen by every thread.
std::atomic<int> g_signal {0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void recordSignal(int signal)
{
    // A second signal does not replace the first: the message names the one that asked first.
    int none = 0;
    g_signal.compare_exchange_strong(none, signal);
}

sigset_t caughtSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kSignals)
        sigaddset(&set, s);
    return set;
}

} // namespace

void Interruption::catchSignals()
{
    struct sigaction action = {};
    action.sa_handler = recordSignal;
    sigemptyset(&action.sa_mask);
    // Reads and writes under way go on; the command looks at the request where it can stop.
    action.sa_flags = SA_RESTART;
    for (const int s : kSignals)
        sigaction(s, &action, nullptr);
}

int Interruption::signal()
{
    return g_signal.load();
}

const char* Interruption::signalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    }
    return "a signal";
}

Interruption::Hold::Hold()
{
    const sigset_t set = caughtSignals();
    m_held = pthread_sigmask(SIG_BLOCK, &set, &m_previous) == 0;
}

Interruption::Hold::~Hold()
{
    if (!m_held)
        return;
    // A signal that came meanwhile is handled here, before the hold is gone.
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

} // namespace vellora::cli
