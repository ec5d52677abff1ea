// Library files: the input as a library file, its build note read from a descriptor as the
// loader's check reads it, against a reference reading of the whole file in memory with
// every sum checked for overflow. Neither may read outside the file; both read the same
// build or both none. Notes are read at 4-byte alignment, then at 8 in an area of 8. The
// reference keeps the reader's bounds: at most 2^16 headers of a kind and notes of at most
// 2^16 bytes a segment or section. The $ORIGIN reader runs on the same file, within its
// bounds.

#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "FuzzChecks.h"
#include "Framework/Base/Host/LibraryBuild.h"

namespace halvane_fuzz {

namespace {

constexpr uint64_t MostHeaders = 1u << 16;
constexpr uint64_t MostNoteBytes = 1u << 16;

class Bytes
{
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // [offset, offset + length) where it lies in the file.
    const uint8_t* at(uint64_t offset, uint64_t length) const
    {
        uint64_t end = 0;
        if (__builtin_add_overflow(offset, length, &end) || end > size_)
            return nullptr;
        return data_ + offset;
    }

    template <typename T>
    std::optional<T> read(uint64_t offset) const
    {
        const uint8_t* const bytes = at(offset, sizeof(T));
        if (bytes == nullptr)
            return std::nullopt;
        T value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

uint64_t rounded(uint64_t value, uint64_t alignment)
{
    return value % alignment == 0 ? value : value + (alignment - value % alignment);
}

// The build in the notes of [offset, offset + length), laid out at `alignment`.
std::optional<uint32_t> notesBuild(const Bytes& file, uint64_t offset, uint64_t length, uint64_t alignment)
{
    if (length > MostNoteBytes || file.at(offset, length) == nullptr)
        return std::nullopt;
    const Bytes notes(file.at(offset, length), length);
    for (uint64_t at = 0; at + 12 <= length;) {
        const uint32_t nameSize = *notes.read<uint32_t>(at);
        const uint32_t descSize = *notes.read<uint32_t>(at + 4);
        const uint32_t type = *notes.read<uint32_t>(at + 8);
        if (at + 12 + rounded(nameSize, 4) > length)
            return std::nullopt;
        const uint64_t desc = rounded(at + 12 + rounded(nameSize, 4), alignment);
        const uint64_t next = desc + rounded(descSize, alignment);
        if (desc > length || next > length)
            return std::nullopt;
        if (nameSize == 8 && descSize == 4 && type == HALVANE_BUILD_NOTE_TYPE &&
            std::memcmp(notes.at(at + 12, 8), "Halvane", 8) == 0)
            return notes.read<uint32_t>(desc);
        at = next;
    }
    return std::nullopt;
}

// Notes read at 4-byte alignment, then at 8 where the segment or section says 8.
std::optional<uint32_t> areaBuild(const Bytes& file, uint64_t offset, uint64_t length, uint64_t declared)
{
    if (const auto build = notesBuild(file, offset, length, 4))
        return build;
    return declared == 8 ? notesBuild(file, offset, length, 8) : std::nullopt;
}

std::optional<uint32_t> referenceBuild(const Bytes& file)
{
    const auto header = file.read<ElfW(Ehdr)>(0);
    if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
        header->e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
        header->e_ident[EI_DATA] != (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB))
        return std::nullopt;
    // A table of headers counts where it lies in the file whole.
    if (header->e_phnum != 0 && header->e_phentsize == sizeof(ElfW(Phdr)) &&
        file.at(header->e_phoff, header->e_phnum * sizeof(ElfW(Phdr))) != nullptr)
        for (uint64_t index = 0; index < header->e_phnum; ++index) {
            const auto segment = file.read<ElfW(Phdr)>(header->e_phoff + index * sizeof(ElfW(Phdr)));
            if (segment->p_type != PT_NOTE)
                continue;
            if (const auto build =
                    areaBuild(file, segment->p_offset, segment->p_filesz, segment->p_align))
                return build;
        }
    if (header->e_shoff == 0 || header->e_shentsize != sizeof(ElfW(Shdr)))
        return std::nullopt;
    uint64_t count = header->e_shnum;
    if (count == 0) {
        const auto first = file.read<ElfW(Shdr)>(header->e_shoff);
        count = first ? first->sh_size : 0;
    }
    if (count > MostHeaders || file.at(header->e_shoff, count * sizeof(ElfW(Shdr))) == nullptr)
        return std::nullopt;
    for (uint64_t index = 0; index < count; ++index) {
        const auto section = file.read<ElfW(Shdr)>(header->e_shoff + index * sizeof(ElfW(Shdr)));
        if (section->sh_type != SHT_NOTE)
            continue;
        if (const auto build =
                areaBuild(file, section->sh_offset, section->sh_size, section->sh_addralign))
            return build;
    }
    return std::nullopt;
}

}  // namespace

void checkLibraryBuild(const uint8_t* data, size_t size)
{
    const int descriptor = ::memfd_create("library", MFD_CLOEXEC);
    require(descriptor >= 0, "no memory file to hold the library");
    const bool written = size == 0 || ::write(descriptor, data, size) == static_cast<ssize_t>(size);
    uint32_t build = 0;
    const bool found = written && fab::buildNoteOfFile(descriptor, build);
    // Its dynamic section read too, for the $ORIGIN it may name: within bounds, whatever it says.
    const bool origin = written && fab::asksForOrigin(descriptor);
    ::close(descriptor);
    require(!origin || size > sizeof(ElfW(Ehdr)), "a file shorter than its header names $ORIGIN");
    require(written, "the library was not written whole");
    const std::optional<uint32_t> expected = referenceBuild(Bytes(data, size));
    require(found == expected.has_value(), found ? "the reader found a build the reference does not"
                                                 : "the reader missed the build the reference finds");
    require(!found || build == *expected,
            "the reader read build " + std::to_string(build) + ", the reference " + std::to_string(*expected));
}

}  // namespace halvane_fuzz
