#pragma once

// Component__NVM_OTP: a byte memory behind its bus slave child, optionally backed by a raw
// image file (file byte i is memory byte i, nothing else in the file) that is loaded at
// init, created with the fill pattern when missing or empty, and written through on every
// write, held against other runs meanwhile (a run that finds it held reads it only). A window at its start can be one-time programmable: there a bus write can only
// set bits, while the debugger's memory writes can change anything.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Base/Files/ComponentOutputFile.h"
#include "Framework/Bus/Slaves/PVBusSlaveControl.h"
#include "Framework/Bus/Transactions/Transaction.h"
#include "Framework/Bus/Transactions/TxResult.h"
#include "Framework/Debug/ComponentVESKClasses.h"
#include "Platform/Generated/GeneratedComponentFactory.h"
#include "Platform/Generated/Protocols/PVBus_63.h"
#include "Platform/Generated/Protocols/PVDevice_63.h"

class PVBusSlaveMemoryCP;

namespace IoT_Halvane_2400_NMS {

class Component__NVM_OTP : public GeneratedComponent<Component__NVM_OTP, Component__NVM_OTP_VESK>
{
public:
    // The debugger's answer to a write that does not lie inside the memory.
    static constexpr int OutsideMemory = 11;

    Component__NVM_OTP(const char* name, fab::SimulationContext* context, const fab::Params& params);
    ~Component__NVM_OTP() override;
    static const GeneratedDescription& describe();

    pv::Tx_Result abstract_port__device__read(pv::ReadTransaction tx);
    pv::Tx_Result abstract_port__device__write(pv::WriteTransaction tx);

    // The register entries of the base stay visible beside the memory ones.
    using GeneratedComponentBase::debug_read;
    using GeneratedComponentBase::debug_write;
    // The debug memory "contents", one byte per value. Reads wrap at the end of the
    // memory; writes change bytes inside it only, ignoring the one-time-programmable rule.
    int debug_read(uint32_t space, uint32_t block, uint64_t address, uint32_t count, uint64_t* values,
                   bool sideEffects, fab::MemoryAccessContext* context);
    int debug_write(uint32_t space, uint32_t block, uint64_t address, uint32_t count, const uint64_t* values,
                    bool sideEffects, fab::MemoryAccessContext* context);

    void add_fill_values();
    uint64_t get_contents_length() const { return memoryBytes(); }
    const std::vector<uint8_t>& bytes() const { return contents; }

    void init() override;
    void terminate() override;

    PVBus_63 pvbus;

protected:
    void add_abstractports__() override;
    void wire_connectionmap__() override;

private:
    void fixBusSlave(fab::Params& slaveParams) const;
    // The size as a byte count; 0 for a size that is not positive.
    uint64_t memoryBytes() const { return size > 0 ? uint64_t(size) : 0; }
    // [address, address + bytes) lies inside the memory; nothing does before init.
    bool inside(uint64_t address, uint64_t bytes) const
    {
        return address < contents.size() && bytes <= contents.size() - address;
    }
    void warnOutside(uint64_t address);

    void openImageFile();
    // The image opened for reading and writing, or made where there is none (`made`);
    // -1, errno set, where neither can be.
    int openOrMakeImage(int flags, bool& made) const;
    // The name its parameters take on the command line (`-C se.nvm.raw_image=…`).
    std::string parameterPath() const;
    void holdImage();
    // Fills a new or empty image with the contents, whole or not at all.
    void makeImage(bool made);
    void loadImage(uint64_t fileLength);
    void closeImageFile();
    void writeToImage(uint64_t address, const uint8_t* data, uint64_t bytes);
    void readFromImage(uint64_t address, uint8_t* data, uint64_t bytes);
    void registerCheckpoint();
    void releaseCheckpoint();

    int64_t size = 0x2000;
    bool use_image_file = true;
    std::string raw_image = "nvm_image.bin";
    bool update_raw_image = true;
    bool read_from_file = false;
    uint32_t fill1 = 0xdfdfdfcf;
    uint32_t fill2 = 0xcfdfdfdf;
    bool otp_enabled = false;
    int64_t otp_size = 0xB0;

    std::vector<uint8_t> contents;
    // The open image file, or -1.
    int imageFile = -1;
    // False while another run holds the image: it is read, and nothing is written back.
    bool imageWritable = false;
    fab::ComponentOutputFile imageClaim;
    PVDevice_63 device;
    pv::BusSlaveControl slaveControl;
    std::unique_ptr<PVBusSlaveMemoryCP> checkpoint;
};
HALVANE_GENERATED_FACTORY(NVM_OTP)

}  // namespace IoT_Halvane_2400_NMS
