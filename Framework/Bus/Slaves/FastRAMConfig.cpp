// Switching the sparse storage on, reading its configuration file, its trace output and
// the per-master decision.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>

#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Reporting.h"
#include "Framework/Base/Text/StringUtils.h"
#include "Framework/Bus/Slaves/FastRAM.h"

namespace ProcessSingleton {

// Leaves the record all zero, and so switched off with an empty path, when the variable is unset,
// empty or a false word. A true word selects the file FastRAM.cfg in the working directory, and
// text that is not a boolean word is itself taken as the path.
template <>
void Pointer<FastRAM::FastRAMConfig>::construct()
{
    FastRAM::FastRAMConfig* config = new (object()) FastRAM::FastRAMConfig();
    std::string value;
    if (!fab::get_env_as_string("PLINTOR_FASTRAM", value, true) || value.empty())
        return;
    bool notAWord = false;
    const bool on = string2bool(value, &notAWord);
    if (!notAWord && !on)
        return;
    const std::string path = notAWord ? value : std::string("FastRAM.cfg");
    // A path of 4096 or more characters fills the whole count and strncpy then writes no
    // terminator, so the last byte is set separately.
    std::strncpy(config->path, path.c_str(), FastRAM::FastRAMConfig::PATH_CAPACITY);
    config->path[FastRAM::FastRAMConfig::PATH_CAPACITY] = '\0';
    config->enabled = 1;
}

// attachMaster tests the enabled byte before it refers to this record, so the path is normally
// filled in here. An empty one is refused by configureFromFile and leads to the exit below.
template <>
void Pointer<FastRAM::BusMaster>::construct()
{
    // The configuration record is attached before this record is looked up, so reading
    // it here does not enter the registry again.
    const FastRAM::FastRAMConfig* config = FastRAM::BusMaster::getFastRAMConfig();
    FastRAM::BusMaster* record = new (object()) FastRAM::BusMaster();
    if (!record->configureFromFile(config->path))
        exitAfterReference(1);
}

}  // namespace ProcessSingleton

