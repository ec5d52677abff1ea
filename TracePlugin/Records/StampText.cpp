/*
 * Handles the stamps that StampText's in-place addition cannot: it learns the new step and
 * retries, or writes all digits anew.
 */
#include "TracePlugin/Records/StampText.h"

#include "Plugins/PatternBuffer.h"

namespace korrin {

// The step must not be 0, or stripping zeros would never end. Step 1500 gives two zeros, digits 5
// and 1, and a reach of 4.
void StampText::takeStep(uint64_t step)
{
    step_ = step;
    stepZeros_ = 0;
    for (; step % 10 == 0; step /= 10)
        ++stepZeros_;
    stepLength_ = 0;
    for (; step; step /= 10)
        stepDigits_[stepLength_++] = uint8_t(step % 10);
    stepReach_ = uint8_t(stepZeros_ + stepLength_);
}

void StampText::remake(uint64_t timeStamp)
{
    // A failed advance by the same step leaves the text half changed.
    if (length != 0 && timeStamp > shown && timeStamp - shown != step_) {
        takeStep(timeStamp - shown);
        if (advance(timeStamp))
            return;
    }
    length = uint8_t(FormattedBuffer::decimalLength(timeStamp));
    FormattedBuffer::writeDecimal(timeStamp, length, text);
}

}  // namespace korrin
