// The disassembler facet on a core's instance whose memory facet serves the bytes to
// disassemble.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InstanceRig.h"
#include "Quenta/Facets/QuentaInstanceDisassembler.h"
#include "Quenta/Facets/QuentaInstanceMemory.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

// A core's memory, byte i of each read holding 0x10 + i, and a disassembler of two modes that writes
// one line per two bytes and keeps what it was given.
struct Disassembling
{
    // The arguments of one readMemory call, kept so that a case can show how the facet turned a
    // request into a read, or that it read nothing at all.
    struct Read
    {
        uint64_t address;
        uint64_t byteWidth;
        uint64_t count;
    };
    std::vector<Read> reads;
    // What the disassembly delegate was given once the facet had settled the mode and read the
    // memory. The words are copied, so they can be inspected after the call.
    struct Disassembly
    {
        uint64_t address;
        std::string mode;
        std::vector<uint64_t> data;
        uint64_t count;
        uint64_t maxAddr;
    };
    std::vector<Disassembly> disassemblies;
    // One summary text per disassembleOpcode call: the mode, the number of opcode words and the
    // number of context entries.
    std::vector<std::string> opcodes;
    // The result of currentMode, disassemble and disassembleOpcode. readMemory ignores it, so
    // setting an error here fails the disassembler while its memory reads still succeed.
    QuentaErrorCode code = E_ok;

    QuentaErrorCode readMemory(const MemorySpaceInfo&, uint64_t address, uint64_t byteWidth, uint64_t count,
                               const QuentaValueMap&, MemoryReadResult& result)
    {
        reads.push_back({address, byteWidth, count});
        // Rounds up to whole 64-bit words: 16 bytes take 2 words and 1 byte takes 1. The words
        // must start at zero because the loop only ORs bytes into them.
        result.data.assign((count + 7) / 8, 0);
        // Byte 0 goes to the lowest bits of a word. Byte 8 starts the second word, so 16 bytes
        // give 0x1716151413121110 and 0x1f1e1d1c1b1a1918.
        for (uint64_t i = 0; i < count; ++i)
            result.data[i / 8] |= uint64_t(0x10 + i) << (8 * (i % 8));
        return E_ok;
    }
    QuentaErrorCode currentMode(std::string& mode)
    {
        // The mode is filled in even when code is an error, so a failing case shows that the facet
        // goes by the code and not by the text.
        mode = "T32";
        return code;
    }
    // Writes the same three lines whatever count and maxAddr say, so a case sees whether the facet
    // trims or alters what the owner returns. The lines are also there when code is an error.
    QuentaErrorCode disassemble(uint64_t address, const std::string& mode, const MemoryReadResult& memory,
                                uint64_t count, uint64_t maxAddr, std::vector<DisassemblyLine>& lines)
    {
        disassemblies.push_back({address, mode, memory.data, count, maxAddr});
        lines.push_back({address, "1110", "mov r0, r1"});
        // std::to_string writes decimal, so address 0x100 gives the text "b 0x256".
        lines.push_back({address + 2, "1312", "b 0x" + std::to_string(address)});
        lines.push_back({address + 4, "", ""});
        return code;
    }
    QuentaErrorCode disassembleOpcode(const std::vector<uint64_t>& opcode, uint64_t address, const std::string& mode,
                                      const QuentaValueMap& context, DisassemblyLine& line)
    {
        opcodes.push_back(mode + " " + std::to_string(opcode.size()) + " words, context " +
                          std::to_string(context.size()));
        // The first opcode word is shown in decimal, 0x4770 as 18288. The check for an empty
        // opcode is needed because opcode[0] of an empty vector must not be read.
        line = {address, std::to_string(opcode.empty() ? 0 : opcode[0]), "nop"};
        return code;
    }
};

struct DisassemblerFacet : TwoInstances
{
    Disassembling owner;
    // Can be bound here because the base TwoInstances is constructed before the members, so target
    // exists already.
    QuentaInstanceDisassembler& facet = *target->getBuilder()->getQuentaInstanceDisassembler();

