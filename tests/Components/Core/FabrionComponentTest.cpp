// The generated-component base: names, properties, held messages and the fatal path,
// parameter reading, the multithreading-domain configuration, the debug information,
// the engine's global interface and the children's control ports.

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Framework/Components/Core/ComponentRegistry.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Components/Trace/FABEventSource.h"
#include "Framework/Components/Core/FabrionComponent.h"
#include "Framework/Components/Core/SimulationContext.h"
#include "Framework/Debug/SimExecutionControlProtocol.h"
#include "Quenta/Instance/QuentaInstance.h"
#include "support/ExitInTime.h"
#include "support/QuentaTestConnection.h"
#include "support/TestScheduler.h"

namespace {

using fab::FabrionComponent;
using Messages = std::vector<std::pair<std::string, int>>;
using Property = FabrionComponent::property_value_pair_t;

// A generated component as far as these tests need one: its protected state opened up.
class TestComponent : public FabrionComponent
{
public:
    // Only the name is required, so a test passes just what it exercises. A property table has no
    // count, so it must end with an entry whose name is null.
    TestComponent(const char* name, fab::SimulationContext* context = nullptr, const fab::Params& params = {},
                  const Property* properties = nullptr)
        : FabrionComponent(name, context, params, properties)
    {
    }

    using FabrionComponent::applications;
    using FabrionComponent::controlPort;
    using FabrionComponent::debugPort;
    using FabrionComponent::debugTarget;
    using FabrionComponent::instancePrefix;
    using FabrionComponent::parameterDescriptions;
    using FabrionComponent::priorErrors;
    using FabrionComponent::properties;
    using FabrionComponent::quentaInstance;
    using FabrionComponent::scheduler;
};

// What the top-level wrapper connects to the top component's "$control".
struct Listener
{
    fab::FABControlProtocol port;
    Messages messages;

