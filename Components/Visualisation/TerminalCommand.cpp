#include "Components/Visualisation/TerminalCommand.h"

#include "Framework/Base/Process/KVEnvironmentVariables.h"

#include <signal.h>
#include <spawn.h>

#include <cstring>

#include <unistd.h>

namespace terminal_command {

namespace {

constexpr const char* PortKeyword = "%port";
constexpr const char* TitleKeyword = "%title";

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool escapableInDoubleQuotes(char c)
{
    return c == '"' || c == '\\' || c == '$' || c == '`';
}

// Replaces the first occurrence of `keyword` in any word; false when none holds it.
bool replaceFirst(std::vector<std::string>& words, const std::string& keyword, const std::string& value)
{
    for (std::string& word : words) {
        const std::size_t at = word.find(keyword);
        if (at != std::string::npos) {
            word.replace(at, keyword.size(), value);
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<std::string> splitWords(const std::string& command, std::string& error)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (isBlank(c)) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '\\') {
            if (++i == command.size()) {
                error = "it ends in a backslash";
                return {};
            }
            word += command[i];
        } else if (c == '\'' || c == '"') {
            const std::size_t open = i;
            for (++i; i < command.size() && command[i] != c; ++i) {
                if (c == '"' && command[i] == '\\' && i + 1 < command.size() && escapableInDoubleQuotes(command[i + 1]))
                    ++i;
                word += command[i];
            }
            if (i == command.size()) {
                error = std::string("the quote at position ") + std::to_string(open) + " is not closed";
                return {};
            }
        } else {
            word += c;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

std::vector<std::string> programArguments(const std::string& command, const std::string& title, uint16_t port,
                                          std::string& error)
{
    const std::string portText = std::to_string(port);
    std::vector<std::string> words = splitWords(command, error);
    if (!error.empty())
        return {};
    if (!replaceFirst(words, PortKeyword, portText))
        return {"xterm", "-title", "Dravik " + title, "-e", "telnet", "127.0.0.1", portText};
    replaceFirst(words, TitleKeyword, title);
    return words;
}

pid_t start(const std::vector<std::string>& arguments, std::string& error)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group: a Ctrl-C in the simulator's terminal does not reach it.
    // SIGPIPE and SIGXFSZ as the shell gives them: the simulator ignores SIGPIPE for its
    // own outputs and the launcher SIGXFSZ, and a pipeline inside the terminal must still
    // end when its reader goes.
    sigset_t defaulted;
    sigemptyset(&defaulted);
    sigaddset(&defaulted, SIGPIPE);
    sigaddset(&defaulted, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaulted);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = -1;
    int result = 0;
    {
        // The child is handed the table itself, and the search reads PATH.
        const fab::EnvironmentLock environment;
        result = posix_spawnp(&child, argv[0], nullptr, &attributes, argv.data(), environ);
    }
    posix_spawnattr_destroy(&attributes);
    if (result != 0) {
        error = std::strerror(result);
        return -1;
    }
    return child;
}

}  // namespace terminal_command
