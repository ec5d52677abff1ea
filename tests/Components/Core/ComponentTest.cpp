// Components and composite components: names, the control-port tree, messages and
// their streams, port publishing and lookup, debug-interface maps, the port listing and
// the null port.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <csignal>
#include <iomanip>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABComponentWithPorts.h"
#include "Framework/Components/Core/NullPort.h"
#include "support/ExitInTime.h"

namespace {

using fab::VESKMap;

// Stands for a debug interface; only its address matters.
struct FakeInterface : vadedi::CAInterface
{
    vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
};

// Null outside a ComponentTree test. The destructor below checks for that, but onInit() and
// onReset() do not, so the control calls need the fixture.
std::vector<std::string>* journal = nullptr;

// A component that records the control behaviours it receives in `journal` and passes
// the debug-interface collection on as a hand-written model would.
class RecordingComponent : public fab::Component
{
public:
    RecordingComponent(const std::string& name) : fab::Component(name, nullptr)
    {
        // The base constructor has already run, so the control port exists. Binding
        // populateVESKMap here lets a request arriving through the port reach the override below.
        bind(getControlPort().init, &RecordingComponent::onInit);
        bind(getControlPort().reset, &RecordingComponent::onReset);
        bind(getControlPort().populateVESKMap, &RecordingComponent::populateVESKMap);
    }
    // This body runs before the base destructor, which deletes the children, so a parent's entry
    // comes ahead of its children's.
    ~RecordingComponent() override
    {
        if (journal)
            journal->push_back("~" + getName());
    }

    void populateVESKMap(VESKMap& map, const std::string& prefix) override
    {
        // The prefix is noted before the base class fills the map, so the list shows how often and
        // with what path the component was asked.
        prefixes.push_back(prefix);
        fab::Component::populateVESKMap(map, prefix);
    }

    std::vector<std::string> prefixes;

private:
    // The delegate stores this object's address and loses the signature in the memento, so member
    // has to match the connector exactly.
    template <class Connector, class Member>
    void bind(Connector& connector, Member member)
    {
        connector.addBinding(fastdelegate::MakeDelegate(this, member).GetMemento());
    }
    void onInit() { journal->push_back(getName() + ".init"); }
    void onReset(int level) { journal->push_back(getName() + ".reset" + std::to_string(level)); }
};

// What the top-level wrapper connects to the top component's "$control".
struct Listener
{
    fab::FABControlProtocol port;
    std::vector<std::pair<std::string, int>> messages;

