#!/usr/bin/env python3
"""Generates the port protocol classes of the platform from the protocol table.

For each protocol P of the table (Platform/Generated/PortProtocols.table explains its
form) it writes the header Platform/Generated/Protocols/P_63.h, holding the abstract
interface protocol_P and, in namespace IoT_Halvane_2400_NMS, its implementation
protocol_P__Implementation and the port class P_63, and the source P_63.cpp with their
out-of-line members; Platform/Generated/Protocols/PortProtocols.h includes them all.
Files whose text is unchanged are left alone, so a change to one protocol rebuilds only
what uses it.

    generate_port_protocols.py TABLE --signatures SIGNATURES.h --include-dir DIR --source-dir DIR
    generate_port_protocols.py TABLE --list --include-dir DIR --source-dir DIR

--list prints the paths of the files it would write, separated by ';', for the build.
A malformed table, or a behaviour whose signature has no connector of its kind in the
signature table, is reported as FILE:LINE: message, and nothing is written.
"""

import os
import re
import sys
from dataclasses import dataclass, field
from typing import List, Optional

from table_generator import TableError, run, table_lines

NAMESPACE = "IoT_Halvane_2400_NMS"
HEADER_FOLDER = "Platform/Generated/Protocols"
TYPES_HEADER = "Platform/Generated/PortProtocolTypes.h"
KINDS = {"S": "Slave", "M": "Master", "P": "Peer"}
IDENTIFIER = r"[A-Za-z_][A-Za-z0-9_]*"
# Member names of a generated port class that a behaviour may not take.
RESERVED_MEMBER = re.compile(r"^(implementation|default_.*)$")


@dataclass
class Default:
    target: Optional[str]  # None: the default does nothing
    extra: List[str] = field(default_factory=list)


@dataclass
class Behaviour:
    kind: str
    result: str
    name: str
    arguments: List[str]
    default: Optional[Default]
    line: int

    @property
    def signature(self):
        return "%s(%s)" % (self.result, ", ".join(self.arguments))

    @property
    def connector(self):
        return "fab::%sConnector<%s>" % (KINDS[self.kind], self.signature)


@dataclass
class Protocol:
    name: str
    protocol_id: Optional[str]
    line: int
    behaviours: List[Behaviour] = field(default_factory=list)

    @property
    def port_class(self):
        return self.name + "_63"

    @property
    def interface(self):
        return "protocol_" + self.name

    @property
    def implementation(self):
        return "protocol_%s__Implementation" % self.name


# ---------------------------------------------------------------------------- parsing

def split_top_level(text, separator=","):
    """Splits at separators outside (), <> and []."""
    parts, depth, start = [], 0, 0
    for index, char in enumerate(text):
        if char in "(<[":
            depth += 1
        elif char in ")>]":
            depth -= 1
        elif char == separator and depth == 0:
            parts.append(text[start:index].strip())
            start = index + 1
    parts.append(text[start:].strip())
    return parts


def matching_parenthesis(text, opening):
    depth = 0
    for index in range(opening, len(text)):
        if text[index] == "(":
            depth += 1
        elif text[index] == ")":
            depth -= 1
            if depth == 0:
                return index
    return -1


def parse_arguments(text, where):
    if not text.strip():
        return []
    arguments = split_top_level(text)
    if any(not argument for argument in arguments):
        raise TableError("%s: empty argument type in (%s)" % (where, text))
    return arguments


def parse_default(text, where):
    if text == "nothing":
        return Default(None)
    match = re.fullmatch(r"(%s)\((.*)\)" % IDENTIFIER, text)
    if not match:
        raise TableError('%s: a default is "nothing" or "<behaviour>(..., <values>)", not "%s"' % (where, text))
    values = split_top_level(match.group(2))
    if values[0] != "..." or any(not value for value in values[1:]):
        raise TableError('%s: a forwarding default starts with "..." and names each further value: "%s"'
                         % (where, text))
    return Default(match.group(1), values[1:])


