#!/usr/bin/env python3
"""Generates the crypto accelerator's register core from its register table.

From Components/Vaultrix520/Vaultrix520Registers.table (the table explains its form) it
writes, under the include folder, Components/Vaultrix520/gen_Vaultrix520_registers.h
(the declaration of every register's definition, in namespace ns_Vaultrix520::definitions)
and Components/Vaultrix520/gen_Vaultrix520_core.h (the class Vaultrix520_core: callbacks,
register members, accessor pairs in table order, register_map, configuration values),
and, under the source folder, gen_Vaultrix520_core.cpp (constructor, reset, decoders)
and gen_Vaultrix520_registers.cpp (the definitions, each register's names, reset value
and fields as data for the one register class, and the default accessors). Files whose
text is unchanged are left alone.

    generate_vaultrix520_registers.py TABLE --include-dir DIR --source-dir DIR [--list]

--list prints the paths of the files it would write, separated by ';', for the build.
A malformed table is reported as FILE:LINE: message, and nothing is written.
"""

import os
import re
import sys
from dataclasses import dataclass
from typing import List

from table_generator import TableError, run, table_lines

HEADER_FOLDER = "Components/Vaultrix520"
CORE = "Vaultrix520_core"
IDENTIFIER = r"[A-Za-z_][A-Za-z0-9_]*"
ACCESSES = {"read-write": (True, True), "read-only": (True, False), "write-only": (False, True), "none": (False, False)}
ACCESSORS = ("read", "write")
COLUMNS = ("offset", "block", "register", "access", "reset", "fields", "overridden", "secret", "description")
WORD_BITS = 32


@dataclass
class Field:
    name: str
    hi: int
    lo: int

    @property
    def mask(self):
        return ((1 << (self.hi - self.lo + 1)) - 1) << self.lo


@dataclass
class Row:
    offset: int
    block: str
    register: str
    readable: bool
    writable: bool
    reset: int
    fields: List[Field]
    overridden: List[str]
    secret: bool
    description: str
    line: int

    @property
    def name(self):
        return "%s_%s" % (self.block, self.register)

    @property
    def mask(self):
        mask = 0
        for f in self.fields:
            mask |= f.mask
        return mask

    @property
    def definition(self):
        return "ns_Vaultrix520::definitions::%s" % self.name


# ---------------------------------------------------------------------------- parsing

def parse_number(text, what, where):
    try:
        value = int(text, 0)
    except ValueError:
        raise TableError("%s: %s '%s' is not a number" % (where, what, text))
    if not 0 <= value < 1 << WORD_BITS:
        raise TableError("%s: %s %s does not fit in 32 bits" % (where, what, text))
    return value


def parse_fields(text, where):
    fields, names, taken = [], set(), 0
    for item in text.split():
        match = re.fullmatch(r"(%s)\[(\d+)(?::(\d+))?\]" % IDENTIFIER, item)
        if not match:
            raise TableError("%s: a field is NAME[hi:lo] or NAME[bit], not '%s'" % (where, item))
        hi = int(match.group(2))
        lo = int(match.group(3)) if match.group(3) is not None else hi
        field = Field(match.group(1), hi, lo)
        if not WORD_BITS > hi >= lo:
            raise TableError("%s: field %s needs 31 >= hi >= lo" % (where, item))
        if field.name in names:
            raise TableError("%s: two fields are named %s" % (where, field.name))
        if field.mask & taken:
            raise TableError("%s: field %s shares bits with an earlier field" % (where, item))
        if fields and lo < fields[-1].lo:
            raise TableError("%s: field %s stands below the field before it; list fields from the lowest bit up"
                             % (where, item))
        names.add(field.name)
        taken |= field.mask
        fields.append(field)
    return fields


def parse_overridden(text, where):
    accessors = text.split()
    for accessor in accessors:
        if accessor not in ACCESSORS:
            raise TableError("%s: overridden accessors are read and write, not '%s'" % (where, accessor))
    if len(set(accessors)) != len(accessors):
        raise TableError("%s: an overridden accessor is listed twice" % where)
    return accessors


