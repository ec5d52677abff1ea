// The semihosting facet on a core's instance: input buffers fed by clients, reads that
// ask and wait for input, output events and calls that clients may take over from
// within synchronous callbacks.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "InstanceRig.h"
#include "Quenta/Facets/QuentaInstanceSemihosting.h"
#include "Quenta/Transport/QuentaTcpServer.h"
#include "TransportClients.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

const char* const semihostingSources[] = {"QUENTA_SEMIHOSTING_INPUT_REQUEST", "QUENTA_SEMIHOSTING_INPUT_UNBLOCKED",
                                          "QUENTA_SEMIHOSTING_OUTPUT", "QUENTA_SEMIHOSTING_CALL",
                                          "QUENTA_SEMIHOSTING_CALL_EXTENSION"};

// A byte array as JSON text.
std::string bytesJson(const std::string& bytes)
{
    char tag[32];
    std::snprintf(tag, sizeof tag, "0xcb%014zx", bytes.size());
    std::string text = std::string("{__u8a:[") + tag;
    for (size_t word = 0; word < bytes.size(); word += 8) {
        uint64_t value = 0;
        for (size_t i = word; i < bytes.size() && i < word + 8; ++i)
            value |= uint64_t(uint8_t(bytes[i])) << (8 * (i - word));
        text += "," + std::to_string(value);
    }
    return text + "]}";
}

std::string textOf(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// A client that keeps the semihosting events it hears as "SOURCE NAME=value ...", the
// source without its common prefix and the fields in name order.
struct SemihostingClient
{
    std::unique_ptr<QuentaInstance> instance;
    std::vector<std::string> heard;
    // Runs inside each callback; a synchronous one is answered when it returns.
    std::function<void(const std::string& source, const QuentaValueMap& fields)> during;

    SemihostingClient(QuentaGlobalInstance& global, const std::string& name) : instance(instanceOn(global, name))
    {
        for (const char* source : semihostingSources)
            instance->registerEventCallback(
                std::string("ec_") + source,
                [this, source](uint64_t, const QuentaValueMap& fields, uint64_t, uint64_t, bool, std::string&) {
                    std::string line = std::string(source).substr(19);
                    for (const auto& field : fields)
                        line += " " + field.first + "=" + field.second.getAsJson(NoSpacingFormat);
                    heard.push_back(line);
                    if (during)
                        during(source, fields);
                    return E_ok;
                },
                "Keeps the event.");
    }
    Answer call(QuentaInstance& target, const std::string& method, const std::string& arguments)
    {
        return callOf(*instance, method, target.getInstId(), arguments);
    }
    // A stream of `source` on `target` towards this client; its esId.
    uint64_t subscribe(QuentaInstance& target, const std::string& source, const std::string& more = "")
    {
        const Answer found = call(target, "event_getEventSource", "{name:'" + source + "'}");
        const size_t at = found.text.find("\"evSrcId\":");
        EXPECT_NE(at, std::string::npos) << source << " " << found;
        const uint64_t evSrcId = at == std::string::npos ? ~uint64_t(0) : std::stoull(found.text.substr(at + 10));
        const Answer created = call(target, "eventStream_create",
                                    "{evSrcId:" + std::to_string(evSrcId) +
                                        ", ecInstId:" + std::to_string(instance->getInstId()) + more + "}");
        EXPECT_EQ(created.code, E_ok) << source << " " << created;
        return created.code == E_ok ? std::stoull(created.text) : ~uint64_t(0);
    }
};

struct Semihosting : testing::Test
{
    QuentaGlobalInstance global;
    std::unique_ptr<QuentaInstance> cpu = instanceOn(global, "component.cpu");
    QuentaInstanceSemihosting& facet = *cpu->getBuilder()->getQuentaInstanceSemihosting();
    SemihostingClient client{global, "client"};

    Answer provide(uint64_t fDes, const std::string& bytes, const std::string& more = "")
    {
        return client.call(*cpu, "semihosting_provideInputData",
                           "{fDes:" + std::to_string(fDes) + ", data:" + bytesJson(bytes) + more + "}");
    }
    // Provides `bytes` from another thread once `delay` passed.
    std::future<Answer> provideLater(const std::string& bytes, int delayMs = 20)
    {
        return std::async(std::launch::async, [this, bytes, delayMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            return provide(0, bytes);
        });
    }
    void listenForInput()
    {
        client.subscribe(*cpu, "QUENTA_SEMIHOSTING_INPUT_REQUEST");
        client.subscribe(*cpu, "QUENTA_SEMIHOSTING_INPUT_UNBLOCKED");
    }
};

}  // namespace

