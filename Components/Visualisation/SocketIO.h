#pragma once

// The TCP server of a terminal, run by its listener thread: it binds the first free
// port from a start port on, accepts one client at a time (a newer client replaces the
// connected one) and moves bytes between the client and two rings. The simulation
// thread meets it only in the rings and a few atomic words.
//
// It listens on 127.0.0.1 unless KV_TELNET_ALLOW_REMOTE_CONNECTION is true: the
// console takes no login, so remote peers are let in only when the user says so.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "Components/Visualisation/DataFifo.h"

class SocketIO
{
public:
    // Told of the listener thread's client events; every call is made on that thread.
    class EventHandler
    {
    public:
        virtual ~EventHandler() {}
        // Right after a client was accepted.
        virtual void Connected(int socket) { (void)socket; }
        // Before the client's socket is closed.
        virtual void Disconnected() {}
        // The most bytes a filter holds back between chunks.
        static constexpr uint32_t HoldLimit = 512;
        // How many bytes of earlier chunks the filter holds back now (a command begun).
        virtual uint32_t RxHeld() const { return 0; }
        // May rewrite a received chunk in place, in a buffer with room for RxHeld() more
        // bytes; returns how many bytes to keep, at most the chunk and those held.
        virtual uint32_t RxFilter(uint8_t* data, uint32_t length)
        {
            (void)data;
            return length;
        }
        // The byte the client is sent twice where the ring holds it once (telnet's IAC),
        // or -1 for none.
        virtual int TxDoubled() const { return -1; }
        // The byte the client is not sent yet, nor anything after it, or -1 for none: one
        // the client could read two ways until it tells what it is.
        virtual int TxHeld() const { return -1; }
    };

    static constexpr const char* AllowRemoteVariable = "KV_TELNET_ALLOW_REMOTE_CONNECTION";
    static constexpr uint32_t PortsPerSearch = 1000;

    SocketIO(const std::string& name, uint32_t ringSize);
    ~SocketIO();
    SocketIO(const SocketIO&) = delete;
    SocketIO& operator=(const SocketIO&) = delete;

    // Null reinstalls the handler that does nothing.
    void SetUpper(EventHandler* handler);
    void SetPort(uint16_t port) { startPort = port; }
    uint16_t GetPort() const { return boundPort.load(std::memory_order_acquire); }
    bool IsConnected() const { return connSocket.load(std::memory_order_relaxed) != -1; }
    // Also wakes the listener thread from its wait for a client, so that it ends at once.
    void quit();
    // Whether quit was asked: a handler's wait on the listener thread ends then.
    bool quitting() const { return quitRequested.load(std::memory_order_relaxed); }
    // -1 while none is open. It reads as ready when a newer client waits and once quit was
    // asked, so that a handler's wait on the listener thread can end at either.
    int listeningSocket() const { return listenSocket.load(std::memory_order_relaxed); }
    void setQuiet(bool on) { quiet = on; }
    // The address the port search binds: loopback unless remote clients are allowed.
    bool allowsRemoteConnections() const { return allowRemote; }

    // A started program the loop reaps, without waiting, once it has ended.
    void watchChild(pid_t child) { childPid.store(child, std::memory_order_relaxed); }

    // The listener thread's body; returns after quit.
    void run();
    // 0 listening, 1 bind or listen failed, 2 no socket could be created.
    int try_open_connection(uint32_t port);
    void OpenConnection();
    void CheckForConnection();
    void CheckSocket();
    void CloseConnection();
    void CloseSocket();

    DataFifo rxFifo;  // from the client to the simulation
    DataFifo txFifo;  // from the simulation to the client

private:
    bool searchPort();
    enum class Received
    {
        Some,   // bytes were taken
        None,   // none waited, or the ring had no room
        Ended,  // the client's stream ended, all it sent before taken
    };
    // Takes what the client sent, as far as the ring has room.
    Received serveReadable();
    // What a client that is closed now sent before, as far as the ring has room.
    void takeWhatWaits();
    // Sends what the ring holds, as far as the client takes it; true if it took any.
    bool serveWritable();
    // What one receive may take: the ring's room less what the filter may yet give.
    uint32_t receiveRoom() const;
    // Whether the client may be sent a byte now: one owed, or one the ring holds that the
    // handler does not hold back.
    bool sendPending();
    // At quit: what the simulation sent before it still goes to a connected client, within
    // limits, so that the last lines of a run are not lost.
    void flushPending();
    void reapChild();

    std::string name;
    EventHandler defaultHandler;
    std::atomic<EventHandler*> upperHandler;
    std::atomic<int> listenSocket{-1};
    std::mutex listenClosing;  // quit's wake-up never meets a closed (or reused) descriptor
    std::atomic<uint16_t> boundPort{0};
    uint16_t startPort = 0;
    std::atomic<bool> quitRequested{false};
    std::atomic<int> connSocket{-1};
    // The second of a doubled byte the client did not take with the first; its ring
    // byte is gone. -1 for none. It belongs to that client's stream only.
    int owedByte = -1;
    bool quiet = false;
    bool allowRemote = false;
    std::atomic<pid_t> childPid{0};
};
