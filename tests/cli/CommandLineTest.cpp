// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/CommandLine.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace vellora;
using namespace vellora::cli;

// Checks how command lines are parsed, without starting the tool: each case is a pair of strings,
// the line typed and a short text of how it was read. words() splits the line, readAs() passes the
// words to parseCommandLine() and turns the resulting Invocation, or the UsageError thrown, into
// that text, and one parameterised test compares the two. A new case therefore needs only another
// Reading in one of the lists at the end.
std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> all;
    // Splits at runs of white space and knows no quoting, so an empty argument or one with a space
    // in it cannot be written in a case; an empty mask is given as --mask= instead. An empty line
    // gives no words at all, which is how "no command given" is reached.
    for (std::string word; in >> word;)
        all.push_back(word);
    return all;
}

// What a command line was read as, with only what differs from the defaults spelt out: "help", "version",
// "add CAT [A,B] mask=*.htm recursive", or "usage: " and the message of bad usage.
std::string readAs(const std::vector<std::string>& arguments)
{
    // Declared outside the try block because the rest of the function reads it after parsing has
    // succeeded.
    Invocation invocation;
    try {
        // The first thing that settles the matter from the left wins: "--version --mask --help"
        // gives the version, while "--mask --help" is a usage error, because the word after --mask
        // stands where a value is due.
        invocation = parseCommandLine(arguments);
    } catch (const UsageError& e) {
        // Only UsageError is turned into text. Another kind of exception leaves the function and
        // fails the case, so it cannot be mistaken for bad usage.
        return "usage: " + e.message;
    }
    // A fresh Invocation supplies the defaults to compare with, so none are written out here. If a
    // default changes, the cases that name that setting, or leave it out, change their text too.
    const Invocation defaults;
    switch (invocation.command) {
    case Command::Help:
        // Returns the bare word and drops whatever else was read, so these cases do not show
        // whether earlier options on the line were stored.
        return "help";
    case Command::Version:
        return "version";
    case Command::Add:
    case Command::Sort:
    case Command::Print:
        break;
    }
    // Indexed by the enum's value, which needs Add, Sort and Print to be 0, 1 and 2 in that order.
    // Help and Version have returned above and must not get this far, as the table has no entry
    // for them.
    const char* const names[] = {"add", "sort", "print"};
    std::string shown = names[static_cast<int>(invocation.command)];
    shown += " " + invocation.catalogue + " [";
    // Puts a comma before each path but the first: two paths give "[a.txt,b]" and none gives "[]".
    for (std::size_t i = 0; i < invocation.paths.size(); ++i)
        shown += (i ? "," : "") + invocation.paths[i];
    shown += "]";
    // Compared with the default and not with the empty string, so "--mask=" is still shown, as "
    // mask=" with nothing after it.
    if (invocation.mask != defaults.mask)
        shown += " mask=" + invocation.mask;
    if (invocation.recursive)
        shown += " recursive";
    // Has no value until an option sets it, so it is tested for presence and not against a
    // default. Both --sort of add and --by of sort end up here, and both are shown as "by".
    if (invocation.sortBy)
        shown += *invocation.sortBy == SortBy::Name ? " by=name" : " by=filename";
    if (invocation.withPaths)
        shown += " paths";
    if (invocation.nullEnded)
        shown += " null";
    const RecognitionSettings& s = invocation.settings;
    // Entered only for a value other than the default. Auto is that default, which is why
    // "--title-order=smart --title-order auto" shows nothing: the later option replaces the
    // earlier one. The last branch takes whatever is left, so a further order would be shown as
    // smart until it gets a branch of its own.
    if (s.titleOrder != defaults.settings.titleOrder)
        shown += s.titleOrder == TitleOrder::AuthorFirst ? " title-order=author-first"
            : s.titleOrder == TitleOrder::NameFirst      ? " title-order=name-first"
                                                         : " title-order=smart";
    // The last branch again stands for any remaining value, here shown as html-prefix.
    if (s.htmlDetection != defaults.settings.htmlDetection)
        shown += s.htmlDetection == HtmlDetection::Off ? " html-detection=off"
            : s.htmlDetection == HtmlDetection::AnyTag ? " html-detection=any-tag"
                                                       : " html-detection=html-prefix";
    // A value other than these two that is not the default is shown as "other", which no case
    // below expects, so it would fail the comparison instead of passing under a wrong name.
    if (s.titleEncoding != defaults.settings.titleEncoding)
        shown += s.titleEncoding == TitleEncoding::Windows ? " title-encoding=windows"
            : s.titleEncoding == TitleEncoding::Koi8r      ? " title-encoding=koi8r"
                                                           : " title-encoding=other";
    // The setting is on by default, so among the cases only "--html-always-windows off" leaves a
    // trace here.
    if (s.htmlAlwaysWindows != defaults.settings.htmlAlwaysWindows)
        shown += s.htmlAlwaysWindows ? " html-always-windows=on" : " html-always-windows=off";
    return shown;
}

