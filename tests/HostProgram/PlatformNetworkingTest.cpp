// The platform's two network cards, the Ethernet controller and the virtio card (over its
// MMIO transport), as a guest program drives them, each through its host bridge's
// user-mode networking: host core 0 sends frames it lays out itself (an ARP request for the
// gateway, an ICMP echo request to it, a UDP datagram to a server this test runs on
// 127.0.0.1) and prints every frame it receives in hex on uart0. The test builds the
// frames, so that the datagram names its server's port, and reads the answers back byte
// for byte. Loopback is open to the back end for this run only.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DemoRun.h"
#include "support/TestPaths.h"

using halvane_test::buildPath;

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes GuestMac = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
const Bytes GuestIp = {172, 20, 51, 1};    // the first address the back end hands out
const Bytes GatewayIp = {172, 20, 51, 254};  // the default subnet's gateway
const Bytes LoopbackIp = {127, 0, 0, 1};
constexpr unsigned GuestPort = 40000;
// Every frame has an even length: the guest reads the data words of a frame, not the
// odd byte that the controller keeps in its control word.
const std::string Question = "halvane guest asks";
const std::string Answer = "host server answers!";

void put16(Bytes& bytes, unsigned value)
{
    bytes.push_back(uint8_t(value >> 8));
    bytes.push_back(uint8_t(value));
}

void append(Bytes& bytes, const Bytes& more)
{
    bytes.reserve(bytes.size() + more.size());
    std::copy(more.begin(), more.end(), std::back_inserter(bytes));
}

unsigned checksum(const Bytes& bytes, size_t from, size_t to)
{
    uint32_t sum = 0;
    for (size_t i = from; i < to; i += 2)
        sum += uint32_t(bytes[i]) << 8 | (i + 1 < to ? bytes[i + 1] : 0);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return ~sum & 0xFFFF;
}

// An Ethernet header to the gateway, whose address the guest fills in from the ARP
// answer, or to everyone.
Bytes ethernet(bool broadcast, unsigned type)
{
    Bytes frame(6, broadcast ? 0xFF : 0x00);
    append(frame, GuestMac);
    put16(frame, type);
    return frame;
}

// An IPv4 packet with its header checksum.
Bytes ipv4(const Bytes& destination, unsigned protocol, const Bytes& payload)
{
    Bytes packet = ethernet(false, 0x0800);
    const size_t start = packet.size();
    append(packet, {0x45, 0x00});
    put16(packet, unsigned(20 + payload.size()));
    append(packet, {0x12, 0x34, 0x40, 0x00, 64, uint8_t(protocol), 0, 0});
    append(packet, GuestIp);
    append(packet, destination);
    const unsigned sum = checksum(packet, start, start + 20);
    packet[start + 10] = uint8_t(sum >> 8);
    packet[start + 11] = uint8_t(sum);
    append(packet, payload);
    return packet;
}

Bytes arpRequest()
{
    Bytes frame = ethernet(true, 0x0806);
    append(frame, {0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x01});
    append(frame, GuestMac);
    append(frame, GuestIp);
    append(frame, Bytes(6, 0));
    append(frame, GatewayIp);
    return frame;
}

Bytes echoRequest()
{
    Bytes icmp = {8, 0, 0, 0, 0x0B, 0xAD, 0x00, 0x01};
    for (char c : std::string("echo from the guest!"))
        icmp.push_back(uint8_t(c));
    const unsigned sum = checksum(icmp, 0, icmp.size());
    icmp[2] = uint8_t(sum >> 8);
    icmp[3] = uint8_t(sum);
    return ipv4(GatewayIp, 1, icmp);
}

Bytes datagram(unsigned serverPort)
{
    Bytes udp;
    put16(udp, GuestPort);
    put16(udp, serverPort);
    put16(udp, unsigned(8 + Question.size()));
    put16(udp, 0);  // no checksum
    udp.insert(udp.end(), Question.begin(), Question.end());
    return ipv4(LoopbackIp, 17, udp);
}

