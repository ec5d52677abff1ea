#pragma once

// Programs of the script-driven cores: the assembler's text form and the program file
// that "LoadApp:" loads (both in docs/ProcessorModelISA.md).
//
// Program file, all numbers little-endian:
//   "HCTP", u32 version 1, u64 entry, u64 vector base, u32 segment count, u32 0,
//   then per segment: u64 address, u64 length, the bytes.

#include <cstdint>
#include <string>
#include <vector>

namespace vantorct {

struct Segment
{
    uint64_t address = 0;
    std::vector<uint8_t> bytes;
};

struct ProgramImage
{
    uint64_t entry = 0;
    uint64_t vectorBase = 0;
    std::vector<Segment> segments;
};

// Limits a program file must keep to.
constexpr uint32_t MaxSegments = 4096;
constexpr uint64_t MaxSegmentBytes = uint64_t(1) << 30;

// False with a message naming the line for text that is no program. With a listing, fills
// it with what became of each line (address, bytes, the line itself), then the labels.
bool assemble(const std::string& source, ProgramImage& image, std::string& error, std::string* listing = nullptr);
// False with a message for a file that cannot be read or is no program file.
bool readProgramFile(const std::string& path, ProgramImage& image, std::string& error);
bool writeProgramFile(const std::string& path, const ProgramImage& image, std::string& error);
// The file as bytes, and its reading from bytes.
std::vector<uint8_t> serialise(const ProgramImage& image);
bool parseProgram(const std::vector<uint8_t>& bytes, ProgramImage& image, std::string& error);

}  // namespace vantorct
