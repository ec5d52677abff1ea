#include "DebugLogger/VESKLoggerXmlGenBase.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <pthread.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <ctime>
#include <utility>

#include "Framework/Base/Host/ResourceLimits.h"
#include "Framework/Base/Streams/CallerDescriptors.h"
#include "Framework/Base/Reporting.h"

namespace VESK2Logger {

namespace {

const char* const indentUnit = "    ";

std::string Indentation(uint32_t levels)
{
    std::string text;
    text.reserve(levels * 4);
    for (uint32_t i = 0; i < levels; ++i)
        text += indentUnit;
    return text;
}

timeval WallClock()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    return now;
}

}  // namespace

timeval& operator-=(timeval& now, const timeval& start)
{
    long micros = now.tv_usec - start.tv_usec;
    now.tv_sec -= start.tv_sec;
    if (micros < 0) {
        now.tv_sec -= 1;
        micros += 1000000;
    }
    now.tv_usec = micros;
    return now;
}

std::string VESKLoggerXmlGenBase::Attribute(const std::string& name, const std::string& value)
{
    return " " + name + "=\"" + value + "\"";
}

std::string VESKLoggerXmlGenBase::HexText(uint64_t value, unsigned width)
{
    char text[80];
    std::snprintf(text, sizeof text, "0x%0*" PRIx64, static_cast<int>(width > 64 ? 64 : width), value);
    return text;
}

std::string VESKLoggerXmlGenBase::ThreadId()
{
    return std::to_string(static_cast<uint32_t>(pthread_self()));
}

VESKLoggerXmlGenBase::VESKLoggerXmlGenBase(const char* logName, const char* version)
    : logName_(logName ? logName : ""), version_(version ? version : "")
{
}

VESKLoggerXmlGenBase::~VESKLoggerXmlGenBase()
{
    Close();
}

void VESKLoggerXmlGenBase::Failed(const char* what)
{
    const std::string cause = fab::errorText(errno ? errno : EIO);
    if (failures_)
        failures_->Add(cause);
    else
        fab::report(fab::ReportSeverity::Error, "VESKLogger", "cannot %s logfile \"%s\": %s", what,
                    GetFileName().c_str(), cause.c_str());
    if (!file_)
        return;
    // What the stream still holds would go past the place of the failure again.
    __fpurge(file_);
    if (!RestoreLastWhole())
        ::unlink(GetFileName().c_str());
    std::fclose(std::exchange(file_, nullptr));
}

bool VESKLoggerXmlGenBase::RestoreLastWhole()
{
    if (wholeTailAt_ < 0)
        return false;
    const int fd = fileno(file_);
    const off_t end = off_t(wholeTailAt_) + off_t(wholeTail_.size());
    return ::pwrite(fd, wholeTail_.data(), wholeTail_.size(), off_t(wholeTailAt_)) == ssize_t(wholeTail_.size()) &&
           ::ftruncate(fd, end) == 0;
}

void VESKLoggerXmlGenBase::Discard()
{
    if (!file_)
        return;
    std::fclose(std::exchange(file_, nullptr));
    ::unlink(GetFileName().c_str());
    claim_.release();
}

void VESKLoggerXmlGenBase::Flush()
{
    errno = 0;
    if (file_ && std::fflush(file_) != 0)
        Failed("write");
}

void VESKLoggerXmlGenBase::Close()
{
    Flush();
    if (!file_)
        return;
    errno = 0;
    if (std::fclose(std::exchange(file_, nullptr)) != 0)
        Failed("close");
    claim_.release();
}

void VESKLoggerXmlGenBase::SetWriteSecure(bool on)
{
    writeSecure_ = on;
}

// The file name without its directory, so that a log elsewhere still has an element name.
std::string VESKLoggerXmlGenBase::RootName() const
{
    return FilterName(logName_.substr(logName_.rfind('/') + 1)) + "-" + std::to_string(getpid());
}

std::string VESKLoggerXmlGenBase::GetFileName() const
{
    return logName_ + "-" + std::to_string(getpid()) + ".xml";
}

