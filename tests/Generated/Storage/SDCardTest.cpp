// A card interface driving an SD card over a real image file, as one slot of the board:
// identification, block reads and writes through the FIFO, the image cases the card
// accepts or refuses, its CSD, its timing, and the register block's access rules.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "Generated/CardSlotSupport.h"

namespace {

using namespace card_test;

constexpr uint64_t MiB = 1024 * 1024;

TEST(SDCard, IdentifiesAHighCapacityCardThroughTheRegisterView)
{
    ScratchDirectory scratch;
    CardSlot slot(cardParams({{"p_mmc_file", scratch.image("card.img", 4 * MiB)}}));
    // The whole identification goes through the debugger's register view, so it shows that debug
    // writes start commands just as bus writes do.
    auto writeView = [&](uint32_t offset, uint64_t value) { EXPECT_EQ(slot.mci->debug_write(offset, &value, true), 0); };
    auto readView = [&](uint32_t offset) {
        uint64_t value = 0;
        EXPECT_EQ(slot.mci->debug_read(offset, &value, true), 0);
        return uint32_t(value);
    };
    // The argument must be in place first, because writing the command register issues the
    // command.
    auto viewCommand = [&](uint32_t command, uint32_t argument) {
        writeView(MCIArgument, argument);
        writeView(MCICommand, command);
    };
    // The low six bits carry the command number: 0x400 is command 0, 0x448 command 8 and 0x4C2
    // command 2.
    viewCommand(0x400, 0);
    viewCommand(0x448, 0x1AA);
    EXPECT_EQ(readView(MCIResponse0), 0x1AAu);
    viewCommand(ShortResponse | 55, 0);
    // Bit 5 tells that the card takes the next command as an application command, which the 41
    // below relies on.
    EXPECT_EQ(readView(MCIResponse0), 0x20u);
    viewCommand(ShortResponse | 41, 0);
    // Bit 31 reports that power-up is finished and bit 30 a high-capacity card; the remaining bits
    // give the voltage range.
    EXPECT_EQ(readView(MCIResponse0), 0xC0FFFF80u);
    viewCommand(0x4C2, 0);
    EXPECT_EQ((std::vector<uint32_t>{readView(MCIResponse0), readView(MCIResponse1), readView(MCIResponse2),
                                     readView(MCIResponse3)}),
              (std::vector<uint32_t>{0x02000056, 0x54526D6D, 0x6301CA4D, 0x00011B00}));
    viewCommand(ShortResponse | 3, 0);
    // The card's relative address is 0, which is why later commands address it with argument 0.
    EXPECT_EQ(readView(MCIResponse0), 0u);
    viewCommand(ShortResponse | 7, 0);
    // Bits 12:9 hold the state before the command took effect, here 3 (standby): 3 << 9 is 0x600,
    // and the ready bit adds 0x100. The transfer state shows only in the check below.
    EXPECT_EQ(readView(MCIResponse0), 0x00000700u);
    EXPECT_EQ(readView(MCIRespCmd), 7u);
    EXPECT_EQ(slot.card->state(), CARD_TRANSFER);
    EXPECT_EQ(slot.presented, std::vector<fab::Signal::State>{fab::Signal::Set}) << "present";
}

TEST(SDCard, AStandardCapacityCardRefusesCommand8AndReportsItInTheNextStatus)
{
    ScratchDirectory scratch;
    CardSlot slot(cardParams({{"p_mmc_file", scratch.image("card.img", 4 * MiB)}, {"card_type", "SD"}}));
    EXPECT_EQ(slot.command(0x448, 0x1AA) & 0x7FF, MCI_CMDTO);
    EXPECT_EQ(slot.command(ShortResponse | 13, 0) & 0x7FF, MCI_CMDRE);
    // Bit 22 is the illegal-command flag left by the refused command 8, which itself got no
    // answer; bit 8 is ready for data.
    EXPECT_EQ(slot.response(), 0x00400100u);
    slot.command(ShortResponse | 55);
    slot.command(ShortResponse | 41);
    // Power-up is finished but bit 30 is clear, which marks the card as standard capacity.
    EXPECT_EQ(slot.response(), 0x80000000u);
}

TEST(SDCard, ReadsOneBlockThroughTheFifo)
{
    ScratchDirectory scratch;
    const std::string image = scratch.image("card.img", 4 * MiB);
    CardSlot slot(cardParams({{"p_mmc_file", image}}));
    slot.select();
    // Only the end of a data block may raise the interrupt, so the single Set expected below
    // cannot come from the command.
    slot.bus.write32(MCIMask0, MCI_DBE);
    // Length and direction are set before the command because the card may deliver as soon as it
    // is issued. Data control 3 is used for transfers from the card, 1 for transfers to it.
    slot.bus.write32(MCIDataLength, 512);
    slot.bus.write32(MCIDataCtrl, 3);
    EXPECT_EQ(slot.command(ShortResponse | 17, 0), 0x0022A040u);
    // The state in bits 12:9 is 4 (transfer): 4 << 9 is 0x800, and the ready bit adds 0x100.
    EXPECT_EQ(slot.response(), 0x900u) << "READY_FOR_DATA, TRANSFER at command start";
    // Read twice to show that looking at the count takes nothing out of the FIFO.
    EXPECT_EQ(slot.bus.read32(MCIFifoCnt), 127u);
    EXPECT_EQ(slot.bus.read32(MCIFifoCnt), 127u);
    slot.probes.take();
    EXPECT_EQ(slot.drain(512), fileBytes(image, 0, 512));
    // Bits 6, 8 and 10. Bit 6 was already set after the command; the bits for waiting data are
    // gone now that the block is drained.
    EXPECT_EQ(slot.bus.read32(MCIStatus), 0x00000540u);
    EXPECT_EQ(slot.probes.take(), std::vector<std::string>{"MCIINTR[0]=Set"});
    EXPECT_EQ(slot.card->state(), CARD_TRANSFER);
    EXPECT_EQ(slot.bus.read32(MCIFIFO), 0xDEADDEADu) << "nothing left";
    // The flag stays set until software clears it, and the interrupt follows the flag.
    slot.bus.write32(MCIClear, MCI_DBE);
    EXPECT_EQ(slot.probes.take(), std::vector<std::string>{"MCIINTR[0]=Clear"});
}

TEST(SDCard, WritesSingleAndMultipleBlocksIntoTheImage)
{
    ScratchDirectory scratch;
    const std::string image = scratch.image("card.img", 4 * MiB);
    CardSlot slot(cardParams({{"p_mmc_file", image}}));
    slot.select();
    std::vector<uint8_t> data(4 * 512);
    // The block number is mixed in so that the blocks differ: block 0 starts with 0xA5, block 1
    // with 0xA4. A block written to the wrong place would be seen.
    for (std::size_t at = 0; at < data.size(); ++at)
        data[at] = uint8_t(0xA5 ^ at ^ (at >> 9));
    slot.bus.write32(MCIDataLength, 512);
    slot.bus.write32(MCIDataCtrl, 1);
    // The card is high capacity, so the argument counts blocks: 2 means byte 1024 of the image.
    slot.command(ShortResponse | 24, 2);
    EXPECT_EQ(slot.bus.read32(MCIStatus) & (MCI_T | MCI_TXF | MCI_TXHE | MCI_TXDA), MCI_T | MCI_TXF | MCI_TXHE | MCI_TXDA);
    slot.fill(data.data(), 512);
    EXPECT_EQ(slot.card->state(), CARD_TRANSFER);

    // Announces three blocks, so the write that follows ends by itself: the card is back in the
    // transfer state without a stop command.
    slot.command(ShortResponse | 23, 3);
    slot.bus.write32(MCIDataLength, 3 * 512);
    slot.bus.write32(MCIDataCtrl, 1);
    slot.command(ShortResponse | 25, 5);
    slot.fill(data.data() + 512, 3 * 512);
    EXPECT_EQ(slot.card->state(), CARD_TRANSFER);
    EXPECT_NE(slot.bus.read32(MCIStatus) & MCI_DE, 0u);
    // The card is terminated before the file is examined, so that the comparison sees its final
    // contents.
    slot.card.terminate();
    EXPECT_EQ(fileBytes(image, 2 * 512, 512), std::vector<uint8_t>(data.begin(), data.begin() + 512));
    EXPECT_EQ(fileBytes(image, 5 * 512, 3 * 512), std::vector<uint8_t>(data.begin() + 512, data.end()));
    // Blocks 2, 5, 6 and 7 were written. Block 3 is compared with the same block of a newly made
    // image.
    EXPECT_EQ(fileBytes(image, 3 * 512, 512), fileBytes(scratch.image("fresh.img", 4 * 512), 3 * 512, 512))
        << "the block between is untouched";
}

TEST(SDCard, StopTransmissionAndNewBlockCommandsLeaveTheLentBlock)
{
    ScratchDirectory scratch;
    const std::string image = scratch.image("card.img", 4 * MiB);
    CardSlot slot(cardParams({{"p_mmc_file", image}}));
    slot.select();
    slot.bus.write32(MCIDataLength, 0x1000);
    slot.bus.write32(MCIDataCtrl, 3);
    slot.command(ShortResponse | 18, 0);
    // Takes 16 of the first block's 512 bytes, so the stop command arrives while the interface
    // still holds a partly read block.
    slot.drain(16);
    slot.command(ShortResponse | 12);
    // After the stop the rest of the lent block must not be read any more; the FIFO answers as if
    // empty.
    EXPECT_EQ(slot.bus.read32(MCIFIFO), 0xDEADDEADu);
    EXPECT_EQ(slot.card->state(), CARD_TRANSFER);

    // A write block left unfinished by a new read: the write buffer is never touched.
    slot.bus.write32(MCIDataCtrl, 1);
    slot.command(ShortResponse | 24, 0);
    slot.bus.write32(MCIDataCtrl, 3);
    slot.command(ShortResponse | 17, 1);
    EXPECT_EQ(slot.drain(512), fileBytes(image, 512, 512));
    // The interface is set to read, so this word must not end up in the buffer lent for the
    // abandoned write; block 0 of the image is checked for it.
    slot.bus.write32(MCIFIFO, 0x12345678);
    slot.card.terminate();
    EXPECT_EQ(fileBytes(image, 0, 512), fileBytes(scratch.image("fresh.img", 512), 0, 512));
}

TEST(SDCard, ImageCases)
{
    struct Case
    {
        const char* what;
        const char* type;
        uint64_t size;  // 0: no file
        bool pad;
        bool present;
        uint64_t sizeAfter;
        const char* message;
    };
    // Exactly 2 GiB is accepted for an SD card and one byte more is complained of. A card with a
    // size complaint is still reported present; only the missing file leaves the slot empty.
    const Case cases[] = {
        {"unpadded SDHC, padded", "SDHC", 1000000, true, true, 1048576, nullptr},
        {"unpadded SDHC, kept", "SDHC", 1000000, false, true, 1000000, nullptr},
        {"SD of 2 GiB", "SD", 2048 * MiB, false, true, 2048 * MiB, nullptr},
        {"SD of 2 GiB + 1", "SD", 2048 * MiB + 1, false, true, 2048 * MiB + 1,
         "board.msd_mmc: Backing store is too big (2.0 gigabytes) for an SD card;"},
        {"SD too small", "SD", 4096, false, true, 4096,
         "board.msd_mmc: Backing store is 4096 bytes long; we need it to be at least 8192 bytes"},
        {"no image", "SDHC", 0, false, false, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDirectory scratch;
        // Size 0 creates nothing and passes a name at which no file exists.
        const std::string file = c.size ? scratch.image("card.img", c.size, true) : scratch.name("missing.img");
        CardSlot slot(cardParams({{"p_mmc_file", file},
                                  {"card_type", c.type},
                                  {"support_unpadded_images", c.pad ? "true" : "false"}}));
        EXPECT_EQ(slot.card->connected(), c.present);
        // Looks at the last level told, so it does not depend on how often the signal was set
        // before.
        EXPECT_EQ(slot.presented.back(), c.present ? fab::Signal::Set : fab::Signal::Clear);
        struct stat status{};
        if (c.size) {
            ASSERT_EQ(::stat(file.c_str(), &status), 0);
            EXPECT_EQ(uint64_t(status.st_size), c.sizeAfter);
        }
        if (c.message) {
            EXPECT_TRUE(slot.messaged(c.message)) << c.message;
        }
        bool fatal = false;
        for (const auto& message : slot.card.messages)
            fatal |= message.second == -2;
        // A message of severity -2 must appear in the cases that expect a text, and in no others.
        EXPECT_EQ(fatal, c.message != nullptr);
        if (!c.present) {
            // With no card in the slot the command times out, and the card component notes the
            // attempt.
            EXPECT_EQ(slot.command(ShortResponse | 8, 0x1AA) & 0x7FF, MCI_CMDTO);
            EXPECT_TRUE(slot.messaged("board.msd_mmc: attempting to call command when no MMC connected"));
        }
    }
}

TEST(SDCard, ALinkUnderTheDefaultImageNameIsRefusedWithAWarning)
{
    ScratchDirectory scratch;
    const std::string victim = scratch.image("victim", 1048576);
    const std::string link = scratch.name("mmc.dat");
    ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
    // The default name is relative, so the test has to move into the scratch directory; the old
    // directory is kept in order to return to it.
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(victim.substr(0, victim.rfind('/')).c_str()), 0);
    {
        // No file is named, so the card falls back to mmc.dat, which is the link here. The block
        // ends this slot before the next one opens the same image.
        CardSlot slot(cardParams({}));
        EXPECT_FALSE(slot.card->connected());
        EXPECT_TRUE(slot.messaged("board.msd_mmc backing store (mmc.dat): 'mmc.dat' is a symbolic link, which the "
                                  "default image name never follows"));
    }
    {
        // Leads to the same link, but the text differs from the default name, so it counts as the
        // user's choice.
        CardSlot named(cardParams({{"p_mmc_file", "./mmc.dat"}}));
        EXPECT_TRUE(named.card->connected()) << "a name the user gives is followed";
    }
    // The working directory belongs to the whole process, so it is restored for the tests that
    // follow.
    ASSERT_EQ(::chdir(previous), 0);
}

TEST(SDCard, AnImageTheUserNamedThatCannotBeOpenedIsWarnedOfOnceAtEveryDiagnosticsLevel)
{
    ScratchDirectory scratch;
    const std::string missing = scratch.name("nonexist.img");
    // A socket is examined like a file but is none.
    const std::string socketFile = scratch.name("socket.img");
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a small fixed array; snprintf keeps within it and always terminates the string.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketFile.c_str());
    // Binding is what creates the socket's entry in the file system.
    ASSERT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(scratch.path.c_str()), 0);  // where the default name is looked for

    // A name the user gives is warned of at any diagnostics level. Spelling out mmc.dat counts as
    // the default, and an absent default is mentioned only from level 1, as information.
    const struct
    {
        const char* what;
        bool named;
        std::string file;
        const char* diagnostics;
        std::string told;  // the one message of the image, or none
        int severity;
    } cases[] = {
        {"a missing file", true, missing, "0",
         "board.msd_mmc backing store (" + missing + "): cannot open the image: No such file or directory",
         WarningSeverity},
        {"a missing file, diagnostics 4", true, missing, "4",
         "board.msd_mmc backing store (" + missing + "): cannot open the image: No such file or directory",
         WarningSeverity},
        {"a socket", true, socketFile, "0",
         "board.msd_mmc backing store (" + socketFile + "): cannot open the image: is not a regular file",
         WarningSeverity},
        {"the default name, absent", false, "", "0", "", 0},
        {"the default name, absent, diagnostics 1", false, "", "1",
         "board.msd_mmc backing store (mmc.dat): no image file connected", InfoSeverity},
        {"the default name given", true, "mmc.dat", "0", "", 0},
        {"an empty name", true, "", "0", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fab::Params params = cardParams({{"diagnostics", c.diagnostics}});
        // Leaving the parameter unset and setting it to an empty string are separate cases, so an
        // unnamed case must not touch it.
        if (c.named)
            params.set("p_mmc_file", c.file);
        CardSlot slot(params);
        EXPECT_FALSE(slot.card->connected());
        std::vector<std::pair<std::string, int>> told;
        for (const auto& message : slot.card.messages)
            if (message.first.find("backing store (") != std::string::npos)
                told.push_back(message);
        if (c.told.empty()) {
            // The streamed text is evaluated only when the check fails, that is when the list is
            // not empty, so front() has an element.
            EXPECT_TRUE(told.empty()) << told.front().first;
        } else {
            // An ASSERT, because the lines below read the first element.
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told.front().first, c.told + "\n");
            EXPECT_EQ(told.front().second, c.severity);
        }
    }
    ASSERT_EQ(::chdir(previous), 0);
    ::close(socket);
}