std::string recordData(const std::string& label, const Bytes& record)
{
    std::ostringstream text;
    text << label << ":\n";
    for (size_t i = 0; i < record.size(); i += 8) {
        uint64_t word = 0;
        for (size_t b = 0; b < 8 && i + b < record.size(); ++b)
            word |= uint64_t(record[i + b]) << (8 * b);
        char line[40];
        std::snprintf(line, sizeof line, "        .dword 0x%016llx\n", static_cast<unsigned long long>(word));
        text << line;
    }
    return text.str();
}

// Prints the byte in r4 as two hex digits through the table, then r4 is free.
std::string printHexOfR4(const std::string& tag)
{
    return "        add r4, r4, r4\n"
           "        mov r9, #hex\n"
           "        add r9, r9, r4\n"
           "        ld1 r4, [r9]\n" +
           std::string("full_a_") + tag + ": ld4 r5, [r1, #0x18]\n"
           "        and r5, r5, #0x20\n"
           "        cmp r5, #0\n"
           "        bne full_a_" + tag + "\n"
           "        st4 r4, [r1]\n"
           "        ld1 r4, [r9, #1]\n"
           "full_b_" + tag + ": ld4 r5, [r1, #0x18]\n"
           "        and r5, r5, #0x20\n"
           "        cmp r5, #0\n"
           "        bne full_b_" + tag + "\n"
           "        st4 r4, [r1]\n";
}

std::string printChar(const std::string& tag, char c)
{
    return "        mov r4, #" + std::to_string(int(c)) + "\n" + "full_" + tag + ": ld4 r5, [r1, #0x18]\n" +
           "        and r5, r5, #0x20\n        cmp r5, #0\n        bne full_" + tag + "\n        st4 r4, [r1]\n";
}

// What differs between the two network cards a guest drives: how it sets the card up,
// lays out and sends a frame, waits for a received one and reads and releases it. The
// guest's registers: r1 uart0, r3 the card, r4 to r9 the current frame (r6 the byte
// index, r7 the frame's length), r10 and r11 the card's own.
struct GuestCard
{
    const char* name;
    std::vector<std::string> parameters;
    std::string (*setup)();
    // The frame as the card takes it from memory, and where in that the frame starts.
    Bytes (*record)(Bytes frame);
    size_t frameStart;
    std::string (*send)(const std::string& label, const Bytes& record);
    // Waits for a received frame, its length into r7; gives up at timeout_<tag>.
    std::string (*await)(const std::string& tag);
    // Byte r6 of the received frame into r4 (r2, r5 and r9 are free).
    const char* loadByte;
    // Gives the received frame back to the card.
    std::string (*release)();
};

// --- The Ethernet controller, through its packet memory.

std::string controllerSetup()
{
    return "        mov r3, #0x40100000     ; the Ethernet controller\n"
           "        mov r2, #0\n        st2 r2, [r3, #14]       ; bank 0\n"
           "        mov r2, #0x0081\n        st2 r2, [r3]            ; TCR: transmit, pad\n"
           "        mov r2, #0x0302\n        st2 r2, [r3, #4]        ; RCR: receive, strip CRC, every address\n"
           "        mov r2, #2\n        st2 r2, [r3, #14]       ; bank 2\n";
}

// The controller's transmit record: status and byte count, the frame padded to 60 bytes
// and to whole words, and the control word (and two bytes of padding).
Bytes controllerRecord(Bytes frame)
{
    frame.resize(std::max<size_t>(60, (frame.size() + 3) / 4 * 4), 0);
    Bytes record = {0, 0, uint8_t(frame.size() + 6), uint8_t((frame.size() + 6) >> 8)};
    append(record, frame);
    append(record, {0, 0, 0, 0});
    return record;
}

