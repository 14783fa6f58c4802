// SPDX-License-Identifier: GPL-3.0-or-later

#include "ApplicationIdentity.h"
#include "Form1.h"
#include "HandlerGuard.h"
#include "TerminationSignals.h"
#include "WindowHandover.h"
#include "WindowSettings.h"
#include "WindowTranslation.h"
#include "app/MessageBox.h"
#include "import_dialog/Form2.h"

#include "files/WriteAll.h"

#include <QApplication>
#include <QSessionManager>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include <fcntl.h>

namespace {

// For the tests that drive the window in a real X server: where VELLORA_FOCUS_REPORT names a file, each widget
// that takes the keyboard focus is named there, a line each (its objectName, else its class), so that a test
// types only once the widget it types into has the focus, instead of after a while.
void reportFocusChanges(QApplication& application)
{
    const char* report = std::getenv("VELLORA_FOCUS_REPORT");
    if (!report || !*report)
        return;
    const int fd = ::open(report, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    QObject::connect(&application, &QApplication::focusChanged, &application, [fd](QWidget*, QWidget* now) {
        if (!now)
            return;
        QByteArray line = now->objectName().toUtf8();
        if (line.isEmpty())
            line = now->metaObject()->className();
        line += '\n';
        // Best effort: a test that finds no line fails by itself.
        static_cast<void>(vellora::writeAll(fd, line.constData(), static_cast<std::size_t>(line.size())));
    });
}

} // namespace

// Takes no arguments. Ends with 0 after the window's run, and when a window already running on the catalogue was
// shown instead of a new one; with 1 after a start that showed no window of its own: the catalogue in use by
// another program, a window already running that does not answer, or a signal that ended the start's wait for it.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    vellora::app::identifyApplication();
    reportFocusChanges(application);
    // Before any window or box: each takes its texts as it is made.
    const vellora::app::WindowTranslation translation;
    int status = 0;
    vellora::app::guarded(nullptr, [&application, &status] {
        // Made first, so that a signal during the load waits for the event loop instead of ending the program.
        vellora::app::TerminationSignals endRequests;
        // A box the start ends with closes at a termination signal, and the start ends.
        const QMetaObject::Connection closeStartBox = QObject::connect(
            &endRequests, &vellora::app::TerminationSignals::received, [] { vellora::app::MessageBox::closeShown(); });
        std::string catalogue;
        try {
            catalogue = TForm1::catalogueFileFor(std::nullopt);
        } catch (const std::exception&) {
            // The window's own start meets the same failure and says so.
        }
        vellora::app::WindowHandover handover(catalogue);
        handover.setStopCheck(&vellora::app::TerminationSignals::requested);
        switch (handover.start()) {
        case vellora::app::WindowHandover::Start::HandedOver:
            return;
        case vellora::app::WindowHandover::Start::NoAnswer:
            vellora::app::WindowHandover::tellNoAnswer(catalogue);
            status = 1;
            return;
        case vellora::app::WindowHandover::Start::Stopped:
            status = 1;
            return;
        case vellora::app::WindowHandover::Start::Listening:
        case vellora::app::WindowHandover::Start::Alone:
            break;
        }
        TForm1 Form1;
        if (Form1.catalogueHeldElsewhere()) {
            Form1.reportCatalogueInUse();
            status = 1;
            return;
        }
        QObject::disconnect(closeStartBox);
        QObject::connect(&endRequests, &vellora::app::TerminationSignals::received, &Form1, &TForm1::endOnSignal);
#ifndef QT_NO_SESSIONMANAGER
        QObject::connect(&application, &QGuiApplication::commitDataRequest, &Form1,
            [&Form1](QSessionManager&) { Form1.saveUnattended(); });
#endif
        QObject::connect(&application, &QCoreApplication::aboutToQuit, &Form1, &TForm1::saveUnlessClosed);
        QObject::connect(&handover, &vellora::app::WindowHandover::showRequested, &Form1, &TForm1::bringToFront);
        // What the reader set in the last run; without the file the window starts as on its first run.
        const std::string settingsFile = vellora::app::WindowSettings::defaultPath();
        if (!settingsFile.empty())
            Form1.applySettings(vellora::app::WindowSettings::load(settingsFile));
        Form1.show();
        handover.serve();
        auto* Form2 = new TForm2(&Form1);
        Form1.setForm2(Form2);
        // Once a second start is served: it would wait for an answer behind the box otherwise.
        Form1.reportCatalogueNotKept();
        QApplication::exec();
        // However the loop ended (a close, a signal, the session's end), the window is still there to be read.
        if (!settingsFile.empty()) {
            try {
                Form1.settings().save(settingsFile);
            } catch (const std::exception& failure) {
                std::fprintf(stderr, "vellora: the settings were not kept: %s\n", failure.what());
            }
        }
    });
    // The catalogue is saved by now, whichever way the loop ended. What is left (taking the application down) is
    // quick but not instant, and a signal meanwhile has nothing left to save: it must not turn the end into a death
    // by that signal.
    for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT})
        std::signal(signalNumber, SIG_IGN);
    return status;
}
