// The global functions of the instance registry, called by instances through the router.

#include <gtest/gtest.h>

#include "InstanceRig.h"
#include "Quenta/Instance/QuentaRefusal.h"
#include "Quenta/QuentaGlobalInstance.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

struct Registry : testing::Test
{
    QuentaGlobalInstance global;
    // Declared after `global`, so it is destroyed first and the registry outlives it. It is
    // registered under id 2, and the first instance a test adds gets 3.
    std::unique_ptr<QuentaInstance> caller = instanceOn(global, "caller");

    Answer call(const std::string& method, const std::string& arguments = "{}")
    {
        // Destination 0 is the global instance, which answers the registry functions.
        return callOf(*caller, method, 0, arguments);
    }
    // What "instanceRegistry_getList" lists: the names, comma-separated.
    std::string namesListed(const std::string& prefix)
    {
        std::vector<InstanceInfo> instances;
        // Properties are not requested, and the names keep the order in which the registry
        // returned them.
        EXPECT_EQ(caller->getNonThrowingAdapter().instanceRegistry_getList(instances, prefix, false), E_ok);
        std::string names;
        for (const InstanceInfo& instance : instances)
            names += (names.empty() ? "" : ",") + instance.instName;
        return names;
    }
    // Builds the arguments for registering a name on the caller's own channel. Without uniquify
    // the member is left out, so the function's default applies.
    std::string registration(const std::string& name, bool uniquify)
    {
        return "{instName:'" + name + "',channelId:" + std::to_string(caller->getChannelId()) +
               (uniquify ? ",uniquify:true}" : "}");
    }
};

}  // namespace

