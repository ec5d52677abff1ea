#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "Framework/Base/Host/ResourceLimits.h"
#include "Support/vantorctmodel/Program.h"

namespace vantorct {

namespace {

constexpr char Magic[4] = {'H', 'C', 'T', 'P'};
constexpr uint32_t FormatVersion = 1;
constexpr size_t HeaderBytes = 32;
constexpr size_t SegmentHeaderBytes = 16;

void put(std::vector<uint8_t>& out, uint64_t value, unsigned bytes)
{
    for (unsigned i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

uint64_t get(const std::vector<uint8_t>& in, size_t at, unsigned bytes)
{
    uint64_t value = 0;
    for (unsigned i = 0; i < bytes; ++i)
        value |= uint64_t(in[at + i]) << (8 * i);
    return value;
}

}  // namespace

std::vector<uint8_t> serialise(const ProgramImage& image)
{
    std::vector<uint8_t> out(Magic, Magic + sizeof Magic);
    put(out, FormatVersion, 4);
    put(out, image.entry, 8);
    put(out, image.vectorBase, 8);
    put(out, image.segments.size(), 4);
    put(out, 0, 4);
    for (const Segment& segment : image.segments) {
        put(out, segment.address, 8);
        put(out, segment.bytes.size(), 8);
        out.insert(out.end(), segment.bytes.begin(), segment.bytes.end());
    }
    return out;
}

bool parseProgram(const std::vector<uint8_t>& bytes, ProgramImage& image, std::string& error)
{
    if (bytes.size() < HeaderBytes || std::memcmp(bytes.data(), Magic, sizeof Magic) != 0) {
        error = "not a program file (no \"HCTP\" header)";
        return false;
    }
    if (get(bytes, 4, 4) != FormatVersion) {
        error = "program file version " + std::to_string(get(bytes, 4, 4)) + " is not supported (1 is)";
        return false;
    }
    const uint64_t count = get(bytes, 24, 4);
    if (count > MaxSegments) {
        error = "program file declares " + std::to_string(count) + " segments (at most " +
                std::to_string(MaxSegments) + ")";
        return false;
    }
    ProgramImage result;
    result.entry = get(bytes, 8, 8);
    result.vectorBase = get(bytes, 16, 8);
    size_t at = HeaderBytes;
    for (uint64_t n = 0; n < count; ++n) {
        if (bytes.size() - at < SegmentHeaderBytes) {
            error = "program file ends inside the header of segment " + std::to_string(n);
            return false;
        }
        Segment segment;
        segment.address = get(bytes, at, 8);
        const uint64_t length = get(bytes, at + 8, 8);
        at += SegmentHeaderBytes;
        if (length > MaxSegmentBytes || length > bytes.size() - at) {
            error = "segment " + std::to_string(n) + " is longer than the rest of the program file";
            return false;
        }
        if (length != 0 && segment.address + (length - 1) < segment.address) {
            error = "segment " + std::to_string(n) + " runs past the end of the address space";
            return false;
        }
        segment.bytes.assign(bytes.begin() + at, bytes.begin() + at + length);
        at += length;
        result.segments.push_back(std::move(segment));
    }
    if (at != bytes.size()) {
        error = "program file has " + std::to_string(bytes.size() - at) + " bytes after its last segment";
        return false;
    }
    image = std::move(result);
    return true;
}

bool readProgramFile(const std::string& path, ProgramImage& image, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open program file '" + path + "': " + fab::errorText(errno);
        return false;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read program file '" + path + "'";
        return false;
    }
    if (!parseProgram(bytes, image, error)) {
        error = "'" + path + "': " + error;
        return false;
    }
    return true;
}

bool writeProgramFile(const std::string& path, const ProgramImage& image, std::string& error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::vector<uint8_t> bytes = serialise(image);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
        error = "cannot write program file '" + path + "': " + fab::errorText(errno);
        return false;
    }
    return true;
}

}  // namespace vantorct