def parse_row(text, where, number):
    cells = [cell.strip() for cell in text.split("|", len(COLUMNS) - 1)]
    if len(cells) != len(COLUMNS):
        raise TableError("%s: a row has the %d cells %s" % (where, len(COLUMNS), " | ".join(COLUMNS)))
    offset_text, block, register, access, reset_text, fields_text, overridden_text, secret, description = cells
    offset = parse_number(offset_text, "offset", where)
    if offset % 4:
        raise TableError("%s: offset %s is not a multiple of 4" % (where, offset_text))
    for what, name in (("block", block), ("register", register)):
        if not re.fullmatch(IDENTIFIER, name):
            raise TableError("%s: %s name '%s' is not an identifier" % (where, what, name))
    if access not in ACCESSES:
        raise TableError("%s: access is one of %s, not '%s'" % (where, ", ".join(ACCESSES), access))
    readable, writable = ACCESSES[access]
    fields = parse_fields(fields_text, where)
    if (access == "none") != (not fields):
        raise TableError("%s: a register has fields exactly when it has access; %s has %s"
                         % (where, access, "fields" if fields else "none"))
    if secret not in ("", "secret"):
        raise TableError("%s: the secret cell holds 'secret' or nothing, not '%s'" % (where, secret))
    return Row(offset, block, register, readable, writable, parse_number(reset_text, "reset", where), fields,
               parse_overridden(overridden_text, where), secret == "secret", description, number)


def parse_table(path):
    rows = [parse_row(text, where, number) for number, where, text in table_lines(path)]
    check_rows(path, rows)
    return rows


def check_rows(path, rows):
    if not rows:
        raise TableError("%s: the table holds no register" % path)
    names = set()
    for previous, row in zip([None] + rows, rows):
        where = "%s:%d" % (path, row.line)
        if previous is not None and row.offset <= previous.offset:
            raise TableError("%s: offset 0x%X does not follow 0x%X; rows run in ascending offset"
                             % (where, row.offset, previous.offset))
        if row.name in names:
            raise TableError("%s: register %s is listed twice" % (where, row.name))
        names.add(row.name)


# ------------------------------------------------------------------------- generation

BANNER = ("// Generated by tools/generate_vaultrix520_registers.py from "
          "Components/Vaultrix520/Vaultrix520Registers.table.\n// Edit the table, not this file.\n")

CALLBACKS = (
    ("pvbus_m_callback", "bool(bool is_read, uint64_t address, uint8_t* data, uint32_t length)",
     "memory access through the bus master; true when the whole transfer succeeded"),
    ("pvbus_nvm_callback", "bool(bool is_read, uint64_t address, uint8_t* data, uint32_t length)",
     "access to the one-time-programmable memory"),
    ("irq_callback", "void(bool level)", "drives the interrupt output"),
    ("is_idle_callback", "void(bool idle)", "drives the idle output"),
    ("dcu_en_callback", "void(uint32_t line, bool value)", "drives one of the 128 debug-control lines"),
    ("lcs_callback", "void(uint32_t state)", "drives the lifecycle-state output"),
    ("runlog_callback", "void(bool is_error, char const* message)", "emits a run-log message"),
)

# The configuration values, in declaration order; the six that are not texts start at
# false or 0, since the behaviour class reads rng_seed before its setter runs.
CONFIGURATION = (
    ("default_dcu_val_lcs_cm", "std::string"), ("default_dcu_val_lcs_dm", "std::string"),
    ("default_dcu_val_lcs_rma", "std::string"), ("default_dcu_val_lcs_secure", "std::string"),
    ("dcu_permanent_disable_mask_val_lcs_cm", "std::string"), ("dcu_permanent_disable_mask_val_lcs_dm", "std::string"),
    ("dcu_permanent_disable_mask_val_lcs_rma", "std::string"),
    ("dcu_permanent_disable_mask_val_lcs_secure", "std::string"),
    ("dcu_bits_in_sde_sync", "std::string"), ("disable_device", "bool"), ("rng_seed", "uint32_t"),
    ("otp_read_modify_write", "uint32_t"), ("krtl_val", "std::string"), ("icv_dcu_restriction_mask", "std::string"),
    ("remove_ghash_engine", "bool"), ("user_otp_filtering_disable", "bool"), ("otp_addr_width_def", "uint32_t"),
)
INITIAL = {"std::string": "", "bool": " = false", "uint32_t": " = 0"}

ACCESS_HOOK_ARGUMENTS = ("uint64_t /*address*/, uint8_t* /*data*/, uint32_t /*size*/, bool /*secure*/, "
                         "bool /*privileged*/, bool /*debug*/")


