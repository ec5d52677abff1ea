#include "DebugServer/VSKConnServer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DebugServer/HostInterface.h"
#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Debug/VESKSimulation.h"

namespace vadedi {

namespace {

enum Request : uint32_t {
    kTargets = 1,
    kTargets_6_0 = 2,
    kHeartbeat = 3,
    kTargetsAndPort = 4,
    kShutdown = 5,
    kTargetsOfListener = 6,
    kTargetsOfListenerWide = 8,  // the answer id of request 6 with flag 0
    kFeatures = 9,
    kFactories = 11,
};

const char* requestName(uint32_t id)
{
    switch (id) {
    case kTargets:
    case kTargets_6_0:
    case kTargetsAndPort:
    case kTargetsOfListener:
        return "VSK_CONN_GET_TARGETS";
    case kHeartbeat:
        return "VSK_CONN_HEARTBEAT";
    case kShutdown:
        return "VSK_CONN_SHUTDOWN";
    case kFeatures:
        return "VSK_CONN_GET_FEATURES";
    case kFactories:
        return "VSK_CONN_GET_FACTORIES";
    }
    return nullptr;
}

constexpr uint32_t kStatusOK = VESK_STATUS_OK;
constexpr uint32_t kStatusUnknown = VESK_STATUS_UnknownCommand;
constexpr uint32_t kFactoryBatch = 100;
constexpr std::size_t kLongName = 14;  // an instance name is cut to 10 characters, "..." and the rest

uint32_t decimal(const std::string& text)
{
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
}

// An instance name that does not fit the limit: its first 10 characters, "..." and its
// last limit - 14.
std::string shortened(const char* name, int limit)
{
    const std::string whole = name;
    if (limit < static_cast<int>(kLongName) || whole.size() <= static_cast<std::size_t>(limit - 1))
        return whole;
    return whole.substr(0, 10) + "..." + whole.substr(whole.size() - (limit - kLongName));
}

}  // namespace

// The answer under way: every part makes room for its largest form before it is
// encoded.
class VESKConnServer::Answer
{
public:
    char* room(std::size_t bytes)
    {
        m_bytes.resize(m_used + bytes);
        return m_bytes.data() + m_used;
    }
    void advance(char* end) { m_used = end - m_bytes.data(); }
    template <typename Encode>
    void put(std::size_t bytes, Encode encode)
    {
        advance(encode(room(bytes)));
    }
    std::vector<char> take()
    {
        m_bytes.resize(m_used);
        return std::move(m_bytes);
    }

private:
    std::vector<char> m_bytes;
    std::size_t m_used = 0;
};

VESKConnServer::VESKConnServer(PortmapDB* db) : m_db(db)
{
    std::string level;
    if (fab::get_env_as_string("VSKCONNSERVER_DEBUG", level, true)) {
        m_debug = std::atoi(level.c_str());
        fab::printMessage(STDOUT_FILENO, "VESKConnServer: enable debug messages (vlevel=%d).\n", m_debug);
    }
}

void VESKConnServer::encodeHeader(Answer& answer) const
{
    const std::string* texts[] = {&m_db->getHostname(), &m_db->getWorkingDirectory(), &m_db->getUser(),
                                  &m_db->getStartTime(), &m_db->getSimulatorType()};
    answer.put(4, [&](char* pos) { return m_codec.encode(pos, decimal(m_db->getPID())); });
    for (const std::string* text : texts)
        answer.put(text->size() + 1, [&](char* pos) { return m_codec.encode(pos, text->c_str()); });
    answer.put(4, [&](char* pos) { return m_codec.encode(pos, static_cast<uint32_t>(m_db->getInstanceRecords().size())); });
}

void VESKConnServer::encodeTarget(Answer& answer, const InstanceRecord& record) const
{
    answer.put(record.getInstanceID().size() + record.getType().size() + 2 + 4, [&](char* pos) {
        pos = m_codec.encode(pos, record.getInstanceID().c_str());
        pos = m_codec.encode(pos, record.getType().c_str());
        return m_codec.encode(pos, decimal(record.getPort()));
    });
}

void VESKConnServer::encodeTarget_6_0(Answer& answer, const InstanceRecord& record, bool useListenPort) const
{
    VESKTargetInfo_t info;
    if (m_host)
        m_host->getTargetInfo(record, info);
    else {
        AssignString(info.targetName, record.getType().c_str(), sizeof info.targetName);
        AssignString(info.instanceName, record.getInstanceID().c_str(), sizeof info.instanceName);
    }
    const unsigned limit = static_cast<unsigned>(m_codec.getStringLimit());
    const std::string instance = shortened(info.instanceName, m_codec.getStringLimit());
    const std::string systemDescription = info.systemDescription;
    const std::size_t largest = 4 + 4 * limit + 2 * VESK_TEXT_SIZE + 4 + 1 + 4 + 4 + systemDescription.size() + 1;
    answer.put(largest, [&](char* pos) {
        pos = m_codec.encode(pos, useListenPort ? static_cast<uint32_t>(m_listenPort) : decimal(record.getPort()));
        pos = m_codec.encode_string(pos, info.targetName, limit);
        pos = m_codec.encode_string(pos, instance.c_str(), limit);
        pos = m_codec.encode_string(pos, info.version, VESK_TEXT_SIZE);
        pos = m_codec.encode_string(pos, info.description, VESK_TEXT_SIZE);
        pos = m_codec.encode_string(pos, info.componentType, limit);
        pos = m_codec.encode(pos, info.numberOfParameters);
        pos = m_codec.encode(pos, info.executesSoftware);
        pos = m_codec.encode(pos, info.isHardwareModel);
        pos = m_codec.encode_string(pos, info.systemName, limit);
        return m_codec.encode_string(pos, systemDescription);
    });
}

// The header and every record: form 1, or form 6.0 with the record's or the listening
// port.
void VESKConnServer::encodeTargets(Answer& answer, uint32_t form) const
{
    encodeHeader(answer);
    for (const auto& record : m_db->getInstanceRecords()) {
        if (form == kTargets)
            encodeTarget(answer, *record);
        else
            encodeTarget_6_0(answer, *record, form != kTargets_6_0);
    }
}

uint64_t factoryHandle(uint32_t position)
{
    return uint64_t{position} + 1;
}

VESKSimulationFactory* factoryOfHandle(VESKBroker* broker, uint64_t handle)
{
    if (!broker || handle == 0 || handle > UINT32_MAX)
        return nullptr;
    VESKSimulationFactory* factory = nullptr;
    uint32_t count = 0;
    const bool found = broker->GetSimulationFactories(static_cast<uint32_t>(handle - 1), 1, &factory, &count) ==
                           VESK_STATUS_OK &&
                       count == 1;
    return found ? factory : nullptr;
}

// Each factory as its handle, name and description; then 0.
void VESKConnServer::encodeFactories(Answer& answer) const
{
    uint32_t count = kFactoryBatch;
    for (uint32_t start = 0; m_broker && count == kFactoryBatch; start += count) {
        VESKSimulationFactory* factories[kFactoryBatch] = {};
        if (m_broker->GetSimulationFactories(start, kFactoryBatch, factories, &count) != VESK_STATUS_OK)
            break;
        for (uint32_t i = 0; i < count && i < kFactoryBatch; ++i) {
            const std::string name = factories[i]->GetName() ? factories[i]->GetName() : "";
            const std::string description = factories[i]->GetDescription() ? factories[i]->GetDescription() : "";
            answer.put(8 + 2 * 5 + name.size() + description.size(), [&](char* pos) {
                pos = m_codec.encode64(pos, factoryHandle(start + i));
                pos = m_codec.encode_string(pos, name);
                return m_codec.encode_string(pos, description);
            });
        }
    }
    answer.put(8, [&](char* pos) { return m_codec.encode64(pos, 0ul); });
}

std::vector<char> VESKConnServer::handleRequest(const char* request, std::size_t length)
{
    const char* end = request + length;
    uint32_t kind = 0, id = 0;
    const char* arguments = m_codec.decode(m_codec.decode(request, end, &kind), end, &id);
    if (m_debug) {
        if (const char* name = requestName(id))
            fab::printMessage(STDOUT_FILENO, "VSKConnServer::handleRequest: %s\n", name);
        else
            fab::printMessage(STDOUT_FILENO, "VESKConnServer::handleRequest: invalid request id '%d'\n",
                              static_cast<int>(id));
    }
    Answer answer;
    const auto word = [&](uint32_t value) { answer.put(4, [&](char* pos) { return m_codec.encode(pos, value); }); };
    word(0);
    uint32_t flag = 0;
    if (!arguments || !requestName(id) || (id == kTargetsOfListener && !m_codec.decode(arguments, end, &flag))) {
        word(id);
        word(kStatusUnknown);
        return answer.take();
    }
    switch (id) {
    case kTargets:
    case kTargets_6_0:
        word(id);
        encodeTargets(answer, id);
        break;
    case kTargetsAndPort:
        word(id);
        encodeHeader(answer);
        word(static_cast<uint32_t>(m_listenPort));
        break;
    case kTargetsOfListener:
        word(flag ? kTargetsOfListener : kTargetsOfListenerWide);
        if (!flag)
            m_codec.setClientVersion(kVersion7);
        encodeTargets(answer, kTargetsOfListener);
        m_codec.setClientVersion(kVersion2);
        break;
    case kHeartbeat:
        word(id);
        break;
    case kShutdown:
        word(id);
        if (m_host)
            m_host->disconnect(false);
        break;
    case kFeatures: {
        word(id);
        const std::string features = m_broker ? "SUPPORTS_VESK20_FACTORY" : "";
        answer.put(features.size() + 5, [&](char* pos) { return m_codec.encode_string(pos, features); });
        return answer.take();
    }
    case kFactories:
        word(id);
        encodeFactories(answer);
        return answer.take();
    }
    word(kStatusOK);
    return answer.take();
}

}  // namespace vadedi
