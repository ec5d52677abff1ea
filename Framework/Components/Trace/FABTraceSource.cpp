/*
 * Builds event field definitions on a source, with optional per-field changes to name, text and
 * enumeration symbols. Overrides collect in a lazily created map keyed by the original field name;
 * add_field reads that map once, so an override has to be recorded before its field is added.
 * Symbols held by a description point into a process-wide keeper, while strings handed to the
 * source are duplicates that live as long as the base object.
 */
#include "Framework/Components/Trace/FABTraceSource.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace trace_source_details {

namespace {

// Built on first use, so descriptions created during static initialization can already store
// symbols here. Pointers from keep stay valid until the keeper is destroyed at program exit.
global_deleter_of_horribleness_t& symbolKeeper()
{
    static global_deleter_of_horribleness_t keeper;
    return keeper;
}

}  // namespace

global_deleter_of_horribleness_t::global_deleter_of_horribleness_t()
{
    symbols_.reserve(4000);
}

global_deleter_of_horribleness_t::~global_deleter_of_horribleness_t()
{
    for (char* symbol : symbols_)
        delete[] symbol;
}

char* global_deleter_of_horribleness_t::keep(const std::string& symbol)
{
    char* copy = new char[symbol.size() + 1];
    std::memcpy(copy, symbol.c_str(), symbol.size() + 1);
    symbols_.push_back(copy);
    return copy;
}

description& description::dangerous_add(unsigned value, const char* symbol)
{
    // Checked first because constructing a std::string from a null pointer is undefined.
    if (!symbol)
        throw std::invalid_argument("trace field description: null symbol");
    return dangerous_add(value, std::string(symbol));
}

description& description::dangerous_add(unsigned value, const std::string& symbol)
{
    symbols_.emplace_back(value, symbolKeeper().keep(symbol));
    return *this;
}

// Linear search where the first match wins: with (1, "A") then (1, "B"), value 1 gives "A". An
// unknown value gives null.
const char* description::get_symbol_name_from_value(unsigned value) const
{
    for (const auto& pair : symbols_) {
        if (pair.first == value)
            return pair.second;
    }
    return nullptr;
}

std::pair<unsigned, const char*> description::get_symbol(size_t i) const
{
    const auto& pair = symbols_.at(i);
    return {pair.first, pair.second};
}

// The copies come from strdup, so they need free rather than delete.
base::~base()
{
    for (char* copy : copies_)
        std::free(copy);
}

char* base::dup(const std::string& text)
{
    char* copy = strdup(text.c_str());
    if (!copy)
        throw std::bad_alloc();
    copies_.push_back(copy);
    return copy;
}

base::Override& base::overrideFor(const std::string& field)
{
    if (!overrides_)
        overrides_.reset(new std::map<std::string, Override>);
    return (*overrides_)[field];
}

void base::override_field_name(const std::string& field, const std::string& newName)
{
    overrideFor(field).name = newName;
}

bool base::override_field_description(const std::string& field, const std::string& newDescription)
{
    Override& record = overrideFor(field);
    record.description = newDescription;
    // A separate flag lets an empty text replace the built-in one; an empty new name, by contrast,
    // leaves the field name unchanged.
    record.descriptionOverride = true;
    return true;
}

// Replaces earlier recorded symbols and shuts out the built-in ones. An empty list leaves no
// symbols, so add_field keeps the requested type.
void base::override_field_description_symbols(const std::string& field, const Symbols& symbols)
{
    Override& record = overrideFor(field);
    record.symbols = symbols;
    record.append = false;
}

bool base::append_field_description_symbols(const std::string& field, const Symbols& symbols)
{
    Override& record = overrideFor(field);
    record.symbols.insert(record.symbols.end(), symbols.begin(), symbols.end());
    // Also brings the built-in symbols back after an earlier replacing override, whose symbols
    // stay in the record.
    record.append = true;
    return true;
}

void base::add_field(fab::EventSourceBase* source, const std::string& name, const description& description,
                     ZIVO::v1::EventFieldType::Type type, unsigned short size, unsigned short maxSize)
{
    static const Override noOverride;
    const Override* record = &noOverride;
    if (overrides_) {
        auto it = overrides_->find(name);
        if (it != overrides_->end())
            record = &it->second;
    }
    const std::string& fieldName = record->name.empty() ? name : record->name;
    // Only zero or non-zero matters here; values present in both lists are counted twice.
    const size_t symbolCount = record->symbols.size() + (record->append ? description.symbol_count() : 0);
    const std::string& text = record->descriptionOverride ? record->description : description.text();
    if (symbolCount == 0) {
        source->AddField(fieldName, text, type, size, maxSize);
        return;
    }
    // Symbols make the field an enumeration whatever type was asked for.
    const uint32_t index = source->AddField(fieldName, text, ZIVO::v1::EventFieldType::FT_ENUM, size, maxSize);
    addConstants(source, index, description, *record);
}

void base::addConstants(fab::EventSourceBase* source, uint32_t index, const description& description,
                        const Override& record)
{
    const auto add = [&](unsigned value, const std::string& symbol) {
        source->AddEnumConstant(static_cast<int32_t>(index), value, dup(symbol));
    };
    // Replacement symbols go out in their recorded order, duplicates included.
    if (!record.append) {
        for (const auto& pair : record.symbols)
            add(pair.first, pair.second);
        return;
    }
    if (record.symbols.empty()) {
        for (size_t i = 0; i < description.symbol_count(); ++i)
            add(description.get_symbol(i).first, description.get_symbol(i).second);
        return;
    }
    // Merged by value, a later pair replacing the symbol of an earlier one.
    std::map<unsigned, std::string> merged;
    for (size_t i = 0; i < description.symbol_count(); ++i)
        merged[description.get_symbol(i).first] = description.get_symbol(i).second;
    for (const auto& pair : record.symbols)
        merged[pair.first] = pair.second;
    for (const auto& pair : merged)
        add(pair.first, pair.second);
}

}  // namespace trace_source_details
