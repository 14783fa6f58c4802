// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>

#include <string>

class QLocalServer;
class QLocalSocket;

namespace vellora::app {

// One window per catalogue. A start first asks the window already running on its catalogue, if there is one, to
// show itself, and ends there; otherwise it becomes that window: it listens for the starts after it.
//
// The two meet on a local socket in the user's runtime directory (XDG_RUNTIME_DIR, the user's alone), named for
// the user and the catalogue's real path, so that two names or links of one file meet too. The socket lets only its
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
        NoAnswer, // a running window took the connection but never answered
        Listening, // this is the catalogue's window now
        Alone, // neither: no runtime directory, or no socket could be made; the window starts as it would have
    };

    explicit WindowHandover(const std::string& catalogue, QObject* parent = nullptr);
    ~WindowHandover() override;

    Start start();
    // Requests are taken from here on (before, they wait): each is answered once showRequested has been handled.
    void serve();

    // Where the socket for catalogue is; empty without a runtime directory.
    static QString socketPath(const std::string& catalogue);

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
    QLocalServer* m_server = nullptr;
    bool m_serving = false;
};

} // namespace vellora::app
