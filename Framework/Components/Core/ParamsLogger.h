#pragma once

// The record of the parameters every component was instantiated with, written out once
// the platform is built. Logging is on while PLINTOR_LOGPARAMS is set to anything but ""
// or "0"; PLINTOR_LOGPARAMS_FILE names the file the log goes to (standard output when
// unset or empty). Both are read at every call. No lock: callers use it from the
// simulation thread.

#include <iosfwd>
#include <map>
#include <set>
#include <string>

namespace fab {

class Params;

class ParamsLogger
{
public:
    using Records = std::map<std::string, std::map<std::string, std::string>>;

    // The process's log, shared by all its libraries (part of GlobalData); never null.
    static ParamsLogger* getInstance();

    static bool isEnable();
    // Records one value; a name recorded before gets the new value appended, after " -> "
    // when both are non-empty.
    void log(const std::string& component, const std::string& name, const std::string& value);
    // Records every entry of `params` under `component`; the values of those named in
    // `secrets` as "[ hidden ]".
    void log(const std::string& component, const Params& params, const std::set<std::string>& secrets = {});
    // Per component in name order: a rule, "# " and the name, a rule, then a line
    // "name: value" per parameter in name order.
    void dump(std::ostream& out) const;
    // As dump(out) into the file, written as a whole (CheckedFile::WholeContent), every
    // write and the close checked.
    // The failure for the caller to report, naming the file and its cause; empty when the
    // log was written (or logging is off).
    std::string dump(const std::string& fileName) const;
    // Into the file PLINTOR_LOGPARAMS_FILE names or, when it is unset or empty, to standard
    // output; a file that cannot be opened gives its failure, and the log goes to standard
    // output.
    std::string dump() const;
    // The file dump() writes the log to; empty when it goes to standard output or
    // logging is off.
    static std::string fileName();

    const Records& records() const { return records_; }

private:
    void record(const std::string& component, const std::string& name, const std::string& value);
    void write(std::ostream& out) const;
    std::string writeFile(const std::string& fileName, bool orStandardOutput) const;

    Records records_;
};

}  // namespace fab
