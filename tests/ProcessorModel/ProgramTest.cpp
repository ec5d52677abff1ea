// The assembler's text form, the disassembly and the program file of the script-driven
// cores.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/vantorctmodel/Isa.h"
#include "Support/vantorctmodel/Program.h"

namespace {

using namespace vantorct;

std::vector<uint64_t> words(const ProgramImage& image, size_t segment = 0)
{
    std::vector<uint64_t> out;
    const std::vector<uint8_t>& bytes = image.segments.at(segment).bytes;
    for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        uint64_t word = 0;
        for (int b = 0; b < 8; ++b)
            word |= uint64_t(bytes[at + b]) << (8 * b);
        out.push_back(word);
    }
    return out;
}

TEST(Assembler, EncodesEveryFormAndItsDisassemblyReadsBack)
{
    const char* source = R"(
        .org 0x80000000
        .entry go
        .vectors 0x80000000
go:     mov r1, #-2
        mov r2, 0xFFFFFFFF
        mov r3, #0x123456789
        mov r4, go
        add r5, r1, r2
        sub r5, r5, #3
        and r6, r5, r1
        or r6, r6, #0x10
        xor r7, r6, r6
        cmp r7, #0
        bne go
        ld8.ns.u r8, [r1, #-8]
        st2 r8, [r2]
        wfi
        svc #0
        eret
        nop
        .dword 0x1122334455667788
)";
    ProgramImage image;
    std::string error;
    ASSERT_TRUE(assemble(source, image, error)) << error;
    EXPECT_EQ(image.entry, 0x80000000u);
    EXPECT_EQ(image.vectorBase, 0x80000000u);
    ASSERT_EQ(image.segments.size(), 1u);
    EXPECT_EQ(image.segments[0].address, 0x80000000u);
    const std::vector<uint64_t> w = words(image);
    const std::vector<std::string> expected = {
        "mov r1, #-2", "movz r2, #0xffffffff", "movz r3, #0x23456789", "movh r3, #1", "movz r4, #0x80000000",
        "movh r4, #0", "add r5, r1, r2", "sub r5, r5, #3", "and r6, r5, r1", "or r6, r6, #16", "xor r7, r6, r6",
        "cmp r7, #0", "bne 0x80000000", "ld8.ns.u r8, [r1, #-8]", "st2 r8, [r2]", "wfi", "svc #0", "eret", "nop",
        ".dword 0x1122334455667788"};
    ASSERT_EQ(w.size(), expected.size());
    for (size_t i = 0; i < w.size(); ++i)
        EXPECT_EQ(disassemble(w[i], 0x80000000 + 8 * i), expected[i]) << "word " << i;
}

TEST(Assembler, RefusesBadTextNamingTheLine)
{
    const struct
    {
        const char* source;
        const char* message;
    } cases[] = {
        {"nop\nfrob r1\n", "line 2: unknown instruction 'frob'"},
        {"add r1, r2\n", "line 1: 'add' takes 3 operand(s)"},
        {"mov r16, #1\n", "line 1: 'r16' is not a register (r0 to r15)"},
        {"b nowhere\n", "line 1: label 'nowhere' is not defined"},
        {"a: nop\na: nop\n", "line 2: label 'a' is defined twice"},
        {"add r1, r2, #0x100000000\n", "line 1: '#0x100000000' does not fit a signed 32-bit immediate"},
        {"ld4.x r1, [r2]\n", "line 1: unknown access attribute '.x' (.ns or .u)"},
        {"st4 r1, r2\n", "line 1: 'r2' is not a memory operand ([rN] or [rN, offset])"},
        {".org 4\nnop\n", "line 2: instruction at an address that is not a multiple of 8"},
        {".section x\n", "line 1: unknown directive '.section'"},
        {"mov r1, #12abc\n", "line 1: '12abc' is not a number"},
        {".ascii hello\n", "line 1: '.ascii' and '.asciz' take one text in double quotes"},
        {".asciz \"a\"b\"\n", "line 1: a '\"' inside a text is written '\\\"'"},
        {".ascii \"\\q\"\n", "line 1: unknown escape '\\q' in a text"},
        {".ascii \"ab\\\"\n", "line 1: a text ends in '\\'"},
        {".ascii \"ab\"\nnop\n", "line 2: instruction at an address that is not a multiple of 8"},
    };
    for (const auto& c : cases) {
        ProgramImage image;
        std::string error;
        EXPECT_FALSE(assemble(c.source, image, error)) << c.source;
        EXPECT_EQ(error, c.message) << c.source;
    }
}

// Texts keep what looks like comments, labels and operand commas, and the listing shows
// where every line went.
TEST(Assembler, TextsAndTheListing)
{
    const char* source = ".org 0x1000\n"
                         "go:     nop             ; start\n"
                         "msg:    .ascii \"a;b, c: // d\\n\"  ; text\n"
                         "        .asciz \"\\x41\\t\\\"\\\\\\0\"\n";
    ProgramImage image;
    std::string error, listing;
    ASSERT_TRUE(assemble(source, image, error, &listing)) << error;
    ASSERT_EQ(image.segments.size(), 1u);
    const std::vector<uint8_t>& bytes = image.segments[0].bytes;
    const std::string text(bytes.begin() + 8, bytes.end());
    EXPECT_EQ(text, std::string("a;b, c: // d\nA\t\"\\\0\0", 19));
    EXPECT_EQ(listing,
              "                                        1  .org 0x1000\n"
              "0000000000001000  0000000000000001      2  go:     nop             ; start\n"
              "0000000000001008  203a63202c623b61      3  msg:    .ascii \"a;b, c: // d\\n\"  ; text\n"
              "0000000000001010  0a64202f2f\n"
              "0000000000001015  00005c220941          4          .asciz \"\\x41\\t\\\"\\\\\\0\"\n"
              "\n"
              "Labels:\n"
              "0000000000001000  go\n"
              "0000000000001008  msg\n");
}

TEST(ProgramFile, RoundTripsAndRefusesDamagedFiles)
{
    ProgramImage image;
    std::string error;
    ASSERT_TRUE(assemble(".org 0x100\nnop\n.org 0x2000\n.entry 0x2000\nwfi\n", image, error)) << error;
    ASSERT_EQ(image.segments.size(), 2u);
    const std::vector<uint8_t> bytes = serialise(image);
    ProgramImage back;
    ASSERT_TRUE(parseProgram(bytes, back, error)) << error;
    EXPECT_EQ(back.entry, 0x2000u);
    EXPECT_EQ(back.vectorBase, 0x100u);
    EXPECT_EQ(back.segments[1].address, 0x2000u);
    EXPECT_EQ(back.segments[1].bytes, image.segments[1].bytes);

    auto damaged = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> copy = bytes;
        copy[at] = value;
        return copy;
    };
    const struct
    {
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20), "not a program file (no \"HCTP\" header)"},
        {damaged(0, 'X'), "not a program file (no \"HCTP\" header)"},
        {damaged(4, 2), "program file version 2 is not supported (1 is)"},
        {damaged(25, 0x20), "program file declares 8194 segments (at most 4096)"},
        {damaged(24, 3), "program file ends inside the header of segment 2"},
        {damaged(40, 0xFF), "segment 0 is longer than the rest of the program file"},
        {std::vector<uint8_t>(bytes.begin(), bytes.end() - 1), "segment 1 is longer than the rest of the program file"},
    };
    for (const auto& c : cases) {
        ProgramImage refused;
        EXPECT_FALSE(parseProgram(c.bytes, refused, error));
        EXPECT_EQ(error, c.message);
    }
}

}  // namespace
