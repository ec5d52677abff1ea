/*
 * Writes GUI events to a text recording, stamped with a tick count and an instruction count, and
 * plays such a file back at the recorded ticks. init opens the recording; putEvent formats a
 * record and appends it. A reset reads the whole playback file into events and arms the timers.
 * The playback callback then sets currentTimestamp and calls processEvents, and the receiver
 * fetches the events of that stamp through getEvent, which advances playbackIndex. Regions are
 * matched by name while the file is read, so they have to be registered before that reset.
 */
#include "Platform/Generated/Visualisation/VisEventRecorder.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "Framework/Base/Files/CheckedFile.h"
#include "Framework/Base/Files/OutputStreams.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Framework/Scheduling/SchedulerComponentFactories.h"
#include "Platform/Generated/Common/ClockTimerThread.h"

namespace IoT_Halvane_2400_NMS {

namespace {

// The numbers are positions in the children table of describe, and the wiring rows address
// children by them. A child added or moved there has to be added or moved here, or the clocks are
// wired to the wrong parts.
enum RecorderChild : std::size_t
{
    RecorderPlaybackTimer,
    RecorderPlaybackDivider,
    RecorderRecordingTimer,
    RecorderRecordingDivider,
    RecorderMasterClock,
};

constexpr uint64_t DefaultRecordingTimeBase = 100000000;
constexpr uint64_t LargestTimeBase = 0xFFFFFFFF;
// The longest wait given to a timer at once, 1073741824 ticks, about 10.7 seconds at 100000000
// ticks per second. Longer gaps between events are split up through remainingWait.
constexpr uint32_t LongestTimerPeriod = 0x40000000;
// Stands in currentTimestamp while no events are due, so that getEvent finds no match outside
// processEvents.
constexpr uint64_t NoTimestamp = ~uint64_t(0);
// The longest line read, its line end included.
constexpr std::size_t LineBufferSize = 4096;
// Inclusive: 130 is accepted, while 131 makes an E record a syntax error.
constexpr int32_t LargestKeyCode = 130;

// Indexed by the event type and searched by name when a file is read, so the order has to follow
// VisEvent's values. The parser takes a type name as a run of letters and digits, so a name added
// here can hold nothing else.
const char* const EventTypeNames[] = {"None",          "KEYDOWN",      "KEYUP", "MOUSEBUTTONDOWN",
                                      "MOUSEBUTTONUP", "MOUSEMOTION", "QUIT"};

// The divider's "mul" that the recorder sets itself; hidden from publication.
constexpr ParameterRecord DividerMultiplier = intParameter(
    0x10000010, "mul", "Clock Rate Multiplier. This parameter is not exposed via VESK and can only be set in Morvic",
    FullRangeMin, FullRangeMax, 1, "1");
constexpr ParameterRecord PlaybackDividerEntries[] = {setByParent(DividerMultiplier)};
constexpr ParameterRecord RecordingDividerEntries[] = {passedOnByParent(DividerMultiplier)};

constexpr ParameterRecord atRunTime(ParameterRecord record)
{
    record.runTime = true;
    return record;
}

// A time base the 32-bit divider cannot take is refused for the default.
void writeRecordingTimeBase(GeneratedComponentBase& component, int64_t value)
{
    // The cast holds because this writer is attached to a parameter of this component alone.
    auto& recorder = static_cast<Component__VisEventRecorder&>(component);
    // 0, negative values and 4294967296 all end as 100000000; 4294967295 is still taken. The
    // stored value therefore fits the divider's multiplier that fixRecordingDivider fills in.
    if (value < 1 || static_cast<uint64_t>(value) > LargestTimeBase) {
        recorder.message(ErrorSeverity,
                         "%s: recordingTimeBase %" PRId64 " is outside 1 to 4294967295, using %" PRIu64 "\n",
                         recorder.getInstancePath().c_str(), value, DefaultRecordingTimeBase);
        value = static_cast<int64_t>(DefaultRecordingTimeBase);
    }
    recorder.recordingTimeBase = static_cast<uint64_t>(value);
}

// Replaces the entry's integer writer and keeps the rest of it. The given function then has to
// store the value itself, as writeRecordingTimeBase does in its last line.
constexpr GeneratedParameter writtenThrough(GeneratedParameter parameter,
                                            void (*write)(GeneratedComponentBase&, int64_t))
{
    parameter.access.writeInt = write;
    return parameter;
}

// The cast to unsigned char is needed because isspace is undefined for negative char values, which
// bytes above 0x7F can be. The terminator ends the loop, so the pointer stays within the string.
void skipBlanks(const char*& text)
{
    while (*text && std::isspace(static_cast<unsigned char>(*text)))
        ++text;
}

// The run of characters at `text` that `accepted` takes; `text` moves past it.
template <class Accepted>
std::string takeRun(const char*& text, Accepted accepted)
{
    const char* start = text;
    while (*text && accepted(static_cast<unsigned char>(*text)))
        ++text;
    return std::string(start, text);
}

// Base 0 reads 0x41 as hexadecimal and a leading 0 as octal. Blanks before the number are skipped.
// Where no number stands, the result is 0 and the cursor does not move, so the text is left for
// the next field to read.
int64_t takeSigned(const char*& text)
{
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 0);
    text = end;
    return value;
}

// strtoull takes a minus sign and wraps the value, and gives the largest value with errno ERANGE
// on overflow. Neither shows in the result, so a caller that has to refuse them checks for itself,
// as parseTimeBaseRecord does.
uint64_t takeUnsigned(const char*& text)
{
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 0);
    text = end;
    return value;
}

