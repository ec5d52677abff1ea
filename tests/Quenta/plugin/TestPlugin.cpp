// A debug-server plug-in written from the plain C boundary only: it encodes its own
// messages. It registers two instances, "plugin.first" and "plugin.second" (another
// QUENTA_TEST_PLUGIN_PREFIX for "plugin" tells two such libraries apart), each on a
// channel of its own, and answers every request with a null result. Built without
// QUENTA_TEST_PLUGIN_ENTRY it lacks the entry point.

#include <cstddef>
#include <cstring>

#include "Quenta/QuentaPluginInterface.h"

using namespace quenta::r0main;

#ifndef QUENTA_TEST_PLUGIN_PREFIX
#define QUENTA_TEST_PLUGIN_PREFIX "plugin"
#endif

namespace {

QuentaC_PluginFunctions bridge;

#ifdef QUENTA_TEST_PLUGIN_ENTRY
constexpr uint64_t Request = 0xE020000000000000ull;
constexpr uint64_t Response = 0xE220000000000000ull;
constexpr uint64_t ObjectTag = 0xB000000000000000ull;
constexpr uint64_t LongString = 0xCC00000000000000ull;
constexpr uint64_t Null = 0xCD00000000000000ull;

struct Words
{
    uint64_t word[64] = {};
    size_t size = 0;

    void add(uint64_t value) { word[size++] = value; }
    // The short form when the seventh byte can sit in the tag word's top byte.
    void text(const char* value)
    {
        const size_t length = std::strlen(value);
        const bool shortForm = length <= 6 || static_cast<signed char>(value[6]) > 0x1F;
        if (shortForm) {
            const size_t first = size;
            size += length / 8 + 1;
            word[first] = length | 0x2000000000000000ull;
            std::memcpy(reinterpret_cast<char*>(&word[first]) + 1, value, length);
            return;
        }
        add(LongString | length);
        std::memcpy(&word[size], value, length);
        size += (length + 7) / 8;
    }
};

void registerInstance(uint64_t channelId, const char* name)
{
    Words message;
    message.add(0);
    message.add(channelId);
    message.add(0);
    message.text("instanceRegistry_registerInstance");
    const size_t params = message.size;
    message.add(0);
    message.add(3);
    message.text("instId");
    message.add(0);
    message.text("instName");
    message.text(name);
    message.text("channelId");
    message.add(channelId);
    message.word[params] = ObjectTag | (message.size - params);
    message.word[0] = Request | message.size;
    bridge.handleMessage(bridge.context, message.word);
}

uint64_t handle(uint64_t, const uint64_t* message)
{
    if ((message[0] >> 56) != 0xE0)
        return 0;
    const uint64_t answer[5] = {Response | 5, message[1], message[1] >> 32, 0, Null};
    return bridge.handleMessage(bridge.context, answer);
}
#endif

}  // namespace

extern "C" {

#ifdef QUENTA_TEST_PLUGIN_ENTRY
__attribute__((visibility("default"))) void quentaInitPlugin(const QuentaC_PluginFunctions* functions)
{
    bridge = *functions;
    static const char* const names[] = {QUENTA_TEST_PLUGIN_PREFIX ".first", QUENTA_TEST_PLUGIN_PREFIX ".second"};
    for (const char* name : names) {
        const QuentaC_CommunicationChannel channel = {0, reinterpret_cast<uint64_t>(&handle), 0};
        uint64_t channelId = 0;
        if (bridge.registerChannel(bridge.context, &channel, &channelId) == 0)
            registerInstance(channelId, name);
    }
}
#endif

// The bridge the entry point was given, for tests of the bridge itself.
__attribute__((visibility("default"))) const QuentaC_PluginFunctions* quentaTestPluginBridge()
{
    return &bridge;
}

}  // extern "C"