std::string VESKLoggerXmlGenBase::GetFileEndTag() const
{
    return "</" + RootName() + ">\n";
}

// The log holds register and memory contents: only its owner may read it, and a link
// planted at its path is not followed to overwrite another file.
void VESKLoggerXmlGenBase::Open()
{
    const std::string name = GetFileName();
    // A file another output writes is this log's alone to give up: the others go on.
    const std::string held = claim_.claim(name, "the call log " + logName_);
    if (!held.empty()) {
        fab::report(fab::ReportSeverity::Error, "VESKLogger", "Unable to open logfile \"%s\": %s", name.c_str(),
                    held.c_str());
        return;
    }
    errno = 0;
    int fd = fab::aboveStandard(::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    // A file left by an earlier process of the same id keeps its mode through O_CREAT.
    if (fd >= 0 && fchmod(fd, 0600) != 0) {
        ::close(fd);
        fd = -1;
    }
    file_ = fd < 0 ? nullptr : fdopen(fd, "w");
    if (!file_ && fd >= 0)
        ::close(fd);
    if (file_)
        return;
    OpenFailed(name, fab::errorText(errno ? errno : EIO));
}

// A log that tells its failures to others leaves the open's failure to its owner, which
// says it once for the whole call log.
void VESKLoggerXmlGenBase::OpenFailed(const std::string& name, const std::string& cause)
{
    openFailure_ = cause;
    if (!failures_)
        fab::report(fab::ReportSeverity::Error, "VESKLogger", "Unable to open logfile \"%s\": %s", name.c_str(),
                    cause.c_str());
}

void VESKLoggerXmlGenBase::StartLogging()
{
    callNo_ = 0;
    depth_ = 0;
    Close();
    openFailure_.clear();
    wholeTailAt_ = -1;
    Open();
    WriteRootStartTag();
    FlushOutput(true, "");
}

void VESKLoggerXmlGenBase::WriteRootStartTag()
{
    Put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + RootName() + "\n");
    start_ = WallClock();
    const time_t seconds = start_.tv_sec;
    tm local{};
    localtime_r(&seconds, &local);
    char startTime[32] = "";
    std::strftime(startTime, sizeof startTime, "%Y-%m-%d %H:%M:%S", &local);
    Put(Attribute("time", startTime) + "\n" + Attribute("VESK_version", version_) + "\n");
    char host[256] = "";
    std::string hostName;
    if (gethostname(host, sizeof host - 1) == 0) {
        hostName = host;
    } else {
        host[sizeof host - 1] = '\0';
        hostName = std::string(host) + "*";
    }
    Put(Attribute("hostname", hostName) + "\n" + Attribute("OS", "Linux") + ">\n");
    depth_ = 1;
}

void VESKLoggerXmlGenBase::EndLogging()
{
    SeekFilePointerPosition();
    FlushOutput(true, "");
    Close();
}

void VESKLoggerXmlGenBase::FlushOutput(bool final, const std::string& callName)
{
    if (writeSecure_) {
        UpdateFilePointerPosition();
        tail_ = final ? GetFileEndTag() : indentUnit + ("</" + callName + ">\n");
    } else {
        tail_.clear();
    }
    Put(tail_);
    Flush();
    if (!file_)
        return;
    // A rewrite shorter than what stood there before leaves no old bytes behind it.
    const int64_t end = GetCurrentFilePointerPosition();
    struct stat file{};
    errno = 0;
    if (fstat(fileno(file_), &file) == 0 && file.st_size > end && ftruncate(fileno(file_), end) != 0) {
        Failed("truncate");
        return;
    }
    // Only the root's closing tag ends a whole document: a call's is the tail of one cut
    // while the call is with its target.
    if (tail_ != GetFileEndTag())
        return;
    wholeTailAt_ = end - int64_t(tail_.size());
    wholeTail_ = tail_;
}

