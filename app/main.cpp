// SPDX-License-Identifier: GPL-3.0-or-later

#include "ApplicationIdentity.h"
#include "Form1.h"
#include "HandlerGuard.h"
#include "TerminationSignals.h"
#include "WindowHandover.h"
#include "WindowTranslation.h"
#include "import_dialog/Form2.h"

#include <QApplication>
#include <QSessionManager>

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

// Takes no arguments and always ends with 0, after an error box too, and when a window already running on the
// catalogue was shown instead of a new one.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    vellora::app::identifyApplication();
    // Before any window or box: each takes its texts as it is made.
    const vellora::app::WindowTranslation translation;
    vellora::app::guarded(nullptr, [&application] {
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
            return;
        case vellora::app::WindowHandover::Start::Listening:
        case vellora::app::WindowHandover::Start::Alone:
            break;
        }
        TForm1 Form1;
        if (Form1.catalogueHeldElsewhere()) {
            Form1.reportCatalogueInUse();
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
    return 0;
}
