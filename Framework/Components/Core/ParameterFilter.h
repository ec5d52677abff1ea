#pragma once

// How a parent changes the look of a child's parameters from outside: a map from a
// parameter name, relative to the child ("size", or "core.size" for a descendant), to a
// replacement description. A replacement with neither flag bit set re-describes the
// parameter (type, description, limits, defaults) under the child's own id and name; one
// with bit 31 or bit 30 of its id set hides the parameter, because the parent fixes its
// value. The low 30 bits of an id are the child parameter's id.
//
// The generated filter classes fill the map in their constructors; it is not changed
// afterwards.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/ParameterDescription.h"
#include "Framework/Debug/VESKRecords.h"

class ParameterFilter
{
public:
    static constexpr uint32_t HiddenFlags = 0xC0000000u;
    static constexpr uint32_t IdMask = ~HiddenFlags;

    virtual ~ParameterFilter();

    // Appends the published form of `count` descriptions of the child `instance` (empty
    // for the filtered child itself) to `out`, in their order, leaving hidden ones out.
    virtual void filter(const vadedi::VESKParameterInfo_t* infos, unsigned count, const std::string& instance,
                        std::vector<vadedi::VESKParameterInfo_t>& out) const;
    // Writes the replacement's default (its text for a string, else its integer) into
    // the parameter `ref` stands for, when `name` is filtered.
    virtual void override_default(fab::Params::ParamRef ref, const std::string& name) const;
    // For a filtered integer `name`: writes the parameter back clamped into the
    // replacement's [minimum, maximum] (unchanged when maximum < minimum); an absent
    // parameter is written as the clamped 0.
    virtual void enforce_min_max(fab::Params::ParamRef ref, const std::string& name) const;
    // Clamps an integer value record into the range of every replacement with its id,
    // where maximum >= minimum. A null record is ignored.
    virtual void enforce_min_max(vadedi::VESKParameterValue_t* value) const;

    bool empty() const { return m_replacements.empty(); }

protected:
    ParameterFilter() = default;

    std::map<std::string, fab::CompactParameterInfo> m_replacements;

private:
    const fab::CompactParameterInfo* find(const std::string& name) const;
};
