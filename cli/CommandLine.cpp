// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/CommandLine.h"

#include "import/WildcardMatch.h"

#include <map>
#include <optional>
#include <set>

namespace vellora::cli {

// Turns the arguments of vellora-cli into an Invocation whose options and argument counts have
// been checked, and holds the usage and help texts. parseCommandLine goes over the line twice: a
// first scan looks for a request for help or the version, then ArgumentReader splits the rest into
// options and positional arguments, and the parse function of the command stores each option. Both
// passes rely on valueOptionsOf to know which options take a value. Bad usage leaves as a thrown
// UsageError, so a returned Invocation is complete for its command.
const char* const kUsage = "usage: vellora-cli add [OPTIONS] CATALOGUE PATH...\n"
                           "       vellora-cli sort --by name|filename CATALOGUE\n"
                           "       vellora-cli print [--paths] [--null] CATALOGUE\n"
                           "       vellora-cli --help\n"
                           "       vellora-cli --version\n";

// The choices and defaults named here are plain text, tied to nothing in the code. A changed
// default, a new choice in a pick table or a new option has to be written here by hand.
const char* const kHelp
    = "vellora-cli: the Vellora catalogue from the command line.\n"
      "\n"
      "  vellora-cli add [OPTIONS] CATALOGUE PATH...\n"
      "      Loads CATALOGUE (a missing file starts an empty catalogue), adds every PATH in the order given and\n"
      "      saves CATALOGUE. A file is one book (a file that cannot be read becomes a \"Dead\" entry), an FB2\n"
      "      or EPUB book by its metadata, and a ZIP archive one book per member; a directory adds its files\n"
      "      that match the mask. A PATH that does not exist is an error: it is named,\n"
      "      the others are added and saved, and the exit code is 1.\n"
      "        --title-order auto|author-first|name-first|smart   default auto; smart also reads\n"
      "                            initials, a dash between author and title, and a binary file's name\n"
      "        --html-detection off|any-tag|html-prefix|html-tag   default html-tag\n"
      "        --title-encoding dos|windows|koi8r|auto       default dos; auto guesses each file's own\n"
      "                                                      (866, 1251, KOI8-R or UTF-8) from its head\n"
      "        --html-always-windows on|off                  default on\n"
      "        --mask MASK         file name pattern for directories (* and ?), default *.txt\n"
      "        --books             directories add the book files Vellora reads in place of the mask:\n"
      "                            *.txt *.htm *.html *.fb2 *.fb2.zip *.epub *.zip\n"
      "        --recursive         walk every subdirectory too\n"
      "        --sort name|filename   sort the whole tree after adding, then save\n"
      "\n"
      "  vellora-cli sort --by name|filename CATALOGUE\n"
      "      Loads CATALOGUE, sorts the whole tree and saves it.\n"
      "\n"
      "  vellora-cli print [--paths] [--null] CATALOGUE\n"
      "      Shows the tree, one node a line, two spaces per level, in UTF-8. On a terminal a control character\n"
      "      is shown as a backslash and three octal digits (\\033 for ESC) and a backslash as two; into a\n"
      "      pipe or a file every byte is written as it is.\n"
      "        --paths             after each book whose file is known, a tab and the file's path (on a\n"
      "                            terminal escaped as the texts are, and so are bytes that are not UTF-8);\n"
      "                            for a book inside an archive the archive's path, \"/\" and the member\n"
      "        --null, -0          end each line with a NUL byte in place of a newline, as find -print0 does,\n"
      "                            so that a path with a newline in it stays one record (xargs -0)\n"
      "\n"
      "  vellora-cli --version\n"
      "      Shows the version.\n"
      "\n"
      "The books' paths are kept beside the catalogue, in CATALOGUE.paths (where its directory takes no new file,\n"
      "in the data directory); add and sort keep them.\n"
      "A path or catalogue name that begins with \"-\" is given after \"--\", an option's value that begins with\n"
      "\"-\" after \"=\" (--mask=-*). A catalogue that exists but cannot be loaded is left untouched. SIGINT,\n"
      "SIGTERM or SIGHUP stops an add after the file under way and saves the books added so far; a save once\n"
      "begun always ends. Exit codes: 0 success, 1 failure or stopped by a signal, 2 bad usage.\n";

namespace {

// Looks value up in choices and throws a UsageError that lists the valid names when it is not
// there. The map keeps its keys sorted, so the list is alphabetical and not in the order written
// by the caller: "--sort size" gives "invalid value 'size' for --sort (expected filename|name)".
// Matching is exact, case included. Callers that write the choices as a braced list must name T,
// since it cannot be deduced from one.
template<typename T>
T pick(const std::string& option, const std::string& value, const std::map<std::string, T>& choices)
{
    const auto it = choices.find(value);
    if (it == choices.end()) {
        std::string known;
        for (const auto& [name, unused] : choices)
            known += (known.empty() ? "" : "|") + name;
        throw UsageError {"invalid value '" + value + "' for " + option + " (expected " + known + ")"};
    }
    return it->second;
}

// Shared by add's --sort and sort's --by, so that both take the same names.
const std::map<std::string, SortBy> kSortChoices = {{"name", SortBy::Name}, {"filename", SortBy::FileName}};

// Anything but "-" alone that begins with "-" is an option, known or not ("--" among them): a path that begins
// with one comes after "--", so that a mistyped option can never be taken for a catalogue and written.
bool isOption(const std::string& argument)
{
    // The size test comes first because front() needs a non-empty string. "" and "-" are therefore
    // positional arguments, while "-0" and "--" are options.
    return argument.size() >= 2 && argument.front() == '-';
}

// The options of a command that take a value.
const std::set<std::string>& valueOptionsOf(Command command)
{
    // The sets are static because a reference to one is returned and used after the call. A value
    // option of add needs an entry here as well as a branch in parseAddOption: without the entry
    // it is refused as unknown, and the first scan of parseCommandLine would not step over its
    // value.
    static const std::set<std::string> none;
    static const std::set<std::string> add
        = {"--title-order", "--html-detection", "--title-encoding", "--html-always-windows", "--mask", "--sort"};
    static const std::set<std::string> sort = {"--by"};
    switch (command) {
    case Command::Add:
        return add;
    case Command::Sort:
        return sort;
    case Command::Print:
    case Command::Help:
    case Command::Version:
        break;
    }
    return none;
}

// Splits the arguments after the command word into options with their values and the rest.
class ArgumentReader
{
public:
    // Only a reference to the vector is kept, so the caller's vector must outlive the reader and
    // stay unchanged while it is read.
    explicit ArgumentReader(const std::vector<std::string>& arguments)
        : m_arguments(arguments)
    {
    }