// The local time in the 24-character layout of ctime, without its line end.
std::string localDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &local);
    return text;
}

}  // namespace

using ParameterFilter_playbackDivider_of_ClockDivider_to_VisEventRecorder = TableParameterFilter<PlaybackDividerEntries>;
using ParameterFilter_recordingDivider_of_ClockDivider_to_VisEventRecorder = TableParameterFilter<RecordingDividerEntries>;

const GeneratedDescription& Component__VisEventRecorder::describe()
{
    using C = Component__VisEventRecorder;
    static const char* const description =
        "Event recorder component for visualisation component (allows to playback and record interactive GUI "
        "sessions).";
    static const PropertyTable properties =
        makePropertyTable({"VisEventRecorder", "Peripheral", description, ReleaseVersionText});
    // Just verbose and checkInstructionCount are marked as changeable at run time: they are read
    // afresh at each use. The file names are acted on at fixed points, the recording's in init and
    // the playback's at each reset.
    static const GeneratedParameter parameters[] = {
        parameter<&C::recordingFileName>(textParameter(0x100000DB, "recordingFileName",
                                                       "recording filename (empty string disables recording)", "")),
        parameter<&C::playbackFileName>(textParameter(0x100000DC, "playbackFileName",
                                                      "playback filename (empty string disables playback)", "")),
        writtenThrough(
            parameter<&C::recordingTimeBase>(intParameter(
                0x100000DD, "recordingTimeBase",
                "timebase in 1/s (relative to the master clock (e.g. 100000000 means 10 nanoseconds resolution "
                "simulated time for a 1Hz master clock)) to be used for recording (higher values -> higher time "
                "resolution, playback time base is always taken from the playback file)",
                FullRangeMin, FullRangeMax, 100000000, "100000000")),
            writeRecordingTimeBase),
        parameter<&C::verbose>(atRunTime(intParameter(0x100000DE, "verbose",
                                                      "enable verbose messages (1=normal, 2=even more)",
                                                      FullRangeMin, FullRangeMax, 0, "0"))),
        parameter<&C::checkInstructionCount>(atRunTime(boolParameter(
            0x100000DF, "checkInstructionCount",
            "check instruction count in recording file against actual instruction count during playback", true,
            "true"))),
    };
    // The playback divider starts at mul=1 and gets its real rate from the T record of the file
    // being played. The recording divider's multiplier comes from recordingTimeBase, through
    // fixRecordingDivider.
    static const GeneratedChild children[] = {
        {"playbackTimer", ClockTimerThread_GetFactory},
        {"playbackDivider", fab::ClockDivider_GetFactory,
         makeFilter<ParameterFilter_playbackDivider_of_ClockDivider_to_VisEventRecorder>,
         [](const GeneratedComponentBase&, fab::Params& childParams) { childParams.set("mul=1"); }},
        {"recordingTimer", fab::ClockTimer_GetFactory},
        {"recordingDivider", fab::ClockDivider_GetFactory,
         makeFilter<ParameterFilter_recordingDivider_of_ClockDivider_to_VisEventRecorder>,
         fixedBy<&C::fixRecordingDivider>()},
        {"masterClock", fab::MasterClock_GetFactory},
    };
    static const GeneratedDescription recorder{properties.data(), parameters, children};
    return recorder;
}

