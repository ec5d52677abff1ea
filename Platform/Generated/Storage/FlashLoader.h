#pragma once

// The flash loader: fills the flash devices on its four ports from an image file before
// software starts (at interconnect, once more at the first reset if that failed) and
// writes their contents back to a file at terminate. An image is the devices' contents
// one after another in port order, without header or padding; it is read plain or
// gzip-compressed and always written gzip-compressed.
//
// The loader knows nothing of the devices: it hands each bound device a FlashLoader
// stream through loadFlashFile or saveFlashFile, and the device pulls its bytes from it
// or pushes them into it. The stream is valid only during that call.

#include <cstdint>
#include <memory>
#include <string>

#include <zlib.h>

#include "Framework/Base/Files/ComponentOutputFile.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Components/Core/FABPort.h"
#include "Framework/Connectors/MasterSlaveConnectors.h"
#include "Framework/Debug/VESKInterface.h"
#include "Platform/Generated/PortProtocolTypes.h"

// The image stream handed to a device.
class FlashLoader
{
public:
    virtual ~FlashLoader() = default;
    // Each returns the bytes actually moved; fewer than asked for ends the transfer.
    virtual unsigned long readData(unsigned char* buffer, unsigned long length) = 0;
    virtual unsigned long writeData(const unsigned char* buffer, unsigned long length) = 0;
};

// The loader's end of the FlashLoaderPort protocol: the devices implement both behaviours.
class FlashLoaderPort : public fab::Port
{
public:
    FlashLoaderPort();
    ~FlashLoaderPort() override;

    fab::SlaveConnector<unsigned int(FlashLoader*)> loadFlashFile;
    fab::SlaveConnector<unsigned int(FlashLoader*)> saveFlashFile;

    bool isBound() { return !loadFlashFile.empty(); }
};

// A debug target that carries only its target information.
class FlashLoaderVESK : public pl::VESKInterface
{
public:
    FlashLoaderVESK(const std::string& name, fab::SimulationContext* context);
};

class FlashLoaderImpl : public FlashLoader, public fab::Component
{
public:
    static constexpr unsigned DeviceCount = 4;

    FlashLoaderImpl(const std::string& name, fab::SimulationContext* context, const fab::Params& params);
    ~FlashLoaderImpl() override;

    unsigned long readData(unsigned char* buffer, unsigned long length) override;
    unsigned long writeData(const unsigned char* buffer, unsigned long length) override;

    // Lifecycle handlers, bound to the control port.
    void interconnect();
    void reset(int level);
    void terminate();

    // True when the image was found and gave the devices their bytes.
    bool loadFlashes();
    void saveFlashes();

    FlashLoaderPort flash_device[DeviceCount];

private:
    // Closes the image file; false when zlib reports an error on closing.
    bool closeImage();
    // Reads the rest of the image, so that a compressed one's check at its end is made;
    // the bytes that were left.
    uint64_t readToEnd();
    // zlib's text for the last error of the image file, or null when there was none.
    const char* imageError();
    void claimSaveFile();
    // True the first time a load fails: the retry at the first reset repeats the attempt,
    // not its warning.
    bool firstLoadFailure();

    class CompressedImage;

    // The image being loaded, and the one being saved.
    gzFile image = nullptr;
    std::unique_ptr<CompressedImage> saving;
    std::string fname;
    std::string fnameWrite;
    bool loaded = false;
    bool loadFailureTold = false;
    bool loadPending = true;
    // Refused when another output writes fnameWrite: the image is not saved there.
    fab::ComponentOutputFile saveFileClaim;
    std::unique_ptr<FlashLoaderVESK> debugTarget;
};

// Reference counted from 1; the last dereference deletes it.
class FlashLoaderComponentFactory : public fab::PLComponentFactory
{
public:
    FlashLoaderComponentFactory();
    fab::ComponentBase* instantiate(const std::string& name, fab::SimulationContext* context,
                                    const fab::Params& params) override;
};

FlashLoaderComponentFactory* FlashLoader_GetFactory();

// A byte count as the loader reports it: "4096 bytes", "5 kB", "8 MB".
std::string nicebytes(uint32_t count);
