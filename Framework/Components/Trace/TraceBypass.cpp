#include "Framework/Components/Trace/TraceBypass.h"

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Text/StringUtils.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Components/Trace/FABEventSource.h"
#include "Framework/Debug/VESK.h"

// What the stream consumer keeps per source: everything of a line that does not depend
// on the values, built once at the source's first event.
class fab::BypassTraceConsumer::TraceSourceToken
{
public:
    explicit TraceSourceToken(const EventSourceBase* source_) : source(source_) {}

    const EventSourceBase* source;
    bool noFields = true;
    std::string name;
    std::vector<std::string> prefixes;  // per field; one for a source without fields
    uint64_t enumMask = 0;              // bit (i mod 64): field i prints symbolically
};

namespace fab {

namespace {

enum BypassMode : int32_t
{
    MODE_UNDECIDED = 0,
    MODE_ON = 1,
    MODE_OFF = 2
};

// The process-wide bypass setting and its consumer on standard error.
struct GlobalBypassConsumer
{
    int32_t mode = MODE_UNDECIDED;
    bool formatUnknown = true;
    int32_t format = 0;
    // Lives until the process ends: sources of any lifetime may still point at it.
    BypassTraceConsumer* consumer = nullptr;
};

GlobalBypassConsumer global_bypass_consumer;

BypassTraceConsumer* processBypassConsumer()
{
    GlobalBypassConsumer& global = global_bypass_consumer;
    if (!global.consumer) {
        std::string format;
        if (global.formatUnknown && get_env_as_string("KV_TRACE_BYPASS_FORMAT", format, true))
            global.format = static_cast<int32_t>(std::strtol(format.c_str(), nullptr, 0));
        global.formatUnknown = false;
        pl::OstreamBypassTraceConsumerConfig config;
        config.detachOnDestroy = false;
        config.format = global.format;
        // Never destroyed, as the consumer: a source may write an event as the process ends.
        static auto* const traceLines = new MessageLines(STDERR_FILENO);
        global.consumer = pl::makeOstreamBypassTraceConsumer(traceLines, config);
    }
    return global.consumer;
}

// The name of a source's component, as its debug target was created.
std::string componentInstanceName(ComponentTrace& owner)
{
    vadedi::CAInterface* target = owner.ObtainInterface(vadedi::VESK::IFNAME(), vadedi::VESK::IFREVISION(), nullptr);
    if (!target)
        return std::string();
    vadedi::VESKTargetInfo_t info;
    if (static_cast<vadedi::VESK*>(target)->VESKGetTargetInfo(&info) != vadedi::VESK_STATUS_OK)
        return std::string();
    return info.instanceName;
}

}  // namespace

bool traceEnvironmentFlag(const char* name)
{
    std::string value;
    return get_env_as_string(name, value, true) && std::strtol(value.c_str(), nullptr, 0) != 0;
}

void enableTraceBypassForAllUntriggeredTraceSources(unsigned format)
{
    global_bypass_consumer.mode = MODE_ON;
    global_bypass_consumer.format = static_cast<int32_t>(format);
    global_bypass_consumer.formatUnknown = false;
}

void setUnknownTraceBypassForAllUntriggeredTraceSources()
{
    global_bypass_consumer.mode = MODE_UNDECIDED;
    global_bypass_consumer.formatUnknown = true;
    global_bypass_consumer.format = 0;
}

// ---------------------------------------------------------------------------------------
// Source side

void EventSourceBase::attachBypassConsumer(BypassTraceConsumer* consumer, BypassTraceConsumer::TraceSourceToken* token,
                                           bool active) const
{
    // The old token is given back also when the same consumer attaches anew, so that
    // it is freed.
    if (bypassAttached_ && bypassConsumer_ &&
        (bypassConsumer_ != consumer || (bypassToken_ && bypassToken_ != token)))
        bypassConsumer_->eventSourceBeingDetached(this, bypassToken_);
    bypassConsumer_ = consumer;
    bypassToken_ = token;
    bypassAttached_ = consumer != nullptr;
    if (!consumer)
        bypassState_ = BYPASS_OFF;
    else if (!token)
        bypassState_ = BYPASS_WAITING;
    else
        bypassState_ = active ? BYPASS_ACTIVE : BYPASS_OFF;
}

void EventSourceBase::lazyInitialiseSource() const
{
    if (bypassState_ == BYPASS_UNDECIDED) {
        GlobalBypassConsumer& global = global_bypass_consumer;
        if (global.mode == MODE_UNDECIDED)
            global.mode = traceEnvironmentFlag("KV_TRACE_BYPASS") ? MODE_ON : MODE_OFF;
        if (global.mode != MODE_ON) {
            bypassState_ = BYPASS_OFF;
            return;
        }
        bypassConsumer_ = processBypassConsumer();
        bypassToken_ = nullptr;
        bypassState_ = BYPASS_WAITING;
    }
    // A source without name and fields is retried at its next event.
    if (bypassState_ == BYPASS_WAITING && (!name_.empty() || !fields_.empty()))
        bypassConsumer_->lazyInitialiseSource(this);
}

std::string EventSourceBase::sourceNameForBypassTrace() const
{
    std::string prefix = "<UNKNOWN COMPONENT>";
    if (owner_) {
        const std::string instance = componentInstanceName(*owner_);
        const char* type = owner_->GetComponentType();
        if (!instance.empty())
            prefix = instance;
        else if (type && *type)
            prefix = std::string("<UNKNOWN ") + type + ">";
    }
    return prefix + "." + (name_.empty() ? "<UNNAMED TRACE>" : name_);
}

}  // namespace fab

