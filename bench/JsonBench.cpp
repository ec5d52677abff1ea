// Writing and reading a medium-sized document (about 130 KB of text): the shape of a
// checkpoint stream of a few hundred components' state. Then the debug server's wire text:
// a response with a 4 KiB payload rendered, and a request of the same payload parsed,
// each beside the base writer and reader on the same text for the ratio.

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "Framework/Base/Json/JSONReader.h"
#include "Framework/Base/Json/JSONWriter.h"
#include "Quenta/Core/QuentaJsonParser.h"
#include "Quenta/Core/QuentaJsonProducer.h"
#include "Quenta/Core/QuentaU64JsonWriter.h"

namespace {

// Builds the one input shared by the stream writer, checkpoint writer and stream reader
// benchmarks. Every value follows from the loop indices, so each call gives the same document and
// the timings compare.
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
        // The unsigned product wraps modulo 2^64, which is well defined: unit 2 gets
        // 0x3C6EF372FE94F82A. This mixes long numbers in with the short ones.
        state["counter"] = fab::JSONValue(static_cast<unsigned long>(i) * 0x9E3779B97F4A7C15ul);
        // The cast comes before the minus because negating the unsigned index would wrap; unit 3
        // gives -3000.
        state["offset"] = fab::JSONValue(-static_cast<long>(i) * 1000);
        // Multiples of 7 give whole numbers, such as 1.0 for unit 7; the others have fractions
        // that do not terminate.
        state["ratio"] = fab::JSONValue(i / 7.0);
        fab::JSONValue registers = fab::JSONValue::new_array(0);
        for (unsigned r = 0; r < 16; ++r)
            registers.append(fab::JSONValue(r * 0x1000u + i));
        state["registers"] = registers;
        root["unit" + std::to_string(i)] = state;
    }
    return root;
}

// Times `write` into a fresh stream per iteration, counting the bytes written.
template <typename Write>
void time_writes(benchmark::State& state, Write write)
{
    // Summed over all iterations, because SetBytesProcessed expects the total for the run and not
    // the size of one text.
    size_t bytes = 0;
    for (auto _ : state) {
        // A new stream keeps one iteration's text from piling onto the last. Its construction and
        // the copy made by str() fall inside the timed loop, equally for every writer.
        std::ostringstream out;
        write(out);
        bytes += out.str().size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// The document and the writer are built once, outside the timed loop. The benchmark's first
// argument becomes the writer's first flag, so each registration must supply one.
template <typename Writer>
void write_document(benchmark::State& state)
{
    const fab::JSONValue document = medium_document();
    Writer writer(state.range(0) != 0, true);
    time_writes(state, [&](std::ostream& out) { writer.write(out, document); });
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
    // The same flags as BM_CheckpointWriter with argument 0, so the text read here is the text
    // written there.
    fab::JSONCheckpointWriter(false, true).write(out, medium_document());
    const std::string text = out.str();
    for (auto _ : state) {
        // Reading consumes the stream, so each iteration needs its own; copying the text into it
        // is part of the measured time.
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

using quenta::r0main::QuentaU64JsonWriter;

// A success response whose result holds 64 members of 64-byte texts (4 KiB of payload).
QuentaU64JsonWriter payload_response()
{
    QuentaU64JsonWriter words;
    {
        // The inner block ends the lifetimes of result and then response, both of which were given
        // a pointer to words, before words is returned.
        QuentaU64JsonWriter::Response response(&words, 5);
        words[1] = 0x0000000500000007;
        words.truncate(4);
        QuentaU64JsonWriter::Object result(&words);
        // The fill letter repeats after 26 members: register0 and register26 both hold 64 times
        // 'a'. 64 members of 64 bytes make 4096.
        for (unsigned i = 0; i < 64; ++i)
            result.member("register" + std::to_string(i), std::string(64, static_cast<char>('a' + i % 26)));
    }
    return words;
}

std::string payload_text(quenta::r0main::JsonFormat format)
{
    const QuentaU64JsonWriter words = payload_response();
    std::ostringstream text;
    quenta::r0main::convertU64JsonToJson(format, words.getStart(), words.size(), text);
    return text.str();
}

void BM_QuentaResponseRendering(benchmark::State& state)
{
    const QuentaU64JsonWriter words = payload_response();
    time_writes(state, [&](std::ostream& out) {
        quenta::r0main::convertU64JsonToJson(quenta::r0main::NoSpacingFormat, words.getStart(), words.size(), out);
    });
}
BENCHMARK(BM_QuentaResponseRendering);

void BM_BaseWriterOnQuentaText(benchmark::State& state)
{
    // The rendered response is parsed once, untimed, so that the base writer produces the same
    // content as the Quenta rendering.
    std::istringstream in(payload_text(quenta::r0main::NoSpacingFormat));
    fab::JSONValue document;
    fab::JSONStreamReader(in).read(document, false);
    fab::JSONStreamWriter writer(false, false);
    time_writes(state, [&](std::ostream& out) { writer.write(out, document); });
}
BENCHMARK(BM_BaseWriterOnQuentaText);

// The response's text as a request: its result object becomes the params.
std::string payload_request_text()
{
    // The search below has no space after the colon, so it needs the format without spacing.
    const std::string response = payload_text(quenta::r0main::NoSpacingFormat);
    const std::string result = "\"result\":";
    const size_t params = response.find(result) + result.size();
    // The tail runs to the end of the response, including the brace that closed it, and that brace
    // now closes the request. A tail of {"register0":"aa"}} is therefore complete, provided result
    // is the last member.
    return "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"m\",\"params\":" + response.substr(params);
}

void BM_QuentaRequestParsing(benchmark::State& state)
{
    const std::string text = payload_request_text();
    QuentaU64JsonWriter words;
    for (auto _ : state) {
        // The writer is kept across iterations and emptied before each parse, so every pass starts
        // without the previous request's words.
        words.clear();
        quenta::r0main::convertJsonToU64Json(text, words);
        benchmark::DoNotOptimize(words.getStart());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_QuentaRequestParsing);

void BM_BaseReaderOnQuentaText(benchmark::State& state)
{
    const std::string text = payload_request_text();
    for (auto _ : state) {
        std::istringstream in(text);
        fab::JSONStreamReader reader(in);
        fab::JSONValue value;
        if (!reader.read(value, false))
            state.SkipWithError("request did not read");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BaseReaderOnQuentaText);

}  // namespace