    // The component may go on sending for as long as it is connected, and the binding holds a raw
    // pointer to this object, so a Listener must stay where it was built and not be copied.
    explicit Listener(fab::ComponentBase& top)
    {
        // GetMemento drops the delegate's type, so the compiler no longer checks the handler. The
        // parameters of onMessage have to be kept equal to the port's by hand.
        port.message.addBinding(fastdelegate::MakeDelegate(this, &Listener::onMessage).GetMemento());
        port.connectTo(top.findPort("$control"), fab::EdgeLabelPtr());
    }
    void onMessage(const std::string& text, int severity) { messages.emplace_back(text, severity); }
};

TEST(FabrionNames, ChildNamesFromTheParentsHierarchicalName)
{
    // The last colon separates the parent from the child and turns into a dot; earlier colons
    // stay, so "a:b:c" becomes "a:b.c". The instance path then drops everything up to the first
    // dot: "a.b.child" gives "b.child", while "top" has no dot and stays whole.
    const struct
    {
        const char* given;
        const char* name;
        const char* hierarchical;
        const char* instancePath;
    } cases[] = {
        {"top", "top", "top", "top"},
        {"top:uart0", "uart0", "top.uart0", "uart0"},
        {"a.b:child", "child", "a.b.child", "b.child"},
        {"a:b:c", "c", "a:b.c", "c"},
    };
    for (const auto& c : cases) {
        TestComponent component(c.given);
        EXPECT_EQ(component.getName(), c.name);
        EXPECT_EQ(component.getHierarchicalName(), c.hierarchical);
        EXPECT_EQ(component.getInstancePath(), c.instancePath);
        // The prefix is built from the short name, not the hierarchical one, so "top:uart0" yields
        // "uart0." without its parent.
        EXPECT_EQ(component.instancePrefix, std::string(c.name) + ".");
    }
    TestComponent child("top:uart0");
    // The result joins the hierarchical name and the child's name with a colon, which is the form
    // the constructor splits again, so it can be passed straight to a child.
    EXPECT_EQ(child.subcompHierName("fifo"), "top.uart0:fifo");
    // Null tables with zero counts are accepted, and an instance is made even without a context.
    // With no connection to register at, it stays unregistered.
    child.buildDebugInfo__(nullptr, 0, nullptr, 0, nullptr, 0);
    ASSERT_NE(child.quentaInstance, nullptr);
    EXPECT_EQ(child.quentaInstance->getLogger().getName(), "component.top.uart0");
    EXPECT_FALSE(child.quentaInstance->isRegistered());
    EXPECT_NE(child.findPortOrNullptr("$control"), nullptr);
}

TEST(FabrionProperties, LaterEntriesWinAndExplicitLengthsKeepNulBytes)
{
    // The array has no terminator, so its length must travel with it.
    const char withNul[] = {'a', '\0', 'b'};
    // A length of 0 means the value runs to its terminator; any other length counts bytes. With 3,
    // "blob" keeps the 'b' after the NUL, where reading to the terminator would leave just "a".
    const Property table[] = {
        {"description", "first", 0}, {"description", "second", 0}, {"blob", withNul, 3}, {nullptr, nullptr, 0}};
    TestComponent component("top", nullptr, {}, table);
    EXPECT_EQ(component.properties.at("description"), "second");
    EXPECT_EQ(component.properties.at("blob"), std::string(withNul, 3));
    EXPECT_EQ(TestComponent("empty").properties.size(), 0u);
}

TEST(FabrionParameters, IntegerReadsClampOnlyAProperRange)
{
    fab::Params params;
    params.set("empty", "");
    params.set("hex", "0x10");
    params.set("flag", "TRUE");
    params.set("negative", "-7");
    // A missing or empty parameter gives the default, and the clamp applies to that too: 5 in [0,
    // 3] reads as 3. With min above max there is no clamp, so 5 in [10, 0] stays 5, but equal
    // bounds do count as a range and force 5 to 0. Text is read as hex or as a boolean word as
    // well, so "0x10" is 16 and "TRUE" is 1.
    const struct
    {
        const char* name;
        long defaultValue, min, max, expected;
    } cases[] = {
        {"missing", 5, 0, 3, 3},    {"missing", 5, 10, 0, 5},   {"empty", 5, 0, 0, 0},
        {"empty", 2, 0, 10, 2},     {"hex", 0, 0, 100, 16},     {"hex", 0, 0, 8, 8},
        {"flag", 0, 0, 10, 1},      {"negative", 0, -10, 10, -7}, {"negative", 0, 0, 10, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FabrionComponent::GetParameterValue(params, c.name, c.defaultValue, c.min, c.max), c.expected)
            << c.name << " in [" << c.min << ", " << c.max << "]";

    params.set("off", "0");
    params.set("text", "value");
    // The type of the default picks the overload, so this call reads a boolean and the ones below
    // read text.
    EXPECT_TRUE(FabrionComponent::GetParameterValue(params, "missing", true));
    EXPECT_FALSE(FabrionComponent::GetParameterValue(params, "off", true));
    EXPECT_EQ(FabrionComponent::GetParameterValue(params, "text", std::string("d")), "value");
    // A string literal converts to bool more readily than to std::string, so this call also checks
    // that a literal default still selects a text read.
    EXPECT_EQ(FabrionComponent::GetParameterValue(params, "missing", "d"), "d");
    // For text an empty value is a value and wins over the default, unlike in the integer reads
    // above.
    EXPECT_EQ(FabrionComponent::GetParameterValue(params, "empty", "d"), "");
}

TEST(FabrionMessages, HeldUntilInitThenSentUpOldestFirst)
{
    TestComponent component("top");
    component.message("built", 0);
    // This overload takes the severity first and then a printf-style format; the other takes
    // finished text with the severity last. Both feed the same queue.
    component.message(1, "%s=%d", "size", 4);
    Listener wrapper(component);
    // A connected listener does not end the buffering; only dontBufferMessages__ below does.
    component.message("still held", 2);
    component.drainBufferedMessages__(false);  // nothing while buffering
    EXPECT_TRUE(wrapper.messages.empty());

    component.dontBufferMessages__();
    EXPECT_EQ(wrapper.messages, (Messages{{"built", 0}, {"size=4", 1}, {"still held", 2}}));
    // With buffering off and a listener connected, the message goes straight through and lands
    // behind the three held ones.
    component.message("direct", -1);
    EXPECT_EQ(wrapper.messages.back(), (std::pair<std::string, int>{"direct", -1}));
}

TEST(FabrionMessages, HeldAgainWhileNobodyListensAndSentWithTheNext)
{
    TestComponent component("top");
    testing::internal::CaptureStdout();
    // Buffering ends here with nobody connected, so the messages below have no receiver. They are
    // kept rather than printed, which the empty capture proves.
    component.dontBufferMessages__();
    component.message("early", 0);
    component.message("also early", 1);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "");

    Listener wrapper(component);
    // Sending a new message must not overtake the kept ones, so the listener sees "late" last.
    component.message("late", 2);
    EXPECT_EQ(wrapper.messages, (Messages{{"early", 0}, {"also early", 1}, {"late", 2}}));
}

TEST(FabrionMessages, DrainingWithNobodyListeningPrintsRatherThanDrops)
{
    TestComponent component("top");
    component.message("built", 0);
    testing::internal::CaptureStdout();
    component.dontBufferMessages__();
    component.message("after init", -1);
    // Neither message could be delivered, so both are still queued here. Draining with false
    // prints them because no listener exists; severity 0 prints as WARNING and -1 as ERROR.
    component.drainBufferedMessages__(false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: built\nERROR: after init\n");
}

TEST(FabrionMessages, DrainingWithPrintSendsAndPrints)
{
    TestComponent component("top");
    Listener wrapper(component);
    component.message("held", 1);
    testing::internal::CaptureStdout();
    // The component is still buffering, and true overrides that: the message is both sent to the
    // listener and printed. With false the same call would do nothing at this point.
    component.drainBufferedMessages__(true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "INFO: held\n");
    EXPECT_EQ(wrapper.messages, (Messages{{"held", 1}}));
}

TEST(FabrionMessagesDeathTest, FatalWhileBufferingPrintsTheHeldMessagesFirst)
{
    TestComponent component("top");
    component.message("built", 0);
    // Severity 7 has no label, so the text is printed bare, as the expected output below shows.
    component.message("odd", 7);
    // The exit check matches against stderr while messages are printed to stdout, hence the dup2
    // before the fatal message. Severity -2 prints the queue in order, then itself, and aborts the
    // process.
    EXPECT_EXIT_IN_TIME(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            component.message("gone", -2);
        },
        testing::KilledBySignal(SIGABRT),
        "WARNING: built\nodd\nFATAL ERROR: gone\n");
}

TEST(FabrionMessagesDeathTest, FatalWhileBufferingIsNeverHeldEvenWithAListener)
{
    TestComponent component("top");
    // A listener is connected but buffering is still on. Holding a fatal message here would let
    // the component run on, so it has to print and abort at once.
    Listener wrapper(component);
    EXPECT_EXIT_IN_TIME(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            component.message("gone", -2);
        },
        testing::KilledBySignal(SIGABRT),
        "FATAL ERROR: gone\n");
}

