#include "Components/networking/Backends/FrameRing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

// GCC names ThreadSanitizer with a macro, clang as a feature.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HALVANE_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(HALVANE_THREAD_SANITIZER)
// ThreadSanitizer checks every byte copied and compared, some fifty times slower; the
// positions are handed over as often per frame with a tenth of the frames.
constexpr uint32_t Frames = 100000;
#else
constexpr uint32_t Frames = 1000000;
#endif

// A million frames of random lengths cross from a producer thread to a consumer thread
// and arrive complete, in order and byte for byte as sent.
TEST(FrameRingThreadsTest, MillionRandomFramesArriveInOrderByteForByte)
{
    constexpr uint32_t Largest = FrameRing::LargestFrame;
    // Frame n is the slice of `source` at a start and with a length drawn from one seed.
    std::vector<uint8_t> source(4 * Largest);
    std::mt19937 bytes(1);
    for (uint8_t& byte : source)
        byte = static_cast<uint8_t>(bytes());
    struct Slice
    {
        uint32_t start, length;
    };
    std::vector<Slice> slices(Frames);
    std::mt19937 draw(2);
    std::uniform_int_distribution<uint32_t> lengths(1, Largest);
    std::uniform_int_distribution<uint32_t> starts(0, 3 * Largest);
    for (Slice& slice : slices)
        slice = {starts(draw), lengths(draw)};

    FrameRing ring;
    std::thread producer([&] {
        for (const Slice& slice : slices)
            while (!ring.add(&source[slice.start], slice.length))
                std::this_thread::yield();
    });

    uint32_t received = 0, mismatches = 0;
    while (received < Frames) {
        const uint8_t* data;
        uint32_t length;
        if (!ring.front(data, length)) {
            std::this_thread::yield();
            continue;
        }
        const Slice& expected = slices[received];
        if (length != expected.length || std::memcmp(data, &source[expected.start], length) != 0) {
            if (mismatches++ < 5)
                ADD_FAILURE() << "frame " << received << ": length " << length << ", sent " << expected.length;
        }
        ring.release();
        ++received;
    }
    producer.join();
    EXPECT_EQ(0u, mismatches);
    EXPECT_TRUE(ring.empty());
}

}  // namespace
