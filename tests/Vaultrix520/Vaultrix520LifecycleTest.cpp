// The accelerator with the enclave's OTP memory on its OTP master: the lifecycle state and
// keys read at a cold reset, the OTP window and code port, provisioning and key selection
// checked against `openssl`, the debug-enable lines under locks and masks, the lock bits,
// the bus filtering pairs and which events reset the core how far. Every case starts from
// an OTP image written through the memory's debug interface and a cold reset.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "Components/Vaultrix520/Vaultrix520Core.h"
#include "CryptoTop.h"
#include "OpensslPeer.h"
#include "support/SettingsParams.h"

namespace {

using namespace crypto_test;

// GTEST_SKIP returns from the function it stands in, so the macro has to be used in the test body
// itself, ahead of the Device, and not in a helper.
#define NEEDS_KERNEL()                                                                                     \
    if (!CryptoTop::usable())                                                                              \
    GTEST_SKIP() << halvane_test::OwnProcessSkip << ": the kernel ran in it"

namespace ao {
// Offsets on the accelerator's register bus. The OTP word at offset x appears at Otp + x, so the
// CM flags are read at 0x2040.
constexpr uint64_t DcuEn0 = 0x1E00, DcuLock0 = 0x1E10, LockBits = 0x1E34, Filtering = 0x1E38, Gppc = 0x1E3C,
                   SoftwareReset = 0x1E40;
constexpr uint64_t FuseProgCompleted = 0x1F04, DebugStatus = 0x1F08, LcsReg = 0x1F14, ShadowKdr = 0x1F18;
constexpr uint64_t AesSk = 0x478, KeySelect = 0xA38;
constexpr uint64_t Otp = 0x2000;
}  // namespace ao

// Byte offsets inside the OTP. They are used as they stand with otpWriteWord, and with ao::Otp
// added for access through the window.
constexpr uint32_t CmFlags = 0x40, DmFlags = 0x84;

// An OTP image's flag words and the state they give.
struct Lifecycle
{
    uint32_t cm, dm;
};
// The LCS register reads 0, 1 and 5 for these three, as the first test checks.
constexpr Lifecycle Cm{0, 0}, Dm{1, 0}, Secure{1, 1};

using halvane_test::paramsOfSettings;

// The accelerator after a cold reset from an image with the given flags (and more).
struct Device
{
    // The flags are written before the image callback runs, so the callback can add words or
    // replace the flags. The reset comes last because the accelerator takes its state from the
    // finished image.
    explicit Device(Lifecycle state, const std::vector<std::string>& settings = {},
                    const std::function<void(CryptoTop&)>& image = {})
        : top(paramsOfSettings(settings), WithOtp{})
    {
        // Without an OTP memory there is nothing to write an image to, so the device is left
        // without an image and without the cold reset.
        if (!top.otp)
            return;
        top.otpWriteWord(CmFlags, state.cm);
        top.otpWriteWord(DmFlags, state.dm);
        if (image)
            image(top);
        coldReset();
    }
    // The recorded lines and OTP events are dropped before the reset, not after it, so what the
    // reset itself drives and reads can be checked afterwards. reset(0) is the cold reset;
    // reset(1) is the warm one.
    void coldReset()
    {
        top.forgetLines();
        top.events("TraceInterfacePVBUS_NVM").events.clear();
        top.control.reset(0);
    }
    // Counts from the last coldReset and includes the reads made by that reset, so a test compares
    // two counts instead of expecting a fixed number.
    size_t otpAccesses() { return top.events("TraceInterfacePVBUS_NVM").events.size(); }
    bool otpAccessed(uint64_t offset)
    {
        // The value at index 2 of an OTP event is the offset accessed; reads and writes both count
        // as a match.
        for (const auto& event : top.events("TraceInterfacePVBUS_NVM").events)
            if (event.values.at(2) == offset)
                return true;
        return false;
    }

