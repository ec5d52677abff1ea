// What the platform's launcher tells the user of: a help that a parameter asks for.

#include <gtest/gtest.h>

#include <string>

#include "HostRun.h"

namespace {

// A help the user asks for is shown whether or not the run is quiet.
TEST(PlatformReports, TheUartsToggleHelpIsPrintedAlsoWhenQuiet)
{
    const Scratch folder("halvane-toggle-help");
    for (const char* quiet : {"", " -q"}) {
        const HostRun run =
            runPlatformLauncher(folder, std::string("-C se.uart0.toggle_zivo=help -C disable_visualisation=1") + quiet);
        EXPECT_EQ(run.exitCode, 0) << quiet << "\n" << run.output;
        EXPECT_NE(run.output.find("IoT_Halvane_2400.se.uart0\nThe configuration is JSON formatted.\n"),
                  std::string::npos)
            << quiet << "\n" << run.output;
        EXPECT_EQ(occurrences(run.output, "Shutting simulation down as parameter IoT_Halvane_2400.se.uart0.toggle_zivo "
                                          "== help\n"),
                  1u)
            << quiet << "\n" << run.output;
    }
}

}  // namespace
