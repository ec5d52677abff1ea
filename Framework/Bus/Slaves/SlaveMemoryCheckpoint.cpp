#include "Framework/Bus/Slaves/SlaveMemoryCheckpoint.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace {

constexpr uint64_t LARGEST_PIECE = uint64_t(1) << 30;
constexpr size_t CHECK_PIECE = size_t(1) << 20;  // read at a time when checking the stream

std::string hex(uint64_t value)
{
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

void refuseNoStorage(uint64_t address, uint64_t limit)
{
    throw std::runtime_error("The slave has no storage for address " + hex(address) + " (limit " + hex(limit) +
                             ")");
}

// Moves a region piece by piece: each piece as far as one storage pointer serves (to the
// granule end the slave reports, 0 standing for the top of the space), at most the
// largest piece one stream call moves.
template <typename GetStorage, typename Move>
void copyRegion(uint64_t base, uint64_t size, GetStorage storageAt, Move move)
{
    uint64_t address = base;
    uint64_t remaining = size;
    while (remaining != 0) {
        unsigned long limit = 0;
        auto* storage = storageAt(address, &limit);
        if (!storage || (limit != 0 && limit <= address))
            refuseNoStorage(address, limit);
        const uint64_t room = limit - address;
        const uint64_t length = std::min({remaining, LARGEST_PIECE, room == 0 ? LARGEST_PIECE : room});
        move(storage, unsigned(length));
        address += length;
        remaining -= length;
    }
}

// The raw stream "data" of one operation, closed when it goes out of scope.
class DataStream
{
public:
    DataStream(cp::StreamInterface* store, cp::StreamInterface::StreamMode mode)
        : store_(store), handle_(store->openStream("data", mode))
    {
        if (handle_ == -1)
            throw std::runtime_error("Couldn't open data stream");
    }
    ~DataStream()
    {
        if (handle_ != -1)
            store_->closeStream(handle_);
    }
    DataStream(const DataStream&) = delete;
    DataStream& operator=(const DataStream&) = delete;

    int handle() const { return handle_; }
    // True when everything written is stored.
    bool close()
    {
        const int result = store_->closeStream(handle_);
        handle_ = -1;
        return result == 0;
    }

private:
    cp::StreamInterface* store_;
    int handle_;
};

void refuseShortData()
{
    throw std::runtime_error("Couldn't read from data stream\n");
}

}  // namespace

PVBusSlaveMemoryCP::PVBusSlaveMemoryCP(vadedi::CAInterface* componentInterface, pv::BusSlaveControl* port,
                                       uint64_t slaveSize)
    : cp::BaseCheckpoint(componentInterface), port_(port), slaveSize_(slaveSize)
{
}

PVBusSlaveMemoryCP::~PVBusSlaveMemoryCP() = default;

void PVBusSlaveMemoryCP::state()
{
    if (!port_)
        throw std::runtime_error("No control port of a bus slave to checkpoint");
    cp::SerializationInterface* root = open_stream("root");
    if (operation == OP_SAVE)
        save(*root);
    else
        restore(*root);
}

void PVBusSlaveMemoryCP::save(cp::SerializationInterface& root)
{
    DataStream data(current_stream, cp::StreamInterface::MODE_WRITE);
    std::vector<Region> regions;
    const unsigned handle = port_->getRegionIterHandle();
    pv::PVBusSlaveRegionInfo info;
    // The slave lists its pages in address order, one by one: those that follow each
    // other are saved as one region.
    while (port_->getNextRegionInfo(handle, &info)) {
        if (!regions.empty() && regions.back().base + regions.back().size == info.base)
            regions.back().size += info.limit - info.base;
        else
            regions.push_back(Region{info.base, info.limit - info.base});
    }
    uint64_t count = regions.size();
    root.start_array("regions", &count);
    for (Region& region : regions) {
        root.start_object(nullptr);
        root.field("base", region.base);
        // Held whole: a region of 4 GiB or more keeps its length.
        root.field("size", region.size);
        root.end_object(nullptr);
        copyRegion(
            region.base, region.size,
            [this](uint64_t address, unsigned long* limit) { return port_->getReadStorage(address, limit); },
            [this, &data](const unsigned char* storage, unsigned length) {
                if (!cp::writeBuf(current_stream, data.handle(), storage, length))
                    throw std::runtime_error("Couldn't write to data stream");
            });
    }
    root.end_array("regions");
    if (!data.close())
        throw std::runtime_error("Couldn't write to data stream");
}

