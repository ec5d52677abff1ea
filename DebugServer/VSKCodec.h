#pragma once

// The message codec of the remote debug protocol: every value and record of the
// component debug interface as flat little-endian bytes, laid out for the client's
// protocol version ((major << 16) | minor).
//
// Encoders write at `pos`, into a buffer the caller sized for the largest form, and
// return the position after what they wrote. Decoders read from `pos` up to the message
// end `end` and return the position after what they read. A value that would pass the
// end leaves its destination untouched and gives a null position; every decoder passes a
// null position on, so a chain of decodes ends null when the message was short. Texts
// always land terminated inside their destination.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "Framework/Debug/VESKRecords.h"

namespace vadedi {

// The protocol versions that change the wire forms.
constexpr uint32_t kVersion2 = 0x20000;
constexpr uint32_t kVersion3 = 0x30000;
constexpr uint32_t kVersion6 = 0x60000;
constexpr uint32_t kVersion7 = 0x70000;

// From which client version an enumeration is on the wire (32 bits); absent before.
template <typename E>
struct WireEnum
{
    static constexpr bool known = false;
};
#define VESK_WIRE_ENUM(type, fromVersion)                    \
    template <>                                              \
    struct WireEnum<type>                                    \
    {                                                        \
        static constexpr bool known = true;                  \
        static constexpr uint32_t since = fromVersion;       \
    };
VESK_WIRE_ENUM(VESKReturn_t, 0)
VESK_WIRE_ENUM(VESKMemReadWrite_t, 0)
VESK_WIRE_ENUM(VESKRegType_t, 0)
VESK_WIRE_ENUM(VESKProfileResultType_t, 0)
VESK_WIRE_ENUM(VESKTraceBlockType_t, 0)
VESK_WIRE_ENUM(VESKExceptionAction_t, 0)
VESK_WIRE_ENUM(VESKProfileType_t, 0)
VESK_WIRE_ENUM(VESKProfileControl_t, 0)
VESK_WIRE_ENUM(VESKTraceBufferControl_t, 0)
VESK_WIRE_ENUM(VESKTraceOverlayControl_t, 0)
VESK_WIRE_ENUM(VESKBptConfigure_t, 0)
VESK_WIRE_ENUM(VESKTraceControl_t, 0)
VESK_WIRE_ENUM(VESKRegAccessAttribute_t, kVersion6)
VESK_WIRE_ENUM(VESKValueDataType_t, kVersion6)
VESK_WIRE_ENUM(VESKFactoryErrorCode_t, kVersion6)
VESK_WIRE_ENUM(VESKFactorySeverityCode_t, kVersion6)
VESK_WIRE_ENUM(VESKSemiHostingInputChannelType_t, kVersion6)
VESK_WIRE_ENUM(VESKBptConditionOperator_t, kVersion6)
VESK_WIRE_ENUM(VESKBptType_t, kVersion6)
VESK_WIRE_ENUM(VESKProfileResourceAccessType_t, kVersion6)
VESK_WIRE_ENUM(VESKDisassemblerType, kVersion7)
VESK_WIRE_ENUM(VESKDisassemblerStatus, kVersion7)
VESK_WIRE_ENUM(VESKDisassemblerInstructionType, kVersion7)
#undef VESK_WIRE_ENUM

// The records with a wire form.
#define VESK_WIRE_RECORDS(X)            \
    X(VESKAddr_t)                       \
    X(VESKAddrComplete_t)               \
    X(VESKRegDetails_t)                 \
    X(VESKRegSymbols_t)                 \
    X(VESKCacheInfo_t)                  \
    X(VESKPipeStageField_t)             \
    X(VESKProfileResults_t)             \
    X(VESKTraceBlock_t)                 \
    X(VESKProfileRegion_t)              \
    X(VESKRegProfileResults_t)          \
    X(VESKMemProfileResults_t)          \
    X(VESKBptCondition_t)               \
    X(VESKExecMode_t)                   \
    X(VESKResetLevel_t)                 \
    X(VESKException_t)                  \
    X(VESKPipeStage_t)                  \
    X(VESKRegGroup_t)                   \
    X(VESKSemiHostingInputChannel_t)    \
    X(VESKConsoleChannel_t)             \
    X(VESKSimulationInfo_t)             \
    X(VESKInstructionProfileResults_t)  \
    X(VESKTargetFeatures_t)             \
    X(VESKTargetInfo_t)                 \
    X(VESKMemSpaceInfo_t)               \
    X(VESKMemBlockInfo_t)               \
    X(VESKRegInfo_t)                    \
    X(VESKReg_t)                        \
    X(VESKParameterInfo_t)              \
    X(VESKParameterValue_t)             \
    X(VESKFactoryErrorMessage_t)        \
    X(VESKBptRequest_t)                 \
    X(VESKBptDescription_t)

class VESKCodec
{
public:
    // Client version 2.0.
    VESKCodec() = default;

    // Texts limited by the version take 1024 bytes from 7.0 on, else 64.
    void setClientVersion(uint32_t version);
    uint32_t getClientVersion() const { return clientVersion; }
    int getStringLimit() const { return stringLimit; }

