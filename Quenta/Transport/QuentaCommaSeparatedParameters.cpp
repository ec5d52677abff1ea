#include "Quenta/Transport/QuentaCommaSeparatedParameters.h"

#include "Quenta/Core/QuentaErrorException.h"
#include "Quenta/Core/QuentaUtils.h"

namespace quenta {
namespace r0main {

void QuentaCommaSeparatedParameters::set(const std::string& text, char separator)
{
    for (const std::string& item : splitString(text, separator, 0, false, false)) {
        const std::vector<std::string> parts = splitString(item, '=', 1, true, false);
        if (parts.empty())
            continue;
        if (parts[0].empty())
            throw QuentaErrorExceptionString(
                E_syntax_error, "Parameter name in parameter assignment must not be empy (got '" + item + "')", "");
        parameters_[parts[0]] = parts.size() == 2 ? parts[1] : defaultValue_;
        unused_.insert(parts[0]);
    }
}

bool QuentaCommaSeparatedParameters::hasParameter(const std::string& name)
{
    unused_.erase(name);
    return parameters_.count(name) != 0;
}

std::string QuentaCommaSeparatedParameters::getString(const std::string& name, const std::string& defaultText)
{
    unused_.erase(name);
    const auto found = parameters_.find(name);
    return found == parameters_.end() ? defaultText : found->second;
}

uint64_t QuentaCommaSeparatedParameters::getUint(const std::string& name, uint64_t defaultValue)
{
    const std::string text = getString(name, std::to_string(defaultValue));
    bool error = false;
    const uint64_t value = stringToUintAllowingPowerOfTwoUnit(text, error);
    if (error)
        throw QuentaErrorExceptionString(E_syntax_error,
                                         "Parse error in uint value '" + text + "' of parameter '" + name + "'", "");
    return value;
}

bool QuentaCommaSeparatedParameters::getBool(const std::string& name, const std::string& defaultText)
{
    const std::string text = getString(name, defaultText);
    bool error = false;
    const bool value = stringToBool(text, error);
    if (error)
        throw QuentaErrorExceptionString(E_syntax_error,
                                         "Parse error in bool value '" + text + "' of parameter '" + name + "'", "");
    return value;
}

std::string QuentaCommaSeparatedParameters::getUnusedParametersMessage(const std::string& prefix) const
{
    if (unused_.empty())
        return "";
    return prefix + "Unused parameter(s): " + joinString({unused_.begin(), unused_.end()}, ", ");
}

std::string joinString(const std::vector<std::string>& list, const std::string& separator)
{
    std::string joined;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i)
            joined += separator;
        joined += list[i];
    }
    return joined;
}

}  // namespace r0main
}  // namespace quenta