    // Sets up the memory only. The disassembler has no modes or delegates until a case calls
    // install(), which lets the last case test the bare facet.
    DisassemblerFacet()
    {
        // The one memory space of the target. The requests reach it as spaceId 0, and a case uses
        // spaceId 7 for a space that does not exist.
        target->getBuilder()->getQuentaInstanceMemory()->addMemorySpace("memory").readDelegate =
            QuentaInstanceMemory::ReadDelegate::bind(&owner, &Disassembling::readMemory);
    }
    Answer call(const std::string& method, const std::string& arguments = "{}")
    {
        return callOf(*caller, method, id, arguments);
    }
    // The order of the two modes matters, since getModes lists them as added. The current mode is
    // T32, the second one, so a facet that just took the first mode would be noticed.
    void install()
    {
        facet.addDisassemblyMode("A64", "64-bit instructions");
        facet.addDisassemblyMode("T32", "Thumb instructions");
        facet.setCurrentModeDelegate(
            QuentaInstanceDisassembler::CurrentModeDelegate::bind(&owner, &Disassembling::currentMode));
        facet.setDisassemblyDelegate(
            QuentaInstanceDisassembler::DisassemblyDelegate::bind(&owner, &Disassembling::disassemble));
        facet.setOpcodeDelegate(QuentaInstanceDisassembler::OpcodeDelegate::bind(&owner, &Disassembling::disassembleOpcode));
    }
};

}  // namespace

TEST_F(DisassemblerFacet, ModesAreListedInTheOrderAdded)
{
    // Without modes the list is empty and the call still succeeds.
    EXPECT_EQ(call("disassembler_getModes"), (Answer{E_ok, "[]"}));
    install();
    EXPECT_EQ(call("disassembler_getModes"),
              (Answer{E_ok, "[{\"name\":\"A64\",\"description\":\"64-bit instructions\"},"
                            "{\"name\":\"T32\",\"description\":\"Thumb instructions\"}]"}));
    EXPECT_EQ(call("disassembler_getCurrentMode"), (Answer{E_ok, "\"T32\""}));
}

TEST_F(DisassemblerFacet, ArgumentsAreCheckedInTheirOrderBeforeMemoryIsRead)
{
    install();
    // Each row fails at one step, which fixes the order of the checks. The first row also lacks a
    // mode, yet the zero count is reported. Rows four and five show that a mode must match
    // exactly: neither another case nor a trailing space is accepted.
    const struct
    {
        const char* arguments;
        QuentaErrorCode code;
        const char* message;
    } cases[] = {
        {"{spaceId:0, address:0, count:0}", E_data_size_error, "Count must be non-zero"},
        {"{spaceId:0, address:0, count:1}", E_missing_mandatory_argument, "Missing mandatory argument."},
        {"{spaceId:0, address:0, count:1, attrib:5, mode:'A64'}", E_argument_type_mismatch, ""},
        {"{spaceId:0, address:0, count:1, mode:'a64'}", E_unknown_disassembly_mode, "mode is not supported"},
        {"{spaceId:0, address:0, count:1, mode:'A64 '}", E_unknown_disassembly_mode, "mode is not supported"},
        {"{address:0, count:1, mode:'A64'}", E_missing_mandatory_argument, "Missing mandatory argument."},
    };
    for (const auto& c : cases) {
        const Answer answer = call("disassembler_getDisassembly", c.arguments);
        EXPECT_EQ(answer.code, c.code) << c.arguments << " " << answer;
        // Compares only as many characters as the expected message has, so an answer may go on
        // after it.
        EXPECT_EQ(answer.text.substr(0, std::string(c.message).size()), c.message) << c.arguments;
    }
    EXPECT_EQ(call("disassembler_disassembleOpcode", "{address:0, opcode:[1], mode:'t32'}"),
              (Answer{E_unknown_disassembly_mode, "mode is not supported"}));
    // Holds for all requests above together: none of them got as far as reading memory or calling
    // the owner.
    EXPECT_TRUE(owner.reads.empty());
    EXPECT_TRUE(owner.disassemblies.empty());
    EXPECT_TRUE(owner.opcodes.empty());
}

