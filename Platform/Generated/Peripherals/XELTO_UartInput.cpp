// The input file: its bytes feed the receiver one per byte time, and an escape line makes
// the feed wait until the software has transmitted a prompt. Escape lines are found by
// reading a line ahead into a buffer that is fed first, never by seeking back, so a pipe
// serves as well as a file.

#include <cstring>

#include "Platform/Generated/Peripherals/XELTO_Uart.h"

namespace IoT_Halvane_2400_NMS {

namespace {

// The longest line, without its ending, that can be an escape line.
constexpr std::size_t EscapeLineLimit = 498;
constexpr uint16_t NoInput = 0x1000;
constexpr uint16_t ModemFlags = 0x7;  // clear to send, data set ready, data carrier detect
constexpr const char* WaitWord = "WaitForPrompt";

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// The prompt of an escape line's rest after the escape sequence: blanks, the word, blanks,
// then at least one character. Empty when the rest is no such text.
std::string promptOf(const std::string& rest)
{
    std::size_t at = 0;
    while (at < rest.size() && blank(rest[at]))
        ++at;
    if (rest.compare(at, std::strlen(WaitWord), WaitWord) != 0)
        return std::string();
    at += std::strlen(WaitWord);
    while (at < rest.size() && blank(rest[at]))
        ++at;
    return rest.substr(at);
}

}  // namespace

bool Component__XELTO_Uart::inFileHasData() const
{
    return inFile && (lookaheadPosition < inFileLookahead.size() || !std::feof(inFile));
}

int Component__XELTO_Uart::nextInFileByte()
{
    if (lookaheadPosition < inFileLookahead.size())
        return static_cast<unsigned char>(inFileLookahead[lookaheadPosition++]);
    inFileLookahead.clear();
    lookaheadPosition = 0;
    return inFile ? std::fgetc(inFile) : EOF;
}

// Reads the next line ahead; true when it was an escape line, which is then consumed and
// has set the prompt. Otherwise what was read waits in the look-ahead buffer.
bool Component__XELTO_Uart::startsEscapeLine()
{
    std::string run;
    int c = EOF;
    while (run.size() < EscapeLineLimit && (c = std::fgetc(inFile)) != EOF && c != '\n' && c != '\r')
        run.push_back(char(c));
    std::string ending;
    if (run.size() == EscapeLineLimit)
        c = std::fgetc(inFile);
    if (c != EOF)
        ending.push_back(char(c));
    if (c == '\r') {
        const int next = std::fgetc(inFile);
        if (next != EOF)
            ending.push_back(char(next));
        c = next == '\n' ? '\n' : EOF;
    }
    const bool endedLine = c == '\n';
    const std::string& escape = in_file_escape_sequence;
    if (endedLine && !run.empty() && run.compare(0, escape.size(), escape) == 0) {
        const std::string found = promptOf(run.substr(std::min(escape.size(), run.size())));
        if (!found.empty()) {
            prompt = found;
            promptPosition = 0;
            return true;
        }
    }
    inFileLookahead = run + ending;
    lookaheadPosition = 0;
    return false;
}

uint16_t Component__XELTO_Uart::computeInFile()
{
    if (!inFile || inFileState == InFileState::WaitingForPrompt)
        return NoInput;
    if (inFileState == InFileState::AtLineStart) {
        if (lookaheadPosition >= inFileLookahead.size() && startsEscapeLine()) {
            inFileState = InFileState::WaitingForPrompt;
            return NoInput;
        }
        inFileState = InFileState::Reading;
    }
    const int c = nextInFileByte();
    if (c == EOF)
        return NoInput;
    if (c == '\n')
        inFileState = InFileState::AtLineStart;
    fr |= ModemFlags;
    return uint16_t(c);
}

void Component__XELTO_Uart::checkPrompt(uint8_t c)
{
    if (inFileState != InFileState::WaitingForPrompt)
        return;
    if (promptPosition < prompt.size() && char(c) == prompt[promptPosition]) {
        if (++promptPosition == prompt.size())
            inFileState = InFileState::AtLineStart;
        return;
    }
    promptPosition = 0;
}

}  // namespace IoT_Halvane_2400_NMS