TEST(FabrionMessages, MissingSerializationIsReported)
{
    TestComponent component("top:dev");
    Listener wrapper(component);
    component.dontBufferMessages__();
    // The base implementation reports severity -1, an error but not a fatal one, so the call
    // returns and the test can read the message. The null second argument is accepted on this
    // path.
    component.serializeState("dev", nullptr);
    EXPECT_EQ(wrapper.messages,
              (Messages{{"dev : component needs serialization, but it hasn't been implemented yet!\n", -1}}));
}

// The configuration and the error message of a component with the given properties.
struct DomainResult
{
    fab::MTWrapperConfig config;
    Messages messages;
    // Copied out of the component, which is gone once configureDomains returns.
    bool priorErrors;
};

// A null argument leaves its property out of the table altogether, which is different from passing
// an empty text. The parameters "n" and "tool" are the only names a substitution can find.
DomainResult configureDomains(const char* toolConfig, const char* domains)
{
    fab::Params params;
    params.set("n", "4");
    params.set("tool", "no_wrap");
    std::vector<Property> table;
    if (toolConfig)
        table.push_back({"mtdomains_tool_config", toolConfig, 0});
    if (domains)
        table.push_back({"mtdomains", domains, 0});
    // The terminator goes in last, and data() is taken only after it, since a push_back may move
    // the table.
    table.push_back({nullptr, nullptr, 0});
    TestComponent component("top:dev", nullptr, params, table.data());
    Listener wrapper(component);
    DomainResult result;
    component.fillOutMTWrapperConfig__(result.config);
    // The configuration step ran while messages were buffered, so its report reaches the wrapper
    // only with this call. Copying the messages any earlier would give an empty list.
    component.dontBufferMessages__();
    result.messages = wrapper.messages;
    result.priorErrors = component.priorErrors;
    return result;
}

