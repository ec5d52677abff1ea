/*
 * Checks the delegates that the connectors store as bindings: how they find the object and the
 * function to call, how they compare, and how they survive being reduced to an untyped memento.
 * The second half covers vectored delegates, which put a fixed element index in front of the
 * arguments so that one handler can serve a whole array of connectors. Comparison matters
 * throughout, because a binding is removed by presenting an equal one.
 */
#include <gtest/gtest.h>

#include <string>

#include "Framework/Connectors/ConcreteConnectorBase.h"
#include "Framework/Connectors/FastDelegate.h"
#include "Framework/Connectors/MasterSlaveConnectors.h"
#include "Framework/Connectors/VectoredDelegate.h"

namespace {

using fastdelegate::FastDelegate;
using fastdelegate::MakeDelegate;

struct Base
{
    virtual ~Base() {}
    virtual std::string who() { return "base"; }
    std::string plain(int value) const { return "plain" + std::to_string(value); }
};

struct Other
{
    virtual ~Other() {}
    int tag = 42;
    int readTag() { return tag; }
};

// Other is the second base, so its part of the object does not start at the object's own address,
// and a call to one of its members needs an adjusted pointer.
struct Derived : Base, Other
{
    std::string who() override { return "derived"; }
};

int addFree(int a, int b)
{
    return a + b;
}

TEST(FastDelegate, VirtualMembersDispatchAtCallTime)
{
    Derived object;
    Base* asBase = &object;
    // The delegate is made from the base pointer and the base member, so the override can be found
    // only through the virtual table when the call is made.
    auto delegate = MakeDelegate(asBase, &Base::who);
    EXPECT_EQ(delegate(), "derived");
    EXPECT_EQ(MakeDelegate(static_cast<const Base*>(&object), &Base::plain)(3), "plain3");
}

TEST(FastDelegate, MemberOfASecondBaseGetsTheAdjustedObject)
{
    Derived object;
    // Set to a value other than the initial 42, so the result proves that this object was read.
    object.tag = 7;
    FastDelegate<int()> delegate(&object, &Other::readTag);
    EXPECT_EQ(delegate(), 7);
    // The converted member pointer carries the offset of Other inside Derived; the delegate has to
    // apply it.
    int (Derived::*asDerivedMember)() = &Other::readTag;
    EXPECT_EQ(MakeDelegate(&object, asDerivedMember)(), 7);
}

TEST(FastDelegate, FreeFunctionsStandInForMembers)
{
    FastDelegate<int(int, int)> delegate(&addFree);
    EXPECT_FALSE(delegate.empty());
    EXPECT_EQ(delegate(2, 3), 5);
    // A null function pointer must give an empty delegate, equal to a default constructed one.
    FastDelegate<int(int, int)> none(static_cast<int (*)(int, int)>(nullptr));
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.GetMemento(), fastdelegate::DelegateMemento());
}

TEST(FastDelegate, EqualityIsObjectAndMember)
{
    Derived a, b;
    struct Case
    {
        fastdelegate::DelegateMemento left, right;
        bool equal;
    };
    const Case cases[] = {
        {MakeDelegate(&a, &Other::readTag).GetMemento(), MakeDelegate(&a, &Other::readTag).GetMemento(), true},
        {MakeDelegate(&a, &Other::readTag).GetMemento(), MakeDelegate(&b, &Other::readTag).GetMemento(), false},
        {MakeDelegate<Base>(&a, &Base::who).GetMemento(), MakeDelegate<Base>(&a, &Base::plain).GetMemento(), false},
        {fastdelegate::DelegateMemento(), fastdelegate::DelegateMemento(), true},
        {FastDelegate<int(int, int)>(&addFree).GetMemento(), FastDelegate<int(int, int)>(&addFree).GetMemento(), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.left == c.right, c.equal);
        // For two different mementos one has to sort before the other; for equal ones neither may.
        EXPECT_EQ(c.left.IsLess(c.right) || c.right.IsLess(c.left), !c.equal);
    }
}

