/*
 * Drives the plug-in with scripted events and reads back the text it wrote. A TestCore owns its
 * event sources and registers them with its own component trace; a TraceRig maps paths to such
 * traces. Its start() builds the trace manager over that map, instantiates the plug-in with the
 * given Values and registers it with the simulation. From then on step(), run() and tick() fire
 * the sources, and release() ends the instance and returns the file's contents. Add cores before
 * start(), and declare them before the rig, because the rig keeps plain pointers to their traces.
 */
#pragma once

// The plug-in's instance over in-process components: cores made of the framework's
// trace sources, the system trace manager over them, the component registry with the
// test scheduler, and the trace written to a file of the test's own.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Debug/CAInterfaceRegistry.h"
#include "Framework/zav/SimpleComponentRegistry.h"
#include "Plugins/FABTraceManager.h"
#include "TracePlugin/Plugin/KorrinTrace.h"
#include "TracePlugin/Plugin/KorrinTracePluginFactory.h"
#include "support/PluginErrorReports.h"
#include "support/TestScheduler.h"

namespace korrin_test {

using Type = ZIVO::v1::EventFieldType;

// "CORE_INFO", delivering its values as its state.
class CoreInfoSource : public fab::EventSourceBase
{
public:
    CoreInfoSource() : fab::EventSourceBase("CORE_INFO", "")
    {
        // DumpState picks each value by field name, so a field added here needs a branch there;
        // without one it would be delivered the quantum.
        const uint32_t arch = AddField("ARCH_PROFILE", "", Type::FT_ENUM, 1, 0);
        AddEnumConstant(int32_t(arch), 0, "AR");
        AddEnumConstant(int32_t(arch), 1, "M");
        AddEnumConstant(int32_t(arch), 2, "A64");
        AddField("MEM_ARCH", "", Type::FT_UINT, 1, 0);
        AddField("QUANTUM_SIZE", "", Type::FT_UINT, 8, 0);
        const uint32_t features = AddField("DETAILED_CORE_FEATURES", "", Type::FT_ENUM, 4, 0);
        AddEnumConstant(int32_t(features), 1, "HAS_RME");
    }
    // Builds a zeroed record of the class's size, copies in one value for each index and calls
    // back once before returning. The record is a local buffer, so its pointer is good only while
    // the callback runs.
    ZIVO::v1::Status DumpState(fab::FABEventClass* eventClass, ZIVO::v1::EventCallback callback, void* user) override
    {
        std::vector<uint8_t> record(eventClass->GetEventRecordSize(), 0);
        for (uint32_t i = 0; i < eventClass->GetNumValues(); ++i) {
            const char* name = eventClass->GetEventField(int32_t(i))->GetName();
            const uint64_t value = std::strcmp(name, "ARCH_PROFILE") == 0             ? profile
                                   : std::strcmp(name, "MEM_ARCH") == 0               ? memArch
                                   : std::strcmp(name, "DETAILED_CORE_FEATURES") == 0 ? features
                                                                                      : quantum;
            // Copies the low-order bytes of the 64-bit value, as many as the field has, which
            // relies on a little-endian host. With features at 1, the 4-byte field receives 01 00
            // 00 00.
            std::memcpy(record.data() + eventClass->GetValueOffset(int32_t(i)), &value,
                        eventClass->GetEventField(int32_t(i))->GetSize());
        }
        callback(user, eventClass, reinterpret_cast<const ZIVO::v1::EventRecord*>(record.data()));
        return ZIVO::v1::STATUS_OK;
    }