TEST(FabrionDomains, ToolConfigIsSubstitutedAndParsed)
{
    // Both spellings of a reference are covered, $tool and ${n}. In the domain names $n stands in
    // front of a bracket, so "sub$n(b)" must read the name as "n" and become "sub4(b)".
    const DomainResult result = configureDomains("tool($tool, x), cores(${n})", "main(a), sub$n(b)");
    EXPECT_FALSE(result.config.failed);
    EXPECT_FALSE(result.priorErrors);
    EXPECT_TRUE(result.messages.empty());
    // The text as given is kept beside the substituted one, so a report can quote what the user
    // wrote.
    EXPECT_EQ(result.config.toolConfigText, "tool($tool, x), cores(${n})");
    EXPECT_EQ(result.config.toolConfig, "tool(no_wrap, x), cores(4)");
    ASSERT_EQ(result.config.items.size(), 2u);
    EXPECT_EQ(result.config.items[0].name, "tool");
    EXPECT_EQ(result.config.items[0].position, 0u);
    ASSERT_EQ(result.config.items[0].arguments.size(), 2u);
    EXPECT_EQ(result.config.items[0].arguments[0].text, "no_wrap");
    EXPECT_EQ(result.config.items[1].name, "cores");
    EXPECT_EQ(result.config.items[1].arguments[0].text, "4");
}

TEST(FabrionDomains, ProblemsAreReportedWithCaretsUnderTheFailingBytes)
{
    // The quoted text is indented by four columns and the caret stands under the first byte of the
    // unknown name, after the dollar sign. In "tool(a$missing)" that byte is at offset 7, so the
    // caret follows 4 + 7 = 11 spaces; in "main(a), d$x(b)" it is at offset 11, which makes 15.
    const struct
    {
        const char* toolConfig;
        const char* domains;
        const char* report;
    } cases[] = {
        {"tool(a$missing)", nullptr,
         "top.dev: Couldn't substitute parameters into mtdomains_tool_config:-\n"
         "    tool(a$missing)\n"
         "           ^--- HERE\n"},
        {nullptr, "main(a), d$x(b)",
         "top.dev: Substituting parameters into domain names in the mtdomain property failed:-\n"
         "    main(a), d$x(b)\n"
         "               ^--- HERE\n"},
    };
    for (const auto& c : cases) {
        const DomainResult result = configureDomains(c.toolConfig, c.domains);
        EXPECT_TRUE(result.config.failed);
        EXPECT_TRUE(result.priorErrors);
        // ASSERT leaves the test at once, so the index below is never applied to an empty list.
        // The count also shows that a failure is reported once.
        ASSERT_EQ(result.messages.size(), 1u);
        EXPECT_EQ(result.messages[0], (std::pair<std::string, int>{c.report, -1}));
    }
}

TEST(FabrionDomains, UnparsableTextsNameTheProperty)
{
    const DomainResult tool = configureDomains("tool($tool", nullptr);
    ASSERT_EQ(tool.messages.size(), 1u);
    const std::string& toolReport = tool.messages[0].first;
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // the report begins with this text. The substituted form is quoted too, because that is the
    // text the parser saw.
    EXPECT_EQ(toolReport.rfind("top.dev: Couldn't parse the mtdomains_tools_config property:-\n"
                               "    tool($tool\n"
                               "which after substituting parameters is:-\n"
                               "    tool(no_wrap\n",
                               0),
              0u)
        << toolReport;
    EXPECT_GT(toolReport.size(), 100u);  // the parser's own report follows

    // There is no reference in this text, so substitution succeeds and the unclosed bracket fails
    // in the parser instead.
    const DomainResult domains = configureDomains(nullptr, "main(");
    ASSERT_EQ(domains.messages.size(), 1u);
    EXPECT_EQ(domains.messages[0].first.rfind("top.dev: Having difficulty parsing the mtdomains property:-\n"
                                              "    main(\n",
                                              0),
              0u);
    EXPECT_TRUE(domains.config.failed);
}

