#pragma once

// The built-in plug-in "CPIPerClass": reads the CPI file named by "cpi_file" into a
// warehouse of profiles and offers processor models "CPIPluginInterface", through which
// each core gets a handler that answers the cycles per instruction of every opcode.

#include <string>
#include <vector>

#include "Plugins/CPIPerClass/CPIPluginInterfaces.h"
#include "Plugins/CPIPerClass/CorePerformanceProfile.h"
#include "Plugins/CPIPerClass/Warehouse.h"
#include "Plugins/GenericPlugin.h"

namespace CPIPerClass {

enum class LoadResult
{
    ParseFailed,
    BuildFailed,
    Loaded
};

// Reads `path` with a parser of its own and builds it into `warehouse`; the parser and
// the warehouse have reported what failed.
LoadResult LoadInto(Warehouse& warehouse, const std::string& path);

class HandlerImplementation : public fab::CpiPluginHandlerInterface
{
public:
    explicit HandlerImplementation(const CorePerformanceProfile& profile) : profile(profile) {}
    double ComputeCpi(uint32_t opcode, fab::CodeType codeType) const override;

private:
    const CorePerformanceProfile& profile;
};

class PluginImplementation : public fab::CPIPluginInterface
{
public:
    explicit PluginImplementation(Warehouse& warehouse) : warehouse(warehouse) {}

    bool LoadCPIFile(const char* path) override;
    fab::CpiPluginHandlerInterface* CreateHandlerInterface(const char* instance, const char* cpuType) const override;
    void ReleaseHandlerInterface(fab::CpiPluginHandlerInterface* handler) override { delete handler; }

private:
    Warehouse& warehouse;
};

}  // namespace CPIPerClass

namespace fab {

class CPIPerClassPlugin : public FactoryPlugin<CPIPluginInterface>
{
public:
    static constexpr const char* Prefix = "CPI";
    static constexpr const char* PluginName = "CPIPerClassPlugin";
    static constexpr uint32_t CpiFileId = 0;

    // The instance name is not used: the plug-in is always "CPIPerClassPlugin".
    CPIPerClassPlugin(const char* name, uint32_t count, const vadedi::VESKParameterValue_t* values);
    ~CPIPerClassPlugin() override;

    static void getParameters(std::vector<vadedi::VESKParameterInfo_t>& table);

    // Null unless the CPI file given at construction was read and built.
    CPIPluginInterface* create() override;
    // Fails when the CPI file given did not load: the cores would run without its CPIs.
    bool simulationRegistered() override;

private:
    CPIPerClass::Warehouse cpiWarehouse;
    bool cpiFileLoaded = false;
    std::string failedFile;
};

}  // namespace fab

vadedi::CAInterface* CPIPerClassPlugin_GetCAInterface();
