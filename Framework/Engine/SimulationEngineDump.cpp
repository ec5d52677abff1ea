// Memory ranges of debug targets written to files at the end of simulation: the raw
// bytes read through the target's debug interface, in address order, nothing else.

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "Framework/Base/Files/CheckedFile.h"
#include "Framework/Base/Files/ListingFile.h"
#include "Framework/Engine/ExportedVirtualSubsystem.h"
#include "Framework/Engine/SimulationEngine.h"
#include "Framework/Engine/ValidateMemSpace.h"

namespace zav {

namespace {

constexpr const char* DumpErrorId = "memory dump error";
constexpr uint32_t DumpChunkBytes = 4096;

void reportDump(bool error, const char* format, ...) __attribute__((format(printf, 2, 3)));
void reportDump(bool error, const char* format, ...)
{
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (error)
        zav_get_curr_report_handler()->report_error(DumpErrorId, __FILE__, __LINE__, "%s", text);
    else
        zav_get_curr_report_handler()->report_warning(DumpErrorId, __FILE__, __LINE__, "%s", text);
}

// Copies `size` bytes from `address` on and closes `out`; false, with a report, when a
// read, a write or the close fails, or when standard output, writing the file, did not
// take it all (fab::WholeOnStandardOutput). Each read goes on where the bytes actually
// returned end, so a short read neither leaves a gap nor reads past the range; a read that
// returns nothing is a failure, as it would never progress.
bool copyMemory(vadedi::VESK* vesk, uint32_t space, uint64_t address, uint64_t size, fab::CheckedFile& out,
                const std::string& instance)
{
    const fab::WholeOnStandardOutput whole(out.name());
    uint8_t buffer[DumpChunkBytes];
    uint64_t written = 0;
    while (written < size) {
        const uint32_t wanted = size - written < DumpChunkBytes ? static_cast<uint32_t>(size - written) : DumpChunkBytes;
        uint32_t got = 0;
        const vadedi::VESKAddrComplete_t at{0, {space, address + written}};
        if (vesk->VESKMemRead(at, wanted, 1, buffer, &got, 0) != vadedi::VESK_STATUS_OK || got == 0 ||
            got > wanted) {
            reportDump(false, "Failed to dump memory from instance '%s'", instance.c_str());
            return false;
        }
        if (got < wanted)
            reportDump(false, "short read from instance '%s': %u of %u bytes at 0x%" PRIx64, instance.c_str(), got,
                       wanted, address + written);
        if (!out.write(buffer, got))
            break;
        written += got;
    }
    const std::string failure = out.close() ? whole.shortfall(written) : out.cause();
    if (failure.empty())
        return true;
    reportDump(true, "Failed to write memory dump to file '%s': %s", out.name().c_str(), failure.c_str());
    return false;
}

}  // namespace

void SimulationEngine::addMemoryDump(const std::string& instance, const std::string& file,
                                     const std::string& memorySpace, uint64_t address, uint64_t size)
{
    memoryDumps_.push_back({instance, DataImage{file, memorySpace, address, size}});
}

// A dump that writes no whole file fails the run: what it was asked for is missing.
void SimulationEngine::dumpMemoryToFile()
{
    for (const auto& request : memoryDumps_)
        if (!writeMemoryDump(request.first, request.second))
            failRun();
}

bool SimulationEngine::writeMemoryDump(std::string instance, const DataImage& image)
{
    if (instance.empty()) {
        const char* problem = nullptr;
        instance = defaultCore(problem);
        if (problem && getNumberOfCores() > 1) {
            reportDump(false, "--dump: model has multiple cores. Specify exact instance INST=SPEC to dump memory\n");
            return false;
        }
        if (problem) {
            reportDump(false, "--dump: model has no core");
            return false;
        }
    } else {
        instance = fullTargetName(instance);
    }
    const auto target = targets_.find(instance);
    if (target == targets_.end()) {
        reportDump(false, "target instance '%s' not found", instance.c_str());
        return false;
    }
    // Where the file is replaced, it takes the dump only once it is whole.
    fab::CheckedFile out(image.file, fab::CheckedFile::WholeContent{});
    if (!out.isOpen())
        reportDump(true, "file '%s' cannot be opened for writing: %s\n", image.file.c_str(), out.cause().c_str());
    auto* vesk = target->second ? static_cast<vadedi::VESK*>(target->second->ObtainInterface(
                                      vadedi::VESK::IFNAME(), vadedi::VESK::IFREVISION(), nullptr))
                                : nullptr;
    int64_t space = 0;
    if (!image.memorySpace.empty()) {
        space = vesk ? validateMemSpace(vesk, instance, image.memorySpace) : -1;
        if (space < 0)
            return false;
    }
    if (!out.isOpen()) {
        reportDump(false, "Cannot open file '%s' to dump memory from instance '%s'\n", image.file.c_str(),
                   instance.c_str());
        return false;
    }
    if (!vesk) {
        reportDump(false, "Failed to dump memory from instance '%s'", instance.c_str());
        return false;
    }
    return copyMemory(vesk, static_cast<uint32_t>(space), image.address, image.size, out, instance);
}

}  // namespace zav
