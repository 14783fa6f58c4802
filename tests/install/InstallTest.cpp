// SPDX-License-Identifier: GPL-3.0-or-later

#include "Installed.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>
#include <string>

namespace {

using vellora::test::Installed;
using vellora::test::readFile;
using vellora::test::run;

// Checks what an install leaves under its prefix: the programs, their manual pages and, in a build
// with the window, the desktop entry, metainfo and icons. The first call of Installed::prefix()
// performs the install; later calls in the same process get the same tree, which these tests only
// read. Outside tools such as groff and appstreamcli judge the files through run(), and one that
// cannot be started gives exit code -1 and so fails its test. A program counts as installed when
// it is a regular file, links followed, with all three execute bits set.
bool isExecutableFile(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111) == 0111;
}

TEST(Install, PutsTheProgramsInBin)
{
    EXPECT_TRUE(isExecutableFile(Installed::prefix().pathOf("bin/vellora-cli")));
#if VELLORA_WITH_GUI
    EXPECT_TRUE(isExecutableFile(Installed::prefix().pathOf("bin/vellora")));
#endif
}

TEST(Install, InstalledCliShowsTheProjectVersion)
{
    const auto version = run({Installed::prefix().pathOf("bin/vellora-cli"), "--version"});
    EXPECT_EQ(version.exitCode, 0) << version.err;
    // The whole output is compared, so an extra line or a missing newline fails too.
    EXPECT_EQ(version.out, "vellora-cli " VELLORA_VERSION "\n");
}

// An installed manual page renders without a warning from groff or man, and shows each of texts.
void expectManualPage(const std::string& name, std::initializer_list<const char*> texts)
{
    const std::string page = Installed::prefix().pathOf("share/man/man1/" + name);
    // A fatal assertion leaves only this helper; the calling test goes on after it.
    ASSERT_EQ(access(page.c_str(), R_OK), 0) << page;
    // -z drops the formatted page and -ww turns on every warning, so what is left on the error
    // stream is complaints. They need not change the exit code, which is why the stream is checked
    // as well.
    const auto check = run({"groff", "-man", "-Tutf8", "-ww", "-z", page});
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.err, "");

    // These two variables are the whole environment man gets, so the tester's locale and pager
    // settings do not reach it. The fixed width keeps line breaks, and with them the texts
    // searched for, independent of the terminal.
    const auto shown = run({"man", "-l", page}, {"MANWIDTH=100", "PATH=/usr/bin:/bin"});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(shown.err, "");
    for (const char* text : texts)
        EXPECT_NE(shown.out.find(text), std::string::npos) << text << "\n" << shown.out;
}

TEST(Install, ManualPageRendersWithoutWarningsAndCarriesTheVersion)
{
    expectManualPage("vellora-cli.1",
        {"VELLORA-CLI(1)", "Vellora " VELLORA_VERSION, "--version", "--recursive", "name-first|smart", "EXIT STATUS",
            ".local/share/vellora/Vellora.dat"});
}

#if VELLORA_WITH_GUI

// The value of key in a desktop entry of one group.
std::string valueOf(const std::string& entry, const std::string& key)
{
    // The newline in front ties the key to the start of a line, so "Exec" is not found inside
    // "TryExec=". The entry gets one as well, so that its first line can match.
    const std::string line = "\n" + key + "=";
    const auto at = ("\n" + entry).find(line);
    if (at == std::string::npos)
        return "";
    // The search ran in a string one character longer than entry, hence the minus one. For
    // "Type=Application" and "Type", at is 0 and line has 6 characters, so start is 5, the "A".
    const auto start = at + line.size() - 1;
    // On a last line without a newline, find gives npos; the count is then still huge and substr
    // cuts it at the end.
    return entry.substr(start, entry.find('\n', start) - start);
}

TEST(Install, WindowHasAManualPageWithTheVersionAndTheCataloguesPlace)
{
    expectManualPage("vellora.1",
        {"VELLORA(1)", "Vellora " VELLORA_VERSION, "EXIT STATUS", "XDG_DATA_HOME", ".local/share/vellora/Vellora.dat",
            "vellora-cli(1)"});
}

TEST(Install, DesktopEntryIsValidAndNamesWhatIsInstalled)
{
    const std::string entry = Installed::prefix().pathOf("share/applications/vellora.desktop");
    const auto check = run({"desktop-file-validate", entry});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_EQ(check.out + check.err, "") << "no warning or hint either";

    const std::string text = readFile(entry);
    EXPECT_EQ(valueOf(text, "Type"), "Application");
    // The Exec value must be a bare program name, since it is used as a file name here; an
    // argument after it would make the path miss.
    EXPECT_TRUE(isExecutableFile(Installed::prefix().pathOf("bin/" + valueOf(text, "Exec")))) << valueOf(text, "Exec");
    EXPECT_EQ(valueOf(text, "Icon"), "vellora");
    // With a semicolon in front the first category is enclosed like the others: "Office;Qt;"
    // becomes ";Office;Qt;" and contains ";Office;".
    const std::string categories = std::string(";").append(valueOf(text, "Categories"));
    EXPECT_TRUE(categories.find(";Office;") != std::string::npos || categories.find(";Utility;") != std::string::npos)
        << categories;
}

TEST(Install, MetainfoIsValidAndLaunchesTheDesktopEntry)
{
    const std::string metainfo = Installed::prefix().pathOf("share/metainfo/invalid.vellora.vellora.metainfo.xml");
    const auto check = run({"appstreamcli", "validate", "--no-net", metainfo});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("Validation was successful"), std::string::npos) << check.out;
    // The whole installed tree as a software centre reads it: the metainfo with the desktop entry it names.
    const auto tree = run({"appstreamcli", "validate-tree", "--no-net", Installed::prefix().path()});
    EXPECT_EQ(tree.exitCode, 0) << tree.out << tree.err;

    const std::string text = readFile(metainfo);
    EXPECT_NE(text.find("<id>invalid.vellora.vellora</id>"), std::string::npos);
    EXPECT_NE(text.find("<launchable type=\"desktop-id\">vellora.desktop</launchable>"), std::string::npos);
    // The licence a software centre shows is the program's; the metainfo's own stays the one AppStream asks for.
    EXPECT_NE(text.find("<project_license>GPL-3.0-or-later</project_license>"), std::string::npos);
    EXPECT_NE(text.find("<metadata_license>CC0-1.0</metadata_license>"), std::string::npos);
}

TEST(Install, IconsAreInTheHicolorTheme)
{
    const std::string svg = readFile(Installed::prefix().pathOf("share/icons/hicolor/scalable/apps/vellora.svg"));
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("viewBox=\"0 0 128 128\""), std::string::npos) << "square";

    const std::string png = readFile(Installed::prefix().pathOf("share/icons/hicolor/48x48/apps/vellora.png"));
    // 8 bytes of signature, 4 of chunk length, 4 of chunk type and 4 each for width and height
    // make 24. The assertion is fatal because substr throws when it starts past the end.
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    // Width and height, big-endian, right after the chunk type.
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x30\0\0\0\x30", 8)) << "48 by 48";
}

#endif

} // namespace