void VESKLoggerXmlGenBase::CloseLastCall(bool closingTagInFile)
{
    if (closingTagInFile)
        DecreaseDepth();
    else
        WriteIdent(lastCallName_, false, true);
    // The call's closing tag is now part of the body: what follows goes after it.
    UpdateFilePointerPosition();
}

void VESKLoggerXmlGenBase::WriteCloseInterruptedFunction(const std::string& name)
{
    const bool idle = tail_ == GetFileEndTag();
    if (writeSecure_) {
        if (idle)
            SeekFilePointerPosition();
        else
            UpdateFilePointerPosition();
    }
    if (depth_ > 1) {
        CloseLastCall(writeSecure_ && !idle);
        WriteCommentLines("Call " + std::to_string(callNo_) + " (\"" + lastCallName_ + "\") interrupted");
    }
    lastCallName_ = name;
    callOpen_ = true;
}

std::string VESKLoggerXmlGenBase::WriteContinueFunction(uint32_t callNo, const std::string& name)
{
    SeekFilePointerPosition();
    const bool stillOpen = callNo_ == callNo && callOpen_;
    if (callNo_ != callNo) {
        if (callOpen_)
            CloseLastCall(false);
        WriteCommentLines("Continuing call " + std::to_string(callNo) + " (\"" + name + "\")");
    }
    if (!stillOpen) {
        WriteTabs(true);
        Put("<" + name + Attribute("call_num", std::to_string(callNo)) + ">\n");
        ++depth_;
    }
    WriteTimestamp("return_time", true);
    callOpen_ = false;
    return name;
}

// The comment takes the tail's place and the tail follows it again, so the file stays
// as complete as it was; the next event goes after the comment.
void VESKLoggerXmlGenBase::WriteComment(const std::string& text)
{
    SeekFilePointerPosition();
    WriteCommentLines(text);
    FlushOutput(tail_ == GetFileEndTag() || tail_.empty(), lastCallName_);
}

void VESKLoggerXmlGenBase::WriteCommentLines(const std::string& text)
{
    Put(Indentation(depth_ > 0 ? depth_ - 1 : 0) + "\n<!-- " + text + " -->\n\n");
    Flush();
}

void VESKLoggerXmlGenBase::WriteTimestamp(const std::string& name, bool asElement)
{
    timeval elapsed = WallClock();
    elapsed -= start_;
    const std::string time = FormatTime(elapsed);
    if (asElement) {
        WriteScalar(name, CheckString(time));
    } else {
        WriteTabs(false);
        Put(Attribute(name, time));
    }
}

void VESKLoggerXmlGenBase::WriteIdent(const std::string& name, bool open, bool lineFeed)
{
    WriteTabs(open);
    Put((open ? "<" : "</") + FilterName(name) + ">" + (lineFeed ? "\n" : ""));
    if (open)
        ++depth_;
    else
        DecreaseDepth();
}

void VESKLoggerXmlGenBase::WriteDetailedIdent(const std::string& name)
{
    Put(indentUnit + ("<" + FilterName(name)) + Attribute("call_num", std::to_string(callNo_)));
    WriteTimestamp("call_time", false);
    Put(">\n");
    ++depth_;
}

void VESKLoggerXmlGenBase::WriteIdentWithoutTabs(const std::string& name)
{
    Put("</" + FilterName(name) + ">");
    DecreaseDepth();
    Put("\n");
}

void VESKLoggerXmlGenBase::WriteTabs(bool open)
{
    Put(Indentation(open ? depth_ : (depth_ > 1 ? depth_ - 1 : 0)));
}

void VESKLoggerXmlGenBase::WriteNULLPointer(const std::string& name)
{
    WriteScalar(name, "NULL");
}

void VESKLoggerXmlGenBase::WriteAddress(const std::string& name, uint64_t address)
{
    WriteScalar(name, address ? HexText(address, 16) : "NULL");
}

void VESKLoggerXmlGenBase::IncCallNo()
{
    ++callNo_;
}

uint32_t VESKLoggerXmlGenBase::GetCallNo()
{
    return callNo_;
}

