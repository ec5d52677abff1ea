#include "Framework/zav/OptionParser.h"

#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Files/ListingFile.h"
#include "Framework/Base/Text/StringUtils.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

char* DnGetOpt_optarg = nullptr;
int DnGetOpt_optind = 1;

namespace {

const char OptionArgumentNameMark = '\x01';

// What one parse stored, handed out one option per call.
struct OptionParseState
{
    char** old_argv = nullptr;
    bool initialized = false;
    size_t curopt = 0;
    std::vector<int> opt_chars;
    std::vector<std::string> opt_params;
    std::vector<int> opt_optind;
    std::vector<int> opt_longind;
    std::vector<char*> params;  // argv's own elements, put back at the end
};

OptionParseState& optionParseState()
{
    static OptionParseState state;
    return state;
}

std::string shortLettersOf(const DnGetOpt_option* longopts)
{
    std::string letters;
    for (const DnGetOpt_option* option = longopts; option && option->name; ++option) {
        if (option->val < 33 || option->val > 126)
            continue;
        letters += static_cast<char>(option->val);
        if (option->has_arg)
            letters += ':';
    }
    return letters;
}

// One pass over the command line, storing what it recognises; stops at the first error.
class CommandLineScan
{
public:
    CommandLineScan(OptionParseState& results, int argc, char** argv, std::string shortLetters,
                    const DnGetOpt_option* longopts)
        : results(results), argc(argc), argv(argv), shortLetters(std::move(shortLetters)), longopts(longopts),
          program(extractProgramName(argv[0]))
    {
    }

    // False after an error has been reported.
    bool run()
    {
        bool optionsAllowed = true;
        for (int index = 1; index < argc; ++index) {
            const char* element = argv[index];
            if (!optionsAllowed || element[0] != '-') {
                results.params.push_back(argv[index]);
            } else if (std::strcmp(element, "--") == 0) {
                optionsAllowed = false;
            } else if (element[1] != '\0') {
                const bool recognised = element[1] == '-' ? scanLongOption(index) : scanShortCluster(index);
                if (!recognised)
                    return false;
            }
        }
        return true;
    }

private:
    static const char* extractProgramName(const char* path)
    {
        if (!path)
            return "";
        const char* slash = std::strrchr(path, '/');
        return slash ? slash + 1 : path;
    }

    // `index` is the option's element; it moves on when the next element is consumed.
    bool scanLongOption(int& index)
    {
        const char* element = argv[index];
        const std::string text = element + 2;
        if (!longopts || !longopts->name)
            return report("%s: unrecognized option `%s'\n", element);
        int found = findExactly(text);
        if (found < 0) {
            const std::string prefix = text.substr(0, text.find('='));
            const int matches = countPrefixMatches(prefix, found);
            if (matches >= 2)
                return report("%s: option `%s' is ambiguous\n", element);
            if (matches == 0)
                return report("%s: unrecognized option `%s'\n", element);
        }
        const DnGetOpt_option& option = longopts[found];
        const size_t equals = text.find('=');
        std::string argument;
        if (option.has_arg) {
            if (equals != std::string::npos)
                argument = text.substr(equals + 1);
            else if (index + 1 < argc)
                argument = argv[index + 1];
            else
                return report("%s: option `%s' requires an argument\n", element);
        } else if (equals != std::string::npos) {
            return report("%s: option `%s' doesn't allow an argument\n", element);
        }
        store(option.val, std::move(argument), index, found);
        if (option.has_arg && equals == std::string::npos)
            ++index;
        return true;
    }

    int findExactly(const std::string& text) const
    {
        for (int position = 0; longopts[position].name; ++position)
            if (text == longopts[position].name)
                return position;
        return -1;
    }

    // `last` receives the position of the last entry that matches.
    int countPrefixMatches(const std::string& prefix, int& last) const
    {
        int matches = 0;
        for (int position = 0; longopts[position].name; ++position) {
            if (std::strncmp(longopts[position].name, prefix.c_str(), prefix.size()) == 0) {
                ++matches;
                last = position;
            }
        }
        return matches;
    }

    bool scanShortCluster(int& index)
    {
        const int elementIndex = index;
        const char* element = argv[elementIndex];
        for (const char* letter = element + 1; *letter; ++letter) {
            // ':' only marks a letter that takes an argument; it is never a letter itself.
            const size_t position = *letter == ':' ? std::string::npos : shortLetters.find(*letter);
            if (position == std::string::npos)
                return reportLetter("%s: invalid option -- %c\n", *letter);
            if (shortLetters[position + 1] != ':') {
                store(*letter, std::string(), elementIndex, 0);
                continue;
            }
            if (letter[1] != '\0') {
                store(*letter, letter + 1, elementIndex, 0);
            } else if (index + 1 < argc) {
                store(*letter, argv[++index], elementIndex, 0);
            } else {
                return reportLetter("%s: option requires an argument -- %c\n", *letter);
            }
            return true;
        }
        return true;
    }

    void store(int code, std::string argument, int elementIndex, int tableIndex)
    {
        results.opt_chars.push_back(code);
        results.opt_params.push_back(std::move(argument));
        results.opt_optind.push_back(elementIndex);
        results.opt_longind.push_back(tableIndex);
    }

