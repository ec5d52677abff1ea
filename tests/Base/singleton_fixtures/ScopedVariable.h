#pragma once

// Sets or removes an environment variable for one scope and restores it afterwards.

#include <stdlib.h>

#include <optional>
#include <string>

class ScopedVariable
{
public:
    ScopedVariable(std::string name, std::optional<std::string> value) : name_(std::move(name))
    {
        if (const char* old = getenv(name_.c_str()))
            old_ = old;
        apply(value);
    }
    ~ScopedVariable() { apply(old_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void apply(const std::optional<std::string>& value) const
    {
        if (value)
            setenv(name_.c_str(), value->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

    std::string name_;
    std::optional<std::string> old_;
};
