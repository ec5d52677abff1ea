#pragma once

// A command-line parser in the manner of getopt_long, with a help text on every option
// and a usage printer that lays the options out in aligned columns.
//
// Where callers notice the difference from the C library's parser: the whole command
// line is parsed on the first call and the results are then handed out one per call;
// every option reports the argv index of the element it stood in; there are no optional
// arguments; `flag` is ignored; "--name=value" is resolved by prefix only, so it is
// ambiguous when another option's name starts with "name".
//
// Help texts: a leading "@" marks an expert option (listed only when all options are
// asked for); then an optional "%tag%" ties the text to one variant; "\n" starts a
// further line, which is not indented when it begins with "@"; a final byte 0x01 is
// followed by the name of the option's argument (ARG when there is none).

#include <string>

struct DnGetOpt_option
{
    const char* name;  // without dashes; null ends a table
    int has_arg;       // non-zero: the option takes an argument
    int* flag;         // carried along, never used
    int val;           // the code returned; a printable code is also the short letter
    const char* help;  // may be null
};

// The argument of the option just returned: an empty text for an option without one,
// null after the end. Valid until the next parse starts.
extern char* DnGetOpt_optarg;
// The argv index of the element of the option just returned; after the end, the index
// of the first non-option argument.
extern int DnGetOpt_optind;

// The next option's code, '?' after a parse error (reported on standard error), -1 at
// the end. With null `shortopts` the short letters come from the printable codes of
// `longopts`. At the end the non-option arguments stand, in order, in the last elements
// of argv, from DnGetOpt_optind on; the elements before it hold nothing meaningful. A
// parse is keyed by the argv pointer; one parse at a time per process, on one thread.
// After '?' the same argv hands out the options stored before the error, then ends.
int DnGetOpt_getopt_long(int argc, char** argv, const char* shortopts, const DnGetOpt_option* longopts,
                         int* longindex);

// The header, one line per option, the footer and an empty line. `showAll` lists the
// expert options too, and those without help as "(no help)"; `tag` picks the variant texts.
std::string DnGetOpt_usageText(const char* header, const DnGetOpt_option* options, const char* footer, bool showAll,
                               const char* tag);
// Writes DnGetOpt_usageText whole to standard output, as a listing is written there
// (fab::writeListingToStandardOutput): 1 where it took all of it, else -1.
int DnGetOpt_printUsage(const char* header, const DnGetOpt_option* options, const char* footer, bool showAll,
                        const char* tag);

// The part of a help text that is shown for the variant `tag` (which may be null),
// without the expert mark and the variant prefix; empty for another variant's text.
std::string DnGetOpt_GetHelpString(const std::string& text, const char* tag);
