/*
 * Serves the controller's register frame and owns the interrupt and lockdown interfaces behind it.
 * A read or write is decoded through one table into a kind, which sends it to a stored register
 * model, the interrupt interface or the configuration. Writes to the control register and the
 * component masks are first put to the lockdown state, and the tamper registers are cleared
 * together as one record. FirewallController::init wires these members to each other, and has to
 * precede the components' init, which registers their configurations with the same interfaces.
 */
#include "Components/firewall/FirewallController.h"

#include <iterator>

namespace FirewallController_ns {

namespace {

using Map = register_map_controller_t;

// Rows are indexed by Model value, so their order has to follow that enumeration.
const std::array<Map::Description, Map::ModelCount> controllerModels = {{
    // name, description, reset, write mask, readable, writable, secure-only
    {"FW_CTRL", "Register description", 0x1, 0x3, true, true, false},
    {"FW_ST", "Register description", 0x0, 0x3, true, false, false},
    {"FW_TMP_TA", "Firewall Tamper Transaction Address", 0x0, 0x1FFFFC, true, false, false},
    {"FW_TMP_TP", "Firewall Tamper Transaction Properties", 0x0, 0x130000, true, false, false},
    {"FW_TMP_MID", "Firewall Tamper Master ID", 0x0, 0xFFFFFFFF, true, false, false},
    {"FW_TMP_CTRL", "Firewall Tamper Control", 0x0, 0xC0000001, true, true, false},
}};

using Decoded = register_map_controller_t::Decoded;

// ModelCount marks a row that has no stored model. The two rows ending in 32 stand for one
// register per component.
const register_map_controller_t::FrameRow controllerFrame[] = {
    {0x000, "FW_CTRL", {Decoded::Model, Map::FW_CTRL}},
    {0x004, "FW_ST", {Decoded::Model, Map::FW_ST}},
    // Named for the debugger; the frame holds nothing there.
    {0x008, "FW_BPS", {Decoded::Nothing, Map::ModelCount}},
    {0xD00, "FC%u_INT_ST", {Decoded::ComponentStatus, Map::ModelCount}, 32},
    {0xD90, "FW_INT_ST", {Decoded::FirewallStatus, Map::ModelCount}},
    {0xE00, "FC%u_INT_MSK", {Decoded::ComponentMask, Map::ModelCount}, 32},
    {0xE90, "FW_TMP_TA", {Decoded::Model, Map::FW_TMP_TA}},
    {0xE98, "FW_TMP_TP", {Decoded::Model, Map::FW_TMP_TP}},
    {0xE9C, "FW_TMP_MID", {Decoded::Model, Map::FW_TMP_MID}},
    {0xEA4, "FW_TMP_CTRL", {Decoded::Model, Map::FW_TMP_CTRL}},
    {0xFC8, "IIDR", {Decoded::Identification, Map::ModelCount}},
    {0xFCC, "AIDR", {Decoded::Architecture, Map::ModelCount}},
};

// The result of a lookup. row is null when no table row covers the offset, and kind() then reports
// Nothing; model() does not check for that, so call it only once kind() has returned Model.
struct Decoding
{
    const Map::FrameRow* row = nullptr;
    uint8_t index = 0;  // the component of an interrupt register

