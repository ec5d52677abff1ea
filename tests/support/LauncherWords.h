#pragma once

// A launcher's words and environment for execve, made before a fork (after which a child
// calls only what is safe there): the launcher and its arguments, and the test's own
// environment with the registry given and without a display.

#include <string>
#include <vector>

extern char** environ;

namespace halvane_test {

class LauncherWords
{
public:
    LauncherWords(const std::string& launcher, const std::string& registry, const std::vector<std::string>& arguments)
        : words_{launcher}
    {
        words_.insert(words_.end(), arguments.begin(), arguments.end());
        variables_.push_back("PLINTOR_SINGLETON_REGISTRY=" + registry);
        for (char** variable = environ; *variable; ++variable) {
            const std::string text = *variable;
            const std::string name = text.substr(0, text.find('='));
            if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "SDL_VIDEODRIVER" &&
                name != "PLINTOR_SINGLETON_REGISTRY")
                variables_.push_back(text);
        }
        argv_ = pointers(words_);
        envp_ = pointers(variables_);
    }
    LauncherWords(const LauncherWords&) = delete;
    LauncherWords& operator=(const LauncherWords&) = delete;

    char* const* argv() const { return argv_.data(); }
    char* const* envp() const { return envp_.data(); }

private:
    static std::vector<char*> pointers(std::vector<std::string>& texts)
    {
        std::vector<char*> list;
        for (std::string& text : texts)
            list.push_back(text.data());
        list.push_back(nullptr);
        return list;
    }

    std::vector<std::string> words_;
    std::vector<std::string> variables_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};

}  // namespace halvane_test
