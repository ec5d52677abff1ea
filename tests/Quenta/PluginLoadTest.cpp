// "plugin_load" with real libraries built beside the tests: one that registers two
// instances through the C bridge, one without the entry point, and a missing file; and
// the bridge functions themselves.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "InstanceRig.h"
#include "Quenta/QuentaGlobalInstance.h"
#include "Quenta/QuentaPluginInterface.h"
#include "support/TestPaths.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

// The caller is instantiated on global, so global is declared first and destroyed last.
struct PluginLoad : testing::Test
{
    QuentaGlobalInstance global;
    std::unique_ptr<QuentaInstance> caller = instanceOn(global, "caller");

    // The path goes unescaped into single-quoted text, so it must not contain a quote or a
    // backslash. Id 0 addresses the global instance.
    Answer load(const std::string& path) { return callOf(*caller, "plugin_load", 0, "{path:'" + path + "'}"); }
};

TEST_F(PluginLoad, TheInstancesOfAPluginInIdOrder)
{
    const std::string path = halvane_test::buildPath("QUENTA_TEST_PLUGIN");
    const Answer loaded = load(path);
    ASSERT_EQ(loaded.code, E_ok) << loaded;
    // Zero can stand for "not found" because it is the id of the global instance, not of a
    // plug-in's.
    uint64_t first = 0;
    uint64_t second = 0;
    // The ids are looked up by name instead of being fixed here, though the plug-in's instances
    // must get ids below 8 to be found.
    for (uint64_t id = 2; id < 8; ++id) {
        if (global.getInstName(id) == "plugin.first")
            first = id;
        if (global.getInstName(id) == "plugin.second")
            second = id;
    }
    ASSERT_NE(first, 0u) << loaded;
    // The expected answer is written with first before second, which is id order only if this
    // holds.
    ASSERT_LT(first, second) << loaded;
    EXPECT_EQ(loaded.text, "[{\"instId\":" + std::to_string(first) + ",\"instName\":\"plugin.first\"},{\"instId\":" +
                               std::to_string(second) + ",\"instName\":\"plugin.second\"}]");
    // The plug-in's instances answer through its channel handler.
    EXPECT_EQ(callOf(*caller, "anything", second), (Answer{E_ok, "null"}));
    // The path text identifies a loaded plug-in, so the same string is refused.
    EXPECT_EQ(load(path), (Answer{E_plugin_already_loaded, "Plugin \"" + path + "\" has already been loaded"}));
    EXPECT_EQ(callOf(*caller, "anything", first), (Answer{E_ok, "null"})) << "the first load is untouched";
    // Another path to the same file is another plug-in; the names it registers are taken,
    // so it has no instance.
    const std::string samePath = path.substr(0, path.rfind('/')) + "/." + path.substr(path.rfind('/'));
    EXPECT_EQ(load(samePath), (Answer{E_ok, "[]"}));
}

TEST_F(PluginLoad, LibrariesThatCannotBePlugins)
{
    const std::string withoutEntry = halvane_test::buildPath("QUENTA_TEST_PLUGIN_WITHOUT_ENTRY");
    const Answer noEntry = load(withoutEntry);
    EXPECT_EQ(noEntry.code, E_internal_error);
    // Only the beginning is compared, because the rest is the dynamic loader's own wording.
    EXPECT_EQ(noEntry.text.rfind("Failed to find symbol \"quentaInitPlugin\": ", 0), 0u) << noEntry;
    EXPECT_NE(noEntry.text.find("undefined symbol"), std::string::npos) << noEntry;
    // Had the first attempt been recorded, this would answer E_plugin_already_loaded.
    EXPECT_EQ(load(withoutEntry).code, E_internal_error) << "a failed load leaves no record";
    const std::string missing = ::testing::TempDir() + "/no_such_plugin.so";
    EXPECT_EQ(load(missing), (Answer{E_error_loading_dso, "Failed to open DSO \"" + missing + "\""}));
    EXPECT_EQ(callOf(*caller, "plugin_load", 0, "{}"),
              (Answer{E_missing_mandatory_argument, "Missing mandatory argument. data={\"name\":\"path\"}"}));
}

// The bridge returns its codes as unsigned 64-bit words, so a negative code appears in two's
// complement: -177 becomes 0xFFFFFFFFFFFFFF4F.
uint64_t bridgeCode(QuentaErrorCode code)
{
    return uint64_t(int64_t(code));
}

uint64_t silentHandler(uint64_t, const uint64_t*)
{
    return 0;
}

TEST_F(PluginLoad, TheBridgeRefusesBadArguments)
{
    const std::string path = halvane_test::buildPath("QUENTA_TEST_PLUGIN");
    ASSERT_EQ(load(path).code, E_ok);
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so the load above
    // has to come first and no second copy can be tested by mistake.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    using BridgeOf = const QuentaC_PluginFunctions* (*)();
    const auto bridgeOf = reinterpret_cast<BridgeOf>(dlsym(library, "quentaTestPluginBridge"));
    ASSERT_NE(bridgeOf, nullptr);
    // The table is copied by value before dlclose gives up this handle, so the later calls do not
    // read it through the library.
    const QuentaC_PluginFunctions bridge = *bridgeOf();
    dlclose(library);
    EXPECT_EQ(bridge.reserved, 0u);

    // The handler's address travels as an integer in the second word; a zero there, as in
    // noHandler, means there is no handler.
    const QuentaC_CommunicationChannel channel = {0, reinterpret_cast<uint64_t>(&silentHandler), 0};
    const QuentaC_CommunicationChannel noHandler = {0, 0, 0};
    uint64_t channelId = 0;
    // Both the context and the channel are null here, and the argument error is the one reported,
    // so the channel is checked before the context.
    EXPECT_EQ(bridge.registerChannel(nullptr, nullptr, &channelId), bridgeCode(E_unsupported_argument_value));
    EXPECT_EQ(bridge.registerChannel(bridge.context, &noHandler, &channelId), bridgeCode(E_unsupported_argument_value));
    EXPECT_EQ(bridge.registerChannel(nullptr, &channel, &channelId), bridgeCode(E_invalid_context));
    ASSERT_EQ(bridge.registerChannel(bridge.context, &channel, &channelId), 0u);
    // The refused call must leave the channel registered, or the next line could not succeed.
    EXPECT_EQ(bridge.unregisterChannel(nullptr, channelId), bridgeCode(E_invalid_context));
    EXPECT_EQ(bridge.unregisterChannel(bridge.context, channelId), 0u);
    // The id was released just above, so a second release is out of range.
    EXPECT_EQ(bridge.unregisterChannel(bridge.context, channelId), bridgeCode(E_index_out_of_range));

    const uint64_t notAMessage[5] = {0xB000000000000002ull, 0, 0, 0, 0};
    // The context is valid and the message is not; with a null context the next line gets the
    // context error for the same words.
    EXPECT_EQ(bridge.handleMessage(bridge.context, notAMessage), uint64_t(-177));
    EXPECT_EQ(bridge.handleMessage(nullptr, notAMessage), bridgeCode(E_invalid_context));
    // The test's thread has no message queue, which is reported only when the context is valid.
    EXPECT_EQ(bridge.processAsyncMessages(bridge.context, false),
              bridgeCode(E_current_thread_does_not_have_a_message_queue));
    EXPECT_EQ(bridge.processAsyncMessages(nullptr, false), bridgeCode(E_invalid_context));
}

}  // namespace
