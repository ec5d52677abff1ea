// The P-Channel listener as a component: built by its factory on a test scheduler,
// driven through a P-Channel port of the framework, traced as a tracer would see it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Components/PPU/PChannelListener.h"
#include "PPU/PPUTestSupport.h"
#include "support/TestScheduler.h"

namespace {

using namespace PChannelListener_Component;
using ppu_test::paramsOf;
using ppu_test::printed;
using Events = std::vector<ppu_test::Tracer::Event>;

// Drives a P-Channel listener from the requesting side: requests go in through the bound port
// `unitSide`, and results are read back as the answer, the printed text, the trace events and
// `currentPstate()`. The struct's constructor does the whole bring-up in order (factory, instance,
// `init()`, port binding), so a test can send requests at once. The tests cover the traced
// transitions, the text printed with diagnostics on, the absence of PACTIVE reports, and the
// published names, ranges and enumerators.
struct Listener
{
    explicit Listener(const fab::Params& params = fab::Params{})
    {
        PChannelListenerFactory* factory = PchannelListener_GetFactory();
        listener.reset(static_cast<PChannelListener*>(factory->instantiate("listener", scheduler.context(), params)));
        // The reference taken with the factory is given back as soon as the component exists; from
        // here on `listener` alone owns the component.
        factory->dereference();
        listener->init();
        EXPECT_TRUE(unitSide >> listener->findPort("dev_pchannel_s"));
    }

