// SPDX-License-Identifier: GPL-3.0-or-later

#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace vellora::app {

namespace {

constexpr std::array kSignals {SIGTERM, SIGHUP, SIGINT};

// A signal handler is given no object, so what it needs is kept at file level, in the type the
// language lets a handler write.
volatile std::sig_atomic_t writeEnd = -1;
volatile std::sig_atomic_t caught = 0;

void onSignal(int signalNumber)
{
    // The write may change errno under interrupted code that is about to read it.
    const int saved = errno;
    // Set apart from the pipe, so requested() answers before any event loop reads it.
    caught = 1;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a request, which is all that is needed.
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &number, 1);
    errno = saved;
}

void handle(int signalNumber, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Restarted, so that a save's reads and writes go on as if nothing had happened.
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
    // Non-blocking at both ends: the handler never waits on a full pipe, and readPending stops at
    // an empty one.
    if (::pipe2(m_pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("Cannot watch for the end of the session");
    // Has to be set before the handlers are installed.
    writeEnd = m_pipe[1];
    caught = 0;
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPending);
    for (const int signalNumber : kSignals)
        handle(signalNumber, onSignal);
}

TerminationSignals::~TerminationSignals()
{
    // Handlers go first, so none writes to a closed descriptor.
    for (const int signalNumber : kSignals)
        handle(signalNumber, SIG_DFL);
    writeEnd = -1;
    delete m_notifier;
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

bool TerminationSignals::requested()
{
    return caught != 0;
}

void TerminationSignals::readPending()
{
    unsigned char number = 0;
    int last = 0;
    // Signals waiting together give one emission: SIGTERM, then SIGINT, emits SIGINT.
    while (::read(m_pipe[0], &number, 1) == 1)
        last = number;
    // Zero means nothing was read; signal numbers start at 1.
    if (last != 0)
        emit received(last);
}

} // namespace vellora::app
