// The non-volatile memory through its factory, a real bus master on "pvbus", its debug
// target and real image files in a scratch directory.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Generated/ClockTestSupport.h"
#include "Components/CheckpointTestSupport.h"
#include "Framework/Base/Files/OutputClaims.h"
#include "Framework/Components/Checkpoint/CPFileStreamStore.h"
#include "Framework/Debug/VESKBase.h"
#include "Generated/RegisterBusMaster.h"
#include "Platform/Generated/SecureEnclave/NVM_OTP.h"

namespace {

using IoT_Halvane_2400_NMS::Component__NVM_OTP;
using Bytes = std::vector<uint8_t>;

constexpr const char* MemoryName = "nvm";

// Named apart from the card tests' fileBytes: the folder's tests build as one unit.
Bytes wholeFile(const std::string& path)
{
    // A file that cannot be opened gives an empty vector, just as an empty file does, so a test
    // that must tell the two apart asks the filesystem as well.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const Bytes& bytes)
{
    // Truncation makes the bytes the whole content; an empty vector leaves a file of length zero.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

fab::Params paramsOf(const std::vector<std::pair<std::string, std::string>>& values)
{
    fab::Params params;
    // Each pair becomes one "name = value" text, so numbers are passed as text, decimal or
    // hexadecimal, such as 16 or 0x3000.
    for (const auto& entry : values)
        params.set(entry.first + " = " + entry.second);
    return params;
}

// One memory started as the simulation starts it, with a bus master on its bus port.
class Memory
{
public:
    // The instance is built as top.nvm, the prefix of the messages the tests expect. Starting it
    // runs its init, so what init reports is already recorded when the constructor returns.
    explicit Memory(const fab::Params& params)
        : memory(IoT_Halvane_2400_NMS::NVM_OTP_GetFactory, scheduler, std::string("top.") + MemoryName, params),
          bus(memory->findPort("pvbus"))
    {
        memory.start();
    }
    // The body runs before the members are destroyed, so the component is terminated while the
    // scheduler and the bus master still exist.
    ~Memory() { memory.terminate(); }

    // Demands OK. Tests of refused accesses call the bus member directly and compare the result
    // themselves.
    uint64_t read(uint64_t address, uint32_t bytes = 1)
    {
        uint64_t value = 0;
        EXPECT_EQ(bus.read(address, value, bytes), pv::Tx_Result::OK) << "read at 0x" << std::hex << address;
        return value;
    }
    void write(uint64_t address, uint64_t value, uint32_t bytes = 1)
    {
        EXPECT_EQ(bus.write(address, value, bytes), pv::Tx_Result::OK) << "write at 0x" << std::hex << address;
    }
    int debugWrite(uint64_t address, const Bytes& bytes)
    {
        // Each byte travels in a 64-bit element of its own, so the count passed on is one of
        // bytes. The status goes back unchecked because some tests expect a refusal.
        std::vector<uint64_t> values(bytes.begin(), bytes.end());
        return memory->debug_write(2, 0, address, uint32_t(values.size()), values.data(), false, nullptr);
    }
    Bytes debugRead(uint64_t address, uint32_t count)
    {
        std::vector<uint64_t> values(count);
        // The status is checked here, since the caller gets the bytes alone; each element is then
        // narrowed back to one byte.
        EXPECT_EQ(memory->debug_read(2, 0, address, count, values.data(), false, nullptr), 0);
        return Bytes(values.begin(), values.end());
    }
    std::vector<std::string> takeTexts()
    {
        std::vector<std::string> texts;
        for (const auto& entry : memory.messages)
            texts.push_back(entry.first);
        // Clearing makes the next call return just what was reported since. The severities are
        // dropped, so tests that check them read memory.messages before calling this.
        memory.messages.clear();
        return texts;
    }
    cp::CheckpointInterface& checkpoint()
    {
        // The cast holds because the interface is asked for under the name its own type supplies.
        return *static_cast<cp::CheckpointInterface*>(
            memory->getDebugTarget()->ObtainInterface(cp::CheckpointInterface::IFNAME(), 0, nullptr));
    }

    // The order of these members matters: the memory is built with the scheduler, and the bus
    // master with a port of the memory. Destruction runs the other way round.
    halvane_test::TestScheduler scheduler;
    halvane_test::BuiltComponent<Component__NVM_OTP> memory;
    register_test::BusMaster bus;
};

// The default pattern: cf df df df, df df df cf, repeated.
Bytes fillPattern(std::size_t size)
{
    Bytes bytes(size, 0);
    const uint8_t words[8] = {0xcf, 0xdf, 0xdf, 0xdf, 0xdf, 0xdf, 0xdf, 0xcf};
    // Only whole words are filled: with a size of 6 the loop runs once and bytes 4 and 5 stay
    // zero. The pattern goes by position modulo 8, so byte 8 is 0xcf again and byte 11 is
    // words[3], 0xdf.
    for (std::size_t i = 0; i + 4 <= size; i += 4)
        for (std::size_t j = 0; j < 4; ++j)
            bytes[i + j] = words[(i + j) % 8];
    return bytes;
}

// The framework builds a new fixture for each test, so memories started within one test share an
// image path, and each test has a directory object of its own.
class NVM_OTP : public testing::Test
{
protected:
    std::string image(const std::string& name = "image.bin") const { return directory.file(name); }
    fab::Params imageParams(const std::string& size, std::vector<std::pair<std::string, std::string>> more = {})
    {
        more.emplace_back("size", size);
        // A window larger than the device is a fatal error at init, and the default window, whose
        // last byte is 0xAF, would not fit the 16-byte devices used here.
        more.emplace_back("otp_size", "0");
        more.emplace_back("raw_image", image());
        return paramsOf(more);
    }
    static fab::Params otpParams()
    {
        // With both fill words zero, the bits read back come from the writes alone. ORing into the
        // default pattern would hide which bits a write had set.
        return paramsOf({{"use_image_file", "false"}, {"otp_enabled", "true"}, {"fill1", "0"}, {"fill2", "0"}});
    }

    halvane_test::ScratchDirectory directory;
};

// ---------------------------------------------------------------------------------------
// The image file

// The image is made as a save's records are: 0660 less the umask, the group's to share in
// a folder it shares (umask 002), never for other users.
TEST_F(NVM_OTP, DefaultsCreateTheImageAsASavesRecordAndKeepEveryWrite)
{
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    // The default image name is relative, so the process moves into the scratch directory for the
    // test and returns to the previous directory at the end.
    ASSERT_EQ(::chdir(directory.path().c_str()), 0);
    {
        // With no mask the mode seen below is the one the component asks for; a umask of 022 would
        // turn 0660 into 0640. The image is made during construction, so the old mask can come
        // back right after it.
        const mode_t mask = ::umask(0);
        Memory memory(fab::Params{});
        ::umask(mask);
        EXPECT_TRUE(memory.takeTexts().empty());
        EXPECT_EQ(wholeFile("nvm_image.bin"), fillPattern(8192));
        struct stat status{};
        ASSERT_EQ(::stat("nvm_image.bin", &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0660u);

        memory.write(0x10, 0x11223344, 4);
        EXPECT_EQ(memory.debugWrite(0x1FFF, {0x5A}), 0);
        const Bytes file = wholeFile("nvm_image.bin");  // the file is updated at once
        // The word is stored lowest byte first. The debug write above went to 0x1FFF, the last
        // byte of the 8192, so both kinds of write are seen in the file while the memory still
        // runs.
        EXPECT_EQ(Bytes(file.begin() + 0x10, file.begin() + 0x14), (Bytes{0x44, 0x33, 0x22, 0x11}));
        EXPECT_EQ(file.back(), 0x5A);
        memory.memory.reset();
        EXPECT_EQ(memory.read(0x10, 4), 0x11223344u) << "resets keep the contents";
    }
    {
        // Started after the first memory is gone, over the file it left. Had the image not been
        // loaded, the fill pattern would show 0xdfdfdfcf at 0x10.
        Memory second(fab::Params{});
        EXPECT_TRUE(second.takeTexts().empty());
        EXPECT_EQ(second.read(0x10, 4), 0x11223344u);
        EXPECT_EQ(second.read(0x1FFF), 0x5Au);
    }
    ASSERT_EQ(::chdir(previous), 0);
}

TEST_F(NVM_OTP, ALinkUnderTheDefaultNameIsRefusedAndItsTargetLeftAlone)
{
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(directory.path().c_str()), 0);
    // The link's target starts empty, so even one byte written through the link would show.
    halvane_test::write_file("victim", "");
    ASSERT_EQ(::symlink("victim", "nvm_image.bin"), 0);
    {
        Memory memory(fab::Params{});
        const std::vector<std::string> texts = memory.takeTexts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], "top.nvm - nvm file 'nvm_image.bin' is a symbolic link, which the default image name "
                            "never follows: remove it, or name the image file with the parameter raw_image");
        // The refusal must hold for later writes too, not just for the creation of the image.
        memory.write(0x10, 0x5A);
    }
    EXPECT_TRUE(wholeFile("victim").empty());
    {
        // A name the user gives is followed.
        Memory named(paramsOf({{"raw_image", "./nvm_image.bin"}}));
        EXPECT_TRUE(named.takeTexts().empty());
    }
    // The same link, given as "./nvm_image.bin", now leads to the target, and its empty file is
    // filled like a new image.
    EXPECT_EQ(wholeFile("victim"), fillPattern(8192));
    ASSERT_EQ(::chdir(previous), 0);
}

TEST_F(NVM_OTP, ShorterAndLongerFilesLoadAsFarAsTheyGo)
{
    const Bytes ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    writeBytes(image(), ten);
    {
        Memory memory(imageParams("16"));
        EXPECT_EQ(memory.takeTexts(), (std::vector<std::string>{"top.nvm - NVM OTP image file '" + image() +
                                                                "' is smaller than the device"}));
        // Bytes 0 to 9 come from the file and 10 to 15 keep the fill. The pattern goes by device
        // address, so it is copied from offset 10 on and byte 15 is 0xcf.
        Bytes expected = ten;
        const Bytes pattern = fillPattern(16);
        expected.insert(expected.end(), pattern.begin() + 10, pattern.end());
        EXPECT_EQ(memory.memory->bytes(), expected);
        EXPECT_EQ(wholeFile(image()).size(), 10u) << "the file is not lengthened at init";
        // One byte is written at its own offset, so the 10-byte file grows to 15 bytes with a gap
        // from 10 to 13. The memory still holds 0xdf at 12, where the file now has 0.
        memory.write(14, 0xAB);
        const Bytes file = wholeFile(image());
        ASSERT_EQ(file.size(), 15u);
        EXPECT_EQ(file[12], 0) << "the gap reads as zero from the file";
        EXPECT_EQ(file[14], 0xAB);
    }

    Bytes twenty(20, 0x77);
    writeBytes(image(), twenty);
    Memory longer(imageParams("16"));
    EXPECT_EQ(longer.takeTexts(), (std::vector<std::string>{"top.nvm - NVM OTP image file '" + image() +
                                                            "' is larger than the device"}));
    // The first 16 of the 20 bytes fill the device, and the file is not cut to the device's size.
    EXPECT_EQ(longer.memory->bytes(), Bytes(16, 0x77));
    EXPECT_EQ(wholeFile(image()).size(), 20u);
}

TEST_F(NVM_OTP, FillsWholeWordsOnly)
{
    // Six bytes have room for one whole word. The last two stay zero instead of taking the first
    // half of the second fill word.
    Memory memory(paramsOf({{"use_image_file", "false"}, {"size", "6"}, {"otp_size", "0"}, {"fill1", "0x44332211"}}));
    EXPECT_EQ(memory.memory->bytes(), (Bytes{0x11, 0x22, 0x33, 0x44, 0, 0}));
}

TEST_F(NVM_OTP, ReadsFromTheFileWhenAskedTo)
{
    writeBytes(image(), Bytes(16, 0x11));
    // With these two settings the file and the memory drift apart on purpose: the write at 3
    // changes the memory alone, the bus goes on reading 0x11 from the file, and the debugger sees
    // 0x99 in the memory.
    Memory memory(imageParams("16", {{"read_from_file", "true"}, {"update_raw_image", "false"}}));
    memory.write(3, 0x99);
    EXPECT_EQ(memory.read(3), 0x11u);
    EXPECT_EQ(memory.debugRead(3, 1), Bytes{0x99});
    EXPECT_EQ(wholeFile(image()), Bytes(16, 0x11));
}

TEST_F(NVM_OTP, AnImageThatCannotBeOpenedIsFatal)
{
    // The folders on this path do not exist and are not created, so the open fails and the
    // system's error text becomes part of the message.
    const std::string missing = directory.file("no/such/dir/image.bin");
    Memory memory(paramsOf({{"size", "16"}, {"otp_size", "16"}, {"raw_image", missing}}));
    // The fatal report is just recorded in this harness, so the constructor returns and the memory
    // can still be examined afterwards.
    ASSERT_EQ(memory.memory.messages.size(), 1u);
    EXPECT_EQ(memory.memory.messages[0],
              std::make_pair("top.nvm - Failed to open/create nvm file '" + missing +
                                 "': No such file or directory; keep the image elsewhere with -C nvm.raw_image=PATH, "
                                 "or the NVM in memory only with -C nvm.use_image_file=0",
                             -2));
    EXPECT_EQ(memory.read(0), 0xcfu) << "the memory still works without its file";
}

// A file-size limit below the device's size makes no short image: a new one is not made, an
// empty one stays empty, and the line names the limit. Without the limit the next run makes
// it whole.
TEST_F(NVM_OTP, AFileSizeLimitBelowTheDeviceLeavesNoShortImage)
{
    const std::string refusal = "top.nvm - nvm file '" + image() + "' cannot be made: it needs 8192 bytes and this "
                                "process's file-size limit (ulimit -f) is 1024, and a limit of 8192 bytes or none "
                                "lets it be made";
    rlimit unlimited{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    rlimit small = unlimited;
    // Only the soft limit is lowered. The hard limit stays as it was, so an unprivileged process
    // may raise the soft one again.
    small.rlim_cur = 1024;
    // The round without a file comes first, since the second round leaves an empty file behind
    // that the last part of the test needs.
    for (const bool emptyBefore : {false, true}) {
        SCOPED_TRACE(emptyBefore ? "an empty image" : "no image");
        if (emptyBefore)
            writeBytes(image(), {});
        // Going over the limit raises SIGXFSZ, which ends the process by default. When it is
        // ignored, the write fails with an error instead.
        void (*const previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        std::vector<std::pair<std::string, int>> messages;
        {
            Memory memory(imageParams("8192"));
            // Copied out so that the checks run after the limit is lifted. The limit holds for the
            // whole process, so it would also cut off a test log that is sent to a file.
            messages = memory.memory.messages;
        }
        ::setrlimit(RLIMIT_FSIZE, &unlimited);
        std::signal(SIGXFSZ, previous);
        EXPECT_EQ(messages, (std::vector<std::pair<std::string, int>>{{refusal, -2}}));
        // A refused image is neither created nor, if it was there empty, removed.
        EXPECT_EQ(std::filesystem::exists(image()), emptyBefore);
        EXPECT_TRUE(wholeFile(image()).empty());
    }
    // The empty file of the second round counts as an image still to be made: it is filled to its
    // full size, with no message that it is smaller than the device.
    Memory next(imageParams("8192"));
    EXPECT_TRUE(next.takeTexts().empty());
    EXPECT_EQ(wholeFile(image()), fillPattern(8192));
}

// Another output's file is left alone; the image's own claim ends with the memory.
TEST_F(NVM_OTP, AnImageFileAnotherOutputWritesIsFatalAndLeftAlone)
{
    {
        // The claim belongs to this object and ends with its scope, which is what lets the next
        // memory open the same path.
        fab::OutputClaim uart;
        ASSERT_EQ(uart.claim(image(), "sys.uart0"), "");
        Memory memory(imageParams("16"));
        ASSERT_EQ(memory.memory.messages.size(), 1u);
        EXPECT_EQ(memory.memory.messages[0],
                  std::make_pair("top.nvm - nvm file '" + image() + "' cannot be opened: the file is written by "
                                 "sys.uart0 too",
                                 -2));
        // Claiming a path does not create the file, and the refused memory must not create it
        // either.
        EXPECT_FALSE(std::filesystem::exists(image()));
    }
    {
        Memory memory(imageParams("16"));
        EXPECT_TRUE(memory.memory.messages.empty());
        // A second owner asks while the memory is alive and is refused with the memory's instance
        // path as the holder.
        EXPECT_EQ(fab::OutputClaim().claim(image(), "sys.uart0"), "the file is written by top.nvm too");
    }
    fab::OutputClaim after;
    EXPECT_EQ(after.claim(image(), "sys.uart0"), "");
}

// An image another run holds (an open file of its own, locked as a run locks it) is read,
// and what this run writes stays in its memory: the other run's image is left as it was.
TEST_F(NVM_OTP, AnImageAnotherRunHoldsIsReadAndNothingIsWrittenBack)
{
    writeBytes(image(), Bytes(16, 0x11));
    const int other = ::open(image().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // The zeroed start and length cover the file from its first byte to its end, however far it
    // grows. The zeroed process id is what this kind of lock requires.
    struct flock whole{};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    // This lock belongs to the open file description, not to the process, so it conflicts with
    // another open of the same file even within this process. A plain F_SETLK lock would not, and
    // the memory would find the image free.
    ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &whole), 0);
    {
        Memory memory(imageParams("16"));
        EXPECT_EQ(memory.takeTexts(), (std::vector<std::string>{"top.nvm - nvm file '" + image() +
                                                                "' is held writable by another process; this run "
                                                                "reads it and writes nothing back to it"}));
        memory.write(3, 0x99);
        EXPECT_EQ(memory.debugWrite(4, {0x98}), 0);
        EXPECT_EQ(memory.read(3), 0x99u);
        EXPECT_EQ(memory.read(4), 0x98u);
    }
    // Neither the bus write nor the debug write above reached the file, though both read back from
    // the memory.
    EXPECT_EQ(wholeFile(image()), Bytes(16, 0x11));
    ::close(other);
    // Closing the only descriptor released the lock, so this memory gets the image for writing and
    // its write reaches the file.
    Memory alone(imageParams("16"));
    EXPECT_TRUE(alone.takeTexts().empty());
    alone.write(3, 0x99);
    EXPECT_EQ(wholeFile(image())[3], 0x99);
}

TEST_F(NVM_OTP, CheckpointRestoresTheContents)
{
    halvane_test::ScratchDirectory store;
    zav::ZAVStreamInterface stream(store.path(), "nvm");
    const fab::Params params = paramsOf({{"use_image_file", "false"}, {"size", "32"}, {"otp_size", "0"}});
    {
        Memory saved(params);
        saved.write(4, 0x0102030405060708, 8);
        ASSERT_TRUE(saved.checkpoint().saveState(&stream));
    }
    // A new memory without an image file starts with the fill pattern, so the value read at 4 can
    // come from the record alone.
    Memory restored(params);
    ASSERT_TRUE(restored.checkpoint().restoreState(&stream));
    EXPECT_EQ(restored.read(4, 8), 0x0102030405060708u);
    // Bytes 0 to 3 lie in front of the saved write and keep the pattern cf df df df, which reads
    // as 0xdfdfdfcf with the lowest byte first.
    EXPECT_EQ(restored.read(0, 4), 0xdfdfdfcfu);
}

// ---------------------------------------------------------------------------------------
// Accesses and the one-time-programmable window

TEST_F(NVM_OTP, BusWritesInTheWindowOnlySetBits)
{
    Memory memory(otpParams());
    struct Case
    {
        uint64_t address;
        std::vector<uint8_t> writes;
        uint8_t after;
    };
    // The writes of a row go to one address in turn, and its byte starts at 0. Inside the window
    // 0x0F and 0xF0 add up to 0xFF; at 0xB0 the second write replaces the first and leaves 0xF0.
    const Case cases[] = {
        {0x00, {0x0F, 0xF0}, 0xFF},
        {0x01, {0x0F, 0x00}, 0x0F},  // writing 0 changes nothing
        {0xAF, {0x0F, 0xF0}, 0xFF},  // the last byte of the window
        {0xB0, {0x0F, 0xF0}, 0xF0},  // just behind it
    };
    for (const Case& c : cases) {
        for (uint8_t value : c.writes)
            memory.write(c.address, value);
        EXPECT_EQ(memory.read(c.address), c.after) << "at 0x" << std::hex << c.address;
    }

    // A write that starts inside the window is ORed whole, also behind its end.
    Memory wide(otpParams());
    // The word covers 0xAE to 0xB1, two bytes on each side of the window's end. If each byte went
    // by its own address, the two behind the end would hold 0xF0 and the word would read
    // 0xF0F0FFFF.
    wide.write(0xAE, 0x0F0F0F0F, 4);
    wide.write(0xAE, 0xF0F0F0F0, 4);
    EXPECT_EQ(wide.read(0xAE, 4), 0xFFFFFFFFu);
}

TEST_F(NVM_OTP, DebugMemoryWritesClearBitsWhileDebugBusWritesCannot)
{
    Memory memory(otpParams());
    memory.write(0x20, 0xFF);
    // The debug memory write replaces the byte, so seven bits that were set go back to 0, which no
    // bus write in the window can do.
    EXPECT_EQ(memory.debugWrite(0x20, {0x01}), 0);
    EXPECT_EQ(memory.read(0x20), 0x01u);
    memory.bus.setDebug(true);
    // A bus write with the debug flag is still ORed: 0x00 leaves the 0x01, and 0x80 sets a bit of
    // the zero byte at 0x21. Read together, lowest byte first, they give 0x8001.
    memory.write(0x20, 0x00);
    memory.write(0x21, 0x80);
    memory.bus.setDebug(false);
    EXPECT_EQ(memory.read(0x20, 2), 0x8001u);
}

TEST_F(NVM_OTP, AccessesOutsideTheMemoryTouchNothing)
{
    Memory memory(paramsOf({{"use_image_file", "false"}, {"size", "16"}, {"otp_size", "16"}}));
    const Bytes before = memory.memory->bytes();
    const std::string at16 = "top.nvm - Address 0x10 is outside of memory. Aborting.\n";
    for (const uint32_t bytes : {1u, 8u}) {
        uint64_t value = 0;
        EXPECT_EQ(memory.bus.read(16, value, bytes), pv::Tx_Result::ABORT);
        EXPECT_EQ(memory.bus.write(16, ~uint64_t(0), bytes), pv::Tx_Result::ABORT);
        // One text for the read and one for the write. Taking them empties the list for the round
        // with the other width.
        EXPECT_EQ(memory.takeTexts(), (std::vector<std::string>{at16, at16}));
    }

    // An access that starts inside and runs past the end, as the device port gets it.
    uint8_t data[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // Bytes 14 to 17 cross the end at 16. The transactions are built by hand and given to the
    // device's own functions, with one payload serving both directions.
    pv::Payload payload;
    payload.data = data;
    payload.widthCode = pv::accessWidthFromBytes(4);
    payload.beatCount = 1;
    pv::TransactionAttributes attributes;
    EXPECT_EQ(memory.memory->abstract_port__device__write(pv::WriteTransaction(14, &payload, &attributes)),
              pv::Tx_Result::ABORT);
    EXPECT_EQ(memory.memory->abstract_port__device__read(pv::ReadTransaction(14, &payload, &attributes)),
              pv::Tx_Result::ABORT);
    // The buffer still holds 0xFF from the write. A read that copied up to the end before aborting
    // would have left 0xdf here, the fill at address 14.
    EXPECT_EQ(data[0], 0xFF) << "nothing read";
    // The message names the address where the access starts, not the first one outside, which
    // would be 0x10.
    const std::string at14 = "top.nvm - Address 0xe is outside of memory. Aborting.\n";
    EXPECT_EQ(memory.takeTexts(), (std::vector<std::string>{at14, at14}));
    EXPECT_EQ(memory.memory->bytes(), before);

    // The debugger reads wrap; its writes must lie inside.
    memory.write(0, 0x0807060504030201, 8);
    // The memory now holds 1 to 16 at addresses 0 to 15, so each byte read below tells which
    // address it came from.
    memory.write(8, 0x100F0E0D0C0B0A09, 8);
    // Eight bytes from 12 are four up to the end and then four from address 0.
    EXPECT_EQ(memory.debugRead(12, 8), (Bytes{0x0D, 0x0E, 0x0F, 0x10, 0x01, 0x02, 0x03, 0x04}));
    // Three bytes from 14 would end behind the memory, so the whole write is refused, including
    // the two bytes that would fit; the last read of this test finds them unchanged.
    EXPECT_EQ(memory.debugWrite(14, {1, 2, 3}), Component__NVM_OTP::OutsideMemory);
    EXPECT_EQ(memory.debugWrite(16, {1}), Component__NVM_OTP::OutsideMemory);
    EXPECT_EQ(memory.read(14, 2), 0x100Fu);
}

TEST(NVM_OTPDeathTest, FatalSizes)
{
    // In this style the child starts the test program anew and runs this test from its top to the
    // death check, instead of going on from a fork of a process that may have several threads.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The size is left at its default of 0x2000, which the window exceeds.
    const fab::Params window = paramsOf({{"use_image_file", "false"}, {"otp_size", "0x3000"}});
    // Reported at init; the message reaches the parent, which here just records it.
    Memory memory(window);
    ASSERT_EQ(memory.memory.messages.size(), 1u);
    EXPECT_EQ(memory.memory.messages[0],
              std::make_pair(std::string("top.nvm - OTP size 0x3000is greater than device size 0x2000"), -2));

    // Found at construction, when nobody listens yet: the process ends.
    for (const char* size : {"0", "-4"}) {
        const fab::Params params = paramsOf({{"use_image_file", "false"}, {"size", size}});
        // The pattern is matched against the child's standard error alone, which is why the child
        // joins its standard output to it first. The statement runs in the child, so the streams
        // of the test itself are not touched.
        EXPECT_DEATH(
            {
                ::dup2(STDERR_FILENO, STDOUT_FILENO);  // the fatal text goes to the standard output
                Memory empty(params);
            },
            std::string("FATAL ERROR: top.nvm - Memory size ") + size + " is not positive");
    }
}

// ---------------------------------------------------------------------------------------
// Factory and debug view

TEST_F(NVM_OTP, FactoryAndDebugView)
{
    fab::ComponentFactory* factory = IoT_Halvane_2400_NMS::NVM_OTP_GetFactory();
    const fab::TargetInfo* own = factory->getTargetInfo(0u);
    EXPECT_STREQ(own->targetInfo->targetName, "NVM_OTP");
    EXPECT_STREQ(own->targetInfo->version, "0.0.0");
    EXPECT_STREQ(own->targetInfo->description, "Non-Volatile Memory - One-Time Programmable device");
    EXPECT_STREQ(own->targetInfo->componentType, "Peripheral");
    ASSERT_EQ(own->parameterCount, 9u);
    // The order is checked along with the names, and the indices 2 and 4 used below depend on it.
    // The ASSERT on the count keeps the loop within the published parameters.
    const char* names[] = {"size",  "use_image_file", "raw_image",   "update_raw_image", "read_from_file",
                           "fill1", "fill2",          "otp_enabled", "otp_size"};
    for (unsigned i = 0; i < 9; ++i)
        EXPECT_STREQ(own->parameterInfo[i].name, names[i]);
    EXPECT_EQ(own->parameterInfo[2].dataType, vadedi::VESK_PARAM_STRING);
    EXPECT_STREQ(own->parameterInfo[4].description, "Read from file (true) or from memory (false). Default: false ");
    // Goes through the children's targets as well as the memory's own, so the bus slave's size is
    // not offered by any of them.
    for (uint32_t target = 0; target < factory->getTargetCount(); ++target) {
        const fab::TargetInfo* info = factory->getTargetInfo(target);
        for (uint32_t p = 0; p < info->parameterCount; ++p)
            EXPECT_STRNE(info->parameterInfo[p].name, "bus_slave.size");
    }
    // Gives back the reference from the getter. The target infos belong to the factory and are not
    // used after this.
    factory->dereference();

    Memory memory(paramsOf({{"use_image_file", "false"}, {"size", "64"}}));
    fab::VESKBase* target = memory.memory->getDebugTarget();
    // There is room for two spaces, so a second one would show in the count instead of being cut
    // off by the request.
    vadedi::VESKMemSpaceInfo_t spaces[2];
    uint32_t count = 0;
    ASSERT_EQ(target->VESKMemGetSpaces(0, 2, &count, spaces), vadedi::VESK_STATUS_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(spaces[0].memSpaceName, "contents");
    // The highest address is inclusive, so 64 bytes end at 63.
    EXPECT_EQ(spaces[0].maxAddress, 63u);
    const uint8_t data[2] = {0xAA, 0xBB};
    uint32_t done = 0;
    vadedi::VESKAddrComplete_t at{};
    at.location = {0, 62};
    ASSERT_EQ(target->VESKMemWrite(at, 2, 1, data, &done, 0), vadedi::VESK_STATUS_OK);
    // The two bytes went to 62 and 63, the last addresses of the memory, and the bus sees the
    // debugger's write at once.
    EXPECT_EQ(memory.read(62, 2), 0xBBAAu);
}

}  // namespace