    // The listener's own control port becomes the outer side of the connection: calls made on it
    // go down into the tree, and messages from the tree arrive at onMessage().
    explicit Listener(fab::ComponentBase& top)
    {
        port.message.addBinding(fastdelegate::MakeDelegate(this, &Listener::onMessage).GetMemento());
        port.connectTo(top.findPort("$control"), fab::EdgeLabelPtr());
    }
    void onMessage(const std::string& text, int level) { messages.emplace_back(text, level); }
};

class ComponentTree : public testing::Test
{
protected:
    void SetUp() override { journal = &entries; }
    // The entries die with the fixture, so the pointer is cleared to keep a component destroyed
    // later from writing to them.
    void TearDown() override { journal = nullptr; }
    std::vector<std::string> entries;
};

// In "a:b:c" the last colon splits off "c", and the earlier one stays in the path, giving "a:b.c".
// A name without a colon is its own path.
TEST(ComponentNames, LastColonSeparatesTheLocalNameAndBecomesADot)
{
    const struct
    {
        const char* given;
        const char* name;
        const char* path;
    } cases[] = {
        {"uart", "uart", "uart"},
        {"top.board:uart", "uart", "top.board.uart"},
        {"a:b:c", "c", "a:b.c"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        fab::Component component(c.given, nullptr);
        EXPECT_EQ(component.getName(), c.name) << c.given;
        EXPECT_EQ(component.getHierarchicalName(), c.path) << c.given;
    }
    fab::Component parent("top:board", nullptr);
    // The parent's path is already dotted, and the one new colon marks where the child's local
    // name starts.
    EXPECT_EQ(parent.subcompHierName("uart"), "top.board:uart");
    // The class name is the implementation's type name for the object's dynamic type, so it is
    // compared with typeid and not with a literal.
    EXPECT_EQ(parent.getClassName(), typeid(parent).name());
}

TEST(ComponentNames, BuiltInPortsAreNamedByThePath)
{
    fab::Component component("top:dev", nullptr);
    fab::Port& control = component.findPort("$control");
    auto message = control.find("message");
    // An assertion rather than an expectation, because the next line dereferences the iterator.
    ASSERT_NE(message, control.end());
    EXPECT_EQ(message->second->getHierarchicalName(), "top.dev.$control.message");
    EXPECT_EQ(control.getProtocolID(), "VANTOR::Builtin.ControlProtocol");
    EXPECT_NE(component.findPortOrNullptr("$extra_control_port"), nullptr);
}

// The children are created in the order a, b, a1 but the calls arrive as top, a, a1, b: the order
// of add() counts, and a subtree is finished before the next sibling starts.
TEST_F(ComponentTree, ControlCallsReachTheSubtreeInPreOrderAndMessagesTravelUp)
{
    auto* top = new RecordingComponent("top");
    auto* a = new RecordingComponent(top->subcompHierName("a"));
    auto* b = new RecordingComponent(top->subcompHierName("b"));
    auto* a1 = new RecordingComponent(a->subcompHierName("a1"));
    top->add(a);
    a->add(a1);
    top->add(b);
    EXPECT_EQ(a1->getParent(), a);
    EXPECT_EQ(a1->getHierarchicalName(), "top.a.a1");

    Listener wrapper(*top);
    // The calls enter at the top component alone; the descendants are reached through the control
    // ports that add() joined.
    wrapper.port.init();
    wrapper.port.reset(3);
    EXPECT_EQ(entries, (std::vector<std::string>{"top.init", "a.init", "a1.init", "b.init", "top.reset3", "a.reset3",
                                                 "a1.reset3", "b.reset3"}));

    // There are two forms: text then level, and level then a printf-style format. Both messages
    // pass through a and top and arrive once each, with the level unchanged.
    a1->message("from the leaf", 1);
    a1->message(0, "%d%s", 42, "!");
    EXPECT_EQ(wrapper.messages, (std::vector<std::pair<std::string, int>>{{"from the leaf", 1}, {"42!", 0}}));

    // A removed child is reached no more and stays alive.
    entries.clear();
    // Removing a component gives it back to the caller, who has to delete it. It keeps its own
    // children, so deleting a also deletes a1.
    top->remove(a);
    wrapper.port.init();
    EXPECT_EQ(entries, (std::vector<std::string>{"top.init", "b.init"}));
    delete a;
    EXPECT_EQ(entries, (std::vector<std::string>{"top.init", "b.init", "~a", "~a1"}));
    delete top;
}

// Children go in the order they were added, not in reverse as members of an object would. The
// parent's entry is first because its derived destructor body runs before the base class deletes
// them.
TEST_F(ComponentTree, ParentDeletesItsChildrenInTheOrderAdded)
{
    auto* top = new RecordingComponent("top");
    for (const char* name : {"first", "second", "third"})
        top->add(new RecordingComponent(top->subcompHierName(name)));
    delete top;
    EXPECT_EQ(entries, (std::vector<std::string>{"~top", "~first", "~second", "~third"}));
}

TEST(ComponentMessages, StreamsSendWhatWasWrittenSinceTheLastFlush)
{
    const struct
    {
        int level;
        const char* prefix;
    } levels[] = {{-1, "ERROR: "}, {0, "WARNING: "}, {1, "INFO: "}, {2, "DEBUG: "}};
    for (const auto& l : levels) {
        fab::Component component("dev", nullptr);
        fab::Component::lazy_stream_t* streams[] = {&component.errorStream, &component.warningStream,
                                                    &component.infoStream, &component.debugStream};
        // Levels start at -1 for errors, so adding 1 gives the array index: -1 picks errorStream
        // at 0, and 2 picks debugStream at 3.
        std::ostream& stream = *streams[l.level + 1];
        testing::internal::CaptureStdout();
        // std::endl puts a newline into the text before flushing. With nobody listening, the
        // message is printed with its prefix and one more newline, hence the two at the end of the
        // expected output.
        stream << "x" << std::endl;
        stream.flush();  // nothing new: no message
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(l.prefix) + "x\n\n");

        // From here a listener is connected, and it receives the bare text and the numeric level
        // without the prefix.
        Listener wrapper(component);
        stream << "value " << 7;
        // Written text is held back until a flush; the two insertions then arrive as the single
        // message "value 7".
        EXPECT_TRUE(wrapper.messages.empty());
        stream << std::flush;
        EXPECT_EQ(wrapper.messages, (std::vector<std::pair<std::string, int>>{{"value 7", l.level}}));
    }
}

// A text of 1000 characters must come out whole, whatever buffer the stream uses. Level 7 has no
// prefix, so its text is printed bare.
TEST(ComponentMessages, LongTextsAndLevelsOutsideTheTable)
{
    fab::Component component("dev", nullptr);
    const std::string longText(1000, 'q');
    testing::internal::CaptureStdout();
    component.infoStream << longText << std::flush;
    component.message("plain", 7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "INFO: " + longText + "\nplain\n");
}

TEST(ComponentMessagesDeathTest, FatalMessageWithNobodyListeningAborts)
{
    fab::Component component("dev", nullptr);
    // A death test matches its pattern against standard error, while unheard messages go to
    // standard output, so the child process redirects the one into the other first. The flush in
    // std::endl is what sends the message and so brings about the abort.
    EXPECT_EXIT_IN_TIME(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            component.fatalStream << "broken" << std::endl;
        },
        testing::KilledBySignal(SIGABRT),
        "FATAL ERROR: broken\n\n");
}

