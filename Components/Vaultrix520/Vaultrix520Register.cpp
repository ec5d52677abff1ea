#include "Components/Vaultrix520/Vaultrix520Register.h"

namespace register_details {

bool printField(char const* name, std::ostream& out, bool value)
{
    out << name << ':' << value;
    return true;
}

bool printField(char const* name, std::ostream& out, unsigned int value)
{
    out << name << ':' << value;
    return true;
}

}  // namespace register_details

namespace ns_Vaultrix520 {

RegisterText::RegisterText(char const* localName)
{
    text << localName << ":[ ";
}

std::string RegisterText::finish()
{
    text << ']';
    return text.str();
}

}  // namespace ns_Vaultrix520
