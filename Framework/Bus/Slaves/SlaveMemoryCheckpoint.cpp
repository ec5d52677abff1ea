#include "Framework/Bus/Slaves/SlaveMemoryCheckpoint.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

#include "Framework/Base/Host/HostMemoryMap.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"

namespace {

constexpr uint64_t LARGEST_PIECE = uint64_t(1) << 30;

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

void refuseDataStream()
{
    throw std::runtime_error("Couldn't read from data stream\n");
}

// Reads what is left of the stream, up to the read that finds its end and passes the
// store's check of the stream.
void readToEnd(cp::StreamInterface* store, int handle)
{
    unsigned char rest[4096];
    int got;
    while ((got = store->readBuf(handle, rest, sizeof rest)) > 0) {
    }
    if (got < 0)
        refuseDataStream();
}

constexpr uint64_t STAGE_BLOCK = uint64_t(64) << 20;  // the most a block of a restore's new storage holds
constexpr uint64_t LARGE_PAGE = uint64_t(2) << 20;   // a host's large page, where it has them

uint64_t hostPageSize()
{
    static const uint64_t size = fab::mmap::getPageSize();
    return size;
}

// The next piece of a region from `offset` into it: whole host pages, at most a block of
// them; or else the bytes up to the next host page boundary or the region's end.
struct Piece
{
    uint64_t bytes;
    bool wholePages;
};
template <typename Region>
Piece pieceAt(const Region& region, uint64_t offset)
{
    const uint64_t page = hostPageSize();
    const uint64_t intoPage = (region.base + offset) & (page - 1);
    const uint64_t left = region.size - offset;
    if (intoPage != 0)
        return Piece{std::min(left, page - intoPage), false};
    if (left < page)
        return Piece{left, false};
    return Piece{std::min(left & ~(page - 1), STAGE_BLOCK), true};
}

// The bytes of a block of new storage for the pieces of whole pages from `offset` into
// region `first` on: as many as fit STAGE_BLOCK, looking at a bounded number of regions.
template <typename Regions>
uint64_t blockBytesFrom(const Regions& regions, size_t first, uint64_t offset)
{
    constexpr size_t LOOK_AHEAD = 16384;  // regions
    uint64_t bytes = 0;
    for (size_t i = first; i < regions.size() && i - first < LOOK_AHEAD; ++i, offset = 0)
        for (Piece piece{0, false}; offset < regions[i].size; offset += piece.bytes) {
            piece = pieceAt(regions[i], offset);
            if (piece.wholePages && bytes + piece.bytes > STAGE_BLOCK)
                return bytes;
            bytes += piece.wholePages ? piece.bytes : 0;
        }
    return bytes;
}

// Copies n bytes into the slave's storage at `address`, as its control port hands it out.
void copyInto(pv::BusSlaveControl& port, uint64_t address, uint64_t n, const unsigned char* from)
{
    copyRegion(
        address, n, [&port](uint64_t at, unsigned long* limit) { return port.getWriteStorage(at, limit); },
        [&from](unsigned char* storage, unsigned length) {
            std::memcpy(storage, from, length);
            from += length;
        });
}

// The new storage a restore reads a memory's bytes into before they reach the slave.
// Whole host pages go into blocks mapped one at a time as the bytes arrive, which the
// slave takes over; the bytes of pages a region covers in part are kept apart and copied
// into the slave's storage. What is not handed over is unmapped when it goes.
class Staging
{
public:
    Staging() = default;
    ~Staging()
    {
        for (const Block& block : blocks_)
            fab::mmap::unmap(block.at, block.bytes);
    }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

