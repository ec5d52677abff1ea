/*
 * Reads a JSON configuration into profiles and then switches their trace units as output lines
 * arrive. Configuration comes first: each object becomes one profile holding its tokens, match
 * methods and resolved units, and problems are collected as text rather than thrown. Once all
 * objects are read, every accepted profile is put into its starting state. From then on each line
 * is compared with the one token that could change a profile's state, and a match switches all of
 * that profile's units together. The public class only forwards to a private implementation that
 * holds the profiles and the messages.
 */
#include "Framework/Components/Trace/TraceToggleController.h"

#include <sstream>

#include "Framework/Base/Json/JSONReader.h"
#include "Framework/Base/Json/JSONValue.h"
#include "Framework/Base/Text/StringUtils.h"

namespace ToggleInterface {

namespace {

using fab::JSONValue;

const char* const helpText = R"HELP(The configuration is JSON formatted.

At the top level this can be either:

    {...}
    [{...}, {...}, ...]

The keys are:

"start" : "TOKEN" or
    * same functionality as the key 'start_exact'.
"start_exact : "TOKEN" or
    * if the line output matches exactly TOKEN, then turn on the ToggleZIVO sources.
    * optional, if not supplied then will be enabled at startup.
"start_substr : "TOKEN"
    * if the line output is a substring of TOKEN, then turn on the ToggleZIVO sources.
    * optional, if not supplied then will be enabled at startup.

"stop" : "TOKEN" or
    * same functionality as the key 'stop_exact'.
"stop_exact" : "TOKEN" or
    * if the line output matches exactly TOKEN, then turn off the ToggleZIVO sources.
    * optional, if not supplied then will never be disabled.
"stop_substr : "TOKEN"
    * if the line output is a substring of TOKEN, then turn off the ToggleZIVO sources.
    * optional, if not supplied then will never be disabled.

"units" : ["unit0", "unit1", ...]
    * the toggleZIVO units that will be started/stopped.
    * optional, if not supplied then it will default to all toggleZIVO units.

"required" : "true" or
"required" : "false" or
    * if any of the units cannot be found then it is an error unless "required" is false.
      This allows the user to have a single value of the "units" key that does not need to
      be changed if the plugin supplying a unit is not loaded.
    * optional, by default "true"

Examples:

    { "start" : "Test0"}
    { "start" : "Test0", "stop" : "Test Passed!" }
    [{"stop_substr": "root>", units : [ "KorrinTrace", "BrindleTrace" ], required : false}, { "start": "Part 10" }]

Notes

    The different matching clauses may refer to the same unit. It is up to the unit
    to keep a counter of the times it is enabled/disabled by the ToggleZIVO mechanism.

    A profile/object can not have an empty start and stop token at the same time.

    The start/stop tokens are matched against the lines output. A line value is
    considered to finish at any control character included \n.
)HELP";

// Put directly before the configured unit name to form the registered component name, so "unit0"
// is looked up as "ToggleZIVOInterfaceunit0".
const std::string unitComponentPrefix = "ToggleZIVOInterface";

// The cast itself checks nothing: the interface name and revision passed in the request are what
// tie the returned pointer to this type. A null result means the component does not offer the
// interface, and both callers test for it.
ToggleZIVOInterface* unitOf(vadedi::CAInterface* component)
{
    return static_cast<ToggleZIVOInterface*>(
        component->ObtainInterface(ToggleZIVOInterface::IFNAME(), ToggleZIVOInterface::IFREVISION(), nullptr));
}

// An empty exact token matches no line; an empty substring token matches every line.
bool matches(const std::string& token, Method method, const std::string& line)
{
    if (method == substr)
        return line.find(token) != std::string::npos;
    if (token.empty())
        return false;
    // At most one newline is dropped from each end before the whole remainder is compared. For
    // "\nTest0\n" the size is 7, begin becomes 1 and end becomes 6, so the five characters "Test0"
    // are compared.
    size_t begin = 0;
    size_t end = line.size();
    if (end > begin && line[begin] == '\n')
        ++begin;
    // The test against begin matters for a line that is just "\n": begin is already 1 and equal to
    // end, so end must not move below it, or the length end - begin would wrap around.
    if (end > begin && line[end - 1] == '\n')
        --end;
    return line.compare(begin, end - begin, token) == 0;
}

// Switches without looking at the present state, so callers check profile.on first. That keeps the
// calls to a unit balanced: one call per change of the profile, which matters because units count
// them.
void switchUnits(ToggleProfile& profile, bool on)
{
    for (ToggleZIVOInterface* unit : profile.units) {
        if (on)
            unit->turnOn();
        else
            unit->turnOff();
    }
    // Set even when the profile has no units, so such a profile still follows its tokens.
    profile.on = on;
}

}  // namespace