std::string controllerSend(const std::string& label, const Bytes& record)
{
    return "        mov r2, #0x20\n"
           "        st1 r2, [r3]            ; MMU: allocate\n"
           "alloc_" + label + ": ld1 r2, [r3, #3]  ; ARR\n"
           "        and r5, r2, #0x80\n"
           "        cmp r5, #0\n"
           "        bne alloc_" + label + "\n"
           "        st1 r2, [r3, #2]        ; PNR\n"
           "        mov r2, #0x4000\n"
           "        st2 r2, [r3, #6]        ; POINTER: transmit area, auto-increment\n"
           "        mov r6, #" + label + "\n"
           "        mov r7, #" + std::to_string(record.size() / 4) + "\n"
           "copy_" + label + ": ld4 r2, [r6]\n"
           "        st4 r2, [r3, #8]        ; DATA\n"
           "        add r6, r6, #4\n"
           "        sub r7, r7, #1\n"
           "        cmp r7, #0\n"
           "        bne copy_" + label + "\n"
           "        mov r2, #0xC0\n"
           "        st1 r2, [r3]            ; MMU: enqueue\n";
}

std::string controllerAwait(const std::string& tag)
{
    return "        mov r8, #0x100000       ; polls before giving up\n"
           "wait_" + tag + ": sub r8, r8, #1\n"
           "        cmp r8, #0\n"
           "        beq timeout_" + tag + "\n"
           "        ld1 r2, [r3, #5]        ; RX FIFO\n"
           "        and r2, r2, #0x80       ; empty\n"
           "        cmp r2, #0\n"
           "        bne wait_" + tag + "\n"
           "        mov r2, #0xE000\n"
           "        st2 r2, [r3, #6]        ; POINTER: receive area, auto-increment, read\n"
           "        ld2 r2, [r3, #8]        ; status\n"
           "        ld2 r7, [r3, #8]        ; byte count\n"
           "        and r7, r7, #0x7FF\n"
           "        sub r7, r7, #6\n";
}

std::string controllerRelease()
{
    return "        mov r2, #0x80\n"
           "        st1 r2, [r3]            ; MMU: remove and release the received frame\n";
}

// --- The virtio network card, over its MMIO transport: a split ring of four entries for
// each queue, one receive buffer posted again after each frame, a transmit descriptor
// per frame. r10 counts the frames received, r11 those sent.

constexpr uint64_t VirtioRings = 0x80200000;    // each ring part on a page of its own
constexpr uint64_t VirtioReceiveBuffer = 0x80210000;
constexpr unsigned VirtioBufferBytes = 2048;
constexpr unsigned VirtioHeaderBytes = 12;      // the header of a version 1 device

