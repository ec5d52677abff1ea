#include "Framework/Bus/Transactions/TxResult.h"

namespace pv {

Tx_Result Tx_Result::slow_combineWith(Tx_Result other) const
{
    const bool otherSucceeded = other.code_ == UNDEFINED || other.code_ == OK;
    if (code_ == EXCLUSIVEABORT)
        return otherSucceeded ? *this : other;
    if (code_ == UNDEFINED || code_ == OK)
        return other;
    return *this;
}

const char* getResultName(Tx_Result result)
{
    static const char* const names[] = {"Undefined",    "OK",          "ABORT",          "WAIT",
                                        nullptr,        "WONTPREFETCH", "DECODEABORT",    "EXCLUSIVEABORT",
                                        "ALIGNMENTABORT", "TRANSFAULT",  "RESET_OCCURRED"};
    const uint32_t code = result.getCode();
    if (code < sizeof(names) / sizeof(names[0]) && names[code])
        return names[code];
    return "Unknown";
}

std::ostream& operator<<(std::ostream& os, Tx_Result result)
{
    return os << getResultName(result);
}

}  // namespace pv
