#pragma once

// The commands, table walks, decodes and translations of a GICv3 interrupt translation
// service: one data table of its 44 sources, their fields with the form each prints in,
// and the record each makes.

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "TracePlugin/Binding/PerComponent.h"

namespace korrin {

constexpr size_t ItsSourceCount = 44;
constexpr size_t ItsMaxFields = 7;

// An ITS source's bound fields: their offsets and sizes (no more bytes than a field has
// are read) and, for enumerations, their names with the leading part all of a field's
// names share removed.
struct ItsBinding
{
    std::array<int64_t, ItsMaxFields> offsets{};
    std::array<FieldShape, ItsMaxFields> shapes;
    std::array<std::map<uint32_t, std::string>, ItsMaxFields> names;
};

// The names of an enumeration field's constants without their common leading part (a
// later constant of a value replaces an earlier one).
std::map<uint32_t, std::string> itsEnumerationNames(const ZIVO::v1::EventFieldType& field);

// The name of ITS source `row`.
const char* itsSourceName(size_t row);
// The field names of `row`, null after the last.
const char* itsFieldName(size_t row, size_t field);
// Whether `row`'s field is an enumeration.
bool itsFieldIsEnumeration(size_t row, size_t field);
// Whether `row` is the completion of a command, which ends a trace step.
bool itsIsCompletion(size_t row);
// The record of one event of `row`.
void appendItsRecord(FormattedBuffer& text, size_t row, const ItsBinding& binding, const uint8_t* record);

}  // namespace korrin
