#pragma once

// The answers to the connection requests a debugger asks on a channel it has not bound
// yet: the process and its targets, the server's features, the broker's factories, a
// heartbeat and a goodbye.

#include <cstdint>
#include <vector>

#include "DebugServer/PortmapDB.h"
#include "DebugServer/VSKCodec.h"

namespace vadedi {

class VESKBroker;
class VESKHostInterface;
class VESKSimulationFactory;

// A factory's handle is its position in the broker's list, from 1: what the factory list
// answers, and what a debugger names a factory by afterwards. 0 and a handle past the
// list name none.
uint64_t factoryHandle(uint32_t position);
VESKSimulationFactory* factoryOfHandle(VESKBroker* broker, uint64_t handle);

class VESKConnServer
{
public:
    // `db` describes the process and its targets; it is not owned. Reads
    // VSKCONNSERVER_DEBUG.
    explicit VESKConnServer(PortmapDB* db);

    // What the answers also draw on; none until set.
    void setHostInterface(VESKHostInterface* host) { m_host = host; }
    void setBroker(VESKBroker* broker) { m_broker = broker; }
    void setListenPort(int port) { m_listenPort = port; }

    // The answer to the `length` bytes of a request (kind word, id, arguments).
    std::vector<char> handleRequest(const char* request, std::size_t length);

private:
    class Answer;

    void encodeHeader(Answer& answer) const;
    void encodeTarget(Answer& answer, const InstanceRecord& record) const;
    void encodeTarget_6_0(Answer& answer, const InstanceRecord& record, bool useListenPort) const;
    void encodeTargets(Answer& answer, uint32_t form) const;
    void encodeFactories(Answer& answer) const;

    VESKCodec m_codec;
    int m_debug = 0;
    PortmapDB* m_db;
    VESKHostInterface* m_host = nullptr;
    VESKBroker* m_broker = nullptr;
    int m_listenPort = 0;
};

}  // namespace vadedi
