// The debug server's JSON text parser on arbitrary text: it fails only with the server's
// own exceptions, and what it accepts renders in every style without an encoding error.
// The wire renderings parse again. (Not to equal words: a request's parsed text gains its
// "instId" member once more, and invalid UTF-8 comes back as the code points of its
// escapes.)

#include <sstream>
#include <string>

#include "FuzzChecks.h"
#include "Quenta/Core/QuentaErrorException.h"
#include "Quenta/Core/QuentaJsonParser.h"
#include "Quenta/Core/QuentaJsonProducer.h"

namespace halvane_fuzz {

namespace {

using namespace quenta::r0main;

// The words of `text`; false when the parser rejects it with a family exception.
bool parse(const std::string& text, QuentaU64JsonWriter& words)
{
    try {
        convertJsonToU64Json(text, words);
        return true;
    } catch (const QuentaErrorException&) {
        return false;
    } catch (const std::exception& error) {
        throw CheckFailed(std::string("parsing threw outside the family: ") + error.what());
    }
}

std::string render(const QuentaU64JsonWriter& words, JsonFormat format)
{
    std::ostringstream text;
    const QuentaErrorCode code = convertU64JsonToJson(format, words.getStart(), words.size(), text);
    // The code, not the text: a parsed string may well hold "(encoding error".
    require(code == E_ok, "parsed words render with an encoding error: " + text.str());
    return text.str();
}

void roundTrip(const QuentaU64JsonWriter& words, JsonFormat format)
{
    const std::string text = render(words, format);
    QuentaU64JsonWriter again;
    require(parse(text, again), "a rendering does not parse again: " + text);
    render(again, format);
}

}  // namespace

void checkJsonParser(const uint8_t* data, size_t size)
{
    QuentaU64JsonWriter words;
    if (!parse(std::string(reinterpret_cast<const char*>(data), size), words))
        return;
    for (JsonFormat format : {ReadableFormat, IncorrectSingleLineFormat, IncorrectReadableFormat})
        render(words, format);
    roundTrip(words, NoSpacingFormat);
    roundTrip(words, NoSpacingFormatIntegerObjects);
}

}  // namespace halvane_fuzz
