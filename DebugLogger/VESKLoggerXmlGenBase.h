#pragma once

// The call log: one XML file per logged debug target, rewritten in place so that it is a
// complete document after every logged event. After each flush the file ends with a
// provisional closing text (the tail); the next write starts where the tail starts and
// overwrites it. While a call is with the target the tail is that call's closing tag, so
// a process stopped at any point leaves a file a reader can take apart.
//
// The writer has no lock: every user holds the call logger's mutex while writing.

#include <sys/time.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "DebugLogger/VESKLogFailures.h"
#include "DebugLogger/VESKLoggerTables.h"
#include "Framework/Base/Files/OutputClaims.h"
#include "Framework/Debug/VESKRecords.h"

namespace VESK2Logger {

// Elapsed time: subtracts `start` from `now` with a borrow from the seconds.
timeval& operator-=(timeval& now, const timeval& start);

class VESKLoggerXmlGenBase
{
public:
    VESKLoggerXmlGenBase(const char* logName, const char* version);
    virtual ~VESKLoggerXmlGenBase();
    VESKLoggerXmlGenBase(const VESKLoggerXmlGenBase&) = delete;
    VESKLoggerXmlGenBase& operator=(const VESKLoggerXmlGenBase&) = delete;

    virtual void SetWriteSecure(bool on);
    virtual void StartLogging();
    virtual void EndLogging();
    virtual void FlushOutput(bool final, const std::string& callName);
    virtual void WriteCloseInterruptedFunction(const std::string& name);
    virtual std::string WriteContinueFunction(uint32_t callNo, const std::string& name);
    virtual void WriteTimestamp(const std::string& name, bool asElement);
    virtual void WriteIdent(const std::string& name, bool open, bool lineFeed);
    virtual void WriteDetailedIdent(const std::string& name);
    virtual void WriteIdentWithoutTabs(const std::string& name);
    virtual void WriteTabs(bool open);
    virtual void WriteNULLPointer(const std::string& name);
    virtual void WriteAddress(const std::string& name, uint64_t address);
    virtual void IncCallNo();
    virtual uint32_t GetCallNo();

    std::string GetFileEndTag() const;
    std::string GetFileName() const;
    // A failed write from now on is added to `failures` instead of being told for this
    // file alone; a file that cannot be opened is not, and is told by OpenFailure(). A
    // file another output writes is told at once, as before, and is no OpenFailure().
    void TellFailuresTo(std::shared_ptr<VESKLogFailures> failures) { failures_ = std::move(failures); }
    // Why StartLogging could not open the file; empty when it did (or was not asked to).
    const std::string& OpenFailure() const { return openFailure_; }
    // Closes the log and removes its file, for a log that is not to be kept.
    void Discard();
    void WriteComment(const std::string& text);

    // Escaping of value texts: printable ASCII stands for itself except the five XML
    // specials; every other byte becomes \xNN.
    static std::string CheckChar(char c);
    static std::string CheckString(const std::string& text);
    // Element names: letters, '_', '-', '.' and (not first) digits stay, all else is '_'.
    static std::string FilterName(const std::string& name);
    // Seconds (low 32 bits), '.', six digits of microseconds, " s".
    static std::string FormatTime(const timeval& elapsed);

    // Value writers: each one scalar element of the given name at the current depth.
    void WriteDecimal(const std::string& name, uint64_t value);
    void WriteHex(const std::string& name, uint64_t value, unsigned width);
    void WriteBool(const std::string& name, bool value);
    void WriteString(const std::string& name, const std::string& text);
    void WriteChar(const std::string& name, char c);
    void WriteByte(const std::string& name, const unsigned char* bytes16);
    void WriteCharString(const std::string& name, const char* text);
    void WriteBin(const std::string& name, uint64_t value, unsigned width);

    // Pointer forms: a null pointer gives the NULL marker.
    void WriteCharPtrVal(const std::string& name, const char* c);
    void WriteDecimalPtrVal(const std::string& name, const uint32_t* value);
    void WriteDecimalPtrVal(const std::string& name, const uint64_t* value);
    void WriteStringPtrVal(const std::string& name, const std::string* text);
    void WriteBoolPtrVal(const std::string& name, const bool* value);
    void WriteHexPtrVal(const std::string& name, const uint64_t* value, unsigned width);
    void WriteBinPtrVal(const std::string& name, const uint64_t* value, unsigned width);

