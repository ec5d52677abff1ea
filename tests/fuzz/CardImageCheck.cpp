// SD card images. The input's first byte picks the block length (a power of two up to
// 2 KiB), the rest is the image file. The card's store opens it and is asked for every
// block from the start to two blocks past the end; a block wholly inside the file must
// be served with the file's bytes, one reaching past it must be refused. Every block
// served is then written over, and the file written back must hold those writes and
// keep its length.

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "FuzzChecks.h"
#include "Platform/Generated/Storage/CardBackingStore.h"

namespace halvane_fuzz {

namespace {

class ImageFile
{
public:
    explicit ImageFile(const uint8_t* data, size_t size)
    {
        const int fd = mkstemp(&path_[0]);
        require(fd >= 0 && write(fd, data, size) == ssize_t(size), "cannot write the image file");
        close(fd);
    }
    ~ImageFile() { std::remove(path_.c_str()); }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    const char* path() const { return path_.c_str(); }
    std::vector<uint8_t> contents() const
    {
        std::ifstream in(path_, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    std::string path_ = "/tmp/card-fuzz-XXXXXX";
};

}  // namespace

void checkCardImage(const uint8_t* data, size_t size)
{
    if (size < 2)
        return;
    const uint32_t block = 1u << (data[0] % 12);
    std::vector<uint8_t> image(data + 1, data + size);
    const ImageFile file(image.data(), image.size());
    IoT_Halvane_2400_NMS::BackingStore store(file.path(), "card");
    require(store.open_file() == 0, "a plain image file does not open: " + store.errorText());
    store.setupWindows();
    for (uint64_t address = 0; address < image.size() + 2 * block; address += block) {
        uint8_t* bytes = store.accessBlock(address, block);
        const bool inside = address + block <= image.size();
        require(!bytes || inside, "a block past the end of the image is served");
        if (!bytes)
            continue;
        require(std::equal(bytes, bytes + block, image.begin() + long(address)), "a block differs from the file");
        for (uint32_t i = 0; i < block; ++i)
            image[address + i] = bytes[i] = uint8_t(~bytes[i] + i);
    }
    const std::vector<std::string> failures = store.release();
    require(failures.empty(), "the image is not written back: " + (failures.empty() ? "" : failures[0]));
    require(file.contents() == image, "the image written back differs from what the card wrote");
}

}  // namespace halvane_fuzz
