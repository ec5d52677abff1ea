// Who owns what a save leaves in a folder, through the real launcher: root resuming and
// saving a user's folder leaves every file of it the user's, who resumes and saves it
// after; two members of a group take turns in a setgid folder under umask 002, each file
// of a save made as the shell makes it; and a folder whose previous save was damaged
// before a save cut short once its new list was in place resumes the new save. Runs as
// other users need root; as root, setpriv gives them any uid, gid and groups.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "DemoRun.h"
#include "HostRun.h"
#include "SaveLauncherRuns.h"

// Within the helpers' namespace, whose names come before any other test's.
namespace save_launcher::folder_owner {

// A user a run takes: its uid, its primary gid, its other groups.
struct User
{
    unsigned uid;
    unsigned gid;
    std::vector<unsigned> groups;
};

const User Nobody = {65534, 65534, {}};


// The folder of `folder` where `user` runs the launcher, which writes files of its own
// (the NVM's image) where it runs: the user's, made when it is first asked for.
std::string workFolderOf(const Scratch& folder, const User& user)
{
    const std::string work = folder.path() + "/work-" + std::to_string(user.uid);
    if (std::filesystem::create_directory(work)) {
        EXPECT_EQ(::chown(work.c_str(), user.uid, user.gid), 0) << work;
    }
    return work;
}

// The launcher of `build` on `arguments` as a shell command: as `user` under `mask` (a umask
// in octal), in `work` or else the user's own folder, or as this process's user in `folder`.
// `inside`: a command the user's shell is started through (`unshare -r -U`, root of a user
// namespace of its own, as in a rootless container).
std::string launcherAs(const Scratch& folder, const std::vector<std::string>& arguments, const User* user,
                       LauncherBuild build, const std::string& mask = "022", const std::string& work = "",
                       const std::string& inside = "")
{
    const std::string launcher = platformLauncherCommand(build) + shellWords(arguments);
    if (!user)
        return "cd " + folder.path() + " && " + launcher;
    std::string groups;
    for (const unsigned group : user->groups)
        groups += (groups.empty() ? "" : ",") + std::to_string(group);
    return "cd " + (work.empty() ? workFolderOf(folder, *user) : work) +
           " && setpriv --reuid=" + std::to_string(user->uid) + " --regid=" + std::to_string(user->gid) +
           (groups.empty() ? " --clear-groups" : " --groups=" + groups) + " " + inside + " sh -c " +
           quoted("umask " + mask + " && exec " + launcher);
}

// The owner, group and permission bits of every entry of a folder, hidden ones included.
struct Owned
{
    unsigned uid;
    unsigned gid;
    unsigned mode;
    bool operator==(const Owned& other) const
    {
        return uid == other.uid && gid == other.gid && mode == other.mode;
    }
};

void PrintTo(const Owned& owned, std::ostream* out)
{
    *out << owned.uid << ":" << owned.gid << " " << std::oct << owned.mode << std::dec;
}

std::map<std::string, Owned> ownersIn(const std::string& folder)
{
    std::map<std::string, Owned> owners;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        struct stat status{};
        EXPECT_EQ(::lstat(entry.path().c_str(), &status), 0) << entry.path();
        owners[entry.path().filename()] = Owned{status.st_uid, status.st_gid, status.st_mode & 07777};
    }
    return owners;
}

// Every entry of `owners` as `owned`; the names of those that are not.
std::vector<std::string> notOwnedAs(const std::map<std::string, Owned>& owners, const Owned& owned)
{
    std::vector<std::string> others;
    for (const auto& [name, found] : owners)
        if (!(found == owned))
            others.push_back(name + " " + ::testing::PrintToString(found));
    return others;
}

// Runs of the launcher as other users, in a scratch folder that every user may pass
// through, with a program that exits with 3 there. Skipped where it cannot run them. The
// runs that make the save a case works over, and those that repeat a resume and save that
// a run under the sanitizers makes in the same case, start the release build's launcher.
class SaveFolderOwnerLauncher : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "running as other users needs root";
        if (std::system("command -v setpriv >/dev/null") != 0)
            GTEST_SKIP() << "setpriv is missing to run as other users";
        ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
        program = exitingProgram(folder, 3);
        ASSERT_FALSE(program.empty());
    }

    const Scratch folder{"halvane-owner"};
    std::string program;
};

