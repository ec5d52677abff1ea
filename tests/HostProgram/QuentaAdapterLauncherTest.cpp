// The platform's debug targets as debug-server instances, asked by a WebSocket client of
// the launcher's server: one instance per target, "component." + its hierarchical name, the
// keyboard interface's registers, the board DRAM's memory with the facet's
// refusals and a read past its end, checkpoints with and without the component's
// checkpoint interface, and a stream on a field its source lacks; a client whose stream on
// a component lasts until the run ends.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "BackgroundLauncher.h"
#include "Quenta/Core/QuentaErrorCode.h"
#include "Quenta/TransportClients.h"

namespace {

// Prints "<label> <result as sorted JSON>" or "<label> error 0x<code> <message>" a line.
const char* const adapterClient = R"(
import asyncio, json, sys, websockets
async def main():
    async with websockets.connect("ws://127.0.0.1:%s/" % sys.argv[1], subprotocols=["QuentaJson"], max_size=None) as ws:
        state = {"me": 0, "n": 0}
        async def call(method, params):
            state["n"] += 1
            await ws.send(json.dumps({"jsonrpc": "2.0", "method": method, "params": params,
                                      "id": (state["me"] << 32) | state["n"]}))
            return json.loads(await ws.recv())
        def show(label, answer):
            if "error" in answer:
                print(label, "error 0x%X %s" % (answer["error"]["code"], answer["error"]["message"]), flush=True)
            else:
                print(label, json.dumps(answer["result"], sort_keys=True), flush=True)
        state["me"] = (await call("instanceRegistry_registerInstance", {"instName": "tool.adapter"}))["result"]["instId"]
        for i in (await call("instanceRegistry_getList", {}))["result"]:
            print("registered", i["instName"], flush=True)
        listed = (await call("instanceRegistry_getList", {"prefix": "component", "getProperties": True}))["result"]
        for i in listed:
            p = i.get("properties", {})
            keys = [k for k in ("componentName", "version", "componentType", "description", "executesSoftware") if k in p]
            print("component", i["instName"], ",".join(keys), p.get("componentName"), p.get("executesSoftware"), flush=True)
        ids = {i["instName"]: i["instId"] for i in listed}
        kmi = ids["component.IoT_Halvane_2400.board.kembo_kmi0"]
        rsc = {r["name"]: r["rscId"] for r in (await call("resource_getList", {"instId": kmi}))["result"]}
        show("status", await call("resource_read", {"instId": kmi, "rscIds": [rsc["KMISTAT"]]}))
        show("data", await call("resource_write", {"instId": kmi, "rscIds": [rsc["KMIDATA"]], "data": [0xF2]}))
        show("status", await call("resource_read", {"instId": kmi, "rscIds": [rsc["KMISTAT"]]}))
        dram = ids["component.IoT_Halvane_2400.board.dram"]
        top = 0x7ffffffc
        def access(address, width, count):
            return {"instId": dram, "spaceId": 0, "address": address, "byteWidth": width, "count": count}
        show("spaces", await call("memory_getMemorySpaces", {"instId": dram}))
        show("write", await call("memory_write", dict(access(top, 1, 4), data=[0xA1B2C3D4])))
        show("read", await call("memory_read", access(top, 1, 4)))
        show("width3", await call("memory_read", access(0, 3, 1)))
        show("unaligned", await call("memory_read", access(0x1002, 4, 1)))
        show("count0", await call("memory_read", access(0, 4, 0)))
        show("past", await call("memory_read", access(top, 4, 2)))
        for name in ("component.IoT_Halvane_2400.board.kembo_kmi0", "component.IoT_Halvane_2400.board.dram"):
            show("checkpoint " + name, await call("checkpoint_save", {"instId": ids[name], "checkpointDir": sys.argv[2]}))
        show("stream", await call("eventStream_create", {"instId": dram, "evSrcId": 0, "ecInstId": state["me"],
                                                        "fields": ["NO_SUCH_FIELD"]}))
        show("streams", await call("eventStream_destroy", {"instId": dram, "esId": 0}))
asyncio.run(main())
)";

// The client prints numbers through Python's json.dumps, which writes integers in decimal, while
// the expectations keep their hex constants: 0xA1B2C3D4 becomes 2712847316.
std::string adapterDecimal(uint64_t value)
{
    return std::to_string(value);
}

}  // namespace

