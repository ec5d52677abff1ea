#pragma once

// The memory facet of an instance: its memory spaces and address translations, each a
// description and the delegates through which the owner reads, writes, translates and
// describes it. The facet holds no memory contents; it checks every request against the
// space it names and hands what passes to the owner ("peek" and "poke", not bus
// accesses). A space's id is its position; spaces and translations are only appended.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Quenta/Core/QuentaLogger.h"
#include "Quenta/Core/QuentaRecords.h"
#include "Quenta/Core/QuentaRequest.h"
#include "Quenta/Instance/QuentaEventStream.h"
#include "Quenta/Instance/QuentaFunctionInfo.h"

namespace quenta {
namespace r0main {

class QuentaInstance;

struct MemorySpaceInfo
{
    uint64_t spaceId = 0;  // position in its instance's list
    std::string name;
    std::string description;
    uint64_t minAddr = 0;
    uint64_t maxAddr = QUENTA_UINT64_MAX;  // inclusive
    uint64_t canonicalMsn = QUENTA_UINT64_MAX;  // under the instance's "memory.canonicalMsnScheme"
    std::string endianness;  // empty: not stated
    std::map<std::string, AttributeInfo> attrib;  // the transaction attributes the space accepts
    QuentaValueMap attribDefaults;
    uint64_t supportedByteWidths = QUENTA_UINT64_MAX;  // bit w set: w bytes wide; all ones: not stated
};

// The elements read, packed into words lowest address first, and (address, error code)
// pairs of the elements that were not.
struct MemoryReadResult
{
    std::vector<uint64_t> data;
    std::vector<uint64_t> error;
};

struct MemoryWriteResult
{
    std::vector<uint64_t> error;
};

struct MemoryAddressTranslationResult
{
    std::vector<uint64_t> address;
};

struct MemorySupportedAddressTranslationResult
{
    uint64_t inSpaceId = 0;
    uint64_t outSpaceId = 0;
    std::string description;
};

// Whether `value` may be given for an attribute described by `attribute`: its type must
// be the one the attribute names, and only plain values and containers are accepted.
bool isSupportedAttributeValue(const AttributeInfo& attribute, const QuentaValue& value);

class QuentaInstanceMemory
{
public:
    // (space, address, byteWidth, count, attributes, result)
    using ReadDelegate =
        QuentaDelegate<const MemorySpaceInfo&, uint64_t, uint64_t, uint64_t, const QuentaValueMap&, MemoryReadResult&>;
    // (space, address, byteWidth, count, attributes, packed words, result)
    using WriteDelegate = QuentaDelegate<const MemorySpaceInfo&, uint64_t, uint64_t, uint64_t, const QuentaValueMap&,
                                         const uint64_t*, MemoryWriteResult&>;
    // (input space, address, output space, result)
    using TranslateDelegate = QuentaDelegate<uint64_t, uint64_t, uint64_t, MemoryAddressTranslationResult&>;
    // (space, address, attributes, requested names, result)
    using SidebandDelegate = QuentaDelegate<const MemorySpaceInfo&, uint64_t, const QuentaValueMap&,
                                            const std::vector<std::string>&, QuentaValueMap&>;

    struct SpaceInfoAndAccess
    {
        MemorySpaceInfo spaceInfo;
        ReadDelegate readDelegate;
        WriteDelegate writeDelegate;
        SidebandDelegate sidebandDelegate;
    };

    struct AddressTranslationInfoAndAccess
    {
        MemorySupportedAddressTranslationResult translationInfo;
        TranslateDelegate translateDelegate;
    };

    // The most one access may move; a larger one is refused before the owner is asked.
    static constexpr uint64_t MAX_ACCESS_BYTES = uint64_t(1) << 30;

    explicit QuentaInstanceMemory(QuentaInstance* instance);
    QuentaInstanceMemory(const QuentaInstanceMemory&) = delete;
    QuentaInstanceMemory& operator=(const QuentaInstanceMemory&) = delete;

    void attachTo(QuentaInstance* instance);

    // The new space for the owner to fill in, with the current default delegates; the
    // reference lasts until the next add.
    SpaceInfoAndAccess& addMemorySpace(const std::string& name);
    AddressTranslationInfoAndAccess& addAddressTranslation(uint64_t inSpaceId, uint64_t outSpaceId,
                                                           const std::string& description);
    // The delegates of spaces and translations added from now on.
    void setDefaultReadDelegate(ReadDelegate delegate) { defaultRead_ = delegate; }
    void setDefaultWriteDelegate(WriteDelegate delegate) { defaultWrite_ = delegate; }
    void setDefaultTranslateDelegate(TranslateDelegate delegate) { defaultTranslate_ = delegate; }
    void setDefaultSidebandDelegate(SidebandDelegate delegate) { defaultSideband_ = delegate; }
    // The built-in sideband delegate: no sideband information.
    static QuentaErrorCode getDefaultSidebandInfo(const MemorySpaceInfo& space, uint64_t address,
                                                  const QuentaValueMap& attributes,
                                                  const std::vector<std::string>& requested, QuentaValueMap& result);