def string_literal(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


def hex32(value):
    return "0x%Xu" % value


def registers_header_text(rows):
    lines = [BANNER, "#pragma once", "",
             "// The crypto accelerator's registers as data: the definition of every register, from",
             "// which its one register object takes its names, reset value and fields.", "",
             '#include "%s/Vaultrix520Register.h"' % HEADER_FOLDER, "",
             "namespace ns_Vaultrix520::definitions {", ""]
    lines += ["extern RegisterDefinition const %s;" % row.name for row in rows]
    lines += ["", "}  // namespace ns_Vaultrix520::definitions", ""]
    return "\n".join(lines)


def accessor_declarations(row):
    read_final = "" if "read" in row.overridden else " final"
    write_final = "" if "write" in row.overridden else " final"
    return ["    virtual uint32_t read_%s()%s;" % (row.name, read_final),
            "    virtual void write_%s(uint32_t value)%s;" % (row.name, write_final)]


def core_header_text(rows):
    lines = [BANNER, "#pragma once", "",
             "// The crypto accelerator's register file: its registers, their default accessors and",
             "// the decoders from register-window offsets to accessors. The behaviour class derives",
             "// from it and overrides the accessors of registers that act; the accessors of all",
             "// other registers are final.", "",
             '#include "%s/gen_Vaultrix520_registers.h"' % HEADER_FOLDER, "",
             "#include <cstdint>", "#include <functional>", "#include <map>", "#include <string>", "#include <utility>", "",
             "class %s" % CORE, "{", "public:", "    %s();" % CORE, "    virtual ~%s();" % CORE,
             "    %s(%s const&) = delete;" % (CORE, CORE), "    %s& operator=(%s const&) = delete;" % (CORE, CORE), "",
             "    // Default accessors: a read returns the field bits (0 without read access), a write",
             "    // replaces the field bits and keeps the others (nothing without write access)."]
    for row in rows:
        lines += accessor_declarations(row)
    lines += ["",
              "    // Puts every register's reset value into its value; no flag changes.",
              "    virtual void pvbus_s_reset();",
              "    // Bus hooks before a register-window or code-window access: false refuses it.",
              "    virtual bool pvbus_s_read(%s) { return true; }" % ACCESS_HOOK_ARGUMENTS,
              "    virtual bool pvbus_s_write(%s) { return true; }" % ACCESS_HOOK_ARGUMENTS,
              "    virtual bool pvbus_code_read(%s) { return true; }" % ACCESS_HOOK_ARGUMENTS,
              "    virtual bool pvbus_code_write(%s) { return true; }" % ACCESS_HOOK_ARGUMENTS,
              "    virtual void sys_rst_n_signal(bool) {}",
              "    virtual void po_reset_n_signal(bool) {}",
              "    virtual void reset(int /*level*/) { pvbus_s_reset(); }",
              "    // A debugger's read that changes nothing: what a read of the offset would return.",
              "    virtual uint32_t peek_reg_pvbus_s(uint32_t offset) { return read_reg_pvbus_s(offset); }",
              "    // Whether a read of the register at the offset changes the accelerator's state.",
              "    virtual bool read_has_side_effects(uint32_t /*offset*/) const { return false; }", "",
              "    // The accessor of the register at exactly this offset; 0, or nothing, for any other.",
              "    uint32_t read_reg_pvbus_s(uint32_t offset);",
              "    void write_reg_pvbus_s(uint32_t offset, uint32_t value);",
              "    // Whether the register at the offset holds key material, whose value stays out of traces.",
              "    static bool is_secret_register(uint64_t offset);", ""]
    for name, kind in CONFIGURATION:
        argument = "std::string value" if kind == "std::string" else "%s value" % kind
        stored = "std::move(value)" if kind == "std::string" else "value"
        lines.append("    void set_%s(%s) { %s = %s; }" % (name, argument, name, stored))
    lines += ["", "    // How the accelerator acts on its surroundings; the component binds them."]
    for name, signature, purpose in CALLBACKS:
        lines += ["    std::function<%s> %s;  // %s" % (signature, name, purpose)]
    lines += ["", "protected:"]
    lines += ["    ns_Vaultrix520::Register %s;" % row.name for row in rows]
    lines += ["", "public:",
              "    // Byte offset to register, in ascending offset; points into this object.",
              "    std::map<uint64_t, ns_Vaultrix520::IRegister*> register_map;", "", "protected:"]
    lines += ["    %s %s%s;" % (kind, name, INITIAL[kind]) for name, kind in CONFIGURATION]
    lines += ["};", ""]
    return "\n".join(lines)


def core_source_text(rows):
    initialisers = ",\n".join("      %s(%s)" % (row.name, row.definition) for row in rows)
    entries = "\n".join("        {0x%04X, &%s::%s}," % (row.offset, CORE, row.name) for row in rows)
    resets = "\n".join("    %s.value = %s;" % (row.name, hex32(row.reset)) for row in rows)
    reads = "\n".join("    case 0x%04X: return read_%s();" % (row.offset, row.name) for row in rows)
    writes = "\n".join("    case 0x%04X: write_%s(value); return;" % (row.offset, row.name) for row in rows)
    secrets = "\n".join("    case 0x%04X:" % row.offset for row in rows if row.secret)
    return """{banner}
#include "{folder}/gen_Vaultrix520_core.h"

{core}::{core}()
    : {initialisers_text}
{{
    // Constant data rather than code: the pointer to each register member, by offset.
    static constexpr std::pair<uint64_t, ns_Vaultrix520::Register {core}::*> entries[] = {{
{entries}
    }};
    for (auto const& entry : entries)
        register_map.emplace(entry.first, &(this->*entry.second));
    // The behaviour class does not exist yet: this class's own reset runs.
    {core}::pvbus_s_reset();
}}

{core}::~{core}()
{{
    register_map.clear();
}}

void {core}::pvbus_s_reset()
{{
{resets}
}}

uint32_t {core}::read_reg_pvbus_s(uint32_t offset)
{{
    switch (offset) {{
{reads}
    default: return 0;
    }}
}}

void {core}::write_reg_pvbus_s(uint32_t offset, uint32_t value)
{{
    switch (offset) {{
{writes}
    default: return;
    }}
}}

bool {core}::is_secret_register(uint64_t offset)
{{
    switch (offset) {{
{secrets}
        return true;
    default:
        return false;
    }}
}}
""".format(banner=BANNER, folder=HEADER_FOLDER, core=CORE, initialisers_text=initialisers.lstrip(), entries=entries,
           resets=resets, reads=reads, writes=writes, secrets=secrets)


def definition_text(row):
    n = row.name
    lines = []
    if row.fields:
        lines += ["FieldDefinition const %s_fields[] = {" % n]
        lines += ["    {%s, %d, %d}," % (string_literal(f.name), f.hi, f.lo) for f in row.fields]
        lines += ["};"]
    fields = ("%s_fields, %d" % (n, len(row.fields))) if row.fields else "nullptr, 0"
    lines += ["RegisterDefinition const %s = {%s, %s, %s, %s, %s};"
              % (n, string_literal(n), string_literal(row.register), string_literal(row.description), hex32(row.reset),
                 fields)]
    return lines


def default_accessors_text(row):
    n = row.name
    if row.readable:
        read = "    return %s.value & %s;" % (n, hex32(row.mask))
    else:
        read = "    return 0;"
    lines = ["uint32_t %s::read_%s()" % (CORE, n), "{", read, "}"]
    if not row.writable:
        return lines + ["void %s::write_%s(uint32_t)" % (CORE, n), "{", "}"]
    if row.mask == (1 << WORD_BITS) - 1:
        write = "    %s.value = value;" % n
    else:
        write = "    %s.value = (%s.value & ~%s) | (value & %s);" % (n, n, hex32(row.mask), hex32(row.mask))
    return lines + ["void %s::write_%s(uint32_t value)" % (CORE, n), "{", write, "}"]


def registers_source_text(rows):
    lines = [BANNER, '#include "%s/gen_Vaultrix520_core.h"' % HEADER_FOLDER, "",
             "namespace ns_Vaultrix520::definitions {", ""]
    for row in rows:
        lines += definition_text(row)
    lines += ["", "}  // namespace ns_Vaultrix520::definitions", ""]
    for row in rows:
        lines += default_accessors_text(row) + [""]
    return "\n".join(lines)


def outputs(rows, include_dir, source_dir):
    """(path, text producer) of every generated file."""
    folder = os.path.join(include_dir, HEADER_FOLDER)
    return [(os.path.join(folder, "gen_Vaultrix520_registers.h"), lambda: registers_header_text(rows)),
            (os.path.join(folder, "gen_Vaultrix520_core.h"), lambda: core_header_text(rows)),
            (os.path.join(source_dir, "gen_Vaultrix520_core.cpp"), lambda: core_source_text(rows)),
            (os.path.join(source_dir, "gen_Vaultrix520_registers.cpp"), lambda: registers_source_text(rows))]


def main(argv):
    return run(argv, __doc__.splitlines()[0], lambda options: parse_table(options.table), outputs)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
