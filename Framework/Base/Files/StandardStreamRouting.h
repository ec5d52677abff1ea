#pragma once

// The routing of stdio's stdout and stderr, and of the iostreams' cout, cerr and clog, through
// the standard streams' writers (StandardStreams.h): stdio streams of this library's own
// that hold what goes to a standard stream as stdio would and hand it over a block at a
// time, with what kind of text each byte of the block is.
//
// The seam with the writers: the writers' record keeps each routed stream and the kinds of
// what it holds (RoutedKinds), since a copy of this code in another library (the trace
// plug-in) may write into the stream; this file writes text into a routed stream with its
// kind noted and tells the kinds of each block handed over; the writers write the block.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <streambuf>

#include "Framework/Base/Files/StandardStreams.h"

namespace fab {

// From now on stdout and stderr are streams that hand what they hold to the writers,
// buffered as stdio buffered the streams they replace, and cout, cerr and clog write
// through them too, for this library's lifetime: at its unload (or the process's exit)
// they are put back as they were, what they held written first. For the model library's
// entry, before it starts any thread; once only.
void routeStandardStreams();

// Whether `buffer` is the iostreams' own, writing through a stdio stream (a routed one
// too), rather than one a host put in cout's place to catch what is written.
bool writesThroughStandardOutput(const std::streambuf* buffer);

// --- Between the routing and the writers.

// How many runs of outputs' text among the messages a routed stream may hold before it is
// made to write them.
constexpr int KindRuns = 64;

// What kind each byte a routed stream holds is, kept under that stream's lock: every byte
// it has handed over so far (`handed`), and the runs of outputs' text among the messages,
// as positions in the stream (start, end), oldest first. Part of the writers' shared
// record: plain members of fixed size only.
struct RoutedKinds
{
    uint64_t handed;
    uint32_t runs;
    uint64_t runStart[KindRuns];
    uint64_t runEnd[KindRuns];
};

// `size` bytes of `kind` through the routed stream `stream`, in order with all it holds,
// their kind noted in `kinds`; the stream flushed where `now`, and, where stdio buffers
// it by the line (a terminal), after an output's text too, so that a prompt shows as it
// comes.
void writeThroughRouted(RoutedKinds& kinds, FILE* stream, StandardText kind, const void* bytes, size_t size,
                        bool now);

// The block of `size` bytes a routed stream hands over, taken from `kinds` under that
// stream's lock, in runs of one kind each.
class HandedBlock
{
public:
    HandedBlock(RoutedKinds& kinds, size_t size);

    // The next run: its offset in the block, length and kind. False once the block is done.
    bool next(size_t& offset, size_t& length, StandardText& kind);

private:
    RoutedKinds& kinds_;
    const uint64_t from_;
    const uint64_t to_;
    uint64_t at_;
};

// Of the writers, for the routing (StandardStreams.cpp): the block the routed stream of
// `standard` hands over, each run written as its kind (false where a message was lost);
// and the stream routed to the writer of `standard` from now on (null: none).
bool writeHandedBlock(int standard, const char* bytes, size_t size);
void routeWriter(int standard, FILE* stream);

}  // namespace fab
