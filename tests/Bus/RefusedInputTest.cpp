// Malformed input that readers once took for something else, and restores that once
// failed half-way: each row is the sound result, an error naming the place or the
// state left as it was.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Components/CheckpointTestSupport.h"
#include "Framework/Base/Text/GlobStyleMatch.h"
#include "Framework/Base/Json/JSONReader.h"
#include "Framework/Bus/Slaves/FastRAM.h"
#include "Framework/Bus/Coherency/GlobalExclusiveMonitorImpl.h"
#include "Framework/Bus/Slaves/SlaveMemoryCheckpoint.h"
#include "Framework/Components/Checkpoint/CPFileStreamStore.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Trace/TraceToggleController.h"
#include "SlaveTestSupport.h"

namespace {

// Each check answers what went wrong, or nothing when the result is sound.
using Check = std::string (*)();

// One case of the table. The name becomes part of a GoogleTest name, so it must be unique and hold
// only letters, digits or underscores.
struct Row
{
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    Check check;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name where it would
// otherwise dump the bytes.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

// ---- JSON dialect ----

std::string jsonRefused(const std::string& text, const std::string& message, unsigned column)
{
    // Three things must hold: the read fails, the report names the message and its place, and the
    // value ends up null. Columns count from 0, so in -"x" the minus is column 0 and the report
    // points at the quote in column 1.
    std::istringstream in(text);
    fab::JSONStreamReader reader(in);
    // Starts as something other than null, so that the last check proves the failed read reset it.
    fab::JSONValue value(true);
    if (reader.read(value, false))
        return "accepted";
    const std::string expected = "Error: " + message + " at line 0 column " + std::to_string(column) + "\n";
    // The report is looked for anywhere in the error text, and the full text is returned on a
    // mismatch to show what was said instead.
    if (reader.error_text().find(expected) == std::string::npos)
        return "no report '" + message + "' at column " + std::to_string(column) + " in:\n" + reader.error_text();
    return value.get_type() == fab::JSONValue::type_null ? "" : "the value is not null";
}

std::string traceToggleRefusesANegatedString()
{
    // Reaches the JSON reader through the controller. In {"start":-"Test0"} the colon is column 8,
    // the minus column 9 and the quote that cannot follow it column 10.
    ToggleInterface::ToggleZIVOController controller;
    const std::string errors = controller.initGuessFormat(R"({"start":-"Test0"})", nullptr).second;
    return errors.find("Error: Number has no integral part at line 0 column 10\n") != std::string::npos
               ? ""
               : "errors: " + errors;
}

// ---- Parameter values ----

std::string thirtyTwoBitReadRefused(const char* text)
{
    // Both reads have to throw OutOfRange; another kind of exception escapes and fails the test.
    // The value -18446744073709551615 is -(2^64 - 1), which wraps to 1 in 64 bits. A check made
    // after such a wrap would find that 1 fits both types and accept it.
    fab::Params params;
    params.set(std::string("p=") + text);
    const fab::Params::ConstParamRef ref(params, "p");
    // Preset to 5 so that a wrapped 1 in a failure message can only have come from the read.
    int asInt = 5;
    unsigned asUnsigned = 5;
    try {
        ref.get_value(asInt);
        return "read as int: " + std::to_string(asInt);
    } catch (const fab::Params::OutOfRange&) {
    }
    try {
        ref.get_value(asUnsigned);
        return "read as unsigned: " + std::to_string(asUnsigned);
    } catch (const fab::Params::OutOfRange&) {
    }
    return "";
}

// ---- FastRAM configuration ----

struct ConfigurationRead
{
    bool accepted;
    std::string errors;
    // Held by pointer so that the result can be returned by moving it, without the record itself
    // having to be movable.
    std::unique_ptr<FastRAM::BusMaster> record;
};

ConfigurationRead readConfiguration(const std::string& text)
{
    // A file of its own: the suite runs rows in parallel.
    std::string path = ::testing::TempDir() + "refused_input_XXXXXX";
    // mkstemp writes the unique name over the six X characters, so it needs the string's own
    // buffer. It also creates and opens the file, but only the name is wanted here, so the
    // descriptor is closed.
    const int fd = mkstemp(&path[0]);
    if (fd != -1)
        close(fd);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read. Binary mode keeps the line lengths exact, and the long-line cases
    // depend on them.
    std::ofstream(path, std::ios::binary) << text;
    ConfigurationRead read{false, "", std::make_unique<FastRAM::BusMaster>()};
    ::testing::internal::CaptureStderr();
    read.accepted = read.record->readConfiguration(path.c_str());
    // The capture spans just the read, so this holds the reader's own report and can be compared
    // as a whole.
    read.errors = ::testing::internal::GetCapturedStderr();
    std::remove(path.c_str());
    return read;
}

std::string longCommentIsIgnoredWhole()
{
    // The # and 254 spaces make 255 characters before the "+ 0 4000000". A reader that took lines
    // in pieces of 255 would see that tail as a command of its own and set the first enable word,
    // which has to stay 0.
    const ConfigurationRead read = readConfiguration("#" + std::string(254, ' ') + "+ 0 4000000\nM ALL\n");
    if (!read.accepted)
        return "refused: " + read.errors;
    return read.record->storage.enableMap[0].load() == 0 ? "" : "the comment's tail was applied";
}

std::string lineOf255BytesKeepsTheLineCount()
{
    std::string first = "+ 0 4000000";
    first.resize(255, ' ');
    const ConfigurationRead read = readConfiguration(first + "\nz\n");
    if (read.errors != "Error: FastRAM: Line 2, Unrecognised code 'z'\n")
        return "errors: " + read.errors;
    if (read.accepted)
        return "accepted";
    // The file is refused for its second line, yet the first one stays applied: the word is 1
    // here, while the same command inside a comment leaves it 0.
    return read.record->storage.enableMap[0].load() == 1 ? "" : "the long line was not applied";
}

// ---- Slave memory restore ----

struct CheckpointedSlave
{
    CheckpointedSlave() : checkpoint(&component, &bench.control, 0, bench.slave)
    {
        bench.memory();
        events.attach(component.trace);
    }
    // Without a message this is empty, so a search for a complaint fails and no call is made to
    // back() on an empty list.
    std::string lastMessage() const { return events.messages.empty() ? "" : events.messages.back(); }
    unsigned regionCount()
    {
        // The handle carries the position of the walk from call to call; the loop ends when no
        // further region is found.
        const unsigned handle = bench.control.getRegionIterHandle();
        pv::PVBusSlaveRegionInfo info;
        unsigned count = 0;
        while (bench.control.getNextRegionInfo(handle, &info))
            ++count;
        return count;
    }