// ---------------------------------------------------------------------------------------
// The stream consumer

namespace pl {

namespace {

using fab::BypassTraceConsumer;
using fab::EventSourceBase;
using Token = BypassTraceConsumer::TraceSourceToken;

constexpr int32_t FORMAT_RAW = 0;
constexpr int32_t FORMAT_SYMBOLIC = 1;

class StreamBypassTraceConsumer : public OstreamBypassTraceConsumer
{
public:
    StreamBypassTraceConsumer(std::ostream* stream, const OstreamBypassTraceConsumerConfig& config)
        : stream_(stream),
          detachOnDestroy_(config.detachOnDestroy),
          format_(config.format),
          showHidden_(fab::traceEnvironmentFlag("PLINTOR_SHOW_HIDDEN_TRACE_SOURCES"))
    {
    }

    ~StreamBypassTraceConsumer() override
    {
        while (detachOnDestroy_ && !sources_.empty()) {
            const EventSourceBase* source = sources_.back();
            source->attachBypassConsumer(nullptr, nullptr, false);
            if (!sources_.empty() && sources_.back() == source)
                sources_.pop_back();
        }
    }

    void traceField(Token* t, uint32_t i, bool v) override { writeText(t, i, v ? "Y" : "N"); }
    void traceField(Token* t, uint32_t i, char v) override { writeSigned(t, i, v); }
    void traceField(Token* t, uint32_t i, signed char v) override { writeSigned(t, i, v); }
    void traceField(Token* t, uint32_t i, unsigned char v) override { writeInteger(t, i, v); }
    void traceField(Token* t, uint32_t i, short v) override { writeSigned(t, i, v); }
    void traceField(Token* t, uint32_t i, unsigned short v) override { writeInteger(t, i, v); }
    void traceField(Token* t, uint32_t i, int v) override { writeSigned(t, i, v); }
    void traceField(Token* t, uint32_t i, unsigned int v) override { writeInteger(t, i, v); }
    void traceField(Token* t, uint32_t i, long v) override { writeSigned(t, i, v); }
    void traceField(Token* t, uint32_t i, unsigned long v) override { writeInteger(t, i, v); }
    void traceField(Token* t, uint32_t i, long long v) override { writeSigned(t, i, v); }
    void traceField(Token* t, uint32_t i, unsigned long long v) override { writeInteger(t, i, v); }
    void traceField(Token* t, uint32_t i, const void* data, unsigned long size) override;
    // A null text leaves the field empty: inserting it would put the stream (standard
    // error for the process-wide consumer) into a failed state and silence it.
    void traceField(Token* t, uint32_t i, const char* text) override { writeText(t, i, text ? text : ""); }
    void traceField(Token* t, uint32_t i, const void* pointer) override;
    void unknownTypeField(Token* t, uint32_t i, unsigned long value, unsigned long) override
    {
        writeInteger(t, i, value);
    }
    void traceRecordComplete(Token* token) override;
    void lazyInitialiseSource(const EventSourceBase* source) override;
    void eventSourceBeingDetached(const EventSourceBase* source, Token* token) override;

    void RegisterTraceSource(EventSourceBase* source) override
    {
        source->attachBypassConsumer(this, nullptr, false);
        addSource(source);
    }
    void RegisterTraceSourceHidden(EventSourceBase* source) override
    {
        if (showHidden_)
            RegisterTraceSource(source);
    }

private:
    void addSource(const EventSourceBase* source)
    {
        if (std::find(sources_.begin(), sources_.end(), source) == sources_.end())
            sources_.push_back(source);
    }
    // The field's prefix, or null when nothing is to be written for the field.
    const std::string* prefix(const Token* token, uint32_t index) const
    {
        return stream_ && index < token->prefixes.size() && !token->noFields ? &token->prefixes[index] : nullptr;
    }
    void writeText(Token* token, uint32_t index, const char* text)
    {
        if (const std::string* p = prefix(token, index))
            *stream_ << *p << text;
    }
    template <typename T>
    void writeSigned(Token* token, uint32_t index, T value)
    {
        writeInteger(token, index, static_cast<uint64_t>(static_cast<int64_t>(value)));
    }
    void writeInteger(Token* token, uint32_t index, uint64_t value);
    void saveStreamState();