std::string VESKLoggerXmlGenBase::CheckChar(char c)
{
    switch (c) {
    case '"':
        return "&quot;";
    case '&':
        return "&amp;";
    case '\'':
        return "&apos;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    default:
        break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte <= 126)
        return std::string(1, c);
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
    return escaped;
}

std::string VESKLoggerXmlGenBase::CheckString(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text)
        escaped += CheckChar(c);
    return escaped;
}

std::string VESKLoggerXmlGenBase::FilterName(const std::string& name)
{
    if (name.empty())
        return "emptyIdent";
    std::string filtered = name;
    for (std::size_t i = 0; i < filtered.size(); ++i) {
        const auto byte = static_cast<unsigned char>(filtered[i]);
        const bool kept = std::isalpha(byte) || byte == '_' || byte == '-' || byte == '.' ||
                          (i > 0 && std::isdigit(byte));
        if (!kept)
            filtered[i] = '_';
    }
    return filtered;
}

std::string VESKLoggerXmlGenBase::FormatTime(const timeval& elapsed)
{
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIu32 ".%06ld s", static_cast<uint32_t>(elapsed.tv_sec),
                  static_cast<long>(elapsed.tv_usec));
    return text;
}

void VESKLoggerXmlGenBase::WriteScalar(const std::string& name, const std::string& content)
{
    WriteTabs(true);
    const std::string filtered = FilterName(name);
    Put("<" + filtered + ">" + content + "</" + filtered + ">\n");
}

void VESKLoggerXmlGenBase::Put(const std::string& text)
{
    errno = 0;
    if (file_ && !text.empty() && std::fwrite(text.data(), 1, text.size(), file_) != text.size())
        Failed("write");
}

void VESKLoggerXmlGenBase::DecreaseDepth()
{
    if (depth_ > 0)
        --depth_;
}

void VESKLoggerXmlGenBase::UpdateFilePointerPosition()
{
    if (writeSecure_)
        resumePosition_ = GetCurrentFilePointerPosition();
}

void VESKLoggerXmlGenBase::SeekFilePointerPosition()
{
    errno = 0;
    if (writeSecure_ && file_ && fseeko(file_, resumePosition_, SEEK_SET) != 0)
        Failed("write");
}

int64_t VESKLoggerXmlGenBase::GetCurrentFilePointerPosition() const
{
    return file_ ? static_cast<int64_t>(ftello(file_)) : 0;
}

void VESKLoggerXmlGenBase::WriteDecimal(const std::string& name, uint64_t value)
{
    WriteScalar(name, std::to_string(value));
}

void VESKLoggerXmlGenBase::WriteHex(const std::string& name, uint64_t value, unsigned width)
{
    WriteScalar(name, HexText(value, width));
}

void VESKLoggerXmlGenBase::WriteBool(const std::string& name, bool value)
{
    WriteScalar(name, value ? "true" : "false");
}

void VESKLoggerXmlGenBase::WriteString(const std::string& name, const std::string& text)
{
    WriteScalar(name, CheckString(text));
}

void VESKLoggerXmlGenBase::WriteChar(const std::string& name, char c)
{
    WriteScalar(name, CheckChar(c));
}

void VESKLoggerXmlGenBase::WriteByte(const std::string& name, const unsigned char* bytes16)
{
    std::string text;
    for (int i = 15; i >= 0; --i) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02x", bytes16[i]);
        text += digits;
        if (i % 4 == 0)
            text += ' ';
    }
    WriteScalar(name, text);
}

void VESKLoggerXmlGenBase::WriteCharString(const std::string& name, const char* text)
{
    if (text)
        WriteString(name, text);
    else
        WriteNULLPointer(name);
}

// The low five bits, most significant first; the width is not used.
void VESKLoggerXmlGenBase::WriteBin(const std::string& name, uint64_t value, unsigned)
{
    std::string digits;
    for (int bit = 4; bit >= 0; --bit)
        digits += (value >> bit) & 1 ? '1' : '0';
    WriteScalar(name, digits);
}