TEST(SDCard, CsdEncodesTheImageSize)
{
    ScratchDirectory scratch;
    {
        CardSlot slot(cardParams({{"p_mmc_file", scratch.image("sd.img", 64 * MiB, true)}, {"card_type", "SD"}}));
        const uint32_t* csd = slot.card->CSD;
        // The 12-bit size field spans two words: its upper ten bits end word 1 and its lower two
        // begin word 2.
        const uint32_t cSize = ((csd[1] & 0x3FF) << 2) | (csd[2] >> 30);
        EXPECT_EQ(cSize, 4095u);
        // Multiplier 1 stands for a factor of 2^(1+2) = 8, so (4095 + 1) * 8 = 32768 blocks; at
        // 2048 bytes each they make the 64 MiB.
        EXPECT_EQ((csd[2] >> 15) & 7, 1u);
        EXPECT_FALSE(slot.messaged("adjusted"));
        EXPECT_EQ(slot.card->OCR, 0x00FFFF80u);
    }
    {
        CardSlot slot(cardParams({{"p_mmc_file", scratch.image("sdhc.img", 1024 * MiB, true)}}));
        EXPECT_EQ(slot.card->CSD[0], 0x4C78013Au);
        // High capacity counts units of 512 KiB, less one: 1024 MiB / 512 KiB = 2048, so 0x7FF
        // stands in the upper half of the word.
        EXPECT_EQ(slot.card->CSD[2], 0x07FF0000u);
        // Bit 13 of the last word is the write-protect bit; it is clear for an image that could be
        // opened for writing.
        EXPECT_EQ(slot.card->CSD[3] & 0x2000, 0u);
    }
    {
        // Below 512 KiB the high-capacity count would wrap to 2 TiB.
        CardSlot slot(cardParams({{"p_mmc_file", scratch.image("small.img", 64 * 1024, true)}}));
        // 64 KiB holds no whole unit, and 0 - 1 would set all 22 bits of the count. It stays 0
        // instead, in both words it spans.
        EXPECT_EQ(slot.card->CSD[2], 0u);
        EXPECT_EQ(slot.card->CSD[1] & 0x3F, 0u);
        EXPECT_TRUE(slot.messaged("adjusted to 65536"));
    }
}

