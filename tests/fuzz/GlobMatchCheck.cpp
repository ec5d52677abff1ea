// Glob matching: the pattern is the input up to its first zero byte, the text the rest.
// The matcher must agree with the grammar's recursive definition, in result and in the
// malformed pattern it reports, which depends on how far matching reaches.

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "Framework/Base/Text/GlobStyleMatch.h"
#include "FuzzChecks.h"

namespace halvane_fuzz {

namespace {

// The definition, remembering finished results so that stars cost no more than
// positions; a throw ends everything, so a remembered result never hides one.
class ReferenceGlob
{
public:
    ReferenceGlob(const std::string& pattern, const std::string& text)
        : pattern_(pattern), text_(text), known_((pattern.size() + 1) * (text.size() + 1), Unknown)
    {
    }

    bool match(size_t p, size_t t)
    {
        signed char& known = known_[p * (text_.size() + 1) + t];
        if (known == Unknown)
            known = decide(p, t) ? 1 : 0;
        return known == 1;
    }

private:
    static constexpr signed char Unknown = -1;

    bool decide(size_t p, size_t t)
    {
        if (p == pattern_.size())
            return t == text_.size();
        const bool textLeft = t < text_.size();
        switch (pattern_[p]) {
        case '*':
            return match(p + 1, t) || (textLeft && match(p, t + 1));
        case '?':
            return textLeft && match(p + 1, t + 1);
        case '\\':
            if (p + 1 == pattern_.size())
                throw std::runtime_error("In GlobStyleMatch(): '' must not be last char in pattern.");
            return textLeft && pattern_[p + 1] == text_[t] && match(p + 2, t + 1);
        case '[':
            return textLeft && matchSet(p, t);
        default:
            return textLeft && pattern_[p] == text_[t] && match(p + 1, t + 1);
        }
    }

    bool matchSet(size_t open, size_t t)
    {
        std::vector<bool> marked(256, false);
        bool negated = false;
        bool rangePending = false;
        for (size_t i = open + 1, position = 0;; ++i, ++position) {
            if (i == pattern_.size())
                throw std::runtime_error("In GlobStyleMatch(): Runaway ']' in pattern");
            const unsigned char c = static_cast<unsigned char>(pattern_[i]);
            const bool first = position == 0 || (position == 1 && negated);
            if (position == 0 && c == '!') {
                negated = true;
            } else if (c == ']' && !first) {
                if (rangePending)
                    marked['-'] = true;
                const unsigned char subject = static_cast<unsigned char>(text_[t]);
                return marked[subject] != negated && match(i + 1, t + 1);
            } else if (rangePending) {
                for (unsigned b = static_cast<unsigned char>(pattern_[i - 2]); b <= c; ++b)
                    marked[b] = true;
                rangePending = false;
            } else if (c == '-' && !first) {
                rangePending = true;
            } else {
                marked[c] = true;
            }
        }
    }

    const std::string& pattern_;
    const std::string& text_;
    std::vector<signed char> known_;
};

// The result, or the text of the error thrown.
template <typename Match>
std::string outcome(Match match)
{
    try {
        return match() ? "match" : "no match";
    } catch (const std::runtime_error& error) {
        return error.what();
    }
}

}  // namespace

void checkGlobMatch(const uint8_t* data, size_t size)
{
    // Names and patterns are short; the reference recurses once per character.
    const std::string input(reinterpret_cast<const char*>(data), std::min<size_t>(size, 1024));
    const size_t split = input.find('\0');
    const std::string pattern = input.substr(0, split);
    const std::string text = split == std::string::npos ? std::string() : input.substr(split + 1);
    const std::string actual = outcome([&] { return GlobStyleMatch(pattern, text); });
    const std::string expected = outcome([&] { return ReferenceGlob(pattern, text).match(0, 0); });
    require(actual == expected, "the matcher says '" + actual + "', the grammar '" + expected + "'");
    require(GlobStyleMatchOrFalse(pattern, text) == (expected == "match"),
            "the non-throwing matcher differs from the grammar, which says '" + expected + "'");
}

}  // namespace halvane_fuzz