// One case. Both members point to string literals, which last as long as the program, so
// GoogleTest can copy and keep the cases freely.
struct Reading
{
    const char* arguments; // split at spaces
    // The exact text readAs() has to return, including the order in which it appends the settings,
    // which is fixed and need not be the order on the command line.
    const char* readAs;
};

// GoogleTest finds this operator through the namespace of Reading and uses it to print the
// parameter, so a failed case shows its command line instead of the raw bytes of two pointers.
std::ostream& operator<<(std::ostream& out, const Reading& r)
{
    return out << "'" << r.arguments << "'";
}

// Needs no members: it ties the test body to the three lists below, whose different prefixes keep
// their cases apart in the test names.
class CommandLineReading : public ::testing::TestWithParam<Reading>
{
};

TEST_P(CommandLineReading, ReadsAsExpected)
{
    // For "add --mask=-x* cat.dat a.txt" the words are add, --mask=-x*, cat.dat and a.txt. The
    // value joined by "=" is taken as it stands and the text is "add cat.dat [a.txt] mask=-x*".
    // With a space in place of "=", the same value looks like an option and the text is "usage:
    // --mask needs a value". The left side is a std::string, so the characters are compared and
    // not the pointers.
    EXPECT_EQ(readAs(words(GetParam().arguments)), GetParam().readAs);
}

// A request for help or the version among the options wins over everything else on the line, but never where an
// option's value is due: no argument that reads as an option is ever taken for a value, nor for a request.
INSTANTIATE_TEST_SUITE_P(RequestsAndValues, CommandLineReading,
    ::testing::Values(Reading {"--help", "help"}, Reading {"-h", "help"}, Reading {"--version", "version"},
        Reading {"add cat.dat a.txt --recursive --help", "help"}, Reading {"add --bogus cat.dat --help", "help"},
        Reading {"add --mask *.txt --help", "help"}, Reading {"sort --by name -h", "help"},
        Reading {"print --paths --version", "version"}, Reading {"add --recursive=x --help", "help"},
        Reading {"frobnicate --help", "help"}, Reading {"print --version", "version"},
        Reading {"add cat.dat a.txt --version --help", "version"},
        Reading {"add --mask --recursive cat.dat a.txt", "usage: --mask needs a value"},
        Reading {"add --mask -x* cat.dat a.txt", "usage: --mask needs a value"},
        Reading {"add --mask -- cat.dat a.txt", "usage: --mask needs a value"},
        Reading {"add --mask -- --help", "usage: --mask needs a value"},
        Reading {"add cat.dat a.txt --mask", "usage: --mask needs a value"},
        Reading {"add --sort --recursive cat.dat a.txt", "usage: --sort needs a value"},
        Reading {"add --title-order --title-encoding koi8r cat.dat a.txt", "usage: --title-order needs a value"},
        Reading {"sort --by -- cat.dat", "usage: --by needs a value"},
        Reading {"sort --by -r cat.dat", "usage: --by needs a value"},
        Reading {"add --mask=--help cat.dat a.txt", "add cat.dat [a.txt] mask=--help"},
        Reading {"add --mask=-x* cat.dat a.txt", "add cat.dat [a.txt] mask=-x*"},
        Reading {"add --mask - cat.dat a.txt", "add cat.dat [a.txt] mask=-"},
        Reading {"add --mask *.htm cat.dat a.txt", "add cat.dat [a.txt] mask=*.htm"},
        Reading {"add --mask= cat.dat a.txt", "add cat.dat [a.txt] mask="},
        Reading {"sort --by=--help cat.dat", "usage: invalid value '--help' for --by (expected filename|name)"},
        Reading {"add -- --help -h", "add --help [-h]"},
        Reading {"add cat.dat -- --version", "add cat.dat [--version]"},
        Reading {"print -- --help", "print --help []"}));