std::string addressText(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// Queue q's descriptors, driver ring and device ring.
uint64_t virtioDescriptors(unsigned queue)
{
    return VirtioRings + 0x3000 * queue;
}
uint64_t virtioDriverRing(unsigned queue)
{
    return virtioDescriptors(queue) + 0x1000;
}
uint64_t virtioDeviceRing(unsigned queue)
{
    return virtioDescriptors(queue) + 0x2000;
}

// r2 = the address of ring entry (`count` & 3) of the driver ring in r9.
std::string virtioRingEntry(const char* count)
{
    return std::string("        and r2, ") + count + ", #3\n"
           "        add r2, r2, r2\n"
           "        add r2, r2, r9\n";
}

std::string virtioQueue(unsigned queue)
{
    std::string code = "        mov r2, #" + std::to_string(queue) + "\n        st4 r2, [r3, #0x30]     ; QueueSel\n"
                       "        mov r2, #4\n        st4 r2, [r3, #0x38]     ; QueueNum\n";
    const struct
    {
        uint64_t address;
        unsigned offset;
    } parts[] = {{virtioDescriptors(queue), 0x80}, {virtioDriverRing(queue), 0x90}, {virtioDeviceRing(queue), 0xA0}};
    for (const auto& part : parts)
        code += "        mov r2, #" + addressText(part.address) + "\n        st4 r2, [r3, #" + addressText(part.offset) +
                "]\n        mov r2, #0\n        st4 r2, [r3, #" + addressText(part.offset + 4) + "]\n";
    return code + "        mov r2, #1\n        st4 r2, [r3, #0x44]     ; QueueReady\n";
}

// Offers the receive buffer (descriptor 0 of queue 0) once more.
std::string virtioPostReceive()
{
    return "        mov r9, #" + addressText(virtioDriverRing(0)) + "\n" + virtioRingEntry("r10") +
           "        mov r5, #0\n"
           "        st2 r5, [r2, #4]\n"
           "        add r2, r10, #1\n"
           "        st2 r2, [r9, #2]        ; the driver ring's index\n"
           "        mov r2, #0\n"
           "        st4 r2, [r3, #0x50]     ; QueueNotify: receive\n";
}

std::string virtioSetup()
{
    return "        mov r3, #0x40400000     ; the virtio network card\n"
           "        mov r2, #0\n        st4 r2, [r3, #0x70]     ; Status: reset\n"
           "        mov r2, #3\n        st4 r2, [r3, #0x70]     ; Status: acknowledge, driver\n"
           "        mov r2, #1\n        st4 r2, [r3, #0x24]     ; DriverFeaturesSel: bits 32 to 63\n"
           "        st4 r2, [r3, #0x20]     ; DriverFeatures: VERSION_1 alone\n"
           "        mov r2, #0x0B\n        st4 r2, [r3, #0x70]     ; Status: features OK\n"
           "        ld4 r2, [r3, #0x70]\n"
           "        and r2, r2, #0x08\n"
           "        cmp r2, #0\n"
           "        beq refused\n" +
           virtioQueue(0) + virtioQueue(1) +
           "        mov r2, #0x0F\n        st4 r2, [r3, #0x70]     ; Status: driver OK\n"
           "        ld4 r2, [r3, #0x70]\n"
           "        and r2, r2, #0x40       ; needs reset\n"
           "        cmp r2, #0\n"
           "        bne refused\n"
           "        mov r9, #" + addressText(virtioDescriptors(0)) + "\n"
           "        mov r2, #" + addressText(VirtioReceiveBuffer) + "\n"
           "        st8 r2, [r9]\n"
           "        mov r2, #" + std::to_string(VirtioBufferBytes) + "\n"
           "        st4 r2, [r9, #8]\n"
           "        mov r2, #2\n"
           "        st2 r2, [r9, #12]       ; the device writes it\n"
           "        mov r10, #0\n"
           "        mov r11, #0\n" +
           virtioPostReceive() +
           "        b ready\n"
           "refused: mov r0, #10\n"
           "        svc #0\n"
           "ready:\n";
}

// The virtio header (no offload asked for) and the frame.
Bytes virtioRecord(Bytes frame)
{
    Bytes record(VirtioHeaderBytes, 0);
    append(record, frame);
    return record;
}

std::string virtioSend(const std::string& label, const Bytes& record)
{
    return "        mov r9, #" + addressText(virtioDescriptors(1)) + "\n"
           "        mov r2, #" + label + "\n"
           "        st8 r2, [r9]\n"
           "        mov r2, #" + std::to_string(record.size()) + "\n"
           "        st4 r2, [r9, #8]\n"
           "        mov r2, #0\n"
           "        st2 r2, [r9, #12]       ; the device reads it\n"
           "        mov r9, #" + addressText(virtioDriverRing(1)) + "\n" + virtioRingEntry("r11") +
           "        mov r5, #0\n"
           "        st2 r5, [r2, #4]\n"
           "        add r11, r11, #1\n"
           "        st2 r11, [r9, #2]       ; the driver ring's index\n"
           "        mov r2, #1\n"
           "        st4 r2, [r3, #0x50]     ; QueueNotify: transmit\n";
}

std::string virtioAwait(const std::string& tag)
{
    return "        mov r8, #0x100000       ; polls before giving up\n"
           "        mov r9, #" + addressText(virtioDeviceRing(0)) + "\n"
           "wait_" + tag + ": sub r8, r8, #1\n"
           "        cmp r8, #0\n"
           "        beq timeout_" + tag + "\n"
           "        ld2 r2, [r9, #2]        ; the device ring's index\n"
           "        cmp r2, r10\n"
           "        beq wait_" + tag + "\n"
           "        and r2, r10, #3\n"
           "        add r2, r2, r2\n"
           "        add r2, r2, r2\n"
           "        add r2, r2, r2\n"
           "        add r2, r2, r9\n"
           "        ld4 r7, [r2, #8]        ; the bytes written\n"
           "        sub r7, r7, #" + std::to_string(VirtioHeaderBytes) + "\n"
           "        add r10, r10, #1\n";
}

const std::string VirtioLoadByte = "        mov r9, #" + addressText(VirtioReceiveBuffer) + "\n" +
                                   "        add r9, r9, r6\n" +
                                   "        ld1 r4, [r9, #" + std::to_string(VirtioHeaderBytes) + "]\n";

const GuestCard NetworkCards[] = {
    {"EthernetController",
     {"board.smsc_91c111.enabled=1", "board.hostbridge.userNetworking=1"},
     controllerSetup,
     controllerRecord,
     4,
     controllerSend,
     controllerAwait,
     "        ld1 r4, [r3, #8]        ; DATA\n",
     controllerRelease},
    {"VirtioCard",
     {"board.virtio_net.enabled=1", "board.virtio_net.hostbridge.userNetworking=1"},
     virtioSetup,
     virtioRecord,
     VirtioHeaderBytes,
     virtioSend,
     virtioAwait,
     VirtioLoadByte.c_str(),
     virtioPostReceive},
};

void PrintTo(const GuestCard& card, std::ostream* out)
{
    *out << card.name;
}

// Waits for a received frame, prints it as "rx <hex>" and releases it; the first one's
// source address becomes the destination of the frames still to send.
std::string receive(const GuestCard& card, const std::string& tag, int failure, bool learnGateway)
{
    std::string code = card.await(tag) + "        mov r6, #0\n" + printChar("r_" + tag, 'r') +
                       printChar("x_" + tag, 'x') + printChar("s_" + tag, ' ') + "byte_" + tag +
                       ": cmp r6, r7\n"
                       "        bhs done_" + tag + "\n" + card.loadByte;
    if (learnGateway) {
        const std::string at = std::to_string(card.frameStart);
        code += "        sub r2, r6, #6\n"
                "        cmp r2, #6\n"
                "        bhs keep_" + tag + "\n"
                "        mov r9, #echo\n"
                "        add r9, r9, r2\n"
                "        st1 r4, [r9, #" + at + "]\n"
                "        mov r9, #udp\n"
                "        add r9, r9, r2\n"
                "        st1 r4, [r9, #" + at + "]\n"
                "keep_" + tag + ":\n";
    }
    code += printHexOfR4("h_" + tag) +
            "        add r6, r6, #1\n"
            "        b byte_" + tag + "\n"
            "done_" + tag + ":\n" + printChar("n_" + tag, '\n') + card.release() +
            "        b over_" + tag + "\n"
            "timeout_" + tag + ": mov r0, #" + std::to_string(failure) + "\n"
            "        svc #0\n"
            "over_" + tag + ":\n";
    return code;
}

std::string hexTable()
{
    std::string text = "hex:\n";
    static const char digits[] = "0123456789abcdef";
    for (unsigned word = 0; word < 64; ++word) {
        uint64_t value = 0;
        for (unsigned i = 0; i < 4; ++i) {
            const unsigned byte = word * 4 + i;
            value |= uint64_t(uint8_t(digits[byte >> 4])) << (16 * i);
            value |= uint64_t(uint8_t(digits[byte & 15])) << (16 * i + 8);
        }
        char line[40];
        std::snprintf(line, sizeof line, "        .dword 0x%016llx\n", static_cast<unsigned long long>(value));
        text += line;
    }
    return text;
}

std::string guestProgram(const GuestCard& card, unsigned serverPort)
{
    std::string text = "        .org 0x80000000\n"
                       "start:  mov r1, #0x1A510000     ; uart0\n"
                       "        mov r2, #17\n        st4 r2, [r1, #0x24]\n"
                       "        mov r2, #23\n        st4 r2, [r1, #0x28]\n"
                       "        mov r2, #0x70\n        st4 r2, [r1, #0x2C]\n"
                       "        mov r2, #0x301\n        st4 r2, [r1, #0x30]\n" +
                       card.setup();
    const Bytes arp = card.record(arpRequest()), echo = card.record(echoRequest()),
                udp = card.record(datagram(serverPort));
    text += card.send("arp", arp) + receive(card, "arp", 11, true);
    text += card.send("echo", echo) + receive(card, "echo", 12, false);
    text += card.send("udp", udp) + receive(card, "udp", 13, false);
    text += "        mov r0, #0\n        svc #0\n";
    text += recordData("arp", arp) + recordData("echo", echo) + recordData("udp", udp);
    return text + hexTable();
}

// The frames the guest printed, in order.
std::vector<Bytes> receivedFrames(const std::string& output)
{
    std::vector<Bytes> frames;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("rx ", 0) != 0)
            continue;
        Bytes frame;
        for (size_t i = 3; i + 1 < line.size(); i += 2)
            frame.push_back(uint8_t(std::stoul(line.substr(i, 2), nullptr, 16)));
        frames.push_back(frame);
    }
    return frames;
}

