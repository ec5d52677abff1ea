#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>

#include "ConnectorTestSupport.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Checkpoint/SerializationInterface.h"
#include "Framework/Connectors/ConnectorSignatures.h"
#include "Framework/Debug/CAInterface.h"
#include "Framework/Debug/Runnable.h"
#include "Framework/Debug/VESK.h"
#include "Framework/Debug/VESKRecords.h"
#include "Framework/Scheduling/PChannel.h"
#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"
#include "Framework/Scheduling/Signal.h"

// Only named through pointers in the table rows instantiated here.
namespace fab {
class SimulationEngine;
struct SchedulerThreadParameters;
}  // namespace fab

using namespace connector_test;

namespace {

// A value-initialised argument of type T, passed as T.
template <class T>
struct Argument
{
    using Stored = std::conditional_t<std::is_same_v<std::decay_t<T>, std::ostream>, std::ostringstream,
                                      std::decay_t<T>>;
    Stored value{};
    T get() { return static_cast<T>(value); }
};

template <class Signature>
struct Call;

template <class R, class... Args>
struct Call<R(Args...)>
{
    // Arguments of an abstract class cannot be made here.
    static constexpr bool possible = !(std::is_abstract_v<std::decay_t<Args>> || ...);

    template <class Connector>
    static void unboundReturnsTheEmptyValue(Connector& connector)
    {
        if constexpr (possible) {
            std::tuple<Argument<Args>...> arguments;
            if constexpr (std::is_void_v<R>) {
                std::apply([&](auto&... argument) { connector(argument.get()...); }, arguments);
            } else {
                R result = std::apply([&](auto&... argument) { return connector(argument.get()...); }, arguments);
                EXPECT_TRUE(result == R()) << connector.getClassName();
            }
        }
    }
};

const std::map<std::string, std::string> dumpPrefix = {
    {"Slave", "SlaveConnector:  "}, {"Master", "MasterConnector: "}, {"Peer", "PeerConnector: "}};

struct Instantiated
{
    std::set<std::string> classNames;
    int count = 0;
};

template <template <class> class Kind, class Signature>
void checkRow(const char* kind, Instantiated& seen)
{
    Kind<Signature> first, second;
    SCOPED_TRACE(first.getClassName());
    EXPECT_TRUE(first.connectTo(&second));
    if (Call<Signature>::possible) {
        Output output = capture([&] { Call<Signature>::unboundReturnsTheEmptyValue(second); });
        EXPECT_EQ(output.err, UndefinedReport);
        EXPECT_EQ(output.out.rfind(dumpPrefix.at(kind), 0), 0u) << output.out;
    }
    seen.classNames.insert(first.getClassName());
    ++seen.count;
}

#define CHECK_ONE(kind, signature) checkRow<fab::kind##Connector, HALVANE_SIGNATURE signature>(#kind, seen);
#define CHECK_ROW(kinds, signature) HALVANE_CONNECTOR_KINDS_##kinds(CHECK_ONE, signature)

TEST(SignatureCatalogue, EveryInstantiableRowConnectsAndAnswersUnboundCalls)
{
    Instantiated seen;
    HALVANE_CORE_SIGNATURES(CHECK_ROW)
    HALVANE_FRAMEWORK_SIGNATURES(CHECK_ROW)
    HALVANE_DEBUG_SIGNATURES(CHECK_ROW)
    HALVANE_SIGNAL_SIGNATURES(CHECK_ROW)
    HALVANE_PCHANNEL_SIGNATURES(CHECK_ROW)
    EXPECT_EQ(static_cast<int>(seen.classNames.size()), seen.count) << "every kind of every row is its own class";
}

#define COUNT_ONE(kind, signature) ++counts[#kind];
#define COUNT_ROW(kinds, signature) HALVANE_CONNECTOR_KINDS_##kinds(COUNT_ONE, signature)

TEST(SignatureCatalogue, TableHoldsEveryConnectorOfThePlatform)
{
    std::map<std::string, int> counts;
    HALVANE_CORE_SIGNATURES(COUNT_ROW)
    HALVANE_FRAMEWORK_SIGNATURES(COUNT_ROW)
    HALVANE_DEBUG_SIGNATURES(COUNT_ROW)
    HALVANE_SIGNAL_SIGNATURES(COUNT_ROW)
    HALVANE_PCHANNEL_SIGNATURES(COUNT_ROW)
    HALVANE_BUS_SIGNATURES(COUNT_ROW)
    HALVANE_DEVICE_SIGNATURES(COUNT_ROW)
    HALVANE_NETWORK_SIGNATURES(COUNT_ROW)
    EXPECT_EQ(counts["Slave"], 83);
    EXPECT_EQ(counts["Master"], 26);
    EXPECT_EQ(counts["Peer"], 17);
}

TEST(SignatureCatalogue, MasterAndSlaveOfOneSignatureNeverLink)
{
    fab::MasterConnector<void(unsigned int)> master;
    fab::SlaveConnector<void(unsigned int)> slave;
    fab::PeerConnector<void(unsigned int)> peer;
    EXPECT_FALSE(master.connectTo(&slave));
    EXPECT_FALSE(slave.connectTo(&master));
    EXPECT_FALSE(peer.connectTo(&slave));
    EXPECT_FALSE(slave.connectTo(&peer));
}

}  // namespace
