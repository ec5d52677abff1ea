#pragma once

// The power policy unit's register map as one table: a row per register with its
// offset, name, semantic, kind, reset value, the parameter key that overrides the reset
// value, and the bits each register layout implements. Construction, the offset map, the
// debug view and the reset loop all walk it; a register definition takes its mask from
// its layout's column.

#include <cstddef>
#include <cstdint>

#include "Components/mhu/KitsRegisters.h"

namespace fab {
class Params;
}

namespace PPUv1NS {

// The register layouts, one mask column each.
enum LayoutId : unsigned
{
    BaseLayout,
    LuskorCoreLayout,
    LuskorClusterLayout,
    PirrelCoreLayout,
    PirrelClusterLayout,
    LayoutCount
};

enum class RegisterKind : uint8_t
{
    Plain,     // RegisterField
    Callback,  // a subclass of RegisterFieldWithCallback
    Fixed,     // RegisterMasked with mask 0: a constant
};

struct PPURegisterRow
{
    uint32_t offset;
    const char* name;
    KitsNS::register_semantic_t semantic;
    RegisterKind kind;
    uint32_t resetValue;
    const char* resetKey;  // null: the reset value is fixed
    uint32_t masks[LayoutCount];
};

// Row indexes, in table (and offset) order.
enum RegisterIndex : unsigned
{
    PWPR, PMER, PWSR, DISR, MISR, STSR, UNLK, PWCR, PTCR, IMR, AIMR, ISR, AISR, IESR, OPSR,
    FUNRR, FULRR, MEMRR, EDTR0, EDTR1, DCDR0, DCDR1, IDR0, IDR1, IIDR, AIDR,
    PIDR_4, PIDR_5, PIDR_6, PIDR_7, PIDR_0, PIDR_1, PIDR_2, PIDR_3, CIDR_0, CIDR_1, CIDR_2, CIDR_3,
    RegisterCount
};

// The unit's identification, our own: designer by JEP106 continuation and identity
// code, part number and revision.
constexpr uint32_t DesignerContinuation = 0x2;
constexpr uint32_t DesignerIdentity = 0x15;
constexpr uint32_t PartNumber = 0x5E2;
constexpr uint32_t Revision = 1;
constexpr uint32_t ImplementerCode = (DesignerContinuation << 8) | DesignerIdentity;

namespace table_detail {

using KitsNS::READ_ONLY;
using KitsNS::READ_WRITE;
constexpr RegisterKind P = RegisterKind::Plain;
constexpr RegisterKind C = RegisterKind::Callback;
constexpr RegisterKind F = RegisterKind::Fixed;

constexpr PPURegisterRow fixed(uint32_t offset, const char* name, uint32_t value)
{
    return {offset, name, READ_ONLY, F, value, nullptr, {0, 0, 0, 0, 0}};
}

}  // namespace table_detail

// clang-format off
inline constexpr PPURegisterRow PPURegisters[RegisterCount] = {
    //  offset  name          semantic    kind  reset  reset key    Base        LuskorCore  LuskorClus  PirrelCore  PirrelClus
    {0x000, "PPU_PWPR",  table_detail::READ_WRITE, table_detail::C, 0, nullptr, {0x010F110F, 0x0000110F, 0x010F110F, 0x0000110F, 0x010F110F}},
    {0x004, "PPU_PMER",  table_detail::READ_WRITE, table_detail::P, 0, nullptr, {0x00000001, 0x00000001, 0x00000001, 0x00000001, 0x00000001}},
    {0x008, "PPU_PWSR",  table_detail::READ_ONLY,  table_detail::P, 0, nullptr, {0x010F110F, 0x0000110F, 0x010F110F, 0x0000110F, 0x010F110F}},
    {0x010, "PPU_DISR",  table_detail::READ_ONLY,  table_detail::P, 0, nullptr, {0xFF0007FF, 0x000007FF, 0x070007FF, 0x000007FF, 0x070007FF}},
    {0x014, "PPU_MISR",  table_detail::READ_ONLY,  table_detail::P, 0, nullptr, {0x00FFFF01, 0x00010101, 0x00010101, 0x00010101, 0x00010101}},
    {0x018, "PPU_STSR",  table_detail::READ_ONLY,  table_detail::P, 0, nullptr, {0x000000FF, 0x000000FF, 0x000000FF, 0x000000FF, 0x000000FF}},
    {0x01C, "PPU_UNLK",  table_detail::READ_WRITE, table_detail::C, 0, nullptr, {0x00000001, 0x00000001, 0x00000001, 0x00000001, 0x00000001}},
    {0x020, "PPU_PWCR",  table_detail::READ_WRITE, table_detail::C, 0, "ppu_pwcr_reset_value", {0xFF07FFFF, 0x0007FE01, 0x0707FE01, 0x0007F201, 0x0707FE01}},
    {0x024, "PPU_PTCR",  table_detail::READ_WRITE, table_detail::P, 0, nullptr, {0x00000003, 0x00000003, 0x00000003, 0x00000003, 0x00000003}},
    {0x030, "PPU_IMR",   table_detail::READ_WRITE, table_detail::P, 0, "ppu_imr_reset_value", {0x0000003F, 0x0000003F, 0x0000003F, 0x0000003F, 0x0000003F}},
    {0x034, "PPU_AIMR",  table_detail::READ_WRITE, table_detail::P, 0, "ppu_aimr_reset_value", {0x0000001F, 0x0000001F, 0x0000001F, 0x00000007, 0x0000001F}},
    {0x038, "PPU_ISR",   table_detail::READ_WRITE, table_detail::C, 0, nullptr, {0xFF07FFBF, 0x0007A2BF, 0x0707AEBF, 0x0007A2BF, 0x07078EBF}},
    {0x03C, "PPU_AISR",  table_detail::READ_WRITE, table_detail::C, 0, nullptr, {0x0000001B, 0x0000001F, 0x0000001B, 0x00000007, 0x0000001B}},
    {0x040, "PPU_IESR",  table_detail::READ_WRITE, table_detail::C, 0, nullptr, {0x003FFFFF, 0x003FCC0C, 0x003FCCFC, 0x003FCC0C, 0x003FC0FC}},
    {0x044, "PPU_OPSR",  table_detail::READ_WRITE, table_detail::C, 0, nullptr, {0x0000FFFF, 0x00000000, 0x0000003F, 0x00000000, 0x0000003F}},
    {0x050, "PPU_FUNRR", table_detail::READ_WRITE, table_detail::P, 0, nullptr, {0x000000FF, 0x00000000, 0x00000000, 0x00000000, 0x00000000}},
    {0x054, "PPU_FULRR", table_detail::READ_WRITE, table_detail::P, 0, nullptr, {0x000000FF, 0x00000000, 0x00000000, 0x00000000, 0x00000000}},
    {0x058, "PPU_MEMRR", table_detail::READ_WRITE, table_detail::P, 0, nullptr, {0x000000FF, 0x00000000, 0x00000000, 0x00000000, 0x00000000}},
    {0x160, "PPU_EDTR0", table_detail::READ_WRITE, table_detail::P, 0, nullptr, {0xFFFFFFFF, 0x00000000, 0x00000000, 0x00000000, 0x00000000}},
    {0x164, "PPU_EDTR1", table_detail::READ_WRITE, table_detail::P, 0, nullptr, {0x0000FFFF, 0x00000000, 0x00000000, 0x00000000, 0x00000000}},
    {0x170, "PPU_DCDR0", table_detail::READ_WRITE, table_detail::P, 0, nullptr, {0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF}},
    {0x174, "PPU_DCDR1", table_detail::READ_WRITE, table_detail::P, 0, nullptr, {0x0000FFFF, 0x0000FFFF, 0x0000FFFF, 0x0000FFFF, 0x0000FFFF}},
    {0xFB0, "PPU_IDR0",  table_detail::READ_ONLY,  table_detail::P, 0, "ppu_idr0_reset_value", {0x3FF7FFFF, 0x3FF7FFFF, 0x3FF7FFFF, 0x3FF7FFFF, 0x3FF7FFFF}},
    {0xFB4, "PPU_IDR1",  table_detail::READ_ONLY,  table_detail::P, 0, "ppu_idr1_reset_value", {0x00001777, 0x00001777, 0x00001777, 0x00001777, 0x00001777}},
    {0xFC8, "PPU_IIDR",  table_detail::READ_ONLY,  table_detail::P, ImplementerCode, "ppu_iidr_reset_value", {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
    {0xFCC, "PPU_AIDR",  table_detail::READ_ONLY,  table_detail::P, 0x11, "ppu_aidr_reset_value", {0x000000FF, 0x000000FF, 0x000000FF, 0x000000FF, 0x000000FF}},
    table_detail::fixed(0xFD0, "PPU_PIDR_4", DesignerContinuation),
    table_detail::fixed(0xFD4, "PPU_PIDR_5", 0x00),
    table_detail::fixed(0xFD8, "PPU_PIDR_6", 0x00),
    table_detail::fixed(0xFDC, "PPU_PIDR_7", 0x00),
    table_detail::fixed(0xFE0, "PPU_PIDR_0", PartNumber & 0xFF),
    table_detail::fixed(0xFE4, "PPU_PIDR_1", ((DesignerIdentity & 0xF) << 4) | (PartNumber >> 8)),
    table_detail::fixed(0xFE8, "PPU_PIDR_2", (Revision << 4) | 0x8 | (DesignerIdentity >> 4)),
    table_detail::fixed(0xFEC, "PPU_PIDR_3", 0x10),
    table_detail::fixed(0xFF0, "PPU_CIDR_0", 0x0D),
    table_detail::fixed(0xFF4, "PPU_CIDR_1", 0xF0),
    table_detail::fixed(0xFF8, "PPU_CIDR_2", 0x05),
    table_detail::fixed(0xFFC, "PPU_CIDR_3", 0xB1),
};
// clang-format on

// The reset value a unit gives the register: its key's value from the parameters when
// the row has a key and the set holds it, else the table's.
uint32_t resetValueOf(const PPURegisterRow& row, const fab::Params& params);

// ---------------------------------------------------------------------------------------
// Definitions. Field 0 of every definition is the whole word (the bits of M), which the
// unit uses to set a register's value directly; the named fields follow.

template <unsigned Index>
struct RegisterFields
{
    static constexpr KitsNS::Field fields[] = {{"VALUE", 31, 0}};
};

// Field 0 of every definition: the whole word.
constexpr std::size_t WORD = 0;

// PPU_PWPR (request) and PPU_PWSR (status) share their positions.
enum PowerWordField : std::size_t
{
    PWR_POLICY = 1,  // PPU_PWSR: PWR_STATUS
    PWR_DYN_EN = 2,  // PPU_PWSR: PWR_DYN_STATUS
    LOCK_EN = 3,     // PPU_PWSR: LOCK_STATUS
    OP_POLICY = 4,   // PPU_PWSR: OP_STATUS
    OP_DYN_EN = 5,   // PPU_PWSR: OP_DYN_STATUS
};
template <>
struct RegisterFields<PWPR>
{
    static constexpr KitsNS::Field fields[] = {
        {"VALUE", 31, 0}, {"PWR_POLICY", 3, 0}, {"PWR_DYN_EN", 8, 8}, {"LOCK_EN", 12, 12},
        {"OP_POLICY", 19, 16}, {"OP_DYN_EN", 24, 24}};
};
template <>
struct RegisterFields<PWSR>
{
    static constexpr KitsNS::Field fields[] = {
        {"VALUE", 31, 0}, {"PWR_STATUS", 3, 0}, {"PWR_DYN_STATUS", 8, 8}, {"LOCK_STATUS", 12, 12},
        {"OP_STATUS", 19, 16}, {"OP_DYN_STATUS", 24, 24}};
};

enum IesrField : std::size_t
{
    DEVACTIVE08_EDGE = 1,  // the edge selection of power-mode input 8
};
template <>
struct RegisterFields<IESR>
{
    static constexpr KitsNS::Field fields[] = {{"VALUE", 31, 0}, {"DEVACTIVE08_EDGE", 17, 16}};
};

enum Idr0Field : std::size_t
{
    DEVCHAN = 1,
    NUM_OPMODE = 2,
};
template <>
struct RegisterFields<IDR0>
{
    static constexpr KitsNS::Field fields[] = {{"VALUE", 31, 0}, {"DEVCHAN", 3, 0}, {"NUM_OPMODE", 7, 4}};
};

enum Idr1Field : std::size_t
{
    OFF_LOCK_SUPPORT = 1,
    OP_ACTIVE = 2,
};
template <>
struct RegisterFields<IDR1>
{
    static constexpr KitsNS::Field fields[] = {{"VALUE", 31, 0}, {"OFF_LOCK_SUPPORT", 2, 2}, {"OP_ACTIVE", 10, 10}};
};

// The row of register `Index` in layout `Layout`: its fields, and its mask from the
// layout's column.
template <unsigned Index, LayoutId Layout>
struct LayoutRow : RegisterFields<Index>
{
    static constexpr uint32_t mask = PPURegisters[Index].masks[Layout];
};

template <unsigned Index, LayoutId Layout>
using DefinitionOf = KitsNS::Definition<LayoutRow<Index, Layout>>;

}  // namespace PPUv1NS