Bytes slice(const Bytes& bytes, size_t from, size_t count)
{
    if (from + count > bytes.size())
        return {};
    return Bytes(bytes.begin() + long(from), bytes.begin() + long(from + count));
}

unsigned get16(const Bytes& bytes, size_t at)
{
    return at + 2 <= bytes.size() ? unsigned(bytes[at]) << 8 | bytes[at + 1] : 0;
}

// One UDP server on 127.0.0.1: answers the first datagram with Answer.
class EchoServer
{
public:
    EchoServer()
    {
        socketFd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        worker = std::thread([this] { serve(); });
    }
    ~EchoServer()
    {
        stopping = true;
        worker.join();
        close(socketFd);
    }

    unsigned port = 0;
    std::string question() const
    {
        std::lock_guard<std::mutex> hold(lock);
        return asked;
    }

private:
    void serve()
    {
        pollfd wait{socketFd, POLLIN, 0};
        while (!stopping) {
            if (poll(&wait, 1, 100) <= 0)
                continue;
            char buffer[2048];
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            const ssize_t got = recvfrom(socketFd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &length);
            if (got < 0)
                continue;
            {
                std::lock_guard<std::mutex> hold(lock);
                asked.assign(buffer, size_t(got));
            }
            sendto(socketFd, Answer.data(), Answer.size(), 0, reinterpret_cast<sockaddr*>(&peer), length);
        }
    }