    // Scalars. `long` and `unsigned long` are long fields: 4 bytes for a 2.0 client,
    // else 8; the 4-byte form decodes widened, with its sign for `long`.
    char* encode(char* pos, char value) const { return put(pos, value); }
    char* encode(char* pos, signed char value) const { return put(pos, value); }
    char* encode(char* pos, unsigned char value) const { return put(pos, value); }
    char* encode(char* pos, bool value) const { return put(pos, static_cast<uint8_t>(value ? 1 : 0)); }
    char* encode(char* pos, short value) const { return put(pos, value); }
    char* encode(char* pos, unsigned short value) const { return put(pos, value); }
    char* encode(char* pos, int value) const { return put(pos, value); }
    char* encode(char* pos, unsigned int value) const { return put(pos, value); }
    char* encode(char* pos, long value) const;
    char* encode(char* pos, unsigned long value) const;
    char* encode64(char* pos, unsigned long value) const { return put(pos, value); }

    const char* decode(const char* pos, const char* end, char* value) const { return get(pos, end, value); }
    const char* decode(const char* pos, const char* end, signed char* value) const { return get(pos, end, value); }
    const char* decode(const char* pos, const char* end, unsigned char* value) const { return get(pos, end, value); }
    const char* decode(const char* pos, const char* end, bool* value) const;
    const char* decode(const char* pos, const char* end, short* value) const { return get(pos, end, value); }
    const char* decode(const char* pos, const char* end, unsigned short* value) const { return get(pos, end, value); }
    const char* decode(const char* pos, const char* end, int* value) const { return get(pos, end, value); }
    const char* decode(const char* pos, const char* end, unsigned int* value) const { return get(pos, end, value); }
    const char* decode(const char* pos, const char* end, long* value) const;
    const char* decode(const char* pos, const char* end, unsigned long* value) const;
    const char* decode64(const char* pos, const char* end, unsigned long* value) const { return get(pos, end, value); }

    // Enumerations: 32 bits, or nothing for a client older than the enumeration.
    template <typename E, typename = std::enable_if_t<WireEnum<E>::known>>
    char* encode(char* pos, E value) const
    {
        return clientVersion >= WireEnum<E>::since ? put(pos, static_cast<uint32_t>(value)) : pos;
    }
    template <typename E, typename = std::enable_if_t<WireEnum<E>::known>>
    const char* decode(const char* pos, const char* end, E* value) const
    {
        if (clientVersion < WireEnum<E>::since)
            return pos;
        uint32_t raw;
        const char* next = get(pos, end, &raw);
        if (next)
            *value = static_cast<E>(raw);
        return next;
    }

    // Limited text (n): at most n bytes with the terminator, a longer text cut.
    char* encode_string(char* pos, const char* text, unsigned int n) const;
    // `dest` holds n bytes. A text without terminator within n bytes takes n + 1.
    const char* decode_string(const char* pos, const char* end, char* dest, unsigned int n) const;
    // Counted text: a 32-bit length + 1, the characters and the terminator.
    char* encode_string(char* pos, const std::string& text) const;
    const char* decode_string(const char* pos, const char* end, std::string& text) const;
    // Whole text; null is the terminator alone.
    char* encode(char* pos, const char* text) const;
    // A whole text of at most 1000 bytes into a copy from malloc (release: crt_free).
    const char* decode(const char* pos, const char* end, char** copy) const;
    // A text of at most n bytes into `dest`, which holds n.
    const char* decode(const char* pos, const char* end, char* dest, int n) const;
    static void crt_free(void* p);

    // Raw bytes; nothing for n <= 0.
    char* encode(char* pos, const char* bytes, int n) const { return encode_block(pos, bytes, n > 0 ? n : 0); }
    char* encode(char* pos, const unsigned char* bytes, int n) const { return encode_block(pos, bytes, n > 0 ? n : 0); }
    const char* decode(const char* pos, const char* end, unsigned char* dest, int n) const
    {
        return decode_block(pos, end, dest, n > 0 ? n : 0);
    }
    char* encode_block(char* pos, const void* bytes, unsigned int n) const;
    const char* decode_block(const char* pos, const char* end, void* dest, unsigned int n) const;

    // Records. A decoded VESKRegSymbols_t owns its texts: releaseSymbols frees them.
#define VESK_DECLARE_RECORD_CODERS(type)                      \
    char* encode(char* pos, const type& record) const;        \
    const char* decode(const char* pos, const char* end, type* record) const;
    VESK_WIRE_RECORDS(VESK_DECLARE_RECORD_CODERS)
#undef VESK_DECLARE_RECORD_CODERS
    static void releaseSymbols(VESKRegSymbols_t& symbols);

    // The name of a call (kind 0) or callback (kinds 1 and 2): "Unknown Call Type" for
    // another kind, "Unknown Call" for an id the kind does not know.
    const char* getCallName(uint32_t kind, uint32_t id) const;
    // The same for a message header, which starts with the marker 3 and a sequence
    // number when the call layer prefixed it.
    struct Header
    {
        const uint32_t* words;
        std::size_t count;
    };
    const char* getCallName(Header header) const;

private:
    template <typename T>
    static char* put(char* pos, T value);
    template <typename T>
    static const char* get(const char* pos, const char* end, T* value);
    template <typename Narrow, typename Wide>
    const char* decodeLong(const char* pos, const char* end, Wide* value) const;

    uint32_t clientVersion = kVersion2;
    int stringLimit = 64;
};

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the wire order is the host's");

template <typename T>
char* VESKCodec::put(char* pos, T value)
{
    std::memcpy(pos, &value, sizeof value);
    return pos + sizeof value;
}

template <typename T>
const char* VESKCodec::get(const char* pos, const char* end, T* value)
{
    if (!pos || end - pos < static_cast<std::ptrdiff_t>(sizeof(T)))
        return nullptr;
    std::memcpy(value, pos, sizeof(T));
    return pos + sizeof(T);
}

}  // namespace vadedi
