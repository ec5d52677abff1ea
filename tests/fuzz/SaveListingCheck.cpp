// The list of a whole save's records: the reader takes exactly the texts a save writes (and
// an earlier release's, without the closing line), names a text that stops short of its
// closing line as cut short, and refuses every other text; each
// verdict against a reference reading of the lines. A list built from the input's lines
// and written as a save writes it reads back whole, and cut anywhere is cut short.

#include <algorithm>
#include <climits>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "Framework/Components/Checkpoint/CPFileStreamStore.h"
#include "FuzzChecks.h"

namespace halvane_fuzz {

namespace {

// This release's first line, whose list a last line closes, and an earlier release's.
const std::string Header = "halvane checkpoint 2\n";
const std::string UnclosedHeader = "halvane checkpoint 1\n";
const std::string Closing = "end\n";
const std::string CutShort = " is cut short, so the records it lists cannot be checked";
const std::string Damaged = " is damaged";
const std::string NoList = " is no list of a save's records";

// The longest line a save can write: a 20-digit size, the CRC and the longest file name.
constexpr size_t LongestLine = 20 + 1 + 8 + 1 + NAME_MAX;

bool plainName(const std::string& name)
{
    return !name.empty() && name.size() <= NAME_MAX && name != "." && name != ".." &&
           name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

// Decimal digits of at most 2^64 - 1.
bool withinRange(const std::string& digits)
{
    const std::string largest = "18446744073709551615";
    return digits.size() < largest.size() || (digits.size() == largest.size() && digits <= largest);
}

// A whole record line, with its name and record.
bool referenceLine(const std::string& line, std::string& name, zav::SavedRecord& record)
{
    static const std::regex form("(0|[1-9][0-9]*) ([0-9a-f]{8}) ([\\s\\S]*)");
    std::smatch match;
    if (line.size() > LongestLine || !std::regex_match(line, match, form) || !withinRange(match[1].str()))
        return false;
    name = match[3].str();
    record = zav::SavedRecord{std::stoull(match[1].str()), uint32_t(std::stoul(match[2].str(), nullptr, 16))};
    return plainName(name);
}

// The start of a record line: a size, then perhaps a space and part of the CRC, then
// perhaps a space and part of a name.
bool referenceLineStart(const std::string& part)
{
    static const std::regex form("(0|[1-9][0-9]*)( [0-9a-f]{0,8}| [0-9a-f]{8} ([\\s\\S]*))?");
    std::smatch match;
    if (part.size() > LongestLine || !std::regex_match(part, match, form) || !withinRange(match[1].str()))
        return false;
    const std::string name = match[3].str();
    return name.size() <= NAME_MAX && name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

// Whether `text` is a proper start of `whole`.
bool properStart(const std::string& text, const std::string& whole)
{
    return text.size() < whole.size() && whole.compare(0, text.size(), text) == 0;
}

// What the reader must say of `text`: empty when it is a list, else the end of the sentence.
std::string referenceVerdict(const std::string& text, zav::SaveListing& listing)
{
    listing.clear();
    if (properStart(text, Header) || properStart(text, UnclosedHeader))
        return CutShort;
    const bool closed = text.compare(0, Header.size(), Header) == 0;
    if (!closed && text.compare(0, UnclosedHeader.size(), UnclosedHeader) != 0)
        return NoList;
    std::string previous;
    size_t at = Header.size();
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string name;
        zav::SavedRecord record;
        const std::string line = text.substr(at, end - at);
        if (closed && line + "\n" == Closing && end + 1 == text.size())
            return std::string();
        if (!referenceLine(line, name, record) || name <= previous) {
            listing.clear();
            return Damaged;
        }
        listing[name] = record;
        previous = name;
    }
    const std::string rest = text.substr(at);
    if (rest.empty() && !closed)
        return std::string();
    listing.clear();
    if (rest.empty())
        return CutShort;
    return referenceLineStart(rest) || (closed && properStart(rest, Closing)) ? CutShort : Damaged;
}

// The list as a save writes it, or as an earlier release did.
std::string written(const zav::SaveListing& listing, bool closed = true)
{
    std::string text = closed ? Header : UnclosedHeader;
    for (const auto& [name, record] : listing) {
        char checksum[16];
        std::snprintf(checksum, sizeof checksum, "%08x", unsigned(record.checksum));
        text += std::to_string(record.size) + " " + checksum + " " + name + "\n";
    }
    return closed ? text + Closing : text;
}

// A list of the input's lines that are plain names, with sizes and CRCs over their whole
// ranges drawn from the names.
zav::SaveListing listingOfNames(const std::string& input)
{
    zav::SaveListing listing;
    size_t at = 0;
    for (size_t end; at < input.size(); at = end + 1) {
        end = std::min(input.find('\n', at), input.size());
        const std::string name = input.substr(at, end - at);
        if (!plainName(name))
            continue;
        uint64_t hash = 0xcbf29ce484222325u;
        for (const char c : name)
            hash = (hash ^ uint8_t(c)) * 0x100000001b3u;
        listing[name] = zav::SavedRecord{hash >> (hash & 63), uint32_t(hash >> 32)};
    }
    return listing;
}

}  // namespace

void checkSaveListing(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), std::min<size_t>(size, 1 << 16));
    zav::SaveListing listing, expected;
    const std::string verdict = zav::parseSaveListing(text, listing);
    const std::string reference = referenceVerdict(text, expected);
    require(verdict == reference, "the reader says '" + verdict + "', the reference '" + reference + "'");
    require(listing == expected, "the reader's records differ from the reference's");
    require(verdict != "" || written(listing) == text || written(listing, false) == text,
            "a list read is not what a save writes of it");

    const zav::SaveListing names = listingOfNames(text);
    const std::string whole = written(names);
    require(zav::parseSaveListing(whole, listing).empty() && listing == names, "a list a save writes does not read");
    for (const size_t cut : {whole.size() - 1, whole.size() - Closing.size(), whole.size() / 2})
        require(zav::parseSaveListing(whole.substr(0, cut), listing) == CutShort,
                "a list cut short is not named as cut short");
}

}  // namespace halvane_fuzz