    int socketFd = -1;
    std::atomic<bool> stopping{false};
    mutable std::mutex lock;
    std::string asked;
    std::thread worker;
};

// The guest program on `card` against `server`, with host loopback open to the back end
// or not, on the launcher of `build`.
HostRun runGuest(const GuestCard& card, const EchoServer& server, bool allowLoopback, LauncherBuild build)
{
    const Scratch folder("halvane-networking");
    const std::string program = assembledProgram(folder, "network", guestProgram(card, server.port));
    std::vector<std::string> arguments = demoArguments();
    if (program.empty() || arguments.empty())
        return HostRun{};
    for (std::string& argument : arguments)
        if (argument.rfind("--application=host.cluster0.cpu0=", 0) == 0)
            argument = "--application=host.cluster0.cpu0=" + program;
    for (const std::string& parameter : card.parameters)
        arguments.push_back("--parameter=" + parameter);
    std::string words;
    for (const std::string& argument : arguments)
        words += " " + quoted(argument);
    return runHostCommand("cd " + folder.path() + " && env -u PLINTOR_USERNET_ALLOW_LOOPBACK " +
                          platformLauncherCommand(build, allowLoopback ? "PLINTOR_USERNET_ALLOW_LOOPBACK=1" : "") +
                          words);
}

class PlatformNetworking : public testing::TestWithParam<GuestCard>
{
};

