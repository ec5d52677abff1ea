// The command line: the input split at zero bytes is the argument vector after the
// program's name, parsed with every option a front end can offer. A reference reading of
// the parser's rules gives the options with their arguments and the non-option arguments
// in order (a lone "-" is neither); the parser must hand out the same, or refuse exactly
// when the reference does.

#include <algorithm>
#include <cstring>
#include <vector>

#include "Framework/Runtime/zav_cmdline.h"
#include "Framework/zav/CommonOptions.h"
#include "FuzzChecks.h"

namespace halvane_fuzz {

namespace {

// Both readings fill this form, so they can be compared field by field. Once refused is set the
// two lists may hold only part of the line, and nobody compares them.
struct Parsed
{
    bool refused = false;
    std::vector<std::pair<int, std::string>> options;  // code, argument
    std::vector<std::string> arguments;                // the non-option ones, in order
};

std::vector<DnGetOpt_option> everyOption()
{
    std::vector<DnGetOpt_option> options;
    // Each of these tables is walked up to its entry with a null name, so both must end in one.
    for (const DnGetOpt_option* table : {fab::FirstCommonOptions, fab::SecondCommonOptions})
        for (const DnGetOpt_option* option = table; option->name; ++option)
            fab::AddCommonOptionPerLong(options, option->name, true);
    options.insert(options.end(), std::begin(zav::long_options_common), std::end(zav::long_options_common));
    options.insert(options.end(), std::begin(zav::long_options_evs), std::end(zav::long_options_evs));
    fab::AddNullTerminator(options);
    return options;
}

// The entry a long option's text names: exactly, else the only one its name before any
// "=" starts; null when none or several do.
const DnGetOpt_option* longOption(const std::vector<DnGetOpt_option>& table, const std::string& text)
{
    // The exact pass comes first, so a name that also starts a longer one can still be chosen. It
    // compares the whole text, "=" included: with options "foo" and "foobar", "--foo" finds the
    // first, while "--foo=1" falls through to the prefix pass, matches both and gives null.
    for (const DnGetOpt_option& option : table)
        if (option.name && text == option.name)
            return &option;
    // Without a "=", find gives npos and the prefix is the whole text. An empty prefix, as in
    // "--=x", matches every named entry.
    const std::string prefix = text.substr(0, text.find('='));
    const DnGetOpt_option* found = nullptr;
    for (const DnGetOpt_option& option : table) {
        if (!option.name || std::string(option.name).compare(0, prefix.size(), prefix) != 0)
            continue;
        if (found)
            return nullptr;
        found = &option;
    }
    return found;
}

const DnGetOpt_option* shortOption(const std::vector<DnGetOpt_option>& table, char letter)
{
    // A code outside 33 to 126 can be reached only by its long name; where entries share a code
    // the first wins.
    for (const DnGetOpt_option& option : table)
        if (option.name && option.val == static_cast<unsigned char>(letter) && letter > 32 && letter < 127)
            return &option;
    return nullptr;
}

Parsed reference(const std::vector<DnGetOpt_option>& table, const std::vector<std::string>& words)
{
    Parsed parsed;
    bool optionsAllowed = true;
    // The index also moves inside the body, when an option takes the following word as its
    // argument, so that word is never read as an option itself.
    for (size_t i = 0; i < words.size() && !parsed.refused; ++i) {
        const std::string& word = words[i];
        const bool more = i + 1 < words.size();
        // This test precedes the ones for "-" and "--", so after a "--" those two count as plain
        // arguments as well. An empty word is always an argument.
        if (!optionsAllowed || word.empty() || word[0] != '-') {
            parsed.arguments.push_back(word);
        } else if (word == "-") {
            continue;  // neither option nor argument
        } else if (word == "--") {
            optionsAllowed = false;
        } else if (word[1] == '-') {
            const std::string text = word.substr(2);
            const DnGetOpt_option* option = longOption(table, text);
            const size_t equals = text.find('=');
            // Refused are an unknown or ambiguous name, a "=" on an option that takes no argument,
            // and a needed argument with neither "=" nor a following word.
            if (!option || (!option->has_arg && equals != std::string::npos) ||
                (option->has_arg && equals == std::string::npos && !more)) {
                parsed.refused = true;
            } else if (option->has_arg) {
                // "--name=v" gives "v" and "--name=" an empty argument; otherwise the next word is
                // taken whole, even if it starts with "-".
                parsed.options.emplace_back(option->val, equals != std::string::npos ? text.substr(equals + 1)
                                                                                      : words[++i]);
            } else {
                parsed.options.emplace_back(option->val, "");
            }
        } else {
            // A cluster runs until a letter takes an argument or is unknown. If a is a flag and b
            // takes an argument, "-abc" gives a with "" and b with "c"; "-ab" takes the next word
            // for b.
            for (size_t at = 1; at < word.size(); ++at) {
                const DnGetOpt_option* option = shortOption(table, word[at]);
                if (!option) {
                    parsed.refused = true;
                } else if (!option->has_arg) {
                    parsed.options.emplace_back(option->val, "");
                    continue;
                } else if (at + 1 < word.size()) {
                    parsed.options.emplace_back(option->val, word.substr(at + 1));
                } else if (more) {
                    parsed.options.emplace_back(option->val, words[++i]);
                } else {
                    parsed.refused = true;
                }
                break;
            }
        }
    }
    return parsed;
}

// The words come by value because argv needs writable pointers into them; the caller's copy stays
// as the reference read it.
Parsed parse(const std::vector<DnGetOpt_option>& table, std::vector<std::string> words)
{
    std::string program = "fuzz";
    std::vector<char*> argv{&program[0]};
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    const int argc = int(argv.size() - 1);
    // Each option takes a letter of a cluster at least.
    size_t most = 0;
    // For "-ab" and "x" the bound is 3 + 1 = 4. Counting from 0, the loop then allows four options
    // and the final call that returns -1.
    for (const std::string& word : words)
        most += std::max<size_t>(word.size(), 1);
    Parsed parsed;
    for (size_t calls = 0;; ++calls) {
        require(calls <= most, "more options handed out than the arguments hold");
        const int code = DnGetOpt_getopt_long(argc, argv.data(), nullptr, table.data(), nullptr);
        if (code == -1)
            break;
        if (code == '?') {
            parsed.refused = true;
            // What was stored before the error, then the end, which resets the parser.
            while (DnGetOpt_getopt_long(argc, argv.data(), nullptr, table.data(), nullptr) != -1)
                require(++calls <= most, "a refused command line hands out options without end");
            return parsed;
        }
        require(DnGetOpt_optarg != nullptr, "an option without its argument text");
        require(DnGetOpt_optind >= 1 && DnGetOpt_optind < argc, "an option's element is outside the arguments");
        // The argument is copied into a string, since the words argv points to end with this
        // function.
        parsed.options.emplace_back(code, DnGetOpt_optarg);
    }
    // Unlike after an option, the index may equal argc here: that means no non-option arguments.
    require(DnGetOpt_optind >= 1 && DnGetOpt_optind <= argc, "the first non-option argument is outside argv");
    for (int index = DnGetOpt_optind; index < argc; ++index)
        parsed.arguments.emplace_back(argv[index]);
    return parsed;
}

}  // namespace

void checkCommandLine(const uint8_t* data, size_t size)
{
    static const std::vector<DnGetOpt_option> table = everyOption();
    std::vector<std::string> words;
    const char* text = reinterpret_cast<const char*>(data);
    for (size_t start = 0; start < size;) {
        // The input need not end in a zero byte, so the search is bounded by what remains.
        const size_t length = strnlen(text + start, size - start);
        words.emplace_back(text + start, length);
        // Steps over the zero byte too: "a", zero, zero, "b" gives "a", "" and "b", while a single
        // zero at the very end adds no word.
        start += length + 1;
    }
    const Parsed expected = reference(table, words);
    const Parsed got = parse(table, words);
    require(got.refused == expected.refused, got.refused ? "refused a sound command line" : "accepted a bad one");
    if (got.refused)
        return;
    require(got.options == expected.options, "the options differ");
    require(got.arguments == expected.arguments, "the non-option arguments differ");
}

}  // namespace halvane_fuzz
