#include "Platform/Generated/GeneratedComponentTables.h"

#include <cstring>

namespace IoT_Halvane_2400_NMS {

namespace {

using Property = fab::FabrionComponent::property_value_pair_t;

// Every key in table order, with the value the generated components share.
constexpr Property SharedProperties[PropertyKeyCount] = {
    {"component_name", "", 0},
    {"component_type", "", 0},
    {"debugger_name", "", 0},
    {"debugger_start_command", "", 0},
    {"default_view", "auto", 0},
    {"deprecated", "0", 0},
    {"description", "", 0},
    {"documentation_file", "", 0},
    {"dso_safe", "0", 0},
    {"executes_software", "0", 0},
    {"expose_extern_sub_component_vesk", "1", 0},
    {"factory_namespace", "", 0},
    {"has_vesk", "1", 0},
    {"has_implicit_clk_in", "1", 0},
    {"hidden", "0", 0},
    {"hwversion", "", 0},
    {"icon_file", "", 0},
    {"ip_provider", "", 0},
    {"is_single_stepped", "0", 0},
    {"loadfile_extension", "", 0},
    {"modelquality", "", 0},
    {"mtdomains", "", 0},
    {"mtdomains_tool_config", "", 0},
    {"package", "", 0},
    {"resources_are_public", "0", 0},
    {"small_icon_file", "", 0},
    {"variant", "", 0},
    {"version", "", 0},
};

void setProperty(PropertyTable& table, const char* key, const char* value)
{
    for (Property& entry : table)
        if (entry.key && std::strcmp(entry.key, key) == 0)
            entry.value = value ? value : "";
}

}  // namespace

PropertyTable makePropertyTable(const GeneratedProperties& properties)
{
    PropertyTable table{};
    for (std::size_t i = 0; i < PropertyKeyCount; ++i)
        table[i] = SharedProperties[i];
    table[PropertyKeyCount] = {nullptr, nullptr, 0};
    setProperty(table, "component_name", properties.componentName);
    setProperty(table, "component_type", properties.componentType);
    setProperty(table, "description", properties.description);
    setProperty(table, "documentation_file", properties.documentationFile);
    setProperty(table, "version", properties.version);
    for (const Property* entry = properties.overrides; entry && entry->key; ++entry)
        setProperty(table, entry->key, entry->value);
    return table;
}

const char* propertyValue(const Property* table, const char* key)
{
    for (const Property* entry = table; entry && entry->key; ++entry)
        if (std::strcmp(entry->key, key) == 0)
            return entry->value ? entry->value : "";
    return "";
}

vadedi::VESKParameterInfo_t ParameterRecord::info() const
{
    return vadedi::VESKParameterInfo_t(id, name, dataType, description, runTime, minValue, maxValue, defaultValue,
                                       defaultText);
}

GeneratedParameterFilter::GeneratedParameterFilter(Table<ParameterRecord> entries) : entries(entries)
{
    for (const ParameterRecord& entry : entries)
        m_replacements.insert_or_assign(entry.name, fab::CompactParameterInfo(entry.info()));
}

GeneratedParameterFilter::~GeneratedParameterFilter()
{
    m_replacements.clear();
}

void GeneratedParameterFilter::applyDefaults(fab::Params& params) const
{
    for (const ParameterRecord& entry : entries)
        if ((entry.id & HiddenFlags) == 0 && params.get(entry.name).empty())
            override_default(fab::Params::ParamRef(params, entry.name), entry.name);
}

const GeneratedParameter* GeneratedDescription::findParameter(uint32_t id) const
{
    for (const GeneratedParameter& parameter : parameters)
        if (parameter.record.id == id)
            return &parameter;
    return nullptr;
}

}  // namespace IoT_Halvane_2400_NMS