// Every option that takes a value, followed by a request or another option where its value is due: bad usage
// that names the option, never the help, the version or a silent success.
INSTANTIATE_TEST_SUITE_P(ValueDueBeforeARequest, CommandLineReading,
    ::testing::Values(Reading {"add --mask --help cat.dat a.txt", "usage: --mask needs a value"},
        Reading {"add --mask -h cat.dat a.txt", "usage: --mask needs a value"},
        Reading {"add cat.dat a.txt --mask --help", "usage: --mask needs a value"},
        Reading {"add --title-order --version cat.dat a.txt", "usage: --title-order needs a value"},
        Reading {"add --html-detection --help cat.dat a.txt", "usage: --html-detection needs a value"},
        Reading {"add --title-encoding -h cat.dat a.txt", "usage: --title-encoding needs a value"},
        Reading {"add --html-always-windows --version cat.dat a.txt", "usage: --html-always-windows needs a value"},
        Reading {"add --sort --help cat.dat a.txt", "usage: --sort needs a value"},
        Reading {"add cat.dat a.txt --sort --recursive", "usage: --sort needs a value"},
        Reading {"sort --by --help cat.dat", "usage: --by needs a value"},
        Reading {"sort cat.dat --by --version", "usage: --by needs a value"},
        Reading {"add cat.dat a.txt --version --mask --help", "version"},
        Reading {"add --mask --help -- x", "usage: --mask needs a value"}));

// Everything else: the commands, their options in either form, and bad usage.
INSTANTIATE_TEST_SUITE_P(CommandsAndOptions, CommandLineReading,
    ::testing::Values(Reading {"add cat.dat a.txt b", "add cat.dat [a.txt,b]"},
        Reading {"add --recursive --sort filename cat.dat dir", "add cat.dat [dir] recursive by=filename"},
        Reading {"add --title-order=name-first --html-detection off --title-encoding=koi8r --html-always-windows off "
                 "cat.dat a.txt",
            "add cat.dat [a.txt] title-order=name-first html-detection=off title-encoding=koi8r "
            "html-always-windows=off"},
        Reading {"add --title-order author-first --html-detection any-tag --title-encoding windows cat.dat a.txt",
            "add cat.dat [a.txt] title-order=author-first html-detection=any-tag title-encoding=windows"},
        Reading {"add cat.dat - a.txt", "add cat.dat [-,a.txt]"},
        Reading {"sort --by name cat.dat", "sort cat.dat [] by=name"},
        Reading {"sort cat.dat --by=filename", "sort cat.dat [] by=filename"},
        Reading {"print cat.dat", "print cat.dat []"}, Reading {"", "usage: no command given"},
        Reading {"frobnicate", "usage: unknown command 'frobnicate'"},
        Reading {"add cat.dat", "usage: add needs a catalogue and at least one path"},
        Reading {"add -x cat.dat a.txt", "usage: unknown option -x for add"},
        Reading {"add --recursive=yes cat.dat a.txt", "usage: --recursive takes no value"},
        Reading {"add --title-order sideways cat.dat a.txt",
            "usage: invalid value 'sideways' for --title-order (expected author-first|auto|name-first|smart)"},
        Reading {"add --title-order smart cat.dat a.txt", "add cat.dat [a.txt] title-order=smart"},
        Reading {"add --title-order=smart --title-order auto cat.dat a.txt", "add cat.dat [a.txt]"},
        Reading {"add --title-order Smart cat.dat a.txt",
            "usage: invalid value 'Smart' for --title-order (expected author-first|auto|name-first|smart)"},
        Reading {"sort cat.dat", "usage: sort needs --by name or --by filename"},
        Reading {"sort -r --by name cat.dat", "usage: unknown option -r for sort"},
        Reading {"print", "usage: print needs exactly one catalogue"},
        Reading {"print a.dat b.dat", "usage: print needs exactly one catalogue"},
        Reading {"print -x", "usage: unknown option -x for print"},
        Reading {"print --paths cat.dat", "print cat.dat [] paths"},
        Reading {"print cat.dat --paths", "print cat.dat [] paths"}, Reading {"print -- --paths", "print --paths []"},
        Reading {"print --paths=yes cat.dat", "usage: --paths takes no value"},
        Reading {"print --paths --null cat.dat", "print cat.dat [] paths null"},
        Reading {"print -0 --paths cat.dat", "print cat.dat [] paths null"},
        Reading {"print cat.dat -0", "print cat.dat [] null"},
        Reading {"print --null=yes cat.dat", "usage: --null takes no value"},
        Reading {"print -0=x cat.dat", "usage: -0 takes no value"},
        Reading {"sort -0 --by name cat.dat", "usage: unknown option -0 for sort"},
        Reading {"add --null cat.dat a.txt", "usage: unknown option --null for add"},
        Reading {"sort --paths --by name cat.dat", "usage: unknown option --paths for sort"},
        Reading {"add --paths cat.dat a.txt", "usage: unknown option --paths for add"}));

} // namespace
