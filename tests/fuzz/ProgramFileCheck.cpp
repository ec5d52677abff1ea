// Program files and the assembler's source text. A program file that reads must be the
// file its image writes (the reserved header word aside); one that does not leaves the
// image as it was and says why. Source that assembles gives an image whose file reads
// back to the same image.

#include <cstring>
#include <vector>

#include "FuzzChecks.h"
#include "Support/vantorctmodel/Program.h"

namespace halvane_fuzz {

namespace {

constexpr size_t ReservedWord = 28;  // the header's u32 0

bool sameImages(const vantorct::ProgramImage& a, const vantorct::ProgramImage& b)
{
    if (a.entry != b.entry || a.vectorBase != b.vectorBase || a.segments.size() != b.segments.size())
        return false;
    for (size_t i = 0; i < a.segments.size(); ++i)
        if (a.segments[i].address != b.segments[i].address || a.segments[i].bytes != b.segments[i].bytes)
            return false;
    return true;
}

vantorct::ProgramImage sentinelImage()
{
    vantorct::ProgramImage image;
    image.entry = 0x5E17;
    image.segments.push_back({0x40, {1, 2, 3}});
    return image;
}

}  // namespace

void checkProgramFile(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    vantorct::ProgramImage image = sentinelImage();
    std::string error;
    if (!vantorct::parseProgram(bytes, image, error)) {
        require(!error.empty(), "a refused program file has no reason");
        require(sameImages(image, sentinelImage()), "a refused program file changed the image");
        return;
    }
    for (size_t i = ReservedWord; i < ReservedWord + 4; ++i)
        bytes[i] = 0;
    require(vantorct::serialise(image) == bytes, "a program file reads to an image that writes differently");
}

void checkAssembler(const uint8_t* data, size_t size)
{
    const std::string source(reinterpret_cast<const char*>(data), size);
    vantorct::ProgramImage image;
    std::string error;
    if (!vantorct::assemble(source, image, error)) {
        require(!error.empty(), "refused source has no reason");
        return;
    }
    vantorct::ProgramImage again;
    require(vantorct::parseProgram(vantorct::serialise(image), again, error),
            "an assembled program's file does not read: " + error);
    require(sameImages(image, again), "an assembled program's file reads to another image");
}

}  // namespace halvane_fuzz