TEST_F(DisassemblerFacet, CountBytesAreReadOneWideAndTheOwnersLinesReachTheClientUnchanged)
{
    install();
    // attrib may be given as an object; the case before shows that a number is refused.
    EXPECT_EQ(call("disassembler_getDisassembly", "{spaceId:0, address:0x100, count:16, mode:'Current', attrib:{}}"),
              (Answer{E_ok, "[{\"addr\":256,\"opcode\":\"1110\",\"disass\":\"mov r0, r1\"},"
                            "{\"addr\":258,\"opcode\":\"1312\",\"disass\":\"b 0x256\"},"
                            "{\"addr\":260,\"opcode\":\"\",\"disass\":\"\"}]"}));
    ASSERT_EQ(owner.reads.size(), 1u);
    EXPECT_EQ(owner.reads[0].address, 0x100u);
    // A byte width of 1 makes count a number of bytes, so 16 is passed on as it is.
    EXPECT_EQ(owner.reads[0].byteWidth, 1u);
    EXPECT_EQ(owner.reads[0].count, 16u);
    ASSERT_EQ(owner.disassemblies.size(), 1u);
    // Refers into the vector, and the next successful request appends to it. It must not be used
    // after that, since growth may move the elements.
    const Disassembling::Disassembly& given = owner.disassemblies[0];
    EXPECT_EQ(given.mode, "T32") << "Current is the current mode";
    EXPECT_EQ(given.data, (std::vector<uint64_t>{0x1716151413121110, 0x1f1e1d1c1b1a1918}));
    EXPECT_EQ(given.count, 16u);
    // With maxAddr left out, the owner gets the largest 64-bit value as the limit; the next
    // request shows a given limit of 9 passed through.
    EXPECT_EQ(given.maxAddr, QUENTA_UINT64_MAX);

    EXPECT_EQ(call("disassembler_getDisassembly", "{spaceId:0, address:4, count:2, maxAddr:9, mode:'A64'}").code, E_ok);
    EXPECT_EQ(owner.disassemblies.back().maxAddr, 9u);
    EXPECT_EQ(owner.disassemblies.back().mode, "A64");

    // What the memory facet refuses reaches the owner as nothing read.
    EXPECT_EQ(call("disassembler_getDisassembly", "{spaceId:7, address:4, count:2, mode:'A64'}").code, E_ok);
    // The request still succeeds: a failed read does not stop the facet, so an owner has to cope
    // with fewer bytes than count promises, here none.
    EXPECT_TRUE(owner.disassemblies.back().data.empty());

    // 'Current' is resolved to T32 for single opcodes too, and the context object arrives as a map
    // with one entry.
    EXPECT_EQ(call("disassembler_disassembleOpcode", "{address:8, opcode:[0x4770], mode:'Current', context:{it:1}}"),
              (Answer{E_ok, "{\"addr\":8,\"opcode\":\"18288\",\"disass\":\"nop\"}"}));
    EXPECT_EQ(owner.opcodes, (std::vector<std::string>{"T32 1 words, context 1"}));

    // From here the owner's delegates fail. The client gets the owner's code with a text of the
    // facet, and none of the lines the owner had written.
    owner.code = E_io_error;
    EXPECT_EQ(call("disassembler_getDisassembly", "{spaceId:0, address:0, count:1, mode:'A64'}"),
              (Answer{E_io_error, "Failed to get the disassembly"}));
    EXPECT_EQ(call("disassembler_disassembleOpcode", "{address:0, opcode:[], mode:'A64'}"),
              (Answer{E_io_error, "Failed to get the current opcode disassembly"}));
    EXPECT_EQ(call("disassembler_getCurrentMode"), (Answer{E_io_error, "Failed to get the current disassembly mode"}));
}

TEST_F(DisassemblerFacet, AFacetNobodyConfiguredAnswersWhatItCan)
{
    // Modes and delegates are missing here, but the memory space is served by the constructor's
    // delegate.
    EXPECT_EQ(call("disassembler_getCurrentMode"),
              (Answer{E_not_implemented, "Failed to get the current disassembly mode"}));
    // 'Current' passes the mode check although no delegate can name the mode, so the request goes
    // on to read memory and fails only afterwards.
    EXPECT_EQ(call("disassembler_getDisassembly", "{spaceId:0, address:0, count:1, mode:'Current'}"),
              (Answer{E_not_implemented, "Failed to get the disassembly"}));
    EXPECT_EQ(owner.reads.size(), 1u) << "the memory is read first";
    // With no modes added, a mode given by name is unknown, which is a different error from the
    // missing delegate.
    EXPECT_EQ(call("disassembler_getDisassembly", "{spaceId:0, address:0, count:1, mode:'A64'}"),
              (Answer{E_unknown_disassembly_mode, "mode is not supported"}));
    EXPECT_EQ(call("disassembler_disassembleOpcode", "{address:0, opcode:[1], mode:'Current'}"),
              (Answer{E_not_implemented, "Failed to get the current opcode disassembly"}));
    EXPECT_EQ(call("disassembler_disassembleOpcode", "{address:0, opcode:[1], mode:'A64'}"),
              (Answer{E_unknown_disassembly_mode, "mode is not supported"}));

    // The result and found are two separate answers. 'Current' counts as found although the result
    // is E_not_implemented, while an unknown name gives E_ok with found false. A caller has to
    // look at both.
    bool found = true;
    std::string mode = "Current";
    EXPECT_EQ(facet.checkDisassemblyMode(mode, found), E_not_implemented);
    EXPECT_TRUE(found);
    mode = "T32";
    EXPECT_EQ(facet.checkDisassemblyMode(mode, found), E_ok);
    EXPECT_FALSE(found);
}
