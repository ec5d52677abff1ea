#include "Framework/Components/Core/ParameterFilter.h"

#include <algorithm>
#include <cstring>

namespace {

using fab::CompactParameterInfo;

std::string nameOf(const vadedi::VESKParameterInfo_t& info)
{
    return std::string(info.name, strnlen(info.name, sizeof info.name));
}

bool isHidden(const CompactParameterInfo& replacement)
{
    return (replacement.id & ParameterFilter::HiddenFlags) != 0;
}

bool hasRange(const CompactParameterInfo& info) { return info.maxValue >= info.minValue; }

int64_t clampInto(const CompactParameterInfo& info, int64_t value)
{
    return hasRange(info) ? std::clamp(value, info.minValue, info.maxValue) : value;
}

}  // namespace

ParameterFilter::~ParameterFilter() = default;

const CompactParameterInfo* ParameterFilter::find(const std::string& name) const
{
    const auto it = m_replacements.find(name);
    return it == m_replacements.end() ? nullptr : &it->second;
}

void ParameterFilter::filter(const vadedi::VESKParameterInfo_t* infos, unsigned count, const std::string& instance,
                             std::vector<vadedi::VESKParameterInfo_t>& out) const
{
    if (!infos)
        return;
    const std::string prefix = instance.empty() ? std::string() : instance + ".";
    for (unsigned i = 0; i < count; ++i) {
        const vadedi::VESKParameterInfo_t& input = infos[i];
        const std::string name = nameOf(input);
        const CompactParameterInfo* replacement = find(prefix + name);
        if (!replacement) {
            out.push_back(input);
        } else if (!isHidden(*replacement)) {
            out.push_back(replacement->record());
            out.back().id = input.id;
            vadedi::AssignString(out.back().name, name.c_str(), sizeof out.back().name);
        }
    }
}

void ParameterFilter::override_default(fab::Params::ParamRef ref, const std::string& name) const
{
    const CompactParameterInfo* replacement = find(name);
    if (!replacement)
        return;
    if (replacement->dataType == vadedi::VESK_PARAM_STRING)
        ref = replacement->defaultString;
    else
        ref = static_cast<long long>(replacement->defaultValue);
}

void ParameterFilter::enforce_min_max(fab::Params::ParamRef ref, const std::string& name) const
{
    const CompactParameterInfo* replacement = find(name);
    if (!replacement || replacement->dataType != vadedi::VESK_PARAM_INT)
        return;
    ref = static_cast<long long>(clampInto(*replacement, static_cast<long>(ref)));
}

void ParameterFilter::enforce_min_max(vadedi::VESKParameterValue_t* value) const
{
    if (!value || value->dataType != vadedi::VESK_PARAM_INT)
        return;
    for (const auto& entry : m_replacements) {
        if ((entry.second.id & IdMask) == value->parameterID)
            value->intValue = clampInto(entry.second, value->intValue);
    }
}
