// The card image store over real files: window geometry, the sixteen-window limit with
// its reproducible evictions, read-only files, missing ones and files that cannot be an
// image.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Framework/Base/Files/OutputClaims.h"
#include "Generated/CardSlotSupport.h"
#include "Platform/Generated/Storage/CardBackingStore.h"

namespace {

using namespace card_test;
using IoT_Halvane_2400_NMS::BackingStore;

constexpr uint64_t MiB = 1024 * 1024;

TEST(CardBackingStore, WindowsOfASmallAndALargeImage)
{
    ScratchDirectory scratch;
    const std::string small = scratch.image("small.img", MiB + 100);
    BackingStore one(small.c_str(), "card");
    ASSERT_EQ(one.open_file(), 0);
    one.setupWindows();
    EXPECT_EQ(one.windowSize(), MiB + 100 - (MiB + 100) % uint64_t(sysconf(_SC_PAGESIZE)));
    // The last window is shorter: the file's last bytes.
    const uint8_t* last = one.accessBlock(MiB + 10, 64);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(last, last + 64), fileBytes(small, MiB, 64));
    EXPECT_EQ(one.accessBlock(MiB + 64, 64), nullptr) << "past the end of the file";
    EXPECT_EQ(one.mappedWindows(), 2u);

    const std::string large = scratch.image("large.img", 3 * MiB);
    BackingStore two(large.c_str(), "card");
    ASSERT_EQ(two.open_file(), 0);
    two.setupWindows();
    EXPECT_EQ(two.windowSize(), BackingStore::MaxWindowSize);
    const uint8_t* block = two.accessBlock(2 * MiB + 512, 512);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 512), fileBytes(large, 2 * MiB + 512, 512));
    EXPECT_FALSE(two.readOnly());
}

TEST(CardBackingStore, TheSeventeenthWindowEvictsOneTheSameInEveryRun)
{
    ScratchDirectory scratch;
    const std::string image = scratch.image("large.img", 100 * MiB, true);
    std::vector<uint64_t> previous;
    for (int run = 0; run < 2; ++run) {
        BackingStore store(image.c_str(), "card");
        ASSERT_EQ(store.open_file(), 0);
        store.setupWindows();
        for (uint64_t window = 1; window < 16; ++window)
            ASSERT_NE(store.accessBlock(window * 2 * MiB, 512), nullptr);
        EXPECT_EQ(store.mappedWindows(), 16u);
        ASSERT_NE(store.accessBlock(16 * 2 * MiB, 512), nullptr);
        EXPECT_EQ(store.mappedWindows(), 16u);
        EXPECT_TRUE(store.isMapped(16 * 2 * MiB));
        const std::vector<uint64_t> kept = store.windowKeys();
        if (run == 1) {
            EXPECT_EQ(kept, previous);
        }
        previous = kept;
        EXPECT_TRUE(store.release().empty());
    }
}

TEST(CardBackingStore, MissingAndReadOnlyFiles)
{
    ScratchDirectory scratch;
    const std::string missing = scratch.name("missing.img");
    BackingStore none(missing.c_str(), "card");
    EXPECT_EQ(none.open_file(), 1);
    EXPECT_EQ(none.errorText(), "no image file connected");
    EXPECT_EQ(none.path(), nullptr);
    EXPECT_EQ(none.accessBlock(0, 512), nullptr);

    // One store holding the image writable makes a second one take it read-only.
    const std::string image = scratch.image("card.img", MiB);
    BackingStore writer(image.c_str(), "board.msd_mmc");
    ASSERT_EQ(writer.open_file(), 0);
    BackingStore reader(image.c_str(), "board.msd_mmc_2");
    ASSERT_EQ(reader.open_file(), 0);
    EXPECT_FALSE(writer.readOnly());
    EXPECT_TRUE(reader.readOnly());
    EXPECT_EQ(reader.sharedWith(), "board.msd_mmc");
    writer.release();
    BackingStore later(image.c_str(), "board.msd_mmc");
    ASSERT_EQ(later.open_file(), 0);
    EXPECT_FALSE(later.readOnly()) << "the writable holder has gone; the read-only one does not count";
}

// A card holding its image writable keeps the run's other outputs off the file; one whose
// image another output writes takes it read-only, so that neither overwrites the other.
TEST(CardBackingStore, AnImageAnotherKindOfOutputWritesIsTakenReadOnly)
{
    ScratchDirectory scratch;
    const std::string image = scratch.image("card.img", MiB);
    fab::OutputClaim dump;
    {
        BackingStore card(image.c_str(), "board.msd_mmc");
        ASSERT_EQ(card.open_file(), 0);
        EXPECT_FALSE(card.readOnly());
        EXPECT_EQ(dump.claim(image, "--dump"), "the file is written by board.msd_mmc too");
        EXPECT_TRUE(card.release().empty());
    }
    ASSERT_EQ(dump.claim(image, "--dump"), "") << "the card gave its claim up";
    BackingStore card(image.c_str(), "board.msd_mmc");
    ASSERT_EQ(card.open_file(), 0);
    EXPECT_TRUE(card.readOnly());
    EXPECT_EQ(card.refusedClaim(), "the file is written by --dump too");
    EXPECT_EQ(card.sharedWith(), "");
}

// Told apart before anything opens them: opening a FIFO would wait for a writer, and a
// directory would open read-only as a card of its own size.
TEST(CardBackingStore, FilesThatCannotBeAnImageAreRefusedUnopened)
{
    ScratchDirectory scratch;
    const std::string directory = scratch.name("directory.img");
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
    const std::string fifo = scratch.name("fifo.img");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct
    {
        std::string file;
        const char* reason;
    } cases[] = {
        {directory, "is a directory"},
        {fifo, "is not a regular file"},
        {scratch.image("empty.img", 0), "is empty"},
        {scratch.name("missing.img"), "No such file or directory"},
    };
    for (const auto& c : cases) {
        BackingStore store(c.file.c_str(), "card");
        EXPECT_NE(store.open_file(), 0) << c.file;
        EXPECT_EQ(store.openFailureReason(), c.reason) << c.file;
        EXPECT_EQ(store.path(), nullptr) << c.file;
        EXPECT_EQ(store.fileSize(), 0u) << c.file;
    }
}

}  // namespace
