// The engine's debug-server instance in the real launcher: simulation time, the function
// set after instantiation, log messages, the time and phase events, reset, the
// diagnostic registers and the engine's checkpoint, asked over HTTP by curl and over a raw TCP connection by
// a Python client.

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BackgroundLauncher.h"
#include "Quenta/TransportClients.h"

namespace {

// JSON-RPC over HTTP POST by curl. A call must come from an instance registered over its
// connection, and curl's connection lasts one run: each run registers first, on the same
// connection, and then calls as the instance the registration before it was given (the
// registry hands out the lowest free id, which the last run has freed again).
class CurlClient
{
public:
    explicit CurlClient(int port) : url_("http://127.0.0.1:" + std::to_string(port) + "/")
    {
        const std::string answer = run(registration());
        const std::string key = "\"instId\":";
        const size_t at = answer.find(key);
        if (at != std::string::npos)
            instId_ = std::stoull(answer.substr(at + key.size()));
    }
    uint64_t instId() const { return instId_; }
    // The answer to `method` with the JSON object `params`; the registration's answer first.
    std::string call(const std::string& method, const std::string& params)
    {
        const std::string body = "{\"jsonrpc\":\"2.0\",\"method\":\"" + method + "\",\"params\":" + params +
                                 ",\"id\":" + std::to_string((instId_ << 32) | 1) + "}";
        return run(registration() + " --next -H 'Content-Type: application/json' -d '" + body + "' " + url_);
    }

private:
    std::string registration() const
    {
        return "-H 'Content-Type: application/json' -d '{\"jsonrpc\":\"2.0\",\"method\":"
               "\"instanceRegistry_registerInstance\",\"params\":{\"instName\":\"tool.curl\",\"uniquify\":true},"
               "\"id\":0}' " +
               url_;
    }
    static std::string run(const std::string& arguments)
    {
        quenta_test::ChildProcess curl("curl -s --max-time 20 " + arguments);
        std::string body;
        for (std::string line = curl.line(); !line.empty(); line = curl.line())
            body += line;
        return body;
    }

    std::string url_;
    uint64_t instId_ = 0;
};

// Subscribes to the time events and to QUENTA_SIM_PHASE_RESET_ENTER on instance 0,
// then runs, resets, stops, resets, reads and writes the engine's registers and
// checkpoints it into sys.argv[2]; prints one line per step.
const char* const engineClient = R"(
def event(ecFunc):
    while not any(e["method"] == ecFunc for e in events):
        message = receive()
        if "method" in message:
            take(message)
    found = [e for e in events if e["method"] == ecFunc][0]
    events.remove(found)
    return found["params"]["fields"]
def subscribe(source, ecFunc):
    evSrcId = call("event_getEventSource", instId=0, name=source)["result"]["evSrcId"]
    return call("eventStream_create", instId=0, evSrcId=evSrcId, ecInstId=me, ecFunc=ecFunc)
def show(label, answer):
    print(label, json.dumps(answer.get("result", answer.get("error")), sort_keys=True), flush=True)

handshake(b"QuentaJson")
me = register("tool.engine")
subscribe("QUENTA_SIMULATION_TIME_EVENT", "ec_t")
subscribe("QUENTA_SIM_PHASE_RESET_ENTER", "ec_reset")
call("simulationTime_run", instId=0)
print("run", json.dumps(event("ec_t"), sort_keys=True), flush=True)
show("reset-running", call("simulation_reset", instId=0))
call("simulationTime_stop", instId=0)
print("stop", json.dumps(event("ec_t"), sort_keys=True), flush=True)
call("simulationTime_notifyStateChanged", instId=0)
print("changed", json.dumps(event("ec_t"), sort_keys=True), flush=True)
show("reset-stopped", call("simulation_reset", instId=0))
print("reset-event", json.dumps(event("ec_reset")), flush=True)
ids = {r["name"]: r["rscId"] for r in call("resource_getList", instId=1)["result"]}
first = call("resource_read", instId=1, rscIds=[ids["ThreadIdSimulation"]])["result"]["strings"]
second = call("resource_read", instId=1, rscIds=[ids["ThreadIdResourceRd"]])["result"]["strings"]
print("threads", first == second, len(first), flush=True)
show("write", call("resource_write", instId=1, rscIds=[ids["ThreadIdResourceRd"]], data=[], strings=["x"]))
show("save", call("checkpoint_save", instId=1, checkpointDir=sys.argv[2]))
show("restore", call("checkpoint_restore", instId=1, checkpointDir=sys.argv[2]))
show("save-nowhere", call("checkpoint_save", instId=1, checkpointDir=sys.argv[2] + "/missing/deeper"))
show("restore-empty", call("checkpoint_restore", instId=1, checkpointDir=sys.argv[2] + "/.."))
show("shutdown", call("simulation_requestShutdown", instId=0))
)";

}  // namespace