namespace FastRAM {

namespace {

// `count` hexadecimal numbers (blanks before each, an optional "0x") at the text's
// start; false when one is missing, signed or too large.
bool parseHexFields(const char* text, uint64_t* values, int count)
{
    for (int i = 0; i < count; ++i) {
        while (*text == ' ' || *text == '\t')
            ++text;
        // strtoull would itself accept a sign or skip a newline to look for digits, so the first
        // character must already be a digit.
        if (!std::isxdigit(static_cast<unsigned char>(*text)))
            return false;
        // strtoull sets errno only on failure, so an old ERANGE has to be cleared first.
        errno = 0;
        char* end = nullptr;
        const unsigned long long value = std::strtoull(text, &end, 16);
        if (errno == ERANGE || end == text)
            return false;
        values[i] = value;
        text = end;
    }
    // Text after the last number is not looked at. "+80000000 4000000" yields 0x80000000 and
    // 0x4000000, which is one 64 MiB slab at 2 GiB.
    return true;
}

bool malformed(unsigned long number, char code, int fields)
{
    fab::report(fab::ReportSeverity::Error, "FastRAM",
                "Line %lu, '%c' needs %d hexadecimal numbers", number, code, fields);
    return false;
}

}  // namespace

FastRAMConfig* BusMaster::getFastRAMConfig()
{
    struct LibraryHandle
    {
        LibraryHandle() { pointer.reference("FastRAMConfig", sizeof(FastRAMConfig)); }
        ProcessSingleton::Pointer<FastRAMConfig> pointer;
    };
    // The language runs this initialiser once, even when several threads make the first call
    // together.
    static LibraryHandle handle;
    return handle.pointer.get();
}

// With the scheme off the handle is left untouched. Otherwise it stays attached to the record even
// when the name matches no id, so a false result does not imply an empty handle.
bool BusMaster::attachMaster(Handle& handle, const std::string& name)
{
    if (!getFastRAMConfig()->enabled)
        return false;
    handle.reset(new ProcessSingleton::Pointer<BusMaster>());
    handle->reference("FastRAM", sizeof(BusMaster));
    const BusMaster* record = handle->get();
    if (record->matchesMaster(name))
        return true;
    if (record->trace)
        fab::printMessage(STDOUT_FILENO, "FastRAM: Disable master '%s'\n", name.c_str());
    return false;
}

bool BusMaster::configureFromFile(const char* path)
{
    if (!path || !*path) {
        fab::report(fab::ReportSeverity::Error, "FastRAM", "Configuration file name should not be empty.");
        return false;
    }
    // The "e" in the mode closes the descriptor on exec, so child programs do not inherit it.
    FILE* file = std::fopen(path, "re");
    if (!file) {
        fab::report(fab::ReportSeverity::Error, "FastRAM", "Could not open '%s'", path);
        return false;
    }
    if (applyFile(file))
        return true;
    fab::report(fab::ReportSeverity::Error, "FastRAM", "exit because of configuration failure in '%s'", path);
    return false;
}

bool BusMaster::readConfiguration(const char* path)
{
    FILE* file = std::fopen(path, "re");
    if (!file) {
        fab::report(fab::ReportSeverity::Error, "FastRAM", "Could not open '%s'", path);
        return false;
    }
    return applyFile(file);
}

bool BusMaster::applyFile(FILE* file)
{
    // Whole lines of any length: a piece of a long line read as a line of its own would
    // apply the tail of a comment and count lines wrongly.
    char* line = nullptr;
    size_t capacity = 0;
    unsigned long number = 0;
    bool accepted = true;
    // applyLine stands before the && so that it still runs after a refusal: one bad line does not
    // hide the errors of later ones.
    while (getline(&line, &capacity, file) != -1)
        accepted = applyLine(line, ++number) && accepted;
    std::free(line);
    // Set even when lines were refused or the file was empty; the return value alone tells whether
    // the configuration was accepted.
    storage.configured = 1;
    std::fclose(file);
    return accepted;
}

// The code must be the very first character, so an empty or indented line ends in the default case
// and is refused. Lines act in file order: 'T' shows the trace of only those 'M' and 'S' lines
// that follow it.
bool BusMaster::applyLine(const char* line, unsigned long number)
{
    const char code = line[0];
    const char* fields = line + 1;
    uint64_t values[3] = {};
    switch (code) {
    case '#':
    case 'D':
        return true;
    case '+':
    case '-':
        if (!parseHexFields(fields, values, 2))
            return malformed(number, code, 2);
        return addOrRemoveRange(values[0], values[1], code == '+');
    case '=':
        if (!parseHexFields(fields, values, 3))
            return malformed(number, code, 3);
        return aliasRange(values[0], values[1], values[2]);
    case 'M':
        return addMasterId(fields, number);
    case 'T':
    case 'Q':
        setTraceEnable(code == 'T');
        return true;
    case 'S':
        setSingleThreaded();
        return true;
    case 'g':
        fab::report(fab::ReportSeverity::Warning, "FastRAM",
                    "Global monitor configuration may not match IP being modelled.");
        genericMonitor = 1;
        return true;
    case 'A':
        fab::report(fab::ReportSeverity::Error, "FastRAM",
                    "option 'A' was deprecated, please update your configuration file.");
        return false;
    default:
        fab::report(fab::ReportSeverity::Error, "FastRAM", "Line %lu, Unrecognised code '%c'", number, code);
        return false;
    }
}

// The id ends at the first blank or newline, and the rest of the line is ignored. An id of 70
// characters keeps its first 63 and a terminator, which fills its 64-byte slot.
bool BusMaster::addMasterId(const char* fields, unsigned long number)
{
    while (*fields == ' ' || *fields == '\t')
        ++fields;
    const size_t length = std::strcspn(fields, " \t\n");
    if (length == 0) {
        fab::report(fab::ReportSeverity::Error, "FastRAM", "Line %lu, 'M' needs a master id", number);
        return false;
    }
    if (masterIdCount >= MASTER_ID_CAPACITY) {
        fab::report(fab::ReportSeverity::Error, "FastRAM", "too many master ids");
        return false;
    }
    char* id = masterIds[masterIdCount++];
    const size_t kept = std::min(length, MASTER_ID_SIZE - 1);
    std::memcpy(id, fields, kept);
    id[kept] = '\0';
    if (trace) {
        if (std::strcmp(id, "ALL") == 0)
            fab::printMessage(STDOUT_FILENO, "FastRAM: Enable ALL masters\n");
        else
            fab::printMessage(STDOUT_FILENO, "FastRAM: Enable masters with an id containing '%s'\n", id);
    }
    return true;
}

// With these bytes cleared RecordLock holds a null mutex and does nothing, so the record must then
// be used by one host thread only.
void BusMaster::setSingleThreaded()
{
    storage.lockEnable = 0;
    monitorLockEnable = 0;
    if (trace)
        fab::printMessage(STDOUT_FILENO, "FastRAM: Configured for single-threaded use only\n");
}

// Repeating the current state prints nothing. The flag is kept twice, here and in the storage, and
// both must change together.
void BusMaster::setTraceEnable(bool enable)
{
    if (enable == (trace != 0))
        return;
    trace = enable;
    storage.storageTrace = enable;
    if (!enable) {
        fab::printMessage(STDOUT_FILENO, "FastRAM: Trace disabled\n");
        return;
    }
    // The mark outlives a 'Q', so the geometry lines appear once per record, while the lines after
    // this block appear each time the trace is switched on.
    if (!storage.bannerPrinted) {
        storage.bannerPrinted = 1;
        fab::printMessage(STDOUT_FILENO, "FastRAM: CONSTRUCTED\n");
        fab::printMessage(STDOUT_FILENO, "FastRAM: Address space size = %zu bits\n", size_t(Storage40::ADDRESS_BITS));
        fab::printMessage(STDOUT_FILENO, "FastRAM: Slab size          = %zu Mb\n", size_t(Storage40::SLAB_SIZE >> 20));
        fab::printMessage(STDOUT_FILENO, "FastRAM: Page size          = %zu kb\n", size_t(Storage40::PAGE_SIZE >> 10));
    }
    // Whole division rounds down: a record of 151536 bytes is shown as 147 kb.
    fab::printMessage(STDOUT_FILENO, "FastRAM: Singleton size     = %zu kb\n", sizeof(BusMaster) / 1024);
    fab::printMessage(STDOUT_FILENO, "FastRAM: Default GlobalMonitor configuration...\n");
    fab::MessageStream monitorLines(STDOUT_FILENO);
    monitorConfig.print(monitorLines, "FastRAM:   GlobalMonitor.");
}

}  // namespace FastRAM
