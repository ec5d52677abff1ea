// The FastRAM configuration file: the input is the file. A reference reading splits it
// into lines itself, parses each line's fields from the format's rules and applies them
// to a second record through the same storage operations; both records must end alike,
// and the file must be accepted exactly when every line is.

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "Framework/Bus/Slaves/FastRAM.h"
#include "FuzzChecks.h"

namespace halvane_fuzz {

namespace {

using FastRAM::BusMaster;

// A file holding the configuration under test, removed when it goes.
class ConfigurationFile
{
public:
    explicit ConfigurationFile(const std::string& text)
    {
        const int fd = mkstemp(&path_[0]);
        if (fd != -1)
            close(fd);
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
    }
    ~ConfigurationFile() { std::remove(path_.c_str()); }
    ConfigurationFile(const ConfigurationFile&) = delete;
    ConfigurationFile& operator=(const ConfigurationFile&) = delete;

    const char* path() const { return path_.c_str(); }

private:
    std::string path_ = "/tmp/fastram-fuzz-XXXXXX";
};

// `count` hexadecimal numbers, each after blanks and tabs, with an optional "0x" before
// a digit; false when one is missing or needs more than 64 bits.
bool hexFields(const char* s, uint64_t* values, int count)
{
    for (int i = 0; i < count; ++i) {
        while (*s == ' ' || *s == '\t')
            ++s;
        if (hexDigit(*s) < 0)
            return false;
        if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && hexDigit(s[2]) >= 0)
            s += 2;
        uint64_t value = 0;
        for (; hexDigit(*s) >= 0; ++s) {
            if (value >> 60)
                return false;
            value = value * 16 + uint64_t(hexDigit(*s));
        }
        values[i] = value;
    }
    return true;
}

bool addMasterId(BusMaster& record, const char* s)
{
    while (*s == ' ' || *s == '\t')
        ++s;
    size_t length = 0;
    while (s[length] && s[length] != ' ' && s[length] != '\t' && s[length] != '\n')
        ++length;
    if (length == 0 || record.masterIdCount >= BusMaster::MASTER_ID_CAPACITY)
        return false;
    char* id = record.masterIds[record.masterIdCount++];
    const size_t kept = std::min(length, BusMaster::MASTER_ID_SIZE - 1);
    std::memcpy(id, s, kept);
    id[kept] = '\0';
    return true;
}

// One line, its line feed included; the fields end at a zero byte as a C string does.
bool applyReferenceLine(BusMaster& record, const std::string& line)
{
    const char* fields = line.c_str() + 1;
    uint64_t v[3] = {};
    switch (line[0]) {
    case '#':
    case 'D':
        return true;
    case '+':
    case '-':
        return hexFields(fields, v, 2) && record.addOrRemoveRange(v[0], v[1], line[0] == '+');
    case '=':
        return hexFields(fields, v, 3) && record.aliasRange(v[0], v[1], v[2]);
    case 'M':
        return addMasterId(record, fields);
    case 'T':
    case 'Q':
        record.setTraceEnable(line[0] == 'T');
        return true;
    case 'S':
        record.storage.lockEnable = 0;
        record.monitorLockEnable = 0;
        return true;
    case 'g':
        record.genericMonitor = 1;
        return true;
    default:
        return false;
    }
}

bool applyReference(BusMaster& record, const std::string& text)
{
    bool accepted = true;
    for (size_t start = 0; start < text.size();) {
        const size_t feed = text.find('\n', start);
        const size_t end = feed == std::string::npos ? text.size() : feed + 1;
        accepted = applyReferenceLine(record, text.substr(start, end - start)) && accepted;
        start = end;
    }
    record.storage.configured = 1;
    return accepted;
}

void requireSameRecords(const BusMaster& a, const BusMaster& b)
{
    const auto& s = a.storage;
    const auto& t = b.storage;
    for (size_t i = 0; i < FastRAM::Storage40::SLAB_COUNT; ++i)
        require(s.enableMap[i].load() == t.enableMap[i].load() && s.slabs[i].load() == t.slabs[i].load(),
                "slab " + std::to_string(i) + " differs");
    require(std::memcmp(s.aliases, t.aliases, sizeof s.aliases) == 0, "aliases differ");
    require(s.configured == t.configured && s.storageTrace == t.storageTrace && s.lockEnable == t.lockEnable,
            "storage flags differ");
    require(a.masterIdCount == b.masterIdCount && std::memcmp(a.masterIds, b.masterIds, sizeof a.masterIds) == 0,
            "master ids differ");
    require(a.trace == b.trace && a.genericMonitor == b.genericMonitor && a.monitorLockEnable == b.monitorLockEnable,
            "record flags differ");
}

}  // namespace

void checkFastRAMConfig(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ConfigurationFile file(text);
    const auto record = std::make_unique<BusMaster>();
    const bool accepted = record->readConfiguration(file.path());

    const auto reference = std::make_unique<BusMaster>();
    const bool valid = applyReference(*reference, text);
    require(accepted == valid, accepted ? "accepted a file with a bad line" : "refused a good file");
    requireSameRecords(*record, *reference);
}

}  // namespace halvane_fuzz