    // Array writers: a record element with one child per entry, or one NULL child.
    void WriteBoolArray(const std::string& name, const bool* values, uint32_t count);
    void WriteCharArray(const std::string& name, const char* values, uint32_t count);
    void WriteStringArray(const std::string& name, const char* const* values, uint32_t count);
    void WriteUint8Array(const std::string& name, const uint8_t* values, uint32_t count, bool hex);
    void WriteUint32Array(const std::string& name, const uint32_t* values, uint32_t count, bool hex);
    void WriteUint64Array(const std::string& name, const uint64_t* values, uint32_t count, bool hex);
    void WriteLinesByteArray(const std::string& name, const unsigned char* bytes, uint32_t lineCount,
                             uint32_t lineLength);

    // Renderings of enumerations and bit sets: all served from the tables.
    void WriteEnumeration(const std::string& name, uint32_t value, const VESKEnumTable& table);
    void WriteBitSet(const std::string& name, uint32_t value, const VESKBitSetTable& table);
    void WriteReturnType(const std::string& name, uint32_t value) { WriteEnumeration(name, value, kReturnTypes); }
    void WriteValueDataType(const std::string& name, uint32_t value)
    {
        WriteEnumeration(name, value, kValueDataTypes);
    }

    // Renderings the run and connection writers share.
    void WriteParameterInfo(const std::string& name, const vadedi::VESKParameterInfo_t& info);
    void WriteParameterValue(const std::string& name, const vadedi::VESKParameterValue_t& value);
    void WriteParameterInfoArray(const std::string& name, const vadedi::VESKParameterInfo_t* infos,
                                 uint32_t count);

    void UpdateFilePointerPosition();
    void SeekFilePointerPosition();
    int64_t GetLastFilePointerPosition() const { return resumePosition_; }
    int64_t GetCurrentFilePointerPosition() const;

protected:
    // A list element: a NULL marker for a null array, else `count` items in array order,
    // each rendered under `listNames.item` (or a name of its own) by `writeItem`.
    template <typename T, typename WriteItem>
    void WriteList(const std::string& name, const T* items, uint32_t count, const VESKListNames& listNames,
                   WriteItem writeItem)
    {
        WriteIdent(name, true, true);
        if (!items)
            WriteNULLPointer(listNames.nullMarker);
        for (uint32_t i = 0; items && i < count; ++i)
            writeItem(listNames.item ? std::string(listNames.item) : std::string(), items[i]);
        WriteIdent(name, false, true);
    }
    // The target description's children up to "systemDescription"; the run writer adds one.
    void WriteTargetInfoFields(const vadedi::VESKTargetInfo_t& info);
    // ` name="value"`, the value as given.
    static std::string Attribute(const std::string& name, const std::string& value);
    // "0x" and lower-case digits, zero-filled to `width`.
    static std::string HexText(uint64_t value, unsigned width);
    // The low 32 bits of the calling thread's handle, in decimal.
    static std::string ThreadId();
    // Scalar element: indentation, opening tag, `content` as given, closing tag.
    void WriteScalar(const std::string& name, const std::string& content);
    void Put(const std::string& text);
    void DecreaseDepth();

    std::string logName_;
    std::string version_;
    std::string tail_;
    std::FILE* file_ = nullptr;
    fab::OutputClaim claim_;
    bool writeSecure_ = true;
    int64_t resumePosition_ = 0;
    uint32_t callNo_ = 0;
    uint32_t depth_ = 0;
    std::string lastCallName_;
    bool callOpen_ = false;
    timeval start_{};

private:
    void Open();
    void OpenFailed(const std::string& name, const std::string& cause);
    // The first failed write, flush, truncate or close: told, the file taken back to the
    // last whole document it held (or removed where it held none), and let go.
    void Failed(const char* what);
    // Puts the tail of the last whole document back at its place and cuts the file there;
    // every byte of it was written before, so no limit stops it. False where that fails.
    bool RestoreLastWhole();
    void Flush();
    // Flushes and closes the log, telling a failure.
    void Close();
    void WriteRootStartTag();
    void CloseLastCall(bool closingTagInFile);
    // A comment at the current position, flushed.
    void WriteCommentLines(const std::string& text);
    std::string RootName() const;

    std::shared_ptr<VESKLogFailures> failures_;
    std::string openFailure_;
    // Where the root's closing tag of the last whole document starts (-1: none was written
    // yet), and the tag.
    int64_t wholeTailAt_ = -1;
    std::string wholeTail_;
};

// Text of a fixed character array: up to its first NUL and never past its end.
template <std::size_t N>
std::string FieldText(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

}  // namespace VESK2Logger
