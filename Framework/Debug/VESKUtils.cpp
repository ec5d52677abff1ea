#include "Framework/Debug/VESKUtils.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Framework/Runtime/zav_report_handler_if.h"

namespace zav {

namespace {

constexpr const char* UtilsTraceId = "VESKUtils";
// The component name of the extended-feature traces.
constexpr const char* UtilsFeatureTraceId = "VESKUtils()";
constexpr uint32_t ThreadIdCondition = 0x80000000;
constexpr const char* ThreadAwareFeature = "threadID=CONTEXTIDR";

#define VESK_UTILS_TRACE(component, ...)                                                        \
    do {                                                                                         \
        zav_report_handler_if* utilsTraceHandler = zav_get_curr_report_handler();                \
        if (utilsTraceHandler->get_verbosity_level() >= 500)                                     \
            utilsTraceHandler->report_info_verb(500, component, __FILE__, __LINE__, __VA_ARGS__); \
    } while (0)

void* pointer(const vadedi::VESK* target)
{
    return const_cast<vadedi::VESK*>(target);
}

// The feature stands alone in the ":"-separated list; only its first occurrence counts.
bool listsThreadAwareFeature(const std::string& features)
{
    const std::string::size_type at = features.find(ThreadAwareFeature);
    if (at == std::string::npos)
        return false;
    const std::string::size_type after = at + std::strlen(ThreadAwareFeature);
    const bool startsEntry = at == 0 || features[at - 1] == ':';
    const bool endsEntry = after >= features.size() || features[after] == ':' || features[after] == '\0';
    return startsEntry && endsEntry;
}

}  // namespace

VESKUtils::VESKUtils()
{
    std::memset(static_cast<void*>(&m_features), 0, sizeof m_features);
    m_features.nPCRegNum = NoRegister;
    m_features.nExtendedTargetFeaturesRegNum = NoRegister;
    VESK_UTILS_TRACE(UtilsTraceId, "VESKUtils()");
}

VESKUtils::VESKUtils(vadedi::CAInterface* iface) : VESKUtils()
{
    VESK_UTILS_TRACE(UtilsTraceId, "VESKUtils(if_=%p)", static_cast<void*>(iface));
    assign(iface);
}

void VESKUtils::assign(vadedi::CAInterface* iface)
{
    VESK_UTILS_TRACE(UtilsTraceId, "assign(if_=%p)", static_cast<void*>(iface));
    m_target = iface ? static_cast<vadedi::VESK*>(iface->ObtainInterface("vadedi.VESK2", 0, nullptr)) : nullptr;
    if (m_target)
        m_lastStatus = m_target->VESKXfaceGetFeatures(&m_features);
}

bool VESKUtils::setPC(uint64_t address)
{
    VESK_UTILS_TRACE(UtilsTraceId, "setPC(addr_=%#lx)", static_cast<unsigned long>(address));
    if (!m_target) {
        VESK_UTILS_TRACE(UtilsTraceId, "setPC(): target has no VESK");
        return false;
    }
    if (m_features.nPCRegNum == NoRegister) {
        VESK_UTILS_TRACE(UtilsTraceId, "setPC(): %p: target has no PC register", pointer(m_target));
        return false;
    }
    vadedi::VESKReg_t reg;
    std::memset(static_cast<void*>(&reg), 0, sizeof reg);
    reg.regNumber = m_features.nPCRegNum;
    std::memcpy(reg.bytes, &address, sizeof address);
    uint32_t count = 0;
    m_lastStatus = m_target->VESKRegWrite(1, &reg, &count, true);
    if (m_lastStatus == vadedi::VESK_STATUS_OK && count == 1)
        return true;
    VESK_UTILS_TRACE(UtilsTraceId, "setPC(): %p: error writing PC register", pointer(m_target));
    return false;
}

std::string VESKUtils::getError()
{
    VESK_UTILS_TRACE(UtilsTraceId, "getError()");
    if (!m_target)
        return "target has no VESK";
    if (m_lastStatus == vadedi::VESK_STATUS_OK)
        return "unknown error";
    char buffer[1024] = {};
    uint32_t length = 0;
    if (m_target->VESKXfaceGetError(sizeof buffer, &length, buffer) == vadedi::VESK_STATUS_OK && length > 1)
        return std::string(buffer, strnlen(buffer, std::min<uint32_t>(length - 1, sizeof buffer)));
    return "target returned error " + std::to_string(m_lastStatus);
}

bool VESKUtils::regStringRead(uint32_t regNumber, std::string& text)
{
    VESK_UTILS_TRACE(UtilsTraceId, "regStringRead(regno_=%u)", regNumber);
    text.clear();
    if (!m_target)
        return false;
    for (uint16_t chunk = 0;; ++chunk) {
        vadedi::VESKReg_t reg;
        std::memset(static_cast<void*>(&reg), 0, sizeof reg);
        reg.regNumber = regNumber;
        reg.offset128 = chunk;
        uint32_t count = 0;
        m_lastStatus = m_target->VESKRegRead(1, &reg, &count, false);
        // A register without a terminator ends at the last chunk the index can name.
        if (m_lastStatus != vadedi::VESK_STATUS_OK || count != 1 || chunk == UINT16_MAX) {
            VESK_UTILS_TRACE(UtilsTraceId, "regStringRead(): %p: error reading register %u", pointer(m_target),
                             regNumber);
            return false;
        }
        for (uint8_t byte : reg.bytes) {
            text.push_back(static_cast<char>(byte));
            if (byte == 0)
                return true;
        }
    }
}

bool VESKUtils::hasThreadAwareBpt()
{
    VESK_UTILS_TRACE(UtilsTraceId, "hasThreadAwareBpt()");
    if (!m_features.nExtendedTargetFeaturesRegNumValid) {
        VESK_UTILS_TRACE(UtilsFeatureTraceId, "hasThreadAwareBpt(): %p: target has no extended features",
                         pointer(m_target));
        return false;
    }
    std::string features;
    if (!regStringRead(m_features.nExtendedTargetFeaturesRegNum, features)) {
        VESK_UTILS_TRACE(UtilsFeatureTraceId, "hasThreadAwareBpt(): %p: error retrieving extended features",
                         pointer(m_target));
        return false;
    }
    return listsThreadAwareFeature(features);
}

bool VESKUtils::writeMemory(uint32_t space, uint64_t address, uint32_t unitCount, uint32_t unitSize,
                            const uint8_t* data)
{
    VESK_UTILS_TRACE(UtilsTraceId, "writeMemory(%u, %#lx, %u, %u, %p)", space, static_cast<unsigned long>(address),
                     unitCount, unitSize, static_cast<const void*>(data));
    if (!m_target) {
        VESK_UTILS_TRACE(UtilsTraceId, "writeMemory(): target has no VESK");
        return false;
    }
    const vadedi::VESKAddrComplete_t start = {0, {space, address}};
    uint32_t written = 0;
    if (m_target->VESKMemWrite(start, unitCount, unitSize, data, &written, false) == vadedi::VESK_STATUS_OK)
        return true;
    VESK_UTILS_TRACE(UtilsTraceId, "writeMemory(): %p: error writing to address=%#lx", pointer(m_target),
                     static_cast<unsigned long>(address));
    return false;
}

bool VESKUtils::findProgramMemory(uint32_t& space)
{
    std::vector<vadedi::VESKMemSpaceInfo_t> spaces(m_features.nrMemSpaces);
    uint32_t count = 0;
    m_lastStatus = m_target->VESKMemGetSpaces(0, m_features.nrMemSpaces, &count, spaces.data());
    if (m_lastStatus != vadedi::VESK_STATUS_OK) {
        VESK_UTILS_TRACE(UtilsTraceId, "bptSet(): %p: error retrieving memory spaces", pointer(m_target));
        return false;
    }
    for (uint32_t index = 0; index < count && index < spaces.size(); ++index) {
        if (spaces[index].isProgramMemory != 0) {
            space = spaces[index].memSpaceId;
            return true;
        }
    }
    VESK_UTILS_TRACE(UtilsTraceId, "bptSet(): %p: program memory not found", pointer(m_target));
    return false;
}

bool VESKUtils::bptSet(uint64_t address, bool condThreadID, uint32_t threadID, uint32_t space)
{
    VESK_UTILS_TRACE(UtilsTraceId, "bptSet(addr_=%#lx, condThreadID_=%s, threadID_=%u)",
                     static_cast<unsigned long>(address), condThreadID ? "true" : "false", threadID);
    if (!m_target) {
        VESK_UTILS_TRACE(UtilsTraceId, "bptSet(): target has no VESK");
        return false;
    }
    if ((m_features.handledBreakpoints & vadedi::VESK_TARGET_FEATURE_BPT_PROGRAM) == 0) {
        VESK_UTILS_TRACE(UtilsTraceId, "bptSet(): %p: target cannot handle breakpoints", pointer(m_target));
        return false;
    }
    if (space == ProgramMemory && !findProgramMemory(space))
        return false;
    vadedi::VESKBptRequest_t request;
    std::memset(static_cast<void*>(&request), 0, sizeof request);
    request.address = {0, {space, address}};
    request.enabled = 1;
    request.useFormalCondition = true;
    request.formalCondition.conditionOperator = vadedi::VESK_BPT_COND_UNCONDITIONAL;
    if (condThreadID) {
        request.formalCondition.conditionOperator = static_cast<vadedi::VESKBptConditionOperator_t>(ThreadIdCondition);
        request.formalCondition.threadID = threadID;
    }
    request.type = vadedi::VESK_BPT_PROGRAM;
    uint32_t breakpoint = 0;
    m_lastStatus = m_target->VESKBptSet(&request, &breakpoint);
    if (m_lastStatus == vadedi::VESK_STATUS_OK)
        return true;
    VESK_UTILS_TRACE(UtilsTraceId, "bptSet(): %p: error setting breakpoint", pointer(m_target));
    return false;
}

}  // namespace zav