Component__VisEventRecorder::Component__VisEventRecorder(const char* name, fab::SimulationContext* context,
                                                         const fab::Params& params)
    : WiredComponent(name, context, params)
{
    using fab::memberBinding;
    using C = Component__VisEventRecorder;
    // Bound at construction, so the handlers are in place before the ports are published and wired
    // and before init runs.
    control.getEvent.addBinding(memberBinding(this, &C::abstract_port__control__getEvent));
    control.putEvent.addBinding(memberBinding(this, &C::abstract_port__control__putEvent));
    control.registerVisRegion.addBinding(memberBinding(this, &C::abstract_port__control__registerVisRegion));
    playbackTimerCallback.signal.addBinding(memberBinding(this, &C::abstract_port__playbackTimerCallback__signal));
    recordingTimerCallback.signal.addBinding(memberBinding(this, &C::abstract_port__recordingTimerCallback__signal));
}

void Component__VisEventRecorder::fixRecordingDivider(fab::Params& childParams) const
{
    // The multiplier is the number of recording ticks per second of a 1 Hz master clock: 100000000
    // makes one tick 10 nanoseconds. The same number goes into the file's T record, which keeps
    // stamps and time base consistent.
    fab::Params::ParamRef(childParams, "mul") = static_cast<unsigned long long>(recordingTimeBase);
}

void Component__VisEventRecorder::add_abstractports__()
{
    publishSlavePort("control", control);
    publishSlavePort("ticks", ticks);
}

void Component__VisEventRecorder::wire_connectionmap__()
{
    using C = Component__VisEventRecorder;
    // One master clock feeds two separate chains of divider and timer, so a file recorded at one
    // time base can be played while another is being recorded at a different one. The rate port is
    // connected for playback alone, because its rate is known only once the file is read.
    static const WiringRow rows[] = {
        {childEnd(RecorderMasterClock, "clk_out"), childEnd(RecorderPlaybackDivider, "clk_in")},
        {childEnd(RecorderMasterClock, "clk_out"), childEnd(RecorderRecordingDivider, "clk_in")},
        {childEnd(RecorderPlaybackDivider, "clk_out"), childEnd(RecorderPlaybackTimer, "clk_in")},
        {childEnd(RecorderRecordingDivider, "clk_out"), childEnd(RecorderRecordingTimer, "clk_in")},
        {childEnd(RecorderPlaybackTimer, "timer_callback"), ownEnd<&C::playbackTimerCallback>()},
        {childEnd(RecorderRecordingTimer, "timer_callback"), ownEnd<&C::recordingTimerCallback>()},
        {ownEnd<&C::recordingTimerControl>(), childEnd(RecorderRecordingTimer, "timer_control")},
        {ownEnd<&C::playbackDividerRate>(), childEnd(RecorderPlaybackDivider, "rate")},
        {ownEnd<&C::playbackTimerControl>(), childEnd(RecorderPlaybackTimer, "timer_control")},
    };
    connectRows(rows);
}

// ---------------------------------------------------------------------------------------
// Lifecycle

void Component__VisEventRecorder::init()
{
    GeneratedComponentBase::init();
    // Set before anything computes a time: the elapsed ticks of a recording and the split of
    // playback waits both depend on it.
    timerPeriod = LongestTimerPeriod;
    initRecording();
    // Entered in both directions, so that an event without a region is written as "NULL" and read
    // back as a null pointer instead of being reported as an unknown region.
    nameToRegion["NULL"] = nullptr;
    regionToName[nullptr] = "NULL";
    // The instruction count difference that getEvent accepts without a message. It is set here and
    // not at reset, so a range widened during playback stays wide across resets.
    minDelta = -300;
    maxDelta = 300;
}

void Component__VisEventRecorder::reset(int level)
{
    GeneratedComponentBase::reset(level);
    // Two outputs on one file would overwrite each other's text: the run does not start.
    if (recordingClaim.refused())
        simShutdown();
    initPlayback();
    if (recordingEnabled)
        recordingTimerControl.set(timerPeriod);
    if (!playbackEnabled)
        return;
    // Finding no events clears playbackEnabled, which is why the flag is tested again straight
    // after the call.
    uint32_t interval = getNextPlaybackTimerInterval();
    if (!playbackEnabled)
        return;
    // An interval of 0 with nothing left to wait means a first stamp of 0. Calling the callback
    // directly delivers those events and yields the interval to the next stamp; if that is 0 as
    // well, the timer is not started.
    if (interval == 0 && remainingWait == 0) {
        // The first events are due at once, during the reset.
        interval = abstract_port__playbackTimerCallback__signal();
        if (interval == 0 || !playbackEnabled)
            return;
    }
    if (verbose >= 2)
        message(InfoSeverity, "%s: starting playback timer (interval=%u)\n", instancePath().c_str(), interval);
    playbackTimerControl.set(interval);
}

