#pragma once

// Describes a hand-written component for its factory in a few calls: its kind and its
// parameters, from which the target record, the parameter records and the published
// target info are built once, on first use.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Components/Core/ParameterDescription.h"
#include "Framework/Components/Core/TargetInfo.h"
#include "Framework/Debug/VESKRecords.h"

class BasicVESKParameter : public VESKParameter
{
public:
    using VESKParameter::VESKParameter;
    VESKParameter* clone() const override { return new BasicVESKParameter(*this); }
    void set_parameter_value(vadedi::VESKParameterValue_t&) override {}
    void get_parameter_value(vadedi::VESKParameterValue_t&) override {}
};

// A description whose name and description are stored in ROT13, for names that are not
// to be readable in the library's data; the default text stays as given.
class ROT13VESKParameter : public BasicVESKParameter
{
public:
    ROT13VESKParameter(const char* name, vadedi::VESKValueDataType_t dataType, const char* description,
                       bool isRunTime, int64_t minValue, int64_t maxValue, int64_t defaultValue,
                       const char* defaultString);
    VESKParameter* clone() const override { return new ROT13VESKParameter(*this); }
};

class BasicTargetInfo
{
public:
    BasicTargetInfo();
    virtual ~BasicTargetInfo();
    BasicTargetInfo(const BasicTargetInfo&) = delete;
    BasicTargetInfo& operator=(const BasicTargetInfo&) = delete;

    // Makes every declaration: one kind, then the parameters.
    virtual void targetData() = 0;

    void peripheral(const char* name, const char* description, const char* instanceName = nullptr);
    void core(const char* name, const char* description, const char* instanceName = nullptr);
    void cluster(const char* name, const char* description, const char* instanceName = nullptr);

    void internal_param(const char* name, bool defaultValue, bool isRunTime, const char* description);
    void internal_param(const char* name, const char* defaultValue, bool isRunTime, const char* description);
    void internal_param(const char* name, uint64_t minValue, uint64_t maxValue, uint64_t defaultValue, bool isRunTime,
                        const char* description);
    // `count` parameters whose name and description are the formats applied to 0 .. count-1.
    void internal_param(unsigned count, const char* nameFormat, bool defaultValue, bool isRunTime,
                        const char* descriptionFormat);
    void internal_param(unsigned count, const char* nameFormat, uint64_t minValue, uint64_t maxValue,
                        uint64_t defaultValue, bool isRunTime, const char* descriptionFormat);
    void internal_param(unsigned count, const char* nameFormat, const char* defaultValue, bool isRunTime,
                        const char* descriptionFormat);

    void generateTargetData();
    unsigned getParameterCount();
    const vadedi::VESKTargetInfo_t* getVESKTargetInfo();
    // count + 1 records, ids from 0, the last all zero.
    const vadedi::VESKParameterInfo_t* getParameterInfo();
    // The same with every name behind `prefix`, cut to the name field; owned by the caller.
    vadedi::VESKParameterInfo_t* getParameterInfo(const std::string& prefix);
    const fab::TargetInfo* getTargetInfo();
    const fab::TargetInfo* getTargetInfoForCPU(unsigned int n);
    // The parameters declared so far in the component description language.
    std::string getAsMorvic() const;
    [[noreturn]] static void fatalError(const std::string& text);

private:
    void setKind(const char* name, const char* description, const char* instanceName, const char* type,
                 bool executesSoftware);
    void declare(const char* name, vadedi::VESKValueDataType_t type, const char* description, bool isRunTime,
                 int64_t minValue, int64_t maxValue, int64_t defaultValue, const char* defaultString);

    std::string name;
    std::string instanceName;
    std::string description;
    std::string componentType;
    bool executesSoftware = false;
    std::vector<BasicVESKParameter> parameters;
    bool declarationsMade = false;
    std::unique_ptr<vadedi::VESKTargetInfo_t> targetRecord;
    std::unique_ptr<vadedi::VESKParameterInfo_t[]> parameterRecords;
    fab::TargetInfo targetInfo;
    bool targetInfoFilled = false;
    std::vector<std::unique_ptr<vadedi::VESKTargetInfo_t>> cpuRecords;
    std::vector<std::unique_ptr<fab::TargetInfo>> cpuTargetInfos;
    fab::DependentParameterGenerator* extra = nullptr;
};
