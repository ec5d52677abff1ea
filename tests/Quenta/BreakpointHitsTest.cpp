// What the owner's hit reports make of a breakpoint: the action, the QUENTA_BREAKPOINT_HIT
// event on a real stream to a real subscriber, the stop request to instance 1, and the
// clean-up when the setter leaves the registry.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BreakpointRig.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

// The time and pc of every hit here.
constexpr uint64_t hitTime = 5, hitPc = 0x200, hitSpace = 1;

// Adds helpers for reporting hits as the owner would, by calling the facet directly instead of
// going through the router.
struct BreakpointHits : BreakpointTarget
{
    // Runs `hit` and returns what the logger wrote meanwhile.
    std::string logOf(const std::function<void()>& hit)
    {
        // googletest allows one capture at a time, so `hit` must not capture stdout itself, and it
        // must not throw, or the capture would stay open.
        testing::internal::CaptureStdout();
        hit();
        return testing::internal::GetCapturedStdout();
    }
    // The pc is the same whatever breakpoint is hit. The id alone selects the breakpoint, so the
    // pc need not equal the address it was set at.
    void codeHit(uint64_t bptId) { facet.notifyBreakpointHit(bptId, hitTime, hitPc, hitSpace); }
};

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

}  // namespace

// Compares the whole text of the event, so a missing, additional or moved field fails. The hit's
// time is not among the fields.
TEST_F(BreakpointHits, EachKindOfHitWritesItsFieldsInItsOrder)
{
    subscribe();
    // The ids are fixed inside the lambdas and count up with the rows, so the order of rows
    // matters. RESOURCE_ID 6 is not passed with the hit but comes from the breakpoint's rscId, and
    // DONTSTOP appears just where the breakpoint was set with it. 0xBEEF is written as 48879.
    const struct
    {
        const char* arguments;
        std::function<void(QuentaInstanceBreakpoint&)> hit;
        const char* fields;
    } cases[] = {
        {"{type:'code',address:512,spaceId:1}", [](QuentaInstanceBreakpoint& f) { f.notifyBreakpointHit(0, 5, 512, 1); },
         "{\"PC\":512,\"BPT_ID\":0,\"TYPE\":\"code\",\"PC_SPACE_ID\":1}"},
        {"{type:'opcode',opcodeInfo:{pattern:1,mask:1,instructionSet:'a'},dontStop:true}",
         [](QuentaInstanceBreakpoint& f) { f.notifyBreakpointHit(1, 5, 516, 1); },
         "{\"PC\":516,\"BPT_ID\":1,\"TYPE\":\"opcode\",\"PC_SPACE_ID\":1,\"DONTSTOP\":true}"},
        {"{type:'data',address:4096,spaceId:2,rwMode:'w'}",
         [](QuentaInstanceBreakpoint& f) { f.notifyBreakpointHitData(2, 5, 520, 1, 4098, 2, "w", {0xBEEF}); },
         "{\"PC\":520,\"BPT_ID\":2,\"TYPE\":\"data\",\"PC_SPACE_ID\":1,\"ACCESS_ADDR\":4098,\"ACCESS_SIZE\":2,"
         "\"ACCESS_RW\":\"w\",\"ACCESS_DATA\":[48879]}"},
        {"{type:'register',rscId:6}",
         [](QuentaInstanceBreakpoint& f) { f.notifyBreakpointHitRegister(3, 5, 524, 1, "r", {1, 2}); },
         "{\"PC\":524,\"BPT_ID\":3,\"TYPE\":\"register\",\"PC_SPACE_ID\":1,\"RESOURCE_ID\":6,\"ACCESS_RW\":\"r\","
         "\"ACCESS_DATA\":[1,2]}"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(set(c.arguments).code, E_ok) << c.arguments;
        hits.events.clear();
        c.hit(facet);
        EXPECT_EQ(hits.events, std::vector<std::string>{c.fields}) << c.arguments;
    }
    hits.events.clear();
    // Both hits have the same id, time and pc, the case in which merging would be most likely.
    codeHit(0);
    codeHit(0);
    EXPECT_EQ(hits.events.size(), 2u) << "hits are not merged";
}

TEST_F(BreakpointHits, TheSourceDescribesItsTenFields)
{
    const Answer source = call("event_getEventSource", "{name:'QUENTA_BREAKPOINT_HIT'}");
    ASSERT_EQ(source.code, E_ok) << source;
    EXPECT_TRUE(contains(source.text, "\"description\":\"This event is generated whenever a breakpoint is hit.\""));
    // Carried from one search to the next, so a field passes only if it is declared after the one
    // before it. Once a field is missing, the searches after it fail too. This declared order
    // differs from the order in the events, which begin with PC.
    size_t at = 0;
    for (const char* field : {"BPT_ID", "PC", "PC_SPACE_ID", "ACCESS_ADDR", "ACCESS_SIZE", "ACCESS_RW", "ACCESS_DATA",
                              "TYPE", "DONTSTOP", "RESOURCE_ID"}) {
        at = source.text.find("{\"name\":\"" + std::string(field) + "\"", at);
        EXPECT_NE(at, std::string::npos) << field << " in order in " << source.text;
    }
    EXPECT_TRUE(contains(source.text, "\"name\":\"ACCESS_RW\",\"type\":\"string\",\"size\":0,\"description\":"
                                      "\"Either \\\"r\\\" or \\\"w\\\": rwMode of the access which hit a data or "
                                      "register breakpoints.\""))
        << source.text;
    // The fixture has already set the handler, so a second one is refused. EXPECT_THROW makes sure
    // of the exception; the block below would pass silently without one and serves to look at its
    // message.
    EXPECT_THROW(facet.setEventHandler(builder.getQuentaInstanceEvent()), QuentaInternalError);
    try {
        facet.setEventHandler(builder.getQuentaInstanceEvent());
    } catch (const QuentaInternalError& twice) {
        EXPECT_EQ(twice.getMessage(), "Breakpoint event handler is already set");
    }
}

TEST_F(BreakpointHits, AnUnknownIdIsLoggedAndEmitsNothing)
{
    subscribe();
    // Setting and deleting leaves slot 0 present but free, so the loop tests both a freed id and
    // one beyond the table, 7.
    ASSERT_EQ(setCode(hitPc).code, E_ok);
    ASSERT_EQ(call("breakpoint_delete", "{bptId:0}").code, E_ok);
    for (uint64_t bptId : {0, 7}) {
        const std::string log = logOf([&] { codeHit(bptId); });
        EXPECT_TRUE(contains(log, "QuentaInstanceBreakpoint::beginBreakpointHit(): unknown breakpoint id " +
                                      std::to_string(bptId)))
            << log;
    }
    EXPECT_TRUE(hits.events.empty());
}

TEST_F(BreakpointHits, ActionsRunAtEveryHitAlsoWithoutAnEvent)
{
    // An action without esId applies to stream 0, so the stream created here has to be that one.
    const uint64_t esId = subscribe();
    ASSERT_EQ(esId, 0u) << "the action without esId below names stream 0";
    // The first breakpoint switches the stream off without an event of its own.
    ASSERT_EQ(setCode(hitPc, ",noCallback:true,action:{action:'eventStream_disable',esId:0}").code, E_ok);
    ASSERT_EQ(setCode(hitPc + 4, ",action:{action:'eventStream_enable'}").code, E_ok);
    ASSERT_EQ(setCode(hitPc + 8).code, E_ok);
    // Breakpoint 0 turns the stream off and, with noCallback, sends nothing itself. The hit on 2
    // is then lost because the stream is off.
    codeHit(0);
    codeHit(2);
    EXPECT_TRUE(hits.events.empty());
    // The action runs before the event is sent. In the other order this event would meet a
    // disabled stream and the count would stay 0.
    codeHit(1);
    EXPECT_EQ(hits.events.size(), 1u) << "enabled by its own action before its event";
    codeHit(2);
    EXPECT_EQ(hits.events.size(), 2u);
}

TEST_F(BreakpointHits, AFailingActionDeletesTheBreakpointButNotItsEvent)
{
    subscribe();
    // Accepted although there is no stream 99: the stream is looked up when the action runs, not
    // when the breakpoint is set.
    ASSERT_EQ(set("{type:'register',rscId:9,action:{action:'eventStream_enable',esId:99}}").code, E_ok);
    std::string log = logOf([&] { facet.notifyBreakpointHitRegister(0, hitTime, hitPc, hitSpace, "w", {3}); });
    EXPECT_TRUE(contains(log, "QuentaInstanceBreakpoint::beginBreakpointHit(): breakpoint action "
                              "'eventStream_enable' failed (E_unknown_event_stream_id), deleting breakpoint"))
        << log;
    // The event comes out although the breakpoint has just been deleted, and it still carries the
    // rscId. What the event needs must therefore outlive the entry in the table.
    ASSERT_EQ(hits.events.size(), 1u);
    EXPECT_TRUE(contains(hits.events[0], "\"RESOURCE_ID\":9")) << hits.events[0];
    EXPECT_EQ(call("breakpoint_getList"), (Answer{E_ok, "[]"}));
    log = logOf([&] { codeHit(0); });
    EXPECT_TRUE(contains(log, "unknown breakpoint id 0")) << log;

    // When the owner will not remove it, the breakpoint stays without its action.
    ASSERT_EQ(setCode(hitPc, ",action:{action:'eventStream_flush',esId:99}").code, E_ok);
    owner.deleteAnswer = E_error_deleting_breakpoint;
    log = logOf([&] { codeHit(0); });
    EXPECT_TRUE(contains(log, "breakpoint action 'eventStream_flush' failed")) << log;
    EXPECT_TRUE(contains(log, "QuentaInstanceBreakpoint::beginBreakpointHit(): deleting breakpoint failed "
                              "(E_error_deleting_breakpoint), disabling action"))
        << log;
    // The silent log shows that the failed action is gone; otherwise each further hit would repeat
    // the two messages above.
    log = logOf([&] { codeHit(0); });
    EXPECT_EQ(log, "");
    // One event from the register breakpoint and two from this one. The hit on the unknown id in
    // between added none.
    EXPECT_EQ(hits.events.size(), 3u);
    EXPECT_NE(facet.getBreakpointInfo(0), nullptr);
}

TEST_F(BreakpointHits, WithoutAHitDelegateTimeStopsUnlessTheBreakpointSaysNot)
{
    ASSERT_EQ(setCode(hitPc).code, E_ok);
    ASSERT_EQ(setCode(hitPc + 4, ",dontStop:true").code, E_ok);
    // Handling a hit is a step of its own, called here without reporting the hit first, so no
    // event stream is needed.
    facet.handleBreakpointHit({*facet.getBreakpointInfo(0)});
    EXPECT_EQ(engine.stops, 1);
    facet.handleBreakpointHit({*facet.getBreakpointInfo(1)});
    EXPECT_EQ(engine.stops, 1);

    std::vector<uint64_t> handled;
    // Returns an error on purpose: even then the facet does not fall back to stopping time itself.
    facet.setHandleBreakpointHitDelegate(QuentaInstanceBreakpoint::HitDelegate([&](const BreakpointHitInfo& hit) {
        handled.push_back(hit.breakpoint.bptId);
        return E_error_setting_breakpoint;
    }));
    facet.handleBreakpointHit({*facet.getBreakpointInfo(0)});
    // The delegate is also asked about a breakpoint with dontStop, so it has to look at that flag
    // itself if it cares.
    facet.handleBreakpointHit({*facet.getBreakpointInfo(1)});
    EXPECT_EQ(handled, (std::vector<uint64_t>{0, 1}));
    EXPECT_EQ(engine.stops, 1) << "the delegate decides alone";
}

TEST_F(BreakpointHits, ARemovedSetterTakesItsBreakpointsAlong)
{
    std::unique_ptr<QuentaInstance> setter = instanceOn(global, "tool.setter");
    // Takes the setter as a parameter, since ownership is what this test is about; ids 0 and 2 go
    // to one instance and 1 to another.
    const auto setBy = [&](QuentaInstance& by, uint64_t address) {
        return callOf(by, "breakpoint_set", id, "{type:'code',address:" + std::to_string(address) + ",spaceId:0}");
    };
    ASSERT_EQ(setBy(*setter, 0), (Answer{E_ok, "0"}));
    ASSERT_EQ(setBy(*caller, 4), (Answer{E_ok, "1"}));
    ASSERT_EQ(setBy(*setter, 8), (Answer{E_ok, "2"}));
    notify(*caller, "breakpoint_set", id, "{type:'code',address:12,spaceId:0}");

    // Registry events that are not the instance's own from the global instance change nothing.
    const std::string removal = "fields:{EVENT:'removed',INST_ID:" + std::to_string(setter->getInstId()) + "},time:0";
    // Two requests name the caller as the sender, and the third names instance 0 but a stream that
    // is not the right one. Accepting any of them would let one instance delete another's
    // breakpoints. The answers are ignored; the loop below checks the outcome.
    for (const std::string& forged : {"{esId:0," + removal + ",sInstId:" + std::to_string(caller->getInstId()) + "}",
                                      "{esId:1," + removal + ",sInstId:" + std::to_string(caller->getInstId()) + "}",
                                      "{esId:999," + removal + ",sInstId:0}"})
        callOf(*caller, "ec_QuentaInstance_QUENTA_INSTANCE_REGISTRY_CHANGED", id, forged);
    std::string errorText;
    // The same direct call with EVENT "removed" does delete, as seen further down, so here it is
    // the kind of event that makes the difference.
    EXPECT_EQ(facet.ec_QUENTA_INSTANCE_REGISTRY_CHANGED(
                  0, {{"EVENT", QuentaValue("added")}, {"INST_ID", QuentaValue(setter->getInstId())}}, 0, 0, false,
                  errorText),
              E_ok);
    for (uint64_t bptId : {0, 1, 2, 3})
        EXPECT_NE(facet.getBreakpointInfo(bptId), nullptr) << bptId;

    // Destroying the instance takes it out of the registry, and the resulting event reaches the
    // facet before the next line.
    setter.reset();
    EXPECT_EQ(facet.getBreakpointInfo(0), nullptr);
    EXPECT_NE(facet.getBreakpointInfo(1), nullptr);
    EXPECT_EQ(facet.getBreakpointInfo(2), nullptr);
    // Breakpoint 0 was removed first and 2 second, so 2 is handed out first.
    EXPECT_EQ(setCode(16), (Answer{E_ok, "2"})) << "the ids are handed out again, last freed first";
    EXPECT_EQ(setCode(20), (Answer{E_ok, "0"}));

    // The notification's breakpoint belongs to instance 0, and a refusing owner keeps one.
    owner.deleteAnswer = E_error_deleting_breakpoint;
    const QuentaValueMap removedZero{{"EVENT", QuentaValue("removed")}, {"INST_ID", QuentaValue(uint64_t(0))}};
    facet.ec_QUENTA_INSTANCE_REGISTRY_CHANGED(0, removedZero, 0, 0, false, errorText);
    EXPECT_NE(facet.getBreakpointInfo(3), nullptr);
    owner.deleteAnswer = E_ok;
    // The entry kept after the refusal is still complete, so repeating the event removes it once
    // the owner agrees.
    facet.ec_QUENTA_INSTANCE_REGISTRY_CHANGED(0, removedZero, 0, 0, false, errorText);
    EXPECT_EQ(facet.getBreakpointInfo(3), nullptr);
    EXPECT_NE(facet.getBreakpointInfo(1), nullptr);

    try {
        // The missing field reads as Null, and converting it to a string throws. The failure
        // arrives as an exception here, not as a returned code, so ADD_FAILURE covers the case in
        // which nothing is thrown.
        facet.ec_QUENTA_INSTANCE_REGISTRY_CHANGED(0, {{"INST_ID", QuentaValue(uint64_t(0))}}, 0, 0, false, errorText);
        ADD_FAILURE() << "a registry event without EVENT";
    } catch (const QuentaErrorException& failure) {
        EXPECT_EQ(failure.getErrorCode(), E_type_mismatch);
        EXPECT_EQ(failure.getMessage(), "Not implicitly converting Null to String.");
    }
}
