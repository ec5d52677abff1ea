#include <algorithm>
#include <cstring>
#include <vector>

#include "DebugServer/VSKCodec.h"
#include "DebugServer/VSKRecordLayout.h"

namespace vadedi {
namespace wire {

namespace {

bool holds(When when, uint32_t version)
{
    switch (when) {
    case When::Always:
        return true;
    case When::Above2:
        return version > kVersion2;
    case When::Above2UpTo3:
        return version > kVersion2 && version <= kVersion3;
    case When::Above3:
        return version > kVersion3;
    case When::Is2or3:
        return version == kVersion2 || version == kVersion3;
    case When::Below6:
        return version < kVersion6;
    case When::From6:
        return version >= kVersion6;
    case When::From7:
        return version >= kVersion7;
    }
    return false;
}

bool present(const Field& field, const char* record, uint32_t version, Direction skipped)
{
    if (field.direction == skipped || !holds(field.when, version))
        return false;
    if (field.tagOffset < 0)
        return true;
    uint32_t tag;
    std::memcpy(&tag, record + field.tagOffset, sizeof tag);
    return tag == field.tagValue;
}

uint32_t textLimit(const VESKCodec& codec, const Field& field)
{
    return field.limit ? field.limit : static_cast<uint32_t>(codec.getStringLimit());
}

char* encodeTextList(const VESKCodec& codec, char* pos, const VESKRegSymbols_t& symbols)
{
    pos = codec.encode(pos, symbols.numSymbols);
    for (uint32_t i = 0; i < symbols.numSymbols; ++i)
        pos = codec.encode(pos, symbols.Symbols ? symbols.Symbols[i] : nullptr);
    return pos;
}

// Each text needs at least its terminator, so the count is bounded by the bytes left.
const char* decodeTextList(const VESKCodec& codec, const char* pos, const char* end, VESKRegSymbols_t& symbols)
{
    uint32_t count;
    pos = codec.decode(pos, end, &count);
    if (!pos || count > static_cast<uint64_t>(end - pos))
        return nullptr;
    VESKRegSymbols_t decoded{count, nullptr};
    char** texts = new char*[count]();
    decoded.Symbols = texts;
    for (uint32_t i = 0; i < count; ++i) {
        const char* terminator = static_cast<const char*>(std::memchr(pos, 0, end - pos));
        if (!terminator) {
            decoded.numSymbols = i;
            VESKCodec::releaseSymbols(decoded);
            return nullptr;
        }
        texts[i] = new char[terminator - pos + 1];
        std::memcpy(texts[i], pos, terminator - pos + 1);
        pos = terminator + 1;
    }
    symbols = decoded;
    return pos;
}

char* encodeField(const VESKCodec& codec, char* pos, const char* source, const Field& field)
{
    const char* value = source + field.offset;
    switch (field.coding) {
    case Coding::Int:
    case Coding::Raw:
    case Coding::RawText:
        return codec.encode_block(pos, value, field.wireBytes);
    case Coding::Bool: {
        uint8_t flag;
        std::memcpy(&flag, value, sizeof flag);
        return codec.encode(pos, flag != 0);
    }
    case Coding::Long: {
        unsigned long number;
        std::memcpy(&number, value, sizeof number);
        return codec.encode(pos, number);
    }
    case Coding::LimitedText:
        return codec.encode_string(pos, value, textLimit(codec, field));
    case Coding::OpenText: {
        const uint32_t limit = textLimit(codec, field);
        const std::size_t length = strnlen(value, limit);
        pos = codec.encode_block(pos, value, static_cast<unsigned>(length));
        return length < limit ? codec.encode(pos, '\0') : pos;
    }
    case Coding::WholeText: {
        const std::size_t length = strnlen(value, field.size);
        pos = codec.encode_block(pos, value, static_cast<unsigned>(length));
        return codec.encode(pos, '\0');
    }
    case Coding::TextList: {
        VESKRegSymbols_t symbols;
        std::memcpy(&symbols, value, sizeof symbols);
        return encodeTextList(codec, pos, symbols);
    }
    case Coding::Filler:
        std::memset(pos, 0xFF, field.wireBytes);
        return pos + field.wireBytes;
    case Coding::Nested:
        return encodeRecord(codec, pos, value, *field.nested);
    case Coding::BoundedText:
        break;  // decoding only
    }
    return pos;
}

// The symbol lists one record decode allocated, freed again when the message is short.
using DecodedLists = std::vector<VESKRegSymbols_t*>;

const char* decodeFields(const VESKCodec& codec, const char* pos, const char* end, char* dest, const Layout& layout,
                         DecodedLists& lists);

const char* decodeField(const VESKCodec& codec, const char* pos, const char* end, char* dest, const Field& field,
                        DecodedLists& lists)
{
    char* value = dest + field.offset;
    switch (field.coding) {
    case Coding::Int: {
        uint64_t number = 0;
        pos = codec.decode_block(pos, end, &number, field.wireBytes);
        if (pos)
            std::memcpy(value, &number, field.size);
        return pos;
    }
    case Coding::Raw:
        return codec.decode_block(pos, end, value, field.wireBytes);
    case Coding::RawText:
        pos = codec.decode_block(pos, end, value, field.wireBytes);
        if (pos)
            value[std::min(field.wireBytes, field.size - 1)] = 0;
        return pos;
    case Coding::Bool:
        return codec.decode(pos, end, reinterpret_cast<bool*>(value));
    case Coding::Long:
        return codec.decode(pos, end, reinterpret_cast<unsigned long*>(value));
    case Coding::LimitedText:
        return decodeLimitedText(pos, end, value, field.size, textLimit(codec, field));
    case Coding::OpenText:
    case Coding::BoundedText:
        return decodeBoundedText(pos, end, value, field.size, static_cast<int>(textLimit(codec, field)));
    case Coding::TextList: {
        auto* symbols = reinterpret_cast<VESKRegSymbols_t*>(value);
        pos = decodeTextList(codec, pos, end, *symbols);
        if (pos)
            lists.push_back(symbols);
        return pos;
    }
    case Coding::Filler:
        return pos && end - pos >= static_cast<std::ptrdiff_t>(field.wireBytes) ? pos + field.wireBytes : nullptr;
    case Coding::Nested:
        return decodeFields(codec, pos, end, value, *field.nested, lists);
    case Coding::WholeText:
        break;  // encoding only
    }
    return pos;
}

}  // namespace

char* encodeRecord(const VESKCodec& codec, char* pos, const void* record, const Layout& layout)
{
    const uint32_t version = codec.getClientVersion();
    if (!holds(layout.when, version))
        return pos;
    const char* source = static_cast<const char*>(record);
    for (const Field* field = layout.begin; field != layout.end; ++field)
        if (present(*field, source, version, Direction::DecodeOnly))
            pos = encodeField(codec, pos, source, *field);
    return pos;
}

namespace {

const char* decodeFields(const VESKCodec& codec, const char* pos, const char* end, char* dest, const Layout& layout,
                         DecodedLists& lists)
{
    const uint32_t version = codec.getClientVersion();
    if (!holds(layout.when, version))
        return pos;
    for (const Field* field = layout.begin; field != layout.end && pos; ++field)
        if (present(*field, dest, version, Direction::EncodeOnly))
            pos = decodeField(codec, pos, end, dest, *field, lists);
    return pos;
}

}  // namespace

const char* decodeRecord(const VESKCodec& codec, const char* pos, const char* end, void* record,
                         const Layout& layout)
{
    DecodedLists lists;
    pos = decodeFields(codec, pos, end, static_cast<char*>(record), layout, lists);
    if (!pos)
        for (VESKRegSymbols_t* symbols : lists)
            VESKCodec::releaseSymbols(*symbols);
    return pos;
}

}  // namespace wire
}  // namespace vadedi
