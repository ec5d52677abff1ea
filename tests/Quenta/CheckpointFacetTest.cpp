#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InstanceRig.h"
#include "Quenta/Core/QuentaErrorException.h"
#include "Quenta/Facets/QuentaInstanceCheckpoint.h"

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
        if (c.message)
            EXPECT_EQ(answer.text.substr(0, answer.text.find(" data=")), c.message) << c.method << c.arguments;
        else
            EXPECT_NE(answer.text.find("checkpointDir"), std::string::npos) << answer;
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
