#pragma once

// What the program embedding the remote debug server provides: a host interface for the
// process, a wrapper around each target's debug interface, and a callback object per
// target that ignores every callback.

#include <cstdio>
#include <map>
#include <string>

#include "DebugServer/PortmapDB.h"
#include "Framework/Debug/VESK.h"

namespace vadedi {

class VESKHostInterface
{
public:
    virtual void debuggerConnected() = 0;
    virtual void disconnect(bool shutdown) = 0;
    // The description of a port-map record's target.
    virtual void getTargetInfo(const InstanceRecord& record, VESKTargetInfo_t& info) const = 0;
    virtual ~VESKHostInterface() = default;
};

class VESKWrapperHostInterface
{
public:
    virtual ~VESKWrapperHostInterface() = default;
    virtual void setDebugger(VESKCallbackObj* debugger) = 0;
    virtual VESK* getVESK() const = 0;
    virtual VESKReturn_t VESKXfaceAddRef(unsigned short* count) = 0;
    virtual VESKReturn_t VESKXfaceRelease(unsigned short* count) = 0;
    virtual void VESKXfaceRelease2() = 0;
    virtual void setClientVersion(uint32_t version) = 0;
    virtual VESKReturn_t VESKExecSetApplication(const std::string& path) = 0;
    virtual void message(const std::string& text) = 0;
    // Console input for a target when no debugger supplies it.
    virtual void internalAppliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount, char* buffer) = 0;
};

}  // namespace vadedi

namespace VESKIPCRemoteConnection {

class HostInterface : public vadedi::VESKHostInterface
{
public:
    void debuggerConnected() override {}
    void disconnect(bool /*shutdown*/) override {}
    // The registered description, else the record's type and id as target and
    // instance name with the rest of `info` as given.
    void getTargetInfo(const vadedi::InstanceRecord& record, vadedi::VESKTargetInfo_t& info) const override;

    // Enters a target under its instance name, replacing an earlier entry of that name.
    void addTargetInfo(const vadedi::VESKTargetInfo_t& info) { m_targetInfos[info.instanceName] = info; }

private:
    std::map<std::string, vadedi::VESKTargetInfo_t> m_targetInfos;
};

class VESKWrapperHostInterface : public vadedi::VESKWrapperHostInterface
{
public:
    // `input` is where console input comes from.
    explicit VESKWrapperHostInterface(vadedi::VESK* target, FILE* input = stdin) : m_target(target), m_input(input) {}

    void setDebugger(vadedi::VESKCallbackObj* /*debugger*/) override {}
    vadedi::VESK* getVESK() const override { return m_target; }
    vadedi::VESKReturn_t VESKXfaceAddRef(unsigned short* /*count*/) override { return vadedi::VESK_STATUS_OK; }
    vadedi::VESKReturn_t VESKXfaceRelease(unsigned short* /*count*/) override { return vadedi::VESK_STATUS_OK; }
    void VESKXfaceRelease2() override {}
    void setClientVersion(uint32_t /*version*/) override {}
    vadedi::VESKReturn_t VESKExecSetApplication(const std::string& /*path*/) override { return vadedi::VESK_STATUS_OK; }
    void message(const std::string& /*text*/) override {}
    // Stream 0: one line of input, at most count - 1 characters with its line end and a
    // zero; the count taken. A longer line delivers its first count - 2 characters and a
    // line end, and the rest of it is read and dropped. Other streams: nothing.
    void internalAppliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount, char* buffer) override;
    vadedi::VESKDisassembler* getDisassembler() const { return m_target->VESKGetDisassembler(); }

private:
    vadedi::VESK* m_target;  // not owned
    FILE* m_input;
};

// Attached to every target; ignores every callback.
class VESKCallback : public vadedi::VESKCallbackObj
{
public:
    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t revision, uint32_t* actualRevision) override;
    uint32_t appliOpen(const char*, const char*) override { return 0; }
    void appliInput(uint32_t, uint32_t, uint32_t* actualCount, char*) override { store(actualCount); }
    void appliOutput(uint32_t, uint32_t, uint32_t* actualCount, const char*) override { store(actualCount); }
    uint32_t appliClose(uint32_t) override { return 0; }
    void doString(const char*) override {}
    void modeChange(uint32_t, uint32_t) override {}
    void reset(uint32_t) override {}
    void cycleTick() override {}
    void killInterface() override {}
    uint32_t bypass(uint32_t, const char*, uint32_t, char*) override { return 0; }
    uint32_t lookupSymbol(uint32_t, const char*, uint32_t, char*) override { return 0; }
    void refresh(uint32_t) override {}

private:
    static void store(uint32_t* count)
    {
        if (count)
            *count = 0;
    }
};

}  // namespace VESKIPCRemoteConnection