void Component__VisEventRecorder::terminate()
{
    GeneratedComponentBase::terminate();
    if (recordingEnabled) {
        // The longest text is 47 characters: 2 before the number, at most 20 digits and 25 after
        // it.
        char text[64];
        std::snprintf(text, sizeof text, "Z %10" PRIu64 " # simulation terminated\n", getCurrentRecordingTime());
        appendToFile(text);
    }
    // The flag is tested a second time because appendToFile clears it when the last record fails;
    // that failure has then been reported already.
    if (recordingEnabled && !recording->close())
        warnRecordingFailed();
    // The file goes before the claim on its name, so that the name is not free while this recorder
    // still has the file open.
    recording.reset();
    recordingWritten = nullptr;
    recordingClaim.release();
}

// ---------------------------------------------------------------------------------------
// Recording

bool Component__VisEventRecorder::sameFileForRecordingAndPlayback() const
{
    if (playbackFileName.empty())
        return false;
    if (playbackFileName == recordingFileName)
        return true;
    // Comparing device and inode finds one file behind two spellings, such as "a.txt" and
    // "./a.txt", or behind a link. If either file does not exist, stat fails and they count as
    // different.
    struct stat recording {};
    struct stat playback {};
    return ::stat(recordingFileName.c_str(), &recording) == 0 && ::stat(playbackFileName.c_str(), &playback) == 0 &&
           recording.st_dev == playback.st_dev && recording.st_ino == playback.st_ino;
}

void Component__VisEventRecorder::initRecording()
{
    recordingTime = 0;
    lastRecordingTime = 0;
    recordingEnabled = !recordingFileName.empty();
    if (!recordingEnabled)
        return;
    // Recording empties its file at init, before the reset would read it for playback.
    if (sameFileForRecordingAndPlayback()) {
        message(ErrorSeverity, "%s: recording file '%s' is also the playback file, disabling recording\n",
                instancePath().c_str(), recordingFileName.c_str());
        recordingEnabled = false;
        return;
    }
    // The claim comes before the opening because openRecording empties the file. An objection from
    // the claim skips the opening and serves as the cause in the message, like a failure of the
    // opening itself.
    const std::string held = recordingClaim.claim(recordingFileName, instancePath());
    const std::string failure = held.empty() ? openRecording() : held;
    if (!failure.empty()) {
        message(ErrorSeverity, "%s: recording file '%s' cannot be written: %s, disabling recording\n",
                instancePath().c_str(), recordingFileName.c_str(), failure.c_str());
        recordingEnabled = false;
        return;
    }
    message(InfoSeverity, "%s: recording to file '%s' enabled\n", instancePath().c_str(), recordingFileName.c_str());
    // Playback skips the # and H lines and needs the T line: it carries the rate at which the
    // stamps below it were counted, so the file does not depend on the parameter of the recorder
    // that plays it.
    const std::string header =
        "# This is a VisEventRecording recording file. See VisEventRecorder.morvic for details. This line is a "
        "comment. Feel free to edit this file.\n"
        "# E record: E eventType, keysym, rel_x, rel_y, abs_x, abs_y, button, region_name\n"
        "H 0x00000000, " + instancePath() + ", " + localDate() + ", " + recordingFileName +
        " # version, instance, date, original_filename\n"
        "T " + std::to_string(recordingTimeBase) + " # timebase 1/N seconds for 1Hz master clock\n";
    // A file waiting for a restore is not to be written yet. The header is kept, and appendToFile
    // puts it in front of the first record if the file is still empty by then.
    if (recordingWritten && recordingWritten->awaitingRestore)
        heldHeader = header;
    else
        appendToFile(header);
}

// The recording is written from the start, as the shell's `>` writes a file; a file that
// cannot be opened is refused with the system's cause.
std::string Component__VisEventRecorder::openRecording()
{
    const fab::OutputStream opened =
        fab::openOutputStream(recordingFileName, instancePath(), [this](const std::string& text) {
            message(WarningSeverity, "%s: %s\n", instancePath().c_str(), text.c_str());
        });
    // The refusal is kept in the claim, where reset finds it and shuts the simulation down. Other
    // failures to open just turn recording off.
    if (opened.held)
        recordingClaim.refuse(opened.failure);
    if (opened.stream)
        recording.reset(new fab::CheckedFile(opened.stream, recordingFileName, fab::CheckedFile::Adopted{}));
    recordingWritten = opened.written;
    return opened.failure;
}

