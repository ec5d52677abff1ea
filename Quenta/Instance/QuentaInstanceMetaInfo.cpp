// The instance as a client: what it learns of other instances, cached per instance id.

#include <cstdlib>

#include "Quenta/Facets/QuentaInstanceResource.h"
#include "Quenta/Instance/QuentaInstance.h"

namespace quenta {
namespace r0main {

namespace {

[[noreturn]] void fail(QuentaErrorCode code, const std::string& message)
{
    throw QuentaErrorExceptionString(code, message, "");
}

// A text read as an unsigned number with its base from its prefix, up to the first
// character that does not belong to it.
uint64_t leadingNumber(const std::string& text)
{
    return std::strtoull(text.c_str(), nullptr, 0);
}

}  // namespace

void QuentaInstance::fillInstanceList()
{
    if (!instanceInfoList_.empty())
        return;
    getThrowingAdapter().instanceRegistry_getList(instanceInfoList_, "", true);
    for (size_t i = 0; i < instanceInfoList_.size(); ++i) {
        const uint64_t instId = instanceInfoList_[i].instId;
        if (instId >= instIdToListIndex_.size())
            instIdToListIndex_.resize(instId + 1, QUENTA_UINT64_MAX);
        instIdToListIndex_[instId] = i;
    }
}

const InstanceInfo& QuentaInstance::getInstanceInfo(uint64_t instId)
{
    fillInstanceList();
    if (instId >= instIdToListIndex_.size() || instIdToListIndex_[instId] == QUENTA_UINT64_MAX)
        fail(E_unknown_instance_id, "Unknown instance id");
    return instanceInfoList_[instIdToListIndex_[instId]];
}

const std::vector<InstanceInfo>& QuentaInstance::getInstanceList()
{
    getInstanceInfo(0);
    return instanceInfoList_;
}

std::vector<InstanceInfo> QuentaInstance::findInstanceInfos(const std::string& filter)
{
    return filterInstanceInfos(getInstanceList(), filter);
}

InstanceInfo QuentaInstance::getInstanceInfo(const std::string& instName)
{
    const std::vector<InstanceInfo> found = findInstanceInfos(instName);
    if (found.empty())
        fail(E_unknown_instance_name, "No instance matched the pattern '" + instName + "'");
    if (found.size() > 1)
        fail(E_unknown_instance_name, "More than one instance matched the pattern '" + instName + "'");
    return found.front();
}

uint64_t QuentaInstance::getInstanceId(const std::string& instName)
{
    return getInstanceInfo(instName).instId;
}

std::string QuentaInstance::getInstanceName(uint64_t instId)
{
    try {
        return getInstanceInfo(instId).instName;
    } catch (const QuentaErrorException&) {
        return instId == 0 ? "framework.GlobalInstance" : "instance." + std::to_string(instId);
    }
}

std::string QuentaInstance::lookupInstanceNameLocal(uint64_t instId) const
{
    if (instId >= instIdToListIndex_.size() || instIdToListIndex_[instId] == QUENTA_UINT64_MAX)
        return std::string();
    return instanceInfoList_[instIdToListIndex_[instId]].instName;
}

QuentaInstance::InstanceMetaInfo& QuentaInstance::getInstanceMetaInfo(uint64_t instId)
{
    return instanceMetaInfos_[instId];
}

void QuentaInstance::clearCachedMetaInfo()
{
    instanceInfoList_.clear();
    instIdToListIndex_.clear();
    instanceMetaInfos_.clear();
    allEventSourceInfos_.clear();
}

QuentaInstance::InstanceMetaInfo& QuentaInstance::getResourceMetaInfo(uint64_t instId)
{
    InstanceMetaInfo& meta = getInstanceMetaInfo(instId);
    if (!meta.resourceInfos.empty())
        return meta;
    QuentaCppAdapter& adapter = getNonThrowingAdapter();
    std::vector<ResourceGroupInfo> groups;
    if (adapter.resource_getListOfResourceGroups(instId, groups) == E_ok)
        meta.resourceGroupInfos = groups;
    std::vector<ResourceInfo> resources;
    if (adapter.resource_getList(instId, "", resources) == E_ok)
        meta.resourceInfos = resources;
    QuentaInstanceResource::calcHierarchicalNames(meta.resourceInfos);
    // Later resources take over keys that earlier ones yield too.
    for (size_t i = 0; i < meta.resourceInfos.size(); ++i) {
        const ResourceInfo& info = meta.resourceInfos[i];
        meta.resourceIdToIndex[info.rscId] = i;
        meta.rscIdByName[info.hierarchicalName] = info.rscId;
        for (const auto& tag : info.tags)
            meta.rscIdByName["tag:" + tag.first] = info.rscId;
        meta.rscIdByName["crn:" + std::to_string(info.registerInfo.canonicalRn)] = info.rscId;
    }
    for (const ResourceGroupInfo& group : meta.resourceGroupInfos) {
        for (uint64_t rscId : group.resourceList) {
            const auto index = meta.resourceIdToIndex.find(rscId);
            if (index == meta.resourceIdToIndex.end()) {
                logger_.error("resource_getListOfResourceGroups() returned resourceId %llu which was not returned by "
                              "resource_getList() (group %s) (reading this resource will fail with "
                              "E_unknown_resource_id)\n",
                              static_cast<unsigned long long>(rscId), group.name.c_str());
                continue;
            }
            if (index->second >= meta.resourceInfos.size()) {
                logger_.error("Internal error: resourceIdToIndex[] is inconsistent (it contains an entry for resourceId "
                              "%llu which points to out of range index %llu (group %s)\n",
                              static_cast<unsigned long long>(rscId), static_cast<unsigned long long>(index->second),
                              group.name.c_str());
                continue;
            }
            ResourceInfo& info = meta.resourceInfos[index->second];
            meta.rscIdByName[group.name + "." + info.hierarchicalName] = rscId;
            for (const auto& tag : info.tags)
                meta.rscIdByName[group.name + ".tag:" + tag.first] = rscId;
            if (info.groupName.empty())
                info.groupName = group.name;
        }
    }
    return meta;
}

const std::vector<ResourceGroupInfo>& QuentaInstance::getResourceGroups(uint64_t instId)
{
    return getResourceMetaInfo(instId).resourceGroupInfos;
}

const std::vector<ResourceInfo>& QuentaInstance::getResourceInfos(uint64_t instId)
{
    return getResourceMetaInfo(instId).resourceInfos;
}

const ResourceInfo& QuentaInstance::getResourceInfo(uint64_t instId, uint64_t rscId)
{
    InstanceMetaInfo& meta = getResourceMetaInfo(instId);
    const auto index = meta.resourceIdToIndex.find(rscId);
    if (index == meta.resourceIdToIndex.end() || index->second >= meta.resourceInfos.size())
        fail(E_unknown_resource_id, "unknown resource id " + std::to_string(rscId));
    return meta.resourceInfos[index->second];
}

bool QuentaInstance::findResourceByPattern(uint64_t instId, const std::string& pattern, uint64_t& rscId)
{
    bool found = false;
    for (const auto& key : getInstanceMetaInfo(instId).rscIdByName) {
        if (!wildcardMatch(pattern, key.first))
            continue;
        if (!found) {
            found = true;
            rscId = key.second;
        } else if (key.second != rscId) {
            fail(E_unknown_resource_name, "resourceSpec '" + pattern + "' matches more than one resource (" +
                                              getResourceInfo(instId, rscId).groupDotName() + " and " +
                                              getResourceInfo(instId, key.second).groupDotName() + ")");
        }
    }
    return found;
}

uint64_t QuentaInstance::fetchResourceInfo(uint64_t instId, const std::string& resourceSpec)
{
    const size_t dot = resourceSpec.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == resourceSpec.size())
        return QUENTA_UINT64_MAX;
    const std::string group = resourceSpec.substr(0, dot);
    ResourceInfo info;
    if (getNonThrowingAdapter().resource_getResourceInfo(instId, group, resourceSpec.substr(dot + 1), info) != E_ok)
        return QUENTA_UINT64_MAX;
    InstanceMetaInfo& meta = getInstanceMetaInfo(instId);
    info.groupName = group;
    meta.resourceIdToIndex[info.rscId] = meta.resourceInfos.size();
    meta.resourceInfos.push_back(info);
    meta.rscIdByName[resourceSpec] = meta.rscIdBySpec[resourceSpec] = info.rscId;
    return info.rscId;
}

uint64_t QuentaInstance::getResourceId(uint64_t instId, const std::string& resourceSpec)
{
    InstanceMetaInfo& meta = getResourceMetaInfo(instId);
    const auto resolved = meta.rscIdBySpec.find(resourceSpec);
    if (resolved != meta.rscIdBySpec.end())
        return resolved->second;
    const auto named = meta.rscIdByName.find(resourceSpec);
    if (named != meta.rscIdByName.end())
        return meta.rscIdBySpec[resourceSpec] = named->second;
    if (stringStartsWith(resourceSpec, "rscId:"))
        return leadingNumber(resourceSpec.substr(6));
    uint64_t rscId = QUENTA_UINT64_MAX;
    if (findResourceByPattern(instId, resourceSpec, rscId))
        return rscId;
    rscId = fetchResourceInfo(instId, resourceSpec);
    if (rscId != QUENTA_UINT64_MAX)
        return rscId;
    fail(E_unknown_resource_name, "resourceSpec '" + resourceSpec + "' does not match any resource");
}

const ResourceInfo& QuentaInstance::getResourceInfo(uint64_t instId, const std::string& resourceSpec)
{
    return getResourceInfo(instId, getResourceId(instId, resourceSpec));
}

ResourceReadResult QuentaInstance::readOneResource(uint64_t instId, const std::string& resourceSpec, uint64_t& rscId)
{
    rscId = getResourceId(instId, resourceSpec);
    ResourceReadResult result;
    getThrowingAdapter().resource_read(instId, {rscId}, result);
    return result;
}

uint64_t QuentaInstance::resourceRead(uint64_t instId, const std::string& resourceSpec)
{
    uint64_t rscId = 0;
    const ResourceReadResult result = readOneResource(instId, resourceSpec, rscId);
    if (!result.error.empty())
        fail(E_error_reading_resource,
             "resource_read(" + resourceSpec + ") succeeded but returned an error result for the read resource");
    if (result.data.empty())
        fail(E_type_mismatch, "not a numeric resource");
    return result.data.front();
}

std::string QuentaInstance::resourceReadStr(uint64_t instId, const std::string& resourceSpec)
{
    uint64_t rscId = 0;
    const ResourceReadResult result = readOneResource(instId, resourceSpec, rscId);
    if (result.error.size() >= 2) {
        const QuentaErrorCode code = static_cast<QuentaErrorCode>(static_cast<int64_t>(result.error[1]));
        if (code != E_approximation)
            return "(error:" + quentaErrorCodeString(code) + ")";
    }
    if (!result.strings.empty())
        return result.strings.front();
    const ResourceInfo& info = getResourceInfo(instId, rscId);
    if (!result.data.empty())
        return info.numericToStr(result.data);
    if (info.type != "noValue")
        fail(E_error_reading_resource, "resource_read() did not return any data or error");
    return std::string();
}

void QuentaInstance::writeOneResource(uint64_t instId, uint64_t rscId, const std::vector<uint64_t>& data,
                                      const std::vector<std::string>* strings)
{
    QuentaRequest request;
    ResourceWriteResult result;
    getThrowingAdapter().resource_write(request, instId, result, {rscId}, data, strings);
    if (!result.error.empty())
        fail(E_error_writing_resource,
             "resource_write() succeeded but returned an error result for the written resource");
}

void QuentaInstance::resourceWrite(uint64_t instId, const std::string& resourceSpec, uint64_t value)
{
    writeOneResource(instId, getResourceId(instId, resourceSpec), {value}, nullptr);
}

void QuentaInstance::resourceWriteStr(uint64_t instId, const std::string& resourceSpec, const std::string& valueText)
{
    const uint64_t rscId = getResourceId(instId, resourceSpec);
    const ResourceInfo& info = getResourceInfo(instId, rscId);
    if (info.type == "string") {
        const std::vector<std::string> strings{valueText};
        writeOneResource(instId, rscId, {}, &strings);
        return;
    }
    std::vector<uint64_t> words;
    info.strToNumeric(valueText, words);
    writeOneResource(instId, rscId, words, nullptr);
}

QuentaInstance::InstanceMetaInfo& QuentaInstance::getMemoryMetaInfo(uint64_t instId)
{
    InstanceMetaInfo& meta = getInstanceMetaInfo(instId);
    std::vector<MemorySpaceInfo> spaces;
    if (meta.memorySpaceInfos.empty() && getNonThrowingAdapter().memory_getMemorySpaces(instId, spaces) == E_ok)
        meta.memorySpaceInfos = spaces;
    return meta;
}

const std::vector<MemorySpaceInfo>& QuentaInstance::getMemorySpaceInfos(uint64_t instId)
{
    return getMemoryMetaInfo(instId).memorySpaceInfos;
}

const MemorySpaceInfo& QuentaInstance::getMemorySpaceInfo(uint64_t instId, uint64_t canonicalMsn)
{
    for (const MemorySpaceInfo& space : getMemorySpaceInfos(instId))
        if (space.canonicalMsn == canonicalMsn)
            return space;
    fail(E_unknown_memory_space_id,
         "unknown memory space with canonicalMsn " + int64ToString(int64_t(canonicalMsn), "0x%llx"));
}

uint64_t QuentaInstance::getMemorySpaceId(uint64_t instId, uint64_t canonicalMsn)
{
    return getMemorySpaceInfo(instId, canonicalMsn).spaceId;
}

const MemorySpaceInfo& QuentaInstance::getMemorySpaceInfo(uint64_t instId, const std::string& spaceSpec)
{
    const auto numberAfter = [&spaceSpec](const char* prefix, uint64_t& number) {
        if (!stringStartsWith(spaceSpec, prefix))
            return false;
        number = leadingNumber(spaceSpec.substr(std::string(prefix).size()));
        return true;
    };
    uint64_t number = 0;
    for (const MemorySpaceInfo& space : getMemorySpaceInfos(instId)) {
        if (space.name == spaceSpec || (numberAfter("cmn:", number) && number == space.canonicalMsn) ||
            (numberAfter("id:", number) && number == space.spaceId))
            return space;
    }
    fail(E_unknown_memory_space_id, "unknown memory space '" + spaceSpec + "'");
}

uint64_t QuentaInstance::getMemorySpaceId(uint64_t instId, const std::string& spaceSpec)
{
    return getMemorySpaceInfo(instId, spaceSpec).spaceId;
}

QuentaInstance::InstanceMetaInfo& QuentaInstance::getEventSourceMetaInfo(uint64_t instId)
{
    InstanceMetaInfo& meta = getInstanceMetaInfo(instId);
    if (!meta.eventSourcesFetched) {
        std::vector<EventSourceInfo> sources;
        if (getNonThrowingAdapter().event_getEventSources(instId, sources) == E_ok)
            meta.eventSourceInfos = sources;
        meta.eventSourcesFetched = true;
    }
    return meta;
}

const std::vector<EventSourceInfo>& QuentaInstance::getEventSourceInfosOfAllInstances()
{
    if (!allEventSourceInfos_.empty())
        return allEventSourceInfos_;
    for (const InstanceInfo& instance : getInstanceList()) {
        for (const EventSourceInfo& source : getEventSourceMetaInfo(instance.instId).eventSourceInfos) {
            allEventSourceInfos_.push_back(source);
            EventSourceInfo& owned = allEventSourceInfos_.back();
            owned.ownerInstId = instance.instId;
            owned.ownerInstName = instance.instName;
            owned.ownerInstProperties = instance.properties;
        }
    }
    return allEventSourceInfos_;
}

std::vector<EventSourceInfo> QuentaInstance::findEventSources(const std::string& filter)
{
    const std::vector<EventSourceInfo>& all = getEventSourceInfosOfAllInstances();
    if (filter == "all")
        return all;
    std::vector<EventSourceInfo> found;
    for (const EventSourceInfo& source : all)
        if (InstanceInfo{source.ownerInstId, source.ownerInstName, source.ownerInstProperties}.matchesFilter(filter))
            found.push_back(source);
    return found;
}

}  // namespace r0main
}  // namespace quenta
