#include "Components/Vaultrix520/Vaultrix520Register.h"

#include <ostream>
#include <sstream>

namespace ns_Vaultrix520 {

void printField(std::ostream& out, FieldDefinition const& field, uint32_t registerValue)
{
    // Shifted in 64 bits, so that a field of all 32 bits needs no case of its own.
    const uint64_t ones = (uint64_t(1) << (field.hi - field.lo + 1)) - 1;
    out << field.name << ':' << static_cast<unsigned int>((registerValue >> field.lo) & ones);
}

Register::Register(RegisterDefinition const& definition) : value(definition.resetValue), definition(definition) {}

std::string Register::printString() const
{
    std::ostringstream text;
    text << definition.localName << ":[ ";
    for (std::size_t i = 0; i < definition.fieldCount; ++i) {
        printField(text, definition.fields[i], value);
        text << ' ';
    }
    text << ']';
    return text.str();
}

}  // namespace ns_Vaultrix520
