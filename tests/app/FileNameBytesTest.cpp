// SPDX-License-Identifier: GPL-3.0-or-later

#include "FileNameBytes.h"
#include "TempDirectory.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using vellora::app::fileSystemBytes;
using vellora::app::shownPath;
using vellora::test::TempDirectory;

QString asQt(const std::string& bytes)
{
    return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

TEST(FileNameBytes, GivesBackTheExactBytesOfNamesQtDecodedLossily)
{
    TempDirectory dir;
    ASSERT_EQ(::mkdir(dir.pathOf("\xe9t\xe9").c_str(), 0700), 0); // Latin-1, not UTF-8
    const std::vector<std::string> names {
        dir.write("plain.txt", ""),
        dir.write("Кириллица.txt", ""),
        dir.write("\xff\xfe.txt", ""),
        dir.write("\xe9t\xe9/\xc0\xe1.txt", ""),
    };
    for (const std::string& name : names) {
        EXPECT_EQ(fileSystemBytes(asQt(name)), name);
    }
    // The lossy decoding really is lossy, or the test would prove nothing.
    EXPECT_NE(QFile::encodeName(asQt(names[2])).toStdString(), names[2]);
}

TEST(FileNameBytes, KeepsANameThatNamesNothingAsEncoded)
{
    TempDirectory dir;
    const QString missing = QString::fromStdString(dir.pathOf("nowhere/Ж.txt"));
    EXPECT_EQ(fileSystemBytes(missing), QFile::encodeName(missing).toStdString());
}

// Shown, a path is text; the text finds the same file again, though bytes that are not UTF-8 show as U+FFFD.
TEST(FileNameBytes, ShowsAPathAsTextThatFindsItsBytesAgain)
{
    TempDirectory dir;
    for (const std::string& name : {dir.write("Кириллица.txt", ""), dir.write("\xff\xfe.txt", "")})
        EXPECT_EQ(fileSystemBytes(shownPath(name)), name);
    EXPECT_EQ(shownPath("/b\xc3\xa1"
                        "d\xff"),
        QStringLiteral("/b\u00e1d\uFFFD"));
    EXPECT_EQ(shownPath(""), QString());
}

} // namespace
