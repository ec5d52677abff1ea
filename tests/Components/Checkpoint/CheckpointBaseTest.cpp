/*
 * Saves component state through a checkpoint into real files and restores it, with the stress on
 * what happens when something goes wrong. A test gives the checkpoint a body that serves both
 * directions: it opens a stream and names its members, and the running operation decides whether
 * they are written or read. The fixture builds such checkpoints for a mocked target, records their
 * events and messages, and keeps the files in a scratch directory that the tests can edit between
 * save and restore. Two promises run through the tests: a failed restore leaves the state as it
 * was, and a failed save leaves the earlier file as it was.
 */
#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"
#include "Framework/Components/Checkpoint/CPFileStreamStore.h"

#include "Components/CheckpointTestSupport.h"
#include "support/MockVESK.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using halvane_test::EventRecorder;
using halvane_test::read_file;
using halvane_test::ScratchDirectory;
using halvane_test::write_file;
using ::testing::_;
using ::testing::DoAll;
using ::testing::Return;
using ::testing::StrEq;

// A component's state with every kind of member, an array sized by the restore, and a
// nested object.
struct Device : cp::Serializable
{
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    int8_t i8 = 0;
    int16_t i16 = 0;
    int32_t i32 = 0;
    int64_t i64 = 0;
    double ratio = 0;
    bool enabled = false;
    std::string label;
    std::vector<double> samples;

    // Saving and restoring share this one list of members, so the two cannot drift apart. A null
    // name puts the members straight into the object that is already open; a real name wraps them
    // in an object of their own.
    void serializeState(const char* name, cp::SerializationInterface* s) override
    {
        if (name)
            s->start_object(name);
        s->field("u8", u8), s->field("u16", u16), s->field("u32", u32), s->field("u64", u64);
        s->field("i8", i8), s->field("i16", i16), s->field("i32", i32), s->field("i64", i64);
        s->field("ratio", ratio), s->field("enabled", enabled), s->field("label", label);
        // Carries the size both ways: a save passes in the current size, a restore gets back the
        // size that was saved.
        uint64_t count = samples.size();
        s->start_array("samples", &count);
        // Must come before the loop, which takes references to the elements. Without it a fresh
        // object with no samples would read none of the saved ones.
        if (!s->serializing())
            samples.resize(count);
        for (double& sample : samples)
            s->field(nullptr, sample);
        s->end_array("samples");
        if (name)
            s->end_object(name);
    }

    // Compares doubles exactly, so a number that loses its last digit on the way through the text
    // form fails the test.
    bool operator==(const Device& o) const
    {
        return u8 == o.u8 && u16 == o.u16 && u32 == o.u32 && u64 == o.u64 && i8 == o.i8 && i16 == o.i16 &&
               i32 == o.i32 && i64 == o.i64 && ratio == o.ratio && enabled == o.enabled && label == o.label &&
               samples == o.samples;
    }
};

// Fills each member with a value that is hard to write as text: the limits of the integer types,
// and characters that JSON must escape.
Device busy_device()
{
    Device d;
    d.u8 = 255, d.u16 = 65535, d.u32 = 4294967295u, d.u64 = std::numeric_limits<uint64_t>::max();
    d.i8 = -128, d.i16 = -32768, d.i32 = std::numeric_limits<int32_t>::min();
    d.i64 = std::numeric_limits<int64_t>::min();
    // The label holds a quote, a backslash, a tab, a control byte and a byte above 127. The space
    // after \x01 ends that escape; without it the following e would be read as another hex digit.
    d.ratio = 0.1, d.enabled = true, d.label = "quote\" backslash\\ tab\t byte\x01 e\xe9";
    // These need care in text form: the smallest positive double, whole numbers beyond 2^53 and a
    // third, which has no short decimal form. 3.0 must come back as a double even if it is written
    // like an integer.
    d.samples = {-2.5, 1e300, 5e-324, 9007199254740993.0, 3.0, 1.0 / 3, -9223372036854775808.0};
    return d;
}