    Decoded kind() const { return row ? row->what.kind : Decoded::Nothing; }
    Map::Model model() const { return row->what.model; }
};

Decoding decode(uint32_t offset)
{
    const auto match = Register::decode_frame<Map::FrameTarget>(controllerFrame, offset);
    // The index runs from 0 to 31 at most, so narrowing it to 8 bits loses nothing.
    return {match.row, static_cast<uint8_t>(match.index)};
}

// These four registers describe one event and are reset together by fc_reset.
constexpr Map::Model tamperRecord[] = {Map::FW_TMP_TA, Map::FW_TMP_TP, Map::FW_TMP_MID, Map::FW_TMP_CTRL};
constexpr uint32_t TamperRecordValid = 1u << 31;
constexpr uint32_t TamperRecordClear = 1;

}  // namespace

const std::array<Map::Description, Map::ModelCount>& register_map_controller_t::descriptions()
{
    return controllerModels;
}

const std::vector<Map::FrameRow>& register_map_controller_t::frame()
{
    // Built from the table on the first call and kept, so the returned reference stays valid.
    static const std::vector<FrameRow> rows(std::begin(controllerFrame), std::end(controllerFrame));
    return rows;
}

bool register_map_controller_t::decodes(uint32_t offset)
{
    // A named row can still hold nothing: 0x008 gives false, just like an offset outside the
    // table.
    return decode(offset).kind() != Decoded::Nothing;
}

// The models are listed in Model order because reads and writes index them by that value. The
// control hook is a member pointer that is given its object at each write, so it stays right when
// init assigns a new map over the old one.
register_map_controller_t::register_map_controller_t(Firewall_ns::InterruptInterface* interrupts_,
                                                     Firewall_ns::LockdownInterface* lockdown_,
                                                     const Firewall_ns::FirewallDefault* config_)
    : models{{Model_t(controllerModels[FW_CTRL], &register_map_controller_t::onControlWrite),
              Model_t(controllerModels[FW_ST]), Model_t(controllerModels[FW_TMP_TA]),
              Model_t(controllerModels[FW_TMP_TP]), Model_t(controllerModels[FW_TMP_MID]),
              Model_t(controllerModels[FW_TMP_CTRL])}},
      interrupts(interrupts_),
      lockdown(lockdown_),
      config(config_)
{
}

uint32_t register_map_controller_t::read(uint32_t offset, bool secure)
{
    const Decoding decoded = decode(offset);
    switch (decoded.kind()) {
    case Decoded::Model: return models[decoded.model()].read(secure);
    case Decoded::ComponentStatus: return interrupts->read_fc_id_int_st(decoded.index, secure);
    case Decoded::FirewallStatus: return interrupts->read_fw_int_st(0, secure);
    case Decoded::ComponentMask: return interrupts->read_fc_id_int_msk(decoded.index, secure);
    case Decoded::Identification: return config->get_iidr();
    case Decoded::Architecture: return config->get_aidr();
    case Decoded::Nothing: break;
    }
    // Offsets that hold nothing read as zero here; decodes is what tells them from a register
    // whose value is 0.
    return 0;
}

// Returns whether a register accepted the write. Registers without a case of their own, such as
// FW_ST or IIDR, end in false. Clearing component status is not subject to lockdown, while
// changing a mask is.
bool register_map_controller_t::write(uint32_t offset, uint32_t value, bool secure)
{
    const Decoding decoded = decode(offset);
    switch (decoded.kind()) {
    case Decoded::ComponentStatus:
        interrupts->write_fc_id_int_st(decoded.index, value, secure);
        return true;
    case Decoded::ComponentMask:
        if (refuseUnderLockdown(secure))
            return false;
        interrupts->write_fc_id_int_msk(decoded.index, value, secure);
        return true;
    case Decoded::Model: break;
    default: return false;
    }

    Model_t& model = models[decoded.model()];
    switch (decoded.model()) {
    case FW_CTRL:
        if (refuseUnderLockdown(secure))
            return false;
        model.write(*this, value, secure);
        return true;
    case FW_TMP_CTRL:
        // The record takes writes only while it holds a tamper event.
        if (!(model.read(secure) & TamperRecordValid))
            return true;
        model.write(*this, value, secure);
        // The whole value has to be 1, so 0x80000001 does not clear the record. The reset follows
        // the model's write so that it has the last word, and with bit 31 back at 0 further writes
        // are dropped until the record is valid again.
        if (value == TamperRecordClear)
            fc_reset();
        return true;
    default: return false;
    }
}

void register_map_controller_t::fc_reset()
{
    for (Model model : tamperRecord)
        models[model].reset();
}

uint32_t register_map_controller_t::onControlWrite(uint32_t written)
{
    // Once software asks for no error responses, they never come back.
    if (!(written & 1))
        error_response_flag = false;
    return written;
}

bool register_map_controller_t::refuseUnderLockdown(bool secure)
{
    // Refusing also raises component 0's configuration access error, so ask only for a real write,
    // and once. States other than partial and full lockdown let the write through.
    const uint32_t state = lockdown->getLockState();
    if (state != Firewall_ns::LockdownInterface::PartialLockdown &&
        state != Firewall_ns::LockdownInterface::FullLockdown)
        return false;
    interrupts->generateConfigurationAccessError(0, secure);
    return true;
}

void FirewallController::init(const Firewall_ns::FirewallDefault& configuration, fab::Signal* irq,
                              fab::Signal* tamper)
{
    config = configuration;
    // The map keeps pointers to the three members, which stay valid below because the interfaces
    // are assigned in place.
    registers = register_map_controller_t(&interrupts, &lockdown, &config);
    interrupts = Firewall_ns::InterruptInterface();
    lockdown = Firewall_ns::LockdownInterface();
    interrupts.init(irq, tamper);
    // Comes after the interrupt interface is ready, and starts from the input level last set, so a
    // level that arrived before init is not lost.
    lockdown.init(&interrupts, lockdown_input);
}

void FirewallController::setLockdownInterface(bool input)
{
    // Stored as well as applied, since init reads it again.
    lockdown_input = input;
    lockdown.init(&interrupts, lockdown_input);
}

}  // namespace FirewallController_ns
