#pragma once

// What the instance registers on the simulated system's debug target: at each stop or
// breakpoint after the instruction counter moved by more than one step, a
// simulation-state line in the trace.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "Framework/Base/Files/CheckedFile.h"
#include "Framework/Debug/CAInterfaceRegistry.h"
#include "Framework/Debug/VESK.h"
#include "Plugins/PatternBuffer.h"

namespace korrin {

class KorrinTrace;

class KorrinVESKCallback : public vadedi::VESKCallbackObj
{
public:
    explicit KorrinVESKCallback(KorrinTrace* owner);

    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t minimumRevision, uint32_t* actualRevision) override;
    uint32_t appliOpen(const char*, const char*) override { return 0; }
    void appliInput(uint32_t, uint32_t, uint32_t* actualCount, char*) override;
    void appliOutput(uint32_t, uint32_t, uint32_t* actualCount, const char*) override;
    uint32_t appliClose(uint32_t) override { return 0; }
    void doString(const char*) override {}
    // Stop, run and breakpoint are followed; other modes are ignored.
    void modeChange(uint32_t newMode, uint32_t bptNumber) override;
    void reset(uint32_t) override {}
    void cycleTick() override {}
    void killInterface() override {}
    uint32_t bypass(uint32_t, const char*, uint32_t, char*) override { return 0; }
    uint32_t lookupSymbol(uint32_t, const char*, uint32_t, char*) override { return 0; }
    void refresh(uint32_t) override {}

    // 0 stopped, 1 running, 2 stopped at a breakpoint.
    uint32_t executionState = vadedi::VESK_EXECMODE_Run;

private:
    void writeStateLines();
    // Null label: the shared stream's "VESK".
    void writeStateLine(fab::CheckedFile& stream, const std::string* label, uint64_t timeStamp);

    KorrinTrace* owner_;
    vadedi::CAInterfaceRegistry registry_;
    std::vector<uint64_t> lastCounts_;
    // Per instance, so that instances stopped from different threads never share it.
    FormattedBuffer stateLine_{100};
};

}  // namespace korrin