TEST(SDCard, WithoutFastAccessTheBlockComes4096CardClockTicksAfterTheCommand)
{
    ScratchDirectory scratch;
    const std::string image = scratch.image("card.img", 4 * MiB);
    CardSlot slot(cardParams({{"p_mmc_file", image}, {"p_fast_access", "false"}}));
    constexpr uint64_t Tick = 1000000;  // one card clock period in scheduler ticks
    slot.select();
    slot.bus.write32(MCIDataLength, 512);
    slot.bus.write32(MCIDataCtrl, 3);
    slot.command(ShortResponse | 17, 2);
    EXPECT_EQ(slot.bus.read32(MCIStatus) & MCI_RDA, 0u);
    // One period short of the delay, so the pair of checks pins it to exactly 4096 periods.
    slot.scheduler.runFor(4095 * Tick);
    EXPECT_EQ(slot.bus.read32(MCIStatus) & MCI_RDA, 0u);
    slot.scheduler.runFor(Tick);
    EXPECT_NE(slot.bus.read32(MCIStatus) & MCI_RDA, 0u);
    EXPECT_EQ(slot.drain(512), fileBytes(image, 1024, 512));
}

TEST(SDCard, RegisterBlockRepeatsEvery4KiBAndTakesNarrowReadsOnly)
{
    ScratchDirectory scratch;
    const std::string image = scratch.image("card.img", 4 * MiB);
    CardSlot slot(cardParams({{"p_mmc_file", image}}));
    slot.bus.write32(MCIArgument, 0xCAFEF00D);
    // Only the low 12 bits of the offset select a register, so 0x1000, 0xF000 and 0x7000 all lead
    // back to the same block.
    EXPECT_EQ(slot.bus.read32(0x1000 + MCIArgument), 0xCAFEF00Du);
    EXPECT_EQ(slot.bus.read32(0xF000 + MCIArgument), 0xCAFEF00Du);
    slot.bus.write32(0x7000 + MCIPower, 2);
    EXPECT_EQ(slot.bus.read32(MCIPower), 3u);
    uint64_t value = 0;
    // A halfword read at +2 returns the upper half of 0xCAFEF00D.
    EXPECT_EQ(slot.bus.read(MCIArgument + 2, value, 2), pv::Tx_Result::OK);
    EXPECT_EQ(value, 0xCAFEu);
    EXPECT_EQ(slot.bus.write(MCIArgument, 0x1234, 2), pv::Tx_Result::ABORT);
    EXPECT_EQ(slot.bus.read(MCIArgument, value, 8), pv::Tx_Result::ABORT);
    // The refused 2-byte write left the whole register as it was.
    EXPECT_EQ(slot.bus.read32(MCIArgument), 0xCAFEF00Du);
    EXPECT_EQ(slot.bus.read32(0x084), 0u) << "the FIFO answers at 0x080 only";

    // A byte read of the FIFO consumes a whole word.
    slot.select();
    slot.bus.write32(MCIDataLength, 512);
    slot.bus.write32(MCIDataCtrl, 3);
    slot.command(ShortResponse | 17, 0);
    const std::vector<uint8_t> first = fileBytes(image, 0, 8);
    // Returns byte 1 of the first word. The next read starts at byte 4 of the image, so bytes 0, 2
    // and 3 are gone unread.
    EXPECT_EQ(slot.bus.read(MCIFIFO + 1, value, 1), pv::Tx_Result::OK);
    EXPECT_EQ(value, first[1]);
    EXPECT_EQ(slot.bus.read32(MCIFIFO), uint32_t(first[4] | first[5] << 8 | first[6] << 16 | first[7] << 24));
}

