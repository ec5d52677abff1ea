#include "DebugServer/PortmapDB.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"

namespace vadedi {

const char* const PortmapDB::defaultFilename = ".dndbg.db";

namespace {

constexpr std::size_t kTokenLimit = 999;
constexpr std::size_t kHostNameBuffer = 100;
constexpr std::size_t kDirectoryBuffer = 4097;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string userName()
{
    passwd* entry;
    do {
        errno = 0;
        entry = getpwuid(getuid());
    } while (!entry && errno == EINTR);
    return entry ? entry->pw_name : "Unknown";
}

std::string hostName()
{
    char name[kHostNameBuffer] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

std::string workingDirectory()
{
    char directory[kDirectoryBuffer];
    return getcwd(directory, sizeof directory) ? directory : "";
}

std::string now()
{
    const time_t seconds = time(nullptr);
    char text[32] = {};
    ctime_r(&seconds, text);
    std::string stamp = text;
    if (!stamp.empty() && stamp.back() == '\n')
        stamp.pop_back();
    return stamp;
}

}  // namespace

// The tokens and values of a database file.
class PortmapDB::Reader
{
public:
    explicit Reader(std::string text) : m_text(std::move(text)) {}

    // The next run of non-white characters, at most 999; false at the end.
    bool token(std::string& token)
    {
        skipSpace();
        if (m_pos == m_text.size())
            return false;
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && !isSpace(m_text[m_pos]) && m_pos - start < kTokenLimit)
            ++m_pos;
        token.assign(m_text, start, m_pos - start);
        return true;
    }

    // The text up to the next "<", without white space around it, at most 999
    // characters; false when it is empty.
    bool value(std::string& value)
    {
        skipSpace();
        const std::size_t end = std::min(m_text.find('<', m_pos), m_text.size());
        std::size_t last = end;
        while (last > m_pos && isSpace(m_text[last - 1]))
            --last;
        value.assign(m_text, m_pos, std::min(last - m_pos, kTokenLimit));
        m_pos = end;
        return !value.empty();
    }

    // A single token as value, which must not be a tag.
    bool tokenValue(std::string& value) { return token(value) && value[0] != '<'; }

    bool expect(const char* closing)
    {
        std::string next;
        return token(next) && next == closing;
    }

private:
    void skipSpace()
    {
        while (m_pos < m_text.size() && isSpace(m_text[m_pos]))
            ++m_pos;
    }

    std::string m_text;
    std::size_t m_pos = 0;
};

PortmapDB::PortmapDB() : PortmapDB(defaultFilename) {}

PortmapDB::PortmapDB(std::string fileName) : m_fileName(std::move(fileName))
{
    init();
}

void PortmapDB::init()
{
    m_pid += std::to_string(getpid());
    m_user += userName();
    m_hostName += hostName();
    m_simulatorType += "dnsim";
    m_workingDirectory += workingDirectory();
    m_startTime += now();
}

std::string PortmapDB::path() const
{
    std::string directory;
    return fab::get_env_as_string("DURNELPATH", directory, true) ? directory + "/" + m_fileName : m_fileName;
}

void PortmapDB::addInstanceRecord(std::unique_ptr<InstanceRecord> record)
{
    removeInstanceRecord(record->getInstanceID());
    m_records.push_back(std::move(record));
}

void PortmapDB::removeInstanceRecord(const std::string& id)
{
    const auto found = std::find_if(m_records.begin(), m_records.end(),
                                    [&](const std::unique_ptr<InstanceRecord>& record) { return record->getInstanceID() == id; });
    if (found != m_records.end())
        m_records.erase(found);
}

InstanceRecord* PortmapDB::getInstanceRecord(const std::string& id) const
{
    for (const auto& record : m_records)
        if (record->getInstanceID() == id)
            return record.get();
    return nullptr;
}

void PortmapDB::removeDB()
{
    const std::string file = path();
    if (FILE* opened = std::fopen(file.c_str(), "re")) {
        std::fclose(opened);
        unlink(file.c_str());
    }
}

void PortmapDB::readDB()
{
    std::ifstream file(path(), std::ios::binary);
    if (!file) {
        const int error = errno;
        fab::writeMessage(STDERR_FILENO, "error: cannot open portmap database file `" + m_fileName +
                                             "': " + std::strerror(error) + "\n");
        return;
    }
    Reader reader(std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
    const auto malformed = [] { fab::writeMessage(STDOUT_FILENO, "error in portmap db file.\n"); };
    std::string token;
    if (!reader.token(token) || token != "<portmap-db>") {
        malformed();
        return;
    }
    struct Identity
    {
        const char* opening;
        const char* closing;
        std::string PortmapDB::*text;
    };
    static const Identity identities[] = {
        {"<pid>", "</pid>", &PortmapDB::m_pid},
        {"<hostname>", "</hostname>", &PortmapDB::m_hostName},
        {"<workingdirectory>", "</workingdirectory>", &PortmapDB::m_workingDirectory},
        {"<user>", "</user>", &PortmapDB::m_user},
        {"<starttime>", "</starttime>", &PortmapDB::m_startTime},
        {"<simulatortype>", "</simulatortype>", &PortmapDB::m_simulatorType},
    };
    // Fields an instance element leaves out keep those of the one before.
    std::string type, id, port;
    for (;;) {
        if (!reader.token(token))
            return malformed();
        if (token == "</portmap-db>")
            return;
        const auto identity = std::find_if(std::begin(identities), std::end(identities),
                                           [&](const Identity& entry) { return token == entry.opening; });
        if (identity != std::end(identities)) {
            std::string value;
            const bool single = identity->text == &PortmapDB::m_simulatorType;
            if (!(single ? reader.tokenValue(value) : reader.value(value)) || !reader.expect(identity->closing))
                return malformed();
            this->*identity->text = value;
        } else if (token == "<instance>") {
            for (;;) {
                if (!reader.token(token))
                    return malformed();
                if (token == "</instance>")
                    break;
                std::string* field = token == "<id>" ? &id : token == "<type>" ? &type : token == "<port>" ? &port : nullptr;
                if (!field)
                    continue;
                const std::string closing = "</" + token.substr(1);
                if (!reader.value(*field) || !reader.expect(closing.c_str()))
                    return malformed();
            }
            addInstanceRecord(std::make_unique<InstanceRecord>(type, id, port));
        }
    }
}

}  // namespace vadedi