// The expected lists follow the order of registration, which is the order of ids and not of the
// alphabet. A prefix must end where a name part ends: "component.root.ram" passes itself and its
// "bank0" but not "ramdevice", and "component" does not pass "componentX". A prefix that ends in a
// dot passes nothing, and case matters.
TEST_F(Registry, TheListGoesByAscendingIdAndAPrefixPassesOnlyWholeNameParts)
{
    // The vector owns the instances, which must stay alive while the cases ask for the list.
    std::vector<std::unique_ptr<QuentaInstance>> instances;
    for (const char* name : {"component.root.ramdevice", "component.root.ram.bank0", "component",
                             "component.root.ram", "componentX"})
        instances.push_back(instanceOn(global, name));
    const struct
    {
        const char* prefix;
        const char* names;
    } cases[] = {
        {"", "framework.GlobalInstance,caller,component.root.ramdevice,component.root.ram.bank0,component,"
             "component.root.ram,componentX"},
        {"component.root.ram", "component.root.ram.bank0,component.root.ram"},
        {"component", "component.root.ramdevice,component.root.ram.bank0,component,component.root.ram"},
        {"component.", ""},
        {"Component", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(namesListed(c.prefix), c.names) << c.prefix;
    EXPECT_EQ(call("instanceRegistry_getList", "{prefix:3}").code, E_argument_type_mismatch);
}

TEST_F(Registry, TheListCarriesPropertiesOnRequestAndFailsWithTheFirstInstanceThatCannotTell)
{
    // The properties come from the listed instance itself, among them the process id, which
    // differs from run to run and is therefore put together here.
    EXPECT_EQ(call("instanceRegistry_getList", "{prefix:'caller',getProperties:true}").text,
              "[{\"instId\":2,\"instName\":\"caller\",\"properties\":{\"instId\":2,\"instName\":\"caller\",\"pid\":" +
                  std::to_string(getPid()) + ",\"quentaU64JsonVersion\":1}}]");
    // A prefix without a match is a success with an empty list, also when properties are wanted.
    EXPECT_EQ(call("instanceRegistry_getList", "{prefix:'none',getProperties:true}"), (Answer{E_ok, "[]"}));
    auto mute = instanceOn(global, "mute");
    // Without this function the instance cannot report its properties. Its error code becomes the
    // answer to the whole call, and no partial list comes back.
    mute->getFunctionDecoder().unregisterFunction("instance_getProperties");
    EXPECT_EQ(call("instanceRegistry_getList", "{getProperties:true}"),
              (Answer{E_function_not_supported_by_instance, "error while getting properties"}));
}

TEST_F(Registry, ATakenNameIsRefusedOrMadeUniqueFromTheRequestedName)
{
    auto core = instanceOn(global, "core");
    // Taking "core_1" beforehand makes the search for a unique name go past its first candidate,
    // to "core_2".
    auto unrelated = instanceOn(global, "core_1");
    EXPECT_EQ(call("instanceRegistry_registerInstance", registration("core", false)),
              (Answer{E_instance_already_registered, "instance \"core\" already registered and uniquify=false"}));
    // The ids so far are 2 for the caller, 3 and 4 for the two above, so this one gets 5: the
    // refused attempt before it used up no id.
    EXPECT_EQ(call("instanceRegistry_registerInstance", registration("core", true)),
              (Answer{E_ok, "{\"instId\":5,\"instName\":\"core_2\"}"}));
    // The channel id is absent here, and it has no default.
    EXPECT_EQ(call("instanceRegistry_registerInstance", "{instName:'other'}").code, E_missing_mandatory_argument);
    EXPECT_EQ(call("instanceRegistry_getInstanceInfoByName", "{instName:'core_2'}"),
              (Answer{E_ok, "{\"instId\":5,\"instName\":\"core_2\"}"}));
    EXPECT_EQ(call("instanceRegistry_getInstanceInfoByName", "{instName:'Core'}"),
              (Answer{E_unknown_instance_name, "instance with this name is not registered in the instance registry"}));
    EXPECT_EQ(call("instanceRegistry_getInstanceInfoByInstId", "{aInstId:4}"),
              (Answer{E_ok, "{\"instId\":4,\"instName\":\"core_1\"}"}));
    EXPECT_EQ(call("instanceRegistry_getInstanceInfoByInstId", "{aInstId:99}").code, E_unknown_instance_id);
}

TEST_F(Registry, UnregisteringFreesTheIdAndAnswersTheInstanceThatLeavesOnItsOwnChannel)
{
    auto leaving = instanceOn(global, "leaving");
    // The id is read while the instance is registered, as the checks below need it afterwards.
    const uint64_t id = leaving->getInstId();
    EXPECT_EQ(leaving->unregisterInstance(), E_ok);
    // An empty name is the answer for an id that is not registered.
    EXPECT_EQ(global.getInstName(id), "");
    EXPECT_EQ(call("instanceRegistry_unregisterInstance", "{aInstId:" + std::to_string(id) + "}"),
              (Answer{E_unknown_instance_id, "instance with this id is not registered in the instance registry"}));
    // A notification has no response to carry an error, so the unknown id 77 must pass without
    // one.
    notify(*caller, "instanceRegistry_unregisterInstance", 0, "{aInstId:77}");

    // The engine's id is never handed to another instance.
    auto engine = instanceOn(global, "framework.SimulationEngine");
    EXPECT_EQ(engine->unregisterInstance(), E_ok);
    auto next = instanceOn(global, "next");
    auto after = instanceOn(global, "after");
    EXPECT_EQ(next->getInstId(), id);
    EXPECT_EQ(after->getInstId(), id + 1);
}

TEST_F(Registry, UnregisteringAChannelRemovesItsInstancesLowestIdFirst)
{
    // The channel needs a receiver, but no message content matters here, so the messages are
    // dropped.
    struct Sink : QuentaInterface
    {
        void quentaHandleMessage(const uint64_t*) override {}
    } sink;
    const uint64_t channel = global.registerQuentaInterfaceChannel(&sink);
    // registerInstance takes the name by reference, so it needs variables and not literals.
    std::string first = "first", second = "second";
    const uint64_t firstId = global.registerInstance(first, channel, false, &sink);
    const uint64_t secondId = global.registerInstance(second, channel, false, &sink);
    // The order of removal is visible only in the log, so logging is switched on and standard
    // output captured for just this call.
    global.setLogLevel(1);
    testing::internal::CaptureStdout();
    global.unregisterQuentaInterfaceChannel(channel);
    const std::string log = testing::internal::GetCapturedStdout();
    global.setLogLevel(0);
    // The closing line break makes the number match as a whole: without it, id 3 would also be
    // found in 30.
    const size_t firstLine = log.find("entered with aInstId=" + std::to_string(firstId) + "\n");
    const size_t secondLine = log.find("entered with aInstId=" + std::to_string(secondId) + "\n");
    ASSERT_NE(secondLine, std::string::npos) << log;
    // A missing first line would also fail here, because npos is larger than any position found.
    EXPECT_LT(firstLine, secondLine);
    EXPECT_EQ(global.getInstName(firstId), "");
    EXPECT_EQ(global.getInstName(secondId), "");
    // The first call freed the channel, so a second one has to be refused with an error code.
    try {
        global.unregisterQuentaInterfaceChannel(channel);
        ADD_FAILURE() << "a free channel was unregistered";
    } catch (const QuentaErrorException& failure) {
        EXPECT_EQ(failure.getErrorCode(), E_index_out_of_range);
    }
}

TEST_F(Registry, AChannelThatGoesAfterTheSimulationEndedTakesItsInstancesWithoutThrowing)
{
    // The engine's proxy once the simulation has ended: a request is answered refused, the
    // answer is delivered.
    struct EndedSimulation : QuentaProxyInterface
    {
        explicit EndedSimulation(QuentaGlobalInstance& global) : global(global) {}
        void quentaHandleMessageInProxy(QuentaInterface* target, uint64_t, const uint64_t* message) override
        {
            // The top byte of the header tells the kind of message. Requests are answered with a
            // refusal through the global instance and never reach their target; everything else,
            // such as that answer, is passed on.
            if ((message[0] & u64json::c_msb8mask) == u64json::c_request)
                answerRefusedRequest(message, &global);
            else
                target->quentaHandleMessage(message);
        }
        QuentaErrorCode processAsyncMessagesInProxy(bool) override { return E_ok; }
        QuentaGlobalInstance& global;
    } ended(global);
    struct Sink : QuentaInterface
    {
        void quentaHandleMessage(const uint64_t*) override {}
    } sink;
    const uint64_t channel = global.registerQuentaInterfaceChannel(&sink);
    std::string name = "peer";
    const uint64_t instId = global.registerInstance(name, channel, false, &sink);
    // The proxy is installed after the registration, so that only the removal of the channel meets
    // the ended simulation.
    global.setQuentaProxyInterface(&ended);
    EXPECT_NO_THROW(global.unregisterQuentaInterfaceChannel(channel));
    // The proxy is a local object and `global` outlives it, so the pointer is taken back before
    // the test ends.
    global.setQuentaProxyInterface(nullptr);
    // The entry is gone although requests were refused: removing a channel does not depend on its
    // instances answering.
    EXPECT_EQ(global.getInstName(instId), "");
    EXPECT_EQ(namesListed(""), "framework.GlobalInstance,caller");
}