// nobody saves into shared/nbck (shared a sticky folder, as /tmp is); root, by a slip,
// resumes it and saves into it: every file stays nobody's, with the modes nobody's save
// gave it, and nobody then resumes and saves the folder.
TEST_F(SaveFolderOwnerLauncher, RootResumingAndSavingAUsersFolderLeavesItTheUsers)
{
    const std::string shared = folder.path() + "/shared", ck = shared + "/nbck";
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::vector<std::string> resumeAndSave = joined({"-r", ck, "-s", ck}, Quiet);

    const HostRun first = runHostCommand("setpriv --reuid=65534 --regid=65534 --clear-groups mkdir " + ck + " && " +
                                         launcherAs(folder, joined({"-a", EnclaveCore + "=" + program, "-s", ck},
                                                                   Quiet), &Nobody, Fixture));
    ASSERT_EQ(first.exitCode, 3) << first.output;
    const auto saved = ownersIn(ck);
    ASSERT_EQ(saved.count("checkpoint"), 1u);
    ASSERT_EQ(saved.count(HoldFile), 1u);
    EXPECT_EQ(notOwnedAs(saved, Owned{Nobody.uid, Nobody.gid, 0640}), std::vector<std::string>{})
        << "made as the shell makes files under umask 022, for nobody else";

    const HostRun asRoot = runHostCommand(launcherAs(folder, resumeAndSave, nullptr, LauncherBuild::Instrumented));
    EXPECT_EQ(asRoot.exitCode, 3) << asRoot.output;
    EXPECT_EQ(ownersIn(ck), saved) << "nobody's files, with the modes they had, and nothing else";

    for (const auto& arguments : {joined({"-r", ck}, Quiet), resumeAndSave}) {
        const HostRun user = runHostCommand(launcherAs(folder, arguments, &Nobody, LauncherBuild::Release));
        EXPECT_EQ(user.exitCode, 3) << user.output;
    }
    EXPECT_EQ(ownersIn(ck), saved);
}

// Two members of a group (arbitrary uids, the group one of their other groups) take turns
// in the group's setgid folder, mode 2770, under umask 002: the first one's save makes its
// records, list and lock 0660 and the group's, so the second holds the lock, resumes the
// save and saves over it, and the first then does the same after it.
TEST_F(SaveFolderOwnerLauncher, TwoMembersOfAGroupTakeTurnsInItsSetgidFolder)
{
    const unsigned group = 64231;
    const User members[2] = {{64232, 64232, {group}}, {64233, 64233, {group}}};
    const std::string ck = folder.path() + "/team";
    std::filesystem::create_directory(ck);
    ASSERT_EQ(::chown(ck.c_str(), 0, group), 0);
    ASSERT_EQ(::chmod(ck.c_str(), 02770), 0);

    const HostRun first = runHostCommand(
        launcherAs(folder, joined({"-a", EnclaveCore + "=" + program, "-s", ck}, Quiet), &members[0], Fixture, "002"));
    ASSERT_EQ(first.exitCode, 3) << first.output;
    const auto saved = ownersIn(ck);
    ASSERT_EQ(saved.count("checkpoint"), 1u);
    ASSERT_EQ(saved.count(HoldFile), 1u);
    EXPECT_EQ(notOwnedAs(saved, Owned{members[0].uid, group, 0660}), std::vector<std::string>{});

    for (const User* member : {&members[1], &members[0]}) {
        SCOPED_TRACE("uid " + std::to_string(member->uid));
        const LauncherBuild build = member == &members[1] ? LauncherBuild::Instrumented : LauncherBuild::Release;
        const HostRun turn =
            runHostCommand(launcherAs(folder, joined({"-r", ck, "-s", ck}, Quiet), member, build, "002"));
        EXPECT_EQ(turn.exitCode, 3) << turn.output;
        auto owners = ownersIn(ck);
        // The lock stays the file its first holder made.
        EXPECT_EQ(owners.at(HoldFile), saved.at(HoldFile));
        owners.erase(HoldFile);
        EXPECT_EQ(owners.size(), saved.size() - 1) << "the save's files and nothing else";
        EXPECT_EQ(notOwnedAs(owners, Owned{member->uid, group, 0660}), std::vector<std::string>{});
    }
}

