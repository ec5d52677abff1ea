// Setting, listing and deleting breakpoints through the router with a fake owner behind
// the instance builder, and once by a network client over the TCP server.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "BreakpointRig.h"
#include "Quenta/Instance/QuentaRegisterEventEmitter.h"
#include "TransportClients.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

// The listing of a plain code breakpoint, compared as text, so the order of members matters. It
// does not fit one with conditions or a size, which list differently.
const std::string codeAt(uint64_t bptId, uint64_t instId, uint64_t address)
{
    return "{\"bptId\":" + std::to_string(bptId) + ",\"instId\":" + std::to_string(instId) +
           ",\"type\":\"code\",\"address\":" + std::to_string(address) + ",\"spaceId\":0,\"size\":0}";
}

const Answer unknownBreakpoint{E_unknown_breakpoint_id, "Unknown breakpoint id"};

}  // namespace

// Free ids behave like a stack. After 1 and then 0 are deleted, the next two sets get 0 and then
// 1; a queue would give 1 first.
TEST_F(BreakpointTarget, IdsAreSlotsHandedOutAgainLastFreedFirst)
{
    EXPECT_EQ(setCode(0x100), (Answer{E_ok, "0"}));
    EXPECT_EQ(setCode(0x104), (Answer{E_ok, "1"}));
    EXPECT_EQ(call("breakpoint_delete", "{bptId:0}"), (Answer{E_ok, "null"}));
    // Slot 0 is reused although 1 is still taken; a new slot 2 is not opened while a free one
    // exists.
    EXPECT_EQ(setCode(0x108), (Answer{E_ok, "0"}));
    EXPECT_EQ(call("breakpoint_delete", "{bptId:1}").code, E_ok);
    EXPECT_EQ(call("breakpoint_delete", "{bptId:0}").code, E_ok);
    EXPECT_EQ(setCode(0x10C), (Answer{E_ok, "0"}));
    EXPECT_EQ(setCode(0x110), (Answer{E_ok, "1"}));
    EXPECT_EQ(call("breakpoint_getList"),
              (Answer{E_ok, "[" + codeAt(0, caller->getInstId(), 0x10C) + "," + codeAt(1, caller->getInstId(), 0x110) +
                                "]"}));
    // The owner is told the same ids as the caller, including reused ones, so it must forget an id
    // on delete before seeing it again in a set.
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"set 0", "set 1", "delete 0", "set 0", "delete 1", "delete 0",
                                                     "set 0", "set 1"}));
}

// Covers requests that must fail before an id is taken or the owner is asked. Otherwise a bad
// request could leave a breakpoint installed that no table entry refers to.
TEST_F(BreakpointTarget, RefusedArgumentsReachNeitherTheTableNorTheOwner)
{
    // The first row lacks several arguments, and the type is the one reported, since what else is
    // mandatory depends on it. 'Code' and 'RW' show that types and modes are matched with case.
    // The last row fails because no condition has been added to the facet, so `hits` is not a
    // known name.
    const struct
    {
        const char* arguments;
        Answer answer;
    } cases[] = {
        {"{}", {E_missing_mandatory_argument, "Missing mandatory argument. data={\"name\":\"type\"}"}},
        {"{type:'Code',address:0,spaceId:0}",
         {E_unsupported_breakpoint_type, "Breakpoint type must be one of: code, data, register or opcode"}},
        {"{type:'code',spaceId:0}", {E_missing_mandatory_argument, "Missing mandatory argument. data={\"name\":\"address\"}"}},
        {"{type:'data',address:0}", {E_missing_mandatory_argument, "Missing mandatory argument. data={\"name\":\"spaceId\"}"}},
        {"{type:'register',rwMode:'r'}", {E_missing_mandatory_argument, "Missing mandatory argument. data={\"name\":\"rscId\"}"}},
        {"{type:'opcode'}", {E_missing_mandatory_argument, "Missing mandatory argument. data={\"name\":\"opcodeInfo\"}"}},
        {"{type:'opcode',opcodeInfo:{pattern:1,mask:3}}",
         {E_missing_mandatory_argument, "Missing mandatory argument. data={\"name\":\"instructionSet\"}"}},
        {"{type:'code',address:'x',spaceId:0}", {E_argument_type_mismatch, "Cannot convert non-numeric type to Number. data={\"name\":\"address\"}"}},
        {"{type:'data',address:0,spaceId:0,rwMode:'x'}",
         {E_invalid_rwMode, "The rwMode must be one of: r, w, rw or \"\""}},
        {"{type:'register',rscId:3,rwMode:'RW'}", {E_invalid_rwMode, "The rwMode must be one of: r, w, rw or \"\""}},
        {"{type:'code',address:0,spaceId:0,action:{action:'trace_enable'}}",
         {E_unsupported_argument_combination, "The action must be eventStream_*"}},
        {"{type:'code',address:0,spaceId:0,action:{esId:1}}",
         {E_unknown_member, "Unknown object member. data={\"name\":\"action\"}"}},
        {"{type:'code',address:0,spaceId:0,interceptionParams:{interception:true,callback:1}}",
         {E_unknown_member, "Unknown object member. data={\"name\":\"userData\"}"}},
        {"{type:'code',address:0,spaceId:0,interceptionParams:{interception:true,callback:0,userData:5}}",
         {E_error_setting_breakpoint, "Intercept callback is nullptr when interception is enabled"}},
        {"{type:'code',address:0,spaceId:0,conditions:{hits:1}}",
         {E_invalid_breakpoint_condition, "Invalid breakpoint condition data={\"name\":\"hits\"}"}},
    };
    // The arguments are streamed so that a failure names its row.
    for (const auto& c : cases)
        EXPECT_EQ(set(c.arguments), c.answer) << c.arguments;
    EXPECT_TRUE(owner.calls.empty());
    // Getting 0 is the proof: had one of the refused requests kept a slot, this set would get a
    // higher id.
    EXPECT_EQ(setCode(0), (Answer{E_ok, "0"})) << "no id was used up";
}

