// A restore at the start of a run that is already failing: the state comes back, but the
// run ends there, so no component drives its outputs from it.

#include "tests/Engine/EngineTestSupport.h"
#include "tests/Engine/ServiceTarget.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "support/ExitInTime.h"

namespace {

using namespace engine_test;

// A target whose checkpoint keeps one word and counts the drives of its outputs.
class DrivingTarget : public ServiceTarget
{
public:
    explicit DrivingTarget(const std::string& instance) : ServiceTarget(instance, false) {}

    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t revision, uint32_t* actual) override
    {
        if (std::strcmp(name, cp::CheckpointInterface::IFNAME()) == 0)
            return &record;
        return ServiceTarget::ObtainInterface(name, revision, actual);
    }

    struct Record : cp::BaseCheckpoint
    {
        Record() : cp::BaseCheckpoint(nullptr) { set_output_driver([this] { ++drives; }); }
        void state() override { open_stream("root")->field("word", word); }
        uint32_t word = 0;
        int drives = 0;
    } record;
};

TEST(EngineRestore, ARunWhoseImageDidNotLoadRestoresButDrivesNoOutputs)
{
    HALVANE_NEEDS_FRESH_ENGINE();
    setenv("KV_ZAV_DISABLE_BANNER", "1", 1);
    setenv("PLINTOR_DISABLE_TA", "1", 1);
    unsetenv("KV_PLUGINS");
    zav::SimulationEngine* engine = initialiseEngine();
    const std::string directory = testing::TempDir() + "engine-restore-" + std::to_string(::getpid());
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
    auto start = [engine] {
        engine->connect(nullptr);
        engine->init();
        engine->reset(nullptr);
    };
    // Saved by a simulation of its own, so that the restore below meets a fresh engine.
    EXPECT_EXIT_IN_TIME(
        {
            DrivingTarget saved("board.io");
            saved.record.word = 42;
            saved.registerWith(engine);
            zav::zav_save_checkpoint(directory);
            start();
            engine->end();
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");

    DrivingTarget restored("board.io");
    restored.registerWith(engine);
    zav::zav_load_application("nothing", "app.elf");
    zav::zav_restore_checkpoint(directory);
    start();
    EXPECT_EQ(restored.record.word, 42u);
    for (const Report& warning : controller().reports.of("warning"))
        EXPECT_NE(warning.id, "restore command failed") << warning;
    EXPECT_EQ(restored.record.drives, 0);
    EXPECT_TRUE(engine->hasRunFailed());
    engine->end();
}

}  // namespace
