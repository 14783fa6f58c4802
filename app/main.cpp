#include "ApplicationIdentity.h"
#include "Form1.h"
#include "HandlerGuard.h"
#include "TerminationSignals.h"
#include "WindowHandover.h"
#include "WindowTranslation.h"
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

// Takes no arguments. Ends with 0 after the window's run, after an error box of that run too, and when a window
// already running on the catalogue was shown instead of a new one; with 1 after a start that showed no window of
// its own and brought none to the front: the catalogue in use by another program, or a running window that does
// not answer.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    vellora::app::identifyApplication();
    reportFocusChanges(application);
    // Before any window or box: each takes its texts as it is made.
    const vellora::app::WindowTranslation translation;
    int exitCode = 0;
    vellora::app::guarded(nullptr, [&application, &exitCode] {
        // Made first, so that a signal during the load waits for the event loop instead of ending the program.
        vellora::app::TerminationSignals endRequests;
        std::string catalogue;
        try {
            catalogue = TForm1::catalogueFileFor(std::nullopt);
        } catch (const std::exception&) {
            // The window's own start meets the same failure and says so.
        }
        vellora::app::WindowHandover handover(catalogue);
        switch (handover.start()) {
        case vellora::app::WindowHandover::Start::HandedOver:
            return;
        case vellora::app::WindowHandover::Start::NoAnswer:
            std::fprintf(stderr, "vellora: the window running on %s does not answer\n", catalogue.c_str());
            exitCode = 1;
            return;
        case vellora::app::WindowHandover::Start::Listening:
        case vellora::app::WindowHandover::Start::Alone:
            break;
        }
        TForm1 Form1;
        if (Form1.catalogueHeldElsewhere()) {
            Form1.reportCatalogueInUse();
            exitCode = 1;
            return;
        }
        QObject::connect(&endRequests, &vellora::app::TerminationSignals::received, &Form1, &TForm1::endOnSignal);
#ifndef QT_NO_SESSIONMANAGER
        QObject::connect(&application, &QGuiApplication::commitDataRequest, &Form1,
            [&Form1](QSessionManager&) { Form1.saveUnattended(); });
#endif
        QObject::connect(&application, &QCoreApplication::aboutToQuit, &Form1, &TForm1::saveUnlessClosed);
        QObject::connect(&handover, &vellora::app::WindowHandover::showRequested, &Form1, &TForm1::bringToFront);
        Form1.show();
        handover.serve();
        auto* Form2 = new TForm2(&Form1);
        Form1.setForm2(Form2);
        QApplication::exec();
    });
    // The catalogue is saved by now, whichever way the loop ended. What is left (taking the application down) is
    // quick but not instant, and a signal meanwhile has nothing left to save: it must not turn the end into a death
    // by that signal.
    for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT})
        std::signal(signalNumber, SIG_IGN);
    return exitCode;
}
