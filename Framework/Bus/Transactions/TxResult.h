#pragma once

// The result of a bus access. Per-beat results hold the same code, one byte per beat.

#include <cstdint>
#include <ostream>

namespace pv {

class Tx_Result
{
public:
    enum Code : uint32_t
    {
        UNDEFINED = 0,
        OK = 1,
        ABORT = 2,
        WAIT = 3,
        WONTPREFETCH = 5,
        DECODEABORT = 6,
        EXCLUSIVEABORT = 7,
        ALIGNMENTABORT = 8,
        TRANSFAULT = 9,
        RESET_OCCURRED = 10
    };

    Tx_Result() = default;
    Tx_Result(Code code) : code_(code) {}
    explicit Tx_Result(uint32_t code) : code_(code) {}

    uint32_t getCode() const { return code_; }
    bool isOK() const { return code_ == OK; }
    bool operator==(Tx_Result other) const { return code_ == other.code_; }
    bool operator!=(Tx_Result other) const { return code_ != other.code_; }

    // The result of two parts of one access. Failures rank by code, except that an
    // exclusive failure overrides only success: Undefined < OK < EXCLUSIVEABORT < ABORT
    // < WAIT < WONTPREFETCH < DECODEABORT < ALIGNMENTABORT < TRANSFAULT < RESET_OCCURRED.
    Tx_Result combineWith(Tx_Result other) const
    {
        const uint32_t larger = code_ > other.code_ ? code_ : other.code_;
        if (larger == EXCLUSIVEABORT)
            return slow_combineWith(other);
        return Tx_Result(larger);
    }

    // The case of combineWith in which one of the codes is EXCLUSIVEABORT.
    Tx_Result slow_combineWith(Tx_Result other) const;

private:
    uint32_t code_ = UNDEFINED;
};

// The numerically larger code: how accesses cut into chunks gather their results. Unlike
// Tx_Result::combineWith, EXCLUSIVEABORT ranks above ABORT here.
inline Tx_Result largerResultCode(Tx_Result a, Tx_Result b)
{
    return a.getCode() >= b.getCode() ? a : b;
}

// "OK", "ABORT", ...; codes without a name print "Unknown".
const char* getResultName(Tx_Result result);
std::ostream& operator<<(std::ostream& os, Tx_Result result);

}  // namespace pv