TEST_P(PlatformNetworking, AGuestsArpIcmpAndUdpThroughTheCardAreAnsweredByTheUserModeBackEnd)
{
    EchoServer server;
    const HostRun run = runGuest(GetParam(), server, true, LauncherBuild::Instrumented);
    // 10: the card refused its set-up; 11 to 13: no answer to the ARP request, the echo request or the datagram.
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<Bytes> frames = receivedFrames(run.output);
    ASSERT_EQ(frames.size(), 3u) << run.output;

    const Bytes& arp = frames[0];
    EXPECT_EQ(get16(arp, 12), 0x0806u) << run.output;
    EXPECT_EQ(get16(arp, 20), 2u) << "an ARP reply";
    EXPECT_EQ(slice(arp, 28, 4), GatewayIp);
    EXPECT_EQ(slice(arp, 32, 6), GuestMac);
    EXPECT_EQ(slice(arp, 38, 4), GuestIp);

    const Bytes request = echoRequest();
    const Bytes& echo = frames[1];
    EXPECT_EQ(get16(echo, 12), 0x0800u) << run.output;
    EXPECT_EQ(echo.size() >= 23 ? echo[23] : 0, 1) << "ICMP";
    EXPECT_EQ(slice(echo, 26, 4), GatewayIp);
    EXPECT_EQ(slice(echo, 30, 4), GuestIp);
    EXPECT_EQ(echo.size() >= 35 ? echo[34] : 0xFF, 0) << "an echo reply";
    EXPECT_EQ(slice(echo, 38, request.size() - 38), slice(request, 38, request.size() - 38))
        << "identifier, sequence number and data come back";

    const Bytes& udp = frames[2];
    EXPECT_EQ(server.question(), Question);
    EXPECT_EQ(udp.size() >= 23 ? udp[23] : 0, 17) << "UDP\n" << run.output;
    EXPECT_EQ(slice(udp, 26, 4), LoopbackIp);
    EXPECT_EQ(slice(udp, 30, 4), GuestIp);
    EXPECT_EQ(get16(udp, 34), server.port);
    EXPECT_EQ(get16(udp, 36), GuestPort);
    EXPECT_EQ(get16(udp, 38), 8 + Answer.size());
    const Bytes answer = slice(udp, 42, Answer.size());
    EXPECT_EQ(std::string(answer.begin(), answer.end()), Answer);
}

// The same guest on the same card as above, but that the back end refuses its datagram (as
// the user-mode stack's own tests check under the sanitizers): the release build's
// launcher, as the guest's wait for an answer that does not come polls the Ethernet
// controller a million times.
TEST_P(PlatformNetworking, WithoutLoopbackAllowedTheDatagramToTheHostsLoopbackGoesNowhere)
{
    EchoServer server;
    const HostRun run = runGuest(GetParam(), server, false, LauncherBuild::Release);
    EXPECT_EQ(run.exitCode, 13) << "the datagram unanswered\n" << run.output;
    EXPECT_EQ(receivedFrames(run.output).size(), 2u) << run.output;
    EXPECT_EQ(server.question(), "");
}

INSTANTIATE_TEST_SUITE_P(Cards, PlatformNetworking, testing::ValuesIn(NetworkCards),
                         [](const testing::TestParamInfo<GuestCard>& info) { return std::string(info.param.name); });

}  // namespace