TEST(FastDelegate, MementoRoundTrip)
{
    Derived object;
    auto original = MakeDelegate(static_cast<Base*>(&object), &Base::who);
    fastdelegate::DelegateMemento memento;
    memento.SetMementoFrom(original.GetMemento());
    // A memento does not carry the signature in its type, so it is restored into a delegate of the
    // original signature.
    FastDelegate<std::string()> restored;
    restored.SetMemento(memento);
    EXPECT_EQ(restored, original);
    EXPECT_EQ(restored(), "derived");
}

struct ArrayHandler
{
    std::vector<std::pair<uint32_t, int>> calls;
    std::string seen;
    int onElement(uint32_t index, int value)
    {
        calls.emplace_back(index, value);
        // Index and value can both be read from the result: index 5 with value 1 gives 501.
        return static_cast<int>(index) * 100 + value;
    }
    void onText(uint32_t, std::string text)
    {
        // Changes its own copy of the argument, which shows whether several handlers share one
        // string.
        text += "!";
        seen += text;
    }
};

TEST(VectoredDelegate, ElementIndexComesFirst)
{
    ArrayHandler handler;
    fab::VectoredDelegate1<int, int> element5(5, &handler, &ArrayHandler::onElement);
    EXPECT_EQ(element5.invoke(1), 501);
    int two = 2;
    // The caller passes only the value; the memento leads back to element5, which adds its index,
    // so the result is 5 * 100 + 2.
    EXPECT_EQ((element5.GetBindableDelegateMemento().call<int, int>(two)), 502);
    EXPECT_EQ(handler.calls, (std::vector<std::pair<uint32_t, int>>{{5, 1}, {5, 2}}));

    fab::VectoredDelegate1<int, int> sameElement(5, &handler, &ArrayHandler::onElement);
    fab::VectoredDelegate1<int, int> otherElement(6, &handler, &ArrayHandler::onElement);
    // These are two separate objects; equality depends on the index, the handler and the member.
    EXPECT_TRUE(element5.IsEqual(sameElement));
    EXPECT_FALSE(element5.IsEqual(otherElement));
    EXPECT_TRUE(element5.IsLess(otherElement));
}

TEST(VectoredDelegate, PortArrayElementsBindOneHandler)
{
    ArrayHandler handler;
    fab::SlaveConnector<int(int)> elements[2];
    // Both elements share one handler and differ only in the index, so the same argument 7 gives 7
    // from element 0 and 107 from element 1.
    for (uint32_t i = 0; i < 2; ++i)
        elements[i].bind_vector_behaviour(i, &handler, &ArrayHandler::onElement);
    EXPECT_EQ(elements[0](7), 7);
    EXPECT_EQ(elements[1](7), 107);
    // The binding is removed with a newly built delegate, so it is matched by content and not by
    // identity.
    elements[1].deleteIndexedBinding(fab::VectoredDelegate1<int, int>(1, &handler, &ArrayHandler::onElement));
    EXPECT_TRUE(elements[1].empty());
    EXPECT_EQ(elements[0](8), 8);
    elements[0].deleteIndexedBinding(fab::VectoredDelegate1<int, int>(1, &handler, &ArrayHandler::onElement));
    EXPECT_FALSE(elements[0].empty()) << "only an equal index unbinds";

    // By-value arguments reach each handler as its own copy.
    fab::SlaveConnector<void(std::string)> text;
    text.bind_vector_behaviour(0, &handler, &ArrayHandler::onText);
    text.bind_vector_behaviour(1, &handler, &ArrayHandler::onText);
    text(std::string("x"));
    // With a shared string the second handler would see "x!" and add another mark, giving "x!x!!".
    EXPECT_EQ(handler.seen, "x!x!");
}

}  // namespace
