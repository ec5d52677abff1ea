// A FAT file system written through the card interface: files copied into a copy of a
// fresh 64 MiB image with the host's tools, the differing sectors written to the card
// with single and multiple block writes, and the card's image then equal to the copy,
// clean for the file system checker and readable by the host's tools; a file's sectors
// read back with a multiple block read.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Generated/CardSlotSupport.h"

namespace {

using namespace card_test;

constexpr uint32_t Sector = 512;
constexpr uint32_t MaxRun = 64;  // blocks per multiple-block command: MCIDataLength is 16 bits

bool haveTool(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

int run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str());
}

std::string output(const std::string& command)
{
    std::string text;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, got);
        ::pclose(pipe);
    }
    return text;
}

void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// Writes `count` sectors from `sector` on, with a single or a multiple block write.
void writeSectors(CardSlot& slot, uint32_t sector, uint32_t count, const std::vector<uint8_t>& image)
{
    slot.bus.write32(MCIDataLength, std::min<uint32_t>(count * Sector, 0xFFFF));
    slot.bus.write32(MCIDataCtrl, 1);
    if (count == 1) {
        slot.command(ShortResponse | 24, sector);
    } else {
        slot.command(ShortResponse | 23, count);
        slot.command(ShortResponse | 25, sector);
    }
    slot.fill(image.data() + uint64_t(sector) * Sector, count * Sector);
    EXPECT_EQ(slot.card->state(), CARD_TRANSFER) << "sector " << sector;
    slot.clearFlags();
}

TEST(CardFatImage, FilesWrittenThroughTheInterfaceReadBackByTheHostTools)
{
    for (const char* tool : {"mkfs.fat", "mcopy", "mtype", "fsck.fat", "cmp"})
        if (!haveTool(tool))
            GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
    ScratchDirectory scratch;
    const std::string card = scratch.name("card.img");
    const std::string copy = scratch.name("copy.img");
    ASSERT_EQ(run("mkfs.fat -C " + card + " 65536"), 0);
    ASSERT_EQ(run("cp " + card + " " + copy), 0);
    std::mt19937 random(49);
    std::string small = "card interface\n";
    std::string large(20000, '\0');
    for (char& c : large)
        c = char('a' + random() % 26);
    writeFile(scratch.name("SMALL.TXT"), small);
    writeFile(scratch.name("LARGE.TXT"), large);
    ASSERT_EQ(run("mcopy -i " + copy + " " + scratch.path + "/SMALL.TXT " + scratch.path + "/LARGE.TXT ::/"), 0);

    const std::vector<uint8_t> before = fileBytes(card);
    const std::vector<uint8_t> after = fileBytes(copy);
    ASSERT_EQ(before.size(), after.size());
    CardSlot slot(cardParams({{"p_mmc_file", card}}));
    slot.select();
    unsigned singles = 0, multiples = 0;
    const uint32_t sectors = uint32_t(after.size() / Sector);
    for (uint32_t sector = 0; sector < sectors;) {
        auto differs = [&](uint32_t s) {
            return !std::equal(after.begin() + uint64_t(s) * Sector, after.begin() + uint64_t(s + 1) * Sector,
                               before.begin() + uint64_t(s) * Sector);
        };
        if (!differs(sector)) {
            ++sector;
            continue;
        }
        uint32_t count = 1;
        while (sector + count < sectors && count < MaxRun && differs(sector + count))
            ++count;
        writeSectors(slot, sector, count, after);
        ++(count == 1 ? singles : multiples);
        sector += count;
    }
    EXPECT_GT(singles, 0u);
    EXPECT_GT(multiples, 0u);

    // The large file's sectors, found by its first bytes at a sector boundary.
    const std::vector<uint8_t> current = fileBytes(card);
    uint64_t start = 0;
    while (start < current.size() && !std::equal(large.begin(), large.begin() + Sector, current.begin() + start))
        start += Sector;
    ASSERT_LT(start, current.size());
    const uint32_t blocks = uint32_t((large.size() + Sector - 1) / Sector);
    slot.command(ShortResponse | 23, blocks);
    slot.bus.write32(MCIDataLength, blocks * Sector);
    slot.bus.write32(MCIDataCtrl, 3);
    slot.command(ShortResponse | 18, uint32_t(start / Sector));
    std::vector<uint8_t> read;
    for (uint32_t block = 0; block < blocks; ++block) {
        const std::vector<uint8_t> data = slot.drain(Sector);
        read.insert(read.end(), data.begin(), data.end());
    }
    EXPECT_EQ(std::string(read.begin(), read.begin() + large.size()), large);
    EXPECT_EQ(slot.card->state(), CARD_TRANSFER);
    slot.card.terminate();

    EXPECT_EQ(run("cmp " + card + " " + copy), 0);
    EXPECT_EQ(run("fsck.fat -n " + card), 0);
    EXPECT_EQ(output("mtype -i " + card + " ::/SMALL.TXT"), small);
    EXPECT_EQ(output("mtype -i " + card + " ::/LARGE.TXT"), large);
    struct stat status{};
    ASSERT_EQ(::stat(card.c_str(), &status), 0);
    EXPECT_EQ(uint64_t(status.st_size), uint64_t(64) * 1024 * 1024);
}

}  // namespace