TEST_F(Semihosting, ReadsTakeALineOrEverythingOrCountBytesAndLeaveTheRest)
{
    const struct
    {
        uint64_t count;
        uint64_t flags;
        const char* read;
        const char* left;
    } cases[] = {
        {0, semihost::COOKED, "ab\n", "cd"},
        {0, semihost::RAW, "ab\ncd", ""},
        {1, semihost::COOKED, "a", "b\ncd"},
        {1, semihost::RAW, "a", "b\ncd"},
        {4, semihost::RAW | semihost::NONBLOCK, "ab\nc", "d"},
    };
    uint64_t fDes = 10;
    for (const auto& c : cases) {
        ++fDes;
        ASSERT_EQ(provide(fDes, "ab\ncd"), (Answer{E_ok, "null"}));
        EXPECT_EQ(textOf(facet.readData(fDes, c.count, c.flags)), c.read) << c.count << " " << c.flags;
        EXPECT_EQ(textOf(facet.readData(fDes, 0, semihost::RAW | semihost::NO_EVENT)), c.left);
    }
    EXPECT_EQ(provide(3, "abcdef", ", size:2"), (Answer{E_ok, "null"}));
    EXPECT_EQ(provide(3, "xy", ", size:9"), (Answer{E_ok, "null"}));
    EXPECT_EQ(textOf(facet.readData(3, 0, semihost::RAW)), "abxy") << "size cuts data, never extends it";

    // With nobody to ask, an empty buffer gives nothing at once, even to a blocking read.
    EXPECT_TRUE(facet.readData(semihost::STDIN, 0, semihost::DEFAULT).empty());
    listenForInput();
    EXPECT_TRUE(facet.readData(semihost::STDIN, 0, semihost::NO_EVENT).empty());
    EXPECT_TRUE(client.heard.empty());
}

TEST_F(Semihosting, AProvideRequestNeedsItsDescriptorAndBytes)
{
    EXPECT_EQ(client.call(*cpu, "semihosting_provideInputData", "{fDes:0}"),
              (Answer{E_missing_mandatory_argument, "Missing mandatory argument. data={\"name\":\"data\"}"}));
    EXPECT_EQ(client.call(*cpu, "semihosting_provideInputData", "{fDes:0, data:'abc'}").code, E_argument_type_mismatch);
    EXPECT_EQ(client.call(*cpu, "semihosting_provideInputData", "{data:" + bytesJson("a") + "}").code,
              E_missing_mandatory_argument);
    EXPECT_TRUE(facet.readData(0, 0, semihost::NO_EVENT).empty());
}

TEST_F(Semihosting, ABlockingReadAsksWaitsForOneByteAndSaysItIsUnblocked)
{
    listenForInput();
    std::future<Answer> provided = provideLater("x");
    EXPECT_EQ(textOf(facet.readData(semihost::STDIN, 16, semihost::DEFAULT)), "x");
    EXPECT_EQ(provided.get(), (Answer{E_ok, "null"}));
    EXPECT_EQ(client.heard, (std::vector<std::string>{"INPUT_REQUEST FDES=0 SIZEHINT=16", "INPUT_UNBLOCKED FDES=0"}));

    client.heard.clear();
    EXPECT_TRUE(facet.readData(5, 1, semihost::NONBLOCK | semihost::RAW).empty());
    EXPECT_EQ(client.heard, (std::vector<std::string>{"INPUT_REQUEST FDES=5 NONBLOCK=true RAW=true SIZEHINT=1",
                                                      "INPUT_UNBLOCKED FDES=5"}));
}