void VESKLoggerXmlGenBase::WriteCharPtrVal(const std::string& name, const char* c)
{
    c ? WriteChar(name, *c) : WriteNULLPointer(name);
}

void VESKLoggerXmlGenBase::WriteDecimalPtrVal(const std::string& name, const uint32_t* value)
{
    value ? WriteDecimal(name, *value) : WriteNULLPointer(name);
}

void VESKLoggerXmlGenBase::WriteDecimalPtrVal(const std::string& name, const uint64_t* value)
{
    value ? WriteDecimal(name, *value) : WriteNULLPointer(name);
}

void VESKLoggerXmlGenBase::WriteStringPtrVal(const std::string& name, const std::string* text)
{
    text ? WriteString(name, *text) : WriteNULLPointer(name);
}

void VESKLoggerXmlGenBase::WriteBoolPtrVal(const std::string& name, const bool* value)
{
    value ? WriteBool(name, *value) : WriteNULLPointer(name);
}

void VESKLoggerXmlGenBase::WriteHexPtrVal(const std::string& name, const uint64_t* value, unsigned width)
{
    value ? WriteHex(name, *value, width) : WriteNULLPointer(name);
}

void VESKLoggerXmlGenBase::WriteBinPtrVal(const std::string& name, const uint64_t* value, unsigned width)
{
    value ? WriteBin(name, *value, width) : WriteNULLPointer(name);
}

void VESKLoggerXmlGenBase::WriteBoolArray(const std::string& name, const bool* values, uint32_t count)
{
    WriteList(name, values, count, {"bool_array", "bool_array"},
              [this](const std::string& item, bool value) { WriteBool(item, value); });
}

void VESKLoggerXmlGenBase::WriteCharArray(const std::string& name, const char* values, uint32_t count)
{
    WriteList(name, values, count, {name.c_str(), "string"},
              [this](const std::string& item, char c) { WriteChar(item, c); });
}

// Each entry: the array's name around a text element of the same name, one level deeper,
// on one line. A null entry holds the NULL marker.
void VESKLoggerXmlGenBase::WriteStringArray(const std::string& name, const char* const* values, uint32_t count)
{
    WriteList(name, values, count, {name.c_str(), "string"}, [this](const std::string& item, const char* text) {
        WriteTabs(true);
        Put("<" + FilterName(item) + ">");
        ++depth_;
        WriteCharString(item, text);
        DecreaseDepth();
        Put("</" + FilterName(item) + ">\n");
    });
}

void VESKLoggerXmlGenBase::WriteUint8Array(const std::string& name, const uint8_t* values, uint32_t count,
                                           bool hex)
{
    WriteList(name, values, count, {"value", name.c_str()}, [this, hex](const std::string& item, uint8_t value) {
        hex ? WriteHex(item, value, 2) : WriteDecimal(item, value);
    });
}

void VESKLoggerXmlGenBase::WriteUint32Array(const std::string& name, const uint32_t* values, uint32_t count,
                                            bool hex)
{
    WriteList(name, values, count, {"value", name.c_str()}, [this, hex](const std::string& item, uint32_t value) {
        hex ? WriteHex(item, value, 8) : WriteDecimal(item, value);
    });
}

void VESKLoggerXmlGenBase::WriteUint64Array(const std::string& name, const uint64_t* values, uint32_t count,
                                            bool hex)
{
    WriteList(name, values, count, {"int", "int"}, [this, hex](const std::string& item, uint64_t value) {
        hex ? WriteHex(item, value, 16) : WriteDecimal(item, value);
    });
}

// One "value" child per 16 bytes of every line; a line's last, shorter piece is filled
// with zeros, so no byte past the lines is read.
void VESKLoggerXmlGenBase::WriteLinesByteArray(const std::string& name, const unsigned char* bytes,
                                               uint32_t lineCount, uint32_t lineLength)
{
    WriteIdent(name, true, true);
    if (!bytes)
        WriteNULLPointer(name);
    for (uint64_t line = 0; bytes && line < lineCount; ++line) {
        const unsigned char* start = bytes + line * lineLength;
        for (uint32_t offset = 0; offset < lineLength; offset += 16) {
            unsigned char piece[16] = {};
            std::memcpy(piece, start + offset, lineLength - offset < 16 ? lineLength - offset : 16);
            WriteByte("value", piece);
        }
    }
    WriteIdent(name, false, true);
}

