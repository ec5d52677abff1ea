#pragma once

// Component__VisEventRecorder: records every input event the visualisation window
// handles into a text file, stamped with the simulated time and the instruction count of
// one core, and plays such a file back, delivering the events to the window at the same
// simulated times, so that a session driven by interactive input can be repeated.
//
// The file (one record per line; "#" starts a comment):
//   H 0x00000000, <instance path>, <date>, <file> # version, instance, date, original_filename
//   T <N> # timebase 1/N seconds for 1Hz master clock
//   E <time stamp> <instruction count> <type> 0x<key> <dx> <dy> <x> <y> <button> <region>
//   Z <time stamp> # simulation terminated
// Time stamps count ticks of 1/N s of simulated time from the reset at which recording
// or playback started. The recording clock is the 1 Hz master clock multiplied by
// "recordingTimeBase"; the playback clock is the same master clock multiplied by the
// file's T value. Both timers run in periods of at most 0x40000000 ticks, so longer gaps
// are covered by several periods.
//
// The window drives "control": putEvent while recording, registerVisRegion for its
// regions, and, during playback, processEvents calls back into the window, which takes
// the due events with getEvent. "ticks" gives the instruction count.

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Components/Visualisation/Visualisation.h"
#include "Framework/Base/Files/CheckedFile.h"
#include "Framework/Base/Files/ComponentOutputFile.h"
#include "Framework/Base/Files/RunOutputs.h"
#include "Framework/Debug/ComponentVESKClasses.h"
#include "Platform/Generated/GeneratedComponentFactory.h"
#include "Platform/Generated/Protocols/ClockRateControl_63.h"
#include "Platform/Generated/Protocols/InstructionCount_63.h"
#include "Platform/Generated/Protocols/TimerCallback_63.h"
#include "Platform/Generated/Protocols/TimerControl_63.h"
#include "Platform/Generated/Protocols/VisEventRecorderProtocol_63.h"
#include "Platform/Generated/WiringRows.h"

namespace IoT_Halvane_2400_NMS {

class Component__VisEventRecorder
    : public WiredComponent<Component__VisEventRecorder, Component__VisEventRecorder_VESK>
{
public:
    Component__VisEventRecorder(const char* name, fab::SimulationContext* context, const fab::Params& params);
    static const GeneratedDescription& describe();

    void init() override;
    void reset(int level) override;
    void terminate() override;

    // "control"
    bool abstract_port__control__getEvent(VisEvent* event);
    void abstract_port__control__putEvent(const VisEvent* event);
    void abstract_port__control__registerVisRegion(VisRegion* region, const char* name);
    // The timers' call-backs: the ticks until the next call, 0 for none.
    uint32_t abstract_port__playbackTimerCallback__signal();
    uint32_t abstract_port__recordingTimerCallback__signal();

    // The E record of an event, followed by `suffix`.
    std::string formatEventRecord(uint64_t timestamp, uint64_t instructionCount, const VisEvent* event,
                                  const char* suffix);
    // The name of an event type, null above QUIT.
    static const char* getTypeStr(uint32_t type);

    bool isRecording() const { return recordingEnabled; }
    bool isPlayingBack() const { return playbackEnabled; }

    VisEventRecorderProtocol_63 control;
    InstructionCount_63 ticks;

    // Internal ports, wired to the children.
    TimerCallback_63 playbackTimerCallback;
    TimerCallback_63 recordingTimerCallback;
    TimerControl_63 recordingTimerControl;
    TimerControl_63 playbackTimerControl;
    ClockRateControl_63 playbackDividerRate;

    // The fixed value of the recording divider.
    void fixRecordingDivider(fab::Params& childParams) const;

protected:
    void add_abstractports__() override;
    void wire_connectionmap__() override;

private:
    struct RecordedEvent
    {
        uint64_t timestamp;
        uint64_t instructionCount;
        VisEvent event;
    };

    void initRecording();
    void initPlayback();
    void readPlaybackFile(std::FILE* file);
    void parseRecord(int line, const std::string& text);
    void parseTimeBaseRecord(int line, const char* body);
    void parseAndAppendEventRecord(int line, const char* body);
    uint32_t getEventType(int line, const char* name);
    // Aims the playback timer at the next recorded event: the interval, 0 when none is left.
    uint32_t getNextPlaybackTimerInterval();
    uint64_t getCurrentRecordingTime();
    // Opens the recording's file; why it cannot be written, empty when it can (refused
    // as the claim is when another output writes it).
    std::string openRecording();
    void appendToFile(const std::string& text);
    void warnRecordingFailed();
    bool sameFileForRecordingAndPlayback() const;
    std::string instancePath() const { return getInstancePath(); }

public:
    // Parameters.
    std::string recordingFileName;
    std::string playbackFileName;
    uint64_t recordingTimeBase = 100000000;
    uint32_t verbose = 0;
    bool checkInstructionCount = true;

private:
    std::map<std::string, VisRegion*> nameToRegion;
    std::map<VisRegion*, std::string> regionToName;
    uint64_t recordingTime = 0;
    uint64_t lastRecordingTime = 0;
    uint32_t timerPeriod = 0x40000000;
    bool recordingEnabled = false;
    // Refused when the recording's file cannot be written: another output writes it.
    fab::ComponentOutputFile recordingClaim;
    // Open while recording; of a regular file named by its path, how far it is written.
    std::unique_ptr<fab::CheckedFile> recording;
    fab::WrittenFile* recordingWritten = nullptr;
    // The recording's first lines, held while a restore is coming: they go into a file
    // started afresh, a file resumed holding those of the saved run.
    std::string heldHeader;
    bool playbackEnabled = false;
    std::vector<RecordedEvent> events;
    uint32_t playbackIndex = 0;
    uint64_t currentTimestamp = ~uint64_t(0);
    uint64_t lastScheduledTimestamp = 0;
    uint64_t remainingWait = 0;
    int64_t minDelta = -300;
    int64_t maxDelta = 300;
};
HALVANE_GENERATED_FACTORY(VisEventRecorder)

}  // namespace IoT_Halvane_2400_NMS
