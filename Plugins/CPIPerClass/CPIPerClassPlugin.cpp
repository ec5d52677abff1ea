/*
 * Connects the host framework, the CPI file reader and the profiles that answer opcode queries.
 * Construction scans the parameter values and loads the named file into one warehouse; the
 * outcome, kept in cpiFileLoaded and failedFile, later decides how registration and create()
 * respond. Interfaces from create() work on that same warehouse by reference, and their handlers
 * refer to a profile instead of copying it, so the warehouse has to outlive the interfaces.
 */
#include "Plugins/CPIPerClass/CPIPerClassPlugin.h"

#include <array>
#include <cstring>
#include <ostream>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Plugins/CPIPerClass/CPIParser.h"

namespace CPIPerClass {

namespace {

// ComputeCpi recognises a usable row by its null message, not by iSet, so a row with a real set
// must leave message null.
struct CodeTypeRow
{
    uint32_t iSet;  // Utils::ISET_INVALID: none, with `message`
    const char* message;
};

// By code type; a code type past the end has no set either.
constexpr std::array<CodeTypeRow, 5> CodeTypeSets{{
    {Utils::ISET_A32, nullptr},
    {Utils::ISET_STUBEL, nullptr},
    {Utils::ISET_INVALID, "CPIPerClas plugin doesn't support Hoxbel Code"},
    {Utils::ISET_Q7XR, nullptr},
    {Utils::ISET_A64, nullptr},
}};

constexpr const char* UnknownCodeType = "Unknown code type passed to ComputeCpi";

}  // namespace

// A file that fails to parse returns before Build, so nothing from it reaches the warehouse.
LoadResult LoadInto(Warehouse& warehouse, const std::string& path)
{
    Parser parser;
    if (parser.LoadFile(path, nullptr) != 0)
        return LoadResult::ParseFailed;
    return warehouse.Build(parser.GetData()) ? LoadResult::Loaded : LoadResult::BuildFailed;
}

double HandlerImplementation::ComputeCpi(uint32_t opcode, fab::CodeType codeType) const
{
    // The bound is tested before indexing: code type 2 finds a row with a message, while 5 leaves
    // row null and gets UnknownCodeType. Both end in 0.0.
    const CodeTypeRow* row = codeType < CodeTypeSets.size() ? &CodeTypeSets[codeType] : nullptr;
    if (row && !row->message)
        return profile.QueryCPI(opcode, row->iSet);
    fab::MessageStream(STDERR_FILENO) << (row ? row->message : UnknownCodeType) << "\n";
    return 0.0;
}

bool PluginImplementation::LoadCPIFile(const char* path)
{
    // The null test must come first, because a std::string cannot be built from a null pointer.
    return path && LoadInto(warehouse, path) == LoadResult::Loaded;
}

fab::CpiPluginHandlerInterface* PluginImplementation::CreateHandlerInterface(const char* instance,
                                                                             const char* cpuType) const
{
    if (!instance || !cpuType) {
        fab::MessageStream(STDERR_FILENO)
            << fab::CPIPerClassPlugin::PluginName
            << ": ERROR - CreateHandlerInterface() needs an instance name and a CPU type name\n";
        return nullptr;
    }
    fab::MessageStream(STDOUT_FILENO) << fab::CPIPerClassPlugin::PluginName
                                      << ": Requested Core Perfomance Profile for Instance:\"" << instance
                                      << "\" of Type:\"" << cpuType << "\"\n";
    // An instance rule wins over the type the core names.
    std::string type = cpuType;
    warehouse.FindCoreInstanceMapping(instance, type);
    // The handler keeps a reference to the profile, which must therefore stay in place until
    // ReleaseHandlerInterface deletes the handler.
    return new HandlerImplementation(warehouse.GetCorePerformanceProfile(type));
}

}  // namespace CPIPerClass

namespace fab {

CPIPerClassPlugin::CPIPerClassPlugin(const char*, uint32_t count, const vadedi::VESKParameterValue_t* values)
    : FactoryPlugin(PluginName)
{
    const vadedi::VESKParameterValue_t* cpiFile = nullptr;
    // The first value with the matching id wins; later duplicates are not looked at.
    for (uint32_t i = 0; i < count && !cpiFile; ++i)
        if (values[i].parameterID == CpiFileId)
            cpiFile = &values[i];
    if (!cpiFile) {
        // Neither cpiFileLoaded nor failedFile is set on this path, so create() yields null but
        // simulationRegistered() raises no error of its own.
        info("constructed - The CPI file load has been deferred");
        return;
    }
    // The text is fixed-size: never read past it.
    const std::string path(cpiFile->stringValue, strnlen(cpiFile->stringValue, sizeof cpiFile->stringValue));
    switch (CPIPerClass::LoadInto(cpiWarehouse, path)) {
    case CPIPerClass::LoadResult::ParseFailed:
        failedFile = path;
        return;
    case CPIPerClass::LoadResult::BuildFailed:
        failedFile = path;
        info("constructed - Original CPI file had errors unfortunately");
        return;
    case CPIPerClass::LoadResult::Loaded:
        cpiFileLoaded = true;
        info("constructed - CPI file loaded correctly");
        return;
    }
}

CPIPerClassPlugin::~CPIPerClassPlugin()
{
    info("destructed");
}

void CPIPerClassPlugin::getParameters(std::vector<vadedi::VESKParameterInfo_t>& table)
{
    // The id must stay the one the constructor searches for, or a supplied path would go
    // unnoticed.
    table.emplace_back(CpiFileId, "cpi_file", vadedi::VESK_PARAM_STRING,
                       "A file path to the CPI file to be used for this simulation", 0, 0, 0, 0, "");
}

bool CPIPerClassPlugin::simulationRegistered()
{
    // Tests failedFile and not cpiFileLoaded, since the latter is also false when no file was
    // given, which is no error.
    if (!failedFile.empty())
        return error("the CPI file '%s' did not load (see above): the simulation does not start without its CPIs",
                     failedFile.c_str());
    return FactoryPlugin::simulationRegistered();
}

CPIPluginInterface* CPIPerClassPlugin::create()
{
    if (!cpiFileLoaded) {
        info("create() returned a null interface");
        return nullptr;
    }
    info("create() returns a interface");
    return new CPIPerClass::PluginImplementation(cpiWarehouse);
}

}  // namespace fab

namespace {

fab::GenericPluginFactory<fab::CPIPerClassPlugin> cpiPerClassFactory;

}  // namespace

vadedi::CAInterface* CPIPerClassPlugin_GetCAInterface()
{
    // The factory has static storage, so callers must not delete what they get here.
    return static_cast<ZIVO::v1::PluginFactory*>(&cpiPerClassFactory);
}