// Root writes files whatever their mode: as root the image is seen through a read-only
// bind mount of its directory.
class ReadOnlyView
{
public:
    // Callers must look at readOnly before using path: if no mount could be made it stays false
    // and the path is of no use.
    explicit ReadOnlyView(const std::string& directory)
    {
        // An ordinary user is stopped by the file mode, which the test sets beforehand, so the
        // directory itself serves as the view.
        if (::geteuid() != 0) {
            path = directory;
            readOnly = true;
            return;
        }
        char pattern[] = "/tmp/halvane-card-ro-XXXXXX";
        if (!::mkdtemp(pattern))
            return;
        mountPoint = pattern;
        // Two steps, because a plain bind mount keeps the options of its source; the remount then
        // makes only this view read-only. Chained with &&, a failure of either step makes the
        // result nonzero.
        const std::string bind = "mount --bind " + directory + " " + mountPoint + " && mount -o remount,bind,ro " +
                                 mountPoint + " " + mountPoint;
        mounted = std::system((bind + " >/dev/null 2>&1").c_str()) == 0;
        readOnly = mounted;
        path = mountPoint;
    }
    ~ReadOnlyView()
    {
        // Unmounting comes first: rmdir cannot remove a directory that is still a mount point.
        if (mounted)
            std::system(("umount " + mountPoint + " >/dev/null 2>&1").c_str());
        if (!mountPoint.empty())
            ::rmdir(mountPoint.c_str());
    }

