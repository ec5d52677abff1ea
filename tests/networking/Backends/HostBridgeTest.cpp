// The host bridge on the SystemC kernel: its state channel and messages with and without
// a back end, its factory and debug target, and, inside a network namespace of the
// test's own, the TAP and macvtap back end with real devices and a raw-socket peer.

#include <gtest/gtest.h>

#include <linux/if_tun.h>

#include <chrono>
#include <memory>
#include <thread>

#include "Components/networking/Backends/HostBridge.h"
#include "Components/networking/Backends/QuibTun.h"
#include "Generated/ClockTestSupport.h"
#include "networking/NetworkNamespace.h"
#include "support/DeviceTestSupport.h"
#include "support/KernelScheduler.h"
#include "support/ProcessThreads.h"

namespace {

using network_test::RawSocketPeer;
using network_test::testFrame;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using halvane_test::threadsNamed;
using halvane_test::threadsNamedAfterJoins;

// The instance name `platform.board:hostbridge` appears in messages in this form.
constexpr const char* Prefix = "board.hostbridge: ";
constexpr int WarningLevel = 0;
constexpr int ErrorLevel = -1;
constexpr int InfoLevel = 1;
const Bytes Broadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The device end of the link and of the state channel.
struct Device
{
    // Binds the link's direction towards the device, so each frame the bridge delivers ends up in
    // receive().
    Device() { eth.sendToMaster.addBinding(fab::memberBinding(this, &Device::receive)); }

    // Copies the bytes so that a test can compare them after the call has returned. `frames` and
    // `threads` grow together: entry n of one belongs to entry n of the other.
    void receive(EthernetFrame* frame)
    {
        frames.emplace_back(frame->data, frame->data + frame->length);
        threads.push_back(std::this_thread::get_id());
    }
    void send(const Bytes& bytes)
    {
        EthernetFrame frame(bytes.data(), int32_t(bytes.size()));
        eth.sendToSlave(&frame);
    }
    // The channel is one port used in two steps: the first setValue selects a state, and the
    // getValue that follows returns it and ends the selection. Without that getValue, the next
    // setValue would count as a value for the selected state.
    unsigned long read(unsigned long state)
    {
        this->state.setValue(state);
        return this->state.getValue();
    }
    // The second setValue is taken as the value for the state selected by the first, and it ends
    // the selection too.
    void write(unsigned long state, unsigned long value)
    {
        this->state.setValue(state);
        this->state.setValue(value);
    }

    VirtualEthernet eth;
    fab::ValueStatePort64 state;
    std::vector<Bytes> frames;
    std::vector<std::thread::id> threads;
};

// HostBridge_GetFactory can also be called with a parent component, so this wrapper offers the
// builder a function without parameters.
fab::ComponentFactory* bridgeFactory()
{
    return HostBridge_GetFactory();
}

// A bridge named as the board's, wired to a device and started as the simulation starts
// it; terminated at the end.
struct Bridge
{
    // Both ports are wired before configure() and init(). The bridge's own parameters go in at
    // construction, so configure() gets an empty set.
    explicit Bridge(const fab::Params& params)
        : bridge(bridgeFactory, kernel, "platform.board:hostbridge", params)
    {
        EXPECT_TRUE(device.eth >> bridge->eth);
        EXPECT_TRUE(device.state >> bridge->state);
        // All a bridge does as the simulation starts.
        bridge->configure(fab::Params{});
        bridge->init();
    }
    // A destructor's body runs before the members are destroyed, so the device and the kernel
    // still exist while the bridge terminates.
    ~Bridge() { bridge->terminate(); }