TEST_F(Semihosting, EmptyInputAnUnblockOrTheLastListenerLeavingEndsAWaitWithoutBytes)
{
    listenForInput();
    std::future<Answer> empty = provideLater("");
    EXPECT_TRUE(facet.readData(0, 0, semihost::DEFAULT).empty());
    EXPECT_EQ(empty.get().code, E_ok);

    // Given while no read waits, empty input ends the next wait right after its request.
    EXPECT_EQ(provide(0, ""), (Answer{E_ok, "null"}));
    client.heard.clear();
    EXPECT_TRUE(facet.readData(0, 0, semihost::DEFAULT).empty());
    EXPECT_EQ(client.heard.size(), 2u);

    facet.unblock();  // no read waits: no effect on the next one
    std::future<void> unblocked = std::async(std::launch::async, [this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        facet.unblock();
    });
    EXPECT_TRUE(facet.readData(0, 0, semihost::DEFAULT).empty());
    unblocked.get();

    client.during = [this](const std::string& source, const QuentaValueMap&) {
        if (source != std::string("QUENTA_SEMIHOSTING_INPUT_REQUEST"))
            return;
        for (uint64_t esId : {0u, 1u}) {
            EXPECT_EQ(client.call(*cpu, "eventStream_destroy", "{esId:" + std::to_string(esId) + "}").code, E_ok);
        }
    };
    EXPECT_TRUE(facet.readData(0, 0, semihost::DEFAULT).empty()) << "nobody is left to provide input";
}

