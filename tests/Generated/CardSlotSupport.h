#pragma once

// One card slot as the board builds it: a card interface whose "mmc_m" drives an SD card
// over a real image file, a 1 MHz card clock, probes on both interrupt lines and on the
// presence output, and a bus master on the interface's register block.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "Framework/Components/Core/FABParams.h"
#include "Platform/Generated/Storage/MMC.h"
#include "Platform/Generated/Storage/MORAQ_MCI.h"
#include "Platform/Generated/Protocols/StateSignal_63.h"

#include "ClockTestSupport.h"
#include "Generated/RegisterBusMaster.h"
#include "OutputProbes.h"
#include "support/TestScheduler.h"

namespace card_test {

using namespace IoT_Halvane_2400_NMS;

// MCICommand values: the index with the enable bit and the response kind.
constexpr uint32_t NoResponse = 0x400;
constexpr uint32_t ShortResponse = 0x440;
constexpr uint32_t LongResponse = 0x4C0;

// A directory of its own under the temporary directory, removed with its files.
class ScratchDirectory
{
public:
    ScratchDirectory()
    {
        char pattern[] = "/tmp/halvane-card-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        path = made ? made : "/tmp";
    }
    ~ScratchDirectory()
    {
        for (const std::string& file : files)
            std::remove(file.c_str());
        ::rmdir(path.c_str());
    }
    // A file of `size` bytes, byte n being (n * 7 + n / 512) & 0xFF; sparse when `zeros`.
    std::string image(const std::string& name, uint64_t size, bool zeros = false)
    {
        const std::string file = path + "/" + name;
        files.push_back(file);
        std::FILE* out = std::fopen(file.c_str(), "wb");
        EXPECT_NE(out, nullptr);
        if (!out)
            return file;
        if (zeros) {
            EXPECT_EQ(::ftruncate(::fileno(out), off_t(size)), 0);
        } else {
            std::vector<uint8_t> chunk(1 << 16);
            for (uint64_t done = 0; done < size;) {
                const std::size_t count = std::size_t(std::min<uint64_t>(chunk.size(), size - done));
                for (std::size_t at = 0; at < count; ++at)
                    chunk[at] = uint8_t(((done + at) * 7 + (done + at) / 512) & 0xFF);
                std::fwrite(chunk.data(), 1, count, out);
                done += count;
            }
        }
        std::fclose(out);
        return file;
    }
    std::string name(const std::string& file)
    {
        files.push_back(path + "/" + file);
        return files.back();
    }

    std::string path;

private:
    std::vector<std::string> files;
};

inline std::vector<uint8_t> fileBytes(const std::string& file, uint64_t offset = 0, uint64_t count = ~uint64_t(0))
{
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    const uint64_t size = in ? uint64_t(in.tellg()) : 0;
    if (offset >= size)
        return {};
    std::vector<uint8_t> bytes(std::size_t(std::min(count, size - offset)));
    in.seekg(std::streamoff(offset));
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

inline fab::Params cardParams(std::initializer_list<std::pair<const char*, std::string>> values)
{
    fab::Params params;
    for (const auto& value : values)
        fab::Params::ParamRef(params, value.first) = value.second;
    return params;
}

class CardSlot
{
public:
    explicit CardSlot(const fab::Params& params)
        : card(MMC_GetFactory, scheduler, "platform.board.msd_mmc", params),
          mci(MORAQ_MCI_GetFactory, scheduler, "platform.board.msd_config")
    {
        presence.setValue.addBinding(fab::memberBinding(this, &CardSlot::onPresence));
        mci->findPort("mmc_m") >> card->findPort("mmc");
        presence >> card->findPort("card_present");
        clock.feed(card->findPort("clk_in"));
        probes.signal("MCIINTR", 0);
        probes.signal("MCIINTR", 1);
        card.start();
        mci.start();
    }

    // A command through MCIArgument and MCICommand; the new MCIStatus.
    uint32_t command(uint32_t commandValue, uint32_t argument = 0)
    {
        bus.write32(MCIArgument, argument);
        bus.write32(MCICommand, commandValue);
        return bus.read32(MCIStatus);
    }
    uint32_t response(unsigned word = 0) { return bus.read32(MCIResponse0 + 4 * word); }
    // Clears the command flags, as a driver does before the next command.
    void clearFlags() { bus.write32(MCIClear, 0x7FF); }
    // CMD0, CMD8, CMD55 + ACMD41, CMD2, CMD3 and CMD7: the card selected, in TRANSFER.
    void select()
    {
        command(NoResponse | 0);
        command(ShortResponse | 8, 0x1AA);
        command(ShortResponse | 55);
        command(ShortResponse | 41);
        command(LongResponse | 2);
        command(ShortResponse | 3);
        command(ShortResponse | 7);
        clearFlags();
    }
    // Reads one block of `bytes` through the FIFO.
    std::vector<uint8_t> drain(uint32_t bytes)
    {
        std::vector<uint8_t> data;
        for (uint32_t word = 0; word < (bytes + 3) / 4; ++word) {
            const uint32_t value = bus.read32(MCIFIFO);
            for (unsigned byte = 0; byte < 4 && data.size() < bytes; ++byte)
                data.push_back(uint8_t(value >> (8 * byte)));
        }
        return data;
    }
    void fill(const uint8_t* data, uint32_t bytes)
    {
        for (uint32_t at = 0; at < bytes; at += 4) {
            uint32_t word = 0;
            for (unsigned byte = 0; byte < 4 && at + byte < bytes; ++byte)
                word |= uint32_t(data[at + byte]) << (8 * byte);
            bus.write32(MCIFIFO, word);
        }
    }
    bool messaged(const std::string& text) const
    {
        for (const auto& message : card.messages)
            if (message.first.find(text) != std::string::npos)
                return true;
        return false;
    }

    halvane_test::TestScheduler scheduler;
    halvane_test::ClockFeed clock{1e6};
    halvane_test::BuiltComponent<Component__MMC> card;
    halvane_test::BuiltComponent<Component__MORAQ_MCI> mci;
    window_test::OutputProbes probes{*mci};
    register_test::BusMaster bus{mci->findPort("pvbus")};
    std::vector<fab::Signal::State> presented;

private:
    void onPresence(fab::Signal::State state) { presented.push_back(state); }

    StateSignal_63 presence;
};

}  // namespace card_test
