#pragma once

// A channel of the remote debug server that keeps every response sent on it, for the
// dispatch's tests and its fuzz check.

#include <string>
#include <vector>

#include "DebugServer/IChannel.h"

class RecordingChannel : public vadedi::IChannel
{
public:
    uint32_t getVersion() const override { return version; }
    void setVersion(uint32_t v) override { version = v; }
    vadedi::IRequestServer* getRequestServer() const override { return nullptr; }
    bool sendWireRequest(vadedi::Block) override { return true; }
    bool sendWireResponse(vadedi::Block block) override
    {
        responses.emplace_back(block.data, block.size);
        return true;
    }
    bool suportsMultipleCallbacks() const override { return false; }
    bool disable() override { return true; }

    uint32_t version = 0;
    std::vector<std::string> responses;
};