// One client run asks everything and prints labelled lines. The test first sorts all of them into
// containers by label and then checks them, so a failed expectation does not hide the later ones.
TEST(QuentaAdapterLauncher, EveryDebugTargetIsAnInstanceServedByItsComponent)
{
    const Scratch folder("halvane-quenta-adapter");
    // The client hands this path to checkpoint_save as checkpointDir. mkdir makes a single level
    // and fails on an existing name, so the folder starts out empty.
    const std::string checkpoints = folder.path() + "/checkpoints";
    ASSERT_EQ(::mkdir(checkpoints.c_str(), 0700), 0);
    BackgroundLauncher launcher(folder, demoWords() + quentaServerWords(),
                                "QUENTA_ALLOW_REMOTE_FILE_ACCESS=1");
    const int port = launcher.port("Quenta");
    ASSERT_NE(port, 0) << launcher.output();
    const int pid = launcher.pid();
    // A zero pid must stop the test here: kill() with pid 0 signals the caller's whole process
    // group, so the SIGINT at the end would hit the test itself.
    ASSERT_NE(pid, 0) << launcher.output();

    // The last string carries two arguments: the script reads the port as sys.argv[1] and the
    // checkpoint folder as sys.argv[2].
    quenta_test::ChildProcess client(
        quenta_test::pythonCommand("quenta_adapter", adapterClient, std::to_string(port) + " " + checkpoints));
    std::set<std::string> registered;
    std::map<std::string, std::string> components;
    std::map<std::string, std::string> answers;
    // A vector, because the script prints "status" twice, before and after its register write; a
    // map keyed by label would keep just the second answer.
    std::vector<std::string> statuses;
    // An empty line ends the loop, so the script must not print one before its last answer.
    for (std::string line = client.line(); !line.empty(); line = client.line()) {
        const size_t space = line.find(' ');
        // A line without a blank does not throw: find gives npos, npos + 1 wraps to 0, and both
        // label and rest become the whole line.
        const std::string label = line.substr(0, space), rest = line.substr(space + 1);
        if (label == "registered") {
            registered.insert(rest);
        } else if (label == "component") {
            // The instance name ends at the blank before the property list: "component.X
            // componentName,version KEMBO_KMI 0" gives the key "component.X" and the value from
            // "componentName" on. Without that property the whole text becomes its own key, and
            // the lookups by name below find an empty string.
            const size_t nameEnd = rest.rfind(" componentName");
            components[rest.substr(0, nameEnd)] = rest.substr(nameEnd + 1);
        } else if (label == "status") {
            statuses.push_back(rest);
        } else if (label == "checkpoint") {
            // The instance name becomes part of the key, since both checkpoint answers carry the
            // same label and the second would otherwise replace the first.
            answers["checkpoint " + rest.substr(0, rest.find(' '))] = rest.substr(rest.find(' ') + 1);
        } else {
            answers[label] = rest;
        }
    }
    EXPECT_EQ(registered.count("framework.VESKQuentaAdapterManager"), 0u);
    // One instance per component, named with the top: none also under its name below it.
    for (const std::string& name : registered) {
        const bool component = name.rfind("component.", 0) == 0;
        // Names outside "component." pass. The dot that ends the second prefix matters: it turns
        // away a sibling such as "component.IoT_Halvane_2400x", just as "component.board.dram" is
        // turned away.
        EXPECT_TRUE(!component || name == "component.IoT_Halvane_2400" ||
                    name.rfind("component.IoT_Halvane_2400.", 0) == 0)
            << name;
    }
    EXPECT_EQ(registered.count("component.IoT_Halvane_2400.se.cpu"), 1u);
    // The script lists just the keys it found, in its own fixed order, so five names mean that all
    // five properties are there. The last two words are the values of componentName and
    // executesSoftware: 0 for the keyboard interface, 1 for the core below.
    EXPECT_EQ(components["component.IoT_Halvane_2400.board.kembo_kmi0"],
              "componentName,version,componentType,description,executesSoftware KEMBO_KMI 0");
    EXPECT_EQ(components["component.IoT_Halvane_2400.host.cluster0.cpu0"],
              "componentName,version,componentType,description,executesSoftware VANTOR_Pellix-A48 1");

    // KMISTAT before and after 0xF2 is written to KMIDATA: 71 is 0x47 and 39 is 0x27, so the write
    // clears bit 6, sets bit 5 and leaves the other bits alone.
    EXPECT_EQ(statuses, (std::vector<std::string>{"{\"data\": [71]}", "{\"data\": [39]}"}));
    EXPECT_EQ(answers["data"], "{}");
    // 2147483647 is 0x7fffffff, the last byte address. The script's top, 0x7ffffffc, is therefore
    // the last aligned four-byte word, ending exactly there.
    EXPECT_NE(answers["spaces"].find("\"maxAddr\": 2147483647"), std::string::npos) << answers["spaces"];
    EXPECT_NE(answers["spaces"].find("\"name\": \"ram_contents\""), std::string::npos) << answers["spaces"];
    EXPECT_EQ(answers["write"], "{}");
    // Four elements of one byte travel packed in a single number, in the write as in this read.
    EXPECT_EQ(answers["read"], "{\"data\": [" + adapterDecimal(0xA1B2C3D4) + "]}");
    EXPECT_EQ(answers["width3"], "error 0xE102 byteWidth must be power of 2");
    // 0x1002 leaves 2 when divided by the width 4. Twelve characters cover "error 0x" and the four
    // digits of the code, which leaves the message text free to change.
    EXPECT_EQ(answers["unaligned"].substr(0, 12), "error 0xE11D");
    EXPECT_EQ(answers["count0"], "error 0xE102 Count must be non-zero");
    // Two words from 0x7ffffffc: the first is the one written above, the second would start at
    // 0x80000000, which is 2147483648. The answer keeps the data read so far and adds the failing
    // address with its error code.
    EXPECT_EQ(answers["past"], "{\"data\": [" + adapterDecimal(0xA1B2C3D4) + "], \"error\": [2147483648, " +
                                   adapterDecimal(quenta::r0main::E_error_memory_abort) + "]}");
    EXPECT_EQ(answers["checkpoint component.IoT_Halvane_2400.board.kembo_kmi0"].substr(0, 12), "error 0xE151");
    // A successful save has no result value, which Python prints as null; the files themselves are
    // not looked at here.
    EXPECT_EQ(answers["checkpoint component.IoT_Halvane_2400.board.dram"], "null");
    EXPECT_EQ(answers["stream"].substr(0, 12), "error 0xE105");
    EXPECT_EQ(answers["streams"].substr(0, 12), "error 0xE106") << "no stream was made";
    // Non-zero if the script stopped on an exception, such as a missing instance name, in which
    // case the answers after that point are absent too.
    EXPECT_EQ(client.finish(), 0);

    ASSERT_EQ(::kill(pid, SIGINT), 0);
    // SIGINT is 2, so the expected status is 130, the shell's way of reporting a process ended by
    // a signal.
    EXPECT_EQ(launcher.exitCode(), 128 + SIGINT) << launcher.output();
    EXPECT_EQ(launcher.output().find("AddressSanitizer"), std::string::npos) << launcher.output();
    EXPECT_EQ(launcher.output().find("runtime error"), std::string::npos) << launcher.output();
}

