// The input file: its bytes feed the receiver one per byte time, and an escape line makes
// the feed wait until the software has transmitted a prompt. The file is read without
// waiting (a FIFO or a pipe may have nothing yet) into a buffer that is fed first, and an
// escape line is looked for in that buffer, never by seeking back, so a pipe or a FIFO
// serves as well as a file.

#include <cstring>

#include "Platform/Generated/Peripherals/XELTO_Uart.h"
#include "Platform/Generated/Peripherals/XELTO_UartEscapeLine.h"

namespace IoT_Halvane_2400_NMS {

namespace {

// The longest line, without its ending, that can be an escape line.
constexpr std::size_t EscapeLineLimit = 498;
// What deciding on a line may need: the line and a two-byte ending.
constexpr std::size_t LineDecision = EscapeLineLimit + 2;
constexpr std::size_t ReadChunk = 4096;
constexpr uint16_t NoInput = 0x1000;
constexpr uint16_t ModemFlags = 0x7;  // clear to send, data set ready, data carrier detect
constexpr const char* WaitWord = "WaitForPrompt";

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

std::size_t skipBlanks(const std::string& text, std::size_t at)
{
    while (at < text.size() && blank(text[at]))
        ++at;
    return at;
}

// The prompt of an escape line's rest after the escape sequence: blanks, the word, blanks,
// then at least one character. Empty when the rest is no such text.
std::string promptOf(const std::string& rest)
{
    std::size_t at = skipBlanks(rest, 0);
    if (rest.compare(at, std::strlen(WaitWord), WaitWord) != 0)
        return std::string();
    return rest.substr(skipBlanks(rest, at + std::strlen(WaitWord)));
}

// Whether more bytes could make `run`, the start of a line, an escape line.
bool mayBecomeEscape(const std::string& run, const std::string& escape)
{
    if (run.size() < escape.size())
        return escape.compare(0, run.size(), run) == 0;
    if (run.compare(0, escape.size(), escape) != 0)
        return false;
    const std::size_t at = skipBlanks(run, escape.size());
    const std::size_t word = std::strlen(WaitWord);
    const std::size_t compared = std::min(word, run.size() - at);
    return run.compare(at, compared, WaitWord, compared) == 0;
}

}  // namespace

EscapeLine classifyLine(const std::string& pending, std::size_t from, const std::string& escape, bool ended)
{
    EscapeLine line;
    std::size_t end = from;
    while (end < pending.size() && end - from < EscapeLineLimit && pending[end] != '\n' && pending[end] != '\r')
        ++end;
    const std::string run = pending.substr(from, end - from);
    if ((run.empty() && end < pending.size()) || !mayBecomeEscape(run, escape))
        return line;
    std::size_t length = 0;
    if (end < pending.size() && pending[end] == '\n')
        length = run.size() + 1;
    else if (end + 1 < pending.size() && pending[end] == '\r' && pending[end + 1] == '\n')
        length = run.size() + 2;
    else if (end + 1 < pending.size() || (end < pending.size() && pending[end] != '\r'))
        return line;  // too long, or a carriage return on its own
    if (length == 0) {
        line.kind = ended ? EscapeLine::Text : EscapeLine::Undecided;
        return line;
    }
    const std::string prompt = run.size() < escape.size() ? std::string() : promptOf(run.substr(escape.size()));
    if (!prompt.empty()) {
        line.kind = EscapeLine::Escape;
        line.prompt = prompt;
        line.length = length;
    }
    return line;
}

bool Component__XELTO_Uart::inFileHasData() const
{
    return inFile.isOpen() && (lookaheadPosition < inFileLookahead.size() || !inFile.ended());
}

// Reads what the file holds now until `wanted` bytes wait to be fed, or it holds no more.
void Component__XELTO_Uart::readInFileAhead(std::size_t wanted)
{
    if (inFileLookahead.size() - lookaheadPosition >= wanted)
        return;
    inFileLookahead.erase(0, lookaheadPosition);
    lookaheadPosition = 0;
    while (inFileLookahead.size() < wanted && inFile.readInto(inFileLookahead, ReadChunk) > 0) {
    }
}

uint16_t Component__XELTO_Uart::computeInFile()
{
    if (!inFile.isOpen() || inFileState == InFileState::WaitingForPrompt)
        return NoInput;
    if (inFileState == InFileState::AtLineStart) {
        readInFileAhead(LineDecision);
        const EscapeLine line = classifyLine(inFileLookahead, lookaheadPosition, in_file_escape_sequence, inFile.ended());
        if (line.kind == EscapeLine::Undecided)
            return NoInput;
        if (line.kind == EscapeLine::Escape) {
            lookaheadPosition += line.length;
            prompt = line.prompt;
            promptPosition = 0;
            inFileState = InFileState::WaitingForPrompt;
            return NoInput;
        }
        inFileState = InFileState::Reading;
    }
    readInFileAhead(1);
    if (lookaheadPosition == inFileLookahead.size())
        return NoInput;
    const char c = inFileLookahead[lookaheadPosition++];
    if (c == '\n')
        inFileState = InFileState::AtLineStart;
    fr |= ModemFlags;
    return uint16_t(static_cast<unsigned char>(c));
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