void ToggleZIVOVisitor::visitComponent(const char* name, vadedi::CAInterface* component)
{
    // Components of other kinds are passed over silently. One with the right prefix but without
    // the interface is also left out, whereas naming it explicitly in "units" is reported as an
    // error.
    if (!name || !component || !hasPrefix(name, unitComponentPrefix.c_str()))
        return;
    if (ToggleZIVOInterface* unit = unitOf(component))
        units.push_back(unit);
}

class ToggleZIVOController::ToggleZIVOConfigImplementation
{
public:
    ToggleZIVOConfigImplementation() : separator_("_"), startKeyword_("start"), stopKeyword_("stop") {}

    void configure(const std::string& config, fab::ComponentRegistry* registry);
    void setupInitialTraceState();
    void processLine(const std::string& line);

    bool hasProfiles() const { return !profiles_.empty(); }
    std::string warnings() const { return warnings_.str(); }
    std::string errors() const { return errors_.str(); }

private:
    // The state of the object being read.
    struct Reading
    {
        // A reference into the parsed JSON, so a Reading must not outlive the value it was built
        // from.
        const JSONValue& object;
        ToggleProfile profile;
        bool startSeen = false;
        bool stopSeen = false;
        bool unitsNamed = false;
        // Negative until the first unit that cannot be resolved asks for it, then 0 or 1.
        int required = -1;  // not read yet
    };

    void readProfile(const JSONValue& object);
    void readToken(Reading& reading, const std::string& key, const JSONValue& value, bool start);
    void readUnits(Reading& reading, const JSONValue& value);
    void addUnit(Reading& reading, const std::string& name);
    bool required(Reading& reading);
    void typeWarning(const std::string& key, const JSONValue::WrongType& error);
    bool noErrors() const { return errors_.str().empty(); }

    const std::string separator_;
    const std::string startKeyword_;
    const std::string stopKeyword_;
    // Holds plain pointers to units and never deletes them, so the units must stay alive for as
    // long as lines are processed.
    std::vector<ToggleProfile> profiles_;
    std::ostringstream warnings_;
    // Also serves as the flag that stops acceptance: once any text is in here, no further unit or
    // profile is added. Profiles accepted earlier are kept.
    std::ostringstream errors_;
    fab::ComponentRegistry* registry_ = nullptr;
};

void ToggleZIVOController::ToggleZIVOConfigImplementation::configure(const std::string& config,
                                                                   fab::ComponentRegistry* registry)
{
    // Without a registry no unit can be found: named units count as missing.
    registry_ = registry;
    // Written before parsing, so no profile can be accepted, yet the text is still read and its
    // other problems are reported too.
    if (!registry)
        errors_ << "Component registry is a nullptr" << '\n';
    std::istringstream in(config);
    fab::JSONStreamReader reader(in);
    JSONValue value;
    if (!reader.read(value, false)) {
        errors_ << reader.error_text();
    } else if (value.get_type() == JSONValue::type_array) {
        // Advances for skipped elements as well, so the warning gives the element's real position
        // in the array.
        size_t index = 0;
        for (auto it = value.arr_begin(); it != value.arr_end(); ++it, ++index) {
            if (it->get_type() == JSONValue::type_object)
                readProfile(*it);
            else
                warnings_ << "At index: " << index << " of JSON. Expected an object. Skipping this profile.\n";
        }
    } else if (value.get_type() == JSONValue::type_object) {
        readProfile(value);
    } else {
        warnings_ << "Top level of JSON parameter given does not start with either an array or object.\n";
    }
    // Runs after errors too, because profiles accepted before the first error remain in use and
    // need their starting state.
    setupInitialTraceState();
}

