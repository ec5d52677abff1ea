// Flash images. The input is the image file the flash loader fills a NOR flash from at
// start, plain or gzip-compressed; at the end it writes the flash back to a second file,
// always compressed. A plain image must land in the flash byte for byte (as far as the
// flash reaches); whatever the image, the file written back must decompress to exactly
// what the flash holds.

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include <zlib.h>

#include "Framework/Components/Core/FABParams.h"
#include "Framework/Scheduling/PortBinding.h"
#include "FuzzChecks.h"
#include "Platform/Generated/Storage/FlashLoader.h"
#include "Platform/Generated/Storage/IntelStrataFlashJ3.h"
#include "Platform/Generated/Protocols/Builtin__ControlProtocol_63.h"

namespace halvane_fuzz {

namespace {

constexpr uint64_t FlashBytes = 0x40000;

class TemporaryFile
{
public:
    TemporaryFile()
    {
        const int fd = mkstemp(&path_[0]);
        if (fd >= 0)
            close(fd);
    }
    ~TemporaryFile() { std::remove(path_.c_str()); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_ = "/tmp/flash-fuzz-XXXXXX";
};

// The parent of one component, which hears its messages and says nothing.
struct Parent
{
    explicit Parent(fab::ComponentBase& component)
    {
        port.message.addBinding(fab::memberBinding(this, &Parent::quiet));
        port.connectTo(component.findPort("$control"), fab::EdgeLabelPtr());
    }
    void quiet(const std::string&, int) {}

    IoT_Halvane_2400_NMS::Builtin__ControlProtocol_63 port;
};

template <class Component, class Factory>
std::unique_ptr<Component> made(Factory* factory, const char* name, const fab::Params& params)
{
    std::unique_ptr<Component> component(static_cast<Component*>(factory->instantiate(name, nullptr, params)));
    factory->dereference();
    return component;
}

std::vector<uint8_t> decompressed(const std::string& path)
{
    std::vector<uint8_t> bytes;
    gzFile file = gzopen(path.c_str(), "rb");
    require(file != nullptr, "the written image does not open");
    uint8_t buffer[1 << 14];
    for (int got; (got = gzread(file, buffer, sizeof buffer)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + got);
    int code = Z_OK;
    gzerror(file, &code);
    require(code == Z_OK || code == Z_STREAM_END, "the written image is damaged");
    gzclose(file);
    return bytes;
}

}  // namespace

void checkFlashImage(const uint8_t* data, size_t size)
{
    TemporaryFile image;
    TemporaryFile written;
    {
        const int fd = ::open(image.path().c_str(), O_WRONLY | O_TRUNC);
        require(fd >= 0 && write(fd, data, size) == ssize_t(size), "cannot write the image file");
        close(fd);
    }
    fab::Params flashParams;
    flashParams.set("size", std::to_string(FlashBytes));
    auto flash = made<IoT_Halvane_2400_NMS::Component__IntelStrataFlashJ3>(
        IoT_Halvane_2400_NMS::IntelStrataFlashJ3_GetFactory(), "board:flash0", flashParams);
    Parent flashParent(*flash);
    flashParent.port.configure(fab::Params());
    flashParent.port.init();

    fab::Params loaderParams;
    loaderParams.set("fname", image.path());
    loaderParams.set("fnameWrite", written.path());
    auto loader = made<FlashLoaderImpl>(FlashLoader_GetFactory(), "board:flashloader0", loaderParams);
    Parent loaderParent(*loader);
    loader->findPort("flash_device0").connectTo(flash->findPort("flashloader"), fab::EdgeLabelPtr());
    loaderParent.port.interconnect();

    std::vector<uint64_t> words(FlashBytes);
    flash->debug_read(0, 0, 0, uint32_t(FlashBytes), words.data(), false, nullptr);
    const std::vector<uint8_t> contents(words.begin(), words.end());
    const bool compressed = size >= 2 && data[0] == 0x1F && data[1] == 0x8B;
    if (!compressed)
        require(std::equal(data, data + std::min<size_t>(size, FlashBytes), contents.begin()),
                "a plain image is not what the flash holds");

    loaderParent.port.terminate();
    require(decompressed(written.path()) == contents, "the image written back is not the flash's contents");
    flashParent.port.terminate();
}

}  // namespace halvane_fuzz
