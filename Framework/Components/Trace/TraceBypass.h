#pragma once

// Text output of trace events without any plug-in: every trace source can hand the
// values of each event it fires, one field at a time, to a bypass consumer that writes
// them as one line of text. With KV_TRACE_BYPASS set to a non-zero number, every source
// writes to one process-wide consumer on standard error, in the format chosen by
// KV_TRACE_BYPASS_FORMAT (0 raw hexadecimal, 1 enumeration constants by name).

#include <cstdint>
#include <ostream>

namespace fab {

class EventSourceBase;

// What trace sources talk to. The virtual operations are in binary slot order.
class BypassTraceConsumer
{
public:
    // Per-source state that the consumer creates, the source keeps and passes back.
    class TraceSourceToken;

    virtual ~BypassTraceConsumer() {}
    virtual void traceField(TraceSourceToken* token, uint32_t index, bool value) = 0;
    virtual void traceField(TraceSourceToken* token, uint32_t index, char value) = 0;
    virtual void traceField(TraceSourceToken* token, uint32_t index, signed char value) = 0;
    virtual void traceField(TraceSourceToken* token, uint32_t index, unsigned char value) = 0;
    virtual void traceField(TraceSourceToken* token, uint32_t index, short value) = 0;
    virtual void traceField(TraceSourceToken* token, uint32_t index, unsigned short value) = 0;
    virtual void traceField(TraceSourceToken* token, uint32_t index, int value) = 0;
    virtual void traceField(TraceSourceToken* token, uint32_t index, unsigned int value) = 0;
    virtual void traceField(TraceSourceToken* token, uint32_t index, long value) = 0;
    virtual void traceField(TraceSourceToken* token, uint32_t index, unsigned long value) = 0;
    virtual void traceField(TraceSourceToken* token, uint32_t index, long long value) = 0;
    virtual void traceField(TraceSourceToken* token, uint32_t index, unsigned long long value) = 0;
    // A byte buffer.
    virtual void traceField(TraceSourceToken* token, uint32_t index, const void* data, unsigned long size) = 0;
    // A text.
    virtual void traceField(TraceSourceToken* token, uint32_t index, const char* text) = 0;
    // A pointer.
    virtual void traceField(TraceSourceToken* token, uint32_t index, const void* pointer) = 0;
    // A value the source cannot classify (an enumeration), formatted like an unsigned
    // 64-bit integer; the last argument is not used.
    virtual void unknownTypeField(TraceSourceToken* token, uint32_t index, unsigned long value,
                                  unsigned long unused) = 0;
    virtual void traceRecordComplete(TraceSourceToken* token) = 0;
    // Builds the source's token and attaches the source with it.
    virtual void lazyInitialiseSource(const EventSourceBase* source) = 0;
    // The source switches to another consumer or to none, or goes away; frees the token.
    virtual void eventSourceBeingDetached(const EventSourceBase* source, TraceSourceToken* token) = 0;
};

// Sets the process-wide bypass on with `format` for every source that has not decided
// yet whether it bypasses.
void enableTraceBypassForAllUntriggeredTraceSources(unsigned format);
// Makes the next undecided source consult the environment again.
void setUnknownTraceBypassForAllUntriggeredTraceSources();

// True when the environment variable is set and reads (strtol, base 0) as non-zero.
bool traceEnvironmentFlag(const char* name);

}  // namespace fab

namespace pl {

struct OstreamBypassTraceConsumerConfig
{
    // Detach every known source when the consumer is destroyed.
    bool detachOnDestroy = false;
    // 0 raw, 1 symbolic; with any other value integer fields are left out.
    int32_t format = 0;
};

// A bypass consumer writing one line per event to a stream.
class OstreamBypassTraceConsumer : public fab::BypassTraceConsumer
{
public:
    // Attaches the source with no token: it is initialised at its next event.
    virtual void RegisterTraceSource(fab::EventSourceBase* source) = 0;
    // As RegisterTraceSource when PLINTOR_SHOW_HIDDEN_TRACE_SOURCES is set non-zero.
    virtual void RegisterTraceSourceHidden(fab::EventSourceBase*) {}
};

// A new consumer, owned by the caller, writing to `stream` (not owned; null writes
// nothing).
OstreamBypassTraceConsumer* makeOstreamBypassTraceConsumer(std::ostream* stream,
                                                           const OstreamBypassTraceConsumerConfig& config);

}  // namespace pl
