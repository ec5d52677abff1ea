#pragma once

// One component debug target as the engine itself uses it: setting a core's start
// address, reading string registers, writing memory and setting program breakpoints.
// The target's features are fetched once; the status of the last call that records one
// gives getError() its text. Every failure is a false result with a trace at verbosity
// 500; nothing is thrown. Simulation thread only.
//
// Also the equality of register descriptions, for comparing register listings.

#include <cstdint>
#include <string>

#include "Framework/Debug/VESK.h"

namespace zav {

class VESKUtils
{
public:
    VESKUtils();
    explicit VESKUtils(vadedi::CAInterface* iface);

    // Wraps the "vadedi.VESK2" interface of `iface` and fetches its features; a null
    // `iface` leaves no target.
    void assign(vadedi::CAInterface* iface);
    // Writes the program counter, with side effects.
    bool setPC(uint64_t address);
    // The last recorded failure, in the target's words when it has them.
    std::string getError();
    // A string register read in 16-byte chunks up to and including its terminating zero.
    bool regStringRead(uint32_t regNumber, std::string& text);
    // Whether the target's extended features offer breakpoints conditional on a thread id.
    bool hasThreadAwareBpt();
    bool writeMemory(uint32_t space, uint64_t address, uint32_t unitCount, uint32_t unitSize, const uint8_t* data);
    // An unconditional program breakpoint, or one for `threadID` when `condThreadID`;
    // `space` ProgramMemory means the target's first program memory space.
    bool bptSet(uint64_t address, bool condThreadID, uint32_t threadID, uint32_t space);

    static constexpr uint32_t ProgramMemory = 0xFFFFFFFF;
    static constexpr uint32_t NoRegister = 0xFFFFFFFF;

private:
    bool findProgramMemory(uint32_t& space);

    vadedi::VESK* m_target = nullptr;
    vadedi::VESKTargetFeatures_t m_features;
    vadedi::VESKReturn_t m_lastStatus = vadedi::VESK_STATUS_OK;
};

}  // namespace zav

bool operator==(const vadedi::VESKRegGroup_t& a, const vadedi::VESKRegGroup_t& b);
bool operator!=(const vadedi::VESKRegGroup_t& a, const vadedi::VESKRegGroup_t& b);
bool operator==(const vadedi::VESKRegDetails_t& a, const vadedi::VESKRegDetails_t& b);
// Only the symbol counts are compared.
bool operator==(const vadedi::VESKRegSymbols_t& a, const vadedi::VESKRegSymbols_t& b);
// The symbol table and the floating-point format are not compared.
bool operator==(const vadedi::VESKRegInfo_t& a, const vadedi::VESKRegInfo_t& b);
bool operator!=(const vadedi::VESKRegInfo_t& a, const vadedi::VESKRegInfo_t& b);
