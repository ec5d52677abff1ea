#include "Quenta/Instance/QuentaRegisterEventEmitter.h"

#include "Quenta/Core/QuentaErrorException.h"

namespace quenta {
namespace r0main {

void QuentaRegisterEventEmitterBase::addBreakpoint(const BreakpointInfo& breakpoint)
{
    if (breakpoint.rscId == QUENTA_UINT64_MAX)
        throw QuentaInternalError("Tried to set a register breakpoint with an invalid rscId");
    if (breakpoint.rwMode != "rw" && breakpoint.rwMode != "r" && breakpoint.rwMode != "w")
        throw QuentaInternalError("Invalid read/write mode for a register breakpoint");
    breakpoints_.push_back(breakpoint);
}

void QuentaRegisterEventEmitterBase::deleteBreakpoint(uint64_t bptId)
{
    for (auto it = breakpoints_.begin(); it != breakpoints_.end(); ++it) {
        if (it->bptId == bptId) {
            breakpoints_.erase(it);
            return;
        }
    }
}

std::vector<uint64_t> QuentaRegisterEventEmitterBase::marshalData(const std::vector<uint8_t>& bytes)
{
    std::vector<uint64_t> words(1 + (bytes.size() + 7) / 8, 0);
    words[0] = bytes.size();
    for (size_t i = 0; i < bytes.size(); ++i)
        words[1 + i / 8] |= uint64_t(bytes[i]) << (8 * (i % 8));
    return words;
}

}  // namespace r0main
}  // namespace quenta
