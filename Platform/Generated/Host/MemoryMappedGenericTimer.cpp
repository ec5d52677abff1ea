/*
 * Models a group of memory-mapped timers: a control frame holds frequency, security and access
 * rights, and one CNTBase object per timer frame holds compare and control registers. Bus accesses
 * pass the width, security and access checks here, then go to a RegisterBank, whose hooks apply
 * access bits and side effects. Writing a compare value asks the counter for a call at that value;
 * the counter answers through signalUpdate(), which evaluates the frames and drives their
 * interrupt lines. Frames read frequency and access bits straight from the control bank, so a
 * change there counts from the next access.
 */
#include "Platform/Generated/Host/MemoryMappedGenericTimer.h"

#include <cstring>
#include <ostream>
#include <sstream>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Scheduling/PortBinding.h"

namespace IoT_Halvane_2400_NMS {

namespace {

using GenericTimer = Component__MemoryMappedGenericTimer;

// Byte offsets in the control frame. CNTACR0 starts a row of words, one per timer frame, reached
// as CNTACR0 + 4 * n.
enum ControlOffset : uint32_t
{
    CNTFRQ = 0x000,
    CNTNSAR = 0x004,
    CNTTIDR = 0x008,
    CNTACR0 = 0x040,
};

// Byte offsets in a timer frame. The 64-bit registers take two words each, which is why CNTVCT
// follows CNTPCT at a distance of 8.
enum FrameOffset : uint32_t
{
    CNTPCT = 0x00,
    CNTVCT = 0x08,
    FRAME_CNTFRQ = 0x10,
    CNTEL0ACR = 0x14,
    CNTP_CVAL = 0x20,
    CNTP_TVAL = 0x28,
    CNTP_CTL = 0x2C,
    CNTV_CVAL_L = 0x30,
    CNTV_CVAL_H = 0x34,
    CNTV_CTL = 0x3C,
    CNTP_AIVAL = 0x40,
    CNTP_AIVAL_RELOAD = 0x48,
    CNTP_AIVAL_CTL = 0x4C,
    CNTP_CFG = 0x50,
};

// Fields of every CNTACR<n>.
constexpr uint32_t RPCT = 1u << 0;
constexpr uint32_t RVCT = 1u << 1;
constexpr uint32_t RFRQ = 1u << 2;
constexpr uint32_t RWPT = 1u << 5;
// Fields of CNTP_CTL.
constexpr uint64_t ENABLE = 1u << 0;
constexpr uint64_t IMASK = 1u << 1;
constexpr uint64_t ISTATUS = 1u << 2;

constexpr PeripheralIdentity TimerControlBlock = platformBlock(0x8B4);
constexpr PeripheralIdentity TimerFrameBlock = platformBlock(0x8B5);

std::string timerHex(uint64_t value)
{
    std::ostringstream text;
    text << std::hex << value;
    return text.str();
}

// Answers a blocked read with zeros over the whole access width. A transaction may carry no data
// buffer, and then there is nothing to fill.
void answerTimerZero(pv::ReadTransaction& tx)
{
    if (tx.payload->data)
        std::memset(tx.payload->data, 0, tx.getAccessByteWidth());
}

// The word of a register a write reached: a 64-bit register's upper half is its own word.
uint32_t writtenWord(const RegisterAccess& access)
{
    // A 4-byte write at 0x0C reaches only the upper half of the row at 0x08, so the result is
    // 0x0C. An 8-byte write at 0x08 touches the low half too and gives 0x08.
    return access.row->offset + ((access.writtenBits & 0xFFFFFFFF) ? 0 : 4);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// A timer frame

class Component__MemoryMappedGenericTimer::CNTBase
{
public:
    // The bank is given this object for its hooks, so a CNTBase must stay at one address; the
    // component holds each through a unique_ptr.
    CNTBase(GenericTimer& timer, uint32_t index)
        : timer(timer), index(index), bank(rows(), this, RegisterBank::widthsUpTo(8), RegisterDecode::WordLowBits)
    {
        bank.setUnmappedHook(hook<&CNTBase::onInvalid>());
    }

    uint64_t compareValue() const { return bank.value(CNTP_CVAL); }
    // In auto-increment mode the deadline is CNTP_AIVAL. CNTP_CVAL keeps its value meanwhile, and
    // CNTP_TVAL is still worked out from it.
    uint64_t effectiveCompareValue() const
    {
        return autoIncrement() ? bank.value(CNTP_AIVAL) : bank.value(CNTP_CVAL);
    }
    bool enabled() const { return bank.value(CNTP_CTL) & ENABLE; }
    bool masked() const { return bank.value(CNTP_CTL) & IMASK; }
    bool status() const { return bank.value(CNTP_CTL) & ISTATUS; }
    bool autoIncrement() const { return bank.value(CNTP_AIVAL_CTL) & 1; }
    // ISTATUS is outside the write mask of the CNTP_CTL row, so the model sets it through
    // setValue(). The enable and mask bits are carried over unchanged.
    void setStatus(bool set)
    {
        const uint64_t ctl = bank.value(CNTP_CTL);
        bank.setValue(CNTP_CTL, set ? ctl | ISTATUS : ctl & ~ISTATUS);
    }

    // The comparison of one evaluation.
    void evaluate(uint64_t count);
    // After every write of a compare value: clears the condition, then asks the counter.
    void cvalUpdated(uint64_t value);
    void clearLine(const char* notice);
    void reset();

    GenericTimer& timer;
    const uint32_t index;
    RegisterBank bank;
    // True while this frame holds its interrupt line up. It is not the same as ISTATUS: a masked
    // timer that has expired has ISTATUS set and this false.
    bool asserted = false;

private:
    static Table<RegisterRow> rows();
    std::string name() const { return timer.getInstancePath() + ": CNTBase" + std::to_string(index); }
    bool allows(uint32_t bit) const
    {
        // Frame n is judged by the control word at 0x40 + 4 * n, so frame 2 looks at 0x48. With
        // bypass_ctlbase set the word is not consulted at all.
        return timer.bypassCtlbase || (timer.control.value(CNTACR0 + 4 * index) & bit);
    }
    void needs(RegisterAccess& access, uint32_t bit)
    {
        // Serves read and write hooks alike: a refused read returns 0, a refused write is not
        // stored, and neither one aborts.
        if (!allows(bit)) {
            access.value = 0;
            access.store = false;
        }
    }

    void onCountRead(RegisterAccess& access) { access.value = allows(RPCT) ? timer.count() : 0; }
    // The virtual count is the same number as the physical one; only the access bit that guards it
    // differs.
    void onVirtualCountRead(RegisterAccess& access) { access.value = allows(RVCT) ? timer.count() : 0; }
    // The frequency is kept in the control frame alone, so there is no second copy to hold in
    // step.
    void onFrequencyRead(RegisterAccess& access) { access.value = allows(RFRQ) ? timer.control.value(CNTFRQ) : 0; }
    void onFrequencyWrite(RegisterAccess& access);
    void onEl0acrRead(RegisterAccess& access);
    void onEl0acrWrite(RegisterAccess& access);
    void onTimerRead(RegisterAccess& access) { needs(access, RWPT); }
    void onCompareWrite(RegisterAccess& access);
    void onTvalRead(RegisterAccess& access);
    void onTvalWrite(RegisterAccess& access);
    void onCtlRead(RegisterAccess& access);
    void onCtlWrite(RegisterAccess& access);
    void onReloadWrite(RegisterAccess& access) { needs(access, RWPT); }
    void onAutoIncrementWrite(RegisterAccess& access);
    void onReadOnlyWrite(RegisterAccess& access);
    void onInvalid(RegisterAccess& access);
};

// One static table serves all frames, so a row must not carry anything that belongs to one frame.
// What differs between frames comes from the hooks, which run on their own CNTBase.
Table<RegisterRow> Component__MemoryMappedGenericTimer::CNTBase::rows()
{
    constexpr RegisterHook readOnlyWrite = hook<&CNTBase::onReadOnlyWrite>();
    constexpr RegisterHook invalid = hook<&CNTBase::onInvalid>();
    constexpr RegisterHook timerRead = hook<&CNTBase::onTimerRead>();
    static const RegisterRow frameRows[] = {
        readOnly(CNTPCT, "CNTPCT", 0).width(64).readHook(hook<&CNTBase::onCountRead>()).writeHook(readOnlyWrite),
        readOnly(CNTVCT, "CNTVCT", 0)
            .width(64)
            .readHook(hook<&CNTBase::onVirtualCountRead>())
            .writeHook(readOnlyWrite),
        readOnly(FRAME_CNTFRQ, "CNTFRQ", 0)
            .readHook(hook<&CNTBase::onFrequencyRead>())
            .writeHook(hook<&CNTBase::onFrequencyWrite>()),
        readWrite(CNTEL0ACR, "CNTEL0ACR", 0, 0x303)
            .readHook(hook<&CNTBase::onEl0acrRead>())
            .writeHook(hook<&CNTBase::onEl0acrWrite>()),
        readWrite(CNTP_CVAL, "CNTP_CVAL", 0).width(64).readHook(timerRead).writeHook(hook<&CNTBase::onCompareWrite>()),
        readWrite(CNTP_TVAL, "CNTP_TVAL", 0).readHook(hook<&CNTBase::onTvalRead>()).writeHook(hook<&CNTBase::onTvalWrite>()),
        readWrite(CNTP_CTL, "CNTP_CTL", 0, ENABLE | IMASK)
            .readHook(hook<&CNTBase::onCtlRead>())
            .writeHook(hook<&CNTBase::onCtlWrite>()),
        // No virtual timer: these read 0.
        readOnly(CNTV_CVAL_L, "CNTV_CVAL_L", 0).writeHook(invalid),
        readOnly(CNTV_CVAL_H, "CNTV_CVAL_H", 0).writeHook(invalid),
        readOnly(CNTV_CTL, "CNTV_CTL", 0).writeHook(invalid),
        readOnly(CNTP_AIVAL, "CNTP_AIVAL", 0).width(64).readHook(timerRead).writeHook(readOnlyWrite),
        readWrite(CNTP_AIVAL_RELOAD, "CNTP_AIVAL_RELOAD", 0, 0xFFFFFFFF)
            .readHook(timerRead)
            .writeHook(hook<&CNTBase::onReloadWrite>()),
        readWrite(CNTP_AIVAL_CTL, "CNTP_AIVAL_CTL", 0, 0x1).writeHook(hook<&CNTBase::onAutoIncrementWrite>()),
        readOnly(CNTP_CFG, "CNTP_CFG", 1).writeHook(invalid),
        identificationRow(TimerFrameBlock, PID4, "PIDR4").writeHook(invalid),
        identificationRow(TimerFrameBlock, PID0, "PIDR0").writeHook(invalid),
        identificationRow(TimerFrameBlock, PID1, "PIDR1").writeHook(invalid),
        identificationRow(TimerFrameBlock, PID2, "PIDR2").writeHook(invalid),
        identificationRow(TimerFrameBlock, PID3, "PIDR3").writeHook(invalid),
        identificationRow(TimerFrameBlock, CID0, "CIDR0").writeHook(invalid),
        identificationRow(TimerFrameBlock, CID1, "CIDR1").writeHook(invalid),
        identificationRow(TimerFrameBlock, CID2, "CIDR2").writeHook(invalid),
        identificationRow(TimerFrameBlock, CID3, "CIDR3").writeHook(invalid),
    };
    return frameRows;
}

void Component__MemoryMappedGenericTimer::CNTBase::onFrequencyWrite(RegisterAccess& access)
{
    // Nothing is stored whatever the access bits say, since the value belongs to the control
    // frame.
    access.store = false;
    // The warning follows CNTACR alone, whatever bypass_ctlbase says.
    if (!(timer.control.value(CNTACR0 + 4 * index) & RFRQ))
        timer.message(name() + " access(write) error: register 0x" + timerHex(access.row->offset) +
                          " (CNTFRQ) is read-only\n",
                      0);
}

void Component__MemoryMappedGenericTimer::CNTBase::onEl0acrRead(RegisterAccess& access)
{
    // One bit per frame: a parameter value of 5 gives the register to frames 0 and 2. Elsewhere it
    // reads 0, and because onEl0acrWrite() drops writes it also stays 0, which makes
    // allowed_by_el0acr() refuse the offsets it decides by bit.
    if (!(timer.el0acrImplemented >> index & 1))
        access.value = 0;
}

void Component__MemoryMappedGenericTimer::CNTBase::onEl0acrWrite(RegisterAccess& access)
{
    if (!(timer.el0acrImplemented >> index & 1))
        access.store = false;
}

void Component__MemoryMappedGenericTimer::CNTBase::onCompareWrite(RegisterAccess& access)
{
    // The hook stores the value itself, so the bank is told not to store again after it returns.
    access.store = false;
    if (!allows(RWPT))
        return;
    // Stored before the request, which may call back at once.
    bank.setValue(CNTP_CVAL, access.value);
    cvalUpdated(access.value);
}

void Component__MemoryMappedGenericTimer::CNTBase::onTvalRead(RegisterAccess& access)
{
    // The distance to the deadline, cut to 32 bits and sign-extended, so it turns negative once
    // the deadline has passed. With compare 0x100 and count 0x180 the result is -0x80, or
    // 0xFFFFFFFFFFFFFF80.
    access.value = allows(RWPT) ? uint64_t(int64_t(int32_t(uint32_t(compareValue() - timer.count())))) : 0;
}

void Component__MemoryMappedGenericTimer::CNTBase::onTvalWrite(RegisterAccess& access)
{
    access.store = false;
    if (!allows(RWPT))
        return;
    // The written word is a signed distance from now. At count 0x1000, writing 0x20 sets the
    // deadline to 0x1020, while 0xFFFFFFFF means -1 and gives 0xFFF, a deadline already passed.
    const uint64_t value = timer.count() + uint64_t(int64_t(int32_t(uint32_t(access.written))));
    bank.setValue(CNTP_CVAL, value);
    cvalUpdated(value);
}

void Component__MemoryMappedGenericTimer::CNTBase::onCtlRead(RegisterAccess& access)
{
    // With access granted the bank's own value stands, ISTATUS included.
    if (allows(RWPT))
        return;
    access.value = 0;
    if (timer.diagnostics != 0)
        timer.print(name() + ".cntpctl read blocked by cntacr" + std::to_string(index));
}

void Component__MemoryMappedGenericTimer::CNTBase::onCtlWrite(RegisterAccess& access)
{
    access.store = false;
    if (!allows(RWPT)) {
        if (timer.diagnostics != 0)
            timer.print(name() + ".cntpctl write blocked by cntacr" + std::to_string(index));
        return;
    }
    // The new bits have to be in the bank before enabled(), masked() and evaluate() are asked
    // below, since they read it from there.
    bank.setValue(CNTP_CTL, access.value);
    if (timer.diagnostics >= 1)
        timer.print(name() + " timer is " + (enabled() ? "enabled" : "disabled") + ", " +
                    (masked() ? "masked" : "unmasked"));
    if (!enabled() || masked()) {
        // Only the line drops. ISTATUS stays set, so that a later write which enables and unmasks
        // the timer can raise the line again.
        if (asserted)
            clearLine(" IRQ cleared");
        return;
    }
    // The timer expired while it was masked: evaluate() set ISTATUS then but left the line alone,
    // so the line is raised now. With asserted set, the evaluate() call at the end returns early
    // and does not drive it twice.
    if (!asserted && status()) {
        timer.drive(index, fab::Signal::Set);
        asserted = true;
        if (timer.diagnostics >= 1)
            timer.print(name() + " IRQ set: imask cleared and uncovered it");
    }
    // Enabled and unmasked: a compare value already reached fires now, not at some later
    // request of another client of the counter.
    evaluate(timer.count());
}

void Component__MemoryMappedGenericTimer::CNTBase::onAutoIncrementWrite(RegisterAccess& access)
{
    access.store = false;
    if (!allows(RWPT))
        return;
    // Bit 0 selects the mode. Bit 1 works the other way round from what its name here suggests:
    // the interrupt is cleared when it is written as 0.
    const bool enable = access.written & 1;
    const bool clear = access.written & 2;
    // autoIncrement() still tells the old mode here, so this test must come before the new one is
    // stored. An interrupt raised in plain compare mode is not cleared by this branch.
    if (!clear && asserted && autoIncrement())
        clearLine(" auto-increment mode IRQ cleared");
    bank.setValue(CNTP_AIVAL_CTL, enable ? 1 : 0);
    // Writing the enable bit again starts a new period from now, even if the mode was already on.
    // At count 0x1000 with reload 0x200 the next deadline is 0x1200. If the timer itself is
    // disabled, CNTP_AIVAL is left as it is.
    if (enable && enabled()) {
        const uint64_t value = timer.count() + bank.value(CNTP_AIVAL_RELOAD);
        bank.setValue(CNTP_AIVAL, value);
        cvalUpdated(value);
    }
}

void Component__MemoryMappedGenericTimer::CNTBase::onReadOnlyWrite(RegisterAccess& access)
{
    // The name table is keyed by 32-bit word, hence the word and not the row is looked up. It
    // lists the two count registers only, so a write to CNTP_AIVAL is reported with empty
    // parentheses.
    const uint32_t word = writtenWord(access);
    const auto known = timer.registerNames.find(word);
    timer.message(name() + " access(write) error: register 0x" + timerHex(word) + " (" +
                      (known == timer.registerNames.end() ? std::string() : known->second) + ") is read-only\n",
                  0);
}

void Component__MemoryMappedGenericTimer::CNTBase::onInvalid(RegisterAccess& access)
{
    // Stands both for offsets without a row and as the write hook of several read-only rows.
    // Writes are reported at any diagnostics level, reads only when diagnostics is on.
    if (access.write)
        timer.message(name() + " access(write) error: invalid address 0x" + timerHex(access.offset) + "\n", 0);
    else if (timer.diagnostics != 0)
        timer.message(name() + " access(read) error: invalid address 0x" + timerHex(access.offset) + "\n", 0);
}

void Component__MemoryMappedGenericTimer::CNTBase::clearLine(const char* notice)
{
    // Drops the line but leaves ISTATUS and the compare value alone; cvalUpdated() is the one that
    // resets the condition as well.
    timer.drive(index, fab::Signal::Clear);
    asserted = false;
    if (timer.diagnostics >= 1)
        timer.print(name() + notice);
}

void Component__MemoryMappedGenericTimer::CNTBase::evaluate(uint64_t count)
{
    // A disabled timer does not expire at all: ISTATUS stays as it was, and the check is made up
    // for when onCtlWrite() enables the timer.
    if (!enabled())
        return;
    const uint64_t compare = effectiveCompareValue();
    if (timer.diagnostics > 2)
        fab::MessageStream(STDOUT_FILENO) << "==> CNTBase" << index << " compare value 0x" << timerHex(compare) << "\n";
    // The deadline counts as reached on equality, in an unsigned 64-bit comparison. A line already
    // up is not driven again, and a frame with no interrupt connection does not even get ISTATUS.
    if (count < compare || asserted || !timer.connected(index))
        return;
    if (timer.diagnostics >= 1)
        timer.print(name() + " timer firing");
    // Set before the mask is tested, so that software polling a masked timer still sees that it
    // expired, and onCtlWrite() can tell that an interrupt is waiting.
    setStatus(true);
    if (masked()) {
        if (timer.diagnostics > 3)
            timer.print(name() + " interrupt not fired, because IMASK bit in CNTP_CTL is set");
        return;
    }
    timer.drive(index, fab::Signal::Set);
    asserted = true;
    if (timer.diagnostics > 3)
        timer.print(name() + " interrupt fired");
}

void Component__MemoryMappedGenericTimer::CNTBase::cvalUpdated(uint64_t value)
{
    {
        // The inner block ends the stream's life before requestUpdate(), which may run evaluate()
        // and print messages of its own.
        fab::MessageStream shown(STDOUT_FILENO);
        if (timer.diagnostics >= 1)
            shown << name() << ": compare value updated to 0x" << timerHex(value);
        // A new deadline makes the old expiry void. Clearing status and line after the request
        // instead could wipe out an interrupt raised during it.
        setStatus(false);
        if (asserted) {
            timer.drive(index, fab::Signal::Clear);
            asserted = false;
            if (timer.diagnostics >= 1)
                shown << ", IRQ cleared";
        }
        if (timer.diagnostics >= 1)
            shown << "\n";
    }
    // The last step: an evaluation inside the request sees the new state.
    timer.requestUpdate(value);
}

void Component__MemoryMappedGenericTimer::CNTBase::reset()
{
    // The line has to be lowered while asserted still tells that it is up; the bank then returns
    // to the reset values of its rows, which leaves the timer disabled.
    if (asserted && timer.connected(index))
        timer.drive(index, fab::Signal::Clear);
    asserted = false;
    bank.reset();
}

// ---------------------------------------------------------------------------------------
// The component

Component__MemoryMappedGenericTimer::Component__MemoryMappedGenericTimer(const char* name,
                                                                         fab::SimulationContext* context,
                                                                         const fab::Params& params)
    : GeneratedComponent(name, context, params),
      control(controlRows(), this, RegisterBank::widthsUpTo(8), RegisterDecode::WordLowBits)
{
    using fab::memberBinding;
    using Self = Component__MemoryMappedGenericTimer;
    // The frames come before the bindings, as the bound methods reach into this array.
    for (uint32_t frame = 0; frame < Frames; ++frame)
        frames[frame] = std::make_unique<CNTBase>(*this, frame);
    cntctlbase_device.read.addBinding(memberBinding(this, &Self::controlRead));
    cntctlbase_device.debugRead.addBinding(memberBinding(this, &Self::controlRead));
    cntctlbase_device.write.addBinding(memberBinding(this, &Self::controlWrite));
    cntctlbase_device.debugWrite.addBinding(memberBinding(this, &Self::controlWrite));
    // Each frame has two ports, and the bound index tells the shared handlers which frame was
    // addressed. Debug accesses are bound to the same handlers as bus accesses, so they meet the
    // same checks and side effects.
    for (uint32_t frame = 0; frame < Frames; ++frame) {
        cntbase_device[frame].read.bind_vector_behaviour(frame, this, &Self::fullRead);
        cntbase_device[frame].debugRead.bind_vector_behaviour(frame, this, &Self::fullRead);
        cntbase_device[frame].write.bind_vector_behaviour(frame, this, &Self::fullWrite);
        cntbase_device[frame].debugWrite.bind_vector_behaviour(frame, this, &Self::fullWrite);
        cntbase_el0_device[frame].read.bind_vector_behaviour(frame, this, &Self::restrictedRead);
        cntbase_el0_device[frame].debugRead.bind_vector_behaviour(frame, this, &Self::restrictedRead);
        cntbase_el0_device[frame].write.bind_vector_behaviour(frame, this, &Self::restrictedWrite);
        cntbase_el0_device[frame].debugWrite.bind_vector_behaviour(frame, this, &Self::restrictedWrite);
    }
    cntvalueb.signalUpdate.addBinding(memberBinding(this, &Self::signalUpdate));
    cntvalueb.eventUpdate.addBinding(memberBinding(this, &Self::eventUpdate));
    cntvalueb.setEnabled.addBinding(memberBinding(this, &Self::setEnabled));
    timer_reset.setValue.addBinding(memberBinding(this, &Self::timerReset));
}

// Defined here because CNTBase is complete only in this source; the unique_ptr members need the
// full type to delete their objects.
Component__MemoryMappedGenericTimer::~Component__MemoryMappedGenericTimer() = default;

const GeneratedDescription& Component__MemoryMappedGenericTimer::describe()
{
    using Self = Component__MemoryMappedGenericTimer;
    static const PropertyTable properties =
        makePropertyTable({"MemoryMappedGenericTimer", "Peripheral", "VANTOR Generic Timer", "unreleased"});
    static const GeneratedParameter parameters[] = {
        parameter<&Self::diagnostics>(intParameter(0x10000000, "diagnostics", "Diagnostics", 0, 4, 0, "0")),
        parameter<&Self::numTimers>(intParameter(0x1000006B, "num_timers", "Number of timer frames", 1, 8, 1, "1")),
        parameter<&Self::frameSecurity>(textParameter(
            0x1000006A, "frame_security",
            "Hard-wired/configurable security for frames (N/S/X, one character per timer frame)", "")),
        parameter<&Self::el0acrImplemented>(intParameter(
            0x10000099, "cntel0acr_implemented",
            "A bit-field of 8 bits, where bit {n} enables CNTEL0ACR for timer frame {n}", 0, 255, 0, "0")),
        parameter<&Self::bypassCtlbase>(boolParameter(0x1000009A, "bypass_ctlbase",
                                                      "Bypass CNTBase Access Control. Enable if only timer frame "
                                                      "feature is required without CNTBase access control",
                                                      false, "false")),
    };
// The instance name is used twice, as the child's text name and as part of a filter type's name,
// so a new child also needs a ParameterFilter type of the matching name.
#define HALVANE_TIMER_SLAVE(INSTANCE) \
    {#INSTANCE, windowSlaveFactory, makeFilter<ParameterFilter_##INSTANCE##_of_PVBusSlave_to_MemoryMappedGenericTimer>, fixWindowSize}
    // The order is what wire_connectionmap() counts on: the control slave first, then one slave
    // per frame for the full view, then one per frame for the EL0 view.
    static const GeneratedChild children[] = {
        HALVANE_TIMER_SLAVE(busctlbase), HALVANE_TIMER_SLAVE(busbase0),  HALVANE_TIMER_SLAVE(busbase1),
        HALVANE_TIMER_SLAVE(busbase2),   HALVANE_TIMER_SLAVE(busbase3),  HALVANE_TIMER_SLAVE(busbase4),
        HALVANE_TIMER_SLAVE(busbase5),   HALVANE_TIMER_SLAVE(busbase6),  HALVANE_TIMER_SLAVE(busbase7),
        HALVANE_TIMER_SLAVE(busbase8),   HALVANE_TIMER_SLAVE(busbase9),  HALVANE_TIMER_SLAVE(busbase10),
        HALVANE_TIMER_SLAVE(busbase11),  HALVANE_TIMER_SLAVE(busbase12), HALVANE_TIMER_SLAVE(busbase13),
        HALVANE_TIMER_SLAVE(busbase14),  HALVANE_TIMER_SLAVE(busbase15),
    };
#undef HALVANE_TIMER_SLAVE
    static const GeneratedDescription description{properties.data(), parameters, children};
    return description;
}

Table<RegisterRow> Component__MemoryMappedGenericTimer::controlRows()
{
    using Self = Component__MemoryMappedGenericTimer;
    constexpr RegisterHook acrRead = hook<&Self::onAccessControlRead>();
    constexpr RegisterHook acrWrite = hook<&Self::onAccessControlWrite>();
    // The CNTTIDR row starts at 0; its real value depends on num_timers and is put in by
    // common_reset(). The mask 0x3F lets software change the low six bits of each CNTACR word,
    // which include the four that the frames test.
    static const RegisterRow rows[] = {
        readWrite(CNTFRQ, "CNTFRQ", 0).readHook(hook<&Self::onFrequencyRead>()).writeHook(hook<&Self::onFrequencyWrite>()),
        readWrite(CNTNSAR, "CNTNSAR", 0).readHook(hook<&Self::onSecurityRead>()).writeHook(hook<&Self::onSecurityWrite>()),
        readOnly(CNTTIDR, "CNTTIDR", 0).writeHook(hook<&Self::onIdentificationWrite>()),
        readWrite(CNTACR0 + 0x00, "CNTACR0", 0, 0x3F).readHook(acrRead).writeHook(acrWrite),
        readWrite(CNTACR0 + 0x04, "CNTACR1", 0, 0x3F).readHook(acrRead).writeHook(acrWrite),
        readWrite(CNTACR0 + 0x08, "CNTACR2", 0, 0x3F).readHook(acrRead).writeHook(acrWrite),
        readWrite(CNTACR0 + 0x0C, "CNTACR3", 0, 0x3F).readHook(acrRead).writeHook(acrWrite),
        readWrite(CNTACR0 + 0x10, "CNTACR4", 0, 0x3F).readHook(acrRead).writeHook(acrWrite),
        readWrite(CNTACR0 + 0x14, "CNTACR5", 0, 0x3F).readHook(acrRead).writeHook(acrWrite),
        readWrite(CNTACR0 + 0x18, "CNTACR6", 0, 0x3F).readHook(acrRead).writeHook(acrWrite),
        readWrite(CNTACR0 + 0x1C, "CNTACR7", 0, 0x3F).readHook(acrRead).writeHook(acrWrite),
        identificationRow(TimerControlBlock, PID4, "PIDR4"),
        identificationRow(TimerControlBlock, PID0, "PIDR0"),
        identificationRow(TimerControlBlock, PID1, "PIDR1"),
        identificationRow(TimerControlBlock, PID2, "PIDR2"),
        identificationRow(TimerControlBlock, CID0, "CIDR0"),
        identificationRow(TimerControlBlock, CID1, "CIDR1"),
        identificationRow(TimerControlBlock, CID2, "CIDR2"),
        identificationRow(TimerControlBlock, CID3, "CIDR3"),
    };
    return rows;
}

void Component__MemoryMappedGenericTimer::add_abstractports__()
{
    publishSlavePort("pvbus_ctlbase_s", pvbus_ctlbase_s);
    // Ports are published for all Frames indices whatever num_timers says, so the port list does
    // not change with the configuration.
    for (uint32_t frame = 0; frame < Frames; ++frame)
        publishSlavePortIndex("pvbus_el0base_s", pvbus_el0base_s[frame], frame);
    for (uint32_t frame = 0; frame < Frames; ++frame)
        publishSlavePortIndex("pvbus_base_s", pvbus_base_s[frame], frame);
    for (uint32_t frame = 0; frame < Frames; ++frame)
        publishMasterPortIndex("cntpsirq", cntpsirq[frame], frame);
    publishSlavePort("timer_reset", timer_reset);
    publishSlavePort("cntvalueb", cntvalueb);
}

void Component__MemoryMappedGenericTimer::wire_connectionmap__()
{
    pvbus_ctlbase_s.connectTo(childPort(0, "pvbus_s"), fab::EdgeLabelPtr());
    childPort(0, "device").connectTo(cntctlbase_device, fab::EdgeLabelPtr());
    // Frame 2 takes child 3 for its full view and child 1 + Frames + 2 for its EL0 view. Each
    // slave sits between a published bus port and the device port whose handlers were bound in the
    // constructor.
    for (uint32_t frame = 0; frame < Frames; ++frame) {
        pvbus_base_s[frame].connectTo(childPort(1 + frame, "pvbus_s"), fab::EdgeLabelPtr());
        childPort(1 + frame, "device").connectTo(cntbase_device[frame], fab::EdgeLabelPtr());
        pvbus_el0base_s[frame].connectTo(childPort(1 + Frames + frame, "pvbus_s"), fab::EdgeLabelPtr());
        childPort(1 + Frames + frame, "device").connectTo(cntbase_el0_device[frame], fab::EdgeLabelPtr());
    }
}

// ---------------------------------------------------------------------------------------
// Lifecycle

void Component__MemoryMappedGenericTimer::init()
{
    GeneratedComponentBase::init();
    // Cleared before common_reset(), which would otherwise drive the line of a frame that was up
    // when the last run ended.
    for (const std::unique_ptr<CNTBase>& frame : frames)
        frame->asserted = false;
    // The text needs one letter per implemented frame: num_timers of 3 goes with "XNS", not with
    // "XN". An empty text is accepted and handled by common_reset().
    if (!frameSecurity.empty() && frameSecurity.size() != numTimers)
        message(getInstancePath() +
                    ": frame_security parameter specified, but the value doesn't define N/S/X security for "
                    "precisely " +
                    std::to_string(numTimers) + " frames\n",
                -2);
    common_reset();
}

void Component__MemoryMappedGenericTimer::reset(int level)
{
    GeneratedComponentBase::reset(level);
    common_reset();
}

void Component__MemoryMappedGenericTimer::common_reset()
{
    // The bank goes back to its row values first; CNTTIDR and CNTNSAR are written further down and
    // would be lost if this came later.
    control.reset();
    uint32_t identification = 0;
    for (uint32_t frame = 0; frame < Frames; ++frame) {
        // One hex digit of 1 for each implemented frame, so three frames give 0x111. The frames
        // beyond num_timers add no digit but are reset like the others.
        if (frame < numTimers)
            identification = identification * 16 + 1;
        frames[frame]->reset();
    }
    control.setValue(CNTTIDR, identification);
    // Three frames give 0x7. The test for 32 keeps the shift inside the width of the word.
    const uint32_t implemented = numTimers >= 32 ? ~0u : (1u << numTimers) - 1;
    configurableFrames = 0;
    nonSecureFrames = 0;
    if (frameSecurity.empty()) {
        // Without a security text software may choose for each implemented frame, and each one
        // starts out secure because nonSecureFrames is 0.
        configurableFrames = implemented;
    } else {
        // "XNS" makes frame 0 configurable, frame 1 fixed as non-secure and frame 2 fixed as
        // secure. S sets no bit in either mask, and an unexpected letter is reported and likewise
        // sets none.
        for (uint32_t frame = 0; frame < numTimers && frame < frameSecurity.size(); ++frame) {
            const char letter = frameSecurity[frame];
            if (letter == 'X')
                configurableFrames |= 1u << frame;
            else if (letter == 'N')
                nonSecureFrames |= 1u << frame;
            else if (letter != 'S')
                message(getInstancePath() + ": unexpected character '" + letter + "' in frame_security string " +
                            frameSecurity + "\n",
                        -2);
        }
    }
    // The frames fixed as non-secure show up at once. A configurable frame that software had
    // opened is secure again after each reset.
    control.setValue(CNTNSAR, nonSecureFrames);
    // Keyed by word offset for the message in onReadOnlyWrite(), with both halves of a 64-bit
    // register named separately.
    registerNames = {{0x00, "CNTPCT_L"}, {0x04, "CNTPCT_H"}, {0x08, "CNTVCT_L"}, {0x0C, "CNTVCT_H"}};
}

void Component__MemoryMappedGenericTimer::timerReset(fab::Signal::State state)
{
    // Only the Set state resets; when the signal is released nothing happens, and the timers are
    // not held in between.
    if (state == fab::Signal::Set)
        common_reset();
}

// ---------------------------------------------------------------------------------------
// The counter

uint64_t Component__MemoryMappedGenericTimer::count()
{
    // Time stands at 0 when no counter is connected.
    return cntvalueb.getCounterValue.empty() ? 0 : cntvalueb.getCounterValue();
}

void Component__MemoryMappedGenericTimer::requestUpdate(uint64_t value)
{
    // Without a connected counter the request is dropped, and a frame is then evaluated only when
    // its control register is written.
    if (!cntvalueb.requestSignalUpdate.empty())
        cntvalueb.requestSignalUpdate(value);
}

void Component__MemoryMappedGenericTimer::updateTimerStates(const std::string& caller)
{
    // The count is taken once, so that all frames are judged against the same moment.
    const uint64_t now = count();
    if (diagnostics > 1)
        fab::MessageStream(STDOUT_FILENO) << caller << "counter value 0x" << timerHex(now) << "\n";
    // Frames beyond num_timers are never evaluated from here; the second limit keeps the index
    // inside the array.
    for (uint32_t frame = 0; frame < numTimers && frame < Frames; ++frame)
        frames[frame]->evaluate(now);
}

void Component__MemoryMappedGenericTimer::signalUpdate()
{
    // The counter does not say which deadline was reached, so all implemented frames are checked,
    // and one that is not yet due simply returns. The prefix text is built only when it will be
    // printed.
    updateTimerStates(diagnostics > 1 ? getInstancePath() + ": CounterInterface::signalUpdate: " : std::string());
}

void Component__MemoryMappedGenericTimer::eventUpdate()
{
    if (diagnostics > 1)
        fab::MessageStream(STDOUT_FILENO)
            << getInstancePath() << ": CounterInterface::eventUpdate called unexpectedly\n";
}

void Component__MemoryMappedGenericTimer::setEnabled(bool enabled)
{
    // The counter's on or off state is only logged: no timer state changes here, as the deadlines
    // are compared with whatever count() returns.
    if (diagnostics > 3)
        print(std::string(": CounterInterface::setEnabled(") + (enabled ? "1" : "0") + ") has been invoked");
}

void Component__MemoryMappedGenericTimer::drive(uint32_t frame, fab::Signal::State state)
{
    // An unconnected line is skipped, so callers may keep their asserted flag up to date without
    // asking first.
    if (connected(frame))
        cntpsirq[frame].setValue(state);
}

void Component__MemoryMappedGenericTimer::print(const std::string& text) const
{
    // Texts that begin with ": " are the component's own; the frames pass theirs whole.
    fab::MessageStream(STDOUT_FILENO) << (text.compare(0, 2, ": ") == 0 ? getInstancePath() + text : text) << "\n";
}

void Component__MemoryMappedGenericTimer::abortNotice(int threshold) const
{
    // The notice appears above the threshold: 0 shows it from level 1 up, 3 only at level 4. The
    // cast makes this a signed comparison.
    if (int(diagnostics) > threshold)
        fab::MessageStream(STDOUT_FILENO) << "==> generating Abort\n";
}

// ---------------------------------------------------------------------------------------
// The control frame

pv::Tx_Result Component__MemoryMappedGenericTimer::controlRead(pv::ReadTransaction tx)
{
    const uint32_t width = tx.getAccessByteWidth();
    if (diagnostics > 3)
        print(": CNTCTLBase " + std::to_string(width) + "-byte " + (tx.isNonSecure() ? "Non-Secure" : "Secure") +
              " read at offset 0x" + timerHex(tx.address));
    // Reads may be up to 8 bytes wide but must be naturally aligned: 8 bytes at 0x08 pass, 8 bytes
    // at 0x04 abort.
    if (width > 8 || tx.address % width != 0) {
        abortNotice(0);
        return pv::Tx_Result::ABORT;
    }
    return control.read(tx);
}

pv::Tx_Result Component__MemoryMappedGenericTimer::controlWrite(pv::WriteTransaction tx)
{
    const uint32_t width = tx.getAccessByteWidth();
    if (diagnostics > 3)
        print(": CNTCTLBase " + std::to_string(width) + "-byte " + (tx.isNonSecure() ? "Non-Secure" : "Secure") +
              " write of 0x" + timerHex(tx.getData<uint32_t>()) + " at offset 0x" + timerHex(tx.address));
    // Writes are stricter than reads, as only whole aligned words are taken.
    if (width != 4 || tx.address % 4 != 0) {
        abortNotice(3);
        return pv::Tx_Result::ABORT;
    }
    return control.write(tx);
}

void Component__MemoryMappedGenericTimer::onFrequencyRead(RegisterAccess& access)
{
    // A non-secure reader gets 0 here, but can still learn the frequency from a timer frame whose
    // RFRQ bit is set.
    if (access.nonSecure)
        access.value = 0;
}

void Component__MemoryMappedGenericTimer::onFrequencyWrite(RegisterAccess& access)
{
    // Returning with the access untouched lets the bank store a secure write, and the timer frames
    // show the new frequency from their next read on.
    if (!access.nonSecure)
        return;
    access.store = false;
    message(getInstancePath() + ": attempt to write CNTFRQ from non-secure mode\n", 0);
}

void Component__MemoryMappedGenericTimer::onSecurityRead(RegisterAccess& access)
{
    if (access.nonSecure)
        access.value = 0;
}

void Component__MemoryMappedGenericTimer::onSecurityWrite(RegisterAccess& access)
{
    // The security setting may only be changed from the secure side; otherwise non-secure software
    // could open frames to itself.
    if (access.nonSecure) {
        access.store = false;
        message(getInstancePath() + ": attempt to write CNTNSAR from non-secure mode\n", 0);
        return;
    }
    // Bits outside configurableFrames are ignored and the fixed non-secure ones are put back. With
    // "XNS", writing 0x7 gives (0x7 & 0x1) | 0x2 = 0x3, and writing 0 still leaves 0x2.
    access.value = (access.written & configurableFrames) | nonSecureFrames;
}

void Component__MemoryMappedGenericTimer::onIdentificationWrite(RegisterAccess&)
{
    message(getInstancePath() + ": Attempt to write read-only register CNTTIDR\n", 0);
}

void Component__MemoryMappedGenericTimer::onAccessControlRead(RegisterAccess& access)
{
    // The offset picks the frame: 0x48 belongs to frame 2. The word reads 0 if that frame is not
    // implemented, or if a non-secure reader asks about a secure frame.
    const uint32_t frame = (access.offset - CNTACR0) / 4;
    if (frame >= numTimers || (access.nonSecure && !frameNonSecure(frame)))
        access.value = 0;
}

void Component__MemoryMappedGenericTimer::onAccessControlWrite(RegisterAccess& access)
{
    const uint32_t frame = (access.offset - CNTACR0) / 4;
    // The same rule as for reads, with the write dropped in silence. CNTNSAR is consulted at each
    // access, so opening a frame also opens its access word at once.
    if (frame >= numTimers || (access.nonSecure && !frameNonSecure(frame)))
        access.store = false;
}

bool Component__MemoryMappedGenericTimer::frameNonSecure(uint32_t frame) const
{
    // The shift binds tighter than the mask, so this takes the single bit of the given frame.
    // Configurable and fixed frames look alike here, since onSecurityWrite() merges both into the
    // register.
    return control.value(CNTNSAR) >> frame & 1;
}

// ---------------------------------------------------------------------------------------
// The timer frames

bool Component__MemoryMappedGenericTimer::allowed_by_el0acr(uint32_t offset, uint32_t frame, bool isRead) const
{
    // Taken from the bank directly, without the read hook. The write mask 0x303 of this register
    // covers exactly the four bits tested below.
    const uint64_t access = frames[frame]->bank.value(CNTEL0ACR);
    // Only the low eight bits of the offset choose the rule, so 0x128 is judged like 0x28.
    switch (offset % 256) {
    case 0x00:
    case 0x04:
        return access & 0x1;
    case 0x08:
    case 0x0C:
        return access & 0x2;
    case 0x10:
        // The frequency may be read as soon as either of the two counts may be, and is never
        // writable from the restricted view.
        return isRead && (access & 0x3);
    case 0x14:
        // The register that grants these rights is itself out of reach, so restricted software
        // cannot widen them.
        return false;
    case 0x20:
    case 0x24:
    case 0x28:
    case 0x2C:
        // One bit decides for compare value, distance and control together, for reads and writes
        // alike.
        return access & 0x200;
    case 0x30:
    case 0x34:
    case 0x38:
    case 0x3C:
        return access & 0x100;
    default:
        // Other offsets are not governed by CNTEL0ACR and go on to the bank, whose hooks still
        // apply the CNTACR bits or report an invalid address.
        return true;
    }
}

pv::Tx_Result Component__MemoryMappedGenericTimer::read_frame(uint32_t frame, pv::ReadTransaction tx, bool restricted)
{
    const uint32_t width = tx.getAccessByteWidth();
    if (diagnostics > 3)
        print(": CNTBase" + std::to_string(frame) + " " + std::to_string(width) + "-byte read at offset 0x" +
              timerHex(tx.address));
    // The security gate comes before every other check.
    if (!bypassCtlbase && !frameNonSecure(frame) && tx.isNonSecure()) {
        // A non-secure read of a secure frame succeeds with zeros, even if its width or alignment
        // would abort on an open frame.
        answerTimerZero(tx);
        return pv::Tx_Result::OK;
    }
    if (width > 8 || tx.address % width != 0) {
        abortNotice(3);
        return pv::Tx_Result::ABORT;
    }
    // Narrow reads are judged by the word that holds them: one byte at 0x2D falls under the rule
    // for 0x2C.
    const uint32_t word = uint32_t(tx.address & ~uint64_t(3));
    if (restricted && !allowed_by_el0acr(word, frame, true)) {
        answerTimerZero(tx);
        return pv::Tx_Result::OK;
    }
    CNTBase& base = *frames[frame];
    // CNTP_TVAL is 32 bits wide and CNTP_CTL lies right behind it at 0x2C. An 8-byte read at 0x28
    // therefore gets the widened distance and not the two registers side by side: 0xFFFFFF80
    // leaves as 0xFFFFFFFFFFFFFF80.
    if (width == 8 && word == CNTP_TVAL) {
        // Signed, and so sign-extended to 64 bits.
        const uint64_t value = base.bank.readRegister(CNTP_TVAL, 0);
        tx.setReturnData<uint64_t>(uint64_t(int64_t(int32_t(uint32_t(value)))));
        return pv::Tx_Result::OK;
    }
    return base.bank.read(tx);
}

pv::Tx_Result Component__MemoryMappedGenericTimer::write_frame(uint32_t frame, pv::WriteTransaction tx,
                                                               bool restricted)
{
    // The checks run in the same order as in read_frame(), but one- and two-byte writes abort
    // where such reads are allowed.
    const uint32_t width = tx.getAccessByteWidth();
    if (diagnostics > 3)
        print(": CNTBase" + std::to_string(frame) + " " + std::to_string(width) + "-byte write of 0x" +
              timerHex(width == 4 ? tx.getData<uint32_t>() : tx.getData<uint64_t>()) + " at offset 0x" +
              timerHex(tx.address));
    // The write is dropped, yet reported as successful, to match the zeros a read gets in the same
    // case.
    if (!bypassCtlbase && !frameNonSecure(frame) && tx.isNonSecure())
        return pv::Tx_Result::OK;
    if ((width != 4 && width != 8) || tx.address % width != 0) {
        abortNotice(3);
        return pv::Tx_Result::ABORT;
    }
    // A refused write from the restricted view vanishes in the same way, without abort or message.
    if (restricted && !allowed_by_el0acr(uint32_t(tx.address), frame, false))
        return pv::Tx_Result::OK;
    // From here the row's write hook takes over; for the compare and control registers it may
    // raise or clear the interrupt before this call returns.
    return frames[frame]->bank.write(tx);
}

}  // namespace IoT_Halvane_2400_NMS
