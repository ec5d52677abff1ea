#pragma once

// The decimal text of the time stamp last shown, which the records of an emission, of
// every core, share. A stamp is most often the last one a fixed step later: the step's
// digits are added to the text in place, rather than the text made again.

#include <cstdint>

namespace korrin {

struct StampText
{
    // The text of `timeStamp` in `text`, its first `length` characters.
    void show(uint64_t timeStamp)
    {
        if (length != 0 && timeStamp == shown)
            return;
        if (length == 0 || !advance(timeStamp))
            remake(timeStamp);
        shown = timeStamp;
    }

    uint64_t shown = 0;
    uint8_t length = 0;  // no text while 0
    char text[20] = {};

private:
    // Adds the step to a text when `timeStamp` is its stamp the step later; false when it
    // is not, or the text would need a digit more.
    bool advance(uint64_t timeStamp)
    {
        if (timeStamp - shown != step_ || timeStamp < shown || length < stepReach_)
            return false;
        int digit = length - 1 - stepZeros_;
        // Most steps are one digit and zeros, whose addition most often carries nothing.
        if (stepLength_ == 1 && text[digit] + stepDigits_[0] <= '9') {
            text[digit] = char(text[digit] + stepDigits_[0]);
            return true;
        }
        unsigned carry = 0;
        for (unsigned i = 0; i < stepLength_; ++i, --digit) {
            const unsigned sum = unsigned(text[digit] - '0') + stepDigits_[i] + carry;
            carry = sum >= 10;
            text[digit] = char('0' + sum - 10 * carry);
        }
        for (; carry; --digit) {
            if (digit < 0)
                return false;
            carry = text[digit] == '9';
            text[digit] = carry ? '0' : char(text[digit] + 1);
        }
        return true;
    }
    // Out of line, off the common path: another step taken from the shown stamp, or the
    // text written anew.
    void remake(uint64_t timeStamp);
    void takeStep(uint64_t step);

    // The last difference of two stamps: its decimal digits without the trailing zeros,
    // lowest first, their count, the count of those zeros, and the shortest text they fit.
    uint64_t step_ = 0;
    uint8_t stepDigits_[20] = {};
    uint8_t stepLength_ = 0;
    uint8_t stepZeros_ = 0;
    uint8_t stepReach_ = 0;
};

}  // namespace korrin
