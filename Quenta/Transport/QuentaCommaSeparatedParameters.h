#pragma once

// A short settings text 'name=value,flag,name=value': typed queries for its names, and
// the names that no query asked for, so that misspelt settings can be refused.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quenta {
namespace r0main {

class QuentaCommaSeparatedParameters
{
public:
    // `defaultValue` is the value of an item without "=".
    explicit QuentaCommaSeparatedParameters(const std::string& defaultValue) : defaultValue_(defaultValue) {}

    // Adds the items of `text`; E_syntax_error for an empty name, the items before it kept.
    void set(const std::string& text, char separator);

    // Each query marks the name as used.
    bool hasParameter(const std::string& name);
    std::string getString(const std::string& name, const std::string& defaultText);
    // E_syntax_error when the value is no unsigned number.
    uint64_t getUint(const std::string& name, uint64_t defaultValue);
    // E_syntax_error when the value (or `defaultText`) is no boolean.
    bool getBool(const std::string& name, const std::string& defaultText);

    // Empty when every name was queried, else `prefix` and the unused names in order.
    std::string getUnusedParametersMessage(const std::string& prefix) const;

private:
    std::map<std::string, std::string> parameters_;
    std::set<std::string> unused_;
    std::string defaultValue_;
};

std::string joinString(const std::vector<std::string>& list, const std::string& separator);

}  // namespace r0main
}  // namespace quenta
