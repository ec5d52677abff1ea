// The frame dump, chosen once per process from PLINTOR_SMSC_DUMP when the first
// controller is built: here the standard error stream.

#include <gtest/gtest.h>

#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "networking/ControllerRig.h"

namespace {

using controller_test::Controller;
using controller_test::frameOf;

TEST(SMSCFrameDump, SentAndReceivedFramesAreDumpedToStandardError)
{
    // The variable has to be set before the controller is built and may go right after it. An
    // earlier controller in the same process would already have fixed the choice.
    ASSERT_TRUE(fab::set_env_non_empty_value("PLINTOR_SMSC_DUMP", "stderr"));
    Controller controller;
    fab::unset_env("PLINTOR_SMSC_DUMP");
    controller.start();
    controller.selectBank(0);
    controller.write(0, 0x0001);
    testing::internal::CaptureStderr();
    controller.transmit(frameOf(60));
    controller.bridge.deliver(frameOf(17, 0xF0));
    const std::string dumped = testing::internal::GetCapturedStderr();
    // A search limited to position 0 is a prefix test: nothing may precede the first dump.
    EXPECT_EQ(dumped.rfind("\n#000001 Send Packet len=0060\n0000  00 01 02 03", 0), 0u) << dumped;
    // Rows hold 16 bytes, so the fourth row of a 60-byte frame has the last 12.
    EXPECT_NE(dumped.find("\n0030  30 31 32 33 34 35 36 37 38 39 3a 3b\n"), std::string::npos) << dumped;
    EXPECT_NE(dumped.find("\n#000002 Recv Packet len=0017\n0000  f0 f1"), std::string::npos) << dumped;
    // The 17 bytes count up from 0xF0 and wrap, so the second row holds a single 00.
    EXPECT_NE(dumped.find("\n0010  00\n"), std::string::npos) << dumped;
}

}  // namespace
