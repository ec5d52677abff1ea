#include "Components/firewall/FirewallController.h"

namespace FirewallController_ns {

namespace {

using Map = register_map_controller_t;

const std::array<Map::Description, Map::ModelCount> controllerModels = {{
    // name, description, reset, write mask, readable, writable, secure-only
    {"FW_CTRL", "Register description", 0x1, 0x3, true, true, false},
    {"FW_ST", "Register description", 0x0, 0x3, true, false, false},
    {"FW_TMP_TA", "Firewall Tamper Transaction Address", 0x0, 0x1FFFFC, true, false, false},
    {"FW_TMP_TP", "Firewall Tamper Transaction Properties", 0x0, 0x130000, true, false, false},
    {"FW_TMP_MID", "Firewall Tamper Master ID", 0x0, 0xFFFFFFFF, true, false, false},
    {"FW_TMP_CTRL", "Firewall Tamper Control", 0x0, 0xC0000001, true, true, false},
}};

// What an offset of the frame holds.
enum class Decoded
{
    Model,
    ComponentStatus,  // FC<n>_INT_ST
    FirewallStatus,   // FW_INT_ST
    ComponentMask,    // FC<n>_INT_MSK
    Identification,   // IIDR
    Architecture,     // AIDR
    Nothing
};

struct FrameRow
{
    uint32_t offset;
    uint32_t count;  // consecutive 32-bit registers, indexed from 0
    Decoded kind;
    Map::Model model;  // for Decoded::Model
};

constexpr FrameRow controllerFrame[] = {
    {0x000, 1, Decoded::Model, Map::FW_CTRL},
    {0x004, 1, Decoded::Model, Map::FW_ST},
    {0xD00, 32, Decoded::ComponentStatus, Map::ModelCount},
    {0xD90, 1, Decoded::FirewallStatus, Map::ModelCount},
    {0xE00, 32, Decoded::ComponentMask, Map::ModelCount},
    {0xE90, 1, Decoded::Model, Map::FW_TMP_TA},
    {0xE98, 1, Decoded::Model, Map::FW_TMP_TP},
    {0xE9C, 1, Decoded::Model, Map::FW_TMP_MID},
    {0xEA4, 1, Decoded::Model, Map::FW_TMP_CTRL},
    {0xFC8, 1, Decoded::Identification, Map::ModelCount},
    {0xFCC, 1, Decoded::Architecture, Map::ModelCount},
};

struct Decoding
{
    const FrameRow* row = nullptr;
    uint8_t index = 0;  // the component of an interrupt register

    Decoded kind() const { return row ? row->kind : Decoded::Nothing; }
};

Decoding decode(uint32_t offset)
{
    for (const FrameRow& row : controllerFrame) {
        const uint32_t distance = offset - row.offset;
        if (offset >= row.offset && distance % 4 == 0 && distance / 4 < row.count)
            return {&row, static_cast<uint8_t>(distance / 4)};
    }
    return {};
}

constexpr Map::Model tamperRecord[] = {Map::FW_TMP_TA, Map::FW_TMP_TP, Map::FW_TMP_MID, Map::FW_TMP_CTRL};
constexpr uint32_t TamperRecordValid = 1u << 31;
constexpr uint32_t TamperRecordClear = 1;

}  // namespace

const std::array<Map::Description, Map::ModelCount>& register_map_controller_t::descriptions()
{
    return controllerModels;
}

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
    case Decoded::Model: return models[decoded.row->model].read(secure);
    case Decoded::ComponentStatus: return interrupts->read_fc_id_int_st(decoded.index, secure);
    case Decoded::FirewallStatus: return interrupts->read_fw_int_st(0, secure);
    case Decoded::ComponentMask: return interrupts->read_fc_id_int_msk(decoded.index, secure);
    case Decoded::Identification: return config->get_iidr();
    case Decoded::Architecture: return config->get_aidr();
    case Decoded::Nothing: break;
    }
    return 0;
}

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

    Model_t& model = models[decoded.row->model];
    switch (decoded.row->model) {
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
    registers = register_map_controller_t(&interrupts, &lockdown, &config);
    interrupts = Firewall_ns::InterruptInterface();
    lockdown = Firewall_ns::LockdownInterface();
    interrupts.init(irq, tamper);
    lockdown.init(&interrupts, lockdown_input);
}

void FirewallController::setLockdownInterface(bool input)
{
    lockdown_input = input;
    lockdown.init(&interrupts, lockdown_input);
}

}  // namespace FirewallController_ns