    bool readOnly = false;
    std::string path;

private:
    std::string mountPoint;
    bool mounted = false;
};

TEST(SDCard, AReadOnlyImageMakesTheCardWriteProtected)
{
    ScratchDirectory scratch;
    const std::string image = scratch.image("card.img", 4 * MiB);
    // Read through the original path before anything is restricted, as the reference for the final
    // comparison.
    const std::vector<uint8_t> before = fileBytes(image, 0, 512);
    if (::geteuid() != 0)
        ::chmod(image.c_str(), 0444);
    // Declared after the scratch directory and before the slot: the card is destroyed first, then
    // the view is unmounted, then the directory goes.
    ReadOnlyView view(scratch.path);
    if (!view.readOnly)
        GTEST_SKIP() << "no read-only bind mount here";
    CardSlot slot(cardParams({{"p_mmc_file", view.path + "/card.img"}}));
    EXPECT_NE(slot.card->CSD[3] & 0x2000, 0u);
    slot.select();
    slot.bus.write32(MCIDataLength, 512);
    slot.bus.write32(MCIDataCtrl, 1);
    EXPECT_EQ(slot.command(ShortResponse | 24, 0) & 0x7FF, MCI_CMDTO) << "unanswered";
    std::vector<uint8_t> other(512, 0x5A);
    // The command was refused, so the card has lent no buffer and these words must not reach the
    // image.
    slot.fill(other.data(), 512);
    slot.command(ShortResponse | 13, 0);
    // Bit 26 is the write-protect violation, reported by the first status read after the refused
    // command. The mask leaves out the state and ready bits below.
    EXPECT_EQ(slot.response() & 0xFFFF0000u, 0x04000000u);
    slot.card.terminate();
    EXPECT_EQ(fileBytes(image, 0, 512), before);
}