void Component__VisEventRecorder::appendToFile(const std::string& text)
{
    // A recording that failed once is given up: it is told once, not at every event. Each
    // record is in the file once it is made, so a save has nothing of it to write out. A
    // file that awaits a restore keeps what it holds: a restore that fails leaves it as it
    // was.
    if (!recordingEnabled || (recordingWritten && recordingWritten->awaitingRestore))
        return;
    // initRecording fills heldHeader only when recordingWritten is set, so the pointer is read
    // behind that test. A file that already has contents goes on without a second header.
    const bool afresh = !heldHeader.empty() && recordingWritten->length == 0;
    if (!recording->write(afresh ? heldHeader + text : text) || !recording->flush()) {
        warnRecordingFailed();
        return;
    }
    // Cleared after the first successful write in either case, so later records go out alone.
    heldHeader.clear();
    if (verbose != 0)
        message(InfoSeverity, "%s: REC: %s", instancePath().c_str(), text.c_str());
}

// Callers get here with recordingEnabled still set, so recording points to a file whose cause can
// be asked. Clearing the flag stops later writes and makes this message appear once.
void Component__VisEventRecorder::warnRecordingFailed()
{
    message(ErrorSeverity, "%s: appendToFile(): error while writing file '%s': %s, disabling recording\n",
            instancePath().c_str(), recordingFileName.c_str(), recording->cause().c_str());
    recordingEnabled = false;
}

uint64_t Component__VisEventRecorder::getCurrentRecordingTime()
{
    // The timer counts a begun tick as remaining, so the plain difference is the number
    // of whole ticks elapsed. Before the first reset the timer does not run: none elapsed.
    const uint32_t elapsed = recordingTimerControl.isSet() ? timerPeriod - recordingTimerControl.remaining() : 0;
    // recordingTime holds the completed periods. After one period, with 1073741800 ticks remaining
    // of 1073741824, elapsed is 24 and the stamp 1073741848.
    const uint64_t now = recordingTime + elapsed;
    if (now < lastRecordingTime)
        message(ErrorSeverity, "%s: reverse timeflow: %" PRIu64 " < %" PRIu64 " (but should be >=)\n",
                instancePath().c_str(), now, lastRecordingTime);
    lastRecordingTime = now;
    return now;
}

uint32_t Component__VisEventRecorder::abstract_port__recordingTimerCallback__signal()
{
    // A completed period moves into the sum here, since the timer starts again from the full
    // period and its elapsed part falls back to 0. The returned value is the next interval, which
    // keeps the timer running.
    recordingTime += timerPeriod;
    return timerPeriod;
}

void Component__VisEventRecorder::abstract_port__control__putEvent(const VisEvent* event)
{
    if (!recordingEnabled || !event || event->type == VisEvent::None)
        return;
    const uint64_t timestamp = getCurrentRecordingTime();
    // The ticks port may be left unconnected; the count is then recorded as 0.
    const uint64_t instructions = ticks.getValue.empty() ? 0 : ticks.getValue();
    appendToFile(formatEventRecord(timestamp, instructions, event, "\n"));
}

void Component__VisEventRecorder::abstract_port__control__registerVisRegion(VisRegion* region, const char* regionName)
{
    const std::string key = regionName ? regionName : "";
    // Both maps have to stay exact inverses. If "lcd" moves from one region to another, the first
    // region's entry goes, and so does the name the second had before; otherwise an event could be
    // written under a name that no longer leads back to its region. Names need to consist of
    // letters, digits and underscores to be read back from a file.
    const auto byName = nameToRegion.find(key);
    if (byName != nameToRegion.end())
        regionToName.erase(byName->second);
    const auto byRegion = regionToName.find(region);
    if (byRegion != regionToName.end())
        nameToRegion.erase(byRegion->second);
    nameToRegion[key] = region;
    regionToName[region] = key;
}

const char* Component__VisEventRecorder::getTypeStr(uint32_t type)
{
    // A type past the table gives null, which formatEventRecord reports and replaces by the name
    // of None.
    return type < sizeof EventTypeNames / sizeof EventTypeNames[0] ? EventTypeNames[type] : nullptr;
}

std::string Component__VisEventRecorder::formatEventRecord(uint64_t timestamp, uint64_t instructionCount,
                                                           const VisEvent* event, const char* suffix)
{
    const char* type = getTypeStr(event->type);
    if (!type) {
        message(ErrorSeverity, "%s: formatEventRecord(): unknown type %d\n", instancePath().c_str(),
                static_cast<int>(event->type));
        type = EventTypeNames[VisEvent::None];
    }
    // A region that was not registered is written as "NULL", so the record stays readable but
    // loses its region.
    const auto region = regionToName.find(event->region);
    const char* regionName = region == regionToName.end() ? "NULL" : region->second.c_str();
    char text[LineBufferSize];
    // The field order has to match parseAndAppendEventRecord. Numbers are padded with blanks, not
    // zeros, because the parser reads with base 0 and would take a leading zero for octal. A
    // keyCode of 65 is written as 0x41 and read back as 65.
    std::snprintf(text, sizeof text, "E %10" PRIu64 " %10" PRIu64 " %-15s 0x%02x %4d %4d %4d %4d %d %s%s", timestamp,
                  instructionCount, type, static_cast<unsigned>(event->keyCode), event->dx, event->dy, event->x,
                  event->y, static_cast<int>(event->button), regionName, suffix);
    return text;
}