namespace {

// A client still connected, with a stream on the enclave UART's characters, as the run
// ends with the enclave's software: the stream ends with the component, and the run by
// the software's status, not a crash on the way out.
const char* const subscriberAtTheEnd = R"(
handshake(b"QuentaJson")
me = register("tool.subscriber")
uart = [i["instId"] for i in call("instanceRegistry_getList")["result"] if i["instName"].endswith(".se.uart0")][0]
source = call("event_getEventSource", instId=uart, name="xelto_character_out")["result"]["evSrcId"]
print("stream", "error" not in call("eventStream_create", instId=uart, evSrcId=source, ecInstId=me, ecFunc="ec_c",
                                    counter=True), flush=True)
call("simulationTime_run", instId=0)
try:
    while True:
        take(receive())
except SystemExit:
    print("closed", flush=True)
)";

}  // namespace

// The client creates its stream before it calls simulationTime_run, so the subscription is in
// place when the enclave's program exits. No signal is sent: the program ends the run.
TEST(QuentaAdapterLauncher, AStreamOfAClientConnectedAsTheRunEndsEndsWithItsComponent)
{
    const Scratch folder("halvane-quenta-stream-at-end");
    const std::string exiting = assembledProgram(folder, "exit3", ".org 0x30000000\nmov r0, #3\nsvc #0\n");
    // An empty path would leave "-a se.cpu=" naming no program, and nothing would end the run with
    // status 3.
    ASSERT_FALSE(exiting.empty());
    BackgroundLauncher launcher(folder, "-a se.cpu=" + exiting +
                                            " -C se.secenc_terminal.start_telnet=0 -C disable_visualisation=1" +
                                            quentaServerWords());
    const int port = launcher.port("Quenta");
    ASSERT_NE(port, 0) << launcher.output();
    quenta_test::ChildProcess client(quenta_test::pythonCommand(
        "quenta_subscriber_at_end", quenta_test::JsonClient + subscriberAtTheEnd, std::to_string(port)));
    std::vector<std::string> lines;
    for (std::string line = client.line(); !line.empty(); line = client.line())
        lines.push_back(line);
    // Must be an ASSERT: with fewer than two lines, lines.end() - 2 below would point before the
    // beginning.
    ASSERT_GE(lines.size(), 2u) << launcher.output();
    // Just the last two lines count, as the shared client code may print its own before them.
    // "closed" comes from the script's SystemExit handler, so it shows that the receive loop ended
    // by leaving the script.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()), (std::vector<std::string>{"stream True", "closed"}));
    // The 3 that the program puts in r0 before its svc.
    EXPECT_EQ(launcher.exitCode(), 3) << launcher.output();
}