TEST(SDCard, ASecondCardOnAnImageHeldWritableIsWriteProtected)
{
    ScratchDirectory scratch;
    const std::string image = scratch.image("card.img", 4 * MiB);
    const std::vector<uint8_t> before = fileBytes(image, 0, 512);
    // The order matters: the card built first gets the image for writing, and it has to stay alive
    // while the second one opens the same file.
    CardSlot first(cardParams({{"p_mmc_file", image}}));
    CardSlot second(cardParams({{"p_mmc_file", image}}));
    EXPECT_EQ(first.card->CSD[3] & 0x2000, 0u);
    // The file itself is writable here; the protection comes solely from the other card holding
    // it.
    EXPECT_NE(second.card->CSD[3] & 0x2000, 0u);
    EXPECT_TRUE(second.messaged("is held writable by board.msd_mmc"));
    second.select();
    second.bus.write32(MCIDataLength, 512);
    second.bus.write32(MCIDataCtrl, 1);
    EXPECT_EQ(second.command(ShortResponse | 24, 0) & 0x7FF, MCI_CMDTO) << "unanswered";
    second.fill(before.data(), 512);
    second.command(ShortResponse | 13, 0);
    EXPECT_EQ(second.response() & WP_VIOLATION, WP_VIOLATION);
    second.card.terminate();
    EXPECT_EQ(fileBytes(image, 0, 512), before);
}

}  // namespace

