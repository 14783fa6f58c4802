// SPDX-License-Identifier: GPL-3.0-or-later

#include "formats/EpubPackage.h"

#include <gtest/gtest.h>

#include <string>

using namespace vellora;

namespace {

// Exercises two readers of EPUB XML: one finds the package document's path in a container, the
// other takes author, series, series index and title from such a package. The table cases put a
// metadata fragment through epub2 or epub3, which wrap it into a package, and a parameterised test
// compares the result field by field. A document that can't be used reads as nullopt, while a
// field the document lacks is an empty string.
TEST(EpubContainer, NamesTheFirstRootfile)
{
    EXPECT_EQ(epubPackagePath("<?xml version=\"1.0\"?><container version=\"1.0\" "
                              "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
                              "<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
                              "<rootfile full-path=\"other.opf\"/></rootfiles></container>"),
        "OEBPS/content.opf");
    EXPECT_EQ(epubPackagePath("<container><rootfiles/></container>"), std::nullopt);
    EXPECT_EQ(epubPackagePath("not xml at all"), std::nullopt);
}

// The fragment goes in unescaped, so it must be well-formed by itself; dc and opf are the prefixes
// bound for it.
std::string epub2(std::string_view metadata)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" "
           "version=\"2.0\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:opf=\"http://www.idpf.org/2007/opf\">"
        + std::string(metadata) + "</metadata><manifest/></package>";
}

// Here the package elements carry the opf prefix and no default namespace is declared, so a
// fragment writes opf:meta where one for epub2 writes plain meta.
std::string epub3(std::string_view metadata)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opf:package xmlns:opf=\"http://www.idpf.org/2007/opf\" "
           "version=\"3.0\"><opf:metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        + std::string(metadata) + "</opf:metadata></opf:package>";
}

struct PackageCase
{
    const char* name;
    std::string document;
    EpubMetadata metadata;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the
// struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const PackageCase& c)
{
    return out << c.name;
}

class EpubPackageCases : public ::testing::TestWithParam<PackageCase>
{
};

TEST_P(EpubPackageCases, ReadsAuthorSeriesAndTitle)
{
    const std::optional<EpubMetadata> metadata = readEpubMetadata(GetParam().document);
    // The lines below dereference the optional, so an empty one has to end the test here.
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->author, GetParam().metadata.author);
    EXPECT_EQ(metadata->series, GetParam().metadata.series);
    EXPECT_EQ(metadata->seriesIndex, GetParam().metadata.seriesIndex);
    EXPECT_EQ(metadata->title, GetParam().metadata.title);
}

// A file-as with a comma wins over the creator's text and loses the comma: "Herbert, Frank" gives
// "Herbert Frank", but "Plato" gives way to "Platon". Creators with the role edt or trl are passed
// over even when they come first. An index of "1.0" becomes "1", and "2.5" without a series is
// dropped. In EPUB 3 the role, file-as and group-position are tied to their element by
// refines="#id".
INSTANTIATE_TEST_SUITE_P(Packages, EpubPackageCases,
    ::testing::Values(
        PackageCase {"Epub2FileAsWithComma",
            epub2("<dc:title>Dune</dc:title><dc:title>Second</dc:title>"
                  "<dc:creator opf:role=\"edt\">An Editor</dc:creator>"
                  "<dc:creator opf:role=\"aut\" opf:file-as=\"Herbert, Frank\">Frank Herbert</dc:creator>"
                  "<meta name=\"calibre:series\" content=\"Dune Chronicles\"/>"
                  "<meta name=\"calibre:series_index\" content=\"1.0\"/>"),
            {"Herbert Frank", "Dune Chronicles", "1", "Dune"}},
        PackageCase {"Epub2CreatorWithoutRoleOrFileAs",
            epub2("<dc:creator>  Лев   Толстой </dc:creator><dc:title>Война и мир</dc:title>"
                  "<meta name=\"calibre:series_index\" content=\"2.5\"/>"),
            {"Лев Толстой", "", "", "Война и мир"}},
        PackageCase {"Epub2FileAsWithoutCommaGivesTheCreator",
            epub2("<dc:creator opf:file-as=\"Plato\">Platon</dc:creator><dc:title>Republic</dc:title>"),
            {"Platon", "", "", "Republic"}},
        PackageCase {"Epub3Refinements",
            epub3("<dc:title id=\"t\">Foundation and Empire</dc:title>"
                  "<dc:creator id=\"c1\">Isaac Asimov</dc:creator>"
                  "<opf:meta refines=\"#c1\" property=\"role\" scheme=\"marc:relators\">aut</opf:meta>"
                  "<opf:meta refines=\"#c1\" property=\"file-as\">Asimov, Isaac</opf:meta>"
                  "<opf:meta property=\"belongs-to-collection\" id=\"s\">Foundation</opf:meta>"
                  "<opf:meta refines=\"#s\" property=\"collection-type\">series</opf:meta>"
                  "<opf:meta refines=\"#s\" property=\"group-position\">2.0</opf:meta>"),
            {"Asimov Isaac", "Foundation", "2", "Foundation and Empire"}},
        PackageCase {"Epub3TranslatorPassedOver",
            epub3("<dc:creator id=\"tr\">A Translator</dc:creator>"
                  "<opf:meta refines=\"#tr\" property=\"role\">trl</opf:meta>"
                  "<dc:creator id=\"au\">The Author</dc:creator><dc:title>T</dc:title>"),
            {"The Author", "", "", "T"}},
        PackageCase {"NoCreator", epub2("<dc:title>Only a title</dc:title>"), {"", "", "", "Only a title"}}));

TEST(EpubPackage, DamagedMetadataReadsAsNothing)
{
    // Unclosed elements, a package without metadata and empty input all give nullopt, not a value
    // with empty fields.
    EXPECT_EQ(readEpubMetadata("<package><metadata><dc:title>x</package>"), std::nullopt);
    EXPECT_EQ(readEpubMetadata("<package><manifest/></package>"), std::nullopt);
    EXPECT_EQ(readEpubMetadata(""), std::nullopt);
}

} // namespace
