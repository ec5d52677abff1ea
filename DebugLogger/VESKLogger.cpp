/*
 * Sets up and ends the call log and decides which events are written in full. Three flag tables,
 * one each for calls, disassembler events and callback events, start switched on; the parameter
 * file or the setters then change single entries or groups. An event's details are written only if
 * its flag is set and IsInRange accepts its number. The constructor reads the parameter file
 * before it starts the writer, so the settings hold from the first event.
 */
#include "DebugLogger/VESKLogger.h"

#include <cstdlib>
#include <fstream>
#include <ostream>

#include "DebugLogger/VESKCallbackLogger.h"
#include "DebugLogger/VESKDisassemblerLogger.h"
#include "Framework/Base/Streams/StandardMessages.h"

namespace VESK2Logger {

namespace {

template <std::size_t N>
void SetAll(VESKLogFlags<N>& flags, bool on)
{
    for (std::atomic<bool>& flag : flags)
        flag = on;
}

// The number after `key` as a base-10 signed integer cut to 32 bits; no number gives 0.
bool ReadBound(const std::string& line, const char* key, std::atomic<uint32_t>& bound)
{
    const std::size_t at = line.find(key);
    if (at == std::string::npos)
        return false;
    bound = static_cast<uint32_t>(std::strtoll(line.c_str() + at + std::strlen(key), nullptr, 10));
    return true;
}

}  // namespace

VESKLogger::VESKLogger(vadedi::VESK* target, std::string logName, std::string parameterFileName,
                       std::shared_ptr<VESKLogFailures> failures)
    : target_(target)
{
    // Thrown before the writer exists, so a null target leaves no log behind.
    if (!target_)
        throw VESKLoggerException("Uninitialised VESK object");
    // The parameter file can only switch flags off, so all of them must be on before it is read.
    SetAll(callFlags_, true);
    SetAll(disassemblerFlags_, true);
    SetAll(callbackFlags_, true);
    ReadParameterFile(parameterFileName);
    writer_ = std::make_shared<VESK2LoggerXmlGenRun>(logName.c_str());
    writer_->TellFailuresTo(std::move(failures));
    // The writer is given the addresses of these tables, which are members here and can be filled
    // in later.
    writer_->SetCacheInfos(&cacheInfos_);
    writer_->SetRegisterNames(&registerNames_);
    writer_->SetMemSpaceNames(&memSpaceNames_);
    writer_->StartLogging();
}

VESKLogger::~VESKLogger()
{
    {
        // Released before the target is deleted, so foreign code never runs under the mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        writer_->EndLogging();
    }
    if (deleteTarget_)
        delete target_;
    // The companion loggers go after the target, which may still hold pointers to them while it is
    // being destroyed.
    disassemblerLoggers_.clear();
    callbackLoggers_.clear();
    removedCallbackLoggers_.clear();
}

void VESKLogger::Discard()
{
    std::lock_guard<std::mutex> lock(mutex_);
    writer_->Discard();
}

void VESKLogger::ReadParameterFile(const std::string& fileName)
{
    if (fileName.empty())
        return;
    std::ifstream file(fileName);
    // A missing file is not fatal: the log runs with all flags on and no range.
    if (!file) {
        fab::MessageStream(STDERR_FILENO) << "Unable to open parameter file \"" << fileName << "\"\n";
        return;
    }
    std::string line;
    while (std::getline(file, line))
        ReadParameterLine(line);
}

void VESKLogger::ReadParameterLine(const std::string& line)
{
    if (!line.empty() && line[0] == '#')
        return;
    // Each line sets one bound at most: in "fromCallNo=10 toCallNo=20" only the first is read. The
    // key may stand anywhere, so an indented bound counts although other indented lines are
    // skipped below.
    if (ReadBound(line, "fromCallNo=", fromCallNo_) || ReadBound(line, "toCallNo=", toCallNo_))
        return;
    if (line.empty() || line[0] == ' ')
        return;
    const VESKMethodIdentifier* identifier = FindMethodIdentifier(line.c_str());
    if (!identifier) {
        fab::MessageStream(STDOUT_FILENO)
            << line << " does not represent a valid method identifier, unable to process the line.\n";
        return;
    }
    // The index has meaning only within the table its kind selects.
    switch (identifier->kind) {
    case VESKIdentKind::Call:
        callFlags_[identifier->index] = false;
        break;
    case VESKIdentKind::Disassembler:
        disassemblerFlags_[identifier->index] = false;
        break;
    case VESKIdentKind::Callback:
        callbackFlags_[identifier->index] = false;
        break;
    }
}

void VESKLogger::SetCompleteLog(bool on)
{
    // Covers the proxy's own calls only; disassembler and callback flags keep their settings.
    SetAll(callFlags_, on);
}

void VESKLogger::SetGroup(VESKLogGroup group, bool on)
{
    for (const VESKMethodIdentifier& identifier : kMethodIdentifiers) {
        if (identifier.group != group)
            continue;
        switch (identifier.kind) {
        case VESKIdentKind::Call:
            callFlags_[identifier.index] = on;
            break;
        case VESKIdentKind::Disassembler:
            disassemblerFlags_[identifier.index] = on;
            break;
        case VESKIdentKind::Callback:
            callbackFlags_[identifier.index] = on;
            break;
        }
    }
}

bool VESKLogger::IsInRange(uint32_t callNo) const
{
    const uint32_t from = fromCallNo_;
    const uint32_t to = toCallNo_;
    // Equal bounds, such as the initial 0 and 0, mean no limit. 10 and 20 accept 10 to 20
    // inclusive, while 10 and 0 accept everything from 10 on.
    if (from == to)
        return true;
    if (from < to)
        return from <= callNo && callNo <= to;
    return callNo >= from;
}

void VESKLogger::WriteComment(const std::string& text)
{
    // Callers must not already hold the mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    writer_->WriteComment(text);
}

uint32_t VESKLogger::GetMaxCount(const uint32_t* actual, uint32_t desired)
{
    // Keeps the log from reading past the caller's array: 8 available with 5 requested gives 5,
    // and a null count gives no records.
    return actual ? std::min(*actual, desired) : 0;
}

std::string VESKLogger::GetMaxCountString(const std::string& name, const uint32_t* actual, uint32_t desired)
{
    if (!actual)
        return name;
    // Tells which number limited the list: 8 available with 5 requested is "[desiredNumber]",
    // while 5 of 5 is "[actualNumber]".
    return name + (*actual > desired ? "[desiredNumber]" : "[actualNumber]");
}

VESKCallbackLogger* VESKLogger::FindCallbackLogger(vadedi::VESKCallbackObj* client)
{
    // Removed loggers are in another list, so a client that was taken off is not found here.
    for (const auto& logger : callbackLoggers_)
        if (logger->Client() == client)
            return logger.get();
    return nullptr;
}

}  // namespace VESK2Logger
