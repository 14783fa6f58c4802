// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>

#include <array>

class QSocketNotifier;

namespace vellora::app {

// SIGTERM, SIGHUP and SIGINT as a signal on the GUI thread. The handler only writes the signal's number to a
// pipe; the event loop reads it when it next runs, so a save under way is never interrupted half-way: it
// finishes, and the request is taken up after it. One at a time per process.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // Whether a signal came since this was made, event loop or not: for a wait that runs before the loop does.
    static bool requested();

signals:
    void received(int signalNumber);

private:
    void readPending();

    std::array<int, 2> m_pipe {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace vellora::app
