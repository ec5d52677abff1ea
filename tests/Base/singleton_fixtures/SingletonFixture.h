#pragma once

// The entries of the test-only libraries that carry their own copy of the base code,
// as the model library and a plug-in do in one process.

#include <cstddef>
#include <cstdint>

// A type every library holds as fab::Singleton<FixtureCounter>.
struct FixtureCounter
{
    int value = 0;
};

// A process singleton's content, the size of the runtime's "GlobalData".
struct FixturePayload
{
    uint64_t words[7];
};

extern "C" {
using FixtureRegistryRecordFn = void* (*)();
using FixtureBinaryIdFn = const void* (*)();
// The library's view of the record as it stands, null once it was freed.
using FixtureCurrentRecordFn = void* (*)();
// The library's SingletonRegistry::freeRegistryUponDestruction, and its end of program's
// release of its attachment.
using FixtureStepFn = void (*)();
using FixtureFindFn = void* (*)(const char* key, bool addReference);
using FixtureInsertFn = void (*)(const char* key, void* object);
using FixtureDerefFn = bool (*)(const char* key);
using FixtureCounterFn = FixtureCounter* (*)();
using FixtureSetEnvFn = bool (*)(const char* name, const char* value);
// A new handle on the process singleton `name` of FixturePayload's size, referenced.
using FixtureOpenPayloadFn = void* (*)(const char* name);
using FixturePayloadObjectFn = FixturePayload* (*)(void* handle);
using FixtureClosePayloadFn = void (*)(void* handle);
// The library's fab::duplicateCallerDescriptor.
using FixtureDuplicateCallerDescriptorFn = int (*)(int number);
// The library's fab::writeStandard of a message or (not `message`) an output's text.
using FixtureWriteStandardFn = bool (*)(int standard, bool message, const char* text, size_t size);
}
