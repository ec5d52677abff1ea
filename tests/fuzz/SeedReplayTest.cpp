// Every seed of the fuzz targets, and every input that once made one fail, replayed
// through its target's check.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzChecks.h"
#include "support/TestPaths.h"

namespace {

// Ties a test's name, its seed folder and its check together, so one test body serves every
// target.
struct Target
{
    const char* name;  // also the folder of its seeds
    void (*check)(const uint8_t*, size_t);
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Target's namespace;
// without it a failing parameter would be printed as raw bytes.
void PrintTo(const Target& target, std::ostream* os)
{
    *os << target.name;
}

// A new row needs a folder of the same name holding at least one seed. Names must be unique and
// use only letters, digits and underscores, because they become GoogleTest parameter names.
const Target targets[] = {
    {"json_reader", halvane_fuzz::checkJsonReader},
    {"checkpoint_restore", halvane_fuzz::checkCheckpointRestore},
    {"fastram_config", halvane_fuzz::checkFastRAMConfig},
    {"param_values", halvane_fuzz::checkParamValues},
    {"glob_match", halvane_fuzz::checkGlobMatch},
    {"vesk_frames", halvane_fuzz::checkVeskFrames},
    {"vesk_records", halvane_fuzz::checkVeskRecords},
    {"u64json_reader", halvane_fuzz::checkU64JsonReader},
    {"json_parser", halvane_fuzz::checkJsonParser},
    {"program_file", halvane_fuzz::checkProgramFile},
    {"assembler", halvane_fuzz::checkAssembler},
    {"command_line", halvane_fuzz::checkCommandLine},
    {"parameter_file", halvane_fuzz::checkParameterFile},
    {"virtio_chains", halvane_fuzz::checkVirtioChains},
    {"user_stack", halvane_fuzz::checkUserStack},
    {"packet_pipe", halvane_fuzz::checkPacketPipe},
    {"device_checkpoints", halvane_fuzz::checkDeviceCheckpoints},
    {"card_image", halvane_fuzz::checkCardImage},
    {"region_file", halvane_fuzz::checkRegionFile},
    {"flash_image", halvane_fuzz::checkFlashImage},
    {"uart_input", halvane_fuzz::checkUartInput},
    {"recording_file", halvane_fuzz::checkRecordingFile},
    {"ethernet_guest", halvane_fuzz::checkEthernetGuest},
    {"telnet_stream", halvane_fuzz::checkTelnetStream},
    {"cpi_file", halvane_fuzz::checkCpiFile},
    {"crypto_requests", halvane_fuzz::checkCryptoRequests},
    {"quenta_receive", halvane_fuzz::checkQuentaReceive},
    {"vesk_dispatch", halvane_fuzz::checkVeskDispatch},
    {"quenta_server", halvane_fuzz::checkQuentaServer},
    {"debug_server", halvane_fuzz::checkDebugServer},
    {"save_listing", halvane_fuzz::checkSaveListing},
    {"save_journal", halvane_fuzz::checkSaveJournal},
    {"library_build", halvane_fuzz::checkLibraryBuild},
};

class SeedReplay : public ::testing::TestWithParam<Target>
{
};

TEST_P(SeedReplay, EverySeedPassesItsCheck)
{
    // If this folder does not exist, the directory iterator throws and the test fails before any
    // check runs.
    const std::filesystem::path folder =
        std::filesystem::path(halvane_test::buildPath("HALVANE_FUZZ_SEEDS")) / GetParam().name;
    unsigned seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration. An empty seed gives size 0 and a data pointer that may be null, so
        // each check must accept that.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Only CheckFailed is caught per seed: its failure is recorded without stopping, so the
        // remaining seeds still run. Any other exception leaves the loop and ends this target's
        // test.
        try {
            GetParam().check(bytes.data(), bytes.size());
        } catch (const halvane_fuzz::CheckFailed& failure) {
            ADD_FAILURE() << entry.path().filename() << ": " << failure.what();
        }
        // Failed seeds count too, since this only shows that the folder held something.
        ++seeds;
    }
    // Without this, an empty folder would pass with nothing checked.
    EXPECT_GT(seeds, 0u) << "no seeds in " << folder;
}

// The lambda names each instance after its target instead of its index, as in
// Targets/SeedReplay.EverySeedPassesItsCheck/json_reader, so a single target can be picked with a
// test filter.
INSTANTIATE_TEST_SUITE_P(Targets, SeedReplay, ::testing::ValuesIn(targets),
                         [](const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

}  // namespace