// A checkpoint whose state() is given by the test.
class TestCheckpoint : public cp::BaseCheckpoint
{
public:
    using Body = std::function<void(TestCheckpoint&)>;

    // The component may be null; tests use that for a checkpoint without a target.
    TestCheckpoint(vadedi::CAInterface* component, Body body_) : cp::BaseCheckpoint(component), body(std::move(body_))
    {
    }
    // Hands the body the checkpoint itself, so it can open streams and ask whether it is saving or
    // restoring.
    void state() override { body(*this); }

    using cp::BaseCheckpoint::current_stream;
    using cp::BaseCheckpoint::open_stream;
    using cp::BaseCheckpoint::operation;

    Body body;
};

// The usual state(): the owner's members in the stream "root".
TestCheckpoint::Body serialize(cp::Serializable& owner)
{
    // The owner is captured by reference, so it must outlive every save and restore made with this
    // body.
    return [&owner](TestCheckpoint& c) { owner.serializeState(nullptr, c.open_stream("root")); };
}

class CheckpointBaseTest : public ::testing::Test
{
protected:
    CheckpointBaseTest()
    {
        // The target answers the interface query with itself and gives its name as "x". That name
        // is what the saved files carry as their component.
        ON_CALL(target, ObtainInterface(StrEq("vadedi.VESK2"), 0, _)).WillByDefault(Return(&target));
        ON_CALL(target, VESKGetTargetInfo(_)).WillByDefault([](vadedi::VESKTargetInfo_t* info) {
            std::strcpy(info->targetName, "x");
            return vadedi::VESK_STATUS_OK;
        });
    }

    // A checkpoint of the component "x", its events recorded; it lives until the test ends.
    TestCheckpoint& checkpoint(TestCheckpoint::Body body)
    {
        // Each entry is allocated on its own, so the returned reference stays good when the vector
        // grows with later checkpoints.
        made.push_back(std::make_unique<Checkpointed>(&target, std::move(body)));
        events.attach(made.back()->component.trace);
        return made.back()->checkpoint;
    }

    bool save(cp::CheckpointInterface& c, const char* prefix = "dev")
    {
        // A new store for each call: save and restore share nothing but the files in the
        // directory.
        zav::ZAVStreamInterface store(directory.path(), prefix);
        return c.saveState(&store);
    }

    bool restore(cp::CheckpointInterface& c, const char* prefix = "dev")
    {
        zav::ZAVStreamInterface store(directory.path(), prefix);
        return c.restoreState(&store);
    }

    // The file of a stream is named by the store's prefix, a dash and the stream name.
    std::string root() const { return directory.file("dev-root"); }

    // Keeps a component and its checkpoint together. The component is declared first because the
    // checkpoint is constructed with its address, and it is destroyed last for the same reason.
    struct Checkpointed
    {
        Checkpointed(vadedi::CAInterface* target, TestCheckpoint::Body body)
            : component(target), checkpoint(&component, std::move(body))
        {
        }
        halvane_test::TracedComponent component;
        TestCheckpoint checkpoint;
    };

    ::testing::NiceMock<halvane_test::MockVESK> target;
    ScratchDirectory directory;
    // What the store reports of the streams it refuses or cannot write.
    halvane_test::StoreReports reports;
    EventRecorder events;
    // Declared last, so the checkpoints and their components are destroyed before the recorder,
    // the directory and the target they work with.
    std::vector<std::unique_ptr<Checkpointed>> made;
};