TEST(FabrionDomainsDeathTest, PriorErrorsStopTheSimulationAtReset)
{
    // What the generated reset step does.
    auto reset = [](TestComponent& component) {
        // On a component that still buffers this drain does nothing; the fatal message below then
        // prints the held errors ahead of itself. On one that no longer buffers, the drain is what
        // brings them out.
        component.drainBufferedMessages__(false);
        if (component.priorErrors)
            component.message("Shutting down due to prior errors.", -2);
    };
    fab::MTWrapperConfig config;
    TestComponent healthy("top");
    healthy.fillOutMTWrapperConfig__(config);
    // This runs in the test's own process, so if a component without errors took the fatal path,
    // the whole test program would abort.
    reset(healthy);
    const Property table[] = {{"mtdomains", "(", 0}, {nullptr, nullptr, 0}};
    TestComponent broken("top", nullptr, {}, table);
    broken.fillOutMTWrapperConfig__(config);
    EXPECT_EXIT_IN_TIME(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            reset(broken);
        },
        testing::KilledBySignal(SIGABRT),
        "ERROR: top: Having difficulty parsing the mtdomains property.*FATAL ERROR: Shutting down due to prior errors.");
}

// The engine's side: a registry with the scheduler, the debug-server connection, and an
// engine component publishing "simExec".
struct Engine : fab::Component
{
    fab::SimExecutionControlProtocolFabrion simExec;
    // Null until a context sets it, and read anew at each call, so a test can change the answer
    // between two components.
    vadedi::CAInterface* global = nullptr;

    Engine() : fab::Component("engine", nullptr)
    {
        publishSlavePort("simExec", simExec);
        // The handler is bound to this engine's address, so the engine has to stay in place; the
        // context holds it as a member for that reason.
        simExec.getGlobalInterface.addBinding(fastdelegate::MakeDelegate(this, &Engine::globalInterface).GetMemento());
    }
    vadedi::CAInterface* globalInterface() { return global; }
};

// The context plays two parts: the simulation context handed to components, and the global
// interface they reach through the engine. Components get raw pointers to its members, so it must
// be declared before them and outlive them.
struct EngineContext : fab::SimulationContext, fab::CAQuentaInterface
{
    halvane_test::TestScheduler scheduler;
    quenta_test::QuentaTestConnection connection;
    Engine engine;

    EngineContext() { engine.global = this; }
    fab::ComponentBase* getSimulationEngine() override { return &engine; }
    vadedi::CAInterface* getGlobalInterface() override { return this; }
    // Only the connection interface is answered here; other names go on to the scheduler's own
    // global interface, which is how a component finds the scheduler. The cast selects the exact
    // base subobject that belongs to the requested name.
    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t revision, uint32_t* actual) override
    {
        if (std::strcmp(name, fab::CAQuentaInterface::IFNAME()) == 0)
            return static_cast<fab::CAQuentaInterface*>(this);
        return scheduler.context()->getGlobalInterface()->ObtainInterface(name, revision, actual);
    }
    quenta::r0main::QuentaConnectionInterface* getQuentaConnectionInterface() override { return &connection; }
};