// Arguments that do not belong to a type are accepted and dropped. The code breakpoint is given
// rwMode 'x', which a data breakpoint would be refused for, and the register breakpoint an
// address; neither is listed.
TEST_F(BreakpointTarget, EachTypeIsListedWithItsOwnMembers)
{
    const std::string by = std::to_string(caller->getInstId());
    // The ids in the expected texts run from 0 to 3 because nothing is deleted between rows, so a
    // new row must go at the end or the ids after it change. Numbers may be given in hex but are
    // listed in decimal: 0x13 as 19 and 0x7F as 127. False flags, an empty mode and empty
    // conditions are left out of the listing.
    const struct
    {
        const char* arguments;
        std::string listed;
    } cases[] = {
        {"{type:'code',address:16,spaceId:2,size:4,rwMode:'x',syncEc:true,"
         "interceptionParams:{interception:false,callback:0,userData:0},conditions:{}}",
         "{\"bptId\":0,\"instId\":" + by + ",\"type\":\"code\",\"address\":16,\"spaceId\":2,\"size\":4}"},
        // The owner filled in the mode it installed.
        {"{type:'data',address:32,spaceId:1}",
         "{\"bptId\":1,\"instId\":" + by + ",\"type\":\"data\",\"address\":32,\"spaceId\":1,\"size\":0,"
                                           "\"rwMode\":\"rw\"}"},
        {"{type:'register',rscId:7,rwMode:'',address:5,dontStop:true,noCallback:true}",
         "{\"bptId\":2,\"instId\":" + by + ",\"type\":\"register\",\"rscId\":7,\"dontStop\":true,"
                                           "\"noCallback\":true}"},
        {"{type:'opcode',opcodeInfo:{pattern:0x13,mask:0x7F,instructionSet:'rv32'},rscId:4,rwMode:'w'}",
         "{\"bptId\":3,\"instId\":" + by + ",\"type\":\"opcode\",\"opcodeInfo\":{\"pattern\":19,\"mask\":127,"
                                           "\"instructionSet\":\"rv32\"}}"},
    };
    for (const auto& c : cases) {
        const Answer added = set(c.arguments);
        // Stops here on failure, because the text of the answer is put into the next request as
        // the id and an error message would not do.
        ASSERT_EQ(added.code, E_ok) << c.arguments << " " << added;
        EXPECT_EQ(call("breakpoint_getList", "{bptId:" + added.text + "}"), (Answer{E_ok, "[" + c.listed + "]"}));
    }
    // A notification brings back no answer, so the id is not reported; it must be 4, the next
    // after the four rows above.
    notify(*caller, "breakpoint_set", id, "{type:'code',address:64,spaceId:0}");
    EXPECT_EQ(call("breakpoint_getList", "{bptId:4}"), (Answer{E_ok, "[" + codeAt(4, 0, 64) + "]"}))
        << "a notification's breakpoint belongs to instance 0";
}