def parse_behaviour(text, where, number):
    kind, _, rest = text.partition(" ")
    if kind not in KINDS:
        raise TableError("%s: behaviour kind must be S, M or P, not '%s'" % (where, kind))
    opening = rest.find("(")
    closing = matching_parenthesis(rest, opening) if opening >= 0 else -1
    head = re.fullmatch(r"\s*(\S.*?)\s+(%s)\s*" % IDENTIFIER, rest[:opening]) if closing >= 0 else None
    if not head:
        raise TableError("%s: expected '<kind> <result> <name>(<argument types>)'" % where)
    tail = rest[closing + 1:].strip()
    default = None
    if tail:
        if not tail.startswith("default:"):
            raise TableError("%s: unexpected text after the argument list: '%s'" % (where, tail))
        default = parse_default(tail[len("default:"):].strip(), where)
    arguments = parse_arguments(rest[opening + 1:closing], where)
    return Behaviour(kind, head.group(1), head.group(2), arguments, default, number)


def parse_table(path):
    protocols = []
    for number, where, text in table_lines(path):
        if not text[0].isspace():
            protocols.append(parse_protocol_line(text, where, number))
            continue
        if not protocols:
            raise TableError("%s: behaviour before the first protocol" % where)
        protocols[-1].behaviours.append(parse_behaviour(text.strip(), where, number))
    return protocols


def parse_protocol_line(text, where, number):
    match = re.fullmatch(r"protocol\s+(%s)(?:\s+id\s+(\S+))?\s*" % IDENTIFIER, text)
    if not match:
        raise TableError("%s: expected 'protocol <name> [id <protocol id>]'" % where)
    return Protocol(match.group(1), match.group(2), number)


# ------------------------------------------------------------------------- validation

def normalised(text):
    """A type or signature text with spaces only where two words meet."""
    text = " ".join(text.split())
    return re.sub(r"(?<![A-Za-z0-9_]) | (?![A-Za-z0-9_])", "", text)


def check_protocol_id(protocol, where):
    if protocol.protocol_id is None:
        return
    # The id names the protocol: "VANTOR::", its area, a dot and its name, an area given
    # in the protocol's own name as "<area>__" excepted.
    match = re.fullmatch(r"VANTOR::(%s)\.(%s)" % (IDENTIFIER, IDENTIFIER), protocol.protocol_id)
    if not match or match.group(2) != protocol.name.split("__")[-1]:
        raise TableError("%s: protocol id '%s' is not 'VANTOR::<area>.%s'"
                         % (where, protocol.protocol_id, protocol.name.split("__")[-1]))


def check_default(protocol, behaviour, by_name, where):
    default = behaviour.default
    if default is None or default.target is None:
        return
    target = by_name.get(default.target)
    if target is None or target is behaviour:
        raise TableError("%s: default of %s calls '%s', which is no other behaviour of %s"
                         % (where, behaviour.name, default.target, protocol.name))
    given = behaviour.arguments + default.extra
    if (normalised(target.result) != normalised(behaviour.result) or len(target.arguments) != len(given)
            or [normalised(a) for a in target.arguments[:len(behaviour.arguments)]]
            != [normalised(a) for a in behaviour.arguments]):
        raise TableError("%s: default of %s cannot call %s: its result and first arguments must be %s's"
                         % (where, behaviour.name, target.signature, behaviour.name))
    if target.default is not None and target.default.target is not None:
        raise TableError("%s: default of %s calls %s, whose own default forwards again"
                         % (where, behaviour.name, target.name))


