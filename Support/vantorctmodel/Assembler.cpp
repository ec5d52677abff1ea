// The assembler: two passes over the text, the first placing every line and its labels,
// the second encoding with all labels known. Every line's size is fixed in the first pass.
// The second pass also notes where each line's bytes went, for the listing. Whatever
// would fail only when the program runs, or that the loader would refuse, is refused at
// its line: segments that overlap, wrap past the top of the address space or are more than
// a program file holds, and entry, vector base and branch targets that are no instruction
// address.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <iomanip>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "Support/vantorctmodel/Isa.h"
#include "Support/vantorctmodel/Program.h"

namespace vantorct {

namespace {

struct AssemblyError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

std::string trim(const std::string& text)
{
    size_t start = 0, end = text.size();
    while (start < end && std::isspace(static_cast<unsigned char>(text[start])))
        ++start;
    while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(start, end - start);
}

std::string lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isIdentifier(const std::string& text)
{
    if (text.empty() || !(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_' || text[0] == '.'))
        return false;
    for (char c : text)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'))
            return false;
    return true;
}

// Where a comment (';' or "//") starts outside a quoted text, or npos.
size_t commentStart(const std::string& text)
{
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted && c == '\\') {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == ';' || (c == '/' && i + 1 < text.size() && text[i + 1] == '/'))) {
            return i;
        }
    }
    return std::string::npos;
}

// Operands split at commas outside brackets.
std::vector<std::string> splitOperands(const std::string& text)
{
    std::vector<std::string> operands;
    std::string current;
    int depth = 0;
    for (char c : text) {
        if (c == '[')
            ++depth;
        else if (c == ']')
            --depth;
        if (c == ',' && depth == 0) {
            operands.push_back(trim(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!trim(current).empty() || !operands.empty())
        operands.push_back(trim(current));
    return operands;
}

class Assembler
{
public:
    explicit Assembler(const std::string& source) { splitLines(source); }

    ProgramImage run(std::string* listing = nullptr)
    {
        pass(false);
        pass(true);
        if (listing)
            list(*listing);
        ProgramImage image;
        image.segments = segments;
        image.segments.erase(std::remove_if(image.segments.begin(), image.segments.end(),
                                            [](const Segment& s) { return s.bytes.empty(); }),
                             image.segments.end());
        const uint64_t origin = image.segments.empty() ? 0 : image.segments.front().address;
        image.entry = entry ? *entry : defaultEntry();
        image.vectorBase = vectors ? *vectors : origin;
        return image;
    }

private:
    struct Line
    {
        unsigned number;
        std::string text;
        std::string source;
        // Where the second pass put its bytes: the address and the segment's range.
        uint64_t address = 0;
        size_t segment = 0;
        size_t offset = 0;
        size_t length = 0;
    };

    void splitLines(const std::string& source)
    {
        std::istringstream in(source);
        std::string text;
        unsigned number = 0;
        while (std::getline(in, text)) {
            ++number;
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
            const std::string source = text;
            const size_t comment = commentStart(text);
            if (comment != std::string::npos)
                text.erase(comment);
            lines.push_back({number, trim(text), source});
        }
    }

    // The bytes of a segment placed before the current one, first to last, and the line of
    // its first bytes.
    struct Span
    {
        uint64_t first;
        uint64_t last;
        unsigned line;
    };

    void pass(bool encoding)
    {
        emitting = encoding;
        segments.assign(1, Segment());
        address = 0;
        placed.clear();
        startSegment();
        for (Line& line : lines) {
            current = line.number;
            std::string text = line.text;
            const size_t colon = text.find(':');
            if (colon != std::string::npos && text.find('"') > colon && isIdentifier(trim(text.substr(0, colon)))) {
                defineLabel(trim(text.substr(0, colon)));
                text = trim(text.substr(colon + 1));
            }
            line.address = address;
            line.segment = segments.size() - 1;
            line.offset = segments.back().bytes.size();
            if (!text.empty())
                statement(text);
            if (line.segment != segments.size() - 1) {  // an .org: its bytes start the new segment
                line.segment = segments.size() - 1;
                line.offset = 0;
            }
            line.length = segments.back().bytes.size() - line.offset;
        }
        closeSegment();
    }

    // Without .entry the program starts at its first segment, which must then hold an
    // instruction address: refused at the line of that segment's first bytes.
    uint64_t defaultEntry()
    {
        if (placed.empty())
            return 0;
        current = placed.front().line;
        return instructionTarget(placed.front().first, "entry (the first segment's address)");
    }

    // Each line with the address and bytes it produced, 8 bytes a row, then the labels.
    void list(std::string& listing) const
    {
        std::ostringstream out;
        out << std::hex << std::setfill('0');
        for (const Line& line : lines) {
            const std::vector<uint8_t>& bytes = segments[line.segment].bytes;
            size_t done = 0;
            do {
                const size_t row = std::min<size_t>(8, line.length - done);
                if (line.length == 0) {
                    out << std::string(16 + 2 + 16, ' ');
                } else {
                    uint64_t word = 0;
                    for (size_t i = 0; i < row; ++i)
                        word |= uint64_t(bytes[line.offset + done + i]) << (8 * i);
                    out << std::setw(16) << line.address + done << "  " << std::setw(2 * int(row)) << word;
                    if (done == 0)
                        out << std::string(2 * (8 - row), ' ');
                }
                if (done == 0)
                    out << "  " << std::dec << std::setfill(' ') << std::setw(5) << line.number << "  " << line.source
                        << std::hex << std::setfill('0');
                out << "\n";
                done += row;
            } while (done < line.length);
        }
        std::vector<std::pair<uint64_t, std::string>> byAddress;
        for (const auto& label : labels)
            byAddress.emplace_back(label.second, label.first);
        std::sort(byAddress.begin(), byAddress.end());
        out << "\nLabels:\n";
        for (const auto& label : byAddress)
            out << std::setw(16) << label.first << "  " << label.second << "\n";
        listing = out.str();
    }

    [[noreturn]] void fail(const std::string& message) const
    {
        throw AssemblyError("line " + std::to_string(current) + ": " + message);
    }

    void defineLabel(const std::string& name)
    {
        if (emitting)
            return;
        if (!labels.emplace(name, address).second)
            fail("label '" + name + "' is defined twice");
    }

    uint64_t number(const std::string& text) const
    {
        std::string digits = text;
        bool negative = false;
        if (!digits.empty() && digits[0] == '-') {
            negative = true;
            digits.erase(0, 1);
        }
        if (digits.empty() || !std::isdigit(static_cast<unsigned char>(digits[0])))
            fail("'" + text + "' is not a number");
        errno = 0;
        char* end = nullptr;
        const uint64_t magnitude = std::strtoull(digits.c_str(), &end, 0);
        if (*end != '\0' || errno == ERANGE)
            fail("'" + text + "' is not a number");
        return negative ? uint64_t(0) - magnitude : magnitude;
    }

    // A number or a label; labels are taken as 0 in the first pass.
    uint64_t value(std::string text) const
    {
        text = trim(text);
        if (!text.empty() && text[0] == '#')
            text = trim(text.substr(1));
        if (isIdentifier(text) && !isRegisterName(text)) {
            auto found = labels.find(text);
            if (found != labels.end())
                return found->second;
            if (emitting)
                fail("label '" + text + "' is not defined");
            return 0;
        }
        return number(text);
    }

    bool isLabelOperand(std::string text) const
    {
        text = trim(text);
        if (!text.empty() && text[0] == '#')
            text = trim(text.substr(1));
        return isIdentifier(text) && !isRegisterName(text);
    }

    static bool isRegisterName(const std::string& text)
    {
        const std::string name = lower(text);
        if (name.size() < 2 || name.size() > 3 || name[0] != 'r')
            return false;
        for (size_t i = 1; i < name.size(); ++i)
            if (!std::isdigit(static_cast<unsigned char>(name[i])))
                return false;
        return std::atoi(name.c_str() + 1) < int(RegisterCount);
    }

    uint8_t registerOperand(const std::string& text) const
    {
        if (!isRegisterName(trim(text)))
            fail("'" + text + "' is not a register (r0 to r15)");
        return uint8_t(std::atoi(trim(text).c_str() + 1));
    }

    int32_t immediate32(const std::string& text) const
    {
        const int64_t v = int64_t(value(text));
        if (v < INT32_MIN || v > INT32_MAX)
            fail("'" + text + "' does not fit a signed 32-bit immediate");
        return int32_t(v);
    }

    void expectOperands(const std::vector<std::string>& operands, size_t count, const std::string& mnemonic) const
    {
        if (operands.size() != count)
            fail("'" + mnemonic + "' takes " + std::to_string(count) + " operand(s)");
    }

    void startSegment()
    {
        segmentStart = address;
        segmentLine = 0;
        atTop = false;
    }

    // The bytes so far of the current segment go to the spans the next ones must keep out of.
    void closeSegment()
    {
        if (segmentLine != 0)
            placed.push_back({segmentStart, address - 1, segmentLine});
    }

    static std::string hex(uint64_t v)
    {
        std::ostringstream out;
        out << "0x" << std::hex << v;
        return out.str();
    }

    // `bytes` (at least 1) at the current address: they must neither run past the top of
    // the address space nor land on a segment placed before, and the segment they start or
    // grow must fit a program file.
    void place(unsigned bytes)
    {
        if (atTop || bytes - 1 > ~uint64_t(0) - address)
            fail("the segment at " + hex(segmentStart) + " wraps past the top of the address space");
        if (segmentLine == 0 && placed.size() == MaxSegments)
            fail("segment " + std::to_string(MaxSegments + 1) + " is more than a program file holds (" +
                 std::to_string(MaxSegments) + " segments)");
        if (address - segmentStart + bytes > MaxSegmentBytes)
            fail("the segment at " + hex(segmentStart) + " is longer than a program file holds (" +
                 std::to_string(MaxSegmentBytes >> 20) + " MiB)");
        const uint64_t last = address + (bytes - 1);
        for (const Span& span : placed)
            if (address <= span.last && span.first <= last)
                fail("the bytes at " + hex(address) + " overlap the segment of line " + std::to_string(span.line) +
                     " (" + hex(span.first) + " to " + hex(span.last) + ")");
        if (segmentLine == 0)
            segmentLine = current;
        atTop = last == ~uint64_t(0);
    }

    void emitBytes(uint64_t data, unsigned bytes)
    {
        place(bytes);
        if (emitting)
            for (unsigned i = 0; i < bytes; ++i)
                segments.back().bytes.push_back(uint8_t(data >> (8 * i)));
        address += bytes;
    }

    void emit(uint8_t opcode, uint8_t rd, uint8_t rs, uint8_t rt, uint8_t modifier, int32_t imm)
    {
        emitBytes(encode(Instruction{opcode, rd, rs, rt, modifier, imm}), InstructionBytes);
    }

    void statement(const std::string& text)
    {
        const size_t space = text.find_first_of(" \t");
        const std::string mnemonic = lower(text.substr(0, space));
        if (mnemonic == ".ascii" || mnemonic == ".asciz") {
            const std::string bytes = quotedText(trim(space == std::string::npos ? std::string() : text.substr(space)));
            for (char c : bytes)
                emitBytes(uint8_t(c), 1);
            if (mnemonic == ".asciz")
                emitBytes(0, 1);
            return;
        }
        const std::vector<std::string> operands =
            splitOperands(space == std::string::npos ? std::string() : text.substr(space + 1));
        if (mnemonic[0] == '.')
            directive(mnemonic, operands);
        else
            instruction(mnemonic, operands);
    }

    void directive(const std::string& name, const std::vector<std::string>& operands)
    {
        if (name == ".org") {
            expectOperands(operands, 1, name);
            closeSegment();
            address = number(operands[0]);
            startSegment();
            if (segments.back().bytes.empty()) {
                segments.back().address = address;
            } else {
                segments.emplace_back();
                segments.back().address = address;
            }
        } else if (name == ".entry" || name == ".vectors") {
            expectOperands(operands, 1, name);
            // Labels are known in the second pass, which resolves the operand at this line.
            if (!emitting)
                return;
            const uint64_t target = value(operands[0]);
            if (name == ".entry")
                entry = instructionTarget(target, "entry target");
            else
                vectors = instructionTarget(target, "vector base");
        } else if (name == ".dword") {
            if (operands.empty())
                fail("'.dword' takes at least one value");
            for (const std::string& operand : operands)
                emitBytes(value(operand), 8);
        } else {
            fail("unknown directive '" + name + "'");
        }
    }

    // The bytes of "TEXT" with the escapes \n \r \t \0 \\ \" and \xHH.
    std::string quotedText(const std::string& operand) const
    {
        if (operand.size() < 2 || operand.front() != '"' || operand.back() != '"')
            fail("'.ascii' and '.asciz' take one text in double quotes");
        std::string bytes;
        for (size_t i = 1; i + 1 < operand.size(); ++i) {
            char c = operand[i];
            if (c == '"')
                fail("a '\"' inside a text is written '\\\"'");
            if (c == '\\') {
                if (++i + 1 >= operand.size())
                    fail("a text ends in '\\'");
                c = operand[i];
                static const std::map<char, char> escapes = {
                    {'n', '\n'}, {'r', '\r'}, {'t', '\t'}, {'0', '\0'}, {'\\', '\\'}, {'"', '"'}};
                auto found = escapes.find(c);
                if (found != escapes.end()) {
                    c = found->second;
                } else if (c == 'x' && i + 3 < operand.size() && std::isxdigit(static_cast<unsigned char>(operand[i + 1])) &&
                           std::isxdigit(static_cast<unsigned char>(operand[i + 2]))) {
                    c = char(std::stoi(operand.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    fail(std::string("unknown escape '\\") + c + "' in a text");
                }
            }
            bytes += c;
        }
        return bytes;
    }

    static bool opcodeFor(const std::string& name, const std::map<std::string, uint8_t>& table, uint8_t& out)
    {
        auto found = table.find(name);
        if (found == table.end())
            return false;
        out = found->second;
        return true;
    }

    void instruction(const std::string& mnemonic, const std::vector<std::string>& operands)
    {
        if (address % InstructionBytes != 0)
            fail("instruction at an address that is not a multiple of 8");
        static const std::map<std::string, uint8_t> alu = {
            {"add", OP_ADD}, {"sub", OP_SUB}, {"and", OP_AND}, {"or", OP_OR}, {"xor", OP_XOR}};
        uint8_t opcode = 0;
        if (opcodeFor(mnemonic, alu, opcode)) {
            expectOperands(operands, 3, mnemonic);
            secondOperand(opcode, registerOperand(operands[0]), registerOperand(operands[1]), operands[2]);
        } else if (mnemonic == "cmp") {
            expectOperands(operands, 2, mnemonic);
            secondOperand(OP_CMP, 0, registerOperand(operands[0]), operands[1]);
        } else if (mnemonic == "mov") {
            expectOperands(operands, 2, mnemonic);
            move(registerOperand(operands[0]), operands[1]);
        } else if (mnemonic == "movz" || mnemonic == "movh") {
            expectOperands(operands, 2, mnemonic);
            const uint64_t v = value(operands[1]);
            if (v > UINT32_MAX)
                fail("'" + operands[1] + "' does not fit an unsigned 32-bit immediate");
            emit(mnemonic == "movz" ? OP_MOVZ : OP_MOVH, registerOperand(operands[0]), 0, 0, 0, int32_t(uint32_t(v)));
        } else if (mnemonic[0] == 'b' && branchCondition(mnemonic.substr(1), opcode)) {
            expectOperands(operands, 1, mnemonic);
            const uint64_t target = value(operands[0]);
            const int64_t offset = int64_t(target - address);
            if (emitting && (offset < INT32_MIN || offset > INT32_MAX))
                fail("branch target out of reach");
            if (emitting)
                instructionTarget(target, "branch target");
            emit(OP_B, 0, 0, 0, opcode, int32_t(offset));
        } else if (mnemonic.compare(0, 2, "ld") == 0 || mnemonic.compare(0, 2, "st") == 0) {
            memoryAccess(mnemonic, operands);
        } else if (mnemonic == "nop" || mnemonic == "wfi" || mnemonic == "eret") {
            expectOperands(operands, 0, mnemonic);
            emit(mnemonic == "nop" ? OP_NOP : mnemonic == "wfi" ? OP_WFI : OP_ERET, 0, 0, 0, 0, 0);
        } else if (mnemonic == "svc") {
            expectOperands(operands, 1, mnemonic);
            emit(OP_SVC, 0, 0, 0, 0, immediate32(operands[0]));
        } else {
            fail("unknown instruction '" + mnemonic + "'");
        }
    }

    // An address execution goes to (the vector base too: vectors lie 8 bytes apart from
    // it): instructions lie at multiples of 8.
    uint64_t instructionTarget(uint64_t target, const char* what) const
    {
        if (target % InstructionBytes != 0)
            fail(std::string(what) + " " + hex(target) + " is not a multiple of 8");
        return target;
    }

    static bool branchCondition(const std::string& suffix, uint8_t& condition)
    {
        std::string name = !suffix.empty() && suffix[0] == '.' ? suffix.substr(1) : suffix;
        if (name == "al")
            name.clear();
        for (uint8_t c = 0; c < COND_COUNT; ++c)
            if (name == conditionName(c)) {
                condition = c;
                return true;
            }
        return false;
    }

    void secondOperand(uint8_t opcode, uint8_t rd, uint8_t rs, const std::string& operand)
    {
        if (isRegisterName(trim(operand)))
            emit(opcode, rd, rs, registerOperand(operand), 0, 0);
        else
            emit(opcode, rd, rs, 0, MOD_IMMEDIATE, immediate32(operand));
    }

    // mov rd, rs; mov rd, #value in one word when it fits 32 bits, else (and always for a
    // label) movz and movh.
    void move(uint8_t rd, const std::string& operand)
    {
        if (isRegisterName(trim(operand))) {
            emit(OP_ADD, rd, registerOperand(operand), 0, MOD_IMMEDIATE, 0);
            return;
        }
        const uint64_t v = value(operand);
        if (!isLabelOperand(operand) && int64_t(v) >= INT32_MIN && int64_t(v) <= INT32_MAX) {
            emit(OP_MOV, rd, 0, 0, 0, int32_t(v));
        } else if (!isLabelOperand(operand) && v <= UINT32_MAX) {
            emit(OP_MOVZ, rd, 0, 0, 0, int32_t(uint32_t(v)));
        } else {
            emit(OP_MOVZ, rd, 0, 0, 0, int32_t(uint32_t(v)));
            emit(OP_MOVH, rd, 0, 0, 0, int32_t(uint32_t(v >> 32)));
        }
    }

    // ld1 to ld8 and st1 to st8, optionally with .ns and .u: rd, [rs] or rd, [rs, offset].
    void memoryAccess(const std::string& mnemonic, const std::vector<std::string>& operands)
    {
        std::vector<std::string> parts;
        std::istringstream split(mnemonic);
        for (std::string part; std::getline(split, part, '.');)
            parts.push_back(part);
        static const std::map<std::string, uint8_t> accesses = {
            {"ld1", OP_LD1}, {"ld2", OP_LD2}, {"ld4", OP_LD4}, {"ld8", OP_LD8},
            {"st1", OP_ST1}, {"st2", OP_ST2}, {"st4", OP_ST4}, {"st8", OP_ST8}};
        uint8_t opcode = 0;
        if (parts.empty() || !opcodeFor(parts[0], accesses, opcode))
            fail("unknown instruction '" + mnemonic + "'");
        uint8_t modifier = 0;
        for (size_t i = 1; i < parts.size(); ++i) {
            if (parts[i] == "ns")
                modifier |= MOD_NON_SECURE;
            else if (parts[i] == "u")
                modifier |= MOD_UNPRIVILEGED;
            else
                fail("unknown access attribute '." + parts[i] + "' (.ns or .u)");
        }
        expectOperands(operands, 2, mnemonic);
        const std::string memory = trim(operands[1]);
        if (memory.size() < 3 || memory.front() != '[' || memory.back() != ']')
            fail("'" + operands[1] + "' is not a memory operand ([rN] or [rN, offset])");
        const std::vector<std::string> inside = splitOperands(memory.substr(1, memory.size() - 2));
        if (inside.empty() || inside.size() > 2)
            fail("'" + operands[1] + "' is not a memory operand ([rN] or [rN, offset])");
        const int32_t offset = inside.size() == 2 ? immediate32(inside[1]) : 0;
        emit(opcode, registerOperand(operands[0]), registerOperand(inside[0]), 0, modifier, offset);
    }

    std::vector<Line> lines;
    std::map<std::string, uint64_t> labels;
    std::vector<Segment> segments;
    std::optional<uint64_t> entry;
    std::optional<uint64_t> vectors;
    std::vector<Span> placed;
    uint64_t segmentStart = 0;
    unsigned segmentLine = 0;  // the line of the current segment's first bytes; 0 while it has none
    bool atTop = false;        // the current segment's last byte is the address space's last
    uint64_t address = 0;
    unsigned current = 0;
    bool emitting = false;
};

}  // namespace

bool assemble(const std::string& source, ProgramImage& image, std::string& error, std::string* listing)
{
    try {
        image = Assembler(source).run(listing);
        return true;
    } catch (const AssemblyError& failure) {
        error = failure.what();
        return false;
    }
}

}  // namespace vantorct