    // Returns false when the arguments are used up. Sets option (empty for a positional argument) and value.
    bool next(std::string& option, std::string& value)
    {
        if (m_index >= m_arguments.size())
            return false;
        const std::string& argument = m_arguments[m_index++];
        if (m_positionalOnly || !isOption(argument)) {
            option.clear();
            value = argument;
            return true;
        }
        // The "--" itself is not handed out. The call below returns the argument after it as
        // positional, or false when it was the last; it cannot recurse again, since
        // m_positionalOnly now sends every argument, a second "--" included, through the branch
        // above.
        if (argument == "--") {
            m_positionalOnly = true;
            return next(option, value);
        }
        // Split at the first "=", so a value may contain more of them: "--mask=a=b" gives the
        // option "--mask" and the value "a=b".
        const auto equals = argument.find('=');
        option = argument.substr(0, equals);
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
            // Kept apart from value because a value can be empty: "--mask=" has an inline value
            // that is empty, "--mask" has none and takes the next argument. The flag describes the
            // option last read, so valueOf and refuseValue must be called before the next call of
            // next().
            m_inlineValue = true;
        } else {
            value.clear();
            m_inlineValue = false;
        }
        return true;
    }

    // The value of the option just read: after "=", or the next argument unless that reads as an option (or is
    // "--"). "--mask --recursive" is a forgotten mask, not one named "--recursive"; a value that begins with "-"
    // is given after "=".
    std::string valueOf(const std::string& option, const std::string& inlineValue)
    {
        if (m_inlineValue)
            return inlineValue;
        if (m_index >= m_arguments.size() || isOption(m_arguments[m_index]))
            throw UsageError {option + " needs a value"};
        // Moves past the value, or next() would hand it out again as a positional argument.
        return m_arguments[m_index++];
    }

