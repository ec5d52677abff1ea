#pragma once

// The terminal program a telnet terminal may start: its command line is split into
// words once, as a shell would split it but without any expansion, and the program is
// started directly, never through a shell, so that no component name or port can
// change what runs.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace terminal_command {

// Words at blanks (spaces, tabs, line ends); single quotes keep everything up to the
// next single quote; double quotes keep everything up to the next double quote, where a
// backslash before '"', '\\', '$' or '`' stands for that character; outside quotes a
// backslash keeps the next character. Nothing is expanded. A quote left open or a
// trailing backslash is an error: the words are then empty and `error` says why.
std::vector<std::string> splitWords(const std::string& command, std::string& error);

// The program and its arguments: the command's words with the first "%port" replaced by
// the port, then the first "%title" by the title; a command without "%port" (or an
// empty one) gives xterm -title "Dravik <title>" -e telnet 127.0.0.1 <port>.
std::vector<std::string> programArguments(const std::string& command, const std::string& title, uint16_t port,
                                          std::string& error);

// Starts the program, searched on PATH, in a process group of its own; the child, or
// -1 with `error` set.
pid_t start(const std::vector<std::string>& arguments, std::string& error);

}  // namespace terminal_command
