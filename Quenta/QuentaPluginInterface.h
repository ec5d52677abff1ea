#pragma once

// What crosses the boundary between the debug server and a plug-in library: plain C
// records and function pointers only, so that a plug-in may be built apart from the
// system. The library exports "quentaInitPlugin", which the server calls once with the
// function record; the plug-in registers its channels and instances during that call.

#include <stdint.h>

namespace quenta {
namespace r0main {

extern "C" {

// A channel as plain C code offers it: word 0 is not read, word 1 is the handler, which
// takes word 2 and the message and returns an error code (0 for success), word 2 an
// opaque handle.
struct QuentaC_CommunicationChannel
{
    uint64_t reserved;
    uint64_t handler;
    uint64_t handle;
};

typedef uint64_t (*QuentaC_MessageHandler)(uint64_t handle, const uint64_t* message);

// The bridge into the server. Every function takes the record's context first and
// returns an error code, 0 for success; none lets an exception out.
typedef uint64_t (*QuentaC_RegisterChannel)(void* context, const QuentaC_CommunicationChannel* channel,
                                            uint64_t* channelId);
typedef uint64_t (*QuentaC_UnregisterChannel)(void* context, uint64_t channelId);
typedef uint64_t (*QuentaC_HandleMessage)(void* context, const uint64_t* message);
typedef uint64_t (*QuentaC_ProcessAsyncMessages)(void* context, bool waitForMessage);

// Six words, valid for the duration of the entry call only: the plug-in keeps copies.
struct QuentaC_PluginFunctions
{
    uint64_t reserved;  // 0
    void* context;
    QuentaC_RegisterChannel registerChannel;
    QuentaC_UnregisterChannel unregisterChannel;
    QuentaC_HandleMessage handleMessage;
    QuentaC_ProcessAsyncMessages processAsyncMessages;
};

// "quentaInitPlugin"; its result, if it has one, is ignored.
typedef void (*QuentaC_PluginEntry)(const QuentaC_PluginFunctions* functions);

}  // extern "C"

}  // namespace r0main
}  // namespace quenta