TEST(FabrionDebugInfo, TargetTablesInstanceAndPropertiesAreFilled)
{
    EngineContext context;
    const Property table[] = {{"component_name", "UART", 0},
                              {"version", "1.2", 0},
                              {"executes_software", "0x1", 0},
                              {"icon_file", "not copied", 0},
                              {nullptr, nullptr, 0}};
    TestComponent component("top:uart0", &context, {}, table);
    vadedi::VESKParameterInfo_t size{};
    size.id = 7;
    vadedi::AssignString(size.name, "size", sizeof size.name);
    size.dataType = vadedi::VESK_PARAM_INT;
    component.parameterDescriptions.push_back(size);
    fab::VESKBase target("top.uart0", nullptr);
    // The target has to be in place before the build, which hands it the parameter descriptions
    // collected so far.
    component.debugTarget = &target;

    component.buildDebugInfo__(nullptr, 0, nullptr, 0, nullptr, 0);
    EXPECT_EQ(component.scheduler, &context.scheduler);
    // The instance name is "component." followed by the hierarchical name, the same as its logger
    // uses.
    EXPECT_EQ(context.connection.grantedNames(), std::vector<std::string>{"component.top.uart0"});
    auto& instanceProperties = component.quentaInstance->properties();
    // The instance's own four and the three copied.
    EXPECT_EQ(instanceProperties.size(), 7u);
    // Copied properties change their spelling from component_name to componentName, and
    // executes_software becomes a number, with "0x1" read as 1. Properties outside the known set,
    // such as icon_file, are left out.
    EXPECT_EQ(instanceProperties.at("componentName").getString(), "UART");
    EXPECT_EQ(instanceProperties.at("version").getString(), "1.2");
    EXPECT_EQ(instanceProperties.at("executesSoftware").getAsU64(0), 1u);

    uint32_t count = 0;
    vadedi::VESKParameterInfo_t published[2];
    // There is room for two entries but only one exists, so count has to report what was written,
    // not what was asked for.
    ASSERT_EQ(target.VESKGetParameters(0, 2, &count, published), vadedi::VESK_STATUS_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(published[0].name, "size");

    // A second build replaces the instance.
    component.buildDebugInfo__(nullptr, 0, nullptr, 0, nullptr, 0);
    // The connection's list of granted names only grows, so the second build shows as a second
    // entry.
    EXPECT_EQ(context.connection.grantedNames().size(), 2u);

    component.addTraceSource(new fab::EventSource<uint32_t>("EVENT", "an event"));  // the trace owns it
    auto* trace = static_cast<fab::ComponentTrace*>(target.ObtainInterface("fab.ComponentTrace", 0, nullptr));
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->GetNumOfTraceSources(), 1u);
    EXPECT_NE(component.getSVESK(), nullptr);
    component.simBreakpointHit(1);
    // The target is declared after the component and is destroyed first. Clearing the pointer
    // keeps the component's destructor from finding a dead target.
    component.debugTarget = nullptr;
}

TEST(FabrionDebugInfo, ExecutesSoftwareMustBeANumber)
{
    // The second value is 2 to the power of 64, one more than an unsigned 64-bit number can hold,
    // so it parses as a number and fails on range. The first has no digits at all.
    const struct
    {
        const char* value;
        bool outOfRange;
    } cases[] = {{"yes", false}, {"0x10000000000000000", true}};
    for (const auto& c : cases) {
        const Property table[] = {{"executes_software", c.value, 0}, {"description", "kept", 0}, {nullptr, nullptr, 0}};
        TestComponent component("top", nullptr, {}, table);
        try {
            component.buildDebugInfo__(nullptr, 0, nullptr, 0, nullptr, 0);
            ADD_FAILURE() << c.value << " was accepted";
        } catch (const std::out_of_range& failure) {
            EXPECT_TRUE(c.outOfRange);
            EXPECT_STREQ(failure.what(), "stoull");
        } catch (const std::invalid_argument& failure) {
            EXPECT_FALSE(c.outOfRange);
            EXPECT_STREQ(failure.what(), "stoull");
        }
        // The exception leaves the build early, yet the instance already exists and still carries
        // the other property.
        EXPECT_EQ(component.quentaInstance->properties().at("description").getString(), "kept");
    }
}

TEST(FabrionEngine, GlobalInterfaceThroughTheEnginesExecutionPort)
{
    EngineContext context;
    // The temporary lives until the end of the full expression, so the component is still there
    // while its answer is compared.
    EXPECT_EQ(TestComponent("top", &context).getGlobalInterface(), &context);
    context.engine.global = nullptr;
    EXPECT_EQ(TestComponent("top", &context).getGlobalInterface(), nullptr);
    // Both components above are gone, and neither has left a connection behind on the engine's
    // port.
    EXPECT_EQ(context.engine.simExec.getGlobalInterface.getConnectedFrom().size(), 0u);

    // A plain context offers no engine port to ask, and the answer is null just as with no context
    // at all.
    fab::SimulationContext bare;
    EXPECT_EQ(TestComponent("top", &bare).getGlobalInterface(), nullptr);
    EXPECT_EQ(TestComponent("top").getGlobalInterface(), nullptr);
    TestComponent noContext("top");
    noContext.initScheduler();
    EXPECT_EQ(noContext.scheduler, nullptr);
}

