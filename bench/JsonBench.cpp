// Writing and reading a medium-sized document (about 130 KB of text): the shape of a
// checkpoint stream of a few hundred components' state.

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "Framework/Base/JSONReader.h"
#include "Framework/Base/JSONWriter.h"

namespace {

fab::JSONValue medium_document()
{
    fab::JSONValue root = fab::JSONValue::new_object();
    root["component"] = fab::JSONValue("top");
    root["version"] = fab::JSONValue::new_array(0);
    for (unsigned part : {11u, 7u, 2u})
        root["version"].append(fab::JSONValue(part));
    for (unsigned i = 0; i < 400; ++i) {
        fab::JSONValue state = fab::JSONValue::new_object();
        state["name"] = fab::JSONValue("board.cluster" + std::to_string(i) + ".timer");
        state["enabled"] = fab::JSONValue(i % 2 == 0);
        state["counter"] = fab::JSONValue(static_cast<unsigned long>(i) * 0x9E3779B97F4A7C15ul);
        state["offset"] = fab::JSONValue(-static_cast<long>(i) * 1000);
        state["ratio"] = fab::JSONValue(i / 7.0);
        fab::JSONValue registers = fab::JSONValue::new_array(0);
        for (unsigned r = 0; r < 16; ++r)
            registers.append(fab::JSONValue(r * 0x1000u + i));
        state["registers"] = registers;
        root["unit" + std::to_string(i)] = state;
    }
    return root;
}

template <typename Writer>
void write_document(benchmark::State& state)
{
    const fab::JSONValue document = medium_document();
    Writer writer(state.range(0) != 0, true);
    size_t bytes = 0;
    for (auto _ : state) {
        std::ostringstream out;
        writer.write(out, document);
        bytes += out.str().size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_StreamWriter(benchmark::State& state)
{
    write_document<fab::JSONStreamWriter>(state);
}
BENCHMARK(BM_StreamWriter)->Arg(0)->Arg(1)->ArgName("hexadecimal");

void BM_CheckpointWriter(benchmark::State& state)
{
    write_document<fab::JSONCheckpointWriter>(state);
}
BENCHMARK(BM_CheckpointWriter)->Arg(0)->ArgName("hexadecimal");

void BM_StreamReader(benchmark::State& state)
{
    std::ostringstream out;
    fab::JSONCheckpointWriter(false, true).write(out, medium_document());
    const std::string text = out.str();
    for (auto _ : state) {
        std::istringstream in(text);
        fab::JSONStreamReader reader(in);
        fab::JSONValue value;
        if (!reader.read(value, false))
            state.SkipWithError("document did not read back");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StreamReader);

}  // namespace
