#include "Framework/Base/Text/GlobStyleMatch.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

const char* const TrailingBackslash = "In GlobStyleMatch(): '' must not be last char in pattern.";
const char* const RunawayBracket = "In GlobStyleMatch(): Runaway ']' in pattern";

// Matches by depth-first search in the order of the grammar's recursive definition,
// so a malformed pattern is reported exactly when matching reaches it. Only "*"
// branches; a star remembers the earliest text position from which it failed, so
// each star is tried at each text position at most once.
class GlobMatcher
{
public:
    GlobMatcher(const std::string& pattern, const std::string& text, bool throwOnMalformed)
        : pattern_(pattern), text_(text), throwOnMalformed_(throwOnMalformed)
    {
    }

    bool matchFrom(size_t p, size_t t)
    {
        while (p < pattern_.size()) {
            const char c = pattern_[p];
            if (c == '*')
                return matchStar(p, t);
            if (c == '\\' && p + 1 == pattern_.size())
                return malformed(TrailingBackslash);
            if (t == text_.size())
                return false;
            const unsigned char subject = static_cast<unsigned char>(text_[t]);
            if (c == '[') {
                if (!matchSet(p, subject))
                    return false;
            } else if (c == '\\') {
                if (static_cast<unsigned char>(pattern_[p + 1]) != subject)
                    return false;
                p += 2;
            } else {
                if (c != '?' && static_cast<unsigned char>(c) != subject)
                    return false;
                ++p;
            }
            ++t;
        }
        return t == text_.size();
    }

private:
    // No match can pass a malformed part: it reaches to the pattern's end.
    bool malformed(const char* what) const
    {
        if (throwOnMalformed_)
            throw std::runtime_error(what);
        return false;
    }

    bool matchStar(size_t star, size_t t)
    {
        if (failedFrom_.empty())
            failedFrom_.assign(pattern_.size(), NotFailed);
        size_t& failedFrom = failedFrom_[star];
        const size_t stop = std::min(failedFrom, text_.size() + 1);
        for (size_t k = t; k < stop; ++k)
            if (matchFrom(star + 1, k))
                return true;
        failedFrom = std::min(failedFrom, t);
        return false;
    }

    // Reads the set opening at pattern_[p] and leaves p after its closing "]".
    bool matchSet(size_t& p, unsigned char subject)
    {
        std::bitset<256> members;
        bool negated = false;
        bool rangePending = false;
        size_t position = 0;  // within the set
        for (size_t i = p + 1;; ++i, ++position) {
            if (i == pattern_.size())
                return malformed(RunawayBracket);
            const unsigned char c = static_cast<unsigned char>(pattern_[i]);
            const bool atStart = position == 0 || (position == 1 && negated);
            if (c == '!' && position == 0) {
                negated = true;
            } else if (c == ']' && !atStart) {
                if (rangePending)
                    members['-'] = true;
                p = i + 1;
                return members[subject] != negated;
            } else if (rangePending) {  // whatever closes the range, a "-" too
                const unsigned char low = static_cast<unsigned char>(pattern_[i - 2]);
                for (unsigned member = low; member <= c; ++member)
                    members[member] = true;
                rangePending = false;
            } else if (c == '-' && !atStart) {
                rangePending = true;
            } else {
                members[c] = true;
            }
        }
    }

    const std::string& pattern_;
    const std::string& text_;
    const bool throwOnMalformed_;
    static constexpr size_t NotFailed = SIZE_MAX;
    std::vector<size_t> failedFrom_;  // per pattern position of a star
};

} // namespace

bool GlobStyleMatch(const std::string& pattern, const std::string& text)
{
    return GlobMatcher(pattern, text, true).matchFrom(0, 0);
}

bool GlobStyleMatchOrFalse(const std::string& pattern, const std::string& text)
{
    return GlobMatcher(pattern, text, false).matchFrom(0, 0);
}

int GlobStyleMatchVersion()
{
    return 2;
}