// Level -2 is the fatal one. With a listener connected, the message is delivered like the others
// and the process goes on.
TEST(ComponentMessages, AListenerDecidesAboutFatalMessages)
{
    fab::Component component("dev", nullptr);
    Listener wrapper(component);
    component.message("broken", -2);
    EXPECT_EQ(wrapper.messages, (std::vector<std::pair<std::string, int>>{{"broken", -2}}));
}

TEST_F(ComponentTree, DebugInterfacesAreCollectedLevelByLevel)
{
    FakeInterface own, core, child;
    RecordingComponent top("top");
    auto* uart = new RecordingComponent(top.subcompHierName("uart"));
    top.add(uart);
    // An empty key stands for the component itself, so this interface belongs under the
    // component's path with nothing appended.
    top.addVESK("", &own);
    top.addVESK("core", &core);
    top.addVESK("core", &child);  // the first interface keeps the key
    uart->addVESK("", &child);

    // The map already holds "x.top", the key own would get. Existing entries win, so own does not
    // appear in the result, while "x.top.core" and "x.top.uart" are added.
    VESKMap map{{"x.top", &child}};
    top.populateVESKMap(map, "x.");
    EXPECT_EQ(map, (VESKMap{{"x.top", &child}, {"x.top.core", &core}, {"x.top.uart", &child}}));
    // The child is asked exactly once, with the parent's prefix and name and a closing dot: "x."
    // and "top" give "x.top.".
    EXPECT_EQ(uart->prefixes, std::vector<std::string>{"x.top."});

    // The second removal finds nothing, so the duplicate added under "core" was dropped at once
    // and not kept behind the first.
    EXPECT_EQ(top.removeVESK("core"), &core);
    EXPECT_EQ(top.removeVESK("core"), nullptr);
}

