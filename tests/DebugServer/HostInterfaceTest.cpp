// The embedding program's side of remote debugging: target descriptions for port-map
// records, console input, and the callback object that ignores everything.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "DebugServer/HostInterface.h"

using namespace vadedi;
using namespace VESKIPCRemoteConnection;

namespace {

TEST(HostInterface, ARegisteredTargetIsDescribedWhole)
{
    HostInterface host;
    host.addTargetInfo(VESKTargetInfo_t(3, "Core", "top.core", "2.1", "a core", "Core", 9, true, 0, "sys", 1, "d", true));
    VESKTargetInfo_t info;
    host.getTargetInfo(InstanceRecord("Other", "top.core", "7000"), info);
    EXPECT_EQ(info.id, 3u);
    EXPECT_STREQ(info.targetName, "Core");
    EXPECT_STREQ(info.version, "2.1");
    EXPECT_EQ(info.numberOfParameters, 9u);
    EXPECT_TRUE(info.canRunInBackground);
}

TEST(HostInterface, AnUnknownTargetGetsTheRecordsNamesAndKeepsTheRest)
{
    HostInterface host;
    VESKTargetInfo_t info;
    info.numberOfParameters = 7;
    const std::string longType(2000, 't');
    host.getTargetInfo(InstanceRecord(longType, "top.dma", "7001"), info);
    EXPECT_EQ(std::string(info.targetName), std::string(1023, 't'));
    EXPECT_STREQ(info.instanceName, "top.dma");
    EXPECT_EQ(info.numberOfParameters, 7u);
}

// Console input read from `text` as standard input would give it.
class ConsoleInput : public ::testing::Test
{
protected:
    void feed(const std::string& text)
    {
        text_ = text;
        input_.reset(fmemopen(&text_[0], text_.size(), "r"));
        ASSERT_NE(input_, nullptr);
        wrapper_ = std::make_unique<VESKIPCRemoteConnection::VESKWrapperHostInterface>(nullptr, input_.get());
    }

    // What one request delivers: the buffer up to and with its zero, and the count.
    std::pair<std::string, uint32_t> request(uint32_t count, uint32_t stream = 0)
    {
        std::string buffer(count + 4, '#');
        uint32_t actual = 99;
        wrapper_->internalAppliInput(stream, count, &actual, &buffer[0]);
        const std::size_t zero = buffer.find('\0');
        return {zero == std::string::npos ? buffer : buffer.substr(0, zero + 1), actual};
    }

private:
    struct Closer
    {
        void operator()(FILE* file) const { std::fclose(file); }
    };
    std::string text_;
    std::unique_ptr<FILE, Closer> input_;
    std::unique_ptr<VESKIPCRemoteConnection::VESKWrapperHostInterface> wrapper_;
};

using Delivered = std::pair<std::string, uint32_t>;

TEST_F(ConsoleInput, ALineComesWithItsLineEndAndAZero)
{
    feed("abc\n");
    EXPECT_EQ(request(10), Delivered(std::string("abc\n\0", 5), 4));
    EXPECT_EQ(request(10), Delivered(std::string("\0", 1), 0));
}

TEST_F(ConsoleInput, ALongLineIsCutAndTheNextLineStillArrives)
{
    feed("abcdefgh\nxy\n");
    EXPECT_EQ(request(5), Delivered(std::string("abc\n\0", 5), 4));
    EXPECT_EQ(request(5), Delivered(std::string("xy\n\0", 4), 3));
}

TEST_F(ConsoleInput, ALineThatFillsTheBufferCountsItsLineEnd)
{
    feed("abcd\n");
    EXPECT_EQ(request(5), Delivered(std::string("abcd\0", 5), 5));
}

TEST_F(ConsoleInput, ALastLineWithoutLineEndKeepsItsCharacters)
{
    feed("abc");
    EXPECT_EQ(request(10), Delivered(std::string("abc\0", 4), 3));
}

TEST_F(ConsoleInput, OtherStreamsReadNothing)
{
    feed("abc\n");
    EXPECT_EQ(request(10, 1).second, 0u);
    EXPECT_EQ(request(10), Delivered(std::string("abc\n\0", 5), 4));
}

TEST(VESKWrapperHostInterface, ReferenceCountsAndApplicationsAreAcceptedAsTheyAre)
{
    VESKIPCRemoteConnection::VESKWrapperHostInterface wrapper(nullptr);
    unsigned short count = 5;
    EXPECT_EQ(wrapper.VESKXfaceAddRef(&count), VESK_STATUS_OK);
    EXPECT_EQ(wrapper.VESKXfaceRelease(&count), VESK_STATUS_OK);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(wrapper.VESKExecSetApplication("image.elf"), VESK_STATUS_OK);
}

TEST(VESKCallback, AnswersOnlyItsOwnInterfaceAtRevisionZero)
{
    VESKCallback callback;
    uint32_t revision = 7;
    EXPECT_EQ(callback.ObtainInterface("vadedi.VESKCallbackObj2", 0, &revision), &callback);
    EXPECT_EQ(revision, 0u);
    EXPECT_EQ(callback.ObtainInterface("vadedi.VESKCallbackObj2", 1, nullptr), nullptr);
    EXPECT_EQ(callback.ObtainInterface("vadedi.VESK2", 0, nullptr), nullptr);
    uint32_t actual = 9;
    callback.appliOutput(1, 5, &actual, "hello");
    EXPECT_EQ(actual, 0u);
}

}  // namespace
