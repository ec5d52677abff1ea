/*
 * Answers bus reads and writes for an address range from three sources: twelve identification
 * bytes, a read-only list and a writable list. init() turns the parameter strings into those
 * tables and has to run before the first access, since the lookups test the flags it sets. A bus
 * transaction passes from pvbus_s through the child slave to the device port, whose bound handlers
 * check size, alignment and 'fail' and then call registerRead() or registerWrite(). The debugger
 * entry points call the same two methods directly, so a debug write changes the list values that
 * bus reads return.
 */
#include "Platform/Generated/Host/DummyAPB.h"

#include <cctype>
#include <cstdio>

#include "Framework/Base/Text/HexDigit.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Scheduling/PortBinding.h"

namespace IoT_Halvane_2400_NMS {

namespace {

// Index passed to childPort(); it has to follow the order of the children table in describe().
enum DummyChild : std::size_t
{
    DummySlave,
};

// idBytes in the class has the same length, so a new count has to change both.
constexpr uint32_t IdByteCount = 12;
constexpr std::size_t IdTextLength = 2 * IdByteCount;

fab::ComponentFactory* dummySlaveFactory()
{
    return PVBusSlave_GetFactory();
}

// A 32-bit hexadecimal number as the lists write it: white space, a sign and "0x" may lead,
// digits end at the first other character, a larger number saturates.
uint32_t parseListNumber(const std::string& text)
{
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    // The prefix is skipped only when a hex digit follows it, so "0x" alone reads as the digit 0
    // and stops at the x.
    if (at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
        at + 2 < text.size() && hexDigitValue(text[at + 2]) >= 0)
        at += 2;
    // 64 bits leave room for one more digit after the largest 32-bit value: 0xFFFFFFFF * 16 + 15
    // still fits, so the test after each digit sees the excess before anything wraps.
    uint64_t value = 0;
    for (; at < text.size() && hexDigitValue(text[at]) >= 0; ++at) {
        value = value * 16 + uint64_t(hexDigitValue(text[at]));
        if (value > 0xFFFFFFFFu)
            value = 0x100000000u;  // saturated; further digits change nothing
    }
    const uint32_t number = value > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(value);
    // A minus sign wraps modulo 2^32: "-1" gives 0xFFFFFFFF.
    return negative ? uint32_t(0u - number) : number;
}

// Ones for as many hex digits as are given: 3 gives 0xFFF, 4 gives 0xFFFF and 0 gives 0. From 8 up
// the mask is full, which also keeps the shift below the 64 bits that 16 digits would reach.
uint32_t maskForDigits(std::size_t digits)
{
    return digits >= 8 ? 0xFFFFFFFFu : uint32_t((uint64_t(1) << (4 * digits)) - 1);
}

// The digits argument is a minimum width, filled with zeros: hex(0xFD0, 10) gives 0000000fd0 and
// hex(0xFD0, 0) gives fd0.
std::string hex(uint64_t value, int digits)
{
    char text[24];
    std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

// The tables are function statics, built at the first call. The description takes a pointer into
// properties, so that table has to live as long as the description does.
const GeneratedDescription& Component__DummyAPB::describe()
{
    using C = Component__DummyAPB;
    static const PropertyTable properties =
        makePropertyTable({"DummyAPB", "Peripheral", "DummyAPB", ReleaseVersionText});
    static const GeneratedParameter parameters[] = {
        parameter<&C::fail>(boolParameter(0x100000a4, "fail", "Abort all accesses", false, "false")),
        parameter<&C::failmsg>(
            textParameter(0x100000a5, "failmsg", "String to print when 'fail'=true and access occurred", "")),
        parameter<&C::periphid_24>(
            textParameter(0x100000a6, "periphid_24", "24 hex digits for the 12 bytes of peripheral ID", "")),
        parameter<&C::periph_framesize>(intParameter(0x100000a7, "periph_framesize",
                                                     "Size of frame (4/64, indicating if ID is at xFD0 or xFFD0)",
                                                     FullRangeMin, FullRangeMax, -1, "-1")),
        parameter<&C::periphid_generic>(textParameter(
            0x100000a8, "periphid_generic", "Set of space-separated offset:value pairs for dwords of ID", "")),
        parameter<&C::ram_generic>(textParameter(
            0x100000a9, "ram_generic", "Set of space-seperated offset:default pairs for writable dwords", "")),
        parameter<&C::warn_once>(
            boolParameter(0x100000aa, "warn_once", "Warn once for the invalid read and write access.", true, "true")),
    };
    static const GeneratedChild children[] = {
        {"pvbusslave", dummySlaveFactory},
    };
    static const GeneratedDescription description{properties.data(), parameters, children};
    return description;
}

Component__DummyAPB::Component__DummyAPB(const char* name, fab::SimulationContext* context,
                                         const fab::Params& params)
    : GeneratedComponent(name, context, params)
{
    using C = Component__DummyAPB;
    // Debug accesses take the same road as the bus's, warnings and aborts included.
    device.read.addBinding(fab::memberBinding(this, &C::abstract_port__device__read));
    device.debugRead.addBinding(fab::memberBinding(this, &C::abstract_port__device__read));
    device.write.addBinding(fab::memberBinding(this, &C::abstract_port__device__write));
    device.debugWrite.addBinding(fab::memberBinding(this, &C::abstract_port__device__write));
}

void Component__DummyAPB::add_abstractports__()
{
    publishSlavePort("pvbus_s", pvbus_s);
}

void Component__DummyAPB::wire_connectionmap__()
{
    // Both links are needed: the first takes bus traffic to the child slave, the second hands what
    // the slave passes on to the handlers bound in the constructor.
    pvbus_s.connectTo(childPort(DummySlave, "pvbus_s"), fab::EdgeLabelPtr());
    childPort(DummySlave, "device").connectTo(device, fab::EdgeLabelPtr());
}

void Component__DummyAPB::fatal(const std::string& text)
{
    message(text, FatalSeverity);
}

// ---------------------------------------------------------------------------------------
// Start of simulation: the identification bytes and the lists

void Component__DummyAPB::init()
{
    GeneratedComponentBase::init();
    // A new start must not see the tables of the last one. The lists are emptied only by
    // parseGenlist(), so a clear flag is what keeps an old list out of the lookups.
    idValid = idListPresent = ramListPresent = false;
    writeWarned = readWarned = 0;
    if (!periphid_24.empty()) {
        // A wrong length or frame size ends init() here, with idValid and both list flags still
        // clear. The frame size is looked at only when identification text is given, so its
        // default of -1 does no harm otherwise.
        if (periphid_24.size() != IdTextLength)
            return fatal(getInstancePath() + ": periph_id string " + periphid_24 + " is not 24 characters long\n");
        if (periph_framesize != 4 && periph_framesize != 64)
            return fatal(getInstancePath() + ": periph_framesize value " + std::to_string(periph_framesize) +
                         " should be 4 or 64\n");
        idWindowMask = periph_framesize == 4 ? 0xFFF : 0xFFFF;
        idWindowBase = periph_framesize == 4 ? 0xFD0 : 0xFFD0;
        for (uint32_t i = 0; i < IdByteCount; ++i) {
            // A pair that is no hexadecimal number reads as far as its digits go.
            const int high = hexDigitValue(periphid_24[2 * i]);
            const int low = hexDigitValue(periphid_24[2 * i + 1]);
            idBytes[i] = high < 0 ? 0 : uint8_t(low < 0 ? high : high * 16 + low);
        }
        idValid = true;
    }
    if (!periphid_generic.empty()) {
        parseGenlist(periphid_generic, idList);
        idListPresent = true;
    }
    if (!ram_generic.empty()) {
        parseGenlist(ram_generic, ramList);
        ramListPresent = true;
    }
    if (idListPresent && ramListPresent)
        ensureNoOverlap();
    if (idValid && idListPresent)
        fatal(getInstancePath() + ": can't use both periphid_24 and periphid_generic\n");
}

void Component__DummyAPB::parseGenlist(const std::string& text, std::vector<GenericEntry>& list)
{
    // "FD0:12 1004:FF" gives {0xFFF, 0xFD0, 0x12} and {0xFFFF, 0x1004, 0xFF}. The length of the
    // offset text sets the mask, so a short offset recurs through the address space. Two spaces in
    // a row, or one at the end, make an empty field, which is reported as having no colon.
    list.clear();
    std::size_t start = 0;
    while (true) {
        const std::size_t space = text.find(' ', start);
        const std::string field = text.substr(start, space == std::string::npos ? std::string::npos : space - start);
        const std::size_t colon = field.find(':');
        if (colon == std::string::npos) {
            fatal(getInstancePath() + ": field '" + field + "' in a generic-addresses definition has no colon\n");
        } else {
            const std::string offset = field.substr(0, colon);
            list.push_back({maskForDigits(offset.size()), parseListNumber(offset),
                            parseListNumber(field.substr(colon + 1))});
        }
        if (space == std::string::npos)
            break;
        start = space + 1;
    }
}

// Since masks cover low digits, it is enough to cut the longer offset to the shorter mask; testing
// both directions saves finding out which is shorter. FD0 and 1FD0 collide, because 0x1FD0 & 0xFFF
// is 0xFD0.
void Component__DummyAPB::ensureNoOverlap()
{
    for (const GenericEntry& p : idList)
        for (const GenericEntry& q : ramList)
            if ((q.offset & p.mask) == p.offset || (p.offset & q.mask) == q.offset)
                fatal("Overlap between " + hex(p.offset, 0) + "/" + hex(p.mask, 0) + " and " + hex(q.offset, 0) +
                      "/" + hex(q.mask, 0) + "\n");
}

// The first match in list order wins. On a miss value is left as it was, and the caller goes on to
// its next source.
bool Component__DummyAPB::tryGeneric(const std::vector<GenericEntry>& list, uint32_t offset, uint32_t& value)
{
    for (const GenericEntry& entry : list)
        if ((offset & entry.mask) == entry.offset) {
            value = entry.value;
            return true;
        }
    return false;
}

// ---------------------------------------------------------------------------------------
// Registers

void Component__DummyAPB::warnUnlisted(const std::string& text, uint32_t& warned)
{
    // Reads and writes pass separate counters, so one warning of each kind can appear. With
    // warn_once off the counter stays 0 and no warning is held back.
    if (warned)
        return;
    std::string line = getName() + text + " not implemented in model.";
    if (warn_once) {
        line += " The 'warn_once' parameter is set, so subsequent warnings will be suppressed.";
        warned = 1;
    }
    message(line + "\n", WarningSeverity);
}

uint32_t Component__DummyAPB::registerRead(uint32_t offset)
{
    // Masking repeats the window in each page or frame. With frame size 4, offset 0x1FE0 becomes
    // 0xFE0, 0x10 above 0xFD0, and reads idBytes[4]; 0xFFC gives index 11, the last one. An
    // address in the window is answered before the lists are asked.
    const uint32_t inWindow = offset & idWindowMask;
    if (idValid && inWindow >= idWindowBase)
        return idBytes[(inWindow - idWindowBase) / 4];
    uint32_t value = 0;
    if (idListPresent && tryGeneric(idList, offset, value))
        return value;
    if (ramListPresent && tryGeneric(ramList, offset, value))
        return value;
    warnUnlisted(": read access to defined APB interface at 0x" + hex(offset, 10), readWarned);
    return 0;
}

// Only ramList takes writes. The identification window and idList are not consulted, so a write
// there counts as unlisted unless a ramList entry matches too.
void Component__DummyAPB::registerWrite(uint32_t offset, uint32_t value)
{
    bool matched = false;
    if (ramListPresent)
        for (GenericEntry& entry : ramList)
            if ((offset & entry.mask) == entry.offset) {
                // The loop goes on after a hit, so each matching entry takes the value and a later
                // read, which stops at the first, finds it.
                entry.value = value;
                matched = true;
            }
    if (!matched)
        warnUnlisted(": write of 0x" + hex(value, 8) + " to defined APB interface at 0x" + hex(offset, 10),
                     writeWarned);
}

// The last argument is ignored, so a debugger read of an unlisted word can use up the single read
// warning.
int Component__DummyAPB::debug_read(unsigned offset, uint64_t* value, bool)
{
    if (!value)
        return vadedi::VESK_STATUS_IllegalArgument;
    *value = registerRead(offset);
    return vadedi::VESK_STATUS_OK;
}

int Component__DummyAPB::debug_write(unsigned offset, const uint64_t* value, bool)
{
    if (!value)
        return vadedi::VESK_STATUS_IllegalArgument;
    // List values are one word wide, so the upper 32 bits are dropped.
    registerWrite(offset, uint32_t(*value));
    return vadedi::VESK_STATUS_OK;
}

// ---------------------------------------------------------------------------------------
// Bus accesses

std::string Component__DummyAPB::failText() const
{
    return failmsg.empty() ? std::string("instance not present in this model configuration, aborting\n")
                           : failmsg + "\n";
}

pv::Tx_Result Component__DummyAPB::abstract_port__device__read(pv::ReadTransaction tx)
{
    // A wide or misaligned access aborts before 'fail' is looked at, and so without a message. The
    // fail warnings below go straight to message() and are not limited by warn_once.
    if (tx.getAccessByteWidth() > 4 || !tx.isAligned())
        return pv::Tx_Result::ABORT;
    const uint32_t offset = uint32_t(tx.address);
    if (fail) {
        message(getName() + ": read access to defined APB interface at 0x" + hex(offset, 10) + " " + failText(),
                WarningSeverity);
        return pv::Tx_Result::ABORT;
    }
    // Reads of one or two bytes look up the word that holds them: offset 0xFE2 asks for 0xFE0.
    tx.setReturnData<uint32_t>(registerRead(offset & ~3u));
    return pv::Tx_Result::OK;
}

pv::Tx_Result Component__DummyAPB::abstract_port__device__write(pv::WriteTransaction tx)
{
    // Unlike reads, writes must be exactly four bytes wide, because a list entry is replaced as a
    // whole word.
    if (tx.getAccessByteWidth() != 4 || !tx.isAligned())
        return pv::Tx_Result::ABORT;
    const uint32_t offset = uint32_t(tx.address);
    const uint32_t data = tx.getData<uint32_t>();
    if (fail) {
        message(getName() + ": write of 0x" + hex(data, 8) + " to defined APB interface at 0x" + hex(offset, 10) +
                    " " + failText(),
                WarningSeverity);
        return pv::Tx_Result::ABORT;
    }
    registerWrite(offset, data);
    return pv::Tx_Result::OK;
}

}  // namespace IoT_Halvane_2400_NMS