TEST_F(CheckpointBaseTest, SaveWritesComponentAndVersionFirstAndTheOtherMembersInNameOrder)
{
    uint32_t a = 2, b = 3;
    TestCheckpoint& c = checkpoint([&](TestCheckpoint& cp) {
        cp::SerializationInterface* s = cp.open_stream("root");
        // Written as b, then a, to show that the order in the file comes from the names and not
        // from the calls.
        s->field("b", b);
        s->field("a", a);
    });
    ASSERT_TRUE(save(c));
    EXPECT_EQ(read_file(root()), "{\n"
                                 "    \"component\" : \"x\",\n"
                                 "    \"version\" : [1, 0, 0],\n"
                                 "    \"a\" : 2,\n"
                                 "    \"b\" : 3,\n"
                                 "    \"preconditions\" : {\n"
                                 "    }\n"
                                 "}");
    EXPECT_EQ(events.events, (std::vector<std::string>{"CHECKPOINT_SAVE_START", "CHECKPOINT_SAVE_END"}));
    // The stream interface is valid during the operation alone, so the checkpoint must not keep it
    // afterwards.
    EXPECT_EQ(c.current_stream, nullptr);
}

TEST_F(CheckpointBaseTest, ARestoreIntoAFreshObjectReproducesEveryMember)
{
    Device saved = busy_device();
    TestCheckpoint& saving = checkpoint(serialize(saved));
    ASSERT_TRUE(save(saving));

    Device fresh;
    TestCheckpoint& restoring = checkpoint(serialize(fresh));
    ASSERT_TRUE(restore(restoring)) << ::testing::PrintToString(events.messages);
    EXPECT_TRUE(fresh == saved);
    // The operation still reads as a restore after the call has returned.
    EXPECT_EQ(restoring.operation, cp::BaseCheckpoint::OP_RESTORE);
}