    uint8_t profile = 0;
    uint8_t memArch = 0;
    // The window tests lower this to 50 or 10, so that a start count of 100 lies more than one
    // quantum away.
    uint64_t quantum = 1000;
    uint32_t features = 0;
};

// One executed instruction as a core reports it.
struct Inst
{
    uint64_t pc = 0x8008;
    uint32_t opcode = 0xe3a00001;
    // 0x13 is the constant named "svc" in the full layout's MODE field.
    uint8_t mode = 0x13;
    uint8_t iset = 0;
    uint8_t ns = 0;
    uint8_t securityState = 0;
    const char* disass = "mov r0,#1";
    uint8_t size = 4;
    bool condFailed = false;
    // Reported by the bare layout alone.
    uint64_t localTime = 0;
    // Where it was fetched from; 0: from `pc`.
    uint64_t paddr = 0;
    // 0: the first address, after that has taken its own default; with both left at 0, both are
    // reported as 0x8008.
    uint64_t paddr2 = 0;
};

// Full: every optional field of "INST" but "LOCAL_TIME". Bare: no mode, security or
// size, but "LOCAL_TIME", and a "SYNC" source.
enum class Layout
{
    Full,
    Bare
};

// The trace receives pointers to the member sources, so a core must stay where it was built.
class TestCore
{
public:
    explicit TestCore(Layout layout = Layout::Full) : layout(layout)
    {
        // step() passes its values by position, so the order of these fields, and the layout each
        // belongs to, must match its two argument lists.
        inst.AddField("PC", "", Type::FT_UINT, 8, 0);
        inst.AddField("OPCODE", "", Type::FT_UINT, 4, 0);
        if (layout == Layout::Full) {
            const uint32_t mode = inst.AddField("MODE", "", Type::FT_ENUM, 1, 0);
            inst.AddEnumConstant(int32_t(mode), 0x10, "usr");
            inst.AddEnumConstant(int32_t(mode), 0x13, "svc");
        }
        inst.AddField("ISET", "", Type::FT_UINT, 1, 0);
        if (layout == Layout::Full) {
            inst.AddField("NS", "", Type::FT_UINT, 1, 0);
            inst.AddField("SECURITY_STATE", "", Type::FT_UINT, 1, 0);
        }
        inst.AddField("INST_COUNT", "", Type::FT_UINT, 8, 0);
        // Has to stand between INST_COUNT and DISASS, where step() passes localTime.
        if (layout == Layout::Bare)
            inst.AddField("LOCAL_TIME", "", Type::FT_UINT, 8, 0);
        inst.AddField("DISASS", "", Type::FT_STRING, 0, 128);
        if (layout == Layout::Full)
            inst.AddField("SIZE", "", Type::FT_UINT, 1, 0);
        inst.AddField("PADDR", "", Type::FT_UINT, 8, 0);
        inst.AddField("NSDESC", "", Type::FT_BOOL, 1, 0);
        inst.AddField("PADDR2", "", Type::FT_UINT, 8, 0);
        inst.AddField("NSDESC2", "", Type::FT_BOOL, 1, 0);
        periodic.AddField("INST_COUNT", "", Type::FT_UINT, 8, 0);
        // The cast gives the braced list one element type; with a plain &coreInfo among base
        // pointers the type could not be deduced.
        for (fab::EventSourceBase* source : {static_cast<fab::EventSourceBase*>(&coreInfo), &instStart, &inst,
                                             &instEnd, &condFail, &periodic})
            trace.RegisterTraceSource(source);
        // The member exists in both layouts, but a full core never offers it to the plug-in.
        if (layout == Layout::Bare)
            trace.RegisterTraceSource(&sync);
    }

    // INST_START, INST, CCFAIL when asked for, INST_END; fetched from the instruction's own
    // security state.
    void step(const Inst& i)
    {
        // The order matters: the second address falls back on the first one as already defaulted,
        // not on the raw field.
        const uint64_t paddr = i.paddr ? i.paddr : i.pc;
        const uint64_t paddr2 = i.paddr2 ? i.paddr2 : paddr;
        instStart.fireEvent();
        if (layout == Layout::Full)
            inst.fireEvent(i.pc, i.opcode, i.mode, i.iset, i.ns, i.securityState, executed, i.disass, i.size, paddr,
                           i.ns != 0, paddr2, i.ns != 0);
        else
            inst.fireEvent(i.pc, i.opcode, i.iset, executed, i.localTime, i.disass, paddr, false, paddr2, false);
        // Counted after INST has fired, so the first instruction reports INST_COUNT 0 and a tick()
        // right after it reports 1.
        ++executed;
        if (i.condFailed)
            condFail.fireEvent();
        instEnd.fireEvent();
    }
    void run(unsigned count)
    {
        for (unsigned n = 0; n < count; ++n)
            step(Inst());
    }
    // A quantum boundary reporting the instructions executed so far.
    void tick() { periodic.fireEvent(executed); }

