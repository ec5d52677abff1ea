#pragma once

// Shared pieces of the tests of whole saves: a folder's files, a record written through a
// store, and the previous save a case works over.

#include "Framework/Components/Checkpoint/CPFileStreamStore.h"
#include "Framework/Components/Checkpoint/CPSaveFolder.h"
#include "Framework/Components/Checkpoint/CPSaveFolderLock.h"
#include "Framework/Components/Checkpoint/CPSaveJournal.h"

#include "Components/CheckpointTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace halvane_test {

// Every file of a folder with its content.
inline std::map<std::string, std::string> contents(const ScratchDirectory& directory)
{
    std::map<std::string, std::string> files;
    for (const std::string& name : directory.entries())
        files[name] = std::filesystem::is_regular_file(directory.file(name)) ? read_file(directory.file(name)) : "(folder)";
    return files;
}

inline bool writeStream(zav::ZAVStreamInterface& store, const char* name, const std::string& text)
{
    const int handle = store.openStream(name, cp::StreamInterface::MODE_WRITE);
    const bool written = store.writeBuf(handle, text.data(), unsigned(text.size())) == int(text.size());
    return store.closeStream(handle) == 0 && written;
}

// A save cut short in `directory` settled as a restore settles it, through the folder as
// the run takes it: empty, or why it could not be.
inline std::string settleToRead(const std::string& directory)
{
    const zav::RunFolder folder(directory);
    zav::SaveFolderAccess access(folder.fd(), directory, false);
    return zav::settleSaveFolderToRead(access, directory);
}

// The lock file a run's hold leaves in its folder, through which saves and restores lock.
inline void makeLockFile(const ScratchDirectory& directory)
{
    write_file(directory.file(zav::SaveFolderLockName), "");
}

// The previous save of the folder, as a whole save leaves it.
inline void savePrevious(const ScratchDirectory& directory)
{
    zav::CheckpointSave save(directory.path());
    {
        zav::ZAVStreamInterface a(save, "a");
        ASSERT_TRUE(writeStream(a, "root", "old a"));
        ASSERT_TRUE(writeStream(a, "data", "old data"));
        zav::ZAVStreamInterface b(save, "b");
        ASSERT_TRUE(writeStream(b, "root", "old b"));
    }
    ASSERT_TRUE(save.commit());
}

}  // namespace halvane_test