TEST_F(Semihosting, OutputGoesToListenersAsBytesOrAsWordsWithItsSize)
{
    const uint8_t nine[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_FALSE(facet.writeData(semihost::STDOUT, nine, 9)) << "nobody listens";
    const uint64_t bytesStream = client.subscribe(*cpu, "QUENTA_SEMIHOSTING_OUTPUT");
    EXPECT_TRUE(facet.writeData(semihost::STDOUT, nine, 0));
    EXPECT_TRUE(client.heard.empty());

    EXPECT_TRUE(facet.writeData(semihost::STDERR, nine, 9));
    ASSERT_EQ(client.heard.size(), 1u);
    EXPECT_EQ(client.heard[0].substr(0, 11), "OUTPUT DATA");
    EXPECT_NE(client.heard[0].find("FDES=2 SIZE=9"), std::string::npos) << client.heard[0];

    EXPECT_EQ(client.call(*cpu, "eventStream_setOptions",
                          "{esId:" + std::to_string(bytesStream) + ", options:{useByteArray:'false'}}"),
              (Answer{E_ok, "null"}));
    client.heard.clear();
    EXPECT_TRUE(facet.writeData(semihost::STDOUT, nine, 9));
    EXPECT_EQ(client.heard,
              (std::vector<std::string>{"OUTPUT DATA=[578437695752307201,9] FDES=1 SIZE=9"}));

    EXPECT_EQ(client.call(*cpu, "eventStream_setOptions",
                          "{esId:" + std::to_string(bytesStream) + ", options:{colour:1, useByteArray:true}}"),
              (Answer{E_unsupported_option_name, "Unknown option 'colour'"}));
    EXPECT_EQ(client.subscribe(*cpu, "QUENTA_SEMIHOSTING_OUTPUT", ", options:{useByteArray:0}"), bytesStream + 1);
}

TEST_F(Semihosting, CallsAreOnlyReportedUntilExtensionsAreOn)
{
    client.subscribe(*cpu, "QUENTA_SEMIHOSTING_CALL");
    EXPECT_EQ(facet.semihostedCall(0x18, 0x20026), std::make_pair(false, uint64_t(0)));
    EXPECT_EQ(client.heard, (std::vector<std::string>{"CALL OPERATION=24 PARAMETER=131110"}));
    EXPECT_FALSE(cpu->getFunctionDecoder().hasFunction("semihosting_return"));
    EXPECT_EQ(client.call(*cpu, "event_getEventSource", "{name:'QUENTA_SEMIHOSTING_CALL_EXTENSION'}").code,
              E_unknown_event_source);
    facet.enableExtensions();
    facet.enableExtensions();
    EXPECT_EQ(client.call(*cpu, "semihosting_return", "{retval:1}"),
              (Answer{E_invalid_context, "Unprompted semihosting_return() call."}));
    EXPECT_EQ(client.call(*cpu, "semihosting_notImplemented", "{}"),
              (Answer{E_invalid_context, "Unprompted semihosting_notImplemented() call."}));
}

namespace {

// Two extension clients, the first offered declining and the second returning 7.
struct SemihostingExtensions : Semihosting
{
    SemihostingClient second{global, "second"};

    SemihostingExtensions()
    {
        facet.enableExtensions();
        client.subscribe(*cpu, "QUENTA_SEMIHOSTING_CALL_EXTENSION", ", syncEc:true");
        second.subscribe(*cpu, "QUENTA_SEMIHOSTING_CALL_EXTENSION", ", syncEc:true");
    }
    // The client offered first answers with `first`, the other with `then`.
    void answerWith(const std::string& first, const std::string& then)
    {
        for (SemihostingClient* each : {&client, &second})
            each->during = [this, each, first, then](const std::string&, const QuentaValueMap&) {
                const std::string& answer = offered.empty() ? first : then;
                offered.push_back(each->instance->getInstName());
                if (!answer.empty())
                    answers.push_back(each->call(*cpu, answer.substr(0, answer.find('{')),
                                                 answer.substr(answer.find('{'))));
            };
    }
    std::vector<std::string> offered;
    std::vector<Answer> answers;
};

}  // namespace

TEST_F(SemihostingExtensions, TheFirstClientThatReturnsHandlesTheCall)
{
    answerWith("semihosting_notImplemented{}", "semihosting_return{retval:7}");
    EXPECT_EQ(facet.semihostedCall(1, 2), std::make_pair(true, uint64_t(7)));
    EXPECT_EQ(offered.size(), 2u);
    EXPECT_EQ(answers, (std::vector<Answer>{{E_ok, "null"}, {E_ok, "null"}}));

    offered.clear();
    answerWith("semihosting_notImplemented{}", "semihosting_notImplemented{}");
    EXPECT_EQ(facet.semihostedCall(1, 2), std::make_pair(false, uint64_t(0)));
    EXPECT_EQ(offered.size(), 2u);

    // A second answer to the same offer is unprompted; a missing retval still returns.
    offered.clear();
    answers.clear();
    answerWith("semihosting_return{}", "");
    EXPECT_EQ(facet.semihostedCall(1, 2), std::make_pair(true, uint64_t(0)));
    EXPECT_EQ(answers[0].code, E_missing_mandatory_argument);
    answers.clear();
    client.during = second.during = [this](const std::string&, const QuentaValueMap&) {
        answers.push_back(client.call(*cpu, "semihosting_return", "{retval:3}"));
        answers.push_back(client.call(*cpu, "semihosting_return", "{retval:4}"));
    };
    EXPECT_EQ(facet.semihostedCall(1, 2), std::make_pair(true, uint64_t(3)));
    EXPECT_EQ(answers, (std::vector<Answer>{{E_ok, "null"},
                                            {E_invalid_context, "Unprompted semihosting_return() call."}}));
}

TEST_F(SemihostingExtensions, AnAnswerAfterTheCallbackIsWaitedFor)
{
    std::future<Answer> late;
    client.during = second.during = [this, &late](const std::string&, const QuentaValueMap&) {
        if (late.valid())
            return;
        late = std::async(std::launch::async, [this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return client.call(*cpu, "semihosting_return", "{retval:5}");
        });
    };
    EXPECT_EQ(facet.semihostedCall(1, 2), std::make_pair(true, uint64_t(5)));
    EXPECT_EQ(late.get(), (Answer{E_ok, "null"}));
}

TEST_F(SemihostingExtensions, AClientThatGoesOrFiltersTheEventOutDeclines)
{
    // While a call is in progress a stream cannot be disabled.
    uint64_t esId = 0;
    for (SemihostingClient* each : {&client, &second})
        each->during = [this, each, esId](const std::string&, const QuentaValueMap&) {
            offered.push_back(each->instance->getInstName());
            answers.push_back(each->call(*cpu, "eventStream_disable", "{esId:" + std::to_string(esId) + "}"));
            each->call(*cpu, "semihosting_notImplemented", "{}");
        }, ++esId;
    EXPECT_EQ(facet.semihostedCall(1, 2), std::make_pair(false, uint64_t(0)));
    EXPECT_EQ(answers, std::vector<Answer>(2, Answer{E_error_disabling_event_stream, "Failed to disable event stream"}));

    // A client that goes away while the call waits for it takes its stream along.
    SemihostingClient leaving(global, "leaving");
    leaving.subscribe(*cpu, "QUENTA_SEMIHOSTING_CALL_EXTENSION", ", syncEc:true");
    std::future<void> gone;
    leaving.during = [&](const std::string&, const QuentaValueMap&) {
        gone = std::async(std::launch::async, [&leaving] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            leaving.instance.reset();
        });
    };
    offered.clear();
    EXPECT_EQ(facet.semihostedCall(1, 2), std::make_pair(false, uint64_t(0)));
    gone.get();
    EXPECT_EQ(offered.size(), 2u);
    EXPECT_EQ(leaving.heard.size(), 1u);

    // A range filter that drops the call's event sends no callback: nobody can answer.
    SemihostingClient filtered(global, "filtered");
    const uint64_t filteredStream = filtered.subscribe(*cpu, "QUENTA_SEMIHOSTING_CALL_EXTENSION", ", syncEc:true");
    EXPECT_EQ(filtered.call(*cpu, "eventStream_setTraceRanges",
                            "{esId:" + std::to_string(filteredStream) + ", aspect:'OPERATION', ranges:[5,5,0xFF]}"),
              (Answer{E_ok, "null"}));
    bool nested = false;
    filtered.during = [&](const std::string&, const QuentaValueMap&) {
        // A call made while one is in progress is the owner's fault.
        EXPECT_THROW(facet.semihostedCall(3, 4), QuentaInternalError);
        nested = true;
        filtered.call(*cpu, "semihosting_return", "{retval:8}");
    };
    EXPECT_EQ(facet.semihostedCall(1, 2), std::make_pair(false, uint64_t(0)));
    EXPECT_FALSE(nested);
    EXPECT_EQ(facet.semihostedCall(5, 6), std::make_pair(true, uint64_t(8)));
    EXPECT_TRUE(nested);
}