// Two members of a group take turns running in the group's setgid folder under umask 002,
// each saving into a folder of it and resuming the other's save: the default NVM image that
// the first one's run makes there is the group's to read and write, 0660, as the save's
// records of it are, so every run goes on from it.
TEST_F(SaveFolderOwnerLauncher, TwoMembersOfAGroupShareTheDefaultNvmImageOfItsFolder)
{
    const unsigned group = 64231;
    const User members[2] = {{64232, 64232, {group}}, {64233, 64233, {group}}};
    const std::string team = folder.path() + "/team", ck = team + "/ck";
    for (const std::string& shared : {team, ck}) {
        std::filesystem::create_directory(shared);
        ASSERT_EQ(::chown(shared.c_str(), 0, group), 0);
        ASSERT_EQ(::chmod(shared.c_str(), 02770), 0);
    }
    const HostRun first = runHostCommand(launcherAs(folder,
                                                    joined({"-a", EnclaveCore + "=" + program, "-s", "ck"}, Quiet),
                                                    &members[0], LauncherBuild::Instrumented, "002", team));
    ASSERT_EQ(first.exitCode, 3) << first.output;
    const Owned image{members[0].uid, group, 0660};
    auto imageNow = [&] { return ownersIn(team).at("nvm_image.bin"); };
    ASSERT_EQ(ownersIn(team).count("nvm_image.bin"), 1u) << first.output;
    EXPECT_EQ(imageNow(), image);
    for (const User* member : {&members[1], &members[0]}) {
        SCOPED_TRACE("uid " + std::to_string(member->uid));
        const HostRun turn = runHostCommand(
            launcherAs(folder, joined({"-r", "ck", "-s", "ck"}, Quiet), member, LauncherBuild::Release, "002", team));
        EXPECT_EQ(turn.exitCode, 3) << turn.output;
        EXPECT_EQ(imageNow(), image);
    }
}

// nobody saves into a folder of theirs, and resumes and saves over it, under a umask that
// takes the owner's writing and searching (0277, 0377) or reading too (0477) off what the
// shell's `>` and mkdir give: the save's own folders are its owner's to write all the same,
// and each file of the save, the lock and the NVM's image are its owner's to read and write
// (0600), so the resume in the same folder opens them and replaces every record keeping
// that mode. The first run starts the sanitizers' launcher, the others the release build's.
TEST_F(SaveFolderOwnerLauncher, AUmaskThatTakesTheOwnersBitsLeavesTheSaveItsFilesToReadAndWrite)
{
    const std::string work = workFolderOf(folder, Nobody);
    const Owned ownersOnly{Nobody.uid, Nobody.gid, 0600};
    for (const char* mask : {"0277", "0377", "0477"}) {
        SCOPED_TRACE(std::string("umask ") + mask);
        const std::string ck = work + "/ck" + mask;
        std::filesystem::create_directory(ck);
        ASSERT_EQ(::chown(ck.c_str(), Nobody.uid, Nobody.gid), 0);
        // Made anew by this umask's first run.
        std::filesystem::remove(work + "/nvm_image.bin");
        const std::pair<std::vector<std::string>, LauncherBuild> runs[] = {
            {joined({"-a", EnclaveCore + "=" + program, "-s", ck}, Quiet),
             mask == std::string("0277") ? LauncherBuild::Instrumented : LauncherBuild::Release},
            {joined({"-r", ck, "-s", ck}, Quiet), LauncherBuild::Release}};
        for (const auto& [arguments, build] : runs) {
            SCOPED_TRACE(arguments[0]);
            const HostRun run = runHostCommand(launcherAs(folder, arguments, &Nobody, build, mask));
            EXPECT_EQ(run.exitCode, 3) << run.output;
            EXPECT_EQ(run.output.find("Error"), std::string::npos) << run.output;
            auto saved = ownersIn(ck);
            EXPECT_EQ(saved.count("checkpoint"), 1u);
            ASSERT_EQ(saved.count(HoldFile), 1u);
            EXPECT_EQ(unlisted(ck), std::vector<std::string>{}) << "a whole save and nothing else";
            EXPECT_EQ(notOwnedAs(saved, ownersOnly), std::vector<std::string>{});
            EXPECT_EQ(ownersIn(work).at("nvm_image.bin"), ownersOnly);
        }
    }
}