    CryptoTop top;
};

TEST(Vaultrix520Lifecycle, ColdResetDerivesTheStateAndItsDebugLines)
{
    NEEDS_KERNEL();
    struct Case
    {
        const char* name;
        Lifecycle flags;
        uint32_t lcs;
        // How many of the 128 debug-enable lines are high after the reset.
        uint32_t linesSet;
        bool keysRead;
    };
    // One device; each image is written and the device cold-reset from it.
    Device device(Cm);
    for (const Case& c : {Case{"all zero", Cm, 0, 128, false}, Case{"CM flags, no G0", Dm, 1, 128, true},
                          Case{"G0 set", Secure, 5, 0, true}, Case{"DM bits 30 and 31", Lifecycle{7, 0xC0000000}, 7,
                                                                   128, false}}) {
        SCOPED_TRACE(c.name);
        device.top.otpWriteWord(CmFlags, c.flags.cm);
        device.top.otpWriteWord(DmFlags, c.flags.dm);
        device.top.control.reset(1);  // all lines off again: saved enables are only replaced by a cold reset
        device.coldReset();
        // Comparing the whole list also checks that the reset drives the output exactly once,
        // because coldReset emptied the list first.
        EXPECT_EQ(device.top.lcs.values, std::vector<unsigned int>{c.lcs});
        EXPECT_EQ(device.top.dcuLinesSet(), c.linesSet);
        // Offsets 0x00 and 0x64 show whether the keys were fetched: states 1 and 5 read them,
        // states 0 and 7 leave them alone. The event list was emptied in coldReset, so accesses
        // from the previous case cannot count here.
        EXPECT_EQ(device.otpAccessed(0x00), c.keysRead);
        EXPECT_EQ(device.otpAccessed(0x64), c.keysRead);
        // Register accesses are made inside run, while resets and the OTP's debug accesses are
        // made outside it.
        device.top.run([&] {
            EXPECT_EQ(device.top.read(ao::LcsReg), c.lcs);
            EXPECT_EQ(device.top.read(ao::FuseProgCompleted), 1u);
            EXPECT_EQ(device.top.read(ao::DebugStatus), 0xEu);
        });
    }
}

TEST(Vaultrix520Lifecycle, SecureStateFiltersTheOtpWindow)
{
    NEEDS_KERNEL();
    // Almost every flag bit is set so that a hidden field shows up as zeros. DM bits 30 and 31
    // stay clear, and the state comes out as 5.
    Device device(Lifecycle{0xFFFFFFFF, 0x00FFFFFF}, {}, [](CryptoTop& top) { top.otpWriteWord(0x00, 0x12345678); });
    CryptoTop& top = device.top;
    top.run([&] {
        EXPECT_EQ(top.read(ao::LcsReg), 5u);
        const size_t before = device.otpAccesses();
        EXPECT_EQ(top.read(ao::Otp + 0x00), 0xFFFFFFFFu);
        EXPECT_EQ(device.otpAccesses(), before) << "a filtered word is not read";
        // Bits 0 to 14 and 16 to 22 of the all-ones word read as 0, while bits 15, 23 and 24 to 31
        // come through. A filtered flags word is thus masked by field, unlike a key word, which
        // reads as all ones.
        EXPECT_EQ(top.read(ao::Otp + CmFlags), 0xFF808000u) << "F0, F1 and F3 are CM's only";
        EXPECT_EQ(top.read(ao::Otp + DmFlags), 0x008080FFu) << "G1 and G3 are CM's and DM's only";
        top.write(ao::Otp + 0x00, 0);
        top.write(ao::Otp + 0x9C, 0x11);
        top.write(ao::Otp + 0xB0, 0x22);
        const size_t inside = device.otpAccesses();
        // Width 6 gives 64 words of 4 bytes, so 0x100 is the first offset outside. It reads 0 and
        // not all ones, and makes no OTP access.
        EXPECT_EQ(top.read(ao::Otp + 0x100), 0u) << "past the 256 bytes of OTP_ADDR_WIDTH_DEF 6";
        EXPECT_EQ(device.otpAccesses(), inside);
    });
    // The checks go through the debug interface because the window would return all ones for the
    // key word whether or not the write had got through.
    EXPECT_EQ(top.otpReadWord(0x00), 0x12345678u) << "keys are written in CM and RMA only";
    EXPECT_EQ(top.otpReadWord(0x9C), 0u);
    EXPECT_EQ(top.otpReadWord(0xB0), 0u) << "the user area is CM's unless filtering is off";
}

// Each mode is a parameter, and each device needs a kernel of its own: one case each.
TEST(Vaultrix520Lifecycle, OtpXorModeRestoresOnTheSecondWrite)
{
    NEEDS_KERNEL();
    // Each write is XORed into the word: 0x0F becomes 0x5A5A5A55 after the first and 0x0F again
    // after the second.
    Device device(Cm, {"OTP_READ_MODIFY_WRITE = 1"}, [](CryptoTop& top) { top.otpWriteWord(0x44, 0x0F); });
    CryptoTop& top = device.top;
    top.run([&] {
        top.write(ao::Otp + 0x44, 0x5A5A5A5A);
        top.write(ao::Otp + 0x44, 0x5A5A5A5A);
    });
    EXPECT_EQ(top.otpReadWord(0x44), 0x0Fu) << "the same word twice restores the content";
}

TEST(Vaultrix520Lifecycle, OtpOrModeAndTheCountersAlwaysOr)
{
    NEEDS_KERNEL();
    // 0x0F OR 0xF0 gives 0xFF, and the second write of 0 leaves it so; a plain overwrite would end
    // at 0.
    Device device(Cm, {"OTP_READ_MODIFY_WRITE = 2"}, [](CryptoTop& top) { top.otpWriteWord(0x44, 0x0F); });
    CryptoTop& top = device.top;
    top.run([&] {
        top.write(ao::Otp + 0x44, 0xF0);
        top.write(ao::Otp + 0x44, 0x00);
    });
    EXPECT_EQ(top.otpReadWord(0x44), 0xFFu) << "bits can only be set";
}

TEST(Vaultrix520Lifecycle, OtpFixedAreaAndCodePort)
{
    NEEDS_KERNEL();
    // The code port sees the OTP from 0xB0 on, so the word for code offset 0x1F00 is placed at
    // 0x1FB0.
    Device device(Cm, {}, [](CryptoTop& top) {
        top.otpWriteWord(0x90, 0x0F);
        top.otpWriteWord(0x1F00 + 0xB0, 0xC0DE);
    });
    CryptoTop& top = device.top;
    top.run([&] {
        // Writing 0xAA leaves 0xFF both in this word and in the Gppc register, so the value stored
        // is not the value written.
        top.write(ao::Otp + 0x9C, 0xAA);
        EXPECT_EQ(top.read(ao::Gppc), 0xFFu);
        top.write(ao::Otp + 0x90, 0xF0);
        uint64_t value = 0;
        // Both flags are set first and then just the non-secure one is cleared, so the change from
        // ABORT to OK comes from the security attribute and not from the privilege.
        top.code->attributes.setFlag(pv::ATTR_PRIVILEGED, true);
        top.code->attributes.setFlag(pv::ATTR_NON_SECURE, true);
        EXPECT_EQ(top.code->read(0x1F00, value, 4), pv::Tx_Result::ABORT) << "the code filter wants secure reads";
        top.code->attributes.setFlag(pv::ATTR_NON_SECURE, false);
        EXPECT_EQ(top.code->read(0x1F00, value, 4), pv::Tx_Result::OK);
        EXPECT_EQ(value, 0xC0DEu);
        // With the 0xB0 shift this would be OTP offset 0x200C. The attributes are those of the
        // read that just succeeded, so the abort is due to the offset.
        EXPECT_EQ(top.code->read(0x1F5C, value, 4), pv::Tx_Result::ABORT);
        EXPECT_EQ(top.code->write(0x0, value, 4), pv::Tx_Result::ABORT) << "the code port is read only";
    });
    EXPECT_EQ(top.otpReadWord(0x9C), 0xFFu);
    EXPECT_EQ(top.otpReadWord(0x90), 0xFFu) << "the counters OR even without read-modify-write";
}

// ---------------------------------------------------------------------------------------
// Keys

// The behaviour object alone, with an OTP whose reads at the KDR and DM flags fail after
// scribbling over the caller's buffer.
TEST(Vaultrix520Lifecycle, FailedOtpReadsWarnWithTheOffsetAndLoadZeros)
{
    // The unique_ptr owns the object made by the factory. Callbacks are plain members set before
    // the reset, and no kernel is needed.
    std::unique_ptr<Vaultrix520Core> core(static_cast<Vaultrix520Core*>(GetVaultrix520Core()));
    std::vector<std::string> warnings;
    core->runlog_callback = [&](bool warning, const char* text) {
        if (warning)
            warnings.push_back(text);
    };
    // The buffer is filled before failure is reported, so a core that used it anyway would take
    // 0x5C5C5C5C for the DM flags or for a key word.
    core->pvbus_nvm_callback = [](bool, uint64_t offset, uint8_t* data, uint32_t length) {
        std::fill(data, data + length, uint8_t(0x5C));
        if (offset == 0x00 || offset == 0x84)
            return false;
        if (offset == 0x40)
            std::fill(data, data + length, uint8_t(0));
        // The CM flags word becomes bytes 1, 0, 0, 0, which is the value 1; at other offsets the
        // first byte keeps its 0x5C.
        data[0] = offset == 0x40 ? 1 : data[0];
        return true;
    };
    core->reset(0);
    EXPECT_EQ(core->lifecycle_state(), 1u) << "the DM flags read failed and count as 0";
    // The order matters: the flags are read first, since the state decides whether the keys are
    // fetched at all. Each failure gives a single warning.
    EXPECT_EQ(warnings, (std::vector<std::string>{"Failed to read OTP at offset 0x84", "Failed to read OTP at offset 0x0"}));
    // Writing 0xA38 selects the key and writing 0x478 then loads it into the key registers from
    // 0x400 on, so the select has to come first.
    core->write_reg_pvbus_s(0xA38, 0);
    core->write_reg_pvbus_s(0x478, 0);
    // The register objects are inspected directly because the key registers read 0 over the bus
    // whatever they hold.
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(core->register_map.at(0x400 + 4 * i)->getValue(), 0u) << "key word " << i;
    // The load at select 2 gives the fill pattern, which shows that the zeros above come from the
    // failed read and not from a load that does nothing.
    core->write_reg_pvbus_s(0xA38, 2);
    core->write_reg_pvbus_s(0x478, 0);
    EXPECT_EQ(core->register_map.at(0x400)->getValue(), 0x5C5C5C5Cu) << "a key that did load";
}

const Bytes Kdr = fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");

// Assembles a little-endian word, so the first four bytes of Kdr, 60 3d eb 10, give 0x10EB3D60. At
// least four bytes must remain from the given position. Each byte is widened before the shift so
// that the top one is not shifted into the sign bit of an int.
uint32_t wordOf(const Bytes& bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// AES-ECB of one block from memory to memory, with the key already in key 0.
Bytes encryptBlock(CryptoTop& top, uint32_t keySizeField, const Bytes& block)
{
    top.write(reg::AesClock, 1);
    top.write(reg::CryptoCtl, 1);
    // The key size field is 0 for a 16-byte key and 2 for a 32-byte one. The other control bits
    // stay 0.
    top.write(reg::AesControl, keySizeField << 12);
    std::copy(block.begin(), block.end(), top.ram.begin() + 0x1000);
    // The destination is set up before the source, and the source count is written last. The
    // output is copied straight afterwards without polling, so the operation must be complete when
    // that write returns.
    top.write(reg::DoutAddress, 0x2000);
    top.write(reg::DoutCount, 16);
    top.write(reg::DinAddress, 0x1000);
    top.write(reg::DinCount, 16);
    return Bytes(top.ram.begin() + 0x2000, top.ram.begin() + 0x2010);
}

TEST(Vaultrix520Lifecycle, ProvisionedKdrEncryptsWithoutBeingReadable)
{
    NEEDS_KERNEL();
    Device device(Cm);
    CryptoTop& top = device.top;
    top.run([&] {
        top.write(ao::ShadowKdr, 0xDEADBEEF);  // word 0, overwritten by the ninth write
        // Each write goes to the next key word, and the position wraps after eight. The write
        // above and these seven fill words 0 to 7, so the one after the loop lands on word 0
        // again.
        for (size_t i = 4; i < 32; i += 4)
            top.write(ao::ShadowKdr, wordOf(Kdr, i));
        top.write(ao::ShadowKdr, wordOf(Kdr, 0));
    });
    EXPECT_EQ(top.otpRead(0, 32), Kdr);

    // Device manufacture: the key copies come from the OTP.
    top.otpWriteWord(CmFlags, 1);
    device.coldReset();
    const Bytes block = fromHex("00112233445566778899aabbccddeeff");
    top.run([&] {
        EXPECT_EQ(top.read(ao::LcsReg), 1u);
        EXPECT_EQ(top.read(ao::Otp + 0x00), 0xFFFFFFFFu) << "KDR is CM's to read";
        top.write(ao::Otp + 0x00, 0);
        top.write(ao::Otp + 0x44, 0x44);
        top.write(ao::KeySelect, 0);
        top.write(ao::AesSk, 1);
        EXPECT_EQ(top.readBytes(reg::AesKey0, 32), Bytes(32, 0)) << "key registers read 0";
        // The match with openssl proves that the provisioned key reached the engine, which the
        // zero reads above cannot show. Without padding the output stays one 16-byte block.
        EXPECT_EQ(encryptBlock(top, 2, block), openssl("enc -aes-256-ecb -nopad -K " + toHex(Kdr) + " -in %IN -out %OUT", block));
    });
    EXPECT_EQ(top.otpRead(0, 32), Kdr) << "in DM a write to 0x2000 is ignored";
    EXPECT_EQ(top.otpReadWord(0x44), 0x44u) << "and one to 0x2044 reaches the OTP";
}

TEST(Vaultrix520Lifecycle, RtlKeyIsZeroInSecureAndEveryKeyUnderTheFatalLock)
{
    NEEDS_KERNEL();
    const Bytes zero(16, 0);
    // The AES-128 result for a zero block under a zero key. Comparing against it reveals a zeroed
    // key that cannot be read back.
    const Bytes zeroKeyCipher = fromHex("66e94bd4ef8a2c3b884cfa59ca342b2e");
    {
        Device device(Secure);
        CryptoTop& top = device.top;
        top.run([&] {
            top.write(ao::KeySelect, 1);
            top.write(ao::AesSk, 0);
            EXPECT_EQ(encryptBlock(top, 0, zero), zeroKeyCipher);
        });
    }
}

TEST(Vaultrix520Lifecycle, FatalLockZeroesEverySelect)
{
    NEEDS_KERNEL();
    Device device(Cm);
    CryptoTop& top = device.top;
    const Bytes zero(16, 0);
    const Bytes zeroKeyCipher = fromHex("66e94bd4ef8a2c3b884cfa59ca342b2e");
    top.run([&] {
        top.write(ao::KeySelect, 1);
        top.write(ao::AesSk, 0);
        // The baseline: before the lock is set, select 1 loads something other than zeros, so the
        // matches below are an effect of the lock.
        EXPECT_NE(encryptBlock(top, 0, zero), zeroKeyCipher) << "in CM the RTL key is the parameter's";
        // Setting this bit also runs a warm reset, so nothing set up by the earlier encryption may
        // be relied on; encryptBlock programs the engine afresh on each call.
        top.write(ao::LockBits, 1);
        for (uint32_t select = 0; select < 8; ++select) {
            top.write(ao::KeySelect, select);
            top.write(ao::AesSk, 0);
            EXPECT_EQ(encryptBlock(top, 0, zero), zeroKeyCipher) << "select " << select;
        }
    });
}

// ---------------------------------------------------------------------------------------
// Debug control, locks and resets

TEST(Vaultrix520Lifecycle, EnableWritesKeepLockedBitsAndDriveOnlyChangedLines)
{
    NEEDS_KERNEL();
    Device device(Cm, {"DEFAULT_DCU_VAL_LCS_CM = 0x0",
                       "DCU_PERMANENT_DISABLE_MASK_VAL_LCS_CM = 0xffffffffffffffffffffffff7fffffff"});
    CryptoTop& top = device.top;
    // Drops what the constructor's cold reset drove, so the level lists below hold the effect of
    // the register writes alone.
    top.forgetLines();
    top.run([&] {
        // Locks bits 0 to 15 at their current 0. The all-ones write then leaves bits 16 to 31, and
        // the mask takes off bit 31: 0x7FFF0000.
        top.write(ao::DcuLock0, 0x0000FFFF);
        top.write(ao::DcuEn0, 0xFFFFFFFF);
        EXPECT_EQ(top.read(ao::DcuEn0), 0x7FFF0000u) << "locked bits kept, masked bit off";
        top.write(ao::DcuLock0, 0);
        EXPECT_EQ(top.read(ao::DcuLock0), 0x0000FFFFu) << "locks only add";
    });
    for (uint32_t line = 0; line < 128; ++line) {
        const bool driven = line >= 16 && line <= 30;
        // The 15 lines that change are each driven exactly once; locked, masked and untouched
        // lines must see no drive at all, not even a repeated low.
        EXPECT_EQ(top.dcuEn[line].levels, driven ? std::vector<bool>{true} : std::vector<bool>{}) << "line " << line;
    }
}

TEST(Vaultrix520Lifecycle, LockBitsAndFilteringStick)
{
    NEEDS_KERNEL();
    Device device(Cm);
    CryptoTop& top = device.top;
    top.run([&] {
        EXPECT_EQ(top.read(ao::LockBits), 0u) << "bit 7 reads 0 after a reset";
        // A nonzero value in a register that a warm reset clears. Reading 0 afterwards shows that
        // a reset took place, so it is loaded again before each event to be tested.
        top.write(reg::AesRemaining, 7);
        top.write(ao::LockBits, 1);
        EXPECT_EQ(top.read(reg::AesRemaining), 0u) << "the fatal error runs a warm reset";
        EXPECT_EQ(top.read(ao::LockBits), 1u);
        top.write(reg::AesRemaining, 7);
        top.write(ao::LockBits, 0);
        EXPECT_EQ(top.read(ao::LockBits), 1u);
        EXPECT_EQ(top.read(reg::AesRemaining), 0u) << "every later write resets again";

        top.write(ao::Filtering, 0);
        // Bits accumulate: 0x3 stays 0x3 after writing 0 and becomes 0x7 after writing 0x4. Each
        // step builds on the one before, so their order matters.
        for (const auto& step : {std::pair<uint32_t, uint32_t>{0x3, 0x3}, {0x0, 0x3}, {0x4, 0x7}}) {
            top.write(ao::Filtering, step.first);
            EXPECT_EQ(top.read(ao::Filtering), step.second) << "after writing " << step.first;
        }
    });
    device.coldReset();
    top.run([&] { EXPECT_EQ(top.read(ao::LockBits), 0u) << "a cold reset clears the locks"; });
}

TEST(Vaultrix520Lifecycle, EachResetSourceResetsAsFarAsItShould)
{
    NEEDS_KERNEL();
    // None leaves AesRemaining alone, Warm clears it, and Cold also drives the lcs output.
    enum Level { None, Warm, Cold };
    // The enables start at 0 in Secure so that the last row really turns a line on.
    Device device(Secure, {"DEFAULT_DCU_VAL_LCS_SECURE = 0x0"});
    CryptoTop& top = device.top;
    fab::Signal sysReset, powerOnReset;
    ASSERT_TRUE(sysReset >> top.accelerator->findPort("sys_rst_n"));
    ASSERT_TRUE(powerOnReset >> top.accelerator->findPort("po_reset_n"));
    struct Case
    {
        const char* name;
        std::function<void()> act;
        Level level;
    };
    // The rows share one device and run in order. The fatal error lock is still set in the row
    // after it, and sys_rst_n stays at Set once its row has run.
    const Case cases[] = {
        {"component reset 0", [&] { top.control.reset(0); }, Cold},
        {"component reset 1", [&] { top.control.reset(1); }, Warm},
        {"po_reset_n set", [&] { powerOnReset.setValue(fab::Signal::Set); }, Cold},
        {"po_reset_n clear", [&] { powerOnReset.setValue(fab::Signal::Clear); }, None},
        {"sys_rst_n set", [&] { sysReset.setValue(fab::Signal::Set); }, Warm},
        {"software reset 1", [&] { top.run([&] { top.write(ao::SoftwareReset, 1); }); }, Warm},
        {"software reset 0", [&] { top.run([&] { top.write(ao::SoftwareReset, 0); }); }, None},
        {"fatal error", [&] { top.run([&] { top.write(ao::LockBits, 1); }); }, Warm},
        {"debug line on in Secure", [&] { top.run([&] { top.write(ao::DcuEn0, 1); }); }, Warm},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        top.run([&] { top.write(reg::AesRemaining, 7); });
        // Forgetting the lines just before the action keeps an lcs drive from an earlier row out
        // of this row's check.
        top.forgetLines();
        c.act();
        uint32_t remaining = 0;
        top.run([&] { remaining = top.read(reg::AesRemaining); });
        EXPECT_EQ(remaining == 0, c.level != None);
        EXPECT_EQ(!top.lcs.values.empty(), c.level == Cold) << "the lcs output is driven at a cold reset only";
    }
}

// ---------------------------------------------------------------------------------------
// Secrets

bool mentions(const std::string& text, uint32_t word)
{
    // The hex forms carry no leading zeros, so 0x0BE7A0D1 is searched for as be7a0d1 and is also
    // found inside zero-padded text. The longest form is ten decimal digits and a terminator,
    // which fits in 16 bytes.
    char forms[3][16];
    std::snprintf(forms[0], sizeof forms[0], "%x", word);
    std::snprintf(forms[1], sizeof forms[1], "%X", word);
    std::snprintf(forms[2], sizeof forms[2], "%u", word);
    for (const char* form : forms)
        if (text.find(form) != std::string::npos)
            return true;
    return false;
}

TEST(Vaultrix520Lifecycle, NoKeyOrOperandReachesAnyTraceSource)
{
    NEEDS_KERNEL();
    // Set after the skip check, so a skipped run leaves no variable behind, and removed at the end
    // so that later tests in the process do not inherit it.
    setenv("KV_TRACE_BYPASS", "1", 1);
    // The first eight are the key words and the last two are operands. They are distinctive
    // values, so a chance match in the trace text is unlikely.
    const std::vector<uint32_t> secrets = {0x5EC7E701, 0x5EC7E702, 0x5EC7E703, 0x5EC7E704, 0x5EC7E705,
                                           0x5EC7E706, 0x5EC7E707, 0x5EC7E708, 0x0BE7A0D1, 0x0BE7A0D2};
    Device device(Cm);
    CryptoTop& top = device.top;
    const char* const sources[] = {"RegisterRead",           "RegisterWrite",         "RunLog",
                                   "TraceInterfacePVBUS_S",  "TraceInterfacePVBUS_CODE", "TraceInterfacePVBUS_M",
                                   "TraceInterfacePVBUS_NVM", "TraceInterfaceIRQ",     "TraceInterfaceIS_IDLE",
                                   "TraceInterfaceSYS_RST_N", "TraceInterfacePO_RESET_N", "TraceInterfaceDCU_EN",
                                   "TraceInterfaceLCS"};
    for (const char* source : sources)
        top.events(source).events.clear();
    top.run([&] {
        for (int i = 0; i < 8; ++i)
            top.write(ao::ShadowKdr, secrets[i]);
    });
    top.otpWriteWord(CmFlags, 1);
    // The reset is made directly and not through coldReset, which would throw away the OTP events
    // recorded while the key was being provisioned.
    top.control.reset(0);
    top.run([&] {
        top.read(ao::Otp);  // filtered in DM
        top.write(ao::KeySelect, 0);
        top.write(ao::AesSk, 0);
        encryptBlock(top, 2, Bytes(16, 0));
        // A private-key operation: 3^d mod 7 with d one of the secrets.
        top.write(0x81C, 1);
        top.write(0x090, 64);
        top.write(0x008, 100);
        top.write(0x00C, 200);
        top.write(0x010, 300);
        // The positions match the numbers set just above: operands go in at 0, 100 and 200, and
        // the read at the end starts from 300. Each one takes a position write followed by a data
        // write.
        const std::pair<uint32_t, uint32_t> operands[] = {{0, 7}, {100, secrets[8]}, {200, secrets[9]}};
        for (const auto& operand : operands) {
            top.write(0x0D4, operand.first);
            top.write(0x0D8, operand.second);
        }
        // The unsigned suffix matters: 19 shifted by 27 reaches bit 31, which would overflow a
        // signed int.
        top.write(0x080, 19u << 27 | 2u << 18 | 3u << 12 | 4u << 6);
        top.write(0x0E4, 300);
        top.read(0x0DC);
    });
    size_t seen = 0;
    for (const char* source : sources) {
        for (const auto& event : top.events(source).events) {
            ++seen;
            for (uint32_t secret : secrets) {
                // Numeric values are compared whole, while byte fields are searched as text, so a
                // secret embedded in a longer message is found too.
                for (uint64_t value : event.values)
                    EXPECT_NE(value, secret) << source;
                for (const auto& bytes : event.bytes)
                    EXPECT_FALSE(mentions(std::string(bytes.begin(), bytes.end()), secret))
                        << source << ": " << std::string(bytes.begin(), bytes.end());
            }
        }
    }
    // Without this count the test would pass just as well if no source had recorded anything.
    EXPECT_GT(seen, 50u) << "the sources saw the work";
    unsetenv("KV_TRACE_BYPASS");
}

}  // namespace