TEST_F(CheckpointBaseTest, EverySavedFileIsReadByAStandardJsonTool)
{
    // Skipped and not failed where the tool is missing, since that says nothing about the file.
    if (std::system("command -v python3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not available";
    Device saved = busy_device();
    TestCheckpoint& c = checkpoint(serialize(saved));
    ASSERT_TRUE(save(c));
    const std::string command = "python3 -m json.tool '" + root() + "' >/dev/null";
    // The label's control byte and high byte make this a real check of the escaping, which the
    // project's own reader might accept in a looser form.
    EXPECT_EQ(std::system(command.c_str()), 0) << read_file(root());
}

TEST_F(CheckpointBaseTest, AnEditedHeaderFailsTheRestoreWithEachDifferenceAndChangesNothing)
{
    struct Case
    {
        const char* from;
        const char* to;
        // The complete list of messages in order, so an extra or missing report fails the case
        // too.
        std::vector<std::string> messages;
    };
    // "Expected" is the value in the file and "found" the one of the running component: editing
    // the version to 1, 9, 0 reports 9 against 0. A differing value is reported and followed by a
    // closing error, while a value of the wrong shape or a missing key gives a single error.
    const Case cases[] = {
        {"[1, 0, 0]", "[1, 9, 0]",
         {"version[1] is inconsistent: Expected 9, found 0", "Error: Checkpointing preconditions do not hold true"}},
        {"\"x\"", "\"y\"",
         {"component is inconsistent: Expected y, found x", "Error: Checkpointing preconditions do not hold true"}},
        {"[1, 0, 0]", "\"1.0.0\"", {"Error: tried to access value of type string as array"}},
        {"[1, 0, 0]", "[1, 0, 0, 4]",
         {R"(Error: end_array("version") called before all elements were consumed. 3items consumed but array has 4 elements)"}},
        {"\"preconditions\"", "\"other\"", {R"(Error: JSON object has no key "preconditions")"}},
    };
    Device saved = busy_device();
    TestCheckpoint& saving = checkpoint(serialize(saved));
    ASSERT_TRUE(save(saving));
    const std::string original = read_file(root());
    for (const Case& c : cases) {
        // Each case edits a clean copy, so the changes do not pile up.
        write_file(root(), original);
        ASSERT_TRUE(halvane_test::edit_file(root(), c.from, c.to)) << c.from;
        Device kept;
        kept.label = "kept";
        TestCheckpoint& restoring = checkpoint(serialize(kept));
        // Drops what earlier cases left in the shared recorder; the comparison below wants this
        // restore's messages alone.
        events.messages.clear();
        EXPECT_FALSE(restore(restoring)) << c.to;
        EXPECT_EQ(events.messages, c.messages) << c.to;
        EXPECT_EQ(kept.label, "kept") << c.to;
        EXPECT_TRUE(kept.samples.empty()) << c.to;
    }
}

TEST_F(CheckpointBaseTest, AStreamThatCannotBeReadOrParsedFailsTheRestore)
{
    struct Case
    {
        const char* title;
        const char* content;  // null: no file
        const char* message;
    };
    const Case cases[] = {
        {"no file", nullptr, "Error: Failed to read stream"},
        {"empty file", "", "Error: Error parsing JSON"},
        {"not JSON", "{\"component\" : ", "Error: Error parsing JSON"},
        {"not an object", "[1]", "Error: tried to access value of type array as object"},
    };
    for (const Case& c : cases) {
        // A directory of its own for each case, so that "no file" really finds none.
        ScratchDirectory fresh;
        if (c.content)
            write_file(fresh.file("dev-root"), c.content);
        Device kept;
        TestCheckpoint& restoring = checkpoint(serialize(kept));
        events.clear();
        zav::ZAVStreamInterface store(fresh.path(), "dev");
        EXPECT_FALSE(restoring.restoreState(&store)) << c.title;
        EXPECT_EQ(events.messages, std::vector<std::string>{c.message}) << c.title;
        // The end event follows the message even though the restore failed, so a listener can pair
        // each start with an end.
        EXPECT_EQ(events.events, (std::vector<std::string>{"CHECKPOINT_RESTORE_START", "CHECKPOINT_MESSAGE",
                                                           "CHECKPOINT_RESTORE_END"}))
            << c.title;
    }
}

TEST_F(CheckpointBaseTest, ARestoreThatFailsPartWayLeavesTheWholeStateAsItWas)
{
    Device saved = busy_device();
    TestCheckpoint& saving = checkpoint(serialize(saved));
    ASSERT_TRUE(save(saving));
    // The device reads "samples" last, after every other member has been restored and
    // the array resized; its first element is now of the wrong kind.
    ASSERT_TRUE(halvane_test::edit_file(root(), "[-2.5,", "[\"bad\","));

    // Differs from the saved device in members read early and in the array size. When the bad
    // sample is met, u8 has already gone from 1 to 255 and the array from one element to seven, so
    // both must be undone.
    Device before;
    before.u8 = 1, before.label = "before", before.samples = {7.0};
    Device device = before;
    TestCheckpoint& restoring = checkpoint(serialize(device));
    EXPECT_FALSE(restore(restoring));
    EXPECT_EQ(events.messages,
              std::vector<std::string>{"Error: tried to access value of type string as floating point"});
    EXPECT_TRUE(device == before);
}

// Also a raw stream of several MiB moved a page at a time, as a memory's: the state kept
// for the rollback holds it in several blocks.
TEST_F(CheckpointBaseTest, RawStreamsAreRolledBackWithTheJsonMembers)
{
    // Two and a half MiB plus 3 bytes: moved 4096 at a time this takes 640 full pieces and one of
    // 3, so the short last piece is covered as well.
    std::string large((size_t(5) << 19) + 3, '\0');
    // The bytes vary with their position, so blocks put back in the wrong order or at the wrong
    // place would show.
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = char(i * 2654435761u >> 13);
    const struct
    {
        std::string original;
        uint32_t piece;  // the most bytes one call moves
    } cases[] = {{"original", 0x7FFFFFFE}, {large, 4096}};
    for (const auto& k : cases) {
        // The working copy that the body saves from and restores into; the case keeps its own for
        // the comparison.
        std::string blob = k.original;
        uint32_t after = 0;
        TestCheckpoint& c = checkpoint([&](TestCheckpoint& cp) {
            cp::SerializationInterface* s = cp.open_stream("root");
            uint32_t size = static_cast<uint32_t>(blob.size());
            // The size goes first, because a restore must know it before it can make room for the
            // raw bytes.
            s->field("size", size);
            const bool saving = cp.operation == cp::BaseCheckpoint::OP_SAVE;
            const int data = cp.current_stream->openStream(
                "data", saving ? cp::StreamInterface::MODE_WRITE : cp::StreamInterface::MODE_READ);
            // Resizing may move the string's storage, so it has to happen before the pointer below
            // is taken.
            if (!saving)
                blob.resize(size);
            auto* bytes = reinterpret_cast<unsigned char*>(&blob[0]);
            bool moved = true;
            for (uint32_t at = 0; moved && at < size; at += k.piece) {
                // The last piece is cut to what is left, and a piece larger than the whole moves
                // everything in one call.
                const uint32_t count = std::min(k.piece, size - at);
                moved = saving ? cp::writeBuf(cp.current_stream, data, bytes + at, count)
                               : cp::readBuf(cp.current_stream, data, bytes + at, count);
            }
            // Closed before the failure is thrown, so the stream is not left open on either path.
            cp.current_stream->closeStream(data);
            if (!moved)
                throw std::runtime_error("data stream failed");
            // Read after the raw bytes on purpose: a failure here comes when the blob has already
            // been overwritten.
            s->field("after", after);
        });
        // The file gets 11 bytes, a size different from both originals, so the rollback has to
        // bring back the length as well as the content.
        blob = "saved bytes";
        ASSERT_TRUE(save(c));
        EXPECT_EQ(read_file(directory.file("dev-data")), "saved bytes");

        // A negative number cannot go into the unsigned member, which makes the restore fail at
        // its very last step.
        ASSERT_TRUE(halvane_test::edit_file(root(), "\"after\" : 0", "\"after\" : -1"));
        blob = k.original;
        EXPECT_FALSE(restore(c));
        EXPECT_TRUE(blob == k.original) << k.original.size();
        EXPECT_EQ(events.messages.back(), "Error: Value -1 is too small for uint32");
    }
}

TEST_F(CheckpointBaseTest, AFailedSaveWritesNoJsonStreamAndKeepsTheEarlierFile)
{
    // Stands for a file from an earlier save. Its content need not be a checkpoint, since it is
    // only compared afterwards.
    write_file(root(), "earlier");
    struct Case
    {
        const char* title;
        TestCheckpoint::Body body;
        const char* message;
    };
    const Case cases[] = {
        {"serialisation error half-way",
         [](TestCheckpoint& cp) {
             uint32_t a = 1;
             // One member is already recorded when the exception comes, yet nothing of it may
             // reach the file.
             cp.open_stream("root")->field("a", a);
             throw fab::JSONValue::SerializationException("broken");
         },
         "Error: broken"},
        {"other exception",
         [](TestCheckpoint& cp) {
             cp.open_stream("root");
             throw std::runtime_error("Couldn't write to data stream");
         },
         "Error: Couldn't write to data stream"},
        {"stream opened twice",
         [](TestCheckpoint& cp) { cp.open_stream("root"), cp.open_stream("root"); },
         R"(Error: Stream "root" is already open)"},
        {"number without a JSON form",
         [](TestCheckpoint& cp) {
             // JSON has no way to write infinity, so the save must fail and name the stream and
             // the member.
             double infinite = std::numeric_limits<double>::infinity();
             cp.open_stream("root")->field("d", infinite);
         },
         R"(Error: Stream "root": member d holds inf, which has no JSON form)"},
        {"member name that cannot be written",
         [](TestCheckpoint& cp) {
             cp.open_stream("root")->start_object("a\"b");
             // A second stream with nothing wrong in it. It must not be written either, or the
             // directory would hold a part of a failed save.
             cp.open_stream("other");
         },
         R"(Error: Stream "root": member name "a"b" holds characters that cannot be written)"},
        {"stream name the store refuses", [](TestCheckpoint& cp) { cp.open_stream("Root"); },
         R"(Error: Failed to write stream "Root")"},
    };
    for (const Case& c : cases) {
        TestCheckpoint& failing = checkpoint(c.body);
        events.clear();
        EXPECT_FALSE(save(failing)) << c.title;
        EXPECT_EQ(events.messages, std::vector<std::string>{c.message}) << c.title;
        EXPECT_EQ(events.events.back(), "CHECKPOINT_SAVE_END") << c.title;
        // No other entry may appear, which also rules out a half-written or temporary file left
        // behind.
        EXPECT_EQ(directory.entries(), std::vector<std::string>{"dev-root"}) << c.title;
        EXPECT_EQ(read_file(root()), "earlier") << c.title;
        EXPECT_EQ(failing.current_stream, nullptr) << c.title;
    }
}

TEST_F(CheckpointBaseTest, AStreamNameTheStoreRefusesCannotBeRestored)
{
    // The refused name is reported like a stream that cannot be read, the same message a missing
    // file gives.
    TestCheckpoint& c = checkpoint([](TestCheckpoint& cp) { cp.open_stream("Root"); });
    EXPECT_FALSE(restore(c));
    EXPECT_EQ(events.messages.front(), "Error: Failed to read stream");
}

TEST_F(CheckpointBaseTest, WithoutDebugTargetInfoTheComponentNameIsEmptyOnBothSides)
{
    Device saved = busy_device();
    // Built directly and not through the fixture, which would give it a component with the name
    // "x".
    TestCheckpoint nameless(nullptr, serialize(saved));
    ASSERT_TRUE(save(nameless));
    EXPECT_NE(read_file(root()).find("\"component\" : \"\","), std::string::npos);

    Device fresh;
    TestCheckpoint nameless_restore(nullptr, serialize(fresh));
    EXPECT_TRUE(restore(nameless_restore));
    EXPECT_TRUE(fresh == saved);

    TestCheckpoint& named = checkpoint(serialize(fresh));
    // The empty name is compared like any other, so a file saved without a name does not fit a
    // component that has one.
    EXPECT_FALSE(restore(named));
    EXPECT_EQ(events.messages.front(), "component is inconsistent: Expected , found x");
}

TEST_F(CheckpointBaseTest, AFailingTargetInfoGivesTheEmptyName)
{
    // An error status must give an empty name and not whatever the info structure happens to hold.
    EXPECT_CALL(target, VESKGetTargetInfo(_)).WillOnce(Return(vadedi::VESK_STATUS_GeneralError));
    TestCheckpoint c(&target, [](TestCheckpoint&) {});
    EXPECT_EQ(c.get_component_name(), "");
}

TEST_F(CheckpointBaseTest, InterfaceQueriesGoToTheComponent)
{
    TestCheckpoint c(&target, [](TestCheckpoint&) {});
    // The query returns what the component returns; without a component the answer is null.
    EXPECT_EQ(c.ObtainInterface("vadedi.VESK2", 0, nullptr), &target);
    TestCheckpoint detached(nullptr, [](TestCheckpoint&) {});
    EXPECT_EQ(detached.ObtainInterface("vadedi.VESK2", 0, nullptr), nullptr);
}

TEST_F(CheckpointBaseTest, MessagesAreCutToTheFieldSize)
{
    TestCheckpoint& c = checkpoint([](TestCheckpoint&) {});
    // Of 2000 characters 1023 arrive: a long message is shortened, not dropped or split into
    // several.
    c.report_message(std::string(2000, 'm').c_str());
    EXPECT_EQ(events.messages, std::vector<std::string>{std::string(1023, 'm')});
}

}  // namespace
