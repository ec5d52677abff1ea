#pragma once

// What both frames of a message handling unit share: the register definitions, the form
// of a frame's register table, the identification registers and the unit's
// configuration.

#include <array>
#include <cstdint>

#include "Components/mhu/KitsRegisters.h"

namespace MHUv2NS {

// The doorbell channels a unit can hold.
constexpr uint32_t MaxChannels = 124;

// The unit's configuration, read once from its parameters.
struct Config
{
    uint32_t NUM_CH = 1;
    uint32_t minor_revision = 0;  // 0: revision 2.0; otherwise 2.1
    uint32_t product_id = 0;      // 12 bits
    bool revision21() const { return minor_revision != 0; }
};

// The register definitions: each a row of its fields.
#define MHUV2_DEFINITION(REG, HI, LO)                                                                                \
    namespace REG##_t_tmpl_namespace {                                                                                \
    struct REG##_fields                                                                                               \
    {                                                                                                                 \
        static constexpr KitsNS::Field fields[] = {{#REG, HI, LO}};                                                   \
    };                                                                                                                \
    using REG##_t_with_accessors = KitsNS::Definition<REG##_fields>;                                                 \
    }
MHUV2_DEFINITION(ACCESS_READY, 0, 0)
MHUV2_DEFINITION(ACCESS_REQUEST, 0, 0)
MHUV2_DEFINITION(RESP_CFG, 0, 0)
MHUV2_DEFINITION(INT_ACCESS_CLR, 1, 0)
MHUV2_DEFINITION(INT_ACCESS_EN, 2, 0)
MHUV2_DEFINITION(INT_ACCESS_STAT, 2, 0)
MHUV2_DEFINITION(INT_ST, 2, 2)
MHUV2_DEFINITION(INT_EN, 2, 2)
MHUV2_DEFINITION(CH_SET, 31, 0)
MHUV2_DEFINITION(CH_INT_CLR, 31, 0)
MHUV2_DEFINITION(CH_CLR, 31, 0)
MHUV2_DEFINITION(CH_MSK_SET, 31, 0)
MHUV2_DEFINITION(CH_MSK_CLEAR, 31, 0)
#undef MHUV2_DEFINITION

// One row of a frame's register table: where the register lies (within the channel
// window for a channel register), its name, its class (the function that makes it),
// access, reset value and mask (the write mask of a plain word; a typed register's M,
// which its definition holds).
struct FrameRegister;
using MakeRegister = KitsNS::RegisterBase* (*)(const FrameRegister& row);

struct FrameRegister
{
    uint32_t offset;
    const char* name;
    MakeRegister make;
    KitsNS::register_semantic_t access;
    uint32_t reset;
    uint32_t mask;
};

inline KitsNS::RegisterBase* makeMasked(const FrameRegister& row)
{
    return new KitsNS::RegisterMasked(row.reset, row.mask, row.access, row.name, "");
}

// A register of class R: a KitsNS::RegisterField or a frame's callback class.
template <class R>
KitsNS::RegisterBase* makeTyped(const FrameRegister& row)
{
    return new R(row.reset, row.access, row.name, "");
}

// Channel windows are 0x20 bytes apart; the frame registers start at 0xF80.
constexpr uint32_t ChannelWindow = 0x20;
constexpr uint32_t MHU_CFG_OFFSET = 0xF80;
constexpr uint32_t CHCOMB_INT_ST_OFFSET = 0xFA0;
constexpr uint32_t CombinedStatusRegisters = 4;
// The combined interrupt's bit in the status and enable registers of both frames.
constexpr uint32_t CombinedInterruptBit = 2;

// The unit's designer (JEP106: continuation code, identity code) and the part number
// shown when "product_id" is 0.
constexpr uint32_t DesignerContinuation = 0x2;
constexpr uint32_t DesignerIdentity = 0x15;
constexpr uint32_t DefaultPartNumber = 0x5E1;

// The identification registers at 0xFC8 to 0xFFC, the same in both frames.
constexpr std::size_t IdentificationRegisters = 11;
std::array<FrameRegister, IdentificationRegisters> identificationRegisters(const Config& config);

}  // namespace MHUv2NS