// nobody, as root of a user namespace of its own (`unshare -r -U`, as a rootless container
// runs), saves into a folder of the machine's root of mode 1777 and resumes the save there.
// The folder's owner does not map into the namespace, so the lock and the save's files
// cannot be given it: they stay nobody's, and nothing is said of it.
TEST_F(SaveFolderOwnerLauncher, RootOfAUserNamespaceSavesIntoASharedFolderOfTheMachinesRoot)
{
    const std::string inNamespace = "unshare -r -U";
    if (runHostCommand("setpriv --reuid=65534 --regid=65534 --clear-groups " + inNamespace + " true").exitCode != 0)
        GTEST_SKIP() << "nobody cannot make a user namespace here (unshare -r -U)";
    const std::string shared = folder.path() + "/shared";
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::pair<std::vector<std::string>, LauncherBuild> runs[] = {
        {joined({"-a", EnclaveCore + "=" + program, "-s", "."}, Quiet), LauncherBuild::Instrumented},
        {joined({"-r", ".", "-s", "."}, Quiet), LauncherBuild::Release}};
    for (const auto& [arguments, build] : runs) {
        SCOPED_TRACE(arguments[0]);
        const HostRun run = runHostCommand(launcherAs(folder, arguments, &Nobody, build, "022", shared, inNamespace));
        EXPECT_EQ(run.exitCode, 3) << run.output;
        EXPECT_EQ(run.output.find("Error"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("cannot hold"), std::string::npos) << run.output;
        const auto saved = ownersIn(shared);
        EXPECT_EQ(saved.count("checkpoint"), 1u);
        ASSERT_EQ(saved.count(HoldFile), 1u);
        EXPECT_EQ(saved.at(HoldFile), (Owned{Nobody.uid, Nobody.gid, 0640}));
        EXPECT_EQ(saved.at("checkpoint").uid, Nobody.uid);
    }
}

// A byte of a record changed in place, its size kept.
void damageInPlace(const std::string& path)
{
    std::fstream bytes(path, std::ios::in | std::ios::out | std::ios::binary);
    const auto middle = std::streamoff(std::filesystem::file_size(path) / 2);
    bytes.seekg(middle);
    const char byte = char(bytes.get() ^ 0x01);
    bytes.seekp(middle);
    bytes.put(byte);
}

// A save of a run that exits with 3, one of its records then damaged in place; a save of
// a run that exits with 4 over it is killed (SIGKILL) once its new list is renamed in, as it
// opens its journal to remove it, so that the journal, which keeps the damaged record, is
// still there: -r resumes the new save whole, and saves nothing else beside it. The saves
// run the release build's launcher (the kill lands at that open there too); the resume,
// which settles the folder, runs under the sanitizers.
TEST(SaveFolderCutShortLauncher, ASaveCutShortOverADamagedOneResumesOnceItsListIsInPlace)
{
    const Scratch folder("halvane-owner-damaged");
    const std::string programs[2] = {exitingProgram(folder, 3), exitingProgram(folder, 4)};
    ASSERT_FALSE(programs[0].empty());
    ASSERT_FALSE(programs[1].empty());
    const std::string ck = folder.path() + "/ck", record = ck + "/IoT_Halvane_2400.se.cpu-root";
    std::filesystem::create_directory(ck);
    const HostRun saved =
        runLauncher(folder, joined({"-a", EnclaveCore + "=" + programs[0], "-s", ck}, Quiet), LauncherBuild::Release);
    ASSERT_EQ(saved.exitCode, 3) << saved.output;
    const std::string previousList = contentsOf(ck + "/checkpoint");
    damageInPlace(record);
    const int killed = killedOnceTheListIsIn(
        folder, ck, shellWords(joined({"-a", EnclaveCore + "=" + programs[1], "-s", ck}, Quiet)),
        LauncherBuild::Release);
    if (killed < 0)
        GTEST_SKIP() << HeldOpen::Unavailable;
    ASSERT_EQ(killed, 128 + SIGKILL);
    ASSERT_TRUE(std::filesystem::exists(ck + "/.checkpoint.journal/index"));
    ASSERT_NE(contentsOf(ck + "/checkpoint"), previousList);

    const HostRun resumed = runLauncher(folder, joined({"-r", ck}, Quiet));
    EXPECT_EQ(resumed.exitCode, 4) << resumed.output;
    EXPECT_NE(resumed.output.find("Warning: Checkpoint save cut short: " + ck +
                                  ": the save cut short there had all of its records in place and is kept whole"),
              std::string::npos)
        << resumed.output;
    std::vector<std::string> hidden;
    for (const auto& entry : std::filesystem::directory_iterator(ck))
        if (entry.path().filename().string()[0] == '.' && entry.path().filename() != HoldFile)
            hidden.push_back(entry.path().filename());
    EXPECT_EQ(hidden, std::vector<std::string>{}) << "the journal is gone";
}

// A FUSE mount of the folder `source` at the folder `target` that lets this user write
// but refuses every change of a file's mode or owner, as exfat through FUSE does; it is
// unmounted as this ends. Not mounted where no such file system can be mounted here.
class ModeRefusingMount
{
public:
    ModeRefusingMount(const std::string& source, const std::string& target) : target_(target)
    {
        const std::string refusing = "bindfs --chmod-deny --chown-deny --chgrp-deny ";
        mounted_ = std::system("command -v bindfs >/dev/null") == 0 &&
                   runHostCommand(refusing + source + " " + target).exitCode == 0;
    }
    ~ModeRefusingMount()
    {
        if (mounted_)
            runHostCommand("fusermount -u " + target_ + " || umount " + target_);
    }
    ModeRefusingMount(const ModeRefusingMount&) = delete;
    ModeRefusingMount& operator=(const ModeRefusingMount&) = delete;

    bool mounted() const { return mounted_; }

private:
    std::string target_;
    bool mounted_ = false;
};

// On a file system that refuses every change of mode and owner, a save over a save works,
// its files keeping what the file system gives them, and resumes.
TEST(SaveFolderModesLauncher, ASaveOverASaveWorksWhereTheFileSystemRefusesModesAndOwners)
{
    const Scratch folder("halvane-modes");
    const std::string program = exitingProgram(folder, 3);
    ASSERT_FALSE(program.empty());
    const std::string source = folder.path() + "/source", mounted = folder.path() + "/mounted";
    std::filesystem::create_directory(source);
    std::filesystem::create_directory(mounted);
    const ModeRefusingMount mount(source, mounted);
    if (!mount.mounted())
        GTEST_SKIP() << "no FUSE file system that refuses chmod (bindfs) can be mounted here";
    ASSERT_NE(::chmod((mounted + "/").c_str(), 0755), 0) << "the mount takes a change of mode";
    const std::string ck = mounted + "/ck";
    ASSERT_EQ(saveInto(folder, program, ck), 3);
    // The resume alone repeats the first run's resume, on the release build.
    const std::pair<std::vector<std::string>, LauncherBuild> runs[] = {
        {joined({"-r", ck, "-s", ck}, Quiet), LauncherBuild::Instrumented},
        {joined({"-r", ck}, Quiet), LauncherBuild::Release}};
    for (const auto& [arguments, build] : runs) {
        const HostRun run = runLauncher(folder, arguments, build);
        EXPECT_EQ(run.exitCode, 3) << run.output;
        EXPECT_EQ(run.output.find("Error"), std::string::npos) << run.output;
    }
    EXPECT_EQ(unlisted(ck), std::vector<std::string>{});
}

}  // namespace save_launcher::folder_owner