    void impl_memory_getMemorySpaces(QuentaReceivedRequest& request);
    void impl_memory_read(QuentaReceivedRequest& request);
    void impl_memory_write(QuentaReceivedRequest& request);
    void impl_memory_translateAddress(QuentaReceivedRequest& request);
    void impl_memory_getUsefulAddressTranslations(QuentaReceivedRequest& request);
    void impl_memory_getSidebandInfo(QuentaReceivedRequest& request);

private:
    // The arguments of one access that passed the checks.
    struct Access
    {
        const SpaceInfoAndAccess* space = nullptr;
        uint64_t address = 0;
        uint64_t byteWidth = 0;
        uint64_t count = 0;
        QuentaValueMap attributes;
    };

    // Reads and checks the arguments of a read or write in their order; the two refuse
    // with slightly different texts.
    Access checkedAccess(QuentaReceivedRequest& request, bool isWrite) const;
    // The space the argument "spaceId" names; E_unknown_memory_space_id otherwise.
    const SpaceInfoAndAccess& spaceOf(QuentaReceivedRequest& request) const;
    void answer(QuentaReceivedRequest& request);
    // The elements from `first` on, `count` of them, read by the space's owner.
    void readPart(const Access& access, uint64_t first, uint64_t count, MemoryReadResult& result) const;
    void readInParts(QuentaReceivedRequest& request, const Access& access, MemoryReadResult& result) const;
    // Whether the instance that asked is still registered.
    bool callerIsThere(QuentaReceivedRequest& request) const;

    QuentaInstance* instance_ = nullptr;
    std::vector<SpaceInfoAndAccess> spaces_;
    std::vector<AddressTranslationInfoAndAccess> translations_;
    ReadDelegate defaultRead_;
    WriteDelegate defaultWrite_;
    TranslateDelegate defaultTranslate_;
    SidebandDelegate defaultSideband_{&QuentaInstanceMemory::getDefaultSidebandInfo};
    QuentaLogger logger_;
};

template <>
struct QuentaRecordMembers<MemorySpaceInfo>
{
    static const auto& list()
    {
        using R = MemorySpaceInfo;
        static const auto members = std::make_tuple(
            quentaMandatory("spaceId", &R::spaceId), quentaMandatory("name", &R::name),
            quentaOptional("description", &R::description, ""), quentaOptional("minAddr", &R::minAddr, 0),
            quentaOptional("maxAddr", &R::maxAddr, QUENTA_UINT64_MAX),
            quentaOptional("canonicalMsn", &R::canonicalMsn, QUENTA_UINT64_MAX),
            quentaOptional("endianness", &R::endianness, ""),
            quentaOptional("attrib", &R::attrib, std::map<std::string, AttributeInfo>()),
            quentaOptional("attribDefaults", &R::attribDefaults, QuentaValueMap()),
            quentaOptional("supportedByteWidths", &R::supportedByteWidths, QUENTA_UINT64_MAX));
        return members;
    }
};

template <>
struct QuentaRecordMembers<MemoryReadResult>
{
    static const auto& list()
    {
        static const auto members =
            std::make_tuple(quentaMandatory("data", &MemoryReadResult::data),
                            quentaOptional("error", &MemoryReadResult::error, std::vector<uint64_t>()));
        return members;
    }
};

template <>
struct QuentaRecordMembers<MemoryWriteResult>
{
    static const auto& list()
    {
        static const auto members =
            std::make_tuple(quentaOptional("error", &MemoryWriteResult::error, std::vector<uint64_t>()));
        return members;
    }
};

template <>
struct QuentaRecordMembers<MemoryAddressTranslationResult>
{
    static const auto& list()
    {
        static const auto members =
            std::make_tuple(quentaMandatory("address", &MemoryAddressTranslationResult::address));
        return members;
    }
};

template <>
struct QuentaRecordMembers<MemorySupportedAddressTranslationResult>
{
    static const auto& list()
    {
        using R = MemorySupportedAddressTranslationResult;
        static const auto members =
            std::make_tuple(quentaMandatory("inSpaceId", &R::inSpaceId), quentaMandatory("outSpaceId", &R::outSpaceId),
                            quentaMandatory("description", &R::description));
        return members;
    }
};

}  // namespace r0main
}  // namespace quenta
