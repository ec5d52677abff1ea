#include "Quenta/Facets/QuentaInstanceMemory.h"

#include <algorithm>

#include "Quenta/Instance/QuentaFunctionDecoder.h"
#include "Quenta/Instance/QuentaInstance.h"

namespace quenta {
namespace r0main {

#define MEMORY_INSTID_ARG \
    "instId:{type:'NumberU64', description:'Opaque number uniquely identifying the target instance.'}"
#define MEMORY_SPACE_ARG "spaceId:{type:'NumberU64', description:'Memory space id, as memory_getMemorySpaces lists it.'}"
#define MEMORY_ATTRIB_ARG                                                                                         \
    "attrib:{type:'Map[String]Value', description:'Transaction attributes; they override the defaults of the " \
    "space. An unknown name gives E_unsupported_attribute_name, a value of the wrong type "                     \
    "E_unsupported_attribute_value; an instance need not detect every invalid combination.', optional:true, "   \
    "defval:{}}"
#define MEMORY_ACCESS_ARGS                                                                                       \
    MEMORY_INSTID_ARG "," MEMORY_SPACE_ARG ","                                                                  \
    "address:{type:'NumberU64', description:'Address of the first element; within minAddr to maxAddr of the " \
    "space and naturally aligned.'},"                                                                          \
    "byteWidth:{type:'NumberU64', description:'Width of one element in bytes; a power of 2.'},"                \
    "count:{type:'NumberU64', description:'Number of elements; not 0. byteWidth times count may not exceed 1 " \
    "GiB.'}," MEMORY_ATTRIB_ARG
#define MEMORY_PACKING                                                                                            \
    "The elements are packed into 64-bit words in ascending address order, the lowest address in the lowest "  \
    "bits: 8 elements of byteWidth 1 per word, 4 of 2, 2 of 4, 1 of 8, and byteWidth/8 words per element from " \
    "16 on. Within an element the bytes follow the endianness of the space. The array holds exactly "           \
    "floor((byteWidth * count + 7) / 8) words; bits beyond the last element are 0."
#define MEMORY_ACCESS_ERRORS                                                                                      \
    "errors:['E_unknown_instance_id','E_unknown_memory_space_id','E_data_size_error','E_address_out_of_range'," \
    "'E_unaligned_access','E_unsupported_attribute_name','E_unsupported_attribute_value',"                      \
    "'E_unsupported_attribute_combination.'],"

// Beside the functions they describe; the shared lookup finds them.
const std::map<std::string, std::string>& quentaMemoryFunctionDescriptions()
{
    static const std::map<std::string, std::string> table = {
        {"memory_getMemorySpaces",
         "{description:'Lists all memory spaces of the instance with their static information. An empty list means "
         "that no memory can be read or written on this instance.',"
         "args:{" MEMORY_INSTID_ARG "},"
         "errors:['E_unknown_instance_id'],"
         "retval:{type:'MemorySpaceInfo[]', description:'Every space, in spaceId order.'}}"},
        {"memory_read",
         "{description:'Reads memory as the target sees it (a peek, not a bus read). " MEMORY_PACKING "',"
         "args:{" MEMORY_ACCESS_ARGS "}," MEMORY_ACCESS_ERRORS
         "retval:{type:'MemoryReadResult', description:'The elements read in data; for each element that could "
         "not be read, its address and error code in error.'}}"},
        {"memory_write",
         "{description:'Writes memory as the target sees it (a poke, not a bus write). " MEMORY_PACKING "',"
         "args:{" MEMORY_ACCESS_ARGS ","
         "data:{type:'NumberU64[]', description:'The elements to write, packed as described.'}}," MEMORY_ACCESS_ERRORS
         "retval:{type:'MemoryWriteResult', description:'For each element that could not be written, its address "
         "and error code in error.'}}"},
        {"memory_translateAddress",
         "{description:'Converts an address of one memory space into the corresponding address or addresses of "
         "another, for example a virtual address into a physical one.',"
         "args:{" MEMORY_INSTID_ARG "," MEMORY_SPACE_ARG ","
         "outSpaceId:{type:'NumberU64', description:'Memory space id of the result.'},"
         "address:{type:'NumberU64', description:'Address in spaceId; within its minAddr to maxAddr.'}},"
         "errors:['E_unknown_instance_id','E_unknown_memory_space_id','E_address_out_of_range',"
         "'E_unsupported_translation'],"
         "retval:{type:'MemoryAddressTranslationResult', description:'The translated addresses.'}}"},
        {"memory_getUsefulAddressTranslations",
         "{description:'Lists translations that memory_translateAddress is guaranteed to support; it may support "
         "more.',"
         "args:{" MEMORY_INSTID_ARG "},"
         "errors:['E_unknown_instance_id'],"
         "retval:{type:'MemorySupportedAddressTranslationResult[]', description:'The translations.'}}"},
        {"memory_getSidebandInfo",
         "{description:'Returns sideband information for one address of a memory space.',"
         "args:{" MEMORY_INSTID_ARG "," MEMORY_SPACE_ARG ","
         "address:{type:'NumberU64', description:'Address within minAddr to maxAddr of the space.'}," MEMORY_ATTRIB_ARG
         ","
         "request:{type:'String[]', description:'The fields wanted; unknown names are ignored and the instance may "
         "fill in more. Without it all are wanted.', optional:true, defval:[]}},"
         "errors:['E_unknown_instance_id','E_unknown_memory_space_id','E_address_out_of_range',"
         "'E_unaligned_access','E_unsupported_attribute_name','E_unsupported_attribute_value',"
         "'E_unsupported_attribute_combination.'],"
         "retval:{type:'Map[String]Value', description:'The sideband fields by name.'}}"},
    };
    return table;
}

#undef MEMORY_INSTID_ARG
#undef MEMORY_SPACE_ARG
#undef MEMORY_ATTRIB_ARG
#undef MEMORY_ACCESS_ARGS
#undef MEMORY_PACKING
#undef MEMORY_ACCESS_ERRORS

namespace {

const QuentaFunctionRow<QuentaInstanceMemory> memoryFunctions[] = {
    {"memory_getMemorySpaces", &QuentaInstanceMemory::impl_memory_getMemorySpaces},
    {"memory_read", &QuentaInstanceMemory::impl_memory_read},
    {"memory_write", &QuentaInstanceMemory::impl_memory_write},
    {"memory_translateAddress", &QuentaInstanceMemory::impl_memory_translateAddress},
    {"memory_getUsefulAddressTranslations", &QuentaInstanceMemory::impl_memory_getUsefulAddressTranslations},
    {"memory_getSidebandInfo", &QuentaInstanceMemory::impl_memory_getSidebandInfo},
};

// A read of more bytes is done in parts; between them the thread serves the messages that
// wait for it, so that one large read holds up no other client for long.
constexpr uint64_t ReadPartBytes = uint64_t(4) << 20;

// Whether the calling thread is between the parts of a read: one inside it is not parted,
// so that reads do not nest without bound.
thread_local bool betweenReadParts = false;

struct BetweenReadParts
{
    BetweenReadParts() { betweenReadParts = true; }
    ~BetweenReadParts() { betweenReadParts = false; }
};

[[noreturn]] void refuseMemoryAccess(QuentaErrorCode code, const char* text)
{
    throw QuentaErrorExceptionString(code, text, "");
}

// The first given attribute, in name order, that the space does not accept: its code, E_ok for none.
QuentaErrorCode firstUnsupportedAttribute(const MemorySpaceInfo& space, const QuentaValueMap& attributes)
{
    for (const auto& given : attributes) {
        const auto known = space.attrib.find(given.first);
        if (known == space.attrib.end())
            return E_unsupported_attribute_name;
        if (!isSupportedAttributeValue(known->second, given.second))
            return E_unsupported_attribute_value;
    }
    return E_ok;
}

bool isPowerOfTwo(uint64_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

// The texts by which a read (row 0) and a write (row 1) refuse an access.
struct MemoryAccessTexts
{
    const char* range;
    const char* byteWidth;
    const char* count;
    const char* size;
};

const MemoryAccessTexts memoryAccessTexts[2] = {
    {"address must be within [minAddr...maxAddr]", "byteWidth must be power of 2", "Count must be non-zero",
     "byteWidth * count must not exceed 1 GiB"},
    {"address should be within [minAddr...maxAddr]", "byteWidth should be power of 2", "Count should be non-zero",
     "byteWidth * count should not exceed 1 GiB"},
};

}  // namespace

bool isSupportedAttributeValue(const AttributeInfo& attribute, const QuentaValue& value)
{
    switch (value.getType()) {
    case QuentaValueType::Boolean:
    case QuentaValueType::NumberU64:
    case QuentaValueType::NumberS64:
    case QuentaValueType::NumberDouble:
    case QuentaValueType::String:
    case QuentaValueType::Array:
    case QuentaValueType::Object:
        return attribute.type == quentaValueTypeName(value.getType());
    default:
        return false;
    }
}

QuentaInstanceMemory::QuentaInstanceMemory(QuentaInstance* instance) : logger_("")
{
    if (instance)
        attachTo(instance);
}

void QuentaInstanceMemory::attachTo(QuentaInstance* instance)
{
    instance_ = instance;
    logger_.setName(instance->getInstName());
    instance->getFunctionDecoder().registerFunctions(this, memoryFunctions, "QuentaInstanceMemory");
}

QuentaInstanceMemory::SpaceInfoAndAccess& QuentaInstanceMemory::addMemorySpace(const std::string& name)
{
    spaces_.push_back({MemorySpaceInfo(), defaultRead_, defaultWrite_, defaultSideband_});
    MemorySpaceInfo& info = spaces_.back().spaceInfo;
    info.spaceId = spaces_.size() - 1;
    info.name = name;
    return spaces_.back();
}

QuentaInstanceMemory::AddressTranslationInfoAndAccess& QuentaInstanceMemory::addAddressTranslation(
    uint64_t inSpaceId, uint64_t outSpaceId, const std::string& description)
{
    translations_.push_back({{inSpaceId, outSpaceId, description}, defaultTranslate_});
    return translations_.back();
}

QuentaErrorCode QuentaInstanceMemory::getDefaultSidebandInfo(const MemorySpaceInfo&, uint64_t, const QuentaValueMap&,
                                                             const std::vector<std::string>&, QuentaValueMap&)
{
    return E_ok;
}

void QuentaInstanceMemory::answer(QuentaReceivedRequest& request)
{
    sendQuentaResponse(instance_->getSendingInterface(), request);
}

const QuentaInstanceMemory::SpaceInfoAndAccess& QuentaInstanceMemory::spaceOf(QuentaReceivedRequest& request) const
{
    uint64_t spaceId = 0;
    request.getArg("spaceId", spaceId);
    if (spaceId >= spaces_.size())
        refuseMemoryAccess(E_unknown_memory_space_id, "Unknown memory space id.");
    return spaces_[spaceId];
}

QuentaInstanceMemory::Access QuentaInstanceMemory::checkedAccess(QuentaReceivedRequest& request, bool isWrite) const
{
    const MemoryAccessTexts& texts = memoryAccessTexts[isWrite];
    Access access;
    access.space = &spaceOf(request);
    const MemorySpaceInfo& space = access.space->spaceInfo;
    request.getArg("address", access.address);
    if (access.address < space.minAddr || access.address > space.maxAddr)
        refuseMemoryAccess(E_address_out_of_range, texts.range);
    request.getArg("byteWidth", access.byteWidth);
    if (!isPowerOfTwo(access.byteWidth))
        refuseMemoryAccess(E_data_size_error, texts.byteWidth);
    if (access.address % access.byteWidth != 0)
        refuseMemoryAccess(E_unaligned_access, "address must be naturally aligned");
    request.getArg("count", access.count);
    if (access.count == 0)
        refuseMemoryAccess(E_data_size_error, texts.count);
    // Owners size their buffers by this product: it must neither wrap nor be huge.
    if (access.count > MAX_ACCESS_BYTES / access.byteWidth)
        refuseMemoryAccess(E_data_size_error, texts.size);
    request.getOptionalArg("attrib", access.attributes);
    const QuentaErrorCode attributeCode = firstUnsupportedAttribute(space, access.attributes);
    if (attributeCode == E_unsupported_attribute_name)
        refuseMemoryAccess(attributeCode, "Unsupported attribute name.");
    if (attributeCode != E_ok)
        refuseMemoryAccess(attributeCode, "Unsupported attribute value.");
    return access;
}

void QuentaInstanceMemory::impl_memory_getMemorySpaces(QuentaReceivedRequest& request)
{
    {
        QuentaU64JsonWriter::Array list(&request.startOkResponse());
        for (const SpaceInfoAndAccess& space : spaces_)
            list.element(space.spaceInfo);
    }
    answer(request);
}

void QuentaInstanceMemory::impl_memory_read(QuentaReceivedRequest& request)
{
    const Access access = checkedAccess(request, false);
    MemoryReadResult result;
    readInParts(request, access, result);
    PersistPSH<QuentaU64JsonWriter, MemoryReadResult>::persist(request.startOkResponse(), result);
    // Gone before the answer is copied on its way.
    std::vector<uint64_t>().swap(result.data);
    answer(request);
}

void QuentaInstanceMemory::readPart(const Access& access, uint64_t first, uint64_t count,
                                    MemoryReadResult& result) const
{
    const QuentaErrorCode code = access.space->readDelegate(
        access.space->spaceInfo, access.address + first * access.byteWidth, access.byteWidth, count,
        access.attributes, result);
    if (code != E_ok)
        refuseMemoryAccess(code, "Failed to read memory");
}

void QuentaInstanceMemory::readInParts(QuentaReceivedRequest& request, const Access& access,
                                       MemoryReadResult& result) const
{
    const uint64_t partCount = std::max<uint64_t>(1, ReadPartBytes / access.byteWidth);
    if (access.count <= partCount || betweenReadParts) {
        readPart(access, 0, access.count, result);
        return;
    }
    result.data.reserve((access.byteWidth * access.count + 7) / 8);
    for (uint64_t first = 0; first < access.count; first += partCount) {
        if (first) {
            {
                const BetweenReadParts serving;
                instance_->processAsyncRequests();
            }
            if (!callerIsThere(request))
                refuseMemoryAccess(E_not_connected, "The caller has gone: the read was given up");
        }
        const uint64_t count = std::min(partCount, access.count - first);
        MemoryReadResult part;
        // Whole words each but the last: the parts join word by word.
        readPart(access, first, count, part);
        result.data.insert(result.data.end(), part.data.begin(), part.data.end());
        result.error.insert(result.error.end(), part.error.begin(), part.error.end());
    }
}

bool QuentaInstanceMemory::callerIsThere(QuentaReceivedRequest& request) const
{
    if (request.isNotification())
        return true;
    QuentaRequest lookup;
    lookup.initRequest(std::string("instanceRegistry_getInstanceInfoByInstId"), 0);
    lookup.getOpenRequest()->member("aInstId", request.getRequestId() >> 32);
    return instance_->getNonThrowingAdapter().call(lookup) != E_unknown_instance_id;
}

void QuentaInstanceMemory::impl_memory_write(QuentaReceivedRequest& request)
{
    const Access access = checkedAccess(request, true);
    std::vector<uint64_t> data;
    request.getArg("data", data);
    // The owner reads this many words from the start of `data`.
    if (data.size() < (access.byteWidth * access.count + 7) / 8)
        refuseMemoryAccess(E_data_size_error, "data holds fewer words than byteWidth * count needs");
    MemoryWriteResult result;
    const QuentaErrorCode code = access.space->writeDelegate(access.space->spaceInfo, access.address, access.byteWidth,
                                                             access.count, access.attributes, data.data(), result);
    instance_->notifyStateChanged();
    if (code != E_ok)
        refuseMemoryAccess(code, "Failed to read memory");
    PersistPSH<QuentaU64JsonWriter, MemoryWriteResult>::persist(request.startOkResponse(), result);
    answer(request);
}

void QuentaInstanceMemory::impl_memory_translateAddress(QuentaReceivedRequest& request)
{
    uint64_t spaceId = 0, outSpaceId = 0, address = 0;
    request.getArg("spaceId", spaceId);
    request.getArg("outSpaceId", outSpaceId);
    if (spaceId >= spaces_.size() || outSpaceId >= spaces_.size())
        refuseMemoryAccess(E_unknown_memory_space_id, "Unknown memory space id.");
    request.getArg("address", address);
    const MemorySpaceInfo& space = spaces_[spaceId].spaceInfo;
    if (address < space.minAddr || address > space.maxAddr)
        refuseMemoryAccess(E_address_out_of_range, "address should be within [minAddr...maxAddr]");
    for (const AddressTranslationInfoAndAccess& translation : translations_) {
        const MemorySupportedAddressTranslationResult& info = translation.translationInfo;
        if (info.inSpaceId != spaceId || info.outSpaceId != outSpaceId)
            continue;
        MemoryAddressTranslationResult result;
        const QuentaErrorCode code = translation.translateDelegate(spaceId, address, outSpaceId, result);
        if (code != E_ok)
            refuseMemoryAccess(code, "Failed to translate address");
        PersistPSH<QuentaU64JsonWriter, MemoryAddressTranslationResult>::persist(request.startOkResponse(), result);
        answer(request);
        return;
    }
    refuseMemoryAccess(E_unsupported_translation, "Unsupported translation.");
}

void QuentaInstanceMemory::impl_memory_getUsefulAddressTranslations(QuentaReceivedRequest& request)
{
    {
        QuentaU64JsonWriter::Array list(&request.startOkResponse());
        for (const AddressTranslationInfoAndAccess& translation : translations_)
            list.element(translation.translationInfo);
    }
    answer(request);
}

void QuentaInstanceMemory::impl_memory_getSidebandInfo(QuentaReceivedRequest& request)
{
    uint64_t spaceId = 0, address = 0;
    QuentaValueMap attributes;
    std::vector<std::string> requested;
    request.getArg("spaceId", spaceId);
    request.getArg("address", address);
    request.getOptionalArg("attrib", attributes);
    request.getOptionalArg("request", requested);
    if (spaceId >= spaces_.size())
        refuseMemoryAccess(E_unknown_memory_space_id, "Unknown memory space id.");
    const SpaceInfoAndAccess& space = spaces_[spaceId];
    if (address < space.spaceInfo.minAddr || address > space.spaceInfo.maxAddr)
        refuseMemoryAccess(E_address_out_of_range, "The address is out of range");
    const QuentaErrorCode attributeCode = firstUnsupportedAttribute(space.spaceInfo, attributes);
    if (attributeCode != E_ok)
        refuseMemoryAccess(attributeCode, "Invalid attribute.");
    QuentaValueMap result;
    const QuentaErrorCode code = space.sidebandDelegate(space.spaceInfo, address, attributes, requested, result);
    if (code != E_ok)
        refuseMemoryAccess(code, "Failed to get sideband info.");
    PersistPSH<QuentaU64JsonWriter, QuentaValueMap>::persist(request.startOkResponse(), result);
    answer(request);
}

}  // namespace r0main
}  // namespace quenta
