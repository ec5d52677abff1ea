// One architecture-message line: the firewall's RegisterRead pattern substituted into a
// reused buffer, the same line through snprintf, and one event end to end from a trace
// source through the plug-in into a file. "allocs" is heap allocations per line once warm.

#include <benchmark/benchmark.h>

#include "bench/AllocationCounter.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Components/Trace/FABEventSource.h"
#include "Framework/Debug/CAInterfaceRegistry.h"
#include "Plugins/ArchMsgTrace.h"
#include "Plugins/ArchMsgTraceFactories.h"
#include "Plugins/PatternBuffer.h"

namespace {

// OFFSET, NSECURE and DATA after the 16-bit class id.
constexpr uint64_t OffsetAt = 2, NsecureAt = 6, DataAt = 7;

// Measures substitution alone: the pattern is built once by hand and the record is a plain byte
// array, with no plug-in or trace source involved.
void BM_PatternSubstitution(benchmark::State& state)
{
    // The placeholder keeps to this object's address, so it is declared before the pattern and
    // outlives it.
    PatternBuffer::bitfieldHelper secure;
    secure.representations = {{"S", 1}, {"NS", 2}};
    PatternBuffer pattern;
    pattern.append("Info: dma0.RegisterRead: ");
    pattern.addPlaceholder(PatternBuffer::Placeholder::TEXT, &PatternBuffer::bitfieldResolver<uint8_t>, NsecureAt,
                           &secure);
    pattern.append(" register read at ");
    pattern.addHexPlaceholder(&PatternBuffer::uintResolver<uint32_t>, OffsetAt, 4);
    pattern.append(", returns ");
    pattern.addHexPlaceholder(&PatternBuffer::uintResolver<uint32_t>, DataAt, 4);
    pattern.append("\n");
    // On a little-endian host this is OFFSET 0x10 in bytes 2 to 5, NSECURE 1 in byte 6 and DATA
    // 0x12345678 in bytes 7 to 10.
    uint8_t record[16] = {0, 0, 0x10, 0, 0, 0, 1, 0x78, 0x56, 0x34, 0x12};
    FormattedBuffer out(800);
    // Created after the setup, so building the pattern and the output buffer does not count.
    AllocationCounter counter(state);
    for (auto _ : state) {
        out.length = 0;
        pattern.substitute(out, reinterpret_cast<const ZIVO::v1::EventRecord*>(record));
        benchmark::DoNotOptimize(out.data);
        // Changes only the low byte of OFFSET, which wraps from 0xff to 0, so the other fields
        // stay intact.
        ++record[OffsetAt];
    }
}
BENCHMARK(BM_PatternSubstitution);

void BM_SnprintfLine(benchmark::State& state)
{
    char line[800];
    uint32_t offset = 0x10;
    AllocationCounter counter(state);
    for (auto _ : state) {
        // The parity of the offset picks the text: 0x10 prints "S", 0x11 prints "NS".
        benchmark::DoNotOptimize(std::snprintf(line, sizeof line,
                                               "Info: dma0.RegisterRead: %s register read at 0x%08x, returns 0x%08x\n",
                                               offset & 1 ? "NS" : "S", offset, 0x12345678u));
        ++offset;
    }
}
BENCHMARK(BM_SnprintfLine);

// The smallest system a plug-in can be registered with: it answers every interface request with
// itself and every component lookup, by index or by path, with the same trace.
class OneComponent : public ZIVO::v1::SystemTraceInterface
{
public:
    vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return this; }
    int GetNumOfTraceComponents() const override { return 1; }
    const char* GetComponentTracePath(int) const override { return "sys.dma0"; }
    ZIVO::v1::ComponentTraceInterface* GetComponentTrace(int) const override { return &trace; }
    ZIVO::v1::ComponentTraceInterface* GetComponentTrace(const char*) const override { return &trace; }

    // Mutable because the const lookups hand out a non-const pointer to it.
    mutable fab::ComponentTrace trace{"", ""};
};

void BM_EventToFile(benchmark::State& state)
{
    std::string path = "/tmp/archmsg-benchXXXXXX";
    // mkstemp fills in the X's in place, hence the writable string. Only the unique name is
    // needed, so the descriptor is closed at once.
    close(mkstemp(&path[0]));
    fab::EventSource<uint32_t, bool, uint32_t> source(
        "ArchMsg.Info.RegisterRead",
        "Register read.\nDISPLAY %{NSECURE:(S|NS)} register read at %{OFFSET}, returns %{DATA}");
    // Names match the placeholders in the DISPLAY text; order and sizes match the source's
    // template arguments.
    source.AddField("OFFSET", "", ZIVO::v1::EventFieldType::FT_UINT, 4, 0);
    source.AddField("NSECURE", "", ZIVO::v1::EventFieldType::FT_BOOL, 1, 0);
    source.AddField("DATA", "", ZIVO::v1::EventFieldType::FT_UINT, 4, 0);
    OneComponent system;
    system.trace.RegisterTraceSource(&source);
    vadedi::VESKParameterValue_t values[2] = {};
    values[0].parameterID = ArchMsgTrace::TRACE_FILE;
    vadedi::AssignString(values[0].stringValue, path.c_str(), sizeof values[0].stringValue);
    // Only the id is set; the value stays zero from the initializer.
    values[1].parameterID = ArchMsgTrace::SUPPRESS_REPEATED;  // every event prints
    auto* factory = static_cast<ZIVO::v1::PluginFactory*>(ArchMsgTrace_GetCAInterface());
    auto* trace = static_cast<ZIVO::v1::PluginInstance*>(factory->Instantiate("TRACE.bench", 2, values));
    // The source is already registered with the component at this point, so it is there when the
    // plug-in receives the system.
    trace->RegisterSimulation(&system);
    uint32_t offset = 0x10;
    source.fire(offset, true, 0x12345678);  // warm: pattern built
    // Starts after the warm-up event, but takes its total when the function ends, so allocations
    // made during Release are averaged in as well.
    AllocationCounter counter(state);
    for (auto _ : state)
        source.fire(++offset, true, 0x12345678);
    // Released before the file is removed and while the system and source, both locals, still
    // exist.
    trace->Release();
    std::remove(path.c_str());
}
BENCHMARK(BM_EventToFile);

}  // namespace