// ---------------------------------------------------------------------------------------
// Reading a recording

void Component__VisEventRecorder::initPlayback()
{
    // Worked out from the file name at each reset, because the end of the events clears the flag;
    // a reset thus plays the file again.
    playbackEnabled = !playbackFileName.empty();
    if (!playbackEnabled)
        return;
    message(InfoSeverity, "%s: playback from file '%s' enabled\n", instancePath().c_str(), playbackFileName.c_str());
    // Playback starts over from the first event. With lastScheduledTimestamp at 0, the first gap
    // is that event's own stamp.
    playbackIndex = 0;
    currentTimestamp = 0;
    lastScheduledTimestamp = 0;
    remainingWait = 0;
    events.clear();
    // The "e" asks for close-on-exec, so programs started by the process do not inherit the file.
    // Binary mode leaves a carriage return in the line, which parseRecord trims.
    std::FILE* file = std::fopen(playbackFileName.c_str(), "rbe");
    if (!file) {
        message(ErrorSeverity, "%s: initPlayback(): error while opening file '%s' for reading, disabling playback\n",
                instancePath().c_str(), playbackFileName.c_str());
        playbackEnabled = false;
        return;
    }
    // The file is read to its end and closed before the first event is due, so a change to it
    // takes effect at the next reset.
    readPlaybackFile(file);
    std::fclose(file);
    if (verbose >= 2)
        for (std::size_t index = 0; index < events.size(); ++index)
            message(InfoSeverity, "%s: PLAYINIT[%3d]: %s\n", instancePath().c_str(), static_cast<int>(index),
                    formatEventRecord(events[index].timestamp, events[index].instructionCount, &events[index].event,
                                      "")
                        .c_str());
}

void Component__VisEventRecorder::readPlaybackFile(std::FILE* file)
{
    char buffer[LineBufferSize];
    int line = 0;
    bool skippingLongLine = false;
    while (std::fgets(buffer, sizeof buffer, file)) {
        const std::size_t length = std::strlen(buffer);
        // fgets returns at most 4095 characters, line end included, so 4094 characters of text
        // fit. A piece without a line end is either the last line of the file, which is accepted,
        // or the start of a longer one.
        const bool complete = length > 0 && buffer[length - 1] == '\n';
        if (skippingLongLine) {
            // The rest of a line already reported.
            skippingLongLine = !complete;
            continue;
        }
        // Counts lines, not pieces, so messages name the line an editor shows. A line of 5000
        // characters comes as 4095 and 906: the first piece is counted and reported, the second
        // passed over above.
        ++line;
        if (!complete && !std::feof(file)) {
            message(ErrorSeverity, "%s:%d: line longer than %u characters in VisEventRecorder recording file, skipped\n",
                    playbackFileName.c_str(), line, static_cast<unsigned>(LineBufferSize - 2));
            skippingLongLine = true;
            continue;
        }
        parseRecord(line, buffer);
    }
}

void Component__VisEventRecorder::parseRecord(int line, const std::string& text)
{
    if (text.empty() || text[0] == '#' || text[0] == '\n')
        return;
    // Cuts a trailing comment and the line end; the search can begin at 1 since the first
    // character was tested above. "T 1000 # base" becomes "T 1000" once the loop below has removed
    // the blank. If neither character is found, substr takes the whole line.
    std::string record = text.substr(0, text.find_first_of("#\n", 1));
    while (!record.empty() && std::isspace(static_cast<unsigned char>(record.back())))
        record.pop_back();
    const char* cursor = record.c_str();
    skipBlanks(cursor);
    const unsigned char letter = static_cast<unsigned char>(*cursor);
    // For an empty record body stays on the terminator instead of stepping past the string.
    const char* body = *cursor ? cursor + 1 : cursor;
    switch (letter) {
    case '\0':
    case 'H':
    case 'Z':
        return;
    case 'T':
        parseTimeBaseRecord(line, body);
        return;
    case 'E':
        parseAndAppendEventRecord(line, body);
        return;
    default:
        // Just this line is dropped; reading goes on with the next.
        message(ErrorSeverity,
                "%s:%d: unknown '%c'-record (ASCII 0x%02X) in VisEventRecorder recording file (see "
                "VisEventRecord.morvic for details)\n",
                playbackFileName.c_str(), line, std::isprint(letter) ? letter : '?', letter);
    }
}

