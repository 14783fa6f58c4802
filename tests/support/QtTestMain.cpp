// The main of every test suite that needs a QApplication: windows are real but drawn off screen unless the
// environment asks for a display.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A window whose executable's directory cannot hold the catalogue keeps it in the user's data directory:
    // in a test that is one of the test's own, never the real one.
    std::string dataHome = ::testing::TempDir();
    if (dataHome.empty() || dataHome.back() != '/')
        dataHome.push_back('/');
    dataHome += "vellora-data-XXXXXX";
    const bool ownDataHome = ::mkdtemp(dataHome.data()) != nullptr;
    if (ownDataHome)
        ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    int result = 0;
    {
        QApplication application(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    if (ownDataHome) {
        std::error_code ignored;
        std::filesystem::remove_all(dataHome, ignored);
    }
    return result;
}
