#pragma once

// The host side of the Ethernet controller: one packet interface carries its frames to
// and from the outside: "none" (nowhere), "pipe" (a packet server over TCP) or "quib"
// (the board's Ethernet link). HSIF owns the chosen interface, forwards the receive
// settings, the address and the multicast table to it, and loops transmitted frames
// back to the receive path itself while loopback is on.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VirtualEthernet;

namespace SMSC_NS {

class SMSC;

// One received frame: `data` belongs to the interface that made the record until its
// FreePacket.
struct rxEvent
{
    uint32_t length = 0;
    const uint8_t* data = nullptr;
    uint16_t status = 0;
};

// Where the interfaces' own texts go: nowhere.
class MsgInterface
{
public:
    enum MsgSeverity
    {
        Failure = 0,
        LostFrame = 2,
    };
    virtual ~MsgInterface() = default;
    virtual void Message(MsgSeverity, const std::string&) {}
};

class PktInterface
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // A frame waits; may be called on another thread than the simulation's.
        virtual void PacketReceived(PktInterface*) {}
        virtual VirtualEthernet* getQuibPort() = 0;
    };

    PktInterface(Listener* listener, MsgInterface* messages) : listener(listener), messages(messages) {}
    virtual ~PktInterface() = default;

    virtual void SetMAC(const unsigned char (&address)[6]) = 0;
    // Receives the complement of the controller's promiscuous bit.
    virtual void SetPromiscuous(bool filtering) = 0;
    virtual void SetReceiverEnabled(bool enabled) = 0;
    virtual void SetAllMulticasts(bool all) = 0;
    virtual void SetMulticasts(const unsigned char (&table)[8]) = 0;
    virtual bool Init(const std::string& adapter, bool promiscuous) = 0;
    virtual void Reset() = 0;
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    virtual bool SendPacket(const unsigned char* frame, unsigned length) = 0;
    virtual bool ReceivedPacketAvailable() const = 0;
    virtual uint32_t ReceivedPacketLength() const = 0;
    virtual rxEvent* ReceivedPacket() = 0;
    virtual void FreePacket(rxEvent* record) = 0;
    virtual void DoDelayedOperation() {}

protected:
    Listener* listener;
    MsgInterface* messages;
};

// An interface with no host device behind it to set up: the receive settings have no
// effect on it, and opening, starting and stopping it always succeed.
class PktWithoutHostDevice : public PktInterface
{
public:
    using PktInterface::PktInterface;

    void SetMAC(const unsigned char (&)[6]) override {}
    void SetPromiscuous(bool) override {}
    void SetReceiverEnabled(bool) override {}
    void SetAllMulticasts(bool) override {}
    void SetMulticasts(const unsigned char (&)[8]) override {}
    bool Init(const std::string&, bool) override { return true; }
    void Reset() override {}
    bool Start() override { return true; }
    void Stop() override {}
};

// No host traffic: transmitted frames are discarded, nothing is ever received.
class PktNone : public PktWithoutHostDevice
{
public:
    using PktWithoutHostDevice::PktWithoutHostDevice;

    bool SendPacket(const unsigned char*, unsigned) override { return true; }
    bool ReceivedPacketAvailable() const override { return false; }
    uint32_t ReceivedPacketLength() const override { return 0; }
    rxEvent* ReceivedPacket() override { return nullptr; }
    void FreePacket(rxEvent*) override {}
};

class HSIF
{
public:
    explicit HSIF(SMSC& owner);
    ~HSIF();

    // Selects and starts the interface of `type`; one that is unknown, or fails to
    // initialise or start, is replaced by "none" with a warning naming it.
    void Init(const std::string& type, const std::string& adapter, bool promiscuous);
    void Terminate();
    void Reset();
    // Frames of the quib interface arrive on the simulation thread and are dropped when
    // the packet memory is full.
    bool direct() const { return directDelivery; }

    void SetMAC(const unsigned char (&address)[6]) { pktif->SetMAC(address); }
    void SetPromiscuous(bool filtering) { pktif->SetPromiscuous(filtering); }
    void SetAllMulticasts(bool all) { pktif->SetAllMulticasts(all); }
    void SetMulticasts(const unsigned char (&table)[8]) { pktif->SetMulticasts(table); }
    void SetReceiverEnabled(bool enabled);
    void SetFullDuplex(bool) {}
    void SetLoopback(bool on);
    void DoDelayedOperation() { pktif->DoDelayedOperation(); }

    bool SendPacket(const unsigned char* frame, unsigned length);
    bool ReceivedPacketAvailable() const;
    uint32_t ReceivedPacketLength() const;
    rxEvent* ReceivedPacket();
    void FreePacket(rxEvent* record);

private:
    static constexpr uint32_t LoopSlots = 128;

    void fallBackToNone(const std::string& type, const char* failure);
    void discardWaitingFrames();

    SMSC& owner;
    std::unique_ptr<MsgInterface> messages;
    std::unique_ptr<PktInterface> pktif;
    bool receiverEnabled = false;
    bool loopback = false;
    // Looped-back frames, each slot's buffer reused.
    rxEvent loopRing[LoopSlots];
    std::vector<uint8_t> loopFrames[LoopSlots];
    uint32_t loopRead = 0;
    uint32_t loopWrite = 0;
    bool directDelivery = false;
};

// Up to `max` MAC addresses of the host's network interfaces that are not loopback, in
// the order the host lists them; true when at least one was found.
bool getHostMACAddresses(unsigned char (*out)[6], unsigned max);

}  // namespace SMSC_NS
