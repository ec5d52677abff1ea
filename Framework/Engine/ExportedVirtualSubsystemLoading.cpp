// Loading applications and data images into the platform's debug targets by instance
// name, and finding a target's debug interface by name. Requests made before the first
// reset wait for it.

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "Framework/Base/Text/GlobStyleMatch.h"
#include "Framework/Base/Text/StringUtils.h"
#include "Framework/Components/Core/ParameterDescription.h"
#include "Framework/Debug/VESK.h"
#include "Framework/Engine/EngineTrace.h"
#include "Framework/Engine/ExportedVirtualSubsystem.h"
#include "Framework/Engine/ExportedVirtualSubsystemShared.h"
#include "Framework/Engine/SimulationEngine.h"
#include "Framework/Runtime/zav_ids.h"

namespace zav {

namespace {

constexpr uint32_t DataChunkSize = 8192;

// A load that failed: the warning, and a run that must not go on as if it had loaded.
template <class... Args>
void warnLoad(SimulationEngine* engine, const char* id, int line, const char* format, Args... args)
{
    zav_get_curr_report_handler()->report_warning(id, __FILE__, line, format, args...);
    engine->failRun();
}

// A data address: an optional memory space before a colon, then the address.
struct DataAddress
{
    bool hasSpace = false;
    std::string space;
    uint64_t address = 0;
};

// Reads a whole number with base detection; false when `text` is not one.
bool readNumber(const std::string& text, uint64_t& value)
{
    const char* end = nullptr;
    value = ConstCharPtr2DnU64(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() &&
           text.find_first_of("0123456789") != std::string::npos;
}

bool parseDataAddress(const std::string& text, DataAddress& parsed)
{
    const std::string::size_type colon = text.find(':');
    if (colon != std::string::npos) {
        parsed.hasSpace = true;
        parsed.space = text.substr(0, colon);
    }
    return readNumber(colon == std::string::npos ? text : text.substr(colon + 1), parsed.address);
}

// The first space named `space` or, when the text is a number, numbered by it.
const vadedi::VESKMemSpaceInfo_t* findSpace(const std::vector<vadedi::VESKMemSpaceInfo_t>& spaces,
                                            const std::string& space)
{
    uint64_t number = 0;
    const bool numeric = readNumber(space, number);
    for (const vadedi::VESKMemSpaceInfo_t& info : spaces)
        if (space == info.memSpaceName || (numeric && info.memSpaceId == number))
            return &info;
    return nullptr;
}

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

vadedi::VESK* ExportedVirtualSubsystem::veskOf(const std::string& key) const
{
    const auto entry = m_veskMap.find(key);
    if (entry == m_veskMap.end() || !entry->second)
        return nullptr;
    return static_cast<vadedi::VESK*>(entry->second->ObtainInterface("vadedi.VESK2", 0, nullptr));
}

vadedi::VESK* ExportedVirtualSubsystem::findVesk(const std::string& name) const
{
    const std::string::size_type lastDot = name.rfind('.');
    return veskOf(lastDot == std::string::npos ? getName() : getVESKNamePrefix() + name.substr(0, lastDot));
}

std::list<std::string> ExportedVirtualSubsystem::getSmpInstances(const std::string& instance) const
{
    std::list<std::string> paths;
    if (instance.find('*') == std::string::npos) {
        if (m_veskMap.count(getVESKNamePrefix() + instance) != 0)
            paths.push_back(instance);
        return paths;
    }
    for (uint32_t index = 0; index < m_factory->getTargetCount(); ++index) {
        const fab::TargetInfo* target = m_factory->getTargetInfo(index);
        if (!target || !target->targetInfo || !target->targetInfo->executesSoftware)
            continue;
        if (GlobStyleMatch(instance, target->instanceName) &&
            m_veskMap.count(getVESKNamePrefix() + target->instanceName) != 0)
            paths.push_back(target->instanceName);
    }
    return paths;
}

void ExportedVirtualSubsystem::loadApplication(const std::string& instance, const std::string& file)
{
    if (!m_resetDone) {
        m_pendingApplications.emplace_back(instance, file);
        return;
    }
    const std::string name = getName();
    const char* subsystem = name.c_str();
    ZAV_ENGINE_TRACE(EvsTraceId, "loadApplication('%s.%s', '%s')", subsystem, instance.c_str(), file.c_str());
    std::list<std::string> targets;
    try {
        targets = getSmpInstances(instance);
    } catch (const std::runtime_error& malformed) {
        warnLoad(m_engine, ZAV_ID_INSTANCE_NOT_FOUND, __LINE__, "'%s.%s' (application: '%s'): %s", subsystem,
                 instance.c_str(), file.c_str(), malformed.what());
        return;
    }
    if (targets.empty()) {
        if (instance != "*")
            warnLoad(m_engine, ZAV_ID_INSTANCE_NOT_FOUND, __LINE__, "'%s.%s' (application: '%s')", subsystem, instance.c_str(),
                     file.c_str());
        return;
    }
    loadApplicationInto(instance, file, targets);
}

void ExportedVirtualSubsystem::loadApplicationInto(const std::string& instance, const std::string& file,
                                                   const std::list<std::string>& targets)
{
    const std::string name = getName();
    const char* subsystem = name.c_str();
    vadedi::VESKReg_t pc;
    std::memset(static_cast<void*>(&pc), 0, sizeof pc);
    bool first = true;
    for (const std::string& path : targets) {
        if (isShutdownRequested())
            return;
        vadedi::VESK* target = veskOf(getVESKNamePrefix() + path);
        if (!target) {
            warnLoad(m_engine, ZAV_ID_INSTANCE_NOT_FOUND, __LINE__, "'%s.%s' (application: '%s')", subsystem, instance.c_str(),
                     file.c_str());
            return;
        }
        uint32_t count = 0;
        if (!first) {
            if (target->VESKRegWrite(1, &pc, &count, false) != vadedi::VESK_STATUS_OK || count != 1) {
                warnLoad(m_engine, ZAV_ID_LOAD_APPLICATION, __LINE__, "'%s' (instance '%s.%s'): cannot write PC", file.c_str(),
                         subsystem, path.c_str());
                return;
            }
            uint64_t value = 0;
            std::memcpy(&value, pc.bytes, sizeof value);
            ZAV_ENGINE_TRACE(EvsTraceId, "loadApplication(): PC set to 0x%08llX on '%s.%s'",
                             static_cast<unsigned long long>(value), subsystem, path.c_str());
            m_engine->notify_idle();
            continue;
        }
        first = false;
        const std::string command = "LoadApp:" + file;
        char response[1024] = {};
        if (target->VESKXfaceBypass(static_cast<uint32_t>(command.size() + 1), command.c_str(), sizeof response,
                                    response) != vadedi::VESK_STATUS_OK) {
            std::string error = "Unknown Error";
            fab::VESKXfaceGetError_Wrapper(target, error);
            warnLoad(m_engine, ZAV_ID_LOAD_APPLICATION, __LINE__, "'%s' (instance '%s.%s'):\n%s", file.c_str(), subsystem,
                     path.c_str(), error.c_str());
            return;
        }
        ZAV_ENGINE_TRACE(EvsTraceId, "loadApplication(): '%s' on '%s.%s' done", command.c_str(), subsystem,
                         path.c_str());
        if (targets.size() == 1)
            return;
        vadedi::VESKTargetFeatures_t features;
        std::memset(static_cast<void*>(&features), 0, sizeof features);
        if (target->VESKXfaceGetFeatures(&features) != vadedi::VESK_STATUS_OK) {
            warnLoad(m_engine, ZAV_ID_LOAD_APPLICATION, __LINE__, "'%s' (instance '%s.%s'): cannot retrieve PC register",
                     file.c_str(), subsystem, path.c_str());
            return;
        }
        pc.regNumber = features.nPCRegNum;
        if (target->VESKRegRead(1, &pc, &count, false) != vadedi::VESK_STATUS_OK || count != 1) {
            warnLoad(m_engine, ZAV_ID_LOAD_APPLICATION, __LINE__, "'%s' (instance '%s.%s'): cannot read PC", file.c_str(),
                     subsystem, path.c_str());
            return;
        }
        m_engine->notify_idle();
    }
}

void ExportedVirtualSubsystem::loadData(const std::string& instance, const std::string& file,
                                        const std::string& address)
{
    if (!m_resetDone) {
        m_pendingData.push_back({instance, file, address});
        return;
    }
    const std::string name = getName();
    const char* subsystem = name.c_str();
    ZAV_ENGINE_TRACE(EvsTraceId, "loadData('%s.%s', '%s', '%s')", subsystem, instance.c_str(), file.c_str(),
                     address.c_str());
    std::list<std::string> targets;
    try {
        targets = getSmpInstances(instance);
    } catch (const std::runtime_error& malformed) {
        warnLoad(m_engine, ZAV_ID_INSTANCE_NOT_FOUND, __LINE__, "'%s.%s' (data: '%s'): %s", subsystem, instance.c_str(),
                 file.c_str(), malformed.what());
        return;
    }
    if (targets.empty()) {
        if (instance != "*")
            warnLoad(m_engine, ZAV_ID_INSTANCE_NOT_FOUND, __LINE__, "'%s.%s' (data: '%s')", subsystem, instance.c_str(),
                     file.c_str());
        return;
    }
    loadDataInto(instance, file, address, targets.front());
}

void ExportedVirtualSubsystem::loadDataInto(const std::string& instance, const std::string& file,
                                            const std::string& address, const std::string& path)
{
    const std::string name = getName();
    const char* subsystem = name.c_str();
    vadedi::VESK* target = veskOf(getVESKNamePrefix() + path);
    if (!target) {
        warnLoad(m_engine, ZAV_ID_INSTANCE_NOT_FOUND, __LINE__, "'%s.%s' (data: '%s')", subsystem, instance.c_str(),
                 file.c_str());
        return;
    }
    vadedi::VESKTargetFeatures_t features;
    std::memset(static_cast<void*>(&features), 0, sizeof features);
    if (target->VESKXfaceGetFeatures(&features) != vadedi::VESK_STATUS_OK) {
        warnLoad(m_engine, ZAV_ID_LOAD_DATA, __LINE__, "'%s': instance not found: '%s.%s'", file.c_str(), subsystem,
                 path.c_str());
        return;
    }
    if (features.nrMemSpaces == 0) {
        if (!instance.empty())
            warnLoad(m_engine, ZAV_ID_LOAD_DATA, __LINE__, "'%s': instance '%s.%s' has no memory", file.c_str(), subsystem,
                     path.c_str());
        return;
    }
    DataAddress parsed;
    if (!parseDataAddress(address, parsed)) {
        warnLoad(m_engine, ZAV_ID_LOAD_DATA, __LINE__, "'%s': instance '%s.%s': invalid address: '%s'", file.c_str(),
                 subsystem, path.c_str(), address.c_str());
        return;
    }
    uint32_t space = 0;
    if (parsed.hasSpace) {
        std::vector<vadedi::VESKMemSpaceInfo_t> spaces(features.nrMemSpaces);
        uint32_t count = 0;
        if (target->VESKMemGetSpaces(0, features.nrMemSpaces, &count, spaces.data()) != vadedi::VESK_STATUS_OK) {
            warnLoad(m_engine, ZAV_ID_LOAD_DATA, __LINE__, "'%s': instance '%s.%s' has no memory spaces", file.c_str(),
                     subsystem, path.c_str());
            return;
        }
        if (count != features.nrMemSpaces) {
            warnLoad(m_engine, ZAV_ID_LOAD_DATA, __LINE__, "'%s': instance '%s.%s' reported %u memory spaces while %u was expected",
                     file.c_str(), subsystem, path.c_str(), count, features.nrMemSpaces);
            return;
        }
        const vadedi::VESKMemSpaceInfo_t* found = findSpace(spaces, parsed.space);
        if (!found) {
            warnLoad(m_engine, ZAV_ID_LOAD_DATA, __LINE__, "'%s': instance '%s.%s': memory space not found: '%s'", file.c_str(),
                     subsystem, path.c_str(), parsed.space.c_str());
            return;
        }
        space = found->memSpaceId;
    }
    std::unique_ptr<std::FILE, FileCloser> input(std::fopen(file.c_str(), "rbe"));
    if (!input) {
        warnLoad(m_engine, ZAV_ID_LOAD_DATA, __LINE__, "'%s': cannot open file", file.c_str());
        return;
    }
    std::vector<uint8_t> chunk(DataChunkSize);
    uint64_t at = parsed.address;
    while (!isShutdownRequested()) {
        const size_t read = std::fread(chunk.data(), 1, chunk.size(), input.get());
        if (read == 0)
            break;
        vadedi::VESKAddrComplete_t start = {0, {space, at}};
        uint32_t written = 0;
        if (target->VESKMemWrite(start, static_cast<uint32_t>(read), 1, chunk.data(), &written, false) !=
                vadedi::VESK_STATUS_OK ||
            written != read) {
            warnLoad(m_engine, ZAV_ID_LOAD_DATA, __LINE__, "'%s': instance '%s.%s': error writing to memory at address 0x%08llX",
                     file.c_str(), subsystem, path.c_str(), static_cast<unsigned long long>(at));
            break;
        }
        m_engine->notify_idle();
        at += DataChunkSize;
        if (read != DataChunkSize)
            break;
    }
    input.reset();
    ZAV_ENGINE_TRACE(EvsTraceId, "loadData(): VESKMemWrite on '%s.%s' done", subsystem, instance.c_str());
}

void ExportedVirtualSubsystem::loadPendingApplicationsAndData()
{
    if (!m_resetDone || m_terminated)
        return;
    ZAV_ENGINE_TRACE(EvsTraceId, "loadPendingApplicationsAndData('%s')", getName().c_str());
    // The queues end empty, also when a shut-down stops the loading early.
    const auto applications = std::move(m_pendingApplications);
    m_pendingApplications.clear();
    for (const auto& request : applications) {
        if (isShutdownRequested())
            break;
        loadApplication(request.first, request.second);
    }
    const auto data = std::move(m_pendingData);
    m_pendingData.clear();
    for (const PendingData& request : data) {
        if (isShutdownRequested())
            break;
        loadData(request.instance, request.file, request.address);
    }
}

}  // namespace zav
