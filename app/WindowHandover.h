// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string>

class QLocalServer;
class QLocalSocket;

namespace vellora::app {

// One window per catalogue. A start first asks the window already running on its catalogue, if there is one, to
// show itself, and ends there; otherwise it becomes that window: it listens for the starts after it.
//
// The two meet on a local socket in the user's runtime directory (XDG_RUNTIME_DIR, the user's alone), named for
// the user and the catalogue's real path, so that two names or links of one file meet too. A runtime directory
// whose path leaves no room for that name in a socket address (108 bytes) gives way to a directory of the user's
// own in the temporary directory, vellora-<uid>, made with mode 0700 and used only while it is still a directory
// the user owns that nobody else may enter. The socket lets only its
// owner connect, and a connection from another user is dropped unheard. Asking, finding a stale socket from a
// window that died, and listening happen under a lock of their own beside the socket, so that two windows started
// at once on one catalogue do not both listen. The request is one line ("show"), the answer another ("shown").
//
// GUI thread only.
class WindowHandover : public QObject
{
    Q_OBJECT

public:
    enum class Start
    {
        HandedOver, // a running window took the request: this start ends
        NoAnswer, // a running window took the connection but did not answer in time, or another start held the
                  // lock beside the socket beyond its wait (stopped, say): this start ends after a box
        Stopped, // the stop check asked for the end while this start waited
        Listening, // this is the catalogue's window now
        Alone, // neither: no runtime directory, or no socket could be made; the window starts as it would have
    };

    // How long a start waits for each of its steps, in milliseconds. The running window answers as its event loop
    // next runs; a few seconds leave room for a load or a sort of a large catalogue under way, and no more, so
    // that a window that hangs (or is stopped) is said to be so while the person still waits for it.
    struct Waits
    {
        int lockMs = 10000; // for the lock beside the socket, which a start holds for its connect alone
        int connectMs = 5000;
        int answerMs = 5000;
    };

    explicit WindowHandover(const std::string& catalogue, QObject* parent = nullptr);
    ~WindowHandover() override;

    // Test seam: shorter waits.
    void setWaits(const Waits& waits) { m_waits = waits; }
    // Asked while the start waits for the lock: true ends the wait with Stopped (a termination signal came).
    void setStopCheck(std::function<bool()> stopRequested) { m_stopRequested = std::move(stopRequested); }

    Start start();
    // Requests are taken from here on (before, they wait): each is answered once showRequested has been handled.
    void serve();

    // Where the socket for catalogue is; empty without a runtime directory, or when the directory the name would
    // not fit in gives way to one that is not the user's own.
    static QString socketPath(const std::string& catalogue);

    // A start found a window on catalogue that does not answer (NoAnswer): says so on stderr and in a box.
    static void tellNoAnswer(const std::string& catalogue);

signals:
    void showRequested();

private:
    enum class Asked
    {
        Shown,
        Gone, // the server took the connection and went without an answer: it was ending
        NoAnswer,
    };
    Asked ask(QLocalSocket& socket);
    void takeConnections();
    void answer(QLocalSocket* socket);

    std::string m_catalogue;
    QString m_socketPath;
    Waits m_waits;
    std::function<bool()> m_stopRequested;
    QLocalServer* m_server = nullptr;
    bool m_serving = false;
};

} // namespace vellora::app
