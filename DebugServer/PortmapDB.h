#pragma once

// The port-map records of the simulation process: who runs it, where and since when, and
// which debug target is served on which port. Kept in memory; a database file of the
// same content can be read in.

#include <memory>
#include <string>
#include <vector>

namespace vadedi {

class InstanceRecord
{
public:
    InstanceRecord(std::string type, std::string instanceID, std::string port)
        : m_type(std::move(type)), m_instanceID(std::move(instanceID)), m_port(std::move(port))
    {
    }

    const std::string& getType() const { return m_type; }
    // The key of the record.
    const std::string& getInstanceID() const { return m_instanceID; }
    const std::string& getPort() const { return m_port; }

private:
    std::string m_type;
    std::string m_instanceID;
    std::string m_port;
};

class PortmapDB
{
public:
    static const char* const defaultFilename;

    // The identity of this process; no records.
    PortmapDB();
    explicit PortmapDB(std::string fileName);

    // The file: the value of DURNELPATH, "/" and the file name, or the file name alone.
    std::string path() const;
    // Appends the file's records and takes its identity texts; a malformed file keeps
    // what came before the fault.
    void readDB();
    // Deletes the file if it can be opened.
    void removeDB();

    // Replaces a record with the same instance id, at the end of the list.
    void addInstanceRecord(std::unique_ptr<InstanceRecord> record);
    void removeInstanceRecord(const std::string& id);
    InstanceRecord* getInstanceRecord(const std::string& id) const;
    const std::vector<std::unique_ptr<InstanceRecord>>& getInstanceRecords() const { return m_records; }
    void removeAllInstanceRecords() { m_records.clear(); }

    const std::string& getPID() const { return m_pid; }
    void setPID(std::string pid) { m_pid = std::move(pid); }
    const std::string& getHostname() const { return m_hostName; }
    void setHostname(std::string hostName) { m_hostName = std::move(hostName); }
    const std::string& getUser() const { return m_user; }
    void setUser(std::string user) { m_user = std::move(user); }
    const std::string& getStartTime() const { return m_startTime; }
    void setStartTime(std::string startTime) { m_startTime = std::move(startTime); }
    const std::string& getWorkingDirectory() const { return m_workingDirectory; }
    void setWorkingDirectory(std::string directory) { m_workingDirectory = std::move(directory); }
    const std::string& getSimulatorType() const { return m_simulatorType; }
    void setSimulatorType(std::string type) { m_simulatorType = std::move(type); }

private:
    void init();
    class Reader;

    std::vector<std::unique_ptr<InstanceRecord>> m_records;
    std::string m_pid;
    std::string m_hostName;
    std::string m_user;
    std::string m_startTime;
    std::string m_workingDirectory;
    std::string m_simulatorType;
    std::string m_fileName;
};

}  // namespace vadedi