namespace {

bool sameText(const char* a, const char* b)
{
    return std::strncmp(a, b, vadedi::VESK_TEXT_SIZE) == 0;
}

}  // namespace

bool operator==(const vadedi::VESKRegGroup_t& a, const vadedi::VESKRegGroup_t& b)
{
    return a.groupID == b.groupID && a.numRegsInGroup == b.numRegsInGroup && a.isPseudoGroup == b.isPseudoGroup &&
           sameText(a.name, b.name) && sameText(a.description, b.description);
}

bool operator!=(const vadedi::VESKRegGroup_t& a, const vadedi::VESKRegGroup_t& b)
{
    return !(a == b);
}

bool operator==(const vadedi::VESKRegDetails_t& a, const vadedi::VESKRegDetails_t& b)
{
    return a.type == b.type && a.count == b.count;
}

bool operator==(const vadedi::VESKRegSymbols_t& a, const vadedi::VESKRegSymbols_t& b)
{
    return a.numSymbols == b.numSymbols;
}

bool operator==(const vadedi::VESKRegInfo_t& a, const vadedi::VESKRegInfo_t& b)
{
    return a.regNumber == b.regNumber && a.bitsWide == b.bitsWide && a.hasSideEffects == b.hasSideEffects &&
           a.details == b.details && a.display == b.display && a.symbols.numSymbols == b.symbols.numSymbols &&
           a.lsbOffset == b.lsbOffset && a.dwarfIndex == b.dwarfIndex && a.isProfiled == b.isProfiled &&
           a.isPipeStageField == b.isPipeStageField && a.threadID == b.threadID && a.attribute == b.attribute &&
           a.canonicalRegisterNumber == b.canonicalRegisterNumber && sameText(a.description, b.description) &&
           sameText(a.name, b.name);
}

bool operator!=(const vadedi::VESKRegInfo_t& a, const vadedi::VESKRegInfo_t& b)
{
    return !(a == b);
}
