// SPDX-License-Identifier: GPL-3.0-or-later

// The main of every test suite that needs a QApplication: windows are real but drawn off screen unless the
// environment asks for a display.
#include "TempDirectory.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A window whose executable's directory cannot hold the catalogue keeps it in the user's data directory:
    // in a test that is one of the test's own, never the real one. Removed after the last test.
    const vellora::test::TempDirectory dataHome;
    ::setenv("XDG_DATA_HOME", dataHome.path().c_str(), 1);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
