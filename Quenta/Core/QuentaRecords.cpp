#include "Quenta/Core/QuentaRecords.h"

#include <cstdlib>

#include "Quenta/Core/QuentaUtils.h"

namespace quenta {
namespace r0main {

void PersistPSH<QuentaU64JsonReader, QuentaValueMap>::persist(QuentaU64JsonReader& reader, QuentaValueMap& map)
{
    QuentaU64JsonReader::Object object = reader.openObject();
    map.clear();
    while (reader.getPosition() < object.getEnd()) {
        std::string name;
        reader.persist(name, true);
        try {
            map[name] = QuentaValue(reader);
        } catch (QuentaErrorTypeMismatch& mismatch) {
            mismatch.setName(name);
            throw;
        }
    }
}

void PersistPSH<QuentaU64JsonWriter, QuentaValueMap>::persist(QuentaU64JsonWriter& writer, const QuentaValueMap& map)
{
    QuentaU64JsonWriter::Object object(&writer);
    for (const auto& entry : map)
        object.member(entry.first, entry.second);
}

void InstantiationParameterValue::setFromStringAndInfo(const std::string& text, const ResourceInfo& info)
{
    name = info.name;
    if (info.type == "string")
        value = QuentaValue(text);
    else if (info.type == "numericSigned")
        value = QuentaValue(static_cast<int64_t>(std::strtoll(text.c_str(), nullptr, 0)));
    else if (info.type == "numericFp")
        value = QuentaValue(std::strtod(text.c_str(), nullptr));
    else if (info.bitWidth == 1) {
        bool error = false;
        value = QuentaValue(stringToBool(text, error));
    } else
        value = QuentaValue(static_cast<uint64_t>(std::strtoull(text.c_str(), nullptr, 0)));
}

}  // namespace r0main
}  // namespace quenta
