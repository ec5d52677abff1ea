/*
 * Pins down the result codes of a bus access: how two are merged into one and how they print.
 * There are two ways to merge, and they differ when an exclusive failure meets another error.
 * Callers must pick the right one, so both are fixed here.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Framework/Bus/Transactions/TxResult.h"

using pv::Tx_Result;

namespace {

std::string text(Tx_Result result)
{
    std::ostringstream os;
    os << result;
    return os.str();
}

TEST(TxResult, CombiningRanksExclusiveFailureAboveSuccessOnly)
{
    // The larger code wins, except that EXCLUSIVEABORT, code 7, gives way to any code but
    // UNDEFINED and OK. So 7 with ABORT, 2, gives ABORT.
    const struct
    {
        Tx_Result::Code a, b, combined;
    } cases[] = {
        {Tx_Result::OK, Tx_Result::EXCLUSIVEABORT, Tx_Result::EXCLUSIVEABORT},
        {Tx_Result::UNDEFINED, Tx_Result::EXCLUSIVEABORT, Tx_Result::EXCLUSIVEABORT},
        {Tx_Result::EXCLUSIVEABORT, Tx_Result::ABORT, Tx_Result::ABORT},
        {Tx_Result::ABORT, Tx_Result::EXCLUSIVEABORT, Tx_Result::ABORT},
        {Tx_Result::EXCLUSIVEABORT, Tx_Result::TRANSFAULT, Tx_Result::TRANSFAULT},
        {Tx_Result::WAIT, Tx_Result::EXCLUSIVEABORT, Tx_Result::WAIT},
        {Tx_Result::EXCLUSIVEABORT, Tx_Result::EXCLUSIVEABORT, Tx_Result::EXCLUSIVEABORT},
        {Tx_Result::UNDEFINED, Tx_Result::OK, Tx_Result::OK},
        {Tx_Result::ABORT, Tx_Result::DECODEABORT, Tx_Result::DECODEABORT},
        {Tx_Result::RESET_OCCURRED, Tx_Result::ALIGNMENTABORT, Tx_Result::RESET_OCCURRED},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Tx_Result(c.a).combineWith(c.b), Tx_Result(c.combined)) << c.a << " with " << c.b;
        // Swapped operands must give the same result, so the order in which answers arrive does
        // not matter.
        EXPECT_EQ(Tx_Result(c.b).combineWith(c.a), Tx_Result(c.combined)) << c.b << " with " << c.a;
    }
}

TEST(TxResult, LargerCodeIsAPlainMaximum)
{
    // Here 7 beats 2, the opposite of combineWith.
    EXPECT_EQ(pv::largerResultCode(Tx_Result::EXCLUSIVEABORT, Tx_Result::ABORT), Tx_Result(Tx_Result::EXCLUSIVEABORT));
    EXPECT_EQ(pv::largerResultCode(Tx_Result::OK, Tx_Result::UNDEFINED), Tx_Result(Tx_Result::OK));
}

TEST(TxResult, PrintedNames)
{
    const struct
    {
        // Codes without a name, such as 4, 11 and the largest value, must print as Unknown.
        uint32_t code;
        const char* name;
    } cases[] = {{0, "Undefined"},       {1, "OK"},           {2, "ABORT"},          {3, "WAIT"},
                 {4, "Unknown"},         {5, "WONTPREFETCH"}, {6, "DECODEABORT"},    {7, "EXCLUSIVEABORT"},
                 {8, "ALIGNMENTABORT"},  {9, "TRANSFAULT"},   {10, "RESET_OCCURRED"}, {11, "Unknown"},
                 {0xFFFFFFFF, "Unknown"}};
    for (const auto& c : cases)
        EXPECT_EQ(text(Tx_Result(c.code)), c.name) << c.code;
}

}  // namespace