    // Serves the kernel until `done` or a few seconds of host time have passed.
    template <class Done>
    bool serveUntil(Done done)
    {
        const Clock::time_point limit = Clock::now() + std::chrono::seconds(5);
        // Frames reach the device on the thread that runs the kernel, while the back end's worker
        // fills its ring on another. Each round therefore runs the kernel and then sleeps to give
        // the worker host time.
        while (!done() && Clock::now() < limit) {
            kernel.runFor(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Asks once more, so that a condition met in the last round before the limit still counts.
        return done();
    }
    // For checks that nothing arrives, where there is no condition to wait for: 50 rounds of at
    // least 1 ms each.
    void serveAWhile()
    {
        for (int round = 0; round < 50; ++round) {
            kernel.runFor(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The texts of the messages of one level, without the line ends.
    std::vector<std::string> texts(int level) const
    {
        std::vector<std::string> found;
        // With a text of line ends only, find_last_not_of gives npos, and adding 1 wraps to 0, so
        // the result is an empty string.
        for (const auto& message : bridge.messages)
            if (message.second == level)
                found.push_back(message.first.substr(0, message.first.find_last_not_of('\n') + 1));
        return found;
    }
    // Null both without a back end and with one of another kind, so a test for non-null covers
    // both.
    QuibTun* tun() const { return dynamic_cast<QuibTun*>(bridge->backend()); }
    std::string registerText()
    {
        fab::VESKMap map;
        bridge->populateVESKMap(map, "");
        // Indexing the map inserts a null entry when the name is missing; the cast then gives null
        // and the placeholder text is returned.
        auto* target = dynamic_cast<pl::VESKInterface*>(map["hostbridge"]);
        std::string text = "(no debug target)";
        if (target)
            target->RegisterReadString(0, text, true);
        return text;
    }

    // The declaration order matters: the bridge is built on the kernel, so the kernel comes first,
    // and destruction runs the other way.
    halvane_test::KernelScheduler kernel;
    Device device;
    halvane_test::BuiltComponent<HostBridgeComponent> bridge;
};

std::string prefixed(const std::string& text)
{
    return Prefix + text;
}

// GTEST_SKIP returns from the enclosing function, so this belongs directly in a test's body, ahead
// of the first KernelScheduler.
#define HALVANE_NEEDS_FRESH_KERNEL()                                 \
    if (!halvane_test::KernelScheduler::kernelFresh())               \
    GTEST_SKIP() << halvane_test::OwnProcessSkip << ": the kernel ran in it"

// ---------------------------------------------------------------------------------------
// Without a back end

TEST(HostBridge, WithoutABackEndTheStateChannelWarnsAsItShouldAndNoTapIsSaidOnce)
{
    HALVANE_NEEDS_FRESH_KERNEL();
    Bridge b(fab::Params{});
    EXPECT_EQ(b.bridge->backend(), nullptr);

    // An invalid number warns and selects nothing, so the read after it returns 0 and warns about
    // state #0.
    b.device.state.setValue(5);
    EXPECT_EQ(b.device.state.getValue(), 0u) << "nothing was selected";
    b.device.state.setValue(1);  // selects only: no message
    EXPECT_EQ(b.texts(WarningLevel),
              (std::vector<std::string>{prefixed("Specify invalid state #5"), prefixed("Retrieve invalid state #0")}));
    EXPECT_EQ(b.device.state.getValue(), 0u) << "state 1 was selected";

    for (unsigned long state = 1; state <= 4; ++state)
        EXPECT_EQ(b.device.read(state), 0u) << "state " << state;
    b.device.write(1, 3);  // dropped silently
    // Nothing is selected any more, so this read adds the second "Retrieve invalid state #0" to
    // the list below.
    EXPECT_EQ(b.device.state.getValue(), 0u) << "the write consumed the selection";
    for (int frame = 0; frame < 3; ++frame)
        b.device.send(testFrame(Broadcast, 0x88B5, 60, uint8_t(frame)));
    b.device.write(2, 16);

    // The list is compared whole and in order, so it also proves what stays silent: the valid
    // reads, both writes, and the second and third frame.
    EXPECT_EQ(b.texts(WarningLevel),
              (std::vector<std::string>{prefixed("Specify invalid state #5"), prefixed("Retrieve invalid state #0"),
                                        prefixed("No TAP device is specified"),
                                        prefixed("Retrieve invalid state #0")}));
    EXPECT_EQ(b.registerText(), "Only valid for user-mode networking");
}

TEST(HostBridge, UserNetworkingShowsNoForwardsBeforeItsWorkerFirstStarts)
{
    HALVANE_NEEDS_FRESH_KERNEL();
    Bridge b(halvane_test::paramsOf({{"userNetworking", "true"}, {"userNetPorts", "18030=22"}}));
    ASSERT_NE(b.bridge->backend(), nullptr);
    b.device.send(testFrame(Broadcast, 0x88B5, 60, 0));
    // State 1 reads 0 without a back end, 1 while the worker is stopped and 2 while it runs.
    EXPECT_EQ(b.device.read(1), 1u) << "no worker runs yet";
    EXPECT_TRUE(b.bridge.messages.empty());
    EXPECT_EQ(b.registerText(), "");
}

TEST(HostBridge, FactoryPublishesItsTargetAndAChildBridgeListsItsDebugTargetUnderItsParent)
{
    HALVANE_NEEDS_FRESH_KERNEL();
    halvane_test::KernelScheduler kernel;
    fab::ComponentFactory* factory = HostBridge_GetFactory();
    ASSERT_EQ(factory->getTargetCount(), 1u);
    const fab::TargetInfo* info = factory->getTargetInfo(0u);
    halvane_test::expectTargetTexts(*info, {"HostBridge", "unreleased", "Host Socket Interface Component", "Peripheral"});
    const char* names[] = {"interfaceName", "userNetworking", "userNetSubnet", "userNetPorts", "userNetOptions"};
    ASSERT_EQ(info->parameterCount, 5u);
    // A parameter's id equals its place in the list, so reordering the parameters changes their
    // ids.
    for (uint32_t id = 0; id < 5; ++id) {
        EXPECT_STREQ(info->parameterInfo[id].name, names[id]);
        EXPECT_EQ(info->parameterInfo[id].id, id);
    }
    EXPECT_STREQ(info->parameterInfo[2].defaultString, "172.20.51.0/24");
    // Each call of HostBridge_GetFactory is paired with a dereference(). `info` came from this
    // factory, so it is read before this point.
    factory->dereference();

    fab::Component device("top:netdevice", kernel.context());
    factory = HostBridge_GetFactory(&device);
    auto* child = static_cast<HostBridgeComponent*>(factory->instantiate("top.netdevice:hostbridge", kernel.context(),
                                                                         fab::Params{}));
    factory->dereference();
    device.add(child);
    fab::VESKMap map;
    // The walk starts at the parent with an empty prefix, so names begin with `netdevice` and not
    // with `top`.
    device.populateVESKMap(map, "");
    EXPECT_EQ(map.count("netdevice.hostbridge"), 1u);
    EXPECT_EQ(map.size(), 1u) << "the bridge lists no target of its own";
}

// ---------------------------------------------------------------------------------------
// TAP and macvtap, inside a network namespace

TEST(HostBridgeTap, FramesCrossBetweenTheLinkAndATapDeviceBothWays)
{
    HALVANE_NEEDS_FRESH_KERNEL();
    // Comes before the bridge, which creates its TAP device while it is being built, so that the
    // device appears in the test's namespace.
    HALVANE_ENTER_NETWORK_NAMESPACE();
    Bridge b(halvane_test::paramsOf({{"interfaceName", "tap0"}}));
    ASSERT_NE(b.tun(), nullptr) << "the TAP could not be set up";
    ASSERT_TRUE(network_test::interfaceExists("tap0"));
    ASSERT_TRUE(network_test::setInterfaceUp("tap0"));
    EXPECT_EQ(b.device.read(4), 0u) << "a TAP gives no address to adopt";
    EXPECT_EQ(b.device.read(1), 1u);
    // Writing 2 to state 1 starts the worker, without which frames from tap0 would not reach the
    // ring.
    b.device.write(1, 2);
    EXPECT_EQ(b.device.read(1), 2u);

    // 1514 bytes are a 14-byte Ethernet header and a full 1500-byte payload. The two directions
    // use different protocol numbers, and the peer listens only for 0x88B5.
    const Bytes out = testFrame(Broadcast, 0x88B5, 1514, 7);
    const Bytes in = testFrame(Broadcast, 0x88B6, 342, 9);
    RawSocketPeer peer("tap0", 0x88B5, in);
    // The peer's socket must be open before the frame goes out, or the peer would miss it.
    ASSERT_EQ(peer.nextLine(), "ready");
    b.device.send(out);
    EXPECT_EQ(peer.nextLine(), network_test::hexOf(out)) << "read byte for byte on tap0";
    EXPECT_EQ(peer.nextLine(), "sent");
    ASSERT_TRUE(b.serveUntil([&] { return !b.device.frames.empty(); })) << "nothing reached the device";
    EXPECT_EQ(b.device.frames, std::vector<Bytes>{in});
    EXPECT_EQ(b.device.threads.front(), std::this_thread::get_id()) << "delivered on the simulation thread";
    EXPECT_TRUE(b.bridge.messages.empty());

    b.device.send(Bytes(10, 0xFF));  // shorter than a frame header: the device refuses it
    EXPECT_EQ(b.texts(WarningLevel), std::vector<std::string>{prefixed("Failed to send ethernet frame, size=10")});
}

TEST(HostBridgeTap, TheOffloadWordDecidesTheVirtioNetHeader)
{
    HALVANE_NEEDS_FRESH_KERNEL();
    HALVANE_ENTER_NETWORK_NAMESPACE();
    struct Case
    {
        const char* name;
        const char* offload;
        // With the header on, 12 bytes precede each frame, the size of virtio_net_hdr_mrg_rxbuf;
        // the plain virtio_net_hdr has 10.
        unsigned long header;
    } const cases[] = {{"tapplain", "0", 0}, {"tapvnet", "16", 12}};
    for (const Case& c : cases) {
        // `offload` takes effect although it is not among the five parameters the factory lists.
        Bridge b(halvane_test::paramsOf({{"interfaceName", c.name}, {"offload", c.offload}}));
        ASSERT_NE(b.tun(), nullptr) << c.name;
        EXPECT_EQ(b.device.read(3), c.header) << "offload " << c.offload;
        EXPECT_EQ(b.device.read(2), std::stoul(c.offload));
        // State 3 follows from the offload word and cannot be set, so the write only warns.
        b.device.write(3, 1);
        EXPECT_EQ(b.texts(WarningLevel), std::vector<std::string>{prefixed("Ignore setting on state #3")});
        b.device.write(2, std::stoul(c.offload));
        EXPECT_TRUE(b.texts(InfoLevel).empty()) << "an unchanged word reconfigures nothing";
    }
}

// Whether the kernel takes the offload flags on a TAP with the virtio-net header.
bool kernelTakesOffload(unsigned long flags)
{
    const int device = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    ifreq request{};
    // `request` starts zeroed and at most IFNAMSIZ - 1 bytes are copied, so the name stays
    // terminated.
    std::strncpy(request.ifr_name, "tapprobe", IFNAMSIZ - 1);
    request.ifr_flags = IFF_TAP | IFF_NO_PI | IFF_VNET_HDR;
    // TUNSETIFF has to come first, because offloads apply to an attached device. The && chain
    // stops at the first failure, and a failed open counts as not taken.
    const bool taken =
        device >= 0 && ::ioctl(device, TUNSETIFF, &request) == 0 && ::ioctl(device, TUNSETOFFLOAD, flags) == 0;
    // The TAP is not persistent, so closing its only descriptor removes it and the next probe can
    // use the same name.
    if (device >= 0)
        ::close(device);
    return taken;
}

TEST(HostBridgeTap, TheFeatureWordKeepsOnlyTheSegmentationOffloadsTheKernelTakes)
{
    HALVANE_NEEDS_FRESH_KERNEL();
    HALVANE_ENTER_NETWORK_NAMESPACE();
    // The kernel accepts segmentation flags only together with TUN_F_CSUM, so both probes include
    // it.
    const unsigned long tso = TUN_F_CSUM | TUN_F_TSO4 | TUN_F_TSO6 | TUN_F_TSO_ECN;
    // The expected word is built from what this kernel accepts, so the test holds on kernels with
    // different offloads. The 60 passed below is 32 + 16 + 8 + 4.
    unsigned long expected = QuibBackend::VirtioNetHeader | 0x20;  // higher bits are carried along
    if (kernelTakesOffload(tso))
        expected |= QuibBackend::ReceiveTcpSegmentation;
    // UDP is probed on top of the TCP flags if those were taken, and otherwise on top of
    // checksumming alone.
    if (kernelTakesOffload((expected & QuibBackend::ReceiveTcpSegmentation ? tso : TUN_F_CSUM) | TUN_F_UFO))
        expected |= QuibBackend::ReceiveUdpFragmentation;
    Bridge b(halvane_test::paramsOf({{"interfaceName", "tapsegment"}, {"offload", "60"}}));
    ASSERT_NE(b.tun(), nullptr);
    EXPECT_EQ(b.device.read(2), expected);
    EXPECT_EQ(b.device.read(3), 12u);
}

TEST(HostBridgeTap, ANameLongerThanFifteenIsCutInTheDeviceAndInEveryMessage)
{
    HALVANE_NEEDS_FRESH_KERNEL();
    HALVANE_ENTER_NETWORK_NAMESPACE();
    // IFNAMSIZ is 16 with the terminator, so 15 of these 19 characters remain.
    Bridge b(halvane_test::paramsOf({{"interfaceName", "tap-twenty-chars-xy"}}));
    ASSERT_NE(b.tun(), nullptr);
    EXPECT_TRUE(network_test::interfaceExists("tap-twenty-char"));
    EXPECT_EQ(b.tun()->interfaceName(), "tap-twenty-char");
    // This word differs from the current one, so the device is reconfigured, and the message shows
    // the name in use.
    b.device.write(2, 4);
    EXPECT_EQ(b.texts(InfoLevel), std::vector<std::string>{prefixed("Reconfigure TAP 'tap-twenty-char'")});
}

TEST(HostBridgeTap, LoopbackCannotBeSetUpAsATapAndFramesThenDropSilently)
{
    HALVANE_NEEDS_FRESH_KERNEL();
    HALVANE_ENTER_NETWORK_NAMESPACE();
    // `lo` exists but is no TAP device, so attaching to it fails.
    Bridge b(halvane_test::paramsOf({{"interfaceName", "lo"}}));
    EXPECT_EQ(b.bridge->backend(), nullptr);
    EXPECT_EQ(b.texts(ErrorLevel), std::vector<std::string>{prefixed("Failed to setup TAP 'lo'")});
    // The failure has been reported once; a frame and a read after it must add nothing, not even
    // the message about a missing TAP device.
    const size_t before = b.bridge.messages.size();
    b.device.send(testFrame(Broadcast, 0x88B5, 60, 0));
    EXPECT_EQ(b.device.read(1), 0u);
    EXPECT_EQ(b.bridge.messages.size(), before);
}

TEST(HostBridgeTap, TheStateChannelStartsStopsAndRestartsTheNamedWorker)
{
    HALVANE_NEEDS_FRESH_KERNEL();
    HALVANE_ENTER_NETWORK_NAMESPACE();
    Bridge b(halvane_test::paramsOf({{"interfaceName", "tap0"}}));
    ASSERT_NE(b.tun(), nullptr);
    ASSERT_TRUE(network_test::setInterfaceUp("tap0"));

    b.device.write(1, 1);
    EXPECT_EQ(b.device.read(1), 1u) << "stopping a worker that never ran changes nothing";
    EXPECT_EQ(threadsNamed("KV QuibBackend"), 0);
    // Only 1 (stop) and 2 (start) are accepted here; 3 warns and leaves the worker stopped.
    b.device.write(1, 3);
    EXPECT_EQ(b.texts(WarningLevel), std::vector<std::string>{prefixed("Ignore setting on state #1")});

    b.device.write(1, 2);
    EXPECT_EQ(threadsNamed("KV QuibBackend"), 1);
    {
        const Bytes stale = testFrame(Broadcast, 0x88B6, 100, 1);
        // With protocol 0 the peer waits for no frame and sends its own at once.
        RawSocketPeer peer("tap0", 0, stale);
        ASSERT_EQ(peer.nextLine(), "ready");
        ASSERT_EQ(peer.nextLine(), "sent");
        const Clock::time_point limit = Clock::now() + std::chrono::seconds(5);
        // The kernel is deliberately not run here, so the frame stays in the ring. Without this
        // wait the restart could come before the worker has queued it, and nothing would be there
        // to discard.
        while (b.tun()->receiveRing().empty() && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_FALSE(b.tun()->receiveRing().empty()) << "the worker queued nothing";
    }
    b.device.write(1, 2);  // a restart: the queued frame is discarded
    // The count stays at one because the old worker has ended and a new one has taken its place.
    EXPECT_EQ(threadsNamedAfterJoins("KV QuibBackend", 1), 1);
    b.serveAWhile();
    EXPECT_TRUE(b.device.frames.empty()) << "a frame queued before the restart was delivered";

    // The number differs from the stale frame's, so the contents show which of the two was
    // delivered.
    const Bytes fresh = testFrame(Broadcast, 0x88B6, 100, 2);
    RawSocketPeer peer("tap0", 0, fresh);
    ASSERT_EQ(peer.nextLine(), "ready");
    ASSERT_EQ(peer.nextLine(), "sent");
    ASSERT_TRUE(b.serveUntil([&] { return !b.device.frames.empty(); }));
    EXPECT_EQ(b.device.frames, std::vector<Bytes>{fresh});

    b.device.write(1, 1);
    EXPECT_EQ(threadsNamedAfterJoins("KV QuibBackend", 0), 0) << "the stop joins the worker";
    EXPECT_EQ(b.device.read(1), 1u);
    // Stopping also clears the ring, so its blocks are freed and not kept for the next start.
    EXPECT_EQ(b.tun()->receiveRing().allocatedBlocks(), 0u);
    EXPECT_TRUE(b.tun()->receiveRing().empty());
}

TEST(HostBridgeTap, AMacVTapInterfaceOpensAsSuchAndGivesItsAddressToAdopt)
{
    HALVANE_NEEDS_FRESH_KERNEL();
    HALVANE_ENTER_NETWORK_NAMESPACE();
    // The interface has to exist before the bridge opens it by name, and it is made inside the
    // namespace.
    network_test::MacVTapInterface macvtap("mvt0");
    if (!macvtap.ready)
        GTEST_SKIP() << "no macvtap here: " << macvtap.why;
    const Bytes mac = network_test::hardwareAddress("mvt0");
    ASSERT_EQ(mac.size(), 6u);

    Bridge b(halvane_test::paramsOf({{"interfaceName", "mvt0"}}));
    ASSERT_NE(b.tun(), nullptr);
    EXPECT_TRUE(b.bridge.messages.empty());
    uint64_t expected = 0;
    // Each byte is widened before the shift, since shifting an int by 32 or 40 bits is undefined.
    // 02:00:00:00:00:01 becomes 0x010000000002.
    for (int i = 0; i < 6; ++i)
        expected |= uint64_t(mac[i]) << (8 * i);
    EXPECT_EQ(b.device.read(4), expected) << "byte 0 of the address in bits 0 to 7";
}

}  // namespace