    // Where the whole pages of n bytes at `address` go: a new block, of blockBytes()
    // bytes at least, when they do not fit the last one.
    template <typename BlockBytes>
    unsigned char* placePages(uint64_t address, uint64_t n, BlockBytes blockBytes)
    {
        if (blocks_.empty() || blocks_.back().bytes - used_ < n) {
            const uint64_t bytes = std::max(n, blockBytes());
            auto* at = static_cast<unsigned char*>(fab::mmap::map(bytes, fab::mmap::ReadWrite));
            if (!at)
                throw std::runtime_error("No host memory for " + std::to_string(bytes) +
                                         " bytes of the checkpoint's memory");
            blocks_.push_back(Block{at, bytes});
            // As the slave's storage filled in bulk: in large pages where the host has them.
            if (bytes >= LARGE_PAGE)
                fab::mmap::advise(at, bytes, fab::mmap::HugePages);  // only a hint
            used_ = 0;
        }
        unsigned char* at = blocks_.back().at + used_;
        used_ += n;
        pages_.push_back(Placed{address, n, at});
        return at;
    }
    // Where the n bytes at `address`, in one page, go.
    unsigned char* placePart(uint64_t address, uint64_t n)
    {
        parts_.push_back(Part{address, n, partBytes_.size()});
        partBytes_.resize(partBytes_.size() + n);
        return partBytes_.data() + parts_.back().offset;
    }
    // Every piece into the slave: the blocks taken over whole by `slave`, or without one
    // copied into the storage the control port hands out.
    void handOver(pv::BusSlaveControl& port, pv::BusSlave* slave)
    {
        if (slave)
            blocks_.clear();
        for (const Placed& placed : pages_)
            if (slave)
                slave->adoptStorage(placed.address, placed.bytes, placed.at);
            else
                copyInto(port, placed.address, placed.bytes, placed.at);
        for (const Part& part : parts_)
            copyInto(port, part.address, part.bytes, partBytes_.data() + part.offset);
    }

private:
    struct Block
    {
        unsigned char* at;
        uint64_t bytes;
    };
    struct Placed
    {
        uint64_t address;
        uint64_t bytes;
        unsigned char* at;
    };
    struct Part
    {
        uint64_t address;
        uint64_t bytes;
        size_t offset;  // in partBytes_
    };
    std::vector<Block> blocks_;
    uint64_t used_ = 0;  // of the last block
    std::vector<Placed> pages_;
    std::vector<Part> parts_;
    std::vector<unsigned char> partBytes_;
};

}  // namespace

PVBusSlaveMemoryCP::PVBusSlaveMemoryCP(vadedi::CAInterface* componentInterface, pv::BusSlaveControl* port,
                                       uint64_t slaveSize, pv::BusSlave* slave)
    : cp::BaseCheckpoint(componentInterface), port_(port), slaveSize_(slaveSize), slave_(slave)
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
    std::vector<Region> regions = listRegions();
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

std::vector<PVBusSlaveMemoryCP::Region> PVBusSlaveMemoryCP::listRegions() const
{
    std::vector<Region> listed;
    const unsigned handle = port_->getRegionIterHandle();
    pv::PVBusSlaveRegionInfo info;
    while (port_->getNextRegionInfo(handle, &info))
        listed.push_back(Region{info.base, info.limit - info.base});
    // The slave lists its pages in address order but a divided page's granules from the
    // last: in address order, storage that follows on is one region.
    std::sort(listed.begin(), listed.end(), startsBefore);
    std::vector<Region> regions;
    for (const Region& region : listed)
        if (!regions.empty() && regions.back().base + regions.back().size == region.base)
            regions.back().size += region.size;
        else
            regions.push_back(region);
    return regions;
}

void PVBusSlaveMemoryCP::checkFits(uint64_t count, const std::vector<Region>& regions) const
{
    if (slaveSize_ != 0 && count > slaveSize_)
        throw std::runtime_error("The checkpoint holds " + std::to_string(count) +
                                 " memory regions, more than a slave of " + hex(slaveSize_) + " bytes has");
    std::vector<Region> sorted = regions;
    std::sort(sorted.begin(), sorted.end(), startsBefore);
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

void PVBusSlaveMemoryCP::restore(cp::SerializationInterface& root)
{
    const std::vector<Region> regions = readRegions(root);
    // The stream is read through (checked as it arrives, by a store that knows the mode)
    // into new storage that the slave gets only once it all passed, so a short or damaged
    // one leaves the slave as it was.
    Staging staging;
    {
        DataStream data(current_stream, cp::readThroughMode(current_stream));
        for (size_t i = 0; i < regions.size(); ++i)
            for (uint64_t offset = 0; offset < regions[i].size;) {
                const Piece piece = pieceAt(regions[i], offset);
                const uint64_t address = regions[i].base + offset;
                unsigned char* at =
                    piece.wholePages
                        ? staging.placePages(address, piece.bytes, [&] { return blockBytesFrom(regions, i, offset); })
                        : staging.placePart(address, piece.bytes);
                if (!cp::readBuf(current_stream, data.handle(), at, unsigned(piece.bytes)))
                    refuseDataStream();
                offset += piece.bytes;
            }
        readToEnd(current_stream, data.handle());
    }
    staging.handOver(*port_, slave_);
}
