/*
 * Checks the component trace, which keeps the event sources of a component, answers interface
 * queries in front of its debug target and mirrors the sources on a Quenta instance. The mirror is
 * made whether the source or the instance comes first, follows later changes of the source, and
 * stays when the source is unregistered. Hidden sources are kept apart from the listed ones but
 * can still be found by name. Other instances read the mirrors by request, which the tests do
 * through a client on the same global instance.
 */
#include "Framework/Components/Trace/FABComponentTrace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/MockVESK.h"
#include "Quenta/Instance/QuentaInstance.h"
#include "Quenta/QuentaGlobalInstance.h"

namespace {

using fab::ComponentTrace;
using fab::EventSourceBase;
using quenta::r0main::EventSourceInfo;
using quenta::r0main::QuentaInstance;
using quenta::r0main::QuentaInternalError;
using testing::_;
using testing::Return;
using testing::StrEq;
using ZIVO::v1::EventFieldType;

// Returns a reference to the instance's own entry and not a copy, so a test can also damage the
// mirror through it, as MirrorDescribesFieldsAndFollowsChanges does.
EventSourceInfo& mirrorOf(QuentaInstance& instance, const std::string& name)
{
    return instance.getBuilder()->getQuentaInstanceEvent()->enhanceEventSource(name);
}

// Does nothing with the event; its address is what the test uses to register the callback and to
// take it off again.
void ignoreEvent(void*, const ZIVO::v1::EventClass*, const ZIVO::v1::EventRecord*) {}

TEST(TraceComponentTrace, AnswersItsOwnInterfaceAndForwardsTheRest)
{
    // A strict mock fails on a call that is not expected, so the loop also proves that the trace
    // answers revisions 0 to 2 without asking the target.
    testing::StrictMock<halvane_test::MockVESK> target;
    ComponentTrace trace;
    trace.debugTarget = &target;
    for (uint32_t revision = 0; revision <= 2; ++revision) {
        // Starts with a number that is no right answer, so finding 2 shows that the call wrote it,
        // whatever revision was asked for.
        uint32_t actual = 99;
        EXPECT_EQ(trace.ObtainInterface("ComponentTraceInterface1", revision, &actual), &trace);
        EXPECT_EQ(actual, 2u);
    }
    // Revision 3 is above the 2 that the trace offers, so even the query for its own interface
    // goes on to the target.
    EXPECT_CALL(target, ObtainInterface(StrEq("ComponentTraceInterface1"), 3u, _)).WillOnce(Return(nullptr));
    EXPECT_EQ(trace.ObtainInterface("ComponentTraceInterface1", 3, nullptr), nullptr);
    EXPECT_CALL(target, ObtainInterface(StrEq("vadedi.VESK2"), 0u, _)).WillOnce(Return(&target));
    EXPECT_EQ(trace.ObtainInterface("vadedi.VESK2", 0, nullptr), &target);

    // Without a target there is nobody to forward to: the query gives null and the type an empty
    // text, not a null pointer.
    ComponentTrace alone;
    EXPECT_EQ(alone.ObtainInterface("vadedi.VESK2", 0, nullptr), nullptr);
    EXPECT_STREQ(alone.GetComponentType(), "");
    EXPECT_EQ(alone.GetEventClass(1), nullptr);
}

TEST(TraceComponentTrace, TypeAndVersionComeFromTheTargetOnceValid)
{
    testing::StrictMock<halvane_test::MockVESK> target;
    ComponentTrace trace;
    trace.debugTarget = &target;
    // Exactly two queries are allowed. The failed one must not be remembered, so the second
    // GetComponentType asks again; the version must then come from that same answer, because a
    // third query would break the expectation.
    EXPECT_CALL(target, VESKXfaceGetFeatures(_))
        .WillOnce(Return(vadedi::VESK_STATUS_GeneralError))
        .WillOnce([](vadedi::VESKTargetFeatures_t* features) {
            vadedi::AssignString(features->targetName, "Timer", sizeof features->targetName);
            vadedi::AssignString(features->targetVersion, "2.1", sizeof features->targetVersion);
            return vadedi::VESK_STATUS_OK;
        });
    EXPECT_STREQ(trace.GetComponentType(), "");
    EXPECT_STREQ(trace.GetComponentType(), "Timer");
    EXPECT_STREQ(trace.GetComponentVersion(), "2.1");

    // A type given to the constructor needs no target, and a null version reads as an empty text.
    ComponentTrace given("UART", nullptr);
    EXPECT_STREQ(given.GetComponentType(), "UART");
    EXPECT_STREQ(given.GetComponentVersion(), "");
}

TEST(TraceComponentTrace, SourcesAreListedByName)
{
    ComponentTrace trace;
    // Registered below in the order b, a, c, so a listing by name differs from the order of
    // registration.
    EventSourceBase b("b", ""), a("a", ""), c("c", "");
    for (EventSourceBase* source : {&b, &a, &c})
        trace.RegisterTraceSource(source);
    ASSERT_EQ(trace.GetNumOfTraceSources(), 3u);
    EXPECT_STREQ(trace.GetTraceSource(0)->GetName(), "a");
    EXPECT_STREQ(trace.GetTraceSource(1)->GetName(), "b");
    EXPECT_STREQ(trace.GetTraceSource(2)->GetName(), "c");
    // An index past the end gives null, and so does a negative one.
    EXPECT_EQ(trace.GetTraceSource(3), nullptr);
    EXPECT_EQ(trace.GetTraceSource(-1), nullptr);
    EXPECT_EQ(c.GetIndex(), 2);
    EXPECT_EQ(trace.GetTraceSource("b"), &b);
    EXPECT_EQ(trace.GetTraceSource("d"), nullptr);
    EXPECT_EQ(trace.GetSourceIndex("d"), -1);
    EventSourceBase loose("loose", "");
    // A source that belongs to no component trace has the index -1, the same answer as for an
    // unknown name.
    EXPECT_EQ(loose.GetIndex(), -1);

    // Owned sources go with the component trace.
    auto* owned = new EventSourceBase("owned", "");
    // Unlike RegisterTraceSource, which is called on local objects here, this takes over the
    // pointer, so the test does not delete it.
    trace.AddTraceSource(owned);
    EXPECT_EQ(trace.GetTraceSource("owned"), owned);
}

TEST(TraceComponentTrace, HiddenSourcesAreFoundByNameOnly)
{
    // Cleared so that a setting from outside the test cannot make the source below a listed one.
    unsetenv("PLINTOR_SHOW_HIDDEN_TRACE_SOURCES");
    QuentaInstance instance(nullptr, "component.top");
    ComponentTrace trace;
    trace.setQuentaInstance(&instance);
    EventSourceBase hidden("secret", "");
    trace.RegisterTraceSourceHidden(&hidden);
    // Listing by index leaves the source out, while the lookup by name finds it and the mirror
    // exists with its mark set.
    EXPECT_EQ(trace.GetNumOfTraceSources(), 0u);
    EXPECT_EQ(trace.GetNumOfHiddenTraceSources(), 1u);
    EXPECT_EQ(trace.GetHiddenTraceSource(0), &hidden);
    EXPECT_EQ(trace.GetTraceSource("secret"), &hidden);
    EXPECT_TRUE(hidden.isHidden());
    EXPECT_TRUE(mirrorOf(instance, "secret").isHidden);

    setenv("PLINTOR_SHOW_HIDDEN_TRACE_SOURCES", "1", 1);
    ComponentTrace showing;
    EventSourceBase shown("secret", "");
    // With the setting on, this acts like the plain registration: the source is listed and not
    // marked as hidden.
    showing.RegisterTraceSourceHidden(&shown);
    EXPECT_EQ(showing.GetNumOfTraceSources(), 1u);
    EXPECT_FALSE(shown.isHidden());
    // The environment belongs to the whole process, so the setting must not stay behind for later
    // tests.
    unsetenv("PLINTOR_SHOW_HIDDEN_TRACE_SOURCES");
}

TEST(TraceComponentTrace, UnregisteringEndsTracingButKeepsTheMirror)
{
    QuentaInstance instance;
    ComponentTrace trace;
    trace.setQuentaInstance(&instance);
    EventSourceBase source("src", "");
    source.AddField("V", "", EventFieldType::FT_UINT, 4, 0);
    trace.RegisterTraceSource(&source);
    uint64_t counter = 0;
    source.CreateEventClass(1)->RegisterCallback(&ignoreEvent, nullptr);
    source.RegisterCounter(&counter);
    ASSERT_TRUE(source.isActive());

    trace.UnRegisterTraceSource(&source);
    EXPECT_FALSE(source.isActive());
    EXPECT_EQ(source.getOwner(), nullptr);
    EXPECT_EQ(source.GetIndex(), -1);
    EXPECT_EQ(trace.GetNumOfTraceSources(), 0u);
    // Unregistering the source has already dropped its callback and its counter, so both removals
    // find nothing and report that by their result.
    EXPECT_EQ(source.CreateEventClass(1)->UnregisterCallback(&ignoreEvent, nullptr), 3u);
    EXPECT_EQ(source.UnregisterCounter(&counter), 3u);
    EXPECT_TRUE(instance.getBuilder()->getQuentaInstanceEvent()->hasEventSource("src"));
}

TEST(TraceComponentTrace, MirrorDescribesFieldsAndFollowsChanges)
{
    QuentaInstance instance;
    ComponentTrace trace;
    EventSourceBase source("", "Register read.");
    source.AddField("DATA", "value", EventFieldType::FT_UINT, 8, 0);
    source.AddField("MODE", "mode", EventFieldType::FT_ENUM, 4, 0);
    source.AddEnumConstant(1, 0, "OFF");
    trace.RegisterTraceSource(&source);
    // The source was registered first, so setting the instance has to mirror the sources that are
    // already there.
    trace.setQuentaInstance(&instance);

    EventSourceInfo& unnamed = mirrorOf(instance, "");
    EXPECT_EQ(unnamed.description, "Register read.");
    ASSERT_EQ(unnamed.fields.size(), 2u);
    EXPECT_EQ(unnamed.fields[0].type, "uint");
    EXPECT_EQ(unnamed.fields[0].size, 8u);
    EXPECT_EQ(unnamed.fields[1].enums.size(), 1u);
    EXPECT_TRUE(unnamed.options.empty());

    // Mirrors are stored by name, so renaming moves the entry to a new key. The reference taken
    // above is not used after this; the entry is looked up again.
    source.setName("RegRead");
    source.setDescription("Changed.");
    source.AddField("LEVEL", "", EventFieldType::FT_INT, 2, 0);
    source.AddEnumConstant(1, 1, "ON");
    // Of the constants, 1 is added and removed again and 0 changes its symbol, so the mirror must
    // end with the single entry IDLE for 0.
    source.RenameEnumConstant(1, 0, "IDLE");
    source.RemoveEnumConstant(1, 1);
    auto* facet = instance.getBuilder()->getQuentaInstanceEvent();
    EXPECT_FALSE(facet->hasEventSource(""));
    EventSourceInfo& mirror = mirrorOf(instance, "RegRead");
    EXPECT_EQ(mirror.description, "Changed.");
    ASSERT_EQ(mirror.fields.size(), 3u);
    EXPECT_EQ(mirror.fields[2].type, "int");
    ASSERT_EQ(mirror.fields[1].enums.size(), 1u);
    EXPECT_EQ(mirror.fields[1].enums[0].symbol, "IDLE");
    EXPECT_EQ(mirror.fields[1].enums[0].value.getAsU64(0), 0u);

    // A mirror that lacks the field: the source's field is unchanged by a rename.
    mirror.fields.pop_back();
    // Two of three fields are gone now, so the mirror has no field 1, the one that the next calls
    // address.
    mirror.fields.pop_back();
    // The mirror is changed before the source's own field. The exception therefore comes in time
    // to keep the old symbol, which the lookup below still finds.
    EXPECT_THROW(source.RenameEnumConstant(1, 0, "X"), QuentaInternalError);
    EXPECT_STREQ(source.GetField(1)->LookupEnum(0), "IDLE");
    EXPECT_THROW(source.AddEnumConstant(1, 7, "SEVEN"), QuentaInternalError);
}

// A client of the component's instance: the names of the sources "event_getEventSources" lists.
std::vector<std::string> listedSources(QuentaInstance& client, uint64_t instId)
{
    quenta::r0main::QuentaRequest request;
    // The ID names the instance that is to answer, while the client only sends the request; the
    // two know each other through the global instance.
    request.initRequest(std::string("event_getEventSources"), instId);
    // The throwing adapter turns a failed request into an exception, so a failure cannot pass for
    // an empty list.
    client.getThrowingAdapter().call(request);
    std::vector<EventSourceInfo> sources;
    // The result arrives as JSON and is read back into the same type that the component stores.
    quenta::r0main::PersistPSH<quenta::r0main::QuentaU64JsonReader, std::vector<EventSourceInfo>>::persist(
        request.getResult(), sources);
    std::vector<std::string> names;
    for (const EventSourceInfo& source : sources)
        names.push_back(source.name);
    return names;
}

TEST(TraceComponentTrace, SourcesArePublishedOnTheComponentsInstance)
{
    unsetenv("PLINTOR_SHOW_HIDDEN_TRACE_SOURCES");
    // Declared first and so destroyed last, because both instances hold on to it.
    quenta::r0main::QuentaGlobalInstance global;
    QuentaInstance component(&global, "component.device");
    QuentaInstance client(&global, "client");
    ComponentTrace trace;
    EventSourceBase early("Early", ""), late("Late", ""), hidden("Hidden", "");
    trace.RegisterTraceSource(&early);
    // One source is registered before the instance is set and one after it, and both must reach
    // the client.
    trace.setQuentaInstance(&component);
    trace.RegisterTraceSource(&late);
    trace.RegisterTraceSourceHidden(&hidden);
    EXPECT_EQ(listedSources(client, component.getInstId()), (std::vector<std::string>{"Early", "Late"}));
    quenta::r0main::QuentaRequest request;
    request.initRequest(std::string("event_getEventSource"), component.getInstId());
    // The list leaves out the hidden source, but a client that knows its name can still ask for
    // it.
    request.getOpenRequest()->member("name", std::string("Hidden"));
    EXPECT_EQ(client.getNonThrowingAdapter().call(request), quenta::r0main::E_ok);
}

TEST(TraceComponentTrace, WideIntegerFieldsOfferTheByteArrayOption)
{
    // An integer of 16 bytes, or of up to 64, does not fit into one uint64_t, so there is a choice
    // of how to store it. One of 8 bytes fits, and a text is not offered the option even at 64.
    const struct
    {
        EventFieldType::Type type;
        uint16_t size;
        uint16_t maxSize;
        bool option;
    } cases[] = {
        {EventFieldType::FT_UINT, 16, 0, true},
        {EventFieldType::FT_UINT, 0, 64, true},
        {EventFieldType::FT_INT, 8, 0, false},
        {EventFieldType::FT_STRING, 0, 64, false},
    };
    for (const auto& c : cases) {
        QuentaInstance instance;
        ComponentTrace trace;
        trace.setQuentaInstance(&instance);
        EventSourceBase source("S", "");
        source.AddField("V", "", c.type, c.size, c.maxSize);
        trace.RegisterTraceSource(&source);
        const auto& options = mirrorOf(instance, "S").options;
        EXPECT_EQ(options.count("useByteArray"), c.option ? 1u : 0u) << c.size;
        if (c.option) {
            EXPECT_EQ(options.at("useByteArray").description,
                      "Use byte array type for data (true, default) or use uint64_t[] array for data (false).");
        }
    }
}

TEST(TraceComponentTrace, SecondSourceOfTheSameNameOverwritesTheMirror)
{
    QuentaInstance instance;
    ComponentTrace trace;
    trace.setQuentaInstance(&instance);
    EventSourceBase first("dup", "first"), second("dup", "second");
    trace.RegisterTraceSource(&first);
    // Capturing starts after the first registration, so the exact comparison shows that the second
    // one alone causes the warning, and only once.
    testing::internal::CaptureStdout();
    trace.RegisterTraceSource(&second);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning: EventSourceBase::createQuentaEventSource(): Overwriting existing event source 'dup'\n");
    EXPECT_EQ(mirrorOf(instance, "dup").description, "second");
    // Binding twice changes nothing.
    QuentaInstance other;
    // The call returns the instance that stays in use, which is still the first one.
    EXPECT_EQ(trace.setQuentaInstance(&other), &instance);
}

}  // namespace
