#pragma once

// Writers of the system's JSON dialect: unsigned integers optionally in hexadecimal
// ("0x..."), strings as bytes with every byte outside printable ASCII escaped as
// "\u00XX", member names written as stored.

#include <cstdint>
#include <ios>
#include <ostream>
#include <string>

#include "Framework/Base/Json/JSONValue.h"

namespace fab {

class JSONStreamWriter
{
public:
    JSONStreamWriter(bool hexadecimal, bool pretty);
    virtual ~JSONStreamWriter() = default;

    // Writes v and flushes os once the outermost value is complete. The stream's
    // format flags are restored afterwards; floating numbers use its precision.
    virtual std::ostream& write(std::ostream& os, const JSONValue& v);

    // Pretty mode only: one level per open object, four blanks per level.
    void indent();
    void deindent();
    void newline(std::ostream& os);

protected:
    // Marks one (possibly nested) write call. The outermost one saves the stream's
    // format state and sets decimal output; on leaving it restores and flushes.
    class WriteScope
    {
    public:
        WriteScope(JSONStreamWriter& writer, std::ostream& os);
        ~WriteScope();
        WriteScope(const WriteScope&) = delete;
        WriteScope& operator=(const WriteScope&) = delete;

        bool outermost() const { return outermost_; }

    private:
        JSONStreamWriter& writer_;
        std::ostream& os_;
        bool outermost_;
        std::ios_base::fmtflags flags_{};
        std::streamsize precision_ = 0;
    };

    bool pretty() const { return pretty_; }

private:
    void write_string(std::ostream& os, const std::string& text);
    void write_object(std::ostream& os, const JSONValue& v);
    void write_array(std::ostream& os, const JSONValue& v);

    bool pretty_;
    uint32_t level_ = 0;
    bool hexadecimal_;
    std::string separator_;
    unsigned nesting_ = 0;  // write calls in progress
};

// Writes objects with "component" first and "version" second, then the other members
// in name order, names and values separated by " : ". Floating numbers get enough
// digits to read back as the same double.
class JSONCheckpointWriter : public JSONStreamWriter
{
public:
    JSONCheckpointWriter(bool hexadecimal, bool pretty);

    std::ostream& write(std::ostream& os, const JSONValue& v) override;

private:
    void write_ordered_object(std::ostream& os, const JSONValue& v);
    void write_member(std::ostream& os, const std::string& name, const JSONValue& value);
};

}  // namespace fab
