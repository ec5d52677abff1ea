#pragma once

// What a client gets from a logged target in place of the target's disassembler: it logs
// every call and forwards it, and stands in for the client's callback object so that the
// answers the disassembler reports are logged too. Its element heads carry the target
// disassembler's address.

#include <string>

#include "DebugLogger/VESKLogger.h"

namespace VESK2Logger {

class VESKDisassemblerLogger : public vadedi::VESKDisassembler, public vadedi::VESKDisassemblerCB
{
public:
    // Neither is owned.
    VESKDisassemblerLogger(vadedi::VESKDisassembler* target, VESKLogger& logger) : target_(target), logger_(logger) {}
    VESKDisassemblerLogger(const VESKDisassemblerLogger&) = delete;
    VESKDisassemblerLogger& operator=(const VESKDisassemblerLogger&) = delete;

    void SetDisassmLogCall(VESKLogger::disassmNames index, bool on);
    void SetCompleteDisassmLog(bool on);

    void WriteDisassemblerType(const std::string& name, vadedi::VESKDisassemblerType type) const;
    void WriteDisassemblerStatus(const std::string& name, vadedi::VESKDisassemblerStatus status) const;
    void WriteDisassemblerInstructionType(const std::string& name, vadedi::VESKDisassemblerInstructionType type) const;

    vadedi::CAInterface* ObtainInterface(const char* ifName, uint32_t minRev, uint32_t* actualRev) override;
    vadedi::VESKDisassemblerType GetType() const override;
    uint32_t GetModeCount() const override;
    vadedi::VESKDisassemblerStatus GetModeNames(vadedi::VESKDisassemblerCB* callback) override;
    uint32_t GetCurrentMode() override;
    vadedi::VESKDisassemblerStatus GetSourceReferenceForAddress(vadedi::VESKDisassemblerCB* callback,
                                                                const vadedi::VESKAddr_t& address) override;
    vadedi::VESKDisassemblerStatus GetAddressForSourceReference(const char* sourceFile, uint32_t sourceLine,
                                                                vadedi::VESKAddr_t& address) override;
    vadedi::VESKDisassemblerStatus GetDisassembly(vadedi::VESKDisassemblerCB* callback,
                                                  const vadedi::VESKAddr_t& address, vadedi::VESKAddr_t& nextAddr,
                                                  uint32_t mode, uint32_t desiredCount) override;
    vadedi::VESKDisassemblerStatus GetInstructionType(const vadedi::VESKAddr_t& address,
                                                      vadedi::VESKDisassemblerInstructionType& insn_type) override;

    void ReceiveModeName(uint32_t mode, const char* modename) override;
    void ReceiveSourceReference(const vadedi::VESKAddr_t& addr, const char* sourceFile, uint32_t sourceLine) override;
    void ReceiveDisassembly(const vadedi::VESKAddr_t& addr, const char* opcodes, const char* disassembly) override;

private:
    // Opens an element whose head names the target disassembler.
    auto Enter(const std::string& name) const
    {
        return [this, &name](VESK2LoggerXmlGenRun& log) {
            log.WriteCloseInterruptedFunction(name);
            log.IncCallNo();
            log.WriteDetailedIdent(name, reinterpret_cast<uintptr_t>(target_));
            return log.GetCallNo();
        };
    }
    const std::atomic<bool>& Flag(VESKLogger::disassmNames index) const { return logger_.DisassemblerFlags()[index]; }
    // The client's callback for an answer the target reports; a missing one gets the
    // answer logged only.
    template <typename Deliver>
    void ToClient(Deliver deliver) const
    {
        if (vadedi::VESKDisassemblerCB* client = client_)
            deliver(client);
    }

    vadedi::VESKDisassembler* target_;
    VESKLogger& logger_;
    std::atomic<vadedi::VESKDisassemblerCB*> client_{nullptr};
};

}  // namespace VESK2Logger