    // The order of these members matters: the checkpoint is built from the component and the
    // bench, so both must be constructed before it and destroyed after it.
    slave_test::Bench bench;
    halvane_test::TracedComponent component;
    PVBusSlaveMemoryCP checkpoint;
    halvane_test::EventRecorder events;
};

// Saves a slave with a word at each address, lets `corrupt` edit the files, and restores
// into a fresh slave: the restore must fail with `complaint` and leave no storage.
template <typename Corrupt>
std::string failedSlaveRestore(std::initializer_list<uint64_t> addresses, Corrupt corrupt, const char* complaint)
{
    halvane_test::ScratchDirectory directory;
    // The same store serves the save and the restore, so the restore reads the files as edited in
    // between.
    zav::ZAVStreamInterface store(directory.path(), "cp");
    {
        // The saving slave is gone at the end of this scope, so the restore has only the files to
        // work from.
        CheckpointedSlave saved;
        for (const uint64_t address : addresses)
            saved.bench.master.write32(address, 0x5A5A5A5A);
        if (!saved.checkpoint.saveState(&store))
            return "not saved";
    }
    if (!corrupt(directory))
        return "not corrupted";
    CheckpointedSlave restored;
    if (restored.checkpoint.restoreState(&store))
        return "restored";
    if (restored.lastMessage().find(complaint) == std::string::npos)
        return "message: " + restored.lastMessage();
    // The complaint alone is not enough: a restore that made regions before it failed would leave
    // a count above 0.
    return restored.regionCount() == 0 ? "" : "the failed restore left storage behind";
}

std::string shortDataStreamLeavesTheSlaveAsItWas()
{
    return failedSlaveRestore(
        {0x1000},
        [](const halvane_test::ScratchDirectory& directory) {
            // The saved region is 4096 bytes long, so a data file of 100 bytes runs out part of
            // the way through it.
            halvane_test::write_file(directory.file("cp-data"), std::string(100, 'x'));
            return true;
        },
        "Couldn't read from data stream");
}

std::string regionsOverlappingAtTheTopOfTheSpaceAreRefused()
{
    // The lower region is stretched to end at 2^64, over the upper one.
    return failedSlaveRestore(
        {0xFFFFFFFFFFFFD000, 0xFFFFFFFFFFFFF000},
        [](const halvane_test::ScratchDirectory& directory) {
            // 12288 is 0x3000, and 0xFFFFFFFFFFFFD000 + 0x3000 wraps to 0 in 64 bits. A plain
            // comparison of that end with the start of the upper region would see no overlap.
            return halvane_test::edit_file(directory.file("cp-root"), "\"size\" : 4096", "\"size\" : 12288");
        },
        "overlaps the one before it");
}

// ---- Exclusive monitor restore ----

std::string failedMonitorRestoreChangesNoRecord()
{
    using Engine = pv::ExclusiveMonitor::Impl;
    // Restoring is all or nothing. The first two records in the file stay readable, so a restore
    // that stored records as it read them would leave masters 1 and 2 in the target before failing
    // on the third.
    halvane_test::ScratchDirectory directory;
    zav::ZAVStreamInterface store(directory.path(), "cp");
    halvane_test::TracedComponent component;
    {
        Engine source(nullptr, pv::ExclusiveMonitor::Config());
        source.loadExclusive(1, pv::PAS_SECURE, 0x1000, pv::ACCESS_32_BITS, 0, 0);
        source.loadExclusive(2, pv::PAS_NON_SECURE, 0x2000, pv::ACCESS_64_BITS, 0, 0);
        pv::ExclusiveMonitorCheckpointInterface checkpoint(&component, &source);
        if (!checkpoint.saveState(&store))
            return "not saved";
    }
    // The third record is the first one saved open; its address becomes unreadable.
    if (!halvane_test::edit_file(directory.file("cp-root"), "\"address\" : 0", "\"address\" : \"x\""))
        return "not corrupted";

    Engine target(nullptr, pv::ExclusiveMonitor::Config());
    // Gives the target a record unlike the saved ones in master, address and width, so an
    // overwrite can be told from the old state.
    target.loadExclusive(9, pv::PAS_NON_SECURE, 0x80, pv::ACCESS_8_BITS, 0, 0);
    const uint32_t evictId = target.getNextEvictId();
    pv::ExclusiveMonitorCheckpointInterface checkpoint(&component, &target);
    if (checkpoint.restoreState(&store))
        return "restored";
    // Record 0 holds the access of master 9 and is closed; the other seven must still be open with
    // master and address 0.
    for (uint32_t i = 0; i < 8; ++i) {
        const auto& record = target.getMonitor(i);
        const bool asBefore = i == 0 ? !record.is_open && record.master_id == 9 && record.address == 0x80 &&
                                           record.space == pv::PAS_NON_SECURE && record.width == pv::ACCESS_8_BITS
                                     : record.is_open && record.master_id == 0 && record.address == 0;
        if (!asBefore)
            return "record " + std::to_string(i) + " now holds master " + std::to_string(record.master_id) +
                   " at " + std::to_string(record.address);
    }
    // The active count and the next evict id are compared apart from the records, since a restore
    // could change them and leave the records alone.
    return target.getActiveCount() == 1 && target.getNextEvictId() == evictId ? "" : "the counts changed";
}

// Each JSON column is where reading had to stop: "fals5" breaks at the 5 in column 4, "[0x]" at
// the bracket in column 3, and "0x" at its end, column 2. In the glob row the set [+--] is a range
// from + to -, and the comma lies between them in ASCII.
const Row rows[] = {
    {"JsonMinusBeforeAString", [] { return jsonRefused(R"(-"x")", "Number has no integral part", 1); }},
    {"JsonBrokenFalseBeforeANumber", [] { return jsonRefused("fals5", "Invalid value", 4); }},
    {"JsonBrokenNullBeforeAHexNumber", [] { return jsonRefused("nul0x10", "Invalid value", 3); }},
    {"JsonBrokenObjectBeforeAnArray", [] { return jsonRefused("{[1]", "Invalid string", 1); }},
    {"JsonLeadingZeroBeforeAnArray",
     [] { return jsonRefused("01[2]", "Invalid non-zero number with leading zero", 2); }},
    {"JsonHexPrefixWithoutDigits", [] { return jsonRefused("0x", "Hexadecimal number has no digits", 2); }},
    {"JsonHexPrefixWithoutDigitsInAnArray",
     [] { return jsonRefused("[0x]", "Hexadecimal number has no digits", 3); }},
    {"JsonBrokenEscapeBeforeTheClosingQuote",
     [] { return jsonRefused(R"("f\u0")", "\\u must be followed by 4 hex digits in the range 0000-00FF", 5); }},
    {"TraceToggleNegatedString", traceToggleRefusesANegatedString},
    {"ParamNegatedLargestDecimal", [] { return thirtyTwoBitReadRefused("-18446744073709551615"); }},
    {"ParamNegatedLargestHex", [] { return thirtyTwoBitReadRefused("-0xFFFFFFFFFFFFFFFF"); }},
    {"GlobRangeEndingInMinus",
     [] { return GlobStyleMatch("[+--]", ",") ? std::string() : std::string("',' not matched"); }},
    {"FastRAMLongComment", longCommentIsIgnoredWhole},
    {"FastRAMLineOf255Bytes", lineOf255BytesKeepsTheLineCount},
    {"SlaveRestoreShortData", shortDataStreamLeavesTheSlaveAsItWas},
    {"SlaveRestoreOverlapAtTheTop", regionsOverlappingAtTheTopOfTheSpaceAreRefused},
    {"MonitorRestorePartlyBroken", failedMonitorRestoreChangesNoRecord},
};

class RefusedInput : public ::testing::TestWithParam<Row>
{
};

TEST_P(RefusedInput, GetsTheSoundResult)
{
    // The empty string is the pass; any other answer appears in the failure as the reason.
    EXPECT_EQ(GetParam().check(), "");
}

// Names each instance after its row, so one case can be picked with a filter such as
// Rows/RefusedInput.GetsTheSoundResult/GlobRangeEndingInMinus.
INSTANTIATE_TEST_SUITE_P(Rows, RefusedInput, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