TEST(QuentaEngineLauncher, ServesSimulationTimeAndTheFunctionsAfterInstantiationOverHttp)
{
    const Scratch folder("halvane-quenta-engine");
    BackgroundLauncher launcher(folder, demoWords() + quentaServerWords());
    const int port = launcher.port("Quenta");
    ASSERT_NE(port, 0) << launcher.output();
    EXPECT_NE(launcher.output().find("Quenta server started listening to port " + std::to_string(port) + "\n"),
              std::string::npos);

    CurlClient curl(port);
    ASSERT_NE(curl.instId(), 0u) << launcher.output();
    const std::string time = curl.call("simulationTime_get", "{\"instId\":0}");
    EXPECT_NE(time.find("\"tickHz\":1000000000000"), std::string::npos) << time;
    EXPECT_NE(time.find("\"running\":false"), std::string::npos) << "the simulation waits for a client: " << time;
    const std::string unsupported = "\"code\":" + std::to_string(0xE110);
    for (const char* method : {"simulation_instantiate", "simulationTime_runUntilDebuggableState"}) {
        const std::string answer = curl.call(method, "{\"instId\":0}");
        EXPECT_NE(answer.find(unsupported), std::string::npos) << method << ": " << answer;
    }
    const std::string functions = curl.call("instance_getFunctionInfo", "{\"instId\":1}");
    EXPECT_NE(functions.find("\"simulation_reset\""), std::string::npos) << functions;
    EXPECT_EQ(functions.find("\"simulation_getInstantiationParameterInfo\""), std::string::npos) << functions;

    const std::string logged = curl.call("logger_logMessage",
                                         "{\"instId\":0,\"message\":\"note from curl\",\"severityLevel\":\"WARNING\"}");
    EXPECT_NE(logged.find("\"result\":null"), std::string::npos) << logged;
    EXPECT_FALSE(launcher.waitFor(std::regex("note from curl")).empty()) << launcher.output();

    const int pid = launcher.pid();
    ASSERT_NE(pid, 0) << launcher.output();
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    EXPECT_EQ(launcher.exitCode(), 128 + SIGINT) << launcher.output();
}

TEST(QuentaEngineLauncher, ARawTcpClientFollowsTimeResetsReadsAndCheckpointsTheEngine)
{
    const Scratch folder("halvane-quenta-events");
    const std::string checkpoints = folder.path() + "/checkpoint";
    std::filesystem::create_directory(checkpoints);
    // The enclave idles and keeps the host's core in reset: the simulation runs until it is ended.
    const std::string idle = idleEnclaveProgram(folder);
    ASSERT_FALSE(idle.empty());
    const std::string words =
        demoWords([](const std::string& argument) { return argument.rfind("--application=se.cpu=", 0) == 0; });
    BackgroundLauncher launcher(folder, words + " -a se.cpu=" + idle + quentaServerWords(),
                                "QUENTA_ALLOW_REMOTE_FILE_ACCESS=1");
    const int port = launcher.port("Quenta");
    ASSERT_NE(port, 0) << launcher.output();

    quenta_test::ChildProcess client(quenta_test::pythonCommand(
        "quenta_engine_client", std::string(quenta_test::JsonClient) + engineClient,
        std::to_string(port) + " " + checkpoints));
    std::vector<std::string> lines;
    client.line();
    client.line();
    for (std::string line = client.line(); !line.empty(); line = client.line())
        lines.push_back(line);
    EXPECT_EQ(client.finish(), 0);
    const std::string running = std::to_string(0xE14E);
    ASSERT_EQ(lines.size(), 13u) << launcher.output();
    EXPECT_NE(lines[0].find("\"RUNNING\": true"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("REASON"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\"code\": " + running), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("Failed to reset simulation."), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("\"REASON\": 1, \"RUNNING\": false"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("\"REASON\": 128, \"RUNNING\": false"), std::string::npos) << lines[3];
    EXPECT_EQ(lines[4], "reset-stopped null");
    EXPECT_EQ(lines[5], "reset-event {}");
    EXPECT_EQ(lines[6], "threads True 1");
    EXPECT_EQ(lines[7], "write {\"error\": [1, " + std::to_string(0xE138) + "]}");
    EXPECT_EQ(lines[8], "save null");
    EXPECT_EQ(lines[9], "restore null");
    EXPECT_NE(lines[10].find("\"code\": " + std::to_string(0xE151)), std::string::npos) << lines[10];
    EXPECT_NE(lines[10].find("Failed to save checkpoint"), std::string::npos) << lines[10];
    EXPECT_NE(lines[11].find("\"code\": " + std::to_string(0xE152)), std::string::npos) << lines[11];
    EXPECT_NE(lines[11].find("Failed to restore checkpoint"), std::string::npos) << lines[11];
    EXPECT_EQ(lines[12], "shutdown null");
    bool saved = false;
    for (const auto& entry : std::filesystem::directory_iterator(checkpoints))
        saved |= entry.path().filename().string().rfind("SIMULATIONENGINE-", 0) == 0;
    EXPECT_TRUE(saved);
    // Each failure of the engine's own checkpoint names its file: the save's the store that
    // could not create it, the restore's the warning.
    EXPECT_NE(launcher.output().find("Error: cannot create checkpoint file: " + checkpoints +
                                     "/missing/deeper/SIMULATIONENGINE-root: No such file or directory"),
              std::string::npos)
        << launcher.output();
    EXPECT_NE(launcher.output().find("Simulation engine checkpoint did not save correctly: Failed to write stream"),
              std::string::npos)
        << launcher.output();
    EXPECT_NE(launcher.output().find("Simulation engine checkpoint did not restore correctly: " + checkpoints +
                                     "/../SIMULATIONENGINE-root is missing"),
              std::string::npos)
        << launcher.output();
    // The shut-down ends the launcher; whether it reports success is the platform's
    // business: the reset put the enclave's core back to its reset vector, where its
    // program, loaded only at the start, is not.
    EXPECT_NE(launcher.exitCode(), 124) << launcher.output();
    EXPECT_EQ(launcher.output().find("AddressSanitizer"), std::string::npos) << launcher.output();
}
