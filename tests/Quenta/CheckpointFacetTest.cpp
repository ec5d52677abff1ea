#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "InstanceRig.h"
#include "Quenta/Core/QuentaErrorException.h"
#include "Quenta/Facets/QuentaInstanceCheckpoint.h"
#include "TransportClients.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

// Keeps every directory it is given and answers with `code`.
struct CheckpointOwner
{
    std::vector<std::string> directories;
    QuentaErrorCode code = E_ok;

    QuentaErrorCode take(const std::string& directory)
    {
        directories.push_back(directory);
        return code;
    }
};

struct CheckpointFacet : TwoInstances
{
    CheckpointOwner saver;
    CheckpointOwner restorer;
    QuentaInstanceCheckpoint& facet = *target->getBuilder()->initQuentaInstanceCheckpoint();

    Answer call(const std::string& method, const std::string& arguments) { return callOf(*caller, method, id, arguments); }
    void bindOwners()
    {
        facet.setCheckpointSaveDelegate(QuentaInstanceCheckpoint::CheckpointDelegate::bind(&saver, &CheckpointOwner::take));
        facet.setCheckpointRestoreDelegate(
            QuentaInstanceCheckpoint::CheckpointDelegate::bind(&restorer, &CheckpointOwner::take));
    }
};

}  // namespace

TEST_F(CheckpointFacet, WithoutAnOwnerBothFunctionsAnswerNotImplemented)
{
    EXPECT_EQ(call("checkpoint_save", "{checkpointDir:'/tmp/cp'}"),
              (Answer{E_not_implemented, "Failed to save checkpoint"}));
    EXPECT_EQ(call("checkpoint_restore", "{checkpointDir:'/tmp/cp'}"),
              (Answer{E_not_implemented, "Failed to restore checkpoint"}));
}

TEST_F(CheckpointFacet, TheDirectoryReachesTheOwnerAsGiven)
{
    bindOwners();
    EXPECT_EQ(call("checkpoint_save", "{checkpointDir:'../cp//a/'}"), (Answer{E_ok, "null"}));
    EXPECT_EQ(call("checkpoint_save", "{checkpointDir:''}"), (Answer{E_ok, "null"}));
    EXPECT_EQ(call("checkpoint_restore", "{checkpointDir:'/x'}"), (Answer{E_ok, "null"}));
    EXPECT_EQ(saver.directories, (std::vector<std::string>{"../cp//a/", ""}));
    EXPECT_EQ(restorer.directories, (std::vector<std::string>{"/x"}));
}

TEST_F(CheckpointFacet, BadArgumentsAreRefusedBeforeTheOwnerAndItsFailuresPassUnchanged)
{
    bindOwners();
    saver.code = E_error_saving_checkpoint;
    restorer.code = E_error_restoring_checkpoint;
    const struct
    {
        const char* method;
        const char* arguments;
        QuentaErrorCode code;
        const char* message;
    } cases[] = {
        {"checkpoint_restore", "{}", E_missing_mandatory_argument, "Missing mandatory argument."},
        {"checkpoint_save", "{checkpointDir:5}", E_argument_type_mismatch, nullptr},
        {"checkpoint_save", "{checkpointDir:'d'}", E_error_saving_checkpoint, "Failed to save checkpoint"},
        {"checkpoint_restore", "{checkpointDir:'d'}", E_error_restoring_checkpoint, "Failed to restore checkpoint"},
    };
    for (const auto& c : cases) {
        const Answer answer = call(c.method, c.arguments);
        EXPECT_EQ(answer.code, c.code) << c.method << c.arguments;
        if (c.message) {
            EXPECT_EQ(answer.text.substr(0, answer.text.find(" data=")), c.message) << c.method << c.arguments;
        } else {
            EXPECT_NE(answer.text.find("checkpointDir"), std::string::npos) << answer;
        }
    }
    EXPECT_EQ(saver.directories, (std::vector<std::string>{"d"}));
    EXPECT_EQ(restorer.directories, (std::vector<std::string>{"d"}));
}