// Table and owner have to agree after a failure on either side: a refused set leaves no entry, and
// a refused delete keeps the entry, since the owner still has the breakpoint.
TEST_F(BreakpointTarget, FailingDelegatesLeaveTheTableAsItWas)
{
    owner.setAnswer = E_error_setting_breakpoint;
    EXPECT_EQ(setCode(8), (Answer{E_error_setting_breakpoint, "Fail to set the breakpoint"}));
    EXPECT_EQ(call("breakpoint_getList"), (Answer{E_ok, "[]"}));
    owner.setAnswer = E_ok;
    EXPECT_EQ(setCode(8), (Answer{E_ok, "0"})) << "the failed set's id is free again";

    owner.deleteAnswer = E_error_deleting_breakpoint;
    // The entry must survive this, or the breakpoint would stay installed with no id left to
    // delete it by.
    EXPECT_EQ(call("breakpoint_delete", "{bptId:0}"),
              (Answer{E_error_deleting_breakpoint, "Failed to delete the breakpoint"}));
    EXPECT_EQ(call("breakpoint_getList").text, "[" + codeAt(0, caller->getInstId(), 8) + "]");
    owner.deleteAnswer = E_ok;
    EXPECT_EQ(call("breakpoint_delete", "{bptId:0}").code, E_ok);

    // Three ways to be unknown: deleted just now, not handed out yet, and the largest 64-bit
    // value. The last one catches a range check that adds one to the id, which would wrap to 0 and
    // pass.
    for (const char* arguments : {"{bptId:0}", "{bptId:1}", "{bptId:0xFFFFFFFFFFFFFFFF}"}) {
        EXPECT_EQ(call("breakpoint_delete", arguments), unknownBreakpoint) << arguments;
        EXPECT_EQ(call("breakpoint_getList", arguments), unknownBreakpoint) << arguments;
    }
    // The id is mandatory for deleting, while breakpoint_getList takes its absence as a wish for
    // the whole list.
    EXPECT_EQ(call("breakpoint_delete").code, E_missing_mandatory_argument);

    // Without the owner's delegates the builder has nowhere to install.
    builder.setBreakpointSetDelegate({});
    builder.setBreakpointDeleteDelegate({});
    // The message is the same as for a refusing owner; just the code tells the two cases apart.
    EXPECT_EQ(setCode(8), (Answer{E_not_implemented, "Fail to set the breakpoint"}));
}