    Layout layout;
    // A test may set this directly, to have tick() report a count without running that many
    // instructions.
    uint64_t executed = 0;
    fab::ComponentTrace trace{"TestCore", "1"};
    CoreInfoSource coreInfo;
    fab::EventSourceBase instStart{"INST_START", ""};
    fab::EventSourceBase inst{"INST", ""};
    fab::EventSourceBase instEnd{"INST_END", ""};
    fab::EventSourceBase condFail{"CCFAIL", ""};
    fab::EventSourceBase periodic{"PERIODIC", ""};
    fab::EventSourceBase sync{"SYNC", ""};
};

// Parameter values for Instantiate.
class Values
{
public:
    // Appends an entry in call order; an id given twice is kept twice, not replaced. Returns the
    // object so that calls can be chained.
    Values& number(uint32_t id, int64_t value)
    {
        vadedi::VESKParameterValue_t entry{};
        entry.parameterID = id;
        entry.intValue = value;
        values_.push_back(entry);
        return *this;
    }
    Values& text(uint32_t id, const std::string& value)
    {
        // Creates the entry first, zeroed and with integer value 0, then fills its text, bounded
        // by the size of the field.
        number(id, 0);
        vadedi::AssignString(values_.back().stringValue, value.c_str(), sizeof values_.back().stringValue);
        return *this;
    }
    uint32_t count() const { return uint32_t(values_.size()); }
    // Null when there are no values. Adding another value may move the entries, so take the
    // pointer last.
    vadedi::VESKParameterValue_t* data() { return values_.empty() ? nullptr : values_.data(); }

private:
    std::vector<vadedi::VESKParameterValue_t> values_;
};

// A file that can't be opened gives an empty string, the same as an empty file.
inline std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Finds the factory linked into the test program; the unload tests pass start() the one from a
// loaded library instead.
inline ZIVO::v1::PluginFactory& pluginFactory()
{
    return *static_cast<ZIVO::v1::PluginFactory*>(
        GetCAInterface()->ObtainInterface(ZIVO::v1::PluginFactory::IFNAME(), 1, nullptr));
}

// A unique file name in the test's temporary directory.
inline std::string tempPath(const std::string& name)
{
    // Null outside a running test, so a path, and with it a TraceRig, can be made only inside one.
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string test = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : test)
        if (c == '/')
            c = '_';
    // The same name asked for twice in one test gives the same path, so rigs built in turn by one
    // test share a trace file.
    return testing::TempDir() + test + "_" + name;
}

class TraceRig
{
public:
    TraceRig()
    {
        registry.registerComponent("scheduler", &scheduler);
        simulation.RegisterInterface(fab::ComponentRegistry::IFNAME(), 0, &registry);
    }
    // With one core, at "top.cpu".
    explicit TraceRig(TestCore& core) : TraceRig() { add("top.cpu", core); }
    // Runs before the members are destroyed, so the instance ends while the manager, the registry
    // and the scheduler still exist.
    ~TraceRig() { release(); }

    void add(const std::string& path, TestCore& core) { targets[path] = &core.trace; }
    void add(const std::string& path, fab::ComponentTrace& trace) { targets[path] = &trace; }
    // The instance reports through `reports` from its registration on.
    void offer(halvane_test::PluginErrorReports& reports)
    {
        simulation.RegisterInterface(ZIVO::v1::ErrorReportInterface::IFNAME(),
                                     ZIVO::v1::ErrorReportInterface::IFREVISION(), &reports);
    }

    // Instantiates with the values (the trace file first, unless given) and registers;
    // `factory`: the plug-in's, of this program or of a library of it loaded.
    vadedi::VESKReturn_t start(Values values = Values(), bool withTraceFile = true,
                               ZIVO::v1::PluginFactory& factory = pluginFactory())
    {
        // Goes into this function's own copy of the values; the caller's list stays as it was.
        if (withTraceFile)
            values.text(0, traceFile);
        manager.reset(new FABTraceManager(targets));
        // Must be in the registry before RegisterSimulation hands the simulation to the plug-in.
        simulation.RegisterInterface(ZIVO::v1::SystemTraceInterface::IFNAME(), 0, manager.get());
        create(values, factory);
        return instance->RegisterSimulation(&simulation);
    }
    void create(Values& values, ZIVO::v1::PluginFactory& factory = pluginFactory())
    {
        vadedi::CAInterface* created = factory.Instantiate("korrin", values.count(), values.data());
        // Goes down the inheritance in two unchecked steps, so the factory must make a
        // KorrinTrace; a null result stays null.
        instance = static_cast<korrin::KorrinTrace*>(static_cast<ZIVO::v1::PluginInstance*>(created));
    }
    // Ends the instance and gives what it wrote to the trace file.
    std::string release()
    {
        if (instance)
            instance->Release();
        // Clearing the pointer lets the destructor call this again after a test has: the second
        // call ends nothing and just reads the file.
        instance = nullptr;
        return readFile(traceFile);
    }

    // The scheduler, the registry and the simulation are declared in the order they refer to each
    // other, so each outlives the one pointing at it.
    halvane_test::TestScheduler scheduler;
    fab::SimpleComponentRegistry registry;
    vadedi::CAInterfaceRegistry simulation{"simulation", true};
    std::map<std::string, vadedi::CAInterface*> targets;
    std::unique_ptr<FABTraceManager> manager;
    korrin::KorrinTrace* instance = nullptr;
    std::string traceFile = tempPath("trace.log");
};

}  // namespace korrin_test