void PVBusSlaveMemoryCP::checkFits(uint64_t count, const std::vector<Region>& regions) const
{
    if (slaveSize_ != 0 && count > slaveSize_)
        throw std::runtime_error("The checkpoint holds " + std::to_string(count) +
                                 " memory regions, more than a slave of " + hex(slaveSize_) + " bytes has");
    std::vector<Region> sorted = regions;
    std::sort(sorted.begin(), sorted.end(), [](const Region& a, const Region& b) { return a.base < b.base; });
    const uint64_t room = slaveSize_ != 0 ? slaveSize_ : ~uint64_t(0);
    uint64_t lastTaken = 0;  // the last byte of the regions checked so far
    bool anyTaken = false;
    for (const Region& region : sorted) {
        const bool beyond = slaveSize_ != 0 ? region.base > room || region.size > room - region.base
                                            : region.size != 0 && region.size - 1 > room - region.base;
        if (beyond)
            throw std::runtime_error("The checkpoint's memory region at " + hex(region.base) + " of " +
                                     hex(region.size) + " bytes does not fit " +
                                     (slaveSize_ != 0 ? "a slave of " + hex(slaveSize_) + " bytes"
                                                      : std::string("the address space")));
        if (region.size == 0)
            continue;
        if (anyTaken && region.base <= lastTaken)
            throw std::runtime_error("The checkpoint's memory region at " + hex(region.base) +
                                     " overlaps the one before it");
        // Inclusive, so a region that ends at the top of the space does not wrap to 0.
        lastTaken = region.base + (region.size - 1);
        anyTaken = true;
    }
}

std::vector<PVBusSlaveMemoryCP::Region> PVBusSlaveMemoryCP::readRegions(cp::SerializationInterface& root) const
{
    uint64_t count = 0;
    root.start_array("regions", &count);
    checkFits(count, {});
    std::vector<Region> regions;
    for (uint64_t i = 0; i < count; ++i) {
        Region region{0, 0};
        root.start_object(nullptr);
        root.field("base", region.base);
        root.field("size", region.size);
        root.end_object(nullptr);
        regions.push_back(region);
    }
    root.end_array("regions");
    checkFits(count, regions);
    return regions;
}

void PVBusSlaveMemoryCP::checkDataComplete(const std::vector<Region>& regions) const
{
    DataStream data(current_stream, cp::StreamInterface::MODE_READ);
    std::vector<unsigned char> scratch(CHECK_PIECE);
    for (const Region& region : regions)
        for (uint64_t left = region.size; left != 0;) {
            const unsigned length = unsigned(std::min<uint64_t>(left, scratch.size()));
            if (!cp::readBuf(current_stream, data.handle(), scratch.data(), length))
                refuseShortData();
            left -= length;
        }
}

void PVBusSlaveMemoryCP::restore(cp::SerializationInterface& root)
{
    const std::vector<Region> regions = readRegions(root);
    // The stream is read through once before any byte goes into the slave, so a short or
    // unreadable one leaves the slave as it was.
    checkDataComplete(regions);
    DataStream data(current_stream, cp::StreamInterface::MODE_READ);
    for (const Region& region : regions) {
        copyRegion(
            region.base, region.size,
            [this](uint64_t address, unsigned long* limit) { return port_->getWriteStorage(address, limit); },
            [this, &data](unsigned char* storage, unsigned length) {
                if (!cp::readBuf(current_stream, data.handle(), storage, length))
                    refuseShortData();
            });
    }
}