namespace {

uint32_t debugRegisterCount(fab::VESKBase* target)
{
    vadedi::VESKRegGroup_t groups[8];
    uint32_t groupCount = 0;
    // An EXPECT, since ASSERT can only be used in functions returning void. The count starts at 0,
    // so a failed call gives a sum of 0.
    EXPECT_EQ(target->VESKRegGetGroups(0, 8, &groupCount, groups), vadedi::VESK_STATUS_OK);
    uint32_t registers = 0;
    for (uint32_t group = 0; group < groupCount; ++group)
        registers += groups[group].numRegsInGroup;
    return registers;
}

TEST(SDCard, DebugTargetsOfTheInterfaceAndTheCard)
{
    ScratchDirectory scratch;
    CardSlot slot(cardParams({{"p_mmc_file", scratch.image("card.img", 4 * MiB)}}));
    ASSERT_NE(slot.mci->getDebugTarget(), nullptr);
    ASSERT_NE(slot.card->getDebugTarget(), nullptr);
    EXPECT_EQ(debugRegisterCount(slot.mci->getDebugTarget()), 29u);
    EXPECT_EQ(debugRegisterCount(slot.card->getDebugTarget()), 15u);
}

}  // namespace

namespace {

TEST(SDCard, TheInterfaceTakesANullBlockAsNoneAndKeepsToTheBlockLength)
{
    ScratchDirectory scratch;
    CardSlot slot(cardParams({{"p_mmc_file", scratch.image("card.img", 4 * MiB)}}));
    slot.bus.write32(MCIDataLength, 8);
    slot.bus.write32(MCIDataCtrl, 3);
    // Taken after the transfer is armed, so that any change made by the two null calls would show.
    const uint32_t armed = slot.bus.read32(MCIStatus);
    EXPECT_FALSE(slot.mci->Rx(nullptr, 512));
    EXPECT_FALSE(slot.mci->Tx(nullptr, 512));
    EXPECT_EQ(slot.bus.read32(MCIStatus), armed);
    EXPECT_EQ(slot.bus.read32(MCIFIFO), 0xDEADDEADu);

    // A block of six bytes: the last word's bytes beyond it read 0 and are never stored.
    const uint8_t block[8] = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE};
    EXPECT_TRUE(slot.mci->Rx(block, 6));
    EXPECT_EQ(slot.bus.read32(MCIFIFO), 0x04030201u);
    EXPECT_EQ(slot.bus.read32(MCIFIFO), 0x00000605u);
    uint8_t buffer[8] = {0, 0, 0, 0, 0, 0, 0x77, 0x77};
    // Turns the direction round before a buffer is lent to be filled from the FIFO.
    slot.bus.write32(MCIDataCtrl, 1);
    EXPECT_TRUE(slot.mci->Tx(buffer, 6));
    slot.bus.write32(MCIFIFO, 0x44332211);
    // Only 0x55 and 0x66 still fit into the six bytes; the upper half of the word is dropped, so
    // the last byte stays 0x77 and does not become 0x88.
    slot.bus.write32(MCIFIFO, 0x88776655);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 8),
              (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x77}));
}

}  // namespace