    std::vector<const EventSourceBase*> sources_;
    std::ostream* stream_;
    bool detachOnDestroy_;
    int32_t format_;
    bool showHidden_;
    // The owner's stream state, kept from the first integer field of a line to its end.
    bool stateSaved_ = false;
    std::ios_base::fmtflags savedFlags_{};
    std::streamsize savedWidth_ = 0;
    char savedFill_ = ' ';
};

void StreamBypassTraceConsumer::saveStreamState()
{
    if (stateSaved_)
        return;
    savedFlags_ = stream_->flags();
    savedWidth_ = stream_->width();
    savedFill_ = stream_->fill();
    stateSaved_ = true;
}

void StreamBypassTraceConsumer::writeInteger(Token* token, uint32_t index, uint64_t value)
{
    const std::string* p = prefix(token, index);
    if (!p)
        return;
    saveStreamState();
    if (format_ != FORMAT_RAW && format_ != FORMAT_SYMBOLIC)
        return;
    std::ostream& out = *stream_;
    out << *p;
    if (format_ == FORMAT_SYMBOLIC && (token->enumMask >> (index % 64) & 1u)) {
        const ZIVO::v1::EventFieldType* field = token->source->GetField(static_cast<int32_t>(index));
        if (const char* symbol = field ? field->LookupEnum(static_cast<uint32_t>(value)) : nullptr) {
            out << symbol;
            return;
        }
        out << '?';
    }
    out.setf(std::ios_base::hex, std::ios_base::basefield);
    out << "0x" << value;
}

void StreamBypassTraceConsumer::traceField(Token* token, uint32_t index, const void* data, unsigned long size)
{
    if (!prefix(token, index))
        return;
    const ZIVO::v1::EventFieldType* field = token->source->GetField(static_cast<int32_t>(index));
    std::ostream& out = *stream_;
    const std::ios_base::fmtflags flags = out.flags();
    const std::streamsize width = out.width();
    const char fill = out.fill();
    if (index == 0)
        out << token->name << ':';
    out.setf(std::ios_base::dec, std::ios_base::basefield);
    out << ' ' << (field ? field->GetName() : "") << '[' << size << "]: ";
    out.setf(std::ios_base::hex, std::ios_base::basefield);
    out.fill('0');
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (unsigned long i = 0; bytes && i < size; ++i) {
        if (i)
            out << ':';
        out.width(2);
        out << static_cast<unsigned>(bytes[i]);
    }
    out.flags(flags);
    out.width(width);
    out.fill(fill);
}

void StreamBypassTraceConsumer::traceField(Token* token, uint32_t index, const void* pointer)
{
    if (const std::string* p = prefix(token, index))
        *stream_ << *p << pointer;
}

void StreamBypassTraceConsumer::traceRecordComplete(Token* token)
{
    if (!stream_)
        return;
    std::ostream& out = *stream_;
    if (token->noFields && !token->prefixes.empty())
        out << token->prefixes.front();
    if (stateSaved_) {
        out.fill(savedFill_);
        out.width(savedWidth_);
        out.flags(savedFlags_);
        stateSaved_ = false;
    }
    out << '\n';
    out.flush();
}

void StreamBypassTraceConsumer::lazyInitialiseSource(const EventSourceBase* source)
{
    Token* token = new Token(source);
    source->attachBypassConsumer(this, token, stream_ != nullptr);
    addSource(source);
    if (!stream_)
        return;
    const uint32_t fieldCount = source->GetNumFields();
    token->noFields = fieldCount == 0;
    token->name = source->sourceNameForBypassTrace();
    if (format_ == FORMAT_SYMBOLIC)
        replaceString(token->name, "<UNKNOWN COMPONENT>.", "");
    if (token->noFields) {
        token->prefixes.push_back(token->name + ": ");
        return;
    }
    for (uint32_t i = 0; i < fieldCount; ++i) {
        const ZIVO::v1::EventFieldType* field = source->GetField(static_cast<int32_t>(i));
        token->prefixes.push_back((i == 0 ? token->name + ": " : std::string(" ")) + field->GetName() + ": ");
        if (format_ == FORMAT_SYMBOLIC && field->GetNumOfEnumConstants())
            token->enumMask |= uint64_t(1) << (i % 64);
    }
}

void StreamBypassTraceConsumer::eventSourceBeingDetached(const EventSourceBase* source, Token* token)
{
    auto it = std::find(sources_.begin(), sources_.end(), source);
    if (it != sources_.end()) {
        *it = sources_.back();
        sources_.pop_back();
    }
    delete token;
}

}  // namespace

OstreamBypassTraceConsumer* makeOstreamBypassTraceConsumer(std::ostream* stream,
                                                           const OstreamBypassTraceConsumerConfig& config)
{
    return new StreamBypassTraceConsumer(stream, config);
}

}  // namespace pl