void ToggleZIVOController::ToggleZIVOConfigImplementation::readProfile(const JSONValue& object)
{
    Reading reading{object, ToggleProfile()};
    for (auto it = object.obj_begin(); it != object.obj_end(); ++it) {
        const std::string& key = it->first;
        // Only the prefix is tested here; readToken sorts out the method. "start", "start_exact"
        // and "start_substr" therefore all share one token slot.
        if (hasPrefix(key.c_str(), startKeyword_.c_str()))
            readToken(reading, key, it->second, true);
        else if (hasPrefix(key.c_str(), stopKeyword_.c_str()))
            readToken(reading, key, it->second, false);
        else if (key == "units")
            readUnits(reading, it->second);
        else if (key != "required")
            errors_ << "Parameter " << key
                    << " is not a valid parameter. Use the 'help' argument to see a list of valid parameters\n";
    }
    ToggleProfile& profile = reading.profile;
    // A profile that named units toggles those found; only one that named none takes all.
    if (profile.units.empty() && !reading.unitsNamed && registry_) {
        // Also reached when "units" is present but gives no usable name, for example an empty
        // array or one holding only empty strings.
        ToggleZIVOVisitor visitor;
        registry_->visitComponentList(&visitor);
        profile.units = visitor.units;
    }
    // Checked after all members are read, so a token whose value had the wrong type counts as
    // empty here. This is a warning, not an error, so later profiles can still be accepted.
    if (profile.startToken.empty() && profile.stopToken.empty()) {
        warnings_ << "At index: " << profiles_.size()
                  << " of JSON. An empty start token and empty stop token are not allowed at the same time.\n"
                  << "Skipping this profile.\n";
        return;
    }
    // Looks at the errors of the whole configuration. If the second of three objects names a
    // missing required unit, the first stays accepted while the second and third are dropped.
    if (noErrors())
        profiles_.push_back(profile);
}

void ToggleZIVOController::ToggleZIVOConfigImplementation::readToken(Reading& reading, const std::string& key,
                                                                   const JSONValue& value, bool start)
{
    const std::string& keyword = start ? startKeyword_ : stopKeyword_;
    bool& seen = start ? reading.startSeen : reading.stopSeen;
    if (seen) {
        warnings_ << "Detect multiple occurrences of " << keyword << " which may only appear once in a group.\n"
                  << "Ignoring the additional occurrence.\n";
        return;
    }
    Method method = exact;
    const std::string methodPrefix = keyword + separator_;
    // For the key "start_substr" the prefix is "start_" and the remaining name is "substr". A
    // plain "start" lacks the separator and keeps the exact method.
    if (hasPrefix(key.c_str(), methodPrefix.c_str())) {
        const std::string name = key.substr(methodPrefix.size());
        if (name == "substr") {
            method = substr;
        } else if (name != "exact") {
            warnings_ << "Method '" << name
                      << "' is not a valid method. Using 'exact' method instead. \n"
                         "Please refer to the 'help' parameter for a list of all valid methods.\n";
        }
    }
    std::string token;
    try {
        token = value.get_string();
    } catch (const JSONValue::WrongType& error) {
        typeWarning(key, error);
    }
    (start ? reading.profile.startToken : reading.profile.stopToken) = token;
    (start ? reading.profile.startMethod : reading.profile.stopMethod) = method;
    // Set even when the value had the wrong type: the token stays empty and a later key of the
    // same group is still ignored.
    seen = true;
}

void ToggleZIVOController::ToggleZIVOConfigImplementation::readUnits(Reading& reading, const JSONValue& value)
{
    std::vector<std::string> names;
    try {
        for (const JSONValue& element : value.get_vector()) {
            try {
                names.push_back(element.get_string());
            } catch (const JSONValue::WrongType& error) {
                typeWarning("units", error);
                // An empty name stands in for the unusable element and is skipped below, so
                // ["unit0", 5] gives one warning and still looks up unit0.
                names.emplace_back();
            }
        }
    } catch (const JSONValue::WrongType& error) {
        typeWarning("units", error);
        names.emplace_back();
    }
    for (const std::string& name : names) {
        if (!name.empty())
            addUnit(reading, name);
    }
}

