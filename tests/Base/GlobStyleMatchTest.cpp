/*
 * Checks GlobStyleMatch through tables of pattern, text and expected result, so a new rule usually
 * needs just a new row. One table covers plain matches and misses, the other covers malformed
 * patterns, which throw std::runtime_error only in some cases. Long inputs and the reported
 * grammar version have tests of their own.
 */
#include "Framework/Base/Text/GlobStyleMatch.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TEST(GlobStyleMatch, MatchesWholeTexts)
{
    // A pattern must cover the whole text: "*.cpu[0-3]" takes "top.cpu2" but not "top.cpu2x". A
    // ']' right after "[" or "[!" is a member, not the end, and a '-' at either edge of a set
    // stands for itself. A reversed range takes its first character alone: "[z-a]" takes 'z', but
    // neither 'a' nor 'm'.
    const struct
    {
        const char* pattern;
        const char* text;
        bool matches;
    } cases[] = {
        {"", "", true},
        {"", "a", false},
        {"*", "", true},
        {"*", "anything at all", true},
        {"**", "", true},
        {"abc", "abc", true},
        {"abc", "abC", false},
        {"abc", "abcd", false},
        {"abc", "ab", false},
        {"?", "", false},
        {"?", "x", true},
        {"??", "x", false},
        {"a?c", "abc", true},
        {"*.cpu[0-3]", "top.cpu2", true},
        {"*.cpu[0-3]", "top.cpu4", false},
        {"*.cpu[0-3]", "top.cpu2x", false},
        {"top.*.core", "top.cluster.cpu.core", true},
        {"*a*b", "xaxxbxb", true},
        {"*a*b", "xaxxbxa", false},
        {"*a*b*c", "xxaxxbxxcxx", false},
        {"*a*b*c*", "xxaxxbxxcxx", true},
        {"a*b*c", "abcbc", true},
        {"*c*b", "abcbc", false},
        {"*?*?", "ab", true},
        {"*?*?", "a", false},
        {"*x*", "", false},
        {"[!a-c]x", "bx", false},
        {"[!a-c]x", "dx", true},
        {"[]a]", "]", true},
        {"[]a]", "a", true},
        {"[!]a]", "]", false},
        {"[!]a]", "b", true},
        {"[a-]", "-", true},
        {"[a-]", "a", true},
        {"[a-]", "b", false},
        {"[-a]", "-", true},
        {"[!-a]", "-", false},
        {"[!-a]", "b", true},
        {"[z-a]", "z", true},
        {"[z-a]", "a", false},
        {"[z-a]", "m", false},
        {"[a!]", "!", true},
        {"[a-cx-z]", "y", true},
        {"[a-cx-z]", "d", false},
        {"[abc]", "", false},
        {"[*]", "*", true},
        {"[*]", "a", false},
        {"\\*", "*", true},
        {"\\*", "a", false},
        {"a\\?", "a?", true},
        {"a\\?", "ab", false},
        {"[\xE0-\xEF]", "\xE9", true},
        {"[\xE0-\xEF]", "\xDF", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GlobStyleMatch(c.pattern, c.text), c.matches) << '\'' << c.pattern << "' on '" << c.text << '\'';
}

TEST(GlobStyleMatch, ReportsMalformedPatternsOnlyWhereMatchingReaches)
{
    // "a[bc" throws on "ab", where 'a' matches and the set is tried on 'b', but not on "xb" or
    // "a", which end the match before it. An empty text still reaches a trailing backslash, though
    // not an open set.
    const struct
    {
        const char* pattern;
        const char* text;
        const char* error;  // null: no error, no match
    } cases[] = {
        {"a[bc", "ab", "In GlobStyleMatch(): Runaway ']' in pattern"},
        {"[", "x", "In GlobStyleMatch(): Runaway ']' in pattern"},
        {"[!]", "x", "In GlobStyleMatch(): Runaway ']' in pattern"},
        {"*[", "ab", "In GlobStyleMatch(): Runaway ']' in pattern"},
        {"a\\", "a", "In GlobStyleMatch(): '' must not be last char in pattern."},
        {"\\", "", "In GlobStyleMatch(): '' must not be last char in pattern."},
        {"*a*[", "ab", "In GlobStyleMatch(): Runaway ']' in pattern"},
        {"*a*\\", "xa", "In GlobStyleMatch(): '' must not be last char in pattern."},
        {"a[bc", "xb", nullptr},
        {"*b*[", "aaa", nullptr},
        {"a[bc", "a", nullptr},
        {"x\\", "a", nullptr},
        {"[", "", nullptr},
    };
    for (const auto& c : cases) {
        // A throw here would escape the loop and fail the test, so these rows also prove that no
        // error is raised.
        if (c.error == nullptr) {
            EXPECT_FALSE(GlobStyleMatch(c.pattern, c.text)) << c.pattern;
            continue;
        }
        try {
            GlobStyleMatch(c.pattern, c.text);
            ADD_FAILURE() << "no error for '" << c.pattern << "' on '" << c.text << '\'';
        } catch (const std::runtime_error& error) {
            // Compares the characters; EXPECT_EQ would compare two pointers.
            EXPECT_STREQ(error.what(), c.error) << c.pattern;
        }
    }
}

TEST(GlobStyleMatch, ManyStarsAndLongTextsStayTractable)
{
    // With no 'b' to find, a matcher that retried every star would try a vast number of splits. No
    // time is asserted: slowness shows as a test that doesn't end.
    const std::string as(200, 'a');
    EXPECT_FALSE(GlobStyleMatch("*a*a*a*a*a*a*a*a*a*a*a*a*b", as));
    EXPECT_TRUE(GlobStyleMatch("*a*a*a*a*a*a*a*a*a*a*a*a*", as));
    // Long enough that recursion per character could exhaust the stack.
    const std::string longText = std::string(200000, 'x') + ".y";
    EXPECT_TRUE(GlobStyleMatch("*.y", longText));
    EXPECT_FALSE(GlobStyleMatch("*.z", longText));
}

TEST(GlobStyleMatch, GrammarVersionIsTwo)
{
    EXPECT_EQ(GlobStyleMatchVersion(), 2);
}

} // namespace
