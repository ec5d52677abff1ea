// Frames from a producer thread to a consumer thread through the back ends' FrameRing,
// for 64-, 1514- and 65,536-byte frames, against a mutex-guarded queue of vectors holding
// about as many bytes. The benchmark thread is the consumer; "allocs" counts heap
// allocations per frame on both threads once warmed up (the ring: none).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Components/networking/Backends/FrameRing.h"
#include "bench/AllocationCounter.h"

namespace {

// What the reference queue holds at most: the ring's capacity.
constexpr size_t QueueBytes = FrameRing::RingSize;

class LockedQueue
{
public:
    explicit LockedQueue(size_t frameSize) : limit(std::max<size_t>(2, QueueBytes / frameSize)) {}

    bool add(const uint8_t* data, size_t length)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (frames.size() >= limit)
            return false;
        frames.emplace_back(data, data + length);
        return true;
    }
    bool take(std::vector<uint8_t>& frame)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (frames.empty())
            return false;
        frame = std::move(frames.front());
        frames.pop_front();
        return true;
    }

private:
    std::mutex mutex;
    std::deque<std::vector<uint8_t>> frames;
    size_t limit;
};

// Produces frames of one size until told to stop.
template <class Add>
class Producer
{
public:
    Producer(size_t size, Add add) : frame(size, 0x5A), thread([this, add] {
        while (!stop.load(std::memory_order_relaxed))
            if (!add(frame.data(), frame.size()))
                std::this_thread::yield();
    })
    {
    }
    ~Producer()
    {
        stop = true;
        thread.join();
    }

private:
    std::vector<uint8_t> frame;
    std::atomic<bool> stop{false};
    std::thread thread;
};

void report(benchmark::State& state, size_t size)
{
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations() * size));
}

void BM_FrameRing(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    FrameRing ring;
    Producer<std::function<bool(const uint8_t*, size_t)>> producer(
        size, [&ring](const uint8_t* data, size_t length) { return ring.add(data, int64_t(length)); });
    uint64_t checksum = 0;
    auto takeOne = [&] {
        const uint8_t* data;
        uint32_t length;
        while (!ring.front(data, length))
            std::this_thread::yield();
        checksum += data[length - 1];
        ring.release();
    };
    // Warm-up: the producer fills the ring once, so that every block is allocated.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 0; i < 20000; ++i)
        takeOne();
    {
        AllocationCounter allocations(state);
        for (auto _ : state)
            takeOne();
    }
    benchmark::DoNotOptimize(checksum);
    report(state, size);
}

void BM_MutexQueueOfVectors(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    LockedQueue queue(size);
    Producer<std::function<bool(const uint8_t*, size_t)>> producer(
        size, [&queue](const uint8_t* data, size_t length) { return queue.add(data, length); });
    std::vector<uint8_t> frame;
    uint64_t checksum = 0;
    auto takeOne = [&] {
        while (!queue.take(frame))
            std::this_thread::yield();
        checksum += frame.back();
    };
    for (int i = 0; i < 20000; ++i)
        takeOne();
    {
        AllocationCounter allocations(state);
        for (auto _ : state)
            takeOne();
    }
    benchmark::DoNotOptimize(checksum);
    report(state, size);
}

BENCHMARK(BM_FrameRing)->Arg(64)->Arg(1514)->Arg(65536)->UseRealTime();
BENCHMARK(BM_MutexQueueOfVectors)->Arg(64)->Arg(1514)->Arg(65536)->UseRealTime();

}  // namespace
