// What the UART shows a debugger (trace sources, register accessors) and its checkpoint
// record.

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "Framework/Base/Json/JSONValue.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Debug/CAInterfaceRegistry.h"
#include "Platform/Generated/Peripherals/XELTO_Uart.h"

namespace IoT_Halvane_2400_NMS {

namespace {

using ZIVO::v1::EventFieldType;

// Leaves room for the longest traced line: 255 bytes plus the three dots of a cut line make 258,
// and a string terminator still fits. If LineTraceLimit grows, this has to grow with it.
constexpr uint16_t LineTraceBytes = 260;
constexpr const char* TickText = "The count of ticks from simulation start that the UART has received.";

// Describes a source of the three fields tick, char and fifo_overflow.
void describeCharacterSource(fab::EventSourceBase& source, const char* name, const char* description,
                             const char* character)
{
    source.setName(name);
    source.setDescription(description);
    source.AddField("tick", TickText, EventFieldType::FT_UINT, 8, 0);
    source.AddField("char", character, EventFieldType::FT_UINT, 1, 0);
    source.AddField("fifo_overflow", "If true, then the character was lost as the fifo was full.",
                    EventFieldType::FT_BOOL, 1, 0);
}

// Saves a FIFO's entries oldest first, or refills it from the record; a record longer
// than the ring is refused and leaves the FIFO as it was.
void serializeFifo(const char* name, FIFO<unsigned int>& fifo, cp::SerializationInterface* s)
{
    uint64_t count = fifo.entries();
    // On a save `count` goes into the record; on a restore the call replaces it with the record's
    // own count, which is why the FIFO's size is no longer used below.
    s->start_array(name, &count);
    if (s->serializing()) {
        // Walking by age makes the record independent of where the ring starts. With depth 16,
        // `read` at 14 and 3 entries, this visits slots 14, 15 and 0; after a restore the same
        // entries sit in slots 0 to 2.
        for (uint32_t age = 0; age < fifo.entries(); ++age) {
            uint32_t entry = fifo.at(age);
            s->field(nullptr, entry);
        }
    } else {
        // Has to come before any entry is pushed: push() checks neither the limit nor the depth,
        // so a longer record would overwrite the oldest entries while the count ran past the
        // ring's size.
        if (count > fifo.depth())
            throw fab::JSONValue::SerializationException(std::string("FIFO ") + name + ": " +
                                                         std::to_string(count) + " entries, more than its depth " +
                                                         std::to_string(fifo.depth()));
        // Entries are collected here first, so that a read that throws halfway leaves the FIFO
        // untouched.
        std::vector<uint32_t> entries(count);
        for (uint32_t& entry : entries)
            s->field(nullptr, entry);
        // Refilling ignores the current limit, which may still belong to the mode before the
        // restore; serializeState sets the limit once both FIFOs are filled.
        fifo.clear();
        for (const uint32_t entry : entries)
            fifo.push(entry);
    }
    s->end_array(name);
}

// A flag saved as a byte.
void byteFlag(cp::SerializationInterface* s, const char* name, bool& flag)
{
    // Works in both directions: a save writes the flag and gets the same value back, a restore
    // takes any nonzero byte as true.
    uint8_t value = flag ? 1 : 0;
    s->field(name, value);
    flag = value != 0;
}

}  // namespace

// Adapter between the checkpoint interface and the component: it holds no state of its own and
// passes the opened stream to serializeState. The component owns it, so the reference stays valid
// for as long as the adapter exists.
class Component__XELTO_Uart::XELTO_UartCP : public cp::BaseCheckpoint
{
public:
    XELTO_UartCP(vadedi::CAInterface* target, Component__XELTO_Uart& uart) : cp::BaseCheckpoint(target), uart(uart)
    {
        // Restored fields are assigned directly, not through the register setters, so the divider,
        // the interrupt line and RTS need this separate step to follow them.
        set_output_driver([&uart] { uart.driveRestoredOutputs(); });
    }
    void state() override { uart.serializeState(nullptr, open_stream("root")); }

private:
    Component__XELTO_Uart& uart;
};

void Component__XELTO_Uart::initTraceSources()
{
    describeCharacterSource(characterIn, "xelto_character_in", "A character was received.",
                            "The character received.");
    describeCharacterSource(characterOut, "xelto_character_out", "A character was written to the UART to output.",
                            "The output character.");
    lineBufferedOut.setName("xelto_line_buffered_out");
    lineBufferedOut.setDescription(
        "The buffered output of character_out.  The buffer is flushed when any control character is received.  The "
        "control characters do not form part of the buffer.  The buffer's size is limited to 255 characters and "
        "truncation is indicated by an appended '...'  ");
    lineBufferedOut.AddField("tick",
                             "The count of ticks from simulation start that the UART has received at the point at "
                             "which it receives the control character that flushes the buffer.",
                             EventFieldType::FT_UINT, 8, 0);
    lineBufferedOut.AddField("buffer", "The line buffer.", EventFieldType::FT_STRING, 0, LineTraceBytes);
    if (!debugTarget)
        return;
    auto* trace = static_cast<fab::ComponentTrace*>(debugTarget->ObtainInterface(
        fab::ComponentTrace::FAB_IFNAME(), fab::ComponentTrace::FAB_IFREVISION(), nullptr));
    if (!trace)
        return;
    for (fab::EventSourceBase* source : {&characterIn, &characterOut, &lineBufferedOut})
        trace->RegisterTraceSource(source);
}

void Component__XELTO_Uart::registerCheckpoint()
{
    if (!debugTarget)
        return;
    uint32_t revisionFound = 0;
    // A target that already offers checkpointing at a nonzero revision keeps its own interface.
    // `checkpoint` then stays null, which also keeps releaseCheckpoint from unregistering an
    // interface that this component did not add.
    if (debugTarget->ObtainInterface(cp::CheckpointInterface::IFNAME(), 0, &revisionFound) && revisionFound != 0)
        return;
    auto* registry = dynamic_cast<vadedi::CAInterfaceRegistryIF*>(
        debugTarget->ObtainInterface(vadedi::CAInterfaceRegistryIF::IFNAME(), 0, nullptr));
    if (!registry)
        return;
    // The registry receives only a raw pointer; ownership stays with `checkpoint`, so the object
    // must be unregistered before it is deleted.
    checkpoint.reset(new XELTO_UartCP(debugTarget, *this));
    registry->RegisterInterface(cp::CheckpointInterface::IFNAME(), cp::CheckpointInterface::IFREVISION(),
                                checkpoint.get());
}

void Component__XELTO_Uart::CheckpointDeleter::operator()(XELTO_UartCP* checkpoint) const
{
    delete checkpoint;
}

void Component__XELTO_Uart::releaseCheckpoint()
{
    // Null means nothing was registered here, or it has been released already, so a repeated call
    // does nothing.
    if (!checkpoint)
        return;
    // Unregistering comes before the reset, otherwise the registry would keep a pointer to a
    // deleted object. Without a target or a registry, only the object is freed.
    if (auto* registry = debugTarget ? dynamic_cast<vadedi::CAInterfaceRegistryIF*>(debugTarget->ObtainInterface(
                                           vadedi::CAInterfaceRegistryIF::IFNAME(), 0, nullptr))
                                     : nullptr)
        registry->UnregisterInterface(cp::CheckpointInterface::IFNAME());
    checkpoint.reset();
}

// The id serves as the register offset, except that id 0 is answered from last_dr and does not go
// through registerRead.
int Component__XELTO_Uart::debug_read(unsigned id, uint64_t* value, bool)
{
    if (!value)
        return vadedi::VESK_STATUS_IllegalArgument;
    *value = id == 0 ? last_dr : registerRead(id);
    return vadedi::VESK_STATUS_OK;
}

int Component__XELTO_Uart::debug_write(unsigned id, const uint64_t* value, bool)
{
    if (!value)
        return vadedi::VESK_STATUS_IllegalArgument;
    // Takes the same path as a bus write, sbsa gate included. Only the low 32 bits count:
    // 0x100000041 writes 0x41.
    registerWrite(id, uint32_t(*value));
    return vadedi::VESK_STATUS_OK;
}

// The byte timer, as its clock timer records itself: the ticks to its next expiry, or
// "None" when it is not set; a restore sets it again, so the FIFOs drain as before.
void Component__XELTO_Uart::serializeTimer(cp::SerializationInterface* s)
{
    std::string text = timerControl.isSet() ? std::to_string(timerControl.remaining()) : "None";
    s->field("timer", text);
    if (s->serializing())
        return;
    if (text == "None") {
        timerControl.cancel();
        return;
    }
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // make a good number look out of range.
    errno = 0;
    const unsigned long long ticks = std::strtoull(text.c_str(), &end, 10);
    // strtoull alone would accept leading blanks and a sign, and would turn "-1" into a huge
    // value, hence the test for a leading digit. "12x" fails on the rest of the text, and
    // 4294967296 fails the range test, since the cast below would make it 0.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || *end != '\0' || errno == ERANGE ||
        ticks > UINT32_MAX)
        throw fab::JSONValue::SerializationException("timer: \"" + text + "\" is neither a tick count nor None");
    timerControl.set(static_cast<unsigned int>(ticks));
}

