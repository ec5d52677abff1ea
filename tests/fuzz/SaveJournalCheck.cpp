// The settling of a save folder's journal, which is outside input once written: a whole
// save, with its high bit a record of it then damaged in place, a second save killed after
// one of its steps (the input's first byte), then the journal damaged as the rest of the
// input says (cut, bytes changed, entries made links, folders or FIFOs, removed, other
// bytes). Settled, the folder is exactly one whole save, the previous (or the damaged one
// as it was) or the new; or the settling is refused naming the journal, with nothing in
// the folder changed. Nothing outside the folder changes either way. A journal left as the
// save left it, once the new list is in place, always settles to the new save.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Framework/Components/Checkpoint/CPFileStreamStore.h"
#include "Framework/Components/Checkpoint/CPSaveFolder.h"
#include "Framework/Components/Checkpoint/CPSaveFolderLock.h"
#include "Framework/Components/Checkpoint/CPSaveJournal.h"
#include "FuzzChecks.h"
#include "support/KilledAtStep.h"
#include "support/RecordingReports.h"

namespace halvane_fuzz {

namespace {

namespace fs = std::filesystem;

// Every entry under a folder by its path there, not following links: a file's content,
// or what else it is.
using Tree = std::map<std::string, std::string>;

const std::string Folder = "(folder)", Fifo = "(fifo)", LinkTo = "(link to) ";

Tree treeOf(const std::string& folder)
{
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().string().substr(folder.size() + 1);
        if (entry.is_symlink())
            tree[name] = LinkTo + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            tree[name] = Folder;
        else if (entry.is_fifo())
            tree[name] = Fifo;
        else {
            std::ifstream in(entry.path(), std::ios::binary);
            tree[name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return tree;
}

// Makes `tree` in the empty folder `folder`, folders before what they hold.
void plant(const std::string& folder, const Tree& tree)
{
    for (const auto& [name, what] : tree) {
        const std::string path = folder + "/" + name;
        if (what == Folder)
            fs::create_directory(path);
        else if (what == Fifo)
            ::mkfifo(path.c_str(), 0600);
        else if (what.compare(0, LinkTo.size(), LinkTo) == 0)
            fs::create_symlink(what.substr(LinkTo.size()), path);
        else
            std::ofstream(path, std::ios::binary) << what;
    }
}

// A fresh folder, removed with what it holds as the check ends.
class Scratch
{
public:
    Scratch()
    {
        std::string pattern = (fs::temp_directory_path() / "save-journal-XXXXXX").string();
        path_ = ::mkdtemp(&pattern[0]) ? pattern : std::string();
        require(!path_.empty(), "no scratch folder");
    }
    ~Scratch() { fs::remove_all(path_); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

void save(const std::string& directory, const std::map<std::string, std::map<std::string, std::string>>& owners)
{
    zav::CheckpointSave whole(directory);
    {
        std::vector<std::unique_ptr<zav::ZAVStreamInterface>> stores;
        for (const auto& [owner, streams] : owners) {
            stores.push_back(std::make_unique<zav::ZAVStreamInterface>(whole, owner));
            for (const auto& [name, text] : streams) {
                const int handle = stores.back()->openStream(name.c_str(), cp::StreamInterface::MODE_WRITE);
                stores.back()->writeBuf(handle, text.data(), unsigned(text.size()));
                stores.back()->closeStream(handle);
            }
        }
    }
    whole.commit();
}

void savePrevious(const std::string& directory)
{
    save(directory, {{"a", {{"root", "old a"}, {"data", "old data"}}}, {"b", {{"root", "old b"}}}});
}

// Two records changed, one added.
void saveNew(const std::string& directory)
{
    save(directory, {{"a", {{"root", "new a"}, {"data", "new data, longer"}}}, {"c", {{"root", "new c"}}}});
}

// A record of the previous save changed in place, its size kept.
void damagePrevious(const std::string& directory)
{
    std::ofstream(directory + "/a-root", std::ios::binary) << "olD a";
}

// The folder as each step of the second save left it, and the whole saves; over the
// previous save, or over it with a record damaged.
struct States
{
    Tree previous, replaced;
    std::vector<Tree> killed;
};

States statesOver(bool damaged)
{
    States states;
    const auto makePrevious = [&](const std::string& directory) {
        savePrevious(directory);
        if (damaged)
            damagePrevious(directory);
    };
    Scratch folder;
    makePrevious(folder.path());
    states.previous = treeOf(folder.path());
    saveNew(folder.path());
    states.replaced = treeOf(folder.path());
    for (int step = 1;; ++step) {
        Scratch killed;
        makePrevious(killed.path());
        const halvane_test::ChildRun run = halvane_test::killedAtStep(step, [&] { saveNew(killed.path()); });
        if (run != halvane_test::ChildRun::Killed)
            break;
        states.killed.push_back(treeOf(killed.path()));
    }
    return states;
}

const States& states(bool damaged)
{
    static const States made[2] = {statesOver(false), statesOver(true)};
    return made[damaged];
}

// Damages the journal of `folder` by the input's groups of four bytes: what, which entry,
// and two arguments. `outside` is a folder beside it with a file of its own.
void damage(const std::string& folder, const std::string& outside, const uint8_t* data, size_t size)
{
    const std::string journal = folder + "/" + zav::SaveJournalName;
    for (size_t at = 0; at + 4 <= size; at += 4) {
        std::vector<std::string> entries = {journal};
        std::error_code error;
        if (fs::is_directory(fs::symlink_status(journal)))
            for (const auto& entry : fs::directory_iterator(journal, error))
                entries.push_back(entry.path().string());
        std::sort(entries.begin() + 1, entries.end());
        const std::string& target = entries[data[at + 1] % entries.size()];
        const uint8_t a = data[at + 2], b = data[at + 3];
        const bool file = fs::is_regular_file(fs::symlink_status(target));
        const uintmax_t length = file ? fs::file_size(target) : 0;
        switch (data[at] % 7) {
        case 0:  // cut
            if (file)
                fs::resize_file(target, length ? (a | b << 8) % length : 0);
            break;
        case 1:  // a byte changed
            if (file && length) {
                std::fstream bytes(target, std::ios::in | std::ios::out | std::ios::binary);
                bytes.seekp(std::streamoff((a | b << 8) % length));
                bytes.put(char(a ^ b ^ 0x5a));
            }
            break;
        case 2: {  // a link
            const std::string to[] = {outside, outside + "/victim", ".", "..", "checkpoint", "kept.0", "a-root"};
            fs::remove_all(target, error);
            fs::create_symlink(to[a % 7], target, error);
            break;
        }
        case 3:  // a folder
            fs::remove_all(target, error);
            fs::create_directory(target, error);
            break;
        case 4:  // a FIFO
            fs::remove_all(target, error);
            ::mkfifo(target.c_str(), 0600);
            break;
        case 5:  // gone, but for the journal itself: without it nothing tells a save was cut short
            if (target != journal)
                fs::remove_all(target, error);
            break;
        default:  // other bytes: the rest of the input
            if (!fs::is_directory(fs::symlink_status(target))) {
                fs::remove_all(target, error);
                std::ofstream(target, std::ios::binary)
                    .write(reinterpret_cast<const char*>(data + at + 2), std::streamsize(size - at - 2));
            }
            return;
        }
    }
}

}  // namespace

void checkSaveJournal(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    halvane_test::RecordingReports reports;
    zav::zav_report_handler_if* const previous = zav::report_handler_ptr;
    zav::report_handler_ptr = &reports;
    const States& made = states((data[0] & 0x80) != 0);
    if (made.killed.empty()) {
        zav::report_handler_ptr = previous;
        return;  // no child process can be traced here
    }
    Scratch root;
    const std::string folder = root.path() + "/ck", outside = root.path() + "/outside";
    fs::create_directory(folder);
    fs::create_directory(outside);
    std::ofstream(outside + "/victim") << "the user's";
    plant(folder, made.killed[(data[0] & 0x7f) % made.killed.size()]);
    damage(folder, outside, data + 1, size - 1);
    const Tree before = treeOf(folder), beside = treeOf(outside);
    const bool asLeft = size < 5;  // no group of four bytes damaged the journal
    const auto list = before.find(zav::SaveListingName);
    const bool newListInPlace = list != before.end() && list->second == made.replaced.at(zav::SaveListingName);

    std::string problem;
    {
        const zav::RunFolder taken(folder);
        zav::SaveFolderAccess access(taken.fd(), folder, false);
        problem = zav::settleSaveFolderToRead(access, folder);
    }
    zav::report_handler_ptr = previous;
    const Tree after = treeOf(folder);
    require(treeOf(outside) == beside, "the settling changed a file outside the folder");
    require(!asLeft || !newListInPlace || (problem.empty() && after == made.replaced),
            "a save cut short with its new list in place was not kept: " + problem);
    if (problem.empty()) {
        require(after == made.previous || after == made.replaced, "the settled folder is not one whole save");
        return;
    }
    require(problem.find(folder + "/" + zav::SaveJournalName) != std::string::npos,
            "a refusal does not name the journal: " + problem);
    require(after == before, "a refused settling changed the folder: " + problem);
}

}  // namespace halvane_fuzz
