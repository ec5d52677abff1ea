#include "Quenta/Core/QuentaRecords.h"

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

}  // namespace r0main
}  // namespace quenta