    // For options that are mere switches: "--recursive=off" is an error instead of silently
    // turning recursion on. "--recursive=" is refused too, as the test is for the "=" and not for
    // an empty value.
    void refuseValue(const std::string& option) const
    {
        if (m_inlineValue)
            throw UsageError {option + " takes no value"};
    }

private:
    const std::vector<std::string>& m_arguments;
    std::size_t m_index = 0;
    bool m_positionalOnly = false;
    bool m_inlineValue = false;
};

// Stores one option of add in invocation. The two switches come first and return; the others take
// their value from the reader, which may use up one more argument. A repeated option overwrites
// the earlier one.
void parseAddOption(
    Invocation& invocation, ArgumentReader& reader, const std::string& option, const std::string& inlineValue)
{
    RecognitionSettings& s = invocation.settings;
    if (option == "--recursive") {
        reader.refuseValue(option);
        invocation.recursive = true;
        return;
    }
    if (option == "--books") {
        reader.refuseValue(option);
        // Writes the same field as --mask, so whichever of the two comes later on the line wins.
        invocation.mask = std::string(BookFilesMask);
        return;
    }
    // An unknown option is named as such before any value is looked for.
    if (!valueOptionsOf(Command::Add).contains(option))
        throw UsageError {"unknown option " + option + " for add"};
    // Read once for all the branches below, and only after the switches have returned: asking for
    // a value on their behalf would swallow the next argument, perhaps the catalogue.
    const std::string value = reader.valueOf(option, inlineValue);
    if (option == "--title-order") {
        s.titleOrder = pick<TitleOrder>(option, value,
            {{"auto", TitleOrder::Automatic}, {"author-first", TitleOrder::AuthorFirst},
                {"name-first", TitleOrder::NameFirst}, {"smart", TitleOrder::Smart}});
    } else if (option == "--html-detection") {
        s.htmlDetection = pick<HtmlDetection>(option, value,
            {{"off", HtmlDetection::Off}, {"any-tag", HtmlDetection::AnyTag},
                {"html-prefix", HtmlDetection::HtmlPrefix}, {"html-tag", HtmlDetection::HtmlTag}});
    } else if (option == "--title-encoding") {
        s.titleEncoding = pick<TitleEncoding>(option, value,
            {{"dos", TitleEncoding::Dos}, {"windows", TitleEncoding::Windows}, {"koi8r", TitleEncoding::Koi8r},
                {"auto", TitleEncoding::Auto}});
    } else if (option == "--html-always-windows") {
        s.htmlAlwaysWindows = pick<bool>(option, value, {{"on", true}, {"off", false}});
    } else if (option == "--mask") {
        invocation.mask = value;
    } else if (option == "--sort") {
        invocation.sortBy = pick(option, value, kSortChoices);
    } else {
        throw UsageError {"unknown option " + option + " for add"};
    }
}

// The option is checked before its value is asked for, so a mistyped option is reported as unknown
// and not as one that lacks a value.
void parseSortOption(
    Invocation& invocation, ArgumentReader& reader, const std::string& option, const std::string& inlineValue)
{
    if (option != "--by")
        throw UsageError {"unknown option " + option + " for sort"};
    invocation.sortBy = pick(option, reader.valueOf(option, inlineValue), kSortChoices);
}

// No option of print takes a value, so the reader is only asked to refuse one and can be const.
void parsePrintOption(Invocation& invocation, const ArgumentReader& reader, const std::string& option)
{
    if (option == "--paths")
        invocation.withPaths = true;
    else if (option == "--null" || option == "-0")
        invocation.nullEnded = true;
    else
        throw UsageError {"unknown option " + option + " for print"};
    // Unknown options have thrown by now, so "--foo=1" is reported as unknown and "--paths=1" as
    // taking no value.
    reader.refuseValue(option);
}

} // namespace