TEST_F(SemihostingExtensions, OnlySynchronousStreamsMayTakeCallsOver)
{
    EXPECT_EQ(client.call(*cpu, "event_getEventSource", "{name:'QUENTA_SEMIHOSTING_CALL_EXTENSION'}").code, E_ok);
    const Answer created = client.call(*cpu, "eventStream_create",
                                       "{evSrcId:4, ecInstId:" + std::to_string(client.instance->getInstId()) + "}");
    EXPECT_EQ(created.code, E_error_enabling_event_stream) << created;
}

namespace {

// A remote tool that listens for input requests and answers each with "k".
const char* const InputProvider = R"(
handshake(b"QuentaJson")
inst = register("tool.console")
def call(method, params, n):
    params["instId"] = int(sys.argv[2])
    send({"jsonrpc": "2.0", "method": method, "params": params, "id": (inst << 32) | n})
    while True:
        message = receive()
        if message.get("id") == (inst << 32) | n:
            return message
source = call("event_getEventSource", {"name": "QUENTA_SEMIHOSTING_INPUT_REQUEST"}, 1)
call("eventStream_create", {"evSrcId": source["result"]["evSrcId"], "ecInstId": inst}, 2)
print("listening", flush=True)
while True:
    message = receive()
    if message.get("method") == "ec_QUENTA_SEMIHOSTING_INPUT_REQUEST":
        print("asked", message["params"]["fields"]["SIZEHINT"], flush=True)
        answer = call("semihosting_provideInputData", {"fDes": 0, "data": {"__u8a": [0xCB00000000000001, 0x6B]}}, 3)
        print(json.dumps(answer.get("error", answer.get("result"))), flush=True)
        break
)";

}  // namespace

TEST_F(Semihosting, ARemoteToolOverTcpFeedsABlockingRead)
{
    auto server = std::make_unique<quenta::impl::QuentaTcpServer>(&global);
    const uint16_t port = uint16_t(server->startServer(serverOnFreshPorts()));
    ChildProcess tool(pythonCommand("semihosting_input", JsonClient + InputProvider,
                                    std::to_string(port) + " " + std::to_string(cpu->getInstId())));
    tool.line();  // the handshake
    tool.line();  // the registration
    ASSERT_EQ(tool.line(), "listening");
    // The tool's stream was made on the events thread, before the line above: an order the
    // thread sanitizer cannot see through the tool's process. A call through the router,
    // which the events thread passed since, shows it.
    EXPECT_EQ(callOf(*client.instance, "instance_ping", cpu->getInstId()).code, E_ok);
    EXPECT_EQ(textOf(facet.readData(semihost::STDIN, 3, semihost::DEFAULT)), "k");
    EXPECT_EQ(tool.line(), "asked 3");
    EXPECT_EQ(tool.line(), "null");
    EXPECT_EQ(tool.finish(), 0);
}
