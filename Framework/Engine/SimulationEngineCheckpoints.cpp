// Checkpoints: every debug target with a checkpoint interface, then the engine itself,
// saves its state into streams of the checkpoint directory at the end of simulation,
// or restores it from there at its start (a component's record read under its own name
// or under its debug-server instance's), after which, in a run that goes on, each drives
// its outputs from the restored state. A debug-server client saves or restores the
// engine's own state at any time; components answer for theirs on their own instances.

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <set>
#include <string>
#include <vector>

#include "Framework/Base/Files/RunOutputs.h"
#include "Framework/Base/Host/ResourceLimits.h"
#include "Framework/Base/Streams/StandardStreams.h"
#include "Framework/Base/Text/StringUtils.h"
#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"
#include "Framework/Components/Checkpoint/CPFileStreamStore.h"
#include "Framework/Components/Checkpoint/CPRecordOwner.h"
#include "Framework/Components/Checkpoint/CPSaveDescriptors.h"
#include "Framework/Components/Checkpoint/CPSaveFolder.h"
#include "Framework/Components/Checkpoint/CPSaveFolderLock.h"
#include "Framework/Components/Checkpoint/CPSaveJournal.h"
#include "Framework/Components/Core/ComponentRegistry.h"
#include "Framework/Engine/SimulationEngine.h"

