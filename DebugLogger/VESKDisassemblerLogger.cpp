/*
 * Sits between a client and a target's disassembler and turns each query and each answer into an
 * element of the call log. A query goes through the logger's Log or LogWhole, which hold the
 * shared mutex while parts of the element are written and release it while the target runs.
 * Queries that take a callback store the client's pointer in client_ and pass this object instead,
 * so the target's answers arrive at the Receive methods, which log them and hand them on. The
 * pointer must be stored before the call is forwarded, or answers given during it would go to an
 * earlier client or to none.
 */
#include "DebugLogger/VESKDisassemblerLogger.h"

#include <cstdio>

#include "DebugLogger/VESKLoggerCallSupport.h"

namespace VESK2Logger {

using vadedi::VESKDisassemblerStatus;
using namespace callsupport;

namespace {

// A value's name, or `invalid` followed by the value in lower-case hexadecimal.
std::string DisassemblerEnumText(uint32_t value, const char* const* names, uint32_t count, const char* invalid)
{
    // The count must match the table's length, as this test alone keeps the index inside it. With
    // four names, 3 gives the last name and 31 gives the invalid text followed by 1f.
    if (value < count)
        return names[value];
    // A 32-bit value takes at most eight hex digits and a terminator, so nothing is cut off.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%x", value);
    return invalid + std::string(digits);
}

using NoResult = int;

}  // namespace

void VESKDisassemblerLogger::SetDisassmLogCall(VESKLogger::disassmNames index, bool on)
{
    // An index past the table is ignored without notice. The enum is unsigned, so one test covers
    // both ends.
    if (index < kDisassemblerFlagCount)
        logger_.DisassemblerFlags()[index] = on;
}

void VESKDisassemblerLogger::SetCompleteDisassmLog(bool on)
{
    // The flags are set one by one without the mutex, so an event arriving meanwhile may still see
    // its old setting.
    for (std::atomic<bool>& flag : logger_.DisassemblerFlags())
        flag = on;
}

// Writes to the shared writer without locking, so it belongs where the logger's mutex is already
// held, such as the return part of Log. Taking the mutex here would deadlock there, since
// std::mutex is not recursive.
void VESKDisassemblerLogger::WriteDisassemblerType(const std::string& name, vadedi::VESKDisassemblerType type) const
{
    static const char* const names[] = {"VESK_DISASSEMBLER_TYPE_STANDARD", "VESK_DISASSEMBLER_TYPE_STANDARD",
                                        "VESK_DISASSEMBLER_TYPE_SOURCELEVEL", "VESK_DISASSEMBLER_TYPE_INTERPRETER"};
    const std::string text = DisassemblerEnumText(type, names, 4, "Invalid disassembler type: 0x");
    // Only an unknown type ends in a line break: 7 is written as "Invalid disassembler type: 0x7"
    // plus the break.
    logger_.Writer()->WriteString(name, type < 4 ? text : text + "\n");
}

void VESKDisassemblerLogger::WriteDisassemblerStatus(const std::string& name, VESKDisassemblerStatus status) const
{
    static const char* const names[] = {"VESK_DISASSEMBLER_STATUS_OK", "VESK_DISASSEMBLER_STATUS_NO_INSTRUCTION",
                                        "VESK_DISASSEMBLER_STATUS_ILLEGAL_ADDRESS", "VESK_DISASSEMBLER_STATUS_ERROR"};
    // Compared as unsigned, a negative status fails the range test instead of indexing before the
    // table; -1 would be shown as ffffffff.
    const auto value = static_cast<uint32_t>(status);
    const std::string text = DisassemblerEnumText(value, names, 4, "Invalid disassembler status value: 0x");
    logger_.Writer()->WriteString(name, value < 4 ? text : text + "\n");
}

void VESKDisassemblerLogger::WriteDisassemblerInstructionType(const std::string& name,
                                                              vadedi::VESKDisassemblerInstructionType type) const
{
    // Unlike the type and status writers, this one adds no line break after an unknown value.
    static const char* const names[] = {"VESK_DISASSEMBLER_INSTRUCTION_TYPE_NOCALL",
                                        "VESK_DISASSEMBLER_INSTRUCTION_TYPE_CALL"};
    logger_.Writer()->WriteString(name,
                                  DisassemblerEnumText(type, names, 2, "Invalid disassembler instruction type: 0x"));
}

// The target's interface pointer is returned as it is, not wrapped, and the pointer itself is not
// written to the log.
vadedi::CAInterface* VESKDisassemblerLogger::ObtainInterface(const char* ifName, uint32_t minRev, uint32_t* actualRev)
{
    // Enter's lambda keeps a reference to this string, so it has to be a named object that lives
    // through the whole call. Being static, it is also built only once.
    static const std::string name = "VESK.CAInterface.ObtainInterface";
    // The return part repeats the entry names without suffixes.
    auto values = [&](VESK2LoggerXmlGenRun& log) {
        WriteBufferText(log, "ifName", ifName, UINT32_MAX);
        log.WriteDecimal("minRev", minRev);
        log.WriteDecimalPtrVal("actualRev", actualRev);
    };
    return logger_.Log(
        name, Flag(VESKLogger::DisassemblerObtainInterface), Enter(name), values,
        [&] { return target_->ObtainInterface(ifName, minRev, actualRev); },
        [&](VESK2LoggerXmlGenRun& log, vadedi::CAInterface*) { values(log); });
}

vadedi::VESKDisassemblerType VESKDisassemblerLogger::GetType() const
{
    static const std::string name = "VESKDisassembler.GetType";
    // The null entry argument drops the in_params section at compile time, whatever the
    // write-in-params switch says.
    return logger_.Log(
        name, Flag(VESKLogger::GetType), Enter(name), nullptr, [&] { return target_->GetType(); },
        [&](VESK2LoggerXmlGenRun&, vadedi::VESKDisassemblerType type) { WriteDisassemblerType("return", type); });
}

uint32_t VESKDisassemblerLogger::GetModeCount() const
{
    static const std::string name = "VESKDisassembler.GetModeCount";
    // With the flag off or the number out of range, the count is left out, but the element is
    // still written and still takes its number.
    return logger_.Log(
        name, Flag(VESKLogger::GetModeCount), Enter(name), nullptr, [&] { return target_->GetModeCount(); },
        [](VESK2LoggerXmlGenRun& log, uint32_t count) { log.WriteDecimal("return", count); });
}

VESKDisassemblerStatus VESKDisassemblerLogger::GetModeNames(vadedi::VESKDisassemblerCB* callback)
{
    static const std::string name = "VESKDisassembler.GetModeNames";
    return logger_.Log(
        name, Flag(VESKLogger::GetModeNames), Enter(name),
        [&](VESK2LoggerXmlGenRun& log) { log.WriteAddress("callback", reinterpret_cast<uintptr_t>(callback)); },
        [&] {
            // Runs with the mutex free, which lets ReceiveModeName lock it when the target answers
            // from inside this call.
            client_ = callback;
            return target_->GetModeNames(this);
        },
        [&](VESK2LoggerXmlGenRun& log, VESKDisassemblerStatus) {
            // The status goes back to the caller but is not logged here, unlike in the other
            // queries that return one.
            log.WriteAddress("callback[out]", reinterpret_cast<uintptr_t>(callback));
        });
}

uint32_t VESKDisassemblerLogger::GetCurrentMode()
{
    static const std::string name = "VESKDisassembler.GetCurrentMode";
    return logger_.Log(
        name, Flag(VESKLogger::GetCurrentMode), Enter(name), nullptr, [&] { return target_->GetCurrentMode(); },
        [](VESK2LoggerXmlGenRun& log, uint32_t mode) { log.WriteDecimal("return", mode); });
}

VESKDisassemblerStatus VESKDisassemblerLogger::GetSourceReferenceForAddress(vadedi::VESKDisassemblerCB* callback,
                                                                            const vadedi::VESKAddr_t& address)
{
    static const std::string name = "VESKDisassembler.GetSourceReferenceForAddress";
    return logger_.Log(
        name, Flag(VESKLogger::GetSourceReferenceForAddress), Enter(name),
        [&](VESK2LoggerXmlGenRun& log) {
            log.WriteAddress("callback", reinterpret_cast<uintptr_t>(callback));
            log.WriteAddr("address", address);
        },
        [&] {
            // The pointer stays in client_ after the call returns, until the next query with a
            // callback replaces it. The client's object must therefore live as long as the target
            // may still answer.
            client_ = callback;
            return target_->GetSourceReferenceForAddress(this, address);
        },
        [&](VESK2LoggerXmlGenRun& log, VESKDisassemblerStatus status) {
            // Answers that came during the call have elements and higher numbers of their own, so
            // this part is written in a continuation of the query's element.
            log.WriteAddress("callback[in]", reinterpret_cast<uintptr_t>(callback));
            log.WriteAddr("address[out]", address);
            WriteDisassemblerStatus("return", status);
        });
}

VESKDisassemblerStatus VESKDisassemblerLogger::GetAddressForSourceReference(const char* sourceFile,
                                                                            uint32_t sourceLine,
                                                                            vadedi::VESKAddr_t& address)
{
    static const std::string name = "VESKDisassembler.GetAddressForSourceReference";
    // One lambda serves both sides of the call. On entry the suffixes are empty; on return the
    // names become "sourceFile[in]", "sourceLine[in]" and "address[out]".
    auto values = [&](VESK2LoggerXmlGenRun& log, const char* in, const char* out) {
        log.WriteCharString(std::string("sourceFile") + in, sourceFile);
        log.WriteDecimal(std::string("sourceLine") + in, sourceLine);
        // The address is captured by reference, so it shows the caller's value before the call and
        // the target's afterwards.
        log.WriteAddr(std::string("address") + out, address);
    };
    return logger_.Log(
        name, Flag(VESKLogger::GetAddressForSourceReference), Enter(name),
        [&](VESK2LoggerXmlGenRun& log) { values(log, "", ""); },
        [&] { return target_->GetAddressForSourceReference(sourceFile, sourceLine, address); },
        [&](VESK2LoggerXmlGenRun& log, VESKDisassemblerStatus status) {
            values(log, "[in]", "[out]");
            WriteDisassemblerStatus("return", status);
        });
}

VESKDisassemblerStatus VESKDisassemblerLogger::GetDisassembly(vadedi::VESKDisassemblerCB* callback,
                                                              const vadedi::VESKAddr_t& address,
                                                              vadedi::VESKAddr_t& nextAddr, uint32_t mode,
                                                              uint32_t desiredCount)
{
    static const std::string name = "VESKDisassembler.GetDisassembly";
    auto values = [&](VESK2LoggerXmlGenRun& log, const char* in, const char* out) {
        log.WriteAddress(std::string("callback") + in, reinterpret_cast<uintptr_t>(callback));
        log.WriteAddr(std::string("address") + in, address);
        log.WriteAddr(std::string("nextAddr") + out, nextAddr);
        log.WriteDecimal(std::string("mode") + in, mode);
        log.WriteDecimal(std::string("desiredCount") + in, desiredCount);
    };
    // LogWhole tests the number the call would take: with the counter at 7 it checks 8. If that is
    // refused the counter stays at 7, and the next event logged through Log becomes 8.
    return logger_.LogWhole(
        name, Flag(VESKLogger::GetDisassembly), Enter(name), [&](VESK2LoggerXmlGenRun& log) { values(log, "", ""); },
        [&] {
            // This happens even when the query itself is not logged, so its answers still pass
            // through ReceiveDisassembly and are judged by that method's own flag.
            client_ = callback;
            return target_->GetDisassembly(this, address, nextAddr, mode, desiredCount);
        },
        [&](VESK2LoggerXmlGenRun& log, VESKDisassemblerStatus status) {
            values(log, "[in]", "[out]");
            WriteDisassemblerStatus("return", status);
        });
}

VESKDisassemblerStatus VESKDisassemblerLogger::GetInstructionType(const vadedi::VESKAddr_t& address,
                                                                  vadedi::VESKDisassemblerInstructionType& insn_type)
{
    static const std::string name = "VESKDisassembler.GetInstructionType";
    return logger_.Log(
        name, Flag(VESKLogger::GetInstructionType), Enter(name),
        [&](VESK2LoggerXmlGenRun& log) {
            log.WriteAddr("address", address);
            // Before the call this is whatever the caller left in the variable, so an "Invalid"
            // text here says nothing about the target.
            WriteDisassemblerInstructionType("insn_type", insn_type);
        },
        [&] { return target_->GetInstructionType(address, insn_type); },
        [&](VESK2LoggerXmlGenRun& log, VESKDisassemblerStatus status) {
            log.WriteAddr("address[in]", address);
            // The same reference is read again, now holding what the target stored.
            WriteDisassemblerInstructionType("insn_type[out]", insn_type);
            WriteDisassemblerStatus("return", status);
        });
}

// Called by the target, normally while GetModeNames is being forwarded. Its element then
// interrupts the open one, which is continued once this event has closed.
void VESKDisassemblerLogger::ReceiveModeName(uint32_t mode, const char* modename)
{
    static const std::string name = "VESKDisassemblerCB.ReceiveModeName";
    auto values = [&](VESK2LoggerXmlGenRun& log, const char* in, const char* out) {
        log.WriteDecimal(std::string("mode") + in, mode);
        log.WriteCharString(std::string("modename") + out, modename);
    };
    logger_.Log(
        name, Flag(VESKLogger::ReceiveModeName), Enter(name), [&](VESK2LoggerXmlGenRun& log) { values(log, "", ""); },
        [&] {
            // Log keeps the result of the forwarded call in a variable, which a void call cannot
            // supply, so the lambda returns a dummy NoResult that the return part ignores.
            ToClient([&](vadedi::VESKDisassemblerCB* client) { client->ReceiveModeName(mode, modename); });
            return NoResult{};
        },
        [&](VESK2LoggerXmlGenRun& log, NoResult) { values(log, "[in]", "[out]"); });
}

void VESKDisassemblerLogger::ReceiveSourceReference(const vadedi::VESKAddr_t& addr, const char* sourceFile,
                                                    uint32_t sourceLine)
{
    static const std::string name = "VESKDisassemblerCB.ReceiveSourceReference";
    // The suffixes follow the parameter, not the direction of the call: on return the file name is
    // marked "[out]", the address and line "[in]".
    auto values = [&](VESK2LoggerXmlGenRun& log, const char* in, const char* out) {
        log.WriteAddr(std::string("addr") + in, addr);
        log.WriteCharString(std::string("sourceFile") + out, sourceFile);
        log.WriteDecimal(std::string("sourceLine") + in, sourceLine);
    };
    logger_.Log(
        name, Flag(VESKLogger::ReceiveSourceReference), Enter(name),
        [&](VESK2LoggerXmlGenRun& log) { values(log, "", ""); },
        [&] {
            // The client runs with the mutex free, so it may issue another logged query from
            // inside its callback.
            ToClient([&](vadedi::VESKDisassemblerCB* client) {
                client->ReceiveSourceReference(addr, sourceFile, sourceLine);
            });
            return NoResult{};
        },
        [&](VESK2LoggerXmlGenRun& log, NoResult) { values(log, "[in]", "[out]"); });
}

void VESKDisassemblerLogger::ReceiveDisassembly(const vadedi::VESKAddr_t& addr, const char* opcodes,
                                                const char* disassembly)
{
    static const std::string name = "VESKDisassemblerCB.ReceiveDisassembly";
    // The strings are read again after the client returns, so the target has to keep them valid
    // for the whole call.
    auto values = [&](VESK2LoggerXmlGenRun& log, const char* in, const char* out) {
        log.WriteAddr(std::string("addr") + in, addr);
        log.WriteCharString(std::string("opcodes") + out, opcodes);
        log.WriteCharString(std::string("disassembly") + out, disassembly);
    };
    // Uses LogWhole like GetDisassembly, but with its own flag, so either can be silenced while
    // the other is still logged.
    logger_.LogWhole(
        name, Flag(VESKLogger::ReceiveDisassembly), Enter(name),
        [&](VESK2LoggerXmlGenRun& log) { values(log, "", ""); },
        [&] {
            // Delivery does not depend on logging: with the flag off the client still gets the
            // line of disassembly.
            ToClient([&](vadedi::VESKDisassemblerCB* client) { client->ReceiveDisassembly(addr, opcodes, disassembly); });
            return NoResult{};
        },
        [&](VESK2LoggerXmlGenRun& log, NoResult) { values(log, "[in]", "[out]"); });
}

}  // namespace VESK2Logger
