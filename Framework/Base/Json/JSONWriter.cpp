/*
 * Turns a JSONValue tree into text by recursion: write picks the form by type tag, and the object
 * and array writers call the virtual write again for their children, so a derived writer's rules
 * hold at any depth. A nesting count shared by these calls lets the outermost one save and restore
 * the stream's format and flush at the end. The checkpoint writer orders object members itself and
 * hands other types to the base. Nesting and indent level live in the writer, so two threads must
 * not share one.
 */
#include "Framework/Base/Json/JSONWriter.h"

#include <algorithm>
#include <limits>

namespace fab {

namespace {

const char hex_digits[] = "0123456789abcdef";

// The escape of one byte, or null when the byte is written as it is.
const char* short_escape(unsigned char c)
{
    switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return nullptr;
    }
}

bool is_printable(unsigned char c)
{
    return c >= 0x20 && c <= 0x7E;
}

}  // namespace

JSONStreamWriter::WriteScope::WriteScope(JSONStreamWriter& writer, std::ostream& os)
    : writer_(writer), os_(os), outermost_(writer.nesting_++ == 0)
{
    if (!outermost_)
        return;
    flags_ = os.flags();
    precision_ = os.precision();
    os.setf(std::ios_base::dec, std::ios_base::basefield);
    // A "+" or a doubled "0x" in front of an integer would make the text unreadable.
    os.unsetf(std::ios_base::showpos | std::ios_base::showbase);
}

JSONStreamWriter::WriteScope::~WriteScope()
{
    // Inner scopes count down too; otherwise a later top-level write would not find 0 and would
    // neither save the format nor flush.
    --writer_.nesting_;
    if (!outermost_)
        return;
    os_.flags(flags_);
    os_.precision(precision_);
    // An exception leaving a destructor ends the process, so a throwing flush is caught here.
    try {
        os_.flush();
    } catch (const std::ios_base::failure&) {
        // A stream that throws on errors keeps them in its state all the same.
    }
}

JSONStreamWriter::JSONStreamWriter(bool hexadecimal, bool pretty)
    : pretty_(pretty), hexadecimal_(hexadecimal), separator_(pretty ? " " : "")
{
}

void JSONStreamWriter::indent()
{
    if (pretty_)
        ++level_;
}

void JSONStreamWriter::deindent()
{
    // Stopping at 0 keeps the unsigned level from wrapping round to a huge indent.
    if (pretty_ && level_ > 0)
        --level_;
}

void JSONStreamWriter::newline(std::ostream& os)
{
    if (!pretty_)
        return;
    os.put('\n');
    for (uint32_t i = 0; i < level_; ++i)
        os.write("    ", 4);
}

std::ostream& JSONStreamWriter::write(std::ostream& os, const JSONValue& v)
{
    WriteScope scope(*this, os);
    switch (v.get_type()) {
    case JSONValue::type_string: write_string(os, v.get_string()); break;
    case JSONValue::type_unsigned:
        if (hexadecimal_) {
            os.write("0x", 2);
            // Hexadecimal covers just this number: 255 gives 0xff. Left on, it would print a later
            // -1 as ffffffffffffffff.
            os.setf(std::ios_base::hex, std::ios_base::basefield);
            os << v.get_uint64();
            os.setf(std::ios_base::dec, std::ios_base::basefield);
        } else {
            os << v.get_uint64();
        }
        break;
    case JSONValue::type_negative: os << v.get_int64(); break;
    case JSONValue::type_floating: os << v.get_double(); break;
    case JSONValue::type_object: write_object(os, v); break;
    case JSONValue::type_array: write_array(os, v); break;
    case JSONValue::type_true: os.write("true", 4); break;
    case JSONValue::type_false: os.write("false", 5); break;
    case JSONValue::type_null: os.write("null", 4); break;
    }
    return os;
}