    bool report(const char* format, const char* element) const
    {
        fab::printMessage(STDERR_FILENO, format, program, element);
        return false;
    }

    bool reportLetter(const char* format, char letter) const
    {
        fab::printMessage(STDERR_FILENO, format, program, letter);
        return false;
    }

    OptionParseState& results;
    const int argc;
    char** const argv;
    const std::string shortLetters;
    const DnGetOpt_option* const longopts;
    const char* const program;
};

void startOptionParse(OptionParseState& state, char** argv)
{
    state = OptionParseState();
    state.old_argv = argv;
    state.initialized = true;
    DnGetOpt_optarg = nullptr;  // it pointed into the results just cleared
}

int handOutNextOption(OptionParseState& state, int argc, char** argv, int* longindex)
{
    if (state.curopt < state.opt_chars.size()) {
        const size_t next = state.curopt++;
        DnGetOpt_optarg = &state.opt_params[next][0];
        DnGetOpt_optind = state.opt_optind[next];
        if (longindex)
            *longindex = state.opt_longind[next];
        return state.opt_chars[next];
    }
    const int first = argc - static_cast<int>(state.params.size());
    for (size_t k = 0; k < state.params.size(); ++k)
        argv[first + static_cast<int>(k)] = state.params[k];
    DnGetOpt_optind = first;
    DnGetOpt_optarg = nullptr;
    state.initialized = false;
    return -1;
}

std::string usageArgumentName(const char* help)
{
    const char* mark = help ? std::strchr(help, OptionArgumentNameMark) : nullptr;
    return mark && mark[1] ? mark + 1 : "ARG";
}

std::string usageLongColumn(const DnGetOpt_option& option)
{
    std::string column = std::string("--") + option.name;
    if (option.has_arg)
        column += " " + usageArgumentName(option.help);
    return column;
}

size_t usageLongColumnWidth(const DnGetOpt_option* options)
{
    size_t width = 0;
    for (const DnGetOpt_option* option = options; option->name; ++option)
        if (option->help)
            width = std::max(width, usageLongColumn(*option).size());
    return width;
}

std::string usageHelpText(const DnGetOpt_option& option, bool showAll, const char* tag)
{
    if (!option.help)
        return showAll ? "(no help)" : "";
    if (!showAll && option.help[0] == '@')
        return "";
    return DnGetOpt_GetHelpString(option.help, tag);
}

std::string usageShortColumn(int code)
{
    if (code >= 0 && code <= 126 && std::isalnum(code))
        return std::string("-") + static_cast<char>(code) + ", ";
    return "    ";
}

std::string usageLine(const DnGetOpt_option& option, std::string help, size_t width)
{
    help = help.substr(0, help.find(OptionArgumentNameMark));
    std::string longColumn = usageLongColumn(option);
    if (longColumn.size() < width)
        longColumn.append(width - longColumn.size(), ' ');
    // Further lines start under the help column, or at the margin when marked with "@".
    const std::string indentedBreak = "\n" + std::string(width + 6, ' ');
    replaceString(help, "\n", indentedBreak);
    replaceString(help, indentedBreak + "@", "\n");
    return usageShortColumn(option.val) + longColumn + "  " + help + "\n";
}

}  // namespace

int DnGetOpt_getopt_long(int argc, char** argv, const char* shortopts, const DnGetOpt_option* longopts,
                         int* longindex)
{
    OptionParseState& state = optionParseState();
    if (argv != state.old_argv || !state.initialized) {
        startOptionParse(state, argv);
        if (argc >= 2) {
            CommandLineScan scan(state, argc, argv, shortopts ? shortopts : shortLettersOf(longopts), longopts);
            if (!scan.run())
                return '?';
        }
    }
    return handOutNextOption(state, argc, argv, longindex);
}

std::string DnGetOpt_usageText(const char* header, const DnGetOpt_option* options, const char* footer, bool showAll,
                               const char* tag)
{
    std::string usage;
    if (header)
        usage.append(header).append("\n");
    const size_t width = usageLongColumnWidth(options);
    for (const DnGetOpt_option* option = options; option->name; ++option) {
        const std::string help = usageHelpText(*option, showAll, tag);
        if (!help.empty())
            usage += usageLine(*option, help, width);
    }
    if (footer)
        usage.append(footer).append("\n");
    usage += "\n";
    return usage;
}

int DnGetOpt_printUsage(const char* header, const DnGetOpt_option* options, const char* footer, bool showAll,
                        const char* tag)
{
    return fab::writeListingToStandardOutput(DnGetOpt_usageText(header, options, footer, showAll, tag)).empty() ? 1
                                                                                                                : -1;
}

std::string DnGetOpt_GetHelpString(const std::string& text, const char* tag)
{
    const std::string rest = !text.empty() && text[0] == '@' ? text.substr(1) : text;
    if (rest.empty() || rest[0] != '%')
        return rest;
    const size_t close = rest.find('%', 1);
    if (close == std::string::npos)
        return rest;
    if (tag && rest.compare(1, close - 1, tag) == 0)
        return rest.substr(close + 1);
    return "";
}