// One routine saves and restores: each field call either writes the member or overwrites it, so
// both directions share the same keys and order. A key changed here changes the record format.
void Component__XELTO_Uart::serializeState(const char*, cp::SerializationInterface* s)
{
    s->start_object("registers");
    s->field("lcr_h", lcr_h);
    s->field("irq", irq);
    s->field("irq_mask", irq_mask);
    s->field("fr", fr);
    s->field("ibrd", ibrd);
    s->field("fbrd", fbrd);
    s->field("ifls", ifls);
    s->field("cr", cr);
    s->field("rsr", rsr);
    s->end_object("registers");

    s->start_object("internal");
    s->field("word_len", word_len);
    s->field("stop_bits", stop_bits);
    s->field("rx_intlevel", rx_intlevel);
    s->field("tx_intlevel", tx_intlevel);
    byteFlag(s, "fifo_enabled", fifo_enabled);
    byteFlag(s, "enabled", enabled);
    // The two keys hold the flags crosswise, as records have always had them.
    byteFlag(s, "tx_enabled", rx_enable);
    byteFlag(s, "rx_enabled", tx_enable);
    s->field("overrun", overrun);
    s->field("fifo_overrun", fifo_overrun);
    s->field("rts", rts);
    serializeFifo("in", *in, s);
    serializeFifo("out", *out, s);
    s->field("last_dr", last_dr);
    // With nothing connected to answer isSet, the record has no "timer" key, and a restore does
    // not look for one.
    if (!timerControl.isSet.empty())
        serializeTimer(s);
    s->end_object("internal");
    if (!s->serializing()) {
        // How many entries the FIFOs may hold follows their mode; a restored mode that
        // kept the old limit would lose characters.
        in->setLimit(fifo_enabled ? fifoDepth : 1);
        out->setLimit(fifo_enabled ? fifoDepth : 1);
    }

    s->start_object("trace");
    s->field("ticks", ticks);
    // Read into a copy, so that a line refused for its length leaves line_buffer as it was. 256
    // bytes are accepted, the extra one marking a cut line; 257 are refused.
    std::string line = line_buffer;
    s->field("line_buffer", line);
    if (line.size() > LineBufferLimit)
        throw fab::JSONValue::SerializationException("line_buffer: " + std::to_string(line.size()) +
                                                     " bytes, more than the line buffer's " +
                                                     std::to_string(LineBufferLimit));
    line_buffer = line;
    s->field("tag_index", tag_index);
    s->end_object("trace");
}

}  // namespace IoT_Halvane_2400_NMS