    // Declared first and so destroyed last: the component is built on this scheduler's context and
    // must not outlive it.
    halvane_test::TestScheduler scheduler;
    std::unique_ptr<PChannelListener> listener;
    fab::PChannel unitSide;
};

TEST(PChannelListener, AcceptsEveryRequestAndTracesItFromThePreviousOne)
{
    Listener device;
    // Attached before the first request, so that `trace.events` holds the transitions from the
    // start.
    ppu_test::Tracer trace(ppu_test::traceOf(*device.listener->getDebugView()), "PSTATE_STATIC_POWER_TRANSITION");
    EXPECT_EQ(printed([&] {
                  for (const unsigned pstate : {0x8u, 0x18u, 0x2u})
                      EXPECT_EQ(device.unitSide.prequest(pstate), fab::PChannel::Accept) << pstate;
              }),
              "")
        << "diagnostics 0 prints nothing";
    device.listener->reset(3);
    device.unitSide.prequest(0x1A);
    // Each pair is the old and the new state, the old one being the state the request before it
    // left. 0x18 has no enumerator and shows as a number, while 0x2 shows as MEM_RET. The reset
    // puts OFF, not MEM_RET, to the left of 0x1a and adds no event of its own.
    const Events expected = {{"OFF", "ON"}, {"ON", "0x18"}, {"0x18", "MEM_RET"}, {"OFF", "0x1a"}};
    EXPECT_EQ(trace.events, expected) << "a reset returns to OFF";
    EXPECT_EQ(device.listener->currentPstate(), 0x1Au);
}

TEST(PChannelListener, WithDiagnosticsEachRequestIsReportedAsInformation)
{
    struct Case
    {
        unsigned pstate;
        const char* text;
    };
    // 0x8 has a name. 0xB lies one past DBG_RECOV (10), the last named mode, so the boundary is
    // covered as well as the far values 0x18 and 0x1A.
    const Case cases[] = {
        {0x8, "INFO: listener: Got PREQ with PSTATE: 0x8: ON - Executing Static transition\n\n"},
        {0x18, "INFO: listener: Got PREQ with PSTATE: 0x18: <unknown> - Executing Static transition\n\n"},
        {0x1A, "INFO: listener: Got PREQ with PSTATE: 0x1a: <unknown> - Executing Static transition\n\n"},
        {0xB, "INFO: listener: Got PREQ with PSTATE: 0xb: <unknown> - Executing Static transition\n\n"},
    };
    // The three levels give the same text: diagnostics acts here as off or on, and "true" counts
    // as on.
    for (const char* level : {"1", "4", "true"}) {
        Listener device(paramsOf({{"diagnostics", level}}));
        for (const Case& c : cases) {
            SCOPED_TRACE(level);
            // Starts as the opposite of the expected answer, so that Accept can only come from the
            // call.
            fab::PChannel::presp_t answer = fab::PChannel::Deny;
            EXPECT_EQ(printed([&] { answer = device.unitSide.prequest(c.pstate); }), c.text);
            EXPECT_EQ(answer, fab::PChannel::Accept);
        }
    }
}

TEST(PChannelListener, NeverReportsDeviceActivity)
{
    Listener device;
    std::vector<unsigned> activity;
    struct Unit
    {
        std::vector<unsigned>* seen;
        void pactive(unsigned bits) { seen->push_back(bits); }
    } unit{&activity};
    // Binds a receiver on the unit's side, where a PACTIVE report from the listener would arrive;
    // neither a request nor a reset may add to `activity`.
    device.unitSide.pactive.addBinding(fab::memberBinding(&unit, &Unit::pactive));
    device.unitSide.prequest(0x8);
    device.listener->reset(0);
    EXPECT_TRUE(activity.empty());
}

TEST(PChannelListener, PublishesItsTargetTraceSourcesAndFeatureName)
{
    PChannelListenerFactory* factory = PchannelListener_GetFactory();
    ASSERT_EQ(factory->getTargetCount(), 1u);
    const fab::TargetInfo* info = factory->getTargetInfo(0u);
    EXPECT_STREQ(info->targetInfo->targetName, "PChannelListener");
    EXPECT_STREQ(info->targetInfo->version, "unreleased");
    EXPECT_STREQ(info->targetInfo->description, "Provides a dummy PChannel device to accept all request");
    EXPECT_STREQ(info->targetInfo->componentType, "Peripheral");
    ASSERT_EQ(info->parameterCount, 1u);
    const vadedi::VESKParameterInfo_t& diagnostics = info->parameterInfo[0];
    EXPECT_EQ(diagnostics.id, 0u);
    EXPECT_STREQ(diagnostics.name, "diagnostics");
    EXPECT_EQ(diagnostics.dataType, vadedi::VESK_PARAM_INT);
    EXPECT_STREQ(diagnostics.description, "Diagnostics.");
    EXPECT_EQ(diagnostics.isRunTime, 0u);
    EXPECT_EQ(diagnostics.minValue, 0);
    EXPECT_EQ(diagnostics.maxValue, 4);
    EXPECT_EQ(diagnostics.defaultValue, 0);
    // Given back only after the last read through `info`; the fixture below fetches the factory
    // for itself.
    factory->dereference();

    Listener device;
    vadedi::VESKTargetFeatures_t features{};
    ASSERT_EQ(device.listener->getDebugView()->VESKXfaceGetFeatures(&features), vadedi::VESK_STATUS_OK);
    EXPECT_STREQ(features.targetName, "PChannelListener");
    fab::ComponentTrace& trace = ppu_test::traceOf(*device.listener->getDebugView());
    ASSERT_EQ(trace.GetNumOfTraceSources(), 2u);
    const ZIVO::v1::TraceSource* pactive = trace.GetTraceSource("PSTATE_PACTIVE_POWER_TRANSITION");
    const ZIVO::v1::TraceSource* statics = trace.GetTraceSource("PSTATE_STATIC_POWER_TRANSITION");
    ASSERT_TRUE(pactive && statics);
    EXPECT_STREQ(statics->GetDescription(), "Trace Static power mode transitions on PChannel");
    EXPECT_STREQ(pactive->GetDescription(), "Trace pactive and power mode transitions on PChannel");
    EXPECT_EQ(ppu_test::fieldsOf(*statics), (std::vector<std::string>{"OLD_STATE: POWER mode before the transition",
                                                                       "NEW_STATE: POWER mode after the transition"}));
    EXPECT_EQ(ppu_test::fieldsOf(*pactive),
              (std::vector<std::string>{"OLD_STATE: Power mode before the transition",
                                        "NEW_STATE: Power mode after the transition",
                                        "DEVPACTIVE: Integer representation of DEVPACTIVE[] signals"}));
    // Both mode fields print by name through enumerators 0 to 10, eleven in all. DEVPACTIVE, field
    // 2 of the other source, is a plain number and has none.
    const ZIVO::v1::EventFieldType* mode = statics->GetField(0);
    ASSERT_EQ(mode->GetNumOfEnumConstants(), 11u) << "the modes without the end marker";
    EXPECT_STREQ(mode->LookupEnum(10), "DBG_RECOV");
    EXPECT_EQ(mode->GetSize(), 4u);
    EXPECT_EQ(pactive->GetField(2)->GetNumOfEnumConstants(), 0u);
}

TEST(PChannelListener, EnumeratorColumnsEndWithTheMarker)
{
    // The two columns run in parallel: index 3 names mode 3, and index 11, one past the eleven
    // real modes, holds the marker in both. A mode added to one column alone would shift them
    // apart.
    const fab::pchannel::power_mode_enum_t* modes = fab::pchannel::get_enumerator_list(fab::pchannel::OFF);
    const char* const* names = fab::pchannel::get_enumerator_symbol_names(fab::pchannel::OFF);
    EXPECT_EQ(modes[11], fab::pchannel::power_mode_enum_t_last);
    EXPECT_STREQ(names[11], "power_mode_enum_t_last");
    EXPECT_STREQ(names[3], "MEM_RET_EMU");
    EXPECT_EQ(modes[7], fab::pchannel::FUNC_RET);
}

}  // namespace
