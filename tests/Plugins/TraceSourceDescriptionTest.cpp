// Splitting trace-source descriptions into free text and directives.

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "Plugins/TraceSourceDescription.h"

namespace {

// Each row's text goes through the TraceSourceDescription constructor, and all five parts of the
// result are compared. The checks are EXPECTs that print the row's text, so one failing row is
// identified and the rows after it still run.
TEST(TraceSourceDescription, SplitsTheTextIntoDescriptionAndDirectives)
{
    struct Case
    {
        const char* text;
        const char* description;
        const char* display;     // null: absent
        // Null and "" differ here: "PRIMARY KEY " expects a key that is present but empty, while
        // "DISPLAY " expects no display at all.
        const char* primaryKey;  // null: absent
        // Tags add up over several TAGS lines and split at spaces, not tabs: the two-line row
        // gives three tags, "lower\tcase" being one.
        std::unordered_set<std::string> tags;
        // Empty where no directive repeats. A repeat still leaves the last value in place:
        // "DISPLAY one\nDISPLAY two" expects display "two" along with the error.
        const char* error;
    };
    const Case cases[] = {
        {"Unaligned access to register.\nDISPLAY unaligned %{WRITE:(W|R)} access to  %{NSECURE:(S|NS)} %{OFFSET} "
         "attempted.",
         "Unaligned access to register.",
         "unaligned %{WRITE:(W|R)} access to  %{NSECURE:(S|NS)} %{OFFSET} attempted.", nullptr, {}, ""},
        {"A\n\nB", "A\n\nB", nullptr, nullptr, {}, ""},
        {"\nA\n", "A\n", nullptr, nullptr, {}, ""},
        {"", "", nullptr, nullptr, {}, ""},
        // The empty line ends the continuation and is kept nowhere.
        {"DISPLAY first\nsecond\n\nthird", "third", "first\nsecond", nullptr, {}, ""},
        {"DISPLAY \n  x", "", "x", nullptr, {}, ""},
        {"DISPLAY ", "", nullptr, nullptr, {}, ""},
        {"DISPLAY", "DISPLAY", nullptr, nullptr, {}, ""},
        {"DISPLAY one\nDISPLAY two", "", "two", nullptr, {},
         "Found more than one DISPLAY (2) and/or PRIMARY KEY (0) fields."},
        {"PRIMARY KEY a\nPRIMARY KEY  b \nDISPLAY x", "", "x", "b", {},
         "Found more than one DISPLAY (1) and/or PRIMARY KEY (2) fields."},
        {"PRIMARY KEY ", "", nullptr, "", {}, ""},
        {"TAGS UNPREDICTABLE  IMP_DEF\nTAGS lower\tcase", "", nullptr, nullptr,
         {"UNPREDICTABLE", "IMP_DEF", "lower\tcase"}, ""},
        // A carriage return stays in the line.
        {"Text\r\nPRIMARY KEY PC\r\nDISPLAY at %{PC}\r", "Text\r", "at %{PC}\r", "PC\r", {}, ""},
    };
    for (const Case& c : cases) {
        const TraceSourceDescription parsed(c.text);
        EXPECT_EQ(parsed.description, c.description) << c.text;
        EXPECT_EQ(parsed.display.has_value(), c.display != nullptr) << c.text;
        // Presence was compared just above, so a mismatch has already failed; this guard keeps an
        // empty optional or a null expectation from being dereferenced.
        if (parsed.display && c.display) {
            EXPECT_EQ(*parsed.display, c.display) << c.text;
        }
        EXPECT_EQ(parsed.primaryKey.has_value(), c.primaryKey != nullptr) << c.text;
        if (parsed.primaryKey && c.primaryKey) {
            EXPECT_EQ(*parsed.primaryKey, c.primaryKey) << c.text;
        }
        EXPECT_EQ(parsed.tags, c.tags) << c.text;
        EXPECT_EQ(parsed.error, c.error) << c.text;
    }
}

}  // namespace
