#pragma once

// The process-wide rules that hide or expose parameters by hierarchical name in the
// runtime's parameter listings. The platform derives one class, fills its rules in
// setupGlobalSystemAttributes() and creates one static instance when the library is
// loaded; the most recently constructed instance is the current one, and destroying any
// instance leaves none current.

#include <string>
#include <vector>

class GlobalSystemAttributes
{
public:
    GlobalSystemAttributes();
    GlobalSystemAttributes(const GlobalSystemAttributes&) = delete;
    GlobalSystemAttributes& operator=(const GlobalSystemAttributes&) = delete;
    virtual ~GlobalSystemAttributes();

    virtual void setupGlobalSystemAttributes() = 0;
    // Append a rule for a glob pattern; an empty pattern is ignored.
    virtual void hideParameter(const std::string& pattern);
    virtual void exposeParameter(const std::string& pattern);
    // The last rule whose pattern matches `name` decides; a name no rule matches is
    // exposed, the empty name never is. A malformed pattern throws std::runtime_error.
    virtual bool isParameterExposed(const std::string& name) const;

    // The current instance, or null.
    static GlobalSystemAttributes* getGlobalSystemAttributes();

private:
    struct Rule
    {
        std::string pattern;
        bool expose;
    };

    void addRule(const std::string& pattern, bool expose);

    std::vector<Rule> m_rules;
};