void VESKLoggerXmlGenBase::WriteEnumeration(const std::string& name, uint32_t value, const VESKEnumTable& table)
{
    for (std::size_t i = 0; i < table.count; ++i) {
        if (table.names[i].value == value) {
            WriteScalar(name, table.names[i].name);
            return;
        }
    }
    char number[16];
    std::snprintf(number, sizeof number, table.decimalFallback ? "%" PRIu32 : "%" PRIx32, value);
    WriteScalar(name, std::string(table.unknownText) + number);
}

void VESKLoggerXmlGenBase::WriteBitSet(const std::string& name, uint32_t value, const VESKBitSetTable& table)
{
    std::string text;
    if (value != 0) {
        const bool braces = (value & (value - 1)) != 0;
        text = table.prefix;
        if (braces)
            text += "{";
        const char* separator = "";
        for (unsigned bit = 0; bit < table.count; ++bit) {
            if (value & (1u << bit)) {
                text += separator;
                text += table.names[bit];
                separator = ", ";
            }
        }
        const uint32_t rest = value >> table.count;
        if (rest != 0) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%" PRIx32, rest);
            text += separator;
            text += hex;
        }
        if (braces)
            text += "}";
    }
    WriteString(name, text);
}

void VESKLoggerXmlGenBase::WriteParameterInfo(const std::string& name, const vadedi::VESKParameterInfo_t& info)
{
    WriteIdent(name, true, true);
    WriteDecimal("id", info.id);
    WriteString("name", FieldText(info.name));
    WriteValueDataType("dataType", info.dataType);
    WriteString("description", FieldText(info.description));
    WriteDecimal("isRunTime", info.isRunTime);
    WriteDecimal("minValue", static_cast<uint64_t>(info.minValue));
    WriteDecimal("maxValue", static_cast<uint64_t>(info.maxValue));
    WriteDecimal("defaultValue", static_cast<uint64_t>(info.defaultValue));
    WriteString("defaultString", FieldText(info.defaultString));
    WriteIdent(name, false, true);
}

void VESKLoggerXmlGenBase::WriteParameterValue(const std::string& name, const vadedi::VESKParameterValue_t& value)
{
    WriteIdent(name, true, true);
    WriteDecimal("parameterID", value.parameterID);
    WriteValueDataType("dataType", value.dataType);
    WriteDecimal("intValue", static_cast<uint64_t>(value.intValue));
    WriteString("stringValue", FieldText(value.stringValue));
    WriteIdent(name, false, true);
}

void VESKLoggerXmlGenBase::WriteParameterInfoArray(const std::string& name, const vadedi::VESKParameterInfo_t* infos,
                                                   uint32_t count)
{
    WriteList(name, infos, count, ListNames(VESKList::ParameterInfo),
              [this](const std::string&, const vadedi::VESKParameterInfo_t& info) {
                  WriteParameterInfo(FieldText(info.name), info);
              });
}

void VESKLoggerXmlGenBase::WriteTargetInfoFields(const vadedi::VESKTargetInfo_t& info)
{
    WriteDecimal("id", info.id);
    WriteString("targetName", FieldText(info.targetName));
    WriteString("instanceName", FieldText(info.instanceName));
    WriteString("version", FieldText(info.version));
    WriteString("description", FieldText(info.description));
    WriteString("componentType", FieldText(info.componentType));
    WriteDecimal("numberOfParameters", info.numberOfParameters);
    WriteBool("executesSoftware", info.executesSoftware);
    WriteDecimal("isHardwareModel", info.isHardwareModel);
    WriteString("systemName", FieldText(info.systemName));
    WriteDecimal("systemID", info.systemID);
    WriteString("systemDescription", FieldText(info.systemDescription));
}

}  // namespace VESK2Logger