void Component__VisEventRecorder::parseTimeBaseRecord(int line, const char* body)
{
    const char* cursor = body;
    skipBlanks(cursor);
    const char* number = cursor;
    // strtoull sets errno on overflow but does not clear it on success, so an old value would look
    // like an error.
    errno = 0;
    // The start is kept in number to tell a missing number from a 0 and to see its sign:
    // "-18446744073709551615" wraps to 1 and would pass the range test. The record arrives
    // trimmed, so anything after the digits is an error.
    const uint64_t rate = takeUnsigned(cursor);
    // The divider takes a 32-bit multiplier, and a rate of 0 would stop the playback clock.
    if (cursor == number || *cursor || errno == ERANGE || rate == 0 || rate > LargestTimeBase ||
        *number == '-') {
        message(ErrorSeverity, "%s:%d: syntax error in time base (T) record '%s'\n", playbackFileName.c_str(), line,
                body);
        return;
    }
    // Takes effect while the file is being read, before the playback timer is started. With
    // several T records the last one therefore holds for all events, wherever it stands.
    playbackDividerRate.set(static_cast<uint32_t>(rate), 1);
    if (verbose != 0)
        message(InfoSeverity, "%s:%d: setting playback time base to %u\n", playbackFileName.c_str(), line,
                static_cast<unsigned>(rate));
}

uint32_t Component__VisEventRecorder::getEventType(int line, const char* typeName)
{
    for (uint32_t type = 0; type < sizeof EventTypeNames / sizeof EventTypeNames[0]; ++type)
        if (std::strcmp(EventTypeNames[type], typeName) == 0)
            return type;
    // An unknown name does not drop the event: it enters the list as None, and its stamp still
    // takes part in the schedule.
    message(ErrorSeverity, "%s:%d: unknown event type '%s' in E record\n", playbackFileName.c_str(), line, typeName);
    return VisEvent::None;
}

void Component__VisEventRecorder::parseAndAppendEventRecord(int line, const char* body)
{
    const char* cursor = body;
    RecordedEvent recorded{};
    recorded.timestamp = takeUnsigned(cursor);
    recorded.instructionCount = takeUnsigned(cursor);
    skipBlanks(cursor);
    const std::string typeName = takeRun(cursor, [](unsigned char c) { return std::isalnum(c) != 0; });
    // In order: keyCode, dx, dy, x, y and button. Numbers left out read as 0, since the cursor
    // then stays in front of the region name.
    int64_t numbers[6];
    for (int64_t& number : numbers)
        number = takeSigned(cursor);
    skipBlanks(cursor);
    const std::string regionName =
        takeRun(cursor, [](unsigned char c) { return std::isalnum(c) != 0 || c == '_'; });
    // Text left after the region name means a stray field or a character the name cannot hold, and
    // the whole record is refused. The key code is tested at 64 bits, before it is narrowed below.
    if (regionName.empty() || *cursor || numbers[0] < 0 || numbers[0] > LargestKeyCode) {
        message(ErrorSeverity, "%s:%d: syntax error in event (E) record '%s'\n", playbackFileName.c_str(), line,
                body);
        return;
    }
    // A stamp before the last one would make the next wait wrap to almost forever: the
    // event is delivered with the one before it.
    if (!events.empty() && recorded.timestamp < events.back().timestamp) {
        message(ErrorSeverity, "%s:%d: timestamp goes backwards in time in event (E) record '%s'\n",
                playbackFileName.c_str(), line, body);
        // After a stamp of 100, one of 90 becomes 100, so the gap between the two is 0 and stamps
        // in the list do not decrease.
        recorded.timestamp = events.back().timestamp;
    }
    VisEvent& event = recorded.event;
    event.type = getEventType(line, typeName.c_str());
    event.keyCode = static_cast<int32_t>(numbers[0]);
    event.dx = static_cast<int32_t>(numbers[1]);
    event.dy = static_cast<int32_t>(numbers[2]);
    event.x = static_cast<int32_t>(numbers[3]);
    event.y = static_cast<int32_t>(numbers[4]);
    event.button = static_cast<uint32_t>(numbers[5]);
    // The name is resolved now and the pointer kept in the event, so a region registered later
    // does not change events already read. An unknown name is reported, and the event is delivered
    // with a null region.
    const auto region = nameToRegion.find(regionName);
    if (region == nameToRegion.end())
        message(ErrorSeverity, "%s:%d: unknown region name '%s' in E record\n", playbackFileName.c_str(), line,
                regionName.c_str());
    event.region = region == nameToRegion.end() ? nullptr : region->second;
    events.push_back(recorded);
}

// ---------------------------------------------------------------------------------------
// Playback