def check_protocols(path, protocols, signatures):
    seen = set()
    for protocol in protocols:
        where = "%s:%d" % (path, protocol.line)
        if protocol.name in seen:
            raise TableError("%s: protocol %s is listed twice" % (where, protocol.name))
        seen.add(protocol.name)
        check_protocol_id(protocol, where)
        if not protocol.behaviours:
            raise TableError("%s: protocol %s has no behaviours" % (where, protocol.name))
        by_name = {}
        for behaviour in protocol.behaviours:
            where = "%s:%d" % (path, behaviour.line)
            if behaviour.name in by_name:
                raise TableError("%s: %s has two behaviours named %s" % (where, protocol.name, behaviour.name))
            if RESERVED_MEMBER.match(behaviour.name):
                raise TableError("%s: the name %s is kept for the port class's own members" % (where, behaviour.name))
            by_name[behaviour.name] = behaviour
            if signatures is not None and (behaviour.kind, normalised(behaviour.signature)) not in signatures:
                raise TableError("%s: the connector signature table has no %s connector over %s; add its row there"
                                 % (where, KINDS[behaviour.kind].lower(), behaviour.signature))
        for behaviour in protocol.behaviours:
            check_default(protocol, behaviour, by_name, "%s:%d" % (path, behaviour.line))


def read_signatures(path):
    """The (kind, signature) pairs of the ROW(kinds, (signature)) entries of the table."""
    with open(path, encoding="utf-8") as header:
        text = header.read()
    text = re.sub(r"//[^\n]*", "", text).replace("\\\n", " ")
    pairs = set()
    for match in re.finditer(r"\bROW\(", text):
        opening = match.end() - 1
        closing = matching_parenthesis(text, opening)
        kinds, _, signature = text[opening + 1:closing].partition(",")
        signature = signature.strip()
        if signature.startswith("(") and signature.endswith(")"):
            signature = signature[1:-1]
        for kind in kinds.strip():
            pairs.add((kind, normalised(signature)))
    if not pairs:
        raise TableError("%s: no ROW(kinds, (signature)) entries found" % path)
    return pairs


# ------------------------------------------------------------------------- generation

BANNER = ("// Generated by tools/generate_port_protocols.py from Platform/Generated/PortProtocols.table.\n"
          "// Edit the table, not this file.\n")


def parameters(types, named=True):
    """A parameter list of the types, the parameters named a1, a2, ... when `named`."""
    return ", ".join("%s a%d" % (type_text, index) if named else type_text
                     for index, type_text in enumerate(types, 1))


def forwarded(types):
    """The arguments a1, a2, ... passed on as received: a by-value argument is moved."""
    return ", ".join("std::forward<%s>(a%d)" % (type_text, index) for index, type_text in enumerate(types, 1))


def header_text(protocol):
    p = protocol
    id_note = ' (id "%s")' % p.protocol_id if p.protocol_id else ""
    lines = [BANNER, "#pragma once", "",
             '#include "Framework/Components/Core/FABPort.h"',
             '#include "Framework/Connectors/MasterSlaveConnectors.h"',
             '#include "Framework/Connectors/PeerConnectors.h"',
             '#include "%s"' % TYPES_HEADER, "",
             "// The %s protocol as an abstract interface, one operation per behaviour." % p.name,
             "class %s" % p.interface, "{", "public:", "    virtual ~%s();" % p.interface]
    lines += ["    virtual %s %s(%s) = 0;" % (b.result, b.name, parameters(b.arguments, False)) for b in p.behaviours]
    lines += ["};", "", "namespace %s {" % NAMESPACE, "", "class %s;" % p.port_class, "",
              "// Drives a %s through %s." % (p.port_class, p.interface),
              "// Each operation calls the port's behaviour of the same name, as a direct call would.",
              "class %s : public %s" % (p.implementation, p.interface), "{", "public:",
              "    explicit %s(%s* port) : port(port) {}" % (p.implementation, p.port_class),
              "    ~%s() override;" % p.implementation, ""]
    lines += ["    %s %s(%s) override;" % (b.result, b.name, parameters(b.arguments, False)) for b in p.behaviours]
    lines += ["", "private:", "    %s* port;" % p.port_class, "};", "",
              "// The port class of the %s protocol%s." % (p.name, id_note),
              "class %s : public fab::Port" % p.port_class, "{", "public:",
              "    %s();" % p.port_class, "    ~%s() override;" % p.port_class, ""]
    lines += ["    %s %s;" % (b.connector, b.name) for b in p.behaviours]
    lines += ["", "    %s implementation;" % p.implementation]
    defaults = [b for b in p.behaviours if b.default]
    if defaults:
        lines += ["", "private:"]
        lines += ["    %s default_%s(%s);" % (b.result, b.name, parameters(b.arguments, False)) for b in defaults]
    lines += ["};", "", "}  // namespace %s" % NAMESPACE, ""]
    return "\n".join(lines)


