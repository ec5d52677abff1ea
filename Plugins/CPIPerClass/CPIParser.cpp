/*
 * Reads CPI definitions line by line into the parser's `data` and gives up at the first line that
 * fails. Both load functions feed loadLines, which offers each line to the keyword classifiers. A
 * classifier takes the name, if its keyword has one, then checks and reads the attributes behind
 * it and passes the values to the matching operation of `data`. After the last line, PostProcess
 * expands the mix-ins and checks for ambiguity. An Include line runs a second Parser on the other
 * file and merges its data, while `openFiles` carries the files still being read so that a cycle
 * is noticed. Positions in a line are offsets, with npos for failure.
 */
#include "Plugins/CPIPerClass/CPIParser.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <ostream>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"

namespace CPIPerClass {

namespace {

using Classifier = bool (Parser::*)(const std::string&, unsigned);

struct Keyword
{
    const char* keyword;
    Classifier classify;
};

// No keyword may be a prefix of another, because ConfirmLineStartsWithKeyWord compares the
// keyword's letters only and does not look at what follows them.
constexpr const char* DefineCpiKeyword = "DefineCpi";
constexpr const char* DefineClassKeyword = "DefineClass";
constexpr const char* DefineGroupKeyword = "DefineGroup";
constexpr const char* MapCpuKeyword = "MapCpu";
constexpr const char* DefineCpuTypeKeyword = "DefineCpuType";
constexpr const char* DefaultsKeyword = "Defaults";
constexpr const char* IncludeKeyword = "Include";
constexpr const char* DefineMixInKeyword = "DefineMixIn";

// In the order they are tried: a line is offered to each until one accepts it.
const Keyword Keywords[] = {
    {DefineCpiKeyword, &Parser::ClassifyAsDefineCpi},       {DefineClassKeyword, &Parser::ClassifyAsDefineClass},
    {DefineGroupKeyword, &Parser::ClassifyAsDefineGroup},   {MapCpuKeyword, &Parser::ClassifyAsMapCpu},
    {DefineCpuTypeKeyword, &Parser::ClassifyAsDefineCpuType}, {DefaultsKeyword, &Parser::ClassifyAsDefaults},
    {IncludeKeyword, &Parser::ClassifyAsInclude},           {DefineMixInKeyword, &Parser::ClassifyAsMixIn},
};

constexpr const char* MissingClassName = "Missing Instruction Class Name property";
constexpr const char* MissingISet = "Missing ISet attribute";
constexpr const char* MissingMask = "Missing Mask attribute";
constexpr const char* MissingValue = "Missing Value attribute";

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Gives text.size() when only blanks remain, so callers must compare the result with the size
// before they index with it.
std::size_t skipBlanks(const std::string& text, std::size_t from)
{
    while (from < text.size() && isBlank(text[from]))
        ++from;
    return from;
}

// Letters, digits, '_' and '-'.
bool followsNameRule(const std::string& name)
{
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

// 0, 00, 0x0, -0x00, +0: a zero spelled as one.
bool spelledAsZero(const std::string& token)
{
    // A sign is skipped first, so an empty token or a lone sign ends up at the end of the text and
    // is refused.
    std::size_t i = token.empty() || (token[0] != '+' && token[0] != '-') ? 0 : 1;
    if (i == token.size())
        return false;
    // An 'x' passes only as the second character after the sign: "0x00" is a zero, "x0" and "00x"
    // are not.
    for (const std::size_t first = i; i < token.size(); ++i)
        if (token[i] != '0' && !(token[i] == 'x' && i == first + 1))
            return false;
    return true;
}

// The token at `start` of `attrs`; false when there is none or its quote is unclosed.
bool tokenAt(const std::string& attrs, std::size_t start, std::string& token, std::size_t& end)
{
    if (start == Parser::npos || start >= attrs.size())
        return false;
    end = Parser::FindTokenEnd(attrs, attrs.size(), start);
    if (end == Parser::npos || end == start)
        return false;
    token = attrs.substr(start, end - start);
    return true;
}

// With a null buffer realpath allocates its result with malloc, hence the free deleter. If the
// path cannot be resolved, it is used as written. Resolving lets includeFile recognise one file
// under two spellings.
std::string realPath(const std::string& path)
{
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : path;
}

}  // namespace

int Parser::LoadFile(const std::string& path, const Data* parentData)
{
    fileName = path;
    std::ifstream file(path);
    if (!file) {
        ErrorPrint("File could not be opened");
        return -1;
    }
    // Entered before any line is read, so that an Include of this very file is already seen as a
    // cycle.
    openFiles.push_back(realPath(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(std::move(line));
    return loadLines(std::move(lines), parentData) ? 0 : -1;
}

// Sets neither `fileName` nor `openFiles`. Without a file name, includeFile has no directory of
// its own to search and tries the path as written and PVLIB_HOME.
int Parser::LoadCPIFromStringContents(const std::vector<std::string>& lines, const Data* parentData)
{
    return loadLines(lines, parentData) ? 0 : -1;
}

bool Parser::loadLines(std::vector<std::string> lines, const Data* parentData)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string& line = lines[i];
        // CR-LF line ends read as LF ones, in the reports too: every carriage return at the
        // end goes, so that a line reads the same with a CR-LF end as with an LF one.
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        const unsigned lineNo = unsigned(i + 1);
        // Also reached by a line no classifier knows, in which case this is the only report;
        // otherwise it follows the more exact message of the classifier or of `data`.
        if (!ClassifyLine(line, lineNo)) {
            ErrorPrint(lineNo, line, "Line Contains Errors");
            return false;
        }
    }
    return PostProcess(parentData) == 0;
}

// Included files go through this too, on their own data and before the merge, so each must be free
// of ambiguity by itself. `parentData` lets their groups mix classes and groups that the including
// file has already defined.
int Parser::PostProcess(const Data* parentData)
{
    if (!CreateExtraMixedElements(parentData))
        return -1;
    if (!data.SortAndReportAmbiguity()) {
        fab::MessageStream(STDERR_FILENO) << "Failed to sort or deal with ambiguity\n";
        return -1;
    }
    return 0;
}

bool Parser::ClassifyLine(std::string line, unsigned lineNo)
{
    // loadLines has removed these already; a line passed in directly still loses one.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (ClassifyAsIgnoredLine(line, lineNo))
        return true;
    // A classifier returns false both for a foreign keyword and for an error in its own line.
    // After such an error the remaining ones are still tried, but their keywords do not match, so
    // they stay silent and the line fails.
    for (const Keyword& keyword : Keywords)
        if ((this->*keyword.classify)(line, lineNo))
            return true;
    return false;
}

bool Parser::ClassifyAsIgnoredLine(const std::string& line, unsigned) const
{
    const std::size_t first = skipBlanks(line, 0);
    // Only a '#' that comes first makes a comment; further along the line it is ordinary text.
    return first == line.size() || line[first] == '#';
}

std::size_t Parser::ConfirmLineStartsWithKeyWord(const std::string& line, const char* keyword)
{
    // The first occurrence has to be the first non-blank text. For "  MapCpu core0 ..." the
    // keyword is found at 2 and the result is 8, just behind it.
    const std::size_t found = line.find(keyword);
    if (found == npos || skipBlanks(line, 0) != found)
        return npos;
    return found + std::char_traits<char>::length(keyword);
}

std::size_t Parser::GetNextToken(const std::string& line, std::size_t from, std::string& out)
{
    const std::size_t start = skipBlanks(line, from);
    std::size_t end = start;
    while (end < line.size() && !isBlank(line[end]))
        ++end;
    // A token that reaches the end of the line is refused as well: attributes have to follow a
    // name, so "MapCpu core0" alone is reported as lacking its name. `out` is then left unchanged.
    if (end == start || end == line.size())
        return npos;
    out = line.substr(start, end - start);
    return end;
}

// `position` moves behind the name only on success. A null `invalid` switches the name rule off,
// so that an instance name with dots, such as cluster0.core0, can be mapped.
bool Parser::takeName(const std::string& line, std::size_t& position, unsigned lineNo, std::string& name,
                      const char* missing, const char* invalid) const
{
    const std::size_t end = GetNextToken(line, position, name);
    if (end == npos) {
        ErrorPrint(lineNo, missing);
        return false;
    }
    if (invalid && !followsNameRule(name)) {
        ErrorPrint(lineNo, invalid);
        return false;
    }
    position = end;
    return true;
}

// An unquoted token ends at a blank or '=', but commas belong to it, so "A,B" is one token. At a
// '=' the result equals `start`, meaning an empty token. For quoted text the end lies behind the
// closing quote, so a substr up to it keeps both quotes; npos means the quote is not closed before
// `length`.
std::size_t Parser::FindTokenEnd(const std::string& text, std::size_t length, std::size_t start)
{
    if (start < length && text[start] == '"') {
        const std::size_t close = text.find('"', start + 1);
        return close == npos || close >= length ? npos : close + 1;
    }
    std::size_t end = start;
    while (end < length && !isBlank(text[end]) && text[end] != '=')
        ++end;
    return end;
}

// Tells whether the value goes on after the token that ends at `end`. In "A, B" the comma is the
// token's last character and `end` stays at 2; in "A , B" the token ends at 1, the comma follows
// at 2 and `end` becomes 3.
bool Parser::IsTokenOnCommaJoin(const std::string& text, std::size_t length, std::size_t& end)
{
    if (end > 0 && end <= length && text[end - 1] == ',')
        return true;
    const std::size_t next = skipBlanks(text, end);
    if (next < length && text[next] == ',') {
        end = next + 1;
        return true;
    }
    return false;
}

// Counts attributes without knowing their names, which lets callers detect unknown ones by
// comparing totals. "ISet=A64 Classes=A, B Mix=X" gives 3, since the comma joins B to Classes.
// Blank text gives 0; a syntax error gives -1 after its message, a number no caller accepts.
int Parser::CountAttributes(const std::string& attrs, unsigned lineNo) const
{
    const std::size_t n = attrs.size();
    int count = 0;
    std::size_t i = skipBlanks(attrs, 0);
    while (i < n) {
        if (attrs[i] == '=') {
            ErrorPrint(lineNo, "Syntax Error: '=' missing Left Hand Side");
            return -1;
        }
        i = FindTokenEnd(attrs, n, i);
        if (i == npos) {
            ErrorPrint(lineNo, "Contains un-matched '\"'");
            return -1;
        }
        ++count;
        i = skipBlanks(attrs, i);
        if (i == n)
            return count;
        if (attrs[i] != '=') {
            ErrorPrint(lineNo, "Syntax Error: Unexpected token");
            return -1;
        }
        // The value: items joined by commas; an empty item (at a '=') ends it.
        for (std::size_t item = i + 1;;) {
            // A value that was left out swallows the next name: in "ISet= Cpi=2" the item is
            // "Cpi", and the '=' behind it is then reported as having no left-hand side.
            item = skipBlanks(attrs, item);
            // A value that is empty or ends in a comma at the end of the line still counts here.
            // The functions that fetch the value are the ones to refuse it.
            if (item == n)
                return count;
            i = FindTokenEnd(attrs, n, item);
            if (i == npos) {
                ErrorPrint(lineNo, "Contians un-matched '\"'");
                return -1;
            }
            std::size_t next = i;
            if (i == item || !IsTokenOnCommaJoin(attrs, n, next))
                break;
            item = next;
        }
        i = skipBlanks(attrs, i);
    }
    return count;
}

std::size_t Parser::FindAttributesValueStart(const std::string& attrs, const std::string& name, std::size_t from)
{
    if (name.empty())
        return npos;
    for (std::size_t found = attrs.find(name, from); found != npos; found = attrs.find(name, found + 1)) {
        // The name must start the text or follow a blank. Otherwise a search for "Mask" would stop
        // inside "ProhibitedMask=0xF" and return the wrong number.
        if (found > 0 && !isBlank(attrs[found - 1]))
            continue;
        const std::size_t equals = skipBlanks(attrs, found + name.size());
        // Gives attrs.size() when nothing follows the '=', so a caller has to check for that as
        // well as for npos.
        if (equals < attrs.size() && attrs[equals] == '=')
            return skipBlanks(attrs, equals + 1);
    }
    return npos;
}

// `value` is written only on success; callers rely on this to keep a default such as "*" for an
// absent CpuType.
bool Parser::GetStringAttribute(const std::string& attrs, const std::string& name, std::size_t from,
                                std::string& value)
{
    std::size_t end = 0;
    return tokenAt(attrs, FindAttributesValueStart(attrs, name, from), value, end);
}

bool Parser::GetUnsignedIntAttribute(const std::string& attrs, const std::string& name, std::size_t from,
                                     uint32_t& value, std::size_t& end)
{
    std::string token;
    if (!tokenAt(attrs, FindAttributesValueStart(attrs, name, from), token, end))
        return false;
    // Base 0 lets the spelling choose the base: 0x10 is 16, 010 is 8 and 10 is 10. strtoul also
    // returns 0 for text that is no number, so a zero counts only if it is spelled as one.
    const uint32_t converted = uint32_t(std::strtoul(token.c_str(), nullptr, 0));
    if (converted == 0 && !spelledAsZero(token))
        return false;
    value = converted;
    return true;
}

bool Parser::GetDoubleAttribute(const std::string& attrs, const std::string& name, std::size_t from, double& value)
{
    std::string token;
    std::size_t end = 0;
    if (!tokenAt(attrs, FindAttributesValueStart(attrs, name, from), token, end))
        return false;
    // Text that is no number becomes 0 and still returns true; GetCpiAttributes then turns it down
    // because a CPI must be above zero.
    value = std::strtod(token.c_str(), nullptr);
    return true;
}

// Expects `values` to be empty. The list A, "B C" ,D gives three items, the second with its
// quotes. On failure the items read so far stay in `values`, so the caller must not use them.
bool Parser::GetStringListAttribute(const std::string& attrs, const std::string& name, std::size_t from,
                                    std::vector<std::string>& values) const
{
    if (!values.empty())
        ErrorPrint("Internal Error: CPIPerClassParser::GetStringListAttribute");
    std::size_t i = FindAttributesValueStart(attrs, name, from);
    const std::size_t n = attrs.size();
    if (i == npos || i == n)
        return false;
    for (;;) {
        std::size_t end = i;
        if (attrs[i] == '"') {
            end = attrs.find('"', i + 1);
            if (end == npos) {
                ErrorPrint("Ill Formed Comma-separated list");
                return false;
            }
            ++end;
        } else {
            while (end < n && !isBlank(attrs[end]) && attrs[end] != ',')
                ++end;
        }
        values.push_back(attrs.substr(i, end - i));
        i = skipBlanks(attrs, end);
        if (i == n || attrs[i] != ',')
            return true;
        // A comma promises another item, so a list that ends in one is ill formed.
        i = skipBlanks(attrs, i + 1);
        if (i == n) {
            ErrorPrint("Ill Formed Comma-separated list");
            return false;
        }
    }
}

bool Parser::GetProhibitedMaskValuePairs(const std::string& attrs, const std::string& line, unsigned lineNo,
                                         MaskValuePairs& pairs, int& count) const
{
    std::size_t maskFrom = 0, valueFrom = 0;
    for (;;) {
        MaskValuePair pair;
        std::size_t maskEnd = 0, valueEnd = 0;
        // Masks and values are searched separately, each from behind its previous hit, so the nth
        // mask goes with the nth value wherever they stand in the line. A number that cannot be
        // read looks like an absent attribute here.
        const bool hasMask = GetUnsignedIntAttribute(attrs, "ProhibitedMask", maskFrom, pair.mask, maskEnd);
        const bool hasValue = GetUnsignedIntAttribute(attrs, "ProhibitedValue", valueFrom, pair.value, valueEnd);
        if (!hasMask && !hasValue)
            return true;
        if (hasMask != hasValue) {
            ErrorPrint(lineNo, line,
                       "ProhibitedMask and ProhibitedValue attributes must be present as matched pairs if either are "
                       "present.");
            return false;
        }
        pairs.push_back(pair);
        // Both attributes of the pair go into the caller's expected total. An unreadable pair is
        // not added, so the caller's comparison with CountAttributes fails.
        count += 2;
        maskFrom = maskEnd;
        valueFrom = valueEnd;
    }
}

bool Parser::GetCpiAttributes(const std::string& line, std::size_t from, unsigned lineNo, std::string& iSet,
                              double& cpi, std::string& cpuType) const
{
    const std::string attrs = line.substr(from);
    const int count = CountAttributes(attrs, lineNo);
    if (count != 2 && count != 3) {
        ErrorPrint(lineNo, line, "Should have attributes ISet and Cpi with optional attribute CpuType.");
        return false;
    }
    if (!present(GetStringAttribute(attrs, "ISet", 0, iSet), lineNo, MissingISet) ||
        !present(GetDoubleAttribute(attrs, "Cpi", 0, cpi), lineNo, "Missing Cpi attribute"))
        return false;
    // Written as a negation so that a NaN, which strtod can return, is refused too; `cpi <= 0`
    // would let it pass.
    if (!(cpi > 0)) {
        ErrorPrint(lineNo, line, "Cpi needs to be a positive non-zero number");
        return false;
    }
    if (!GetStringAttribute(attrs, "CpuType", 0, cpuType)) {
        // ISet and Cpi are known to be present, so with three attributes and no CpuType the third
        // must be a foreign one.
        if (count == 3) {
            ErrorPrint(lineNo, line, "Unknown attribute present. Accepts ISet, Cpi and CpuType");
            return false;
        }
        cpuType = "*";
    }
    return true;
}

bool Parser::GetIncludeAttributes(const std::string& line, std::size_t from, unsigned lineNo,
                                  std::string& filePath) const
{
    const std::string attrs = line.substr(from);
    if (!singleAttribute(attrs, line, lineNo, "Should have a single attribute FilePath"))
        return false;
    return present(GetStringAttribute(attrs, "FilePath", 0, filePath), lineNo, "Missing FilePath attribute");
}

// Passes `found` through, so that checks can be chained with && or || and stop at the first
// missing attribute with a single message.
bool Parser::present(bool found, unsigned lineNo, const char* missing) const
{
    if (!found)
        ErrorPrint(lineNo, missing);
    return found;
}

bool Parser::singleAttribute(const std::string& attrs, const std::string& line, unsigned lineNo,
                             const char* shouldHave) const
{
    if (CountAttributes(attrs, lineNo) == 1)
        return true;
    ErrorPrint(lineNo, line, shouldHave);
    return false;
}

bool Parser::getMaskAndValue(const std::string& attrs, unsigned lineNo, uint32_t& mask, uint32_t& value) const
{
    std::size_t end = 0;
    return present(GetUnsignedIntAttribute(attrs, "Mask", 0, mask, end), lineNo, MissingMask) &&
           present(GetUnsignedIntAttribute(attrs, "Value", 0, value, end), lineNo, MissingValue);
}

bool Parser::ClassifyAsDefineClass(const std::string& line, unsigned lineNo)
{
    std::size_t position = ConfirmLineStartsWithKeyWord(line, DefineClassKeyword);
    std::string name;
    if (position == npos ||
        !takeName(line, position, lineNo, name, MissingClassName,
                  "Invalid Instruction class name. Alphanumerical values only with '_ 'and '-' characters."))
        return false;
    const std::string attrs = line.substr(position);
    const int count = CountAttributes(attrs, lineNo);
    uint32_t mask = 0, value = 0;
    std::string iSet, cpuType = "*";
    if (!getMaskAndValue(attrs, lineNo, mask, value) ||
        !present(GetStringAttribute(attrs, "ISet", 0, iSet), lineNo, MissingISet))
        return false;
    // Mask, Value and ISet are required. CpuType adds one and each prohibited pair two, so a class
    // with a CpuType and one pair needs exactly 6. A misspelled or repeated attribute raises
    // `count` but not `expected`, and a syntax error leaves `count` at -1.
    int expected = 3;
    if (GetStringAttribute(attrs, "CpuType", 0, cpuType))
        ++expected;
    MaskValuePairs prohibited;
    if (!GetProhibitedMaskValuePairs(attrs, line, lineNo, prohibited, expected))
        return false;
    if (count != expected) {
        ErrorPrint(lineNo, line,
                   "Unknown attribute present. Accepts Mask, Value, ISet and optionally CpuType, ProhibitedMask and "
                   "ProhibitedValue");
        return false;
    }
    const uint32_t size = Utils::GetInstructionSize(mask, value, prohibited, iSet);
    return data.DefineInstructionClass(name, mask, value, prohibited, iSet, cpuType, size);
}

bool Parser::ClassifyAsDefineGroup(const std::string& line, unsigned lineNo)
{
    std::size_t position = ConfirmLineStartsWithKeyWord(line, DefineGroupKeyword);
    std::string name;
    if (position == npos ||
        !takeName(line, position, lineNo, name, "Missing Instruction Class Group property",
                  "Invalid Instruction group name. Alphanumerical values only with '_ 'and '-' characters."))
        return false;
    const std::string attrs = line.substr(position);
    const int count = CountAttributes(attrs, lineNo);
    if (count < 2 || count > 4) {
        ErrorPrint(lineNo, line, "Should have attributes ISet and Classes with optional attributes CpuType and Mix");
        return false;
    }
    std::string iSet, cpuType = "*";
    std::vector<std::string> members, mixIns;
    if (!present(GetStringAttribute(attrs, "ISet", 0, iSet), lineNo, MissingISet) ||
        !present(GetStringListAttribute(attrs, "Classes", 0, members), lineNo, "Missing Classes attribute"))
        return false;
    int expected = 2;
    if (GetStringAttribute(attrs, "CpuType", 0, cpuType))
        ++expected;
    // A Mix list that is present but ill formed is not added to `expected`, so the comparison
    // below rejects the line instead of dropping the mix-ins unnoticed.
    if (GetStringListAttribute(attrs, "Mix", 0, mixIns))
        ++expected;
    else
        mixIns.clear();
    if (count != expected) {
        ErrorPrint(lineNo, line, "Unknown attribute present. Accepts ISet and Classes and optionally CpuType and Mix.");
        return false;
    }
    return data.DefineInstructionGroup(name, members, iSet, cpuType, mixIns);
}

bool Parser::ClassifyAsMixIn(const std::string& line, unsigned lineNo)
{
    std::size_t position = ConfirmLineStartsWithKeyWord(line, DefineMixInKeyword);
    std::string name;
    if (position == npos ||
        !takeName(line, position, lineNo, name, "Missing Mix In Class Name property",
                  "Invalid Mix-In name. Alphanumerical values only with '_ 'and '-' characters."))
        return false;
    const std::string attrs = line.substr(position);
    if (CountAttributes(attrs, lineNo) != 3) {
        ErrorPrint(lineNo, line, "Should have attributes Mask, Value and Suffix");
        return false;
    }
    std::string suffix;
    if (!present(GetStringAttribute(attrs, "Suffix", 0, suffix), lineNo, "Missing Suffix attribute"))
        return false;
    // The suffix becomes part of the names of derived classes and groups, so it has to keep the
    // same rule as they do.
    if (!followsNameRule(suffix)) {
        ErrorPrint(lineNo, "Invalid Mix-In Suffix. Alphanumerical values only with '_ 'and '-' characters.");
        return false;
    }
    uint32_t mask = 0, value = 0;
    return getMaskAndValue(attrs, lineNo, mask, value) && data.DefineMixInType(name, mask, value, suffix);
}

bool Parser::ClassifyAsDefineCpi(const std::string& line, unsigned lineNo)
{
    std::size_t position = ConfirmLineStartsWithKeyWord(line, DefineCpiKeyword);
    std::string name, iSet, cpuType;
    double cpi = 0;
    // The order matters: takeName moves `position` to where the attributes begin, and SetCPI is
    // reached only when everything before it has succeeded, so a faulty line stores nothing.
    return position != npos && takeName(line, position, lineNo, name, MissingClassName, nullptr) &&
           GetCpiAttributes(line, position, lineNo, iSet, cpi, cpuType) && data.SetCPI(name, iSet, cpuType, cpi);
}

bool Parser::ClassifyAsDefaults(const std::string& line, unsigned lineNo)
{
    const std::size_t position = ConfirmLineStartsWithKeyWord(line, DefaultsKeyword);
    std::string iSet, cpuType;
    double cpi = 0;
    return position != npos && GetCpiAttributes(line, position, lineNo, iSet, cpi, cpuType) &&
           data.SetDefaults(iSet, cpuType, cpi);
}

bool Parser::ClassifyAsMapCpu(const std::string& line, unsigned lineNo)
{
    std::size_t position = ConfirmLineStartsWithKeyWord(line, MapCpuKeyword);
    std::string name;
    if (position == npos || !takeName(line, position, lineNo, name, "Missing CPU Instance Name property", nullptr))
        return false;
    const std::string attrs = line.substr(position);
    std::string cpuType;
    return singleAttribute(attrs, line, lineNo, "Should have attribute ToCpuType") &&
           present(GetStringAttribute(attrs, "ToCpuType", 0, cpuType), lineNo, "Missing ToCpuType attribute") &&
           data.MapCpu(name, cpuType);
}

bool Parser::ClassifyAsDefineCpuType(const std::string& line, unsigned lineNo)
{
    std::size_t position = ConfirmLineStartsWithKeyWord(line, DefineCpuTypeKeyword);
    std::string name;
    if (position == npos || !takeName(line, position, lineNo, name, "Missing CPU Type Name property", nullptr))
        return false;
    const std::string attrs = line.substr(position);
    std::vector<std::string> iSets;
    // The list counts as a single attribute because its items are joined by commas: "ISets=A32,
    // A64" passes, whereas "ISets=A32 A64" is a syntax error.
    return singleAttribute(attrs, line, lineNo, "Should have attribute ISets") &&
           present(GetStringListAttribute(attrs, "ISets", 0, iSets), lineNo, "Missing ISets attribute") &&
           data.DefineCpuType(name, iSets);
}

bool Parser::ClassifyAsInclude(const std::string& line, unsigned lineNo)
{
    const std::size_t position = ConfirmLineStartsWithKeyWord(line, IncludeKeyword);
    std::string filePath;
    return position != npos && GetIncludeAttributes(line, position, lineNo, filePath) && includeFile(filePath, lineNo);
}

bool Parser::includeFile(const std::string& filePath, unsigned lineNo)
{
    // The first existing candidate wins: the path as written, then beside the including file, then
    // under PVLIB_HOME. A file of the same name in the working directory therefore hides the other
    // two.
    std::vector<std::string> candidates{filePath};
    // Beside this file; a file named without a directory has no directory to look in.
    if (fileName.find_first_of("/\\") != npos)
        candidates.push_back(Utils::AppendPath(Utils::GetDirectoryPath(fileName), filePath));
    std::string home;
    fab::get_env_as_string("PVLIB_HOME", home, true);
    if (!home.empty())
        candidates.push_back(Utils::AppendPath(home, filePath));
    std::string chosen;
    std::string tried;
    for (const std::string& candidate : candidates) {
        tried += "\tINFO: Tried to read \"" + candidate + "\"\n";
        if (Utils::IsFileExists(candidate)) {
            chosen = candidate;
            break;
        }
    }
    if (chosen.empty()) {
        ErrorPrint(lineNo, "The File \"" + filePath + "\" included in \"" + fileName + "\" could not be read.\n" + tried);
        if (home.empty())
            ErrorPrint(lineNo, "PVLIB_HOME enviroment variable not defined. Is the Include file path relative to it?");
        return false;
    }
    const std::string resolved = realPath(chosen);
    // `openFiles` holds this file and those that led to it, not files already finished. Including
    // one file twice in a row is therefore no cycle, but A including B that includes A is.
    for (const std::string& open : openFiles)
        if (open == resolved) {
            ErrorPrint(lineNo, "Include cycle: \"" + filePath + "\" is already being read");
            return false;
        }
    // A parser of its own keeps the other file's name and line numbers in its messages and its
    // data apart until it has loaded completely.
    Parser included;
    included.openFiles = openFiles;
    // The included file sees what this one has defined above the Include line, but not the data of
    // files that include this one, because only the direct parent is passed.
    if (included.LoadFile(chosen, &data) != 0)
        return false;
    return data.IncludeExtraData(included.data);
}

// For trouble with the file as a whole, and for helpers such as GetStringListAttribute that are
// not told the line number.
void Parser::ErrorPrint(const std::string& message) const
{
    fab::MessageStream(STDERR_FILENO) << "ERROR [" << fileName << "] " << message << "\n";
}

void Parser::ErrorPrint(unsigned lineNo, const std::string& message) const
{
    fab::MessageStream(STDERR_FILENO) << "ERROR [" << fileName << ", Line:" << lineNo << "] " << message << "\n";
}

// Quotes the line too, for faults that concern it as a whole, such as a wrong number of
// attributes.
void Parser::ErrorPrint(unsigned lineNo, const std::string& line, const std::string& message) const
{
    fab::MessageStream(STDERR_FILENO) << "ERROR [" << fileName << ", Line:" << lineNo << "] \"" << line << "\" "
                                      << message << "\n";
}

}  // namespace CPIPerClass