uint32_t Component__VisEventRecorder::getNextPlaybackTimerInterval()
{
    // This is how playback ends: the flag goes off and the 0 tells the caller that there is
    // nothing to wait for.
    if (playbackIndex >= events.size()) {
        playbackEnabled = false;
        return 0;
    }
    const uint64_t due = events[playbackIndex].timestamp;
    // Cannot wrap, because the parser keeps the stamps in order. A gap of 2500000000 returns
    // 1073741824 and leaves 1426258176 in remainingWait; the callback waits another 1073741824,
    // then 352516352, and delivers the event after that.
    const uint64_t gap = due - lastScheduledTimestamp;
    // Moved to the due stamp before the wait has passed; the callback later takes currentTimestamp
    // from it.
    lastScheduledTimestamp = due;
    remainingWait = gap > timerPeriod ? gap - timerPeriod : 0;
    return gap > timerPeriod ? timerPeriod : static_cast<uint32_t>(gap);
}

uint32_t Component__VisEventRecorder::abstract_port__playbackTimerCallback__signal()
{
    // The timer ran out in the middle of a long gap: use up the next part and deliver nothing. The
    // returned interval restarts the timer.
    if (remainingWait != 0) {
        const uint32_t interval = remainingWait < timerPeriod ? static_cast<uint32_t>(remainingWait) : timerPeriod;
        remainingWait -= interval;
        if (verbose >= 2)
            message(InfoSeverity, "%s: playbackTimerCallback: restarting timer (interval=%u, long wait, no event)\n",
                    instancePath().c_str(), interval);
        return interval;
    }
    // From here until it is set back to NoTimestamp, getEvent hands out the events with this
    // stamp.
    currentTimestamp = lastScheduledTimestamp;
    if (verbose >= 2)
        message(InfoSeverity, "%s: playbackTimerCallback: emitting messages for timestamp %" PRIu64 "\n",
                instancePath().c_str(), currentTimestamp);
    if (!control.processEvents.empty())
        control.processEvents();
    currentTimestamp = NoTimestamp;
    // Has to follow processEvents: getEvent moves playbackIndex past the delivered events, and the
    // interval is measured to the event it then points to.
    const uint32_t interval = getNextPlaybackTimerInterval();
    if (verbose >= 2 && playbackEnabled)
        message(InfoSeverity, "%s: playbackTimerCallback: restarting timer (interval=%u)\n", instancePath().c_str(), interval);
    return interval;
}

bool Component__VisEventRecorder::abstract_port__control__getEvent(VisEvent* event)
{
    if (!event)
        return false;
    // Cleared before the tests, so a false return leaves a zeroed event and not the caller's old
    // contents.
    std::memset(static_cast<void*>(event), 0, sizeof *event);
    // Events with equal stamps come out one per call, in file order, until the next one has a
    // different stamp and false is returned.
    if (!playbackEnabled || playbackIndex >= events.size() || events[playbackIndex].timestamp != currentTimestamp)
        return false;
    // The reference stays good through the call, as events changes only when a reset reads the
    // file again.
    const RecordedEvent& recorded = events[playbackIndex];
    *event = recorded.event;
    const uint64_t instructions = ticks.getValue.empty() ? 0 : ticks.getValue();
    if (verbose != 0)
        message(InfoSeverity, "%s: PLAY[%3d]: i=%10" PRIu64 " %s\n", instancePath().c_str(), static_cast<int>(playbackIndex),
                instructions,
                formatEventRecord(currentTimestamp, recorded.instructionCount, event, "").c_str());
    if (checkInstructionCount) {
        // The unsigned difference turned signed gives the direction: 1000 recorded against 1500
        // now is −500, which is below −300 and reported. The event is delivered all the same.
        const int64_t delta = static_cast<int64_t>(recorded.instructionCount - instructions);
        if (delta < minDelta || delta > maxDelta) {
            message(InfoSeverity,
                    "%s: PLAY[%3d]: recorded/playback instruction counts differ by %" PRId64
                    " instructions: increase recordingTimeBase value and re-record: (i=%10" PRIu64 " %s)\n",
                    instancePath().c_str(), static_cast<int>(playbackIndex), delta, instructions,
                    formatEventRecord(currentTimestamp, recorded.instructionCount, event, "").c_str());
            // Widening the range to the reported value keeps the messages few: after −500, a
            // difference of −450 passes silently and −600 is reported again.
            minDelta = delta < minDelta ? delta : minDelta;
            maxDelta = delta > maxDelta ? delta : maxDelta;
        }
    }
    // Advanced last, because the messages above print the index of the event being delivered.
    ++playbackIndex;
    return true;
}

}  // namespace IoT_Halvane_2400_NMS