void JSONStreamWriter::write_string(std::ostream& os, const std::string& text)
{
    os.put('"');
    // Runs of bytes that stand for themselves go out in one piece.
    size_t run_start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const char* escape = short_escape(c);
        if (!escape && is_printable(c))
            continue;
        // For a, newline, b: at i = 1 this writes "a" and the next run starts at 2; the write
        // after the loop adds "b". Adjacent escapes give a run of length 0.
        os.write(text.data() + run_start, static_cast<std::streamsize>(i - run_start));
        run_start = i + 1;
        if (escape) {
            os << escape;
        } else {
            const char unicode_escape[] = {'\\', 'u', '0', '0', hex_digits[c >> 4], hex_digits[c & 0xF]};
            os.write(unicode_escape, sizeof unicode_escape);
        }
    }
    os.write(text.data() + run_start, static_cast<std::streamsize>(text.size() - run_start));
    os.put('"');
}

void JSONStreamWriter::write_object(std::ostream& os, const JSONValue& v)
{
    os.put('{');
    indent();
    size_t remaining = v.obj_size();
    for (auto member = v.obj_begin(); member != v.obj_end(); ++member) {
        newline(os);
        os << '"' << member->first << '"' << separator_ << ':' << separator_;
        write(os, member->second);
        if (--remaining > 0)
            os.put(',');
    }
    deindent();
    newline(os);
    os.put('}');
}

void JSONStreamWriter::write_array(std::ostream& os, const JSONValue& v)
{
    os.put('[');
    for (auto element = v.arr_begin(); element != v.arr_end(); ++element) {
        if (element != v.arr_begin())
            os << ',' << separator_;
        // Elements share a line, but an object among them still breaks and indents by the count of
        // open objects.
        write(os, *element);
    }
    os.put(']');
}

JSONCheckpointWriter::JSONCheckpointWriter(bool hexadecimal, bool pretty) : JSONStreamWriter(hexadecimal, pretty) {}

std::ostream& JSONCheckpointWriter::write(std::ostream& os, const JSONValue& v)
{
    WriteScope scope(*this, os);
    if (scope.outermost()) {
        // A restored double must be the saved one, so write every digit it needs.
        os.unsetf(std::ios_base::floatfield);
        // In general notation the precision counts significant digits: 17 for an IEEE double, so
        // 0.1 is written as 0.10000000000000001.
        os.precision(std::numeric_limits<double>::max_digits10);
    }
    // An array goes through the base, whose element calls come back here, so objects inside it are
    // ordered too.
    if (v.get_type() == JSONValue::type_object)
        write_ordered_object(os, v);
    else
        JSONStreamWriter::write(os, v);
    return os;
}

// Members alpha, component and version come out as component, version, alpha: the first loop
// writes the leading names that exist, the second skips them, so none appears twice. The count of
// written members runs across both loops; with size 3, commas follow the first two.
void JSONCheckpointWriter::write_ordered_object(std::ostream& os, const JSONValue& v)
{
    static const char* const leading_names[] = {"component", "version"};
    auto is_leading = [](const std::string& name) { return name == leading_names[0] || name == leading_names[1]; };

    os.put('{');
    indent();
    const size_t size = v.obj_size();
    size_t written = 0;
    auto write_next = [&](const std::string& name, const JSONValue& value) {
        write_member(os, name, value);
        if (++written < size)
            os.put(',');
    };
    for (const char* leading : leading_names) {
        const auto member = std::find_if(v.obj_begin(), v.obj_end(),
                                         [leading](const JSONValue::Object::value_type& m) { return m.first == leading; });
        if (member != v.obj_end())
            write_next(member->first, member->second);
    }
    for (auto member = v.obj_begin(); member != v.obj_end(); ++member)
        if (!is_leading(member->first))
            write_next(member->first, member->second);
    deindent();
    newline(os);
    os.put('}');
}

void JSONCheckpointWriter::write_member(std::ostream& os, const std::string& name, const JSONValue& value)
{
    newline(os);
    os << '"' << name << "\" : ";
    write(os, value);
}

}  // namespace fab