TEST(FabrionDebugPort, ShutdownAndRefreshReachTheTargetWhenBound)
{
    TestComponent component("top");
    // Nothing is connected yet, so these two calls must pass without effect; the expected list
    // below holds only the later pair.
    component.simShutdown();
    component.veskRefresh(3);

    struct TargetSide
    {
        fab::VESKProtocol port;
        std::vector<unsigned> calls;
        // Shutdown carries no argument and is recorded as 0, which cannot be confused with the
        // refresh reason 3.
        void shutdown() { calls.push_back(0); }
        void refresh(uint32_t reason) { calls.push_back(reason); }
    } target;
    target.port.simShutdown.addBinding(fastdelegate::MakeDelegate(&target, &TargetSide::shutdown).GetMemento());
    target.port.veskRefresh.addBinding(fastdelegate::MakeDelegate(&target, &TargetSide::refresh).GetMemento());
    target.port.connectTo(component.debugPort, fab::EdgeLabelPtr());
    component.simShutdown();
    component.veskRefresh(3);
    EXPECT_EQ(target.calls, (std::vector<unsigned>{0, 3}));
}

// A child binds its control handlers local-only, as generated components do.
class GeneratedChild : public TestComponent
{
public:
    // In the initializer the outer calls is the member and the inner one the parameter. The list
    // is held by reference, so it must outlive every component that writes to it.
    GeneratedChild(const char* name, std::vector<std::string>& calls) : TestComponent(name), calls(calls)
    {
        controlPort.init.addBinding(fastdelegate::MakeDelegate(this, &GeneratedChild::onInit).GetMemento());
        // Local-only stops the port from passing init on to the children once this handler has
        // run.
        controlPort.init.setLocalOnly(true);
        controlPort.populateVESKMap.addBinding(
            fastdelegate::MakeDelegate(this, &GeneratedChild::populateVESKMap).GetMemento());
    }
    void onInit() { calls.push_back(getHierarchicalName() + ".init"); }
    void populateVESKMap(fab::VESKMap& map, const std::string& prefix) override
    {
        // Recorded before the base version runs, because that one goes on to the children; the
        // parent's entry therefore comes first.
        calls.push_back(getName() + " collects under " + prefix);
        TestComponent::populateVESKMap(map, prefix);
    }

private:
    std::vector<std::string>& calls;
};

TEST(FabrionChildren, ChildrenJoinTheChildrensControlPort)
{
    std::vector<std::string> calls;
    GeneratedChild top("top", calls);
    // The temporary name lives until the constructor has returned, so passing its c_str() here is
    // valid.
    auto* board = new GeneratedChild(top.subcompHierName("board").c_str(), calls);
    top.add(board);
    auto* uart = new GeneratedChild(board->subcompHierName("uart").c_str(), calls);
    board->add(uart);
    Listener wrapper(top);
    wrapper.port.init();
    EXPECT_EQ(calls, (std::vector<std::string>{"top.init"}));  // local-only: the parent calls its children itself

    calls.clear();
    fab::VESKMap map;
    wrapper.port.populateVESKMap(map, "");
    // Each child receives its direct parent's own prefix, not a growing path: uart gets "board.",
    // not "top.board.".
    EXPECT_EQ(calls, (std::vector<std::string>{"top collects under ", "board collects under top.",
                                               "uart collects under board."}));

    calls.clear();
    // Removing board takes its whole subtree out of the control calls, so uart falls silent too.
    // Ownership returns to the test, which deletes board itself below.
    top.remove(board);
    wrapper.port.populateVESKMap(map, "");
    EXPECT_EQ(calls, (std::vector<std::string>{"top collects under "}));
    delete board;
}

}  // namespace