TEST_F(CheckpointFacet, ASecondAttachThrowsAndKeepsTheFirst)
{
    auto other = instanceOn(connection, "other");
    try {
        facet.attachTo(other.get());
        FAIL() << "attached twice";
    } catch (const QuentaInternalError& error) {
        EXPECT_EQ(error.getMessage(), "Checkpoint add-on already attached to an Quenta instance");
    }
    EXPECT_EQ(callOf(*caller, "checkpoint_save", other->getInstId(), "{checkpointDir:'d'}").code,
              E_function_not_supported_by_instance);
    EXPECT_EQ(call("checkpoint_save", "{checkpointDir:'d'}").code, E_not_implemented);
}

namespace {

// The answers a network client hears for "checkpoint_save" and "checkpoint_restore" of
// directory "net" on instance `instId`, one JSON line each.
std::vector<std::string> remoteCheckpointAnswers(uint16_t port, uint64_t instId)
{
    ChildProcess client(pythonCommand("remote_checkpoint", std::string(JsonClient) + R"(
handshake(b"QuentaJson")
inst = register("tool.checkpoints")
for number, method in enumerate(["checkpoint_save", "checkpoint_restore"]):
    send({"jsonrpc": "2.0", "method": method, "params": {"instId": int(sys.argv[2]), "checkpointDir": "net"},
          "id": (inst << 32) | (number + 1)})
    print(json.dumps(receive()), flush=True)
)",
                                      std::to_string(port) + " " + std::to_string(instId)));
    client.line();
    client.line();
    std::vector<std::string> answers{client.line(), client.line()};
    EXPECT_EQ(client.finish(), 0);
    return answers;
}

}  // namespace

TEST_F(CheckpointFacet, NetworkClientsChooseCheckpointDirectoriesOnlyWhenAllowed)
{
    bindOwners();
    const auto startWith = [&](const char* setting) {
        setenv("QUENTA_ALLOW_REMOTE_FILE_ACCESS", setting, 1);
        const Answer started = callOf(*caller, "tcpServer_start", 0, "{connectionSpec:'" + serverOnFreshPorts() + "'}");
        EXPECT_EQ(started.code, E_ok) << started;
        return uint16_t(std::stoul(started.text.substr(started.text.find(':') + 1)));
    };
    const std::string refusal =
        "Checkpoint directories from remote clients are not allowed; set QUENTA_ALLOW_REMOTE_FILE_ACCESS";
    for (const char* setting : {"", "0", "abc"}) {
        const std::vector<std::string> refused = remoteCheckpointAnswers(startWith(setting), id);
        EXPECT_EQ(callOf(*caller, "tcpServer_stop", 0).code, E_ok);
        EXPECT_NE(refused[0].find("\"code\": " + std::to_string(E_error_saving_checkpoint)), std::string::npos)
            << refused[0];
        EXPECT_NE(refused[1].find("\"code\": " + std::to_string(E_error_restoring_checkpoint)), std::string::npos)
            << refused[1];
        for (const std::string& answer : refused)
            EXPECT_NE(answer.find(refusal), std::string::npos) << answer;
    }
    EXPECT_TRUE(saver.directories.empty());
    EXPECT_TRUE(restorer.directories.empty());

    const std::vector<std::string> allowed = remoteCheckpointAnswers(startWith("yes"), id);
    EXPECT_EQ(callOf(*caller, "tcpServer_stop", 0).code, E_ok);
    unsetenv("QUENTA_ALLOW_REMOTE_FILE_ACCESS");
    for (const std::string& answer : allowed)
        EXPECT_NE(answer.find("\"result\": null"), std::string::npos) << answer;
    EXPECT_EQ(saver.directories, (std::vector<std::string>{"net"}));
    EXPECT_EQ(restorer.directories, (std::vector<std::string>{"net"}));
}
