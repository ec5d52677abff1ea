#pragma once

// The process-wide record of the parameters every component was instantiated with,
// kept while PLINTOR_LOGPARAMS is set to anything but "" or "0". Writing the records
// out belongs to the simulation runtime, at the end of elaboration.

#include <map>
#include <string>

namespace fab {

class Params;

class ParamsLogger
{
public:
    using Records = std::map<std::string, std::map<std::string, std::string>>;

    // One object per process, shared by all its libraries; never null.
    static ParamsLogger* getInstance();

    // Records every entry of `params` under `instance`; a name recorded before gets the
    // new value appended, after " -> " when both are non-empty.
    void log(const std::string& instance, const Params& params);
    const Records& records() const { return records_; }

private:
    Records records_;
};

}  // namespace fab
