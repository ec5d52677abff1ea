#pragma once

// A forwarding proxy around a strict mock target, with distinct out-areas so that a
// forwarded pointer can only match its own argument.

#include <cstdint>

#include "Framework/Debug/VESK2Proxy.h"
#include "support/MockVESK.h"

class VESK2ProxyTest : public ::testing::Test
{
protected:
    ::testing::StrictMock<halvane_test::MockVESK> target;
    vadedi::VESK2Proxy proxy{&target};

    uint32_t count = 0, otherCount = 0;
    char text[64] = {}, otherText[64] = {};
    uint8_t bytes[16] = {}, otherBytes[16] = {};
    bool flags[4] = {}, otherFlags[4] = {};
};