namespace zav {

namespace {

constexpr const char* EngineStreamOwner = "SIMULATIONENGINE";

cp::CheckpointInterface* checkpointOf(vadedi::CAInterface* owner)
{
    return owner ? static_cast<cp::CheckpointInterface*>(owner->ObtainInterface("CheckpointInterface0", 0, nullptr))
                 : nullptr;
}

// What a debug-server client hears of the engine's own checkpoint; a failure is also a
// warning that names its cause, since no reason line of the run follows it.
quenta::r0main::QuentaErrorCode engineCheckpointAnswer(bool done, const char* failureId, const char* failureText,
                                                       const std::string& cause,
                                                       quenta::r0main::QuentaErrorCode failure)
{
    if (done)
        return quenta::r0main::E_ok;
    zav_get_curr_report_handler()->report_warning(failureId, __FILE__, __LINE__, "%s%s%s", failureText,
                                                  cause.empty() ? "." : ": ", cause.c_str());
    return failure;
}

// The records that `listing` names and no component read, as paths of `directory`, and a
// text on them for the restore's failure; empty when every one was read.
std::string unreadRecords(const std::string& directory, const SaveListing& listing, const std::set<std::string>& read)
{
    std::vector<std::string> unread;
    for (const auto& record : listing)
        if (read.count(record.first) == 0)
            unread.push_back(directory + "/" + record.first);
    if (unread.empty())
        return std::string();
    return joinString(unread, ", ") + (unread.size() == 1 ? " is" : " are") + " listed in " + directory + "/" +
           SaveListingName + " but no component of this platform read " + (unread.size() == 1 ? "it" : "them");
}

// The run's outputs written out for a save, and to the disk; false, each failure reported,
// when not. A file another program changed is told (fab::writeAtEnd), and saved as it
// stands. The outputs' lines gathered for standard output and error go out too.
bool runOutputsWrittenOut()
{
    fab::writeStandardBlocks();
    const fab::FlushedRunOutputs flushed = fab::flushRunOutputs();
    for (const std::string& failure : flushed.failed)
        zav_get_curr_report_handler()->report_error("cannot write out run output", __FILE__, __LINE__, "%s",
                                                    failure.c_str());
    return flushed.failed.empty();
}

// Beside the engine's record, a whole save's record of how far each of the run's outputs is
// written.
bool saveRunOutputsRecord(cp::StreamInterface& streams)
{
    ZAVRunOutputsCP record(fab::writtenRunOutputs());
    return record.saveState(&streams);
}

// Beside the engine's record, the record of the run's outputs that `listing` lists, read as
// listed into `record`; true when read or not listed.
bool restoreRunOutputsRecord(cp::StreamInterface& streams, const SaveListing* listing, ZAVRunOutputsCP& record)
{
    const std::string name = std::string(EngineStreamOwner) + "-" + ZAVRunOutputsCP::StreamName;
    return !listing || listing->count(name) == 0 || record.restoreState(&streams);
}

// Whether a save switched the folder open as `folder`, named `directory`, since its list
// was read as `listing` (none when it had no list): its journal is there, or its list is
// another now.
bool switchedSince(int folder, const std::string& directory, const SaveListing& listing)
{
    struct stat journal{};
    if (::fstatat(folder, SaveJournalName, &journal, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    SaveListing now;
    std::string problem;
    readSaveListing(folder, directory, now, problem);
    return !(now == listing);
}

}  // namespace

void SimulationEngine::addRestoreCheckpoint(const std::string& directory)
{
    restoreDirectory_ = directory;
    // The outputs' files keep what the saved run wrote until the restore says how much of it
    // goes on.
    if (!directory.empty())
        fab::awaitRunOutputsRestore();
}

template <class Each>
void SimulationEngine::forEachCheckpoint(Each each)
{
    for (const TargetDescription& info : targetInfos_)
        if (cp::CheckpointInterface* checkpoint = checkpointOf(GetTarget(info.id)))
            each(checkpoint, info.instanceName, false);
    vadedi::CAInterface* simulation = fab::obtainComponentInterface(
        context_.getGlobalInterface(), "veskSimulation", vadedi::VESKSimulation::IFNAME(), 0, nullptr, nullptr);
    if (cp::CheckpointInterface* engine = checkpointOf(simulation))
        each(engine, std::string(EngineStreamOwner), true);
}

void SimulationEngine::warnCheckpointFailed(const char* failureId, const char* targetText, const char* engineText,
                                            const std::string& owner, bool isEngine)
{
    zav_report_handler_if* reports = zav_get_curr_report_handler();
    if (isEngine)
        reports->report_warning(failureId, __FILE__, __LINE__, "%s", engineText);
    else
        reports->report_warning(failureId, __FILE__, __LINE__, targetText, owner.c_str());
    failRun();
}

std::set<std::string> SimulationEngine::checkpointRecordOwners() const
{
    // Until the end of elaboration a subsystem's targets are known by their names only, so
    // every target's name counts, whether or not the target keeps a record.
    std::set<std::string> owners = {EngineStreamOwner};
    for (const TargetDescription& info : targetInfos_)
        owners.insert(info.instanceName);
    return owners;
}

void SimulationEngine::reserveSaveFiles()
{
    const std::string problem = reserveSaveDescriptors(saveDirectory_);
    if (problem.empty())
        return;
    failRun();
    checkpointFailure_ = problem;
}

void SimulationEngine::saveCheckpoint()
{
    // All or nothing: the records are put in place only once every one is complete, so a
    // save that fails leaves the folder's previous checkpoint whole.
    CheckpointSave save(saveDirectory_);
    // A save that takes its time (a large memory, a slow disk) says so once, so that whoever
    // waits for the run's end knows what it waits for and how to give it up.
    save.tellWhenLong([&save](const std::string& record, uint64_t written) {
        zav_get_curr_report_handler()->report_info(
            "Checkpoint save under way", __FILE__, __LINE__,
            "%s takes this run's checkpoint, %" PRIu64 " bytes written so far, now %s; a second signal gives the save "
            "up: %s",
            save.directory().c_str(), written, record.substr(record.rfind('/') + 1).c_str(),
            save.keptText().c_str());
    });
    // The run's outputs are written out first, and to the disk: the save records how far each
    // is written, which its files hold once its list is in place, so that a run killed after
    // that resumes where the save left them. A save that failed as it began said why, of its
    // folder: no component is to blame.
    bool saved = !save.failedAtStart() && runOutputsWrittenOut();
    forEachCheckpoint([&](cp::CheckpointInterface* checkpoint, const std::string& owner, bool isEngine) {
        if (!saved)
            return;
        ZAVStreamInterface streams(save, owner);
        saved = checkpoint->saveState(&streams) && (!isEngine || saveRunOutputsRecord(streams));
        if (!saved && !save.givenUp())
            warnCheckpointFailed("save command failed", "Target %s checkpoint did not save correctly.\n",
                                 "Simulation engine checkpoint did not save correctly.\n", owner, isEngine);
    });
    // A whole save is said as the run ends (CheckpointSave::fateAtEnd), with the signal
    // that ends it, if one does.
    if (saved && save.commit())
        return;
    failRun();
    // A commit that failed said so; a save given up by a signal is told by the signal's end.
    if (!saved)
        save.tellIncomplete();
}

void SimulationEngine::restoreCheckpoint()
{
    const std::string& directory = restoreDirectory_;
    auto refused = [&](const std::string& why) {
        failRun();
        checkpointFailure_ = "the checkpoint in " + directory + " did not restore: " + why;
    };
    // Said in its one line, not as a missing record of every component.
    auto holdsNone = [&] {
        failRun();
        checkpointFailure_ = directory + " holds no checkpoint";
    };
    // The folder as the run took it, read only through that descriptor.
    const RunFolder folder(directory);
    if (folder.fd() < 0 && folder.error() == ENOENT)
        return holdsNone();
    if (folder.fd() < 0)
        return refused(directory + " cannot be read: " + fab::errorText(folder.error()));
    // A save switching into the folder is waited for, one cut short there is settled,
    // and none switches it while it is read.
    SaveFolderAccess access(folder.fd(), directory, false);
    const std::string unsettled = settleSaveFolderToRead(access, directory);
    if (!unsettled.empty())
        return refused(unsettled);
    const std::set<std::string> stored = stream_file_prefixes(folder.fd());
    // A whole save lists its records; a folder saved one instance at a time lists none.
    SaveListing listing;
    std::string listingProblem;
    const bool whole = readSaveListing(folder.fd(), directory, listing, listingProblem);
    if (!listingProblem.empty())
        return refused(listingProblem);
    auto recordOwner = [&](const std::string& owner, bool isEngine) {
        return isEngine ? owner : stored_record_owner(stored, owner);
    };
    bool found = whole;
    forEachCheckpoint([&](cp::CheckpointInterface*, const std::string& owner, bool isEngine) {
        found = found || stored.count(recordOwner(owner, isEngine)) != 0;
    });
    if (!found)
        return holdsNone();
    std::vector<std::string> failures;
    std::set<std::string> read;
    ZAVRunOutputsCP savedOutputs;
    // Read without the lock, records refused may be of two saves, a save having switched the
    // folder meanwhile: that switch, not a record, is what went wrong.
    bool switched = false;
    auto switchedMeanwhile = [&] {
        switched = switched || (access.lockless() && switchedSince(folder.fd(), directory, listing));
        return switched;
    };
    forEachCheckpoint([&](cp::CheckpointInterface* checkpoint, const std::string& owner, bool isEngine) {
        ZAVStreamInterface streams(folder.fd(), directory, recordOwner(owner, isEngine), whole ? &listing : nullptr);
        cp::CheckpointInterface* failed = checkpoint->restoreState(&streams) ? nullptr : checkpoint;
        if (!failed && isEngine && !restoreRunOutputsRecord(streams, whole ? &listing : nullptr, savedOutputs))
            failed = &savedOutputs;
        read.insert(streams.records_read().begin(), streams.records_read().end());
        if (!failed || switchedMeanwhile())
            return;
        warnCheckpointFailed("restore command failed", "Target %s checkpoint did not restore correctly.\n",
                             "Simulation engine checkpoint did not restore correctly.\n", owner, isEngine);
        failures.push_back(streams.restore_failure(failed));
    });
    // A record that nothing read holds state this run would go on without.
    const std::string unread =
        whole && failures.empty() && !switched ? unreadRecords(directory, listing, read) : std::string();
    if (!unread.empty() && !switchedMeanwhile()) {
        failRun();
        failures.push_back(unread);
    }
    if (switched) {
        failRun();
        failures = {access.switchedWhileReadText()};
    }
    if (failures.empty()) {
        // Only once every record is back: an output may reach its receiver through another
        // restored component (an interrupt through the router), and every receiver's own
        // record is in place before its sources drive it. A run that ends here drives nothing,
        // and leaves the files of its outputs as they were.
        if (runFailed_)
            return;
        resumeRunOutputs(directory, savedOutputs.outputs);
        forEachCheckpoint([](cp::CheckpointInterface* checkpoint, const std::string&, bool) {
            cp::driveRestoredOutputs(checkpoint);
        });
        return;
    }
    checkpointFailure_ = "the checkpoint in " + directory + " did not restore: " + joinString(failures, "; ");
}

void SimulationEngine::resumeRunOutputs(const std::string& directory, const std::vector<fab::SavedRunOutput>& saved)
{
    const fab::ResumedRunOutputs resumed = fab::resumeRunOutputs(saved);
    for (const std::string& cut : resumed.cutBack)
        zav_get_curr_report_handler()->report_warning("Run output cut back to its checkpoint", __FILE__, __LINE__, "%s",
                                                      cut.c_str());
    for (const std::string& restarted : resumed.restarted)
        zav_get_curr_report_handler()->report_warning("Run output started afresh", __FILE__, __LINE__, "%s",
                                                      restarted.c_str());
    if (resumed.failed.empty())
        return;
    failRun();
    checkpointFailure_ = "the checkpoint in " + directory + " did not restore: " + joinString(resumed.failed, "; ");
}

quenta::r0main::QuentaErrorCode SimulationEngine::saveQuentaCheckpoint(const std::string& directory)
{
    if (!checkpoint_)
        return quenta::r0main::E_ok;
    ZAVStreamInterface streams(directory, EngineStreamOwner);
    const bool done = checkpoint_->saveState(&streams);
    return engineCheckpointAnswer(done, "save command failed", "Simulation engine checkpoint did not save correctly",
                                  done ? std::string() : cp::failureReason(checkpoint_.get()),
                                  quenta::r0main::E_error_saving_checkpoint);
}

quenta::r0main::QuentaErrorCode SimulationEngine::restoreQuentaCheckpoint(const std::string& directory)
{
    if (!checkpoint_)
        return quenta::r0main::E_ok;
    ZAVStreamInterface streams(directory, EngineStreamOwner);
    const bool done = checkpoint_->restoreState(&streams);
    return engineCheckpointAnswer(done, "restore command failed",
                                  "Simulation engine checkpoint did not restore correctly",
                                  done ? std::string() : streams.restore_failure(checkpoint_.get()),
                                  quenta::r0main::E_error_restoring_checkpoint);
}

}  // namespace zav
