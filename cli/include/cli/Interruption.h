// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <csignal>

namespace vellora::cli {

// SIGINT, SIGTERM and SIGHUP do not end the process where it stands: they are recorded, and the command
// stops at the next point where it can do so without losing anything (an import between two files).
class Interruption
{
public:
    // Installs the handlers; until then the signals keep their default action.
    static void catchSignals();
    // The signal that asked to stop, or 0.
    static int signal();
    static bool requested() { return signal() != 0; }
    // "SIGINT" and the like.
    static const char* signalName(int signal);

    // While one lives, the three signals are held pending on this thread: a save runs to its end, so that it
    // never leaves its temporary file behind, and the signal is taken when the hold ends.
    class Hold
    {
    public:
        Hold();
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        sigset_t m_previous;
        bool m_held;
    };
};

} // namespace vellora::cli