// A condition is looked up by name first, then its value is checked against the declared kind, and
// last the breakpoint type against the declared types. The order decides which error a request
// with several faults gets.
TEST_F(BreakpointTarget, ConditionsAreCheckedByNameValueKindAndBreakpointType)
{
    facet.addCondition("count", "NumberU64", "Hits before stopping.", {"code", "data"});
    // An empty list of types puts no restriction on the check, so this one is accepted on a code
    // breakpoint below.
    facet.addCondition("core", "String", "Only on this core.", {});
    // Added without an error, but lookups by name stop at the first `count`. This entry therefore
    // shows up in listings and has no effect on what a set accepts.
    facet.addCondition("count", "Boolean", "Shadowed by the first of the name.", {"register"});
    // The first row is the one that succeeds and takes id 0, which the listing further down relies
    // on. -3 is a number but not an unsigned one, and `Count` fails because names are matched with
    // case.
    const struct
    {
        const char* conditions;
        Answer answer;
    } cases[] = {
        {"{count:3,core:'a'}", {E_ok, "0"}},
        {"{count:-3}",
         {E_invalid_breakpoint_condition,
          "Breakpoint condition has invalid type data={\"name\":\"count\",\"expectedType\":\"NumberU64\"}"}},
        {"{core:true}",
         {E_invalid_breakpoint_condition,
          "Breakpoint condition has invalid type data={\"name\":\"core\",\"expectedType\":\"String\"}"}},
        {"{Count:1}", {E_invalid_breakpoint_condition, "Invalid breakpoint condition data={\"name\":\"Count\"}"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(setCode(0, std::string(",conditions:") + c.conditions), c.answer) << c.conditions;
    // The shadowing entry would accept a Boolean on a register breakpoint. The refusal names
    // NumberU64, so the first entry was used, and the kind was checked before the breakpoint type.
    EXPECT_EQ(set("{type:'register',rscId:1,conditions:{count:true}}"),
              (Answer{E_invalid_breakpoint_condition,
                      "Breakpoint condition has invalid type data={\"name\":\"count\",\"expectedType\":\"NumberU64\"}"}));
    // With a value of the right kind the check gets as far as the type, and `count` is declared
    // for code and data.
    EXPECT_EQ(set("{type:'register',rscId:1,conditions:{count:1}}"),
              (Answer{E_invalid_breakpoint_condition, "Breakpoint condition is not valid for this breakpoint type "
                                                      "data={\"name\":\"count\",\"bptType\":\"register\"}"}));
    // Conditions are listed by name, `core` before `count`, although the request gave them the
    // other way round.
    EXPECT_EQ(call("breakpoint_getList").text,
              "[{\"bptId\":0,\"instId\":" + std::to_string(caller->getInstId()) +
                  ",\"type\":\"code\",\"address\":0,\"spaceId\":0,\"size\":0,\"conditions\":{\"core\":\"a\","
                  "\"count\":3}}]");

    const std::string count = "{\"name\":\"count\",\"type\":\"NumberU64\",\"description\":\"Hits before stopping.\","
                              "\"bptTypes\":[\"code\",\"data\"]}";
    // Without declared types the bptTypes member is left out rather than listed as an empty array.
    const std::string core = "{\"name\":\"core\",\"type\":\"String\",\"description\":\"Only on this core.\"}";
    const std::string shadowed = "{\"name\":\"count\",\"type\":\"Boolean\",\"description\":\"Shadowed by the first "
                                 "of the name.\",\"bptTypes\":[\"register\"]}";
    // An empty type means no filter. With a filter, the conditions that name the type are
    // returned, so `core`, which names none, appears just in the unfiltered lists. 'opcode' is a
    // known type without conditions and gives an empty list, while 'memory' is no type at all and
    // is an error.
    const struct
    {
        const char* arguments;
        Answer answer;
    } lists[] = {
        {"{}", {E_ok, "[" + count + "," + core + "," + shadowed + "]"}},
        {"{type:''}", {E_ok, "[" + count + "," + core + "," + shadowed + "]"}},
        {"{type:'code'}", {E_ok, "[" + count + "]"}},
        {"{type:'register'}", {E_ok, "[" + shadowed + "]"}},
        {"{type:'opcode'}", {E_ok, "[]"}},
        {"{type:'memory'}", {E_unsupported_breakpoint_type, "Cannot get conditions for unrecognised breakpoint type."}},
    };
    for (const auto& c : lists)
        EXPECT_EQ(call("breakpoint_getAdditionalConditions", c.arguments), c.answer) << c.arguments;
}

// The counterpart of the network test at the end: the caller here is an instance in the same
// process, so an interception callback, which is an address in this process, can be meaningful.
TEST_F(BreakpointTarget, AnInProcessCallerMayAskForInterception)
{
    EXPECT_EQ(setCode(0, ",interceptionParams:{interception:true,callback:0x4000,userData:9}"), (Answer{E_ok, "0"}));
    // The three values must arrive at the owner unchanged, as it is the owner that has to act on
    // them.
    EXPECT_TRUE(owner.interception.interception);
    EXPECT_EQ(owner.interception.callback, 0x4000u);
    EXPECT_EQ(owner.interception.userData, 9u);
    // A "pid" property neither proves nor disproves where the caller runs.
    caller->properties()["pid"] = QuentaValue(uint64_t(1));
    // A userData of 0 is accepted, whereas a callback of 0 with interception enabled is refused.
    EXPECT_EQ(setCode(0, ",interceptionParams:{interception:true,callback:0x4000,userData:0}"), (Answer{E_ok, "1"}));
}

// A register that has an event attached needs no delegate from the owner: the builder installs the
// breakpoint in the emitter for that register, and removes it there on delete.
TEST_F(BreakpointTarget, RegisterBreakpointsOnRegistersWithEventsGoToTheirEmitters)
{
    // A separate instance, because the fixture's builder already has its owner's delegates, which
    // would take the breakpoint instead.
    QuentaInstance other(&global, "component.timer");
    QuentaInstanceBuilder& timer = *other.getBuilder();
    QuentaRegisterEventEmitterBase reads;
    timer.beginResourceGroup("Core", "");
    // The register is added between setting the read event and finalizing it, and that is what
    // ties COUNT to `reads`. There is no write event, which matters for the 'w' request below.
    timer.setRegisterReadEvent("REG_READ", reads);
    const uint64_t rscId = timer.addRegister("COUNT", 32, "").getResource().info.rscId;
    timer.finalizeRegisterReadEvent();
    // Nothing here asked for a breakpoint facet; it exists as a result of the register event, and
    // the emitter has been given the same one.
    ASSERT_TRUE(timer.getQuentaInstanceBreakpoint());
    EXPECT_EQ(reads.getBreakpointFacet(), timer.getQuentaInstanceBreakpoint());

    const std::string on = "{type:'register',rscId:" + std::to_string(rscId);
    // No rwMode is given. The set succeeds because reads can be covered, and the listing below
    // shows the mode narrowed to "r".
    EXPECT_EQ(callOf(*caller, "breakpoint_set", other.getInstId(), on + "}"), (Answer{E_ok, "0"}));
    // Writes to COUNT have no emitter to carry the breakpoint, so asking for them alone fails, and
    // the listing below shows no second entry.
    EXPECT_EQ(callOf(*caller, "breakpoint_set", other.getInstId(), on + ",rwMode:'w'}"),
              (Answer{E_error_setting_breakpoint, "Fail to set the breakpoint"}));
    EXPECT_EQ(callOf(*caller, "breakpoint_getList", other.getInstId()).text,
              "[{\"bptId\":0,\"instId\":" + std::to_string(caller->getInstId()) +
                  ",\"type\":\"register\",\"rwMode\":\"r\",\"rscId\":" + std::to_string(rscId) + "}]")
        << "the mode the builder could install";
    ASSERT_EQ(reads.getBreakpoints().size(), 1u);
    EXPECT_EQ(callOf(*caller, "breakpoint_delete", other.getInstId(), "{bptId:0}").code, E_ok);
    // Were the emitter to keep the breakpoint, later reads of COUNT would report hits for an id
    // that no longer exists.
    EXPECT_TRUE(reads.getBreakpoints().empty());
}

// With the check switched on, an argument that the method never looks at is an error. The requests
// therefore carry each optional argument, so one that the code forgets to read, or to declare as
// read, makes the test fail.
TEST(BreakpointChecked, EveryArgumentReadPassesTheArgumentCheck)
{
    // The variable has to be set while the target is constructed, and is removed straight after,
    // so that neither the caller nor later tests in this process are affected.
    setenv("QUENTA_CHECK_UNSUPPORTED_ARGUMENTS", "1", 1);
    QuentaGlobalInstance global;
    QuentaInstance target(&global, "component.core");
    unsetenv("QUENTA_CHECK_UNSUPPORTED_ARGUMENTS");
    QuentaInstance caller(&global, "debugger");
    FakeBreakpointOwner owner;
    QuentaInstanceBuilder& builder = *target.getBuilder();
    builder.initQuentaInstanceBreakpoint();
    builder.setBreakpointSetDelegate(QuentaInstanceBuilder::BreakpointSetDelegate::bind(&owner, &FakeBreakpointOwner::set));
    const uint64_t id = target.getInstId();
    EXPECT_EQ(callOf(caller, "breakpoint_set", id,
                     "{type:'opcode',opcodeInfo:{pattern:1,mask:1,instructionSet:'a'},dontStop:true,noCallback:true,"
                     "syncEc:true,action:{action:'eventStream_enable',esId:0},conditions:{},"
                     "interceptionParams:{interception:false,callback:0,userData:0}}"),
              (Answer{E_ok, "0"}));
    // rscId has no use in a data breakpoint, yet it is a known argument and must not be reported
    // as unsupported.
    EXPECT_EQ(callOf(caller, "breakpoint_set", id, "{type:'data',address:0,spaceId:0,size:1,rwMode:'r',rscId:1}"),
              (Answer{E_ok, "1"}));
    EXPECT_EQ(callOf(caller, "breakpoint_getList", id, "{bptId:1}").code, E_ok);
    EXPECT_EQ(callOf(caller, "breakpoint_getAdditionalConditions", id, "{type:'code'}").code, E_ok);
    // The control: a misspelt name is refused, which shows that the check is active and that the
    // successes above mean something.
    EXPECT_EQ(callOf(caller, "breakpoint_set", id, "{type:'code',address:0,spaceId:0,addr:1}"),
              (Answer{E_unsupported_argument_name, "Unsupported argument data={\"name\":\"addr\"}"}));
}

// A debugger over TCP: sets a breakpoint, is refused interception, lists what it set, and
// leaves; its breakpoint goes with it.
TEST_F(BreakpointTarget, ANetworkClientIsRefusedInterceptionAndItsBreakpointsLeaveWithIt)
{
    // Instance 0 is the global instance, which runs the server.
    const Answer started = callOf(*caller, "tcpServer_start", 0, "{connectionSpec:'" + serverOnFreshPorts() + "'}");
    ASSERT_EQ(started.code, E_ok) << started;
    // Cuts the number out of the answer in two steps: {"x":7100} becomes 7100} here, and the
    // closing brace is dropped where the client's arguments are put together.
    const std::string port = started.text.substr(started.text.find(':') + 1);
    // The script waits for the answer to one call before sending the next, so its output lines
    // come in the order of the calls. A request id carries the client's instance id in the upper
    // 32 bits and the call number in the lower; instance 5 and call 1 give 0x500000001. Keys are
    // printed sorted, which the text searches below depend on.
    ChildProcess client(pythonCommand("breakpoint_client", std::string(JsonClient) + R"(
handshake(b"QuentaJson")
inst = register("tool.debugger")
target = int(sys.argv[2])
def call(number, method, params):
    params["instId"] = target
    send({"jsonrpc": "2.0", "method": method, "params": params, "id": (inst << 32) | number})
    print(json.dumps(receive(), sort_keys=True), flush=True)
call(1, "breakpoint_set", {"type": "code", "address": 4096, "spaceId": 0})
call(2, "breakpoint_set", {"type": "code", "address": 4100, "spaceId": 0,
                           "interceptionParams": {"interception": True, "callback": 4660, "userData": 0}})
call(3, "breakpoint_set", {"type": "code", "address": 4104, "spaceId": 0,
                           "interceptionParams": {"interception": False, "callback": 0, "userData": 0}})
call(4, "breakpoint_getList", {})
)",
                                      port.substr(0, port.find('}')) + " " + std::to_string(id)));
    // The script prints two lines before its first call. The first is skipped, and the second
    // holds the instance id the client was given.
    client.line();
    const std::string registered = client.line();
    const size_t at = registered.find("\"instId\": ");
    ASSERT_NE(at, std::string::npos) << registered;
    // 10 is the length of the text searched for, including its trailing space; the number ends at
    // the next comma or closing brace.
    const std::string by = registered.substr(at + 10, registered.find_first_of(",}", at + 10) - at - 10);
    EXPECT_NE(client.line().find("\"result\": 0"), std::string::npos);
    const std::string refused = client.line();
    // Refused for where the caller runs, not for its arguments: the callback is not zero, so an
    // in-process caller would get past this.
    EXPECT_NE(refused.find("\"code\": " + std::to_string(E_error_setting_breakpoint)), std::string::npos) << refused;
    EXPECT_NE(refused.find("Intercept feature is not supported for out-of-process request"), std::string::npos)
        << refused;
    // The next id is 1, so the refused request used none, and naming interceptionParams is fine as
    // long as interception is false.
    EXPECT_NE(client.line().find("\"result\": 1"), std::string::npos);
    const std::string listed = client.line();
    // Matches a run of neighbouring keys in sorted order, so a new member that sorts between them
    // would break the search.
    EXPECT_NE(listed.find("\"instId\": " + by + ", \"size\": 0, \"spaceId\": 0, \"type\": \"code\""),
              std::string::npos)
        << listed;
    EXPECT_EQ(client.finish(), 0);
    // Once the server has stopped, its thread has removed the client's instance.
    EXPECT_EQ(callOf(*caller, "tcpServer_stop", 0).code, E_ok);
    EXPECT_EQ(call("breakpoint_getList"), (Answer{E_ok, "[]"})) << "the client's breakpoints left with it";
    // Two sets, not three: the refused request did not reach the owner. The deletes were not asked
    // for by the client but follow from its leaving.
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"set 0", "set 1", "delete 0", "delete 1"}));
}