// The behaviours both component classes share.
template <class T>
struct Make;
// The two classes take different constructor arguments. These factories hide that, so the typed
// tests below can run unchanged on both.
template <>
struct Make<fab::Component>
{
    static fab::Component* create(const std::string& name) { return new fab::Component(name, nullptr); }
};
template <>
struct Make<fab::ComponentWithPorts>
{
    static fab::ComponentWithPorts* create(const std::string& name) { return new fab::ComponentWithPorts(name); }
};

template <class T>
class BothComponents : public testing::Test
{
protected:
    // Owned by the fixture, so a port declared in a test body is destroyed before the component it
    // was published on.
    std::unique_ptr<T> component{Make<T>::create("uart")};
};
using ComponentClasses = testing::Types<fab::Component, fab::ComponentWithPorts>;
TYPED_TEST_SUITE(BothComponents, ComponentClasses);

// A duplicate name still returns true, so the result does not tell whether the port can be found.
// The lookup keeps giving the first port, yet the second one takes the name and the parent too.
TYPED_TEST(BothComponents, FirstPortPublishedUnderANameKeepsIt)
{
    TypeParam& c = *this->component;
    fab::Port first, second;
    EXPECT_TRUE(c.publishPeerPort("x", first));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(c.publishSlavePort("x", second));
    std::ostringstream expected;
    // The text names publishPeerPort although the slave variant was called, and describes the
    // second port as unpublished, although it has the name "x" afterwards.
    expected << "publishPeerPort(x, (unpublished port) @" << static_cast<const void*>(&second)
             << ") : a port with that name already exists!\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected.str());
    EXPECT_EQ(&c.findPort("x"), &first);
    EXPECT_EQ(second.getName(), "x");
    EXPECT_EQ(second.getParent(), &c);
}

TYPED_TEST(BothComponents, ElementNamesAndFailedLookups)
{
    TypeParam& c = *this->component;
    fab::Port irq3, last;
    c.publishMasterPortIndex("irq", irq3, 3);
    c.publishPeerPortIndex("irq", last, 4294967295u);
    EXPECT_EQ(c.findPortOrNullptr("irq", 3), &irq3);
    EXPECT_EQ(&c.findPort("irq[3]"), &irq3);
    // The index is unsigned underneath: -1 becomes 4294967295, the index under which last was
    // published.
    EXPECT_EQ(c.findPortOrNullptr("irq", -1), &last);
    EXPECT_EQ(c.findPortOrNullptr("irq", 2), nullptr);

    testing::internal::CaptureStdout();
    // A failed findPort() returns the shared NoPort and prints the published ports, while
    // findPortOrNullptr() above fails silently.
    fab::Port& missing = c.findPort("irq", 2);
    const std::string listing = testing::internal::GetCapturedStdout();
    EXPECT_EQ(&missing, &fab::ComponentBase::NoPort);
    std::string expected = "findPort() failed for 'irq[2]' in uart (" + c.getClassName() + ")\nPublished ports are:\n";
    // Not both classes publish both built-in ports, so a line is expected just for those the
    // component has. The silent lookup keeps this check from printing a listing of its own.
    for (const auto& name : {std::string("$control"), std::string("$extra_control_port")})
        if (fab::Port* builtIn = c.findPortOrNullptr(name))
            expected += "\t" + name + "\t" + builtIn->getClassName() + "\n";
    expected += "\tirq[3]\t" + irq3.getClassName() + "\n\tirq[4294967295]\t" + last.getClassName() + "\n";
    EXPECT_EQ(listing, expected);
    EXPECT_EQ(c.getClassName(), typeid(c).name());
}

