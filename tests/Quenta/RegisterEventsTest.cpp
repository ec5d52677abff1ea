/*
 * Checks how an instance builder ties registers to event emitters, and how breakpoints and event
 * streams then reach those emitters. The fixture adds four registers while switching the read and
 * update events on and off, so that each register ends up with a different set of emitters, and
 * finalizes both events at the end. The tests then follow three paths: from an enabled event to
 * the stream that delivers its fields, from a register breakpoint to the emitters of its
 * directions, and from other breakpoints to the owner's delegates. The last tests use an emitter
 * class without a builder, for its own checks and for packing bytes into words.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InstanceRig.h"
#include "Quenta/Instance/QuentaInstanceBuilder.h"
#include "Quenta/Instance/QuentaRegisterEventEmitter.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

// A target whose registers R32 (32 bits) and R64 (64 bits) have a read event served by
// `reads`; R64 and WIDE (128 bits) have an update event served by `updates`; PLAIN has
// no event.
struct RegisterEvents : TwoInstances
{
    // This initializer runs before SetUp, so the base class must already have created `target`
    // when its construction ends.
    QuentaInstanceBuilder& builder = *target->getBuilder();
    // The builder records the addresses of these two emitters, so they have to stay in place while
    // it uses them.
    QuentaRegisterEventEmitterBase reads, updates;
    uint64_t r32 = 0, r64 = 0, wide = 0, plain = 0;

    // The order of the calls decides the outcome: a register takes the events in force when it is
    // added, and an event stays in force until it is reset. R32 comes before the update event is
    // set, R64 while both are in force, WIDE after the read event is reset, and PLAIN after both
    // are.
    void SetUp() override
    {
        builder.beginResourceGroup("Core", "");
        builder.setRegisterReadEvent("REG_READ", reads);
        r32 = builder.addRegister("R32", 32, "").getResource().info.rscId;
        builder.setRegisterUpdateEvent("REG_UPDATE", updates);
        r64 = builder.addRegister("R64", 64, "").getResource().info.rscId;
        builder.resetRegisterReadEvent();
        wide = builder.addRegister("WIDE", 128, "").getResource().info.rscId;
        builder.resetRegisterUpdateEvent();
        plain = builder.addRegister("PLAIN", 32, "").getResource().info.rscId;
        // Finalizing comes after the last register. Afterwards the emitters know their event
        // source id, their instance and the breakpoint facet.
        builder.finalizeRegisterReadEvent();
        builder.finalizeRegisterUpdateEvent();
    }
    BreakpointInfo registerBreakpoint(uint64_t bptId, uint64_t rscId, const std::string& rwMode)
    {
        BreakpointInfo breakpoint;
        breakpoint.bptId = bptId;
        breakpoint.type = "register";
        breakpoint.rscId = rscId;
        breakpoint.rwMode = rwMode;
        return breakpoint;
    }
    // Lists the ids in the order the emitter holds them, which is the order of adding.
    static std::vector<uint64_t> idsOf(const QuentaRegisterEventEmitterBase& emitter)
    {
        std::vector<uint64_t> ids;
        for (const BreakpointInfo& breakpoint : emitter.getBreakpoints())
            ids.push_back(breakpoint.bptId);
        return ids;
    }
};

// What the set and delete delegates of the owner were given.
struct OwnerBreakpoints
{
    // Type and mode are recorded as they arrive, so an empty mode leaves a trailing space, as in
    // "set code ".
    std::vector<std::string> calls;
    QuentaErrorCode set(BreakpointInfo& breakpoint)
    {
        calls.push_back("set " + breakpoint.type + " " + breakpoint.rwMode);
        return E_ok;
    }
    QuentaErrorCode remove(const BreakpointInfo& breakpoint)
    {
        calls.push_back("delete " + breakpoint.type + " " + breakpoint.rwMode);
        return E_ok;
    }
};

}  // namespace

TEST_F(RegisterEvents, FinalizationTellsEachEmitterItsSourceAndInstance)
{
    QuentaInstanceEvent& facet = *builder.getQuentaInstanceEvent();
    ASSERT_TRUE(facet.hasEventSource("REG_READ"));
    ASSERT_TRUE(facet.hasEventSource("REG_UPDATE"));
    // The breakpoint facet's hit source came first, with the first register event.
    EXPECT_TRUE(facet.hasEventSource("QUENTA_BREAKPOINT_HIT"));
    // With the hit source registered ahead of both, the read event gets id 1 and the update event
    // id 2.
    EXPECT_EQ(reads.getEventSourceId(), 1u);
    EXPECT_EQ(updates.getEventSourceId(), 2u);
    EXPECT_EQ(reads.getInstance(), target.get());
    EXPECT_EQ(updates.getInstance(), target.get());
    EXPECT_EQ(reads.getBreakpointFacet(), builder.getQuentaInstanceBreakpoint());
    EXPECT_EQ(updates.getBreakpointFacet(), builder.getQuentaInstanceBreakpoint());
    // The map has entries only for registers with at least one emitter: three of the four, with a
    // null pointer for a direction that has none.
    const auto& emitters = builder.getRegisterEmitters();
    ASSERT_EQ(emitters.size(), 3u);
    EXPECT_EQ(emitters.at(r32).read, &reads);
    EXPECT_EQ(emitters.at(r32).update, nullptr);
    EXPECT_EQ(emitters.at(r64).read, &reads);
    EXPECT_EQ(emitters.at(r64).update, &updates);
    EXPECT_EQ(emitters.at(wide).read, nullptr);
    EXPECT_EQ(emitters.at(wide).update, &updates);
    EXPECT_EQ(emitters.count(plain), 0u);
    // The sources as a client sees them.
    const Answer sources = callOf(*caller, "event_getEventSource", id, "{name:\"REG_UPDATE\"}");
    ASSERT_EQ(sources.code, E_ok) << sources;
    EXPECT_NE(sources.text.find("\"name\":\"OLD_VALUE\",\"type\":\"uint[]\""), std::string::npos) << sources.text;
}

TEST_F(RegisterEvents, AnEmitterMakesTheStreamsOfItsSourceAndCountsTheFieldsWanted)
{
    std::vector<std::string> delivered;
    // The list in parentheses names the fields wanted. The callback reads both with at(), which
    // would throw if either had not been delivered.
    caller->enableEvent("target.REG_READ(REGISTER+VALUE)",
                        [&delivered](const EventStreamInfo& stream, QuentaReceivedRequest& request) {
                            QuentaValueMap fields;
                            request.getArg("fields", fields);
                            delivered.push_back(stream.evSrcName + " " + std::to_string(fields.at("REGISTER").getAsU64(0)) +
                                                "=" + std::to_string(fields.at("VALUE").getAsU64(0)));
                        });
    // This is a reference into the emitter, so the same variable shows the changed counts after
    // the event is disabled.
    const std::vector<QuentaEventEmitterBase::FieldInfo>& counts = reads.getFieldInfos();
    ASSERT_EQ(counts.size(), 3u);
    EXPECT_EQ(counts[0].name, "REGISTER");
    EXPECT_EQ(counts[0].useCount, 1);
    // The field between REGISTER and VALUE was not asked for, so nobody is counted for it.
    EXPECT_EQ(counts[1].useCount, 0);
    EXPECT_EQ(counts[2].useCount, 1);
    // No stream has been made for REG_UPDATE, and its emitter has no field list yet.
    EXPECT_TRUE(updates.getFieldInfos().empty());

    // An event is written between begin and end: the fields go to the registered stream, and the
    // callback has run by the time of the check below. 0x55 arrives as 85.
    reads.getRegistry().emitEventBegin(3, QUENTA_UINT64_MAX);
    reads.getRegistry().writeField("REGISTER", r64);
    reads.getRegistry().writeField("VALUE", uint64_t(0x55));
    reads.getRegistry().emitEventEnd();
    EXPECT_EQ(delivered, std::vector<std::string>{"REG_READ " + std::to_string(r64) + "=85"});

    // Disabling removes the stream from the registry and takes its fields out of the counts.
    caller->disableEvent("target.REG_READ");
    EXPECT_TRUE(reads.getRegistry().empty());
    EXPECT_EQ(counts[0].useCount, 0);
}

// The requested mode is narrowed to the directions that have an emitter, and the result is written
// back to the caller's breakpoint. An empty mode asks for both, so it becomes "rw" for R64 and "r"
// for R32, while "rw" on WIDE shrinks to "w".
TEST_F(RegisterEvents, RegisterBreakpointsGoToTheEmittersOfTheirDirections)
{
    BreakpointInfo both = registerBreakpoint(1, r64, "");
    EXPECT_EQ(builder.setBreakpoint(both), E_ok);
    EXPECT_EQ(both.rwMode, "rw");
    BreakpointInfo updateOnly = registerBreakpoint(2, wide, "rw");
    EXPECT_EQ(builder.setBreakpoint(updateOnly), E_ok);
    EXPECT_EQ(updateOnly.rwMode, "w");
    BreakpointInfo readOnly = registerBreakpoint(3, r32, "");
    EXPECT_EQ(builder.setBreakpoint(readOnly), E_ok);
    EXPECT_EQ(readOnly.rwMode, "r");
    EXPECT_EQ(idsOf(reads), (std::vector<uint64_t>{1, 3}));
    EXPECT_EQ(idsOf(updates), (std::vector<uint64_t>{1, 2}));
    // The stored breakpoint carries the whole narrowed mode, not just the direction of the emitter
    // that holds it.
    EXPECT_EQ(reads.getBreakpoints().front().rwMode, "rw");

    // With no direction left after narrowing, setting fails. Narrowing is thus accepted only while
    // at least one requested direction remains.
    BreakpointInfo missing = registerBreakpoint(4, wide, "r");
    EXPECT_EQ(builder.setBreakpoint(missing), E_error_setting_breakpoint);
    missing = registerBreakpoint(4, r32, "w");
    EXPECT_EQ(builder.setBreakpoint(missing), E_error_setting_breakpoint);
    BreakpointInfo odd = registerBreakpoint(5, r64, "x");
    EXPECT_EQ(builder.setBreakpoint(odd), E_invalid_rwMode);
    EXPECT_EQ(builder.deleteBreakpoint(odd), E_invalid_rwMode);

    // Deleting in a direction without an emitter removes nothing and succeeds.
    EXPECT_EQ(builder.deleteBreakpoint(registerBreakpoint(2, wide, "r")), E_ok);
    EXPECT_EQ(idsOf(updates), (std::vector<uint64_t>{1, 2}));
    // Only the update emitter forgets breakpoint 1; the read emitter keeps its own entry.
    EXPECT_EQ(builder.deleteBreakpoint(registerBreakpoint(1, r64, "w")), E_ok);
    EXPECT_EQ(idsOf(updates), std::vector<uint64_t>{2});
    EXPECT_EQ(idsOf(reads), (std::vector<uint64_t>{1, 3}));
    // Both directions are asked for. The update emitter no longer has this id, and the call
    // succeeds all the same.
    EXPECT_EQ(builder.deleteBreakpoint(registerBreakpoint(1, r64, "")), E_ok);
    EXPECT_EQ(idsOf(reads), std::vector<uint64_t>{3});
}

TEST_F(RegisterEvents, OtherBreakpointsGoToTheOwnersDelegates)
{
    // PLAIN has no emitter, so its breakpoint is meant for a delegate, and without one the answer
    // is E_not_implemented. The mode "x" is not examined on this path and later reaches the owner
    // unchanged.
    BreakpointInfo plainRegister = registerBreakpoint(1, plain, "x");
    EXPECT_EQ(builder.setBreakpoint(plainRegister), E_not_implemented);
    EXPECT_EQ(builder.deleteBreakpoint(plainRegister), E_not_implemented);
    OwnerBreakpoints owner;
    // The delegates are bound to the address of `owner`, which must therefore be alive at each of
    // the calls below.
    builder.setBreakpointSetDelegate(QuentaInstanceBuilder::BreakpointSetDelegate::bind(&owner, &OwnerBreakpoints::set));
    builder.setBreakpointDeleteDelegate(
        QuentaInstanceBuilder::BreakpointDeleteDelegate::bind(&owner, &OwnerBreakpoints::remove));
    EXPECT_EQ(builder.setBreakpoint(plainRegister), E_ok);
    BreakpointInfo code;
    code.type = "code";
    // R64 has both emitters, yet the type "code" sends this breakpoint to the owner: the register
    // route needs the type as well as the id.
    code.rscId = r64;
    EXPECT_EQ(builder.setBreakpoint(code), E_ok);
    EXPECT_EQ(builder.deleteBreakpoint(code), E_ok);
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"set register x", "set code ", "delete code "}));
    EXPECT_TRUE(reads.getBreakpoints().empty());
}

TEST(RegisterEventEmitter, KeepsOnlyRegisterBreakpointsWithAModeAndARegister)
{
    QuentaRegisterEventEmitterBase emitter;
    // rscId keeps its default, which is refused as no register. The mode is valid, so the id is
    // the sole reason for the first failure.
    BreakpointInfo breakpoint;
    breakpoint.bptId = 4;
    breakpoint.rwMode = "r";
    try {
        emitter.addBreakpoint(breakpoint);
        ADD_FAILURE();
    } catch (const QuentaInternalError& error) {
        EXPECT_EQ(error.getMessage(), "Tried to set a register breakpoint with an invalid rscId");
    }
    breakpoint.rscId = 2;
    // The letters must come in the accepted order: "wr" is refused like an unknown mode. An empty
    // mode is refused too, though the builder accepts one, since it fills in the mode before the
    // emitter gets the breakpoint.
    for (const char* mode : {"", "x", "wr"}) {
        breakpoint.rwMode = mode;
        try {
            emitter.addBreakpoint(breakpoint);
            ADD_FAILURE() << mode;
        } catch (const QuentaInternalError& error) {
            EXPECT_EQ(error.getMessage(), "Invalid read/write mode for a register breakpoint");
        }
    }
    breakpoint.rwMode = "w";
    emitter.addBreakpoint(breakpoint);
    breakpoint.bptId = 5;
    emitter.addBreakpoint(breakpoint);
    breakpoint.bptId = 4;
    // Ids are not checked for duplicates, so the emitter now holds 4, 5, 4. Deleting 4 removes the
    // first entry alone and leaves 5, 4; deleting the unknown 9 changes nothing.
    emitter.addBreakpoint(breakpoint);
    emitter.deleteBreakpoint(4);
    emitter.deleteBreakpoint(9);
    ASSERT_EQ(emitter.getBreakpoints().size(), 2u);
    EXPECT_EQ(emitter.getBreakpoints()[0].bptId, 5u);
    EXPECT_EQ(emitter.getBreakpoints()[1].bptId, 4u);
}

// The first word counts bytes, not words, which tells a reader how much of the last word is data.
// Nine bytes fill one word, the first byte lowest, and put the ninth alone in a second word padded
// with zeros. Eight bytes need no further word, and no bytes give just the count 0.
TEST(RegisterEventEmitter, MarshalledBytesAreACountThenWordsLittleEndian)
{
    EXPECT_EQ(QuentaRegisterEventEmitterBase::marshalData({}), std::vector<uint64_t>{0});
    const std::vector<uint8_t> nine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(QuentaRegisterEventEmitterBase::marshalData(nine),
              (std::vector<uint64_t>{9, 0x0807060504030201ull, 0x09}));
    EXPECT_EQ(QuentaRegisterEventEmitterBase::marshalData(std::vector<uint8_t>(8, 0xff)),
              (std::vector<uint64_t>{8, ~uint64_t(0)}));
}
