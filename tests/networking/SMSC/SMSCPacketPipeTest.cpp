// The controller's packet pipe against a real packet server over a loopback TCP
// connection: the setup messages at reset, frames in both directions, the welcome that
// data must wait for, malformed messages, and the adapters that leave the controller
// with no host traffic.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "Components/networking/SMSC/SMSCPacketPipe.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "networking/ControllerRig.h"
#include "networking/PacketServer.h"
#include "support/RecordingReports.h"

namespace {

using controller_test::Bytes;
using controller_test::Controller;
using controller_test::frameOf;
using controller_test::hexOf;
using controller_test::PacketServer;

// The host interface variable for the length of a test.
struct InterfaceVariable
{
    explicit InterfaceVariable(const std::string& value)
    {
        EXPECT_TRUE(fab::set_env_non_empty_value("PLINTOR_SMSC_INTERFACE", value.c_str()));
    }
    ~InterfaceVariable() { fab::unset_env("PLINTOR_SMSC_INTERFACE"); }
};

std::string setupMessage(uint8_t receiveEnabled, const std::string& macHex)
{
    return "53011c00"
           "01000000"
           "1c000000"
           "00" +
           std::string(receiveEnabled ? "01" : "00") + "00" + "0000000000000000" + macHex + "000000";
}

std::string dataMessage(uint16_t status, const Bytes& frame)
{
    const std::size_t payload = frame.size() + 2;
    return hexOf({0x53, 0x03, uint8_t(payload), uint8_t(payload >> 8), uint8_t(status), uint8_t(status >> 8)}) +
           hexOf(frame);
}

const std::string Welcome = "53020c00"
                            "01000000"
                            "0c000000"
                            "00000000";

// Runs the simulation thread's pending work until the receive FIFO holds a packet; the
// listener thread hands frames over in its own time.
bool awaitReceivedFrame(Controller& controller)
{
    for (int attempt = 0; attempt < 10000; ++attempt) {
        controller.scheduler.runFor(0);
        if (controller.rxFifoHead() != 0x80)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(SMSCPacketPipe, SetupsAtResetThenFramesBothWays)
{
    PacketServer server;
    ASSERT_NE(server.port, 0);
    InterfaceVariable variable("pipe:127.0.0.1:" + std::to_string(server.port));
    Controller controller(Controller::Settings{{"enabled", "true"}, {"mac_address", "12:34:56:78:9a:bc"}});
    controller.start();
    EXPECT_EQ(server.read(32), setupMessage(0, "000000000000"));
    EXPECT_EQ(server.read(32), setupMessage(0, "123456789abc"));

    controller.selectBank(0);
    controller.write(0, 0x0001);
    const Bytes outgoing = frameOf(60, 1);
    controller.transmit(outgoing);
    EXPECT_EQ(server.read(66), dataMessage(0, outgoing));

    // Data before the welcome is not taken, nor after a welcome too short to be one;
    // after a welcome, only data messages that hold a status word are.
    server.send(dataMessage(0, frameOf(60, 2)));
    server.send("5302040001000000");
    server.send(dataMessage(0, frameOf(60, 4)));
    server.send(Welcome);
    server.send("53030100aa");
    const Bytes incoming = frameOf(61, 3);
    server.send(dataMessage(0x0800, incoming));
    ASSERT_TRUE(awaitReceivedFrame(controller));
    const Controller::Received received = controller.receive();
    EXPECT_EQ(received.status, 0x1800) << "the server's status word, with the odd-length bit";
    EXPECT_EQ(received.frame, incoming);
    EXPECT_EQ(controller.rxFifoHead(), 0x80u);

    // A change of the receive settings sends the whole record again.
    controller.selectBank(0);
    controller.write(5, 0x01, 1);
    EXPECT_EQ(server.read(32), setupMessage(1, "123456789abc"));
    testing::internal::CaptureStdout();
    controller.smsc->disconnect();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Connection Closed.\n");
    EXPECT_TRUE(controller.messages.empty());
}

TEST(SMSCPacketPipe, AdaptersThatCannotWorkLeaveNoHostTraffic)
{
    struct Case
    {
        std::string variable;
        std::string warning;  // empty: none expected
    } const cases[] = {
        {"pipe", "packet interface \"pipe\" could not be initialised; using \"none\""},
        {"pipe:80", "packet interface \"pipe\" could not be initialised"},
        {"pipe:127.0.0.1:1023", "could not be initialised"},
        {"pipe:65536", "could not be initialised"},
        {"pipe:127.0.0.1:1", "could not be initialised"},
        {"tap0", "unknown packet interface \"tap0\"; using \"none\""},
        {"", "unknown packet interface \"\""},
        {"none", ""},
    };
    for (const Case& c : cases) {
        InterfaceVariable variable(c.variable);
        Controller controller;
        controller.start();
        controller.selectBank(0);
        controller.write(0, 0x0001);
        controller.transmit(frameOf(60));
        EXPECT_TRUE(controller.bridge.received.empty()) << c.variable;
        if (c.warning.empty()) {
            EXPECT_TRUE(controller.messages.empty()) << c.variable;
        } else {
            ASSERT_EQ(controller.messages.size(), 1u) << c.variable;
            EXPECT_NE(controller.messages[0].find(c.warning), std::string::npos) << controller.messages[0];
        }
    }
}

TEST(SMSCPacketPipe, RefusedConnectionFallsBackWithAWarning)
{
    int port = 0;
    {
        PacketServer closed;
        port = closed.port;
    }
    InterfaceVariable variable("pipe:" + std::to_string(port));
    Controller controller;
    const halvane_test::InstalledReports reports;
    controller.start();
    const std::string reported = reports.lines();
    EXPECT_EQ(reported.rfind("Warning: packet pipe: Failed to connect to port " + std::to_string(port) + ". Error=", 0),
              0u)
        << reported;
    ASSERT_EQ(controller.messages.size(), 1u);
    EXPECT_NE(controller.messages[0].find("\"pipe\" could not be started; using \"none\""), std::string::npos);
}

// The message reader on its own, over a real connection.
TEST(PacketPipeMessages, StreamAssemblesMessagesAndRefusesOversizedOnes)
{
    PacketServer server;
    SMSC_NS::ClientSock sock("127.0.0.1", uint16_t(server.port));
    ASSERT_TRUE(sock.Connect());
    SMSC_NS::InternalPacketStream stream(sock);
    SMSC_NS::InternalPacket message;
    for (const char* byte : {"53", "05", "00", "00"})
        server.send(byte);
    ASSERT_TRUE(stream.GetPacket(message));
    EXPECT_EQ(message.PacketLength(), 4u);
    EXPECT_TRUE(message.InSync());
    EXPECT_EQ(message.PacketType(), 0u) << "type 5 is none";
    server.send("5403fa07");  // 2042-byte payload, out of sync
    server.send(std::string(2 * 2042, 'e'));
    ASSERT_TRUE(stream.GetPacket(message));
    EXPECT_EQ(message.PacketLength(), 2046u);
    EXPECT_FALSE(message.InSync());
    server.send("5303fd07");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(stream.GetPacket(message));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Message too long at 2049. Only space for 2048\n");
    server.close();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(stream.GetPacket(message));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Connection Closed.\n");
}

TEST(PacketPipeMessages, DataAndSetupMessagesHaveTheWireLayout)
{
    const Bytes frame = frameOf(1514);
    const SMSC_NS::DataPacket data(0, frame.size(), frame.data());
    ASSERT_EQ(data.PacketLength(), 1520u);
    EXPECT_EQ(hexOf(Bytes(data.Packet(), data.Packet() + 6)), "5303ec050000");
    EXPECT_EQ(data.DataLength(), 1514);
    EXPECT_EQ(Bytes(data.Data(), data.Data() + 1514), frame);
    SMSC_NS::sClientSetup setup;
    setup.length = 24;
    SMSC_NS::ClientSetupPacket message;
    EXPECT_THROW(message.SetClientSetup(setup), SMSC_NS::ClientSetupSizeError);
}

}  // namespace