TYPED_TEST(BothComponents, UnpublishingLeavesThePortsAlone)
{
    TypeParam& c = *this->component;
    fab::Port p0, p2, single;
    c.publishPeerPortIndex("p", p0, 0);
    c.publishPeerPortIndex("p", p2, 2);
    c.publishPeerPort("single", single);
    // The second argument is a count, not an index: 0 removes nothing, and 3 covers the indices 0
    // to 2. The gap at index 1 does no harm.
    c.unpublishPortArray("p", 0);
    EXPECT_EQ(c.findPortOrNullptr("p", 0), &p0);
    c.unpublishPortArray("p", 3);
    EXPECT_EQ(c.findPortOrNullptr("p", 0), nullptr);
    EXPECT_EQ(c.findPortOrNullptr("p", 2), nullptr);
    // Unpublishing ends the lookup by name but leaves the port's own name and parent as they were.
    EXPECT_EQ(p2.getName(), "p[2]");
    EXPECT_EQ(p2.getParent(), &c);

    // By name the result is the port or null; by reference it is whether the port was published.
    // An unpublished port can be published again under another name.
    EXPECT_EQ(c.unpublishPort("single"), &single);
    EXPECT_EQ(c.unpublishPort("single"), nullptr);
    c.publishPeerPort("again", single);
    EXPECT_TRUE(c.unpublishPort(single));
    EXPECT_FALSE(c.unpublishPort(single));
}

TYPED_TEST(BothComponents, OwnDebugInterfacesComeFirstUnderTheNameAndThePrefix)
{
    TypeParam& c = *this->component;
    FakeInterface own, core;
    c.addVESK("", &own);
    c.addVESK("core", &core);
    VESKMap map;
    // The key is prefix plus component name, with a dot and the given key appended unless that is
    // empty: "top." and "uart" and "core" give "top.uart.core".
    c.populateVESKMap(map, "top.");
    EXPECT_EQ(map, (VESKMap{{"top.uart", &own}, {"top.uart.core", &core}}));
}

// Hook calls of the composite component.
class HookedComposite : public fab::ComponentWithPorts
{
public:
    using fab::ComponentWithPorts::ComponentWithPorts;
    // The hooks record the call and do not pass it to the base class, so the control ports of
    // parent and child stay unconnected in this test.
    void connectControlPorts(fab::ComponentBase* child) override { calls.push_back("connect " + child->getName()); }
    void disconnectControlPorts(fab::ComponentBase* child) override
    {
        calls.push_back("disconnect " + child->getName());
    }
    void populateChildControlPort(VESKMap& map, const std::string& prefix) override
    {
        // The size of the map at this moment shows whether the component's own interfaces were
        // entered before the children's turn.
        calls.push_back("children " + prefix + " after " + std::to_string(map.size()));
    }
    std::vector<std::string> calls;
};

TEST(CompositeComponent, HooksJoinTheChildren)
{
    HookedComposite top("top");
    auto* child = new fab::ComponentWithPorts("child");
    fab::ComponentWithPorts stranger("stranger");
    top.add(child);
    EXPECT_EQ(child->getParent(), &top);
    EXPECT_EQ(child->getHierarchicalName(), "top.child");
    // The disconnect hook runs even for a component that was not added, as the recorded calls
    // below show.
    top.remove(&stranger);
    top.remove(child);
    // Removal leaves the child's parent pointer in place, so it cannot be used to tell whether the
    // child still belongs to the composite.
    EXPECT_EQ(child->getParent(), &top);
    // The composite no longer owns the removed child, so the test has to delete it.
    delete child;

    FakeInterface own;
    top.addVESK("", &own);
    top.removeVESK("missing");
    VESKMap map;
    top.populateVESKMap(map, "p.");
    EXPECT_EQ(top.calls, (std::vector<std::string>{"connect child", "disconnect stranger", "disconnect child",
                                                   "children p. after 1"}));
}

