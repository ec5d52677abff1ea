/*
 * Turns events of an interrupt translation service into record text, driven by one constant table
 * with a row for each source. The row number ties the functions together: by row they give the
 * source name, the field names and which fields are enumerations, and appendItsRecord uses the
 * same row to lay out the record. Where a field lies in the event, how wide it is and what its
 * constants are called come from the ItsBinding passed in, which must have been filled for that
 * same row beforehand.
 */
#include "TracePlugin/V8/ItsRecords.h"

#include <cstring>

#include "TracePlugin/Omnel/OmnelFields.h"
#include "TracePlugin/Records/RecordFields.h"

namespace korrin {

namespace {

// How a value prints: "0x" and 2, 4, 8 or 16 digits, a bit, an enumeration name, or text.
enum class Form : uint8_t
{
    // The form of the unused entries at the end of a row, since omitted initialisers are zero.
    None,
    X2,
    X4,
    X8,
    X16,
    B,
    E,
    Text
};

// What follows the leading text: labelled values, or one of the records of their own.
enum class Kind : uint8_t
{
    Labelled,
    Fault,
    // For this kind and those below, the field names don't print. appendItsRecord picks the fields
    // by position, so reordering them in the table changes what is printed.
    Complete,
    Decode,
    CollectionMap,
    CollectionMapMonolithic,
    CollectionUnmap,
    TranslationStart,
    TranslationStatus
};

struct Field
{
    const char* name;
    Form form;
};

// One source with the layout of its record. A row with fewer than ItsMaxFields fields ends in
// entries whose name is null, and that null is what stops the loops over its fields.
struct Row
{
    const char* source;
    // Printed first, exactly as written. Where a value follows without a label, the text carries
    // its own trailing space or "0x", as in "EXEC_END " and "DECODE 0x".
    const char* leading;
    Kind kind;
    Field fields[ItsMaxFields];
};

constexpr Form X2 = Form::X2, X4 = Form::X4, X8 = Form::X8, X16 = Form::X16, B = Form::B, E = Form::E;
constexpr Kind L = Kind::Labelled;

// The position of a row is its number, which also indexes the bindings and is the template
// argument of KorrinGICv3Part::collectIts. Inserting or moving a row renumbers those after it, and
// a new row needs ItsSourceCount raised as well.
const Row Rows[ItsSourceCount] = {
    {"GICv3_CommandStart_MOVI", "EXEC MOVI", L, {{"DEVICE", X8}, {"ID", X8}, {"COLLECTION", X4}}},
    {"GICv3_CommandStart_INT", "EXEC INT", L, {{"DEVICE", X8}, {"ID", X8}}},
    {"GICv3_CommandStart_CLEAR", "EXEC CLEAR", L, {{"DEVICE", X8}, {"ID", X8}}},
    {"GICv3_CommandStart_SYNC", "EXEC SYNC", L, {{"TARGET", X16}}},
    {"GICv3_CommandStart_MAPD", "EXEC MAPD", L, {{"VALID", B}, {"DEVICE", X8}, {"ITT_ADDRESS", X16}, {"SIZE", X2}}},
    {"GICv3_CommandStart_MAPC", "EXEC MAPC", L, {{"VALID", B}, {"COLLECTION", X4}, {"TARGET", X16}}},
    {"GICv3_CommandStart_MAPI", "EXEC MAPI", L, {{"DEVICE", X8}, {"ID", X8}, {"COLLECTION", X4}}},
    {"GICv3_CommandStart_MAPVI", "EXEC MAPVI", L,
     {{"DEVICE", X8}, {"ID", X8}, {"PHYSICAL_ID", X8}, {"COLLECTION", X4}}},
    {"GICv3_CommandStart_INV", "EXEC INV", L, {{"DEVICE", X8}, {"ID", X8}}},
    {"GICv3_CommandStart_INVALL", "EXEC INVALL", L, {{"COLLECTION", X4}}},
    {"GICv3_CommandStart_MOVALL", "EXEC MOVALL", L, {{"SOURCE", X16}, {"TARGET", X16}}},
    {"GICv3_CommandStart_DISCARD", "EXEC DISCARD", L, {{"DEVICE", X8}, {"ID", X8}}},
    {"GICv3_CommandStart_VMAPP", "EXEC VMAPP", L,
     {{"VALID", B}, {"VCPU", X4}, {"TARGET_ADDRESS", X16}, {"VPT_ADDRESS", X16}, {"SIZE", X2}}},
    {"GICv3_CommandStart_VMAPI", "EXEC VMAPI", L, {{"DEVICE", X4}, {"VCPU", X4}, {"ID", X8}, {"PHYSICAL_ID", X8}}},
    {"GICv3_CommandStart_VMAPVI", "EXEC VMAPVI", L,
     {{"DEVICE", X4}, {"VCPU", X4}, {"ID", X8}, {"VIRTUAL_ID", X8}, {"PHYSICAL_ID", X8}}},
    {"GICv3_CommandStart_VMOVI", "EXEC VMOVI", L, {{"DEVICE", X4}, {"VCPU", X4}, {"ID", X8}, {"PHYSICAL_ID", X8}}},
    {"GICv3_CommandStart_VMOVP", "EXEC VMOVP", L,
     {{"VCPU", X4}, {"TARGET_ADDRESS", X16}, {"SEQUENCE_NUM", X4}, {"ITS_LIST", X4}}},
    {"GICv3_CommandStart_VINVALL", "EXEC VINVALL", L, {{"VCPU", X4}}},
    {"GICv3_CommandStart_VSYNC", "EXEC VSYNC", L, {{"VCPU", X4}}},
    {"GICv3_CommandComplete", "EXEC_END ", Kind::Complete, {{"COMMAND_TYPE", E}, {"ERROR", E}, {"SUCCESS", B}}},
    {"GICv3_TableWalk_Device", "TABLE_RD DEVICE", L, {{"DEVICE_ID", X8}, {"ITT_ADDRESS", X16}, {"INTERRUPT_BITS", X2}}},
    {"GICv3_TableWalk_VCPU", "TABLE_RD VCPU", L,
     {{"VCPU", X4}, {"TARGET", X16}, {"VPT_ADDRESS", X16}, {"VINTERRUPT_BITS", X2}}},
    {"GICv3_TableWalk_ITT", "TABLE_RD ITT", L,
     {{"ITT_ADDRESS", X16}, {"ID", X8}, {"PHYSICAL_ID", X8}, {"COLLECTION_ID", X4}}},
    {"GICv3_TableWalk_ITT_VLPI", "TABLE_RD ITT_VLPI", L,
     {{"ITT_ADDRESS", X16}, {"ID", X8}, {"PHYSICAL_ID", X8}, {"VCPU", X4}}},
    {"GICv3_TableWalk_Collection", "TABLE_RD COLLECTION", L, {{"ID", X16}, {"TARGET", X16}}},
    {"ArchMsg.Warning.GICv3_InvalidTargetAddress", "INVALID", L, {{"PROCESSOR_NUM", X16}}},
    {"GICv3_TableWalk_DeviceInvalid", "TABLE_RD", Kind::Fault, {{"DEVICE_ID", X8}}},
    {"GICv3_TableWalk_ITTInvalid", "TABLE_RD ITT", Kind::Fault, {{"ITT_ADDRESS", X16}, {"ID", X8}}},
    {"GICv3_TableWalk_CollectionInvalid", "TABLE_RD COLLECTION", Kind::Fault, {{"ID", X4}}},
    {"GICv3_CommandDecode", "DECODE 0x", Kind::Decode,
     {{"OFFSET", X8},
      {"DATA_0", X16},
      {"DATA_1", X16},
      {"DATA_2", X16},
      {"DATA_3", X16},
      {"VALID", B},
      {"COMMAND_NAME", Form::Text}}},
    {"GICv3_MAPDMap", "TABLE_WR DEVICE_MAP", L, {{"DEVICE_ID", X8}, {"ITT_ADDRESS", X16}, {"INTERRUPT_BITS", X2}}},
    {"GICv3_VMAPP_Map", "TABLE_WR VCPU_MAP", L, {{"VCPU", X4}, {"TARGET_ADDRESS", X16}, {"VPT_ADDRESS", X16}}},
    {"GICv3_VMAPP_Unmap", "TABLE_WR VCPU_UNMAP", L, {{"VCPU", X4}}},
    {"GICv3_MAPDUnmap", "TABLE_WR DEVICE_UNMAP", L, {{"DEVICE_ID", X8}}},
    {"GICv3_MAPCMap", "TABLE_WR COLLECTION_MAP ID:0x", Kind::CollectionMap, {{"COLLECTION_ID", X4}, {"ADDRESS", X16}}},
    {"GICv3_MAPCMapMonolithic", "TABLE_WR COLLECTION_MAP ID:0x", Kind::CollectionMapMonolithic,
     {{"COLLECTION_ID", X4}, {"PROC_NUM", X8}}},
    {"GICv3_MAPCUnmap", "TABLE_WR COLLECTION_UNMAP ID:0x", Kind::CollectionUnmap, {{"COLLECTION_ID", X4}}},
    {"GICv3_VMAPI", "TABLE_WR ITT_VMAP", L,
     {{"DEVICE_ID", X8}, {"ITT_ADDRESS", X16}, {"ID", X8}, {"PHYSICAL_ID", X8}, {"VIRTUAL_ID", X8}, {"VCPU", X4}}},
    {"GICv3_VMOVI", "TABLE_WR ITT_VREMAP", L,
     {{"DEVICE_ID", X8},
      {"ID", X8},
      {"VIRTUAL_ID", X8},
      {"PHYSICAL_ID", X8},
      {"OLD_VCPU", X4},
      {"NEW_VCPU", X4},
      {"MOVE_REQUIRED", B}}},
    {"GICv3_MAPI", "TABLE_WR ITT_MAP", L,
     {{"DEVICE_ID", X8}, {"ITT_ADDRESS", X16}, {"ID", X8}, {"PHYSICAL_ID", X8}, {"COLLECTION_ID", X4}}},
    {"GICv3_DISCARD", "TABLE_WR ITT_UNMAP", L, {{"DEVICE_ID", X8}, {"ITT_ADDRESS", X16}, {"ID", X8}}},
    {"GICv3_MOVI", "TABLE_WR ITT_REMAP", L,
     {{"DEVICE_ID", X8},
      {"ITT_ADDRESS", X16},
      {"ID", X8},
      {"PHYSICAL_ID", X8},
      {"OLD_COLLECTION_ID", X4},
      {"NEW_COLLECTION_ID", X4},
      {"MOVE_REQUIRED", B}}},
    {"GICv3_ITS_TranslationStart", "TRANSLATE DeviceID:0x", Kind::TranslationStart,
     {{"DEVICE_ID", X8}, {"EVENT_ID", X8}, {"START", B}}},
    {"GICv3_ITS_TranslationStatus", "TRANSLATE DeviceID:0x", Kind::TranslationStatus,
     {{"DEVICE_ID", X8}, {"EVENT_ID", X8}, {"SUCCESS", B}}},
};

// Forms without a width of their own fall to 16 digits along with X16, so only hexadecimal forms
// should be passed.
unsigned digitsOf(Form form)
{
    switch (form) {
    case Form::X2: return 2;
    case Form::X4: return 4;
    case Form::X8: return 8;
    default: return 16;
    }
}

// The bytes of field `i` that the event holds, at most `size`.
uint64_t valueOf(const ItsBinding& binding, size_t i, const uint8_t* record, uint64_t size)
{
    // A field narrower than its printed form is read only as far as it goes, so bytes of the next
    // field don't leak into the value: a 2-byte field printed as X8 asks for 4 bytes, reads 2 and
    // still shows 8 digits. A held size of 0 puts no limit on the read, and `size` is used.
    const uint16_t held = binding.shapes[i].size;
    return unsignedAt(record, binding.offsets[i], held && held < size ? held : size);
}

// The value in its hexadecimal form, without "0x".
void appendDigits(FormattedBuffer& text, const ItsBinding& binding, size_t i, Form form, const uint8_t* record)
{
    // Two digits show one byte, so X8 reads at most 4 bytes and X16 at most 8.
    const unsigned digits = digitsOf(form);
    text.appendHexDigits(valueOf(binding, i, record, digits / 2), digits);
}

// Prints the constant's name, or a value without one as "UNKNOWN_0x" and its hexadecimal digits. A
// known name can be empty after its shared leading part is removed, and then nothing is printed.
void appendEnumeration(FormattedBuffer& text, const std::map<uint32_t, std::string>& names, uint32_t value)
{
    const auto found = names.find(value);
    if (found != names.end()) {
        text.appendBytes(found->second.data(), found->second.size());
        return;
    }
    text.appendText("UNKNOWN_0x");
    appendHexShort(text, value);
}

// Prints one field without its label. The form is passed in rather than taken from the table, so
// the caller must give one that fits the field: Form::E needs binding.names[i] filled, and
// Form::Text needs an offset that leads to characters with a recorded length.
void appendValue(FormattedBuffer& text, const ItsBinding& binding, size_t i, Form form, const uint8_t* record)
{
    const int64_t offset = binding.offsets[i];
    switch (form) {
    case Form::B: text.appendBit(byteAt(record, offset)); break;
    case Form::E: appendEnumeration(text, binding.names[i], uint32_t(valueOf(binding, i, record, 4))); break;
    case Form::Text: {
        // The recorded length bounds the search for a terminating zero, so text without one stops
        // at its length and text with an earlier one stops there.
        const auto* value = reinterpret_cast<const char*>(record + offset);
        text.appendBytes(value, strnlen(value, lengthAt(record, offset)));
        break;
    }
    default:
        text.appendText("0x");
        appendDigits(text, binding, i, form, record);
    }
}

bool flagAt(const ItsBinding& binding, size_t i, const uint8_t* record)
{
    return byteAt(record, binding.offsets[i]) != 0;
}

}  // namespace

// Works in two passes: the first shrinks `common` to what all the names start with, the second
// cuts it from each of them. "ERR_NONE" and "ERR_SIZE" share "ERR_" and become "NONE" and "SIZE".
// The cut ignores word boundaries, so "MAPC" and "MAPD" become "C" and "D".
std::map<uint32_t, std::string> itsEnumerationNames(const ZIVO::v1::EventFieldType& field)
{
    std::map<uint32_t, std::string> names;
    for (uint32_t i = 0; i < field.GetNumOfEnumConstants(); ++i) {
        const ZIVO::v1::EventFieldType::EnumConstant constant = field.GetEnumConstant(i);
        // A constant with a null name is stored as an empty one. That leaves nothing in common, so
        // the other names then stay whole.
        names[constant.first] = constant.second ? constant.second : "";
    }
    // The next step reads the first entry, which an empty map doesn't have.
    if (names.empty())
        return names;
    // Character by character: a single name is all common, and prints as nothing.
    std::string common = names.begin()->second;
    // `common` can only get shorter, so after the last name it is a prefix of each one and the
    // erase below stays within bounds.
    for (const auto& name : names) {
        size_t n = 0;
        while (n < common.size() && n < name.second.size() && common[n] == name.second[n])
            ++n;
        common.resize(n);
    }
    for (auto& name : names)
        name.second.erase(0, common.size());
    return names;
}

const char* itsSourceName(size_t row)
{
    return Rows[row].source;
}

// Rows with all seven fields, such as "GICv3_CommandDecode", have no null entry to end them. The
// bound supplies it, so a caller may count up until it gets null. `row` itself isn't checked.
const char* itsFieldName(size_t row, size_t field)
{
    return field < ItsMaxFields ? Rows[row].fields[field].name : nullptr;
}

// Unlike itsFieldName, this doesn't check `field`, which must be below ItsMaxFields.
bool itsFieldIsEnumeration(size_t row, size_t field)
{
    return Rows[row].fields[field].form == Form::E;
}

bool itsIsCompletion(size_t row)
{
    return Rows[row].kind == Kind::Complete;
}

// Appends the leading text and then the fields in the manner of the row's kind. No line end is
// added; KorrinGICv3Part::collectIts calls endText afterwards.
void appendItsRecord(FormattedBuffer& text, size_t row, const ItsBinding& b, const uint8_t* record)
{
    const Row& r = Rows[row];
    text.appendText(r.leading);
    switch (r.kind) {
    case Kind::Labelled:
    case Kind::Fault:
        // The bound is tested before the name, because a row with seven fields has no null name to
        // stop at.
        for (size_t i = 0; i < ItsMaxFields && r.fields[i].name; ++i) {
            text.appendFieldLabel(r.fields[i].name);
            appendValue(text, b, i, r.fields[i].form, record);
        }
        if (r.kind == Kind::Fault)
            text.appendText(" FAULT");
        return;
    case Kind::Complete:
        // The command type comes first, then the outcome. The error field is printed only when the
        // success flag is zero.
        appendValue(text, b, 0, Form::E, record);
        if (flagAt(b, 2, record)) {
            text.appendText(" SUCCESS");
            return;
        }
        text.appendText(" ERROR ");
        appendValue(text, b, 1, Form::E, record);
        return;
    case Kind::Decode:
        appendDigits(text, b, 0, X8, record);
        // The four data words print as one group, a space before the first and colons between: "
        // w0:w1:w2:w3", each with 16 digits.
        for (size_t i = 1; i <= 4; ++i) {
            text.appendChar(i == 1 ? ' ' : ':');
            appendDigits(text, b, i, X16, record);
        }
        text.appendSpace();
        // The command name is field 6 but prints ahead of the outcome, which is taken from field
        // 5.
        appendValue(text, b, 6, Form::Text, record);
        text.appendText(flagAt(b, 5, record) ? " SUCCESS" : " ERROR");
        return;
    case Kind::CollectionMap:
    case Kind::CollectionMapMonolithic:
        appendDigits(text, b, 0, X4, record);
        text.appendText(" TARGET:0x");
        // A processor number widens to the 16 digits of an address.
        text.appendHexDigits(valueOf(b, 1, record, r.kind == Kind::CollectionMap ? 8 : 4), 16);
        return;
    case Kind::CollectionUnmap:
        appendDigits(text, b, 0, X4, record);
        return;
    case Kind::TranslationStart:
    case Kind::TranslationStatus:
        appendDigits(text, b, 0, X8, record);
        text.appendText(" EventID:0x");
        appendDigits(text, b, 1, X8, record);
        text.appendSpace();
        // The two kinds differ only in the word for a flag that is set; a zero flag gives
        // "IGNORED" for both.
        text.appendText(flagAt(b, 2, record) ? (r.kind == Kind::TranslationStart ? "START" : "SUCCESS") : "IGNORED");
        return;
    }
}

}  // namespace korrin
