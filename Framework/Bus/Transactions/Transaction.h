#pragma once

// The views of one access that device models receive: an address with the payload and
// the attributes it points at. A view owns nothing.

#include <cstdint>
#include <cstring>
#include <ostream>
#include <type_traits>

#include "Framework/Bus/Transactions/Payload.h"
#include "Framework/Bus/Transactions/TransactionAttributes.h"
#include "Framework/Bus/Transactions/TxResult.h"

namespace pv {

struct Transaction
{
    uint64_t address = 0;
    Payload* payload = nullptr;
    const TransactionAttributes* attributes = nullptr;

    Transaction() = default;
    Transaction(uint64_t address, Payload* payload, const TransactionAttributes* attributes)
        : address(address), payload(payload), attributes(attributes)
    {
    }

    uint64_t getAddress() const { return address; }
    Payload* getPayload() const { return payload; }
    const TransactionAttributes* getAttributes() const { return attributes; }
    int32_t getAccessWidth() const { return payload->widthCode; }
    uint32_t getAccessByteWidth() const { return payload->getByteWidth(); }
    uint32_t getBeatCount() const { return payload->beatCount; }
    bool isAligned() const
    {
        const uint32_t width = getAccessByteWidth();
        return width == 0 || address % width == 0;
    }

    bool isNonSecure() const { return attributes->hasFlag(ATTR_NON_SECURE); }
    bool isPrivileged() const { return attributes->hasFlag(ATTR_PRIVILEGED); }
    bool isInstruction() const { return attributes->hasFlag(ATTR_INSTRUCTION); }
    bool isExclusive() const { return attributes->hasFlag(ATTR_EXCLUSIVE); }
    bool isLocked() const { return attributes->hasFlag(ATTR_LOCKED); }
    bool isDebug() const { return attributes->hasFlag(ATTR_DEBUG); }
    Shareability getShareability() const { return attributes->getShareability(); }
    PASpace_t getPASpace() const { return attributes->getPASpace(); }
    uint32_t getMasterID() const { return attributes->masterID; }
    uint64_t getExtendedID() const { return attributes->extendedID; }
    uint32_t getUserFlags() const { return attributes ? attributes->userFlags : 0; }
};

struct ReadTransaction : Transaction
{
    using Transaction::Transaction;

    // Answers with a register value of 1, 2, 4 or 8 bytes; a narrower read gets the byte
    // lanes its address selects.
    template <typename T>
    void setReturnData(T value)
    {
        static_assert(std::is_unsigned<T>::value, "register values are unsigned");
        if (getAccessByteWidth() == sizeof(T)) {
            if (payload->data)
                std::memcpy(payload->data, &value, sizeof(T));
            return;
        }
        narrowing_write(value);
    }

    // Copies the beat's bytes of `value`, starting at byte lane (address mod sizeof(T)),
    // to the data pointer; never more than the value holds from that lane on.
    template <typename T>
    void narrowing_write(T value)
    {
        static_assert(std::is_unsigned<T>::value, "register values are unsigned");
        const uint32_t lane = uint32_t(address % sizeof(T));
        uint32_t count = getAccessByteWidth();
        if (count > sizeof(T) - lane)
            count = uint32_t(sizeof(T) - lane);
        if (payload->data && count)
            std::memcpy(payload->data, reinterpret_cast<const uint8_t*>(&value) + lane, count);
    }
};

struct WriteTransaction : Transaction
{
    using Transaction::Transaction;

    // The value of 1, 2, 4 or 8 bytes at the data pointer; bytes beyond the beat read 0.
    template <typename T>
    T getData() const
    {
        static_assert(std::is_unsigned<T>::value, "register values are unsigned");
        T value = 0;
        uint32_t count = getAccessByteWidth();
        if (count > sizeof(T))
            count = sizeof(T);
        if (payload->data && count)
            std::memcpy(&value, payload->data, count);
        return value;
    }
};

// "id:3-s-0000000000001000-4Bx1-iSP-ic0000-oc0000": master, address space, address,
// beat size and count, instruction/space/privilege, lock and exclusive, cache
// attributes, user flags, access flow. The stream's format is left as it was.
std::ostream& operator<<(std::ostream& os, const Transaction& transaction);

}  // namespace pv