TEST(PortListing, WithoutDiscoveryOrWithoutTheExtraPort)
{
    // The environment outlives a test, and the one below sets this variable without clearing it,
    // so it is removed here whatever the order of the tests.
    unsetenv("KV_ENABLE_PORT_DISCOVERY");
    fab::Component component("dev", nullptr);
    std::ostringstream out;
    fab::dbgPrintPortsOn(&component, out);
    EXPECT_EQ(out.str(), "Ports:-\n    <no enumerable ports>\n");

    fab::ComponentWithPorts composite("plain");
    std::ostringstream unreachable;
    // This class lacks the extra control port, so the lookup inside prints its complaint to
    // standard output. It is captured apart from the listing, which goes to the given stream.
    testing::internal::CaptureStdout();
    fab::dbgPrintPortsOn(&composite, unreachable);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("findPort() failed for '$extra_control_port'"),
              std::string::npos);
    EXPECT_EQ(unreachable.str(), "Ports:-\n    <unable to fetch ports>\n");
}

TEST(PortListing, ArraysFoldIntoIndexRanges)
{
    // An empty value is enough to turn discovery on.
    setenv("KV_ENABLE_PORT_DISCOVERY", "", 1);
    fab::Component component("dev", nullptr);
    // Name, protocol id ("" for none).
    const std::vector<std::pair<std::string, std::string>> ports = {
        {"irq[0]", "Test.Signal"}, {"irq[1]", "Test.Signal"}, {"irq[2]", "Test.Signal"},
        {"irq[3]", "Test.Signal"}, {"irq[4096]", "Test.Signal"}, {"line[0]", "Test.Signal"},
        {"line[2]", "Test.Signal"}, {"line[3]", "Test.Signal"}, {"mix[0]", "Test.Signal"},
        {"mix[1]", "Test.Clock"},  {"x[]", ""},                  {"x[5]", ""},
    };
    std::vector<std::unique_ptr<fab::Port>> owned;
    for (const auto& p : ports) {
        // Each port is allocated separately, so its address stays valid for the component when the
        // vector grows.
        owned.emplace_back(new fab::Port);
        owned.back()->setProtocolID(p.second);
        component.publishPeerPort(p.first, *owned.back());
    }
    std::ostringstream out;
    fab::dbgPrintPortsOn(&component, out);
    auto line = [](const std::string& name, const std::string& id) {
        std::ostringstream text;
        // setw() pads on the left by default, so names shorter than 40 characters are aligned to
        // the right.
        text << "    " << std::setw(40) << name << " : " << id << "\n";
        return text.str();
    };
    const fab::Port& control = component.findPort("$control");
    // Indices are listed from high to low, with neighbours joined: 0, 2 and 3 become "3-2, 0". The
    // far index 4096 gets a line of its own, elements with different protocol ids are not folded,
    // and empty brackets count as index 0.
    const std::string expected = "Ports:-\n" + line("$control", control.getProtocolID()) +
                                 line("$extra_control_port", "") + line("irq[3-0]", "Test.Signal") +
                                 line("irq[4096]", "Test.Signal") + line("line[3-2, 0]", "Test.Signal") +
                                 line("mix[0]", "Test.Signal") + line("mix[1]", "Test.Clock") + line("x[5, 0]", "");
    EXPECT_EQ(out.str(), expected);
}

TEST(NullPort, RefusesEveryConnectionAndIsSharedByTheProcess)
{
    fab::NullPort& none = fab::nullPort();
    EXPECT_EQ(&fab::ComponentBase::NoPort, &none);
    fab::Port real;
    EXPECT_FALSE(none.connectTo(&real));
    EXPECT_FALSE(none.connectToVia(&real, fab::EdgeLabelPtr()));
    EXPECT_FALSE(none.canConnectTo(&real));
    EXPECT_EQ(none.begin(), none.end());
    // The refusal is one-sided: a real port accepts the null port as its target. The null port is
    // shared by the process and outlives this one, so the connection is taken off again before the
    // real port is destroyed.
    EXPECT_TRUE(real.connectTo(none, fab::EdgeLabelPtr()));
    real.disconnectFrom(none);
}

}  // namespace