def default_body(behaviour):
    default = behaviour.default
    if default.target is None:
        signature = "%s(%s)" % (behaviour.name, parameters(behaviour.arguments, False))
        return signature, "" if behaviour.result == "void" else "    return {};\n"
    signature = "%s(%s)" % (behaviour.name, parameters(behaviour.arguments))
    given = ["a%d" % index for index in range(1, len(behaviour.arguments) + 1)] + default.extra
    return signature, "    return %s(%s);\n" % (default.target, ", ".join(given))


def source_text(protocol):
    p = protocol
    impl = p.implementation
    parts = [BANNER, '#include "%s/%s.h"\n' % (HEADER_FOLDER, p.port_class), "#include <utility>\n",
             "%s::~%s() = default;\n" % (p.interface, p.interface), "namespace %s {\n" % NAMESPACE,
             "%s::~%s() = default;\n" % (impl, impl)]
    for b in p.behaviours:
        parts.append("%s %s::%s(%s)\n{\n    return port->%s(%s);\n}\n"
                     % (b.result, impl, b.name, parameters(b.arguments), b.name, forwarded(b.arguments)))
    body = ['    addConnector("%s", &%s);\n' % (b.name, b.name) for b in p.behaviours]
    if p.protocol_id:
        body.append('    setProtocolID("%s");\n' % p.protocol_id)
    body += ["    %s.addDefaultBinding(fastdelegate::MakeDelegate(this, &%s::default_%s).GetMemento());\n"
             % (b.name, p.port_class, b.name) for b in p.behaviours if b.default]
    parts.append("%s::%s() : implementation(this)\n{\n%s}\n" % (p.port_class, p.port_class, "".join(body)))
    parts.append("%s::~%s() = default;\n" % (p.port_class, p.port_class))
    for b in p.behaviours:
        if b.default:
            signature, statement = default_body(b)
            parts.append("%s %s::default_%s\n{\n%s}\n" % (b.result, p.port_class, signature, statement))
    parts.append("}  // namespace %s\n" % NAMESPACE)
    return "\n".join(parts)


def umbrella_text(protocols):
    lines = [BANNER, "#pragma once", ""]
    lines += ['#include "%s/%s.h"' % (HEADER_FOLDER, p.port_class) for p in protocols]
    return "\n".join(lines) + "\n"


def outputs(protocols, include_dir, source_dir):
    """(path, text producer) of every generated file."""
    folder = os.path.join(include_dir, HEADER_FOLDER)
    files = [(os.path.join(folder, "PortProtocols.h"), lambda: umbrella_text(protocols))]
    for p in protocols:
        files.append((os.path.join(folder, p.port_class + ".h"), lambda p=p: header_text(p)))
        files.append((os.path.join(source_dir, p.port_class + ".cpp"), lambda p=p: source_text(p)))
    return files


def read_checked(options):
    protocols = parse_table(options.table)
    signatures = read_signatures(options.signatures) if options.signatures else None
    check_protocols(options.table, protocols, signatures)
    return protocols


def add_signatures_option(parser):
    parser.add_argument("--signatures", help="the connector signature table to check behaviours against")


def main(argv):
    return run(argv, __doc__.splitlines()[0], read_checked, outputs, add_signatures_option)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