void ToggleZIVOController::ToggleZIVOConfigImplementation::addUnit(Reading& reading, const std::string& name)
{
    // Set before the lookup, so that a profile whose optional units are all absent ends up with no
    // units instead of taking every registered one.
    reading.unitsNamed = true;
    ToggleZIVOInterface* unit = nullptr;
    vadedi::CAInterface* component =
        registry_ ? registry_->lookupComponent((unitComponentPrefix + name).c_str()) : nullptr;
    if (component) {
        unit = unitOf(component);
        if (!unit)
            errors_ << unitComponentPrefix << name << " was found, but it does not support the ToggleZIVOInterface."
                    << '\n';
    }
    // "required" is consulted only for an unresolved unit, and on demand, so its position among
    // the object's keys does not matter.
    if (!unit && required(reading))
        errors_ << "Missing trace plugin: " << name
                << ". If this was intended then add the argument in the JSON: \"required\" : false" << '\n';
    // After an error the profile will be rejected anyway, so its unit list no longer needs
    // filling.
    if (unit && noErrors())
        reading.profile.units.push_back(unit);
}

bool ToggleZIVOController::ToggleZIVOConfigImplementation::required(Reading& reading)
{
    if (reading.required < 0) {
        // The default is stored before reading, so an absent member or a wrong type leaves it at
        // true, and the type warning appears once per profile however many units are missing.
        reading.required = 1;
        if (reading.object.has_member("required")) {
            auto it = reading.object.obj_begin();
            // Has no end check; the has_member test above guarantees that the loop finds the key.
            while (it->first != "required")
                ++it;
            try {
                reading.required = it->second.get_bool() ? 1 : 0;
            } catch (const JSONValue::WrongType& error) {
                typeWarning("required", error);
            }
        }
    }
    return reading.required != 0;
}

// Only words the message. The default it mentions comes from the callers: an empty token, a
// skipped unit name, or required being true.
void ToggleZIVOController::ToggleZIVOConfigImplementation::typeWarning(const std::string& key,
                                                                     const JSONValue::WrongType& error)
{
    warnings_ << "Expected the value of the key " << key << " to be a"
              << JSONValue::WrongType::type_name(error.requested()) << ".\n"
              << "Instead got type " << JSONValue::WrongType::type_name(error.actual())
              << ". Setting this value to default instead.\n";
}

void ToggleZIVOController::ToggleZIVOConfigImplementation::setupInitialTraceState()
{
    // A new profile begins with on set to true, so one with a start token gets a single turnOff
    // here, while one with only a stop token gets no call at all.
    for (ToggleProfile& profile : profiles_) {
        if (!profile.startToken.empty()) {
            if (profile.on)
                switchUnits(profile, false);
        } else if (!profile.stopToken.empty() && !profile.on) {
            switchUnits(profile, true);
        }
    }
}

void ToggleZIVOController::ToggleZIVOConfigImplementation::processLine(const std::string& line)
{
    for (ToggleProfile& profile : profiles_) {
        // Only one token is tested per line, so a line holding both tokens changes a profile at
        // most once. With start "Test0" and stop "Test Passed!", a second "Test0" is compared with
        // the stop token only and causes no second turnOn.
        if (profile.on) {
            if (matches(profile.stopToken, profile.stopMethod, line))
                switchUnits(profile, false);
        } else if (matches(profile.startToken, profile.startMethod, line)) {
            switchUnits(profile, true);
        }
    }
}

ToggleZIVOController::ToggleZIVOController() : implementation_(new ToggleZIVOConfigImplementation) {}

// Defined here because the unique_ptr needs the complete implementation class to delete it, and
// the header only declares that class.
ToggleZIVOController::~ToggleZIVOController() = default;

std::string ToggleZIVOController::help() const
{
    return helpText;
}

std::pair<std::string, std::string> ToggleZIVOController::initGuessFormat(const std::string& config,
                                                                          fab::ComponentRegistry* registry)
{
    implementation_->configure(config, registry);
    // Warnings alone do not disable the controller, and errors do so only when no profile was
    // accepted before them.
    enabled_ = implementation_->hasProfiles() || implementation_->errors().empty();
    return {implementation_->warnings(), implementation_->errors()};
}

void ToggleZIVOController::processLine(const std::string& line)
{
    implementation_->processLine(line);
}

}  // namespace ToggleInterface
