#include "DebugServer/HostInterface.h"

#include <cstring>

namespace VESKIPCRemoteConnection {

using namespace vadedi;

void HostInterface::getTargetInfo(const InstanceRecord& record, VESKTargetInfo_t& info) const
{
    const auto found = m_targetInfos.find(record.getInstanceID());
    if (found != m_targetInfos.end()) {
        info = found->second;
        return;
    }
    AssignString(info.targetName, record.getType().c_str(), sizeof info.targetName);
    AssignString(info.instanceName, record.getInstanceID().c_str(), sizeof info.instanceName);
}

void VESKWrapperHostInterface::internalAppliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount, char* buffer)
{
    if (actualCount)
        *actualCount = 0;
    if (streamId != 0 || count == 0 || !buffer || !actualCount)
        return;
    const uint32_t room = count - 1;
    uint32_t length = 0;
    bool overlong = false;
    int c;
    // The whole line is read, also what does not fit, so the next line starts afresh.
    while ((c = std::getc(m_input)) != EOF && c != '\n') {
        if (length < room)
            buffer[length++] = static_cast<char>(c);
        else
            overlong = true;
    }
    const bool lineEnd = c == '\n';
    if (overlong && room > 0)
        buffer[room - 1] = '\n';
    else if (lineEnd && length < room)
        buffer[length++] = '\n';
    buffer[length] = 0;
    // A line that fills the buffer exactly counts its line end, which found no room.
    *actualCount = lineEnd && !overlong && length == room ? count : length;
}

CAInterface* VESKCallback::ObtainInterface(const char* name, uint32_t revision, uint32_t* actualRevision)
{
    if (!name || std::strcmp(name, IFNAME()) != 0 || revision != IFREVISION())
        return nullptr;
    if (actualRevision)
        *actualRevision = IFREVISION();
    return this;
}

}  // namespace VESKIPCRemoteConnection