Invocation parseCommandLine(const std::vector<std::string>& arguments)
{
    Invocation invocation;
    if (arguments.empty())
        throw UsageError {"no command given"};
    const std::string& word = arguments.front();
    // Left empty for an unknown word instead of throwing here, so that the scan below can still
    // answer "frob --help" or a line that starts with "--version".
    std::optional<Command> command;
    if (word == "add")
        command = Command::Add;
    else if (word == "sort")
        command = Command::Sort;
    else if (word == "print")
        command = Command::Print;

    // A request for help or for the version anywhere among the options wins over the rest of the line, bad usage
    // included, but never where an option's value is due: "add --mask --help CAT FILE" is a mask forgotten (an
    // option's value is never an argument that reads as an option, nor a request), so it adds nothing and says
    // so. After "--" every argument is a path, also one spelt like a request.
    const std::set<std::string>& valueOptions = valueOptionsOf(command.value_or(Command::Help));
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--")
            break;
        // Only the bare spelling is in the set. "--mask=*.fb2" carries its value with it, so
        // nothing after it is skipped and a following "--help" is still seen.
        if (valueOptions.contains(argument)) {
            if (i + 1 < arguments.size() && isOption(arguments[i + 1]))
                throw UsageError {argument + " needs a value"};
            // In "add --title-order auto --help" this steps over "auto", and the loop goes on at
            // "--help". When the option is the last argument, the index passes the end and the
            // loop stops; valueOf reports the missing value later.
            ++i; // its value, whatever it reads as
            continue;
        }
        if (argument == "--help" || argument == "-h")
            return invocation;
        if (argument == "--version") {
            invocation.command = Command::Version;
            return invocation;
        }
    }

    if (!command)
        throw UsageError {"unknown command '" + word + "'"};
    invocation.command = *command;

    // A named copy without the command word, which must live as long as reader, since reader
    // refers to it. The list is not empty here, so begin() + 1 is valid.
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    ArgumentReader reader(rest);
    std::vector<std::string> positional;
    std::string option;
    std::string value;
    while (reader.next(option, value)) {
        // An empty option marks a positional argument, whose text is in value. Options and
        // positional arguments may be mixed, and the latter keep their order: the catalogue first,
        // then the paths.
        if (option.empty()) {
            positional.push_back(value);
        } else if (invocation.command == Command::Add) {
            parseAddOption(invocation, reader, option, value);
        } else if (invocation.command == Command::Sort) {
            parseSortOption(invocation, reader, option, value);
        } else if (invocation.command == Command::Print) {
            parsePrintOption(invocation, reader, option);
        } else {
            throw UsageError {"unknown option " + option + " for " + word};
        }
    }

    switch (invocation.command) {
    case Command::Add:
        if (positional.size() < 2)
            throw UsageError {"add needs a catalogue and at least one path"};
        invocation.paths.assign(positional.begin() + 1, positional.end());
        break;
    case Command::Sort:
        if (!invocation.sortBy)
            throw UsageError {"sort needs --by name or --by filename"};
        // Sort shares print's check for exactly one positional argument.
        [[fallthrough]];
    case Command::Print:
        if (positional.size() != 1)
            throw UsageError {word + " needs exactly one catalogue"};
        break;
    case Command::Help:
    case Command::Version:
        break;
    }
    // There is a first element here: add has required two, sort and print exactly one, and
    // requests for help or the version returned during the scan.
    invocation.catalogue = positional.front();
    return invocation;
}

} // namespace vellora::cli
