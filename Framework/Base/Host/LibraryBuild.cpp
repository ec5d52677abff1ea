#include "Framework/Base/Host/LibraryBuild.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace fab {

namespace {

constexpr char NoteName[] = "Halvane";
constexpr uint32_t NoteType = HALVANE_BUILD_NOTE_TYPE;
// A real library has a few dozen headers of each kind and a few hundred bytes of notes; a
// file past these bounds is read no further, however large it says its tables are.
constexpr uint64_t MostHeaders = 1u << 16;
constexpr uint64_t MostNoteBytes = 1u << 16;
// Headers are read this many at a time.
constexpr size_t HeadersAPiece = 64;

// The file's bytes from `offset` on into `into`, whole; false past its end or on a failure.
bool readAt(int descriptor, uint64_t fileSize, uint64_t offset, void* into, uint64_t size)
{
    if (offset > fileSize || size > fileSize - offset)
        return false;
    auto* bytes = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t got = ::pread(descriptor, bytes, size, off_t(offset));
        if (got <= 0)
            return false;
        bytes += got;
        offset += uint64_t(got);
        size -= uint64_t(got);
    }
    return true;
}

uint64_t alignedTo(uint64_t size, uint64_t alignment)
{
    return (size + alignment - 1) & ~(alignment - 1);
}

// The build in the notes of `bytes`, laid out at `alignment` (4, or 8 in a segment of such).
bool buildInNotes(const unsigned char* bytes, uint64_t size, uint64_t alignment, uint32_t& build)
{
    constexpr uint64_t HeaderSize = 3 * sizeof(uint32_t);
    for (uint64_t at = 0; size - at >= HeaderSize;) {
        uint32_t words[3];
        std::memcpy(words, bytes + at, sizeof words);
        const uint64_t left = size - at - HeaderSize;
        const uint64_t name = alignedTo(words[0], 4);
        if (name > left)
            return false;
        const uint64_t desc = alignedTo(words[1], alignment);
        const uint64_t rest = alignedTo(at + HeaderSize + name, alignment) - (at + HeaderSize);
        if (rest > left || desc > left - rest)
            return false;
        if (words[0] == sizeof NoteName && words[1] == sizeof build && words[2] == NoteType &&
            std::memcmp(bytes + at + HeaderSize, NoteName, sizeof NoteName) == 0) {
            std::memcpy(&build, bytes + at + HeaderSize + rest, sizeof build);
            return true;
        }
        at += HeaderSize + rest + desc;
    }
    return false;
}

// The build in a segment's or section's notes. A linker may put notes of 4-byte alignment
// in a segment of 8 (beside a property note, which reads the same at either): they are read
// at 4 first, then at 8 where the segment says so.
bool buildInNoteArea(const unsigned char* bytes, uint64_t size, uint64_t declaredAlignment, uint32_t& build)
{
    return buildInNotes(bytes, size, 4, build) || (declaredAlignment == 8 && buildInNotes(bytes, size, 8, build));
}

// The build in the notes at [offset, offset + size) of the file, read whole into a buffer of
// at most MostNoteBytes.
bool buildInFileNotes(int descriptor, uint64_t fileSize, uint64_t offset, uint64_t size, uint64_t alignment,
                      uint32_t& build)
{
    if (size > MostNoteBytes)
        return false;
    std::vector<unsigned char> bytes(size);
    return readAt(descriptor, fileSize, offset, bytes.data(), size) &&
           buildInNoteArea(bytes.data(), size, alignment, build);
}

bool isNativeElf(const ElfW(Ehdr) & header)
{
    const unsigned char nativeClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    const unsigned char nativeData = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
    return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == nativeClass &&
           header.e_ident[EI_DATA] == nativeData;
}

// Calls `found` with each of `count` headers of type Header at `offset`, read a piece at a
// time, until it returns true: then true. A table counts where it lies in the file whole.
template <typename Header, typename Found>
bool anyHeader(int descriptor, uint64_t fileSize, uint64_t offset, uint64_t count, Found found)
{
    if (count > MostHeaders || offset > fileSize || count * sizeof(Header) > fileSize - offset)
        return false;
    Header piece[HeadersAPiece];
    for (uint64_t first = 0; first < count; first += HeadersAPiece) {
        const uint64_t many = count - first < HeadersAPiece ? count - first : HeadersAPiece;
        if (!readAt(descriptor, fileSize, offset + first * sizeof(Header), piece, many * sizeof(Header)))
            return false;
        for (uint64_t index = 0; index < many; ++index)
            if (found(piece[index]))
                return true;
    }
    return false;
}

// The number of section headers: e_shnum, or where the file has more than that field holds,
// the size of section 0.
uint64_t sectionCount(int descriptor, uint64_t fileSize, const ElfW(Ehdr) & header)
{
    if (header.e_shoff == 0 || header.e_shentsize != sizeof(ElfW(Shdr)))
        return 0;
    if (header.e_shnum != 0)
        return header.e_shnum;
    ElfW(Shdr) first{};
    return readAt(descriptor, fileSize, header.e_shoff, &first, sizeof first) ? first.sh_size : 0;
}

bool readBuildNote(int descriptor, uint64_t fileSize, uint32_t& build)
{
    ElfW(Ehdr) header{};
    if (!readAt(descriptor, fileSize, 0, &header, sizeof header) || !isNativeElf(header))
        return false;
    if (header.e_phnum != 0 && header.e_phentsize == sizeof(ElfW(Phdr)) &&
        anyHeader<ElfW(Phdr)>(descriptor, fileSize, header.e_phoff, header.e_phnum, [&](const ElfW(Phdr) & segment) {
            return segment.p_type == PT_NOTE && buildInFileNotes(descriptor, fileSize, segment.p_offset,
                                                                 segment.p_filesz, segment.p_align,
                                                                 build);
        }))
        return true;
    return anyHeader<ElfW(Shdr)>(descriptor, fileSize, header.e_shoff, sectionCount(descriptor, fileSize, header),
                                 [&](const ElfW(Shdr) & section) {
                                     return section.sh_type == SHT_NOTE &&
                                            buildInFileNotes(descriptor, fileSize, section.sh_offset,
                                                             section.sh_size, section.sh_addralign,
                                                             build);
                                 });
}

// The file offset of the address `address` of the file's loaded segments, within one.
bool fileOffsetOf(int descriptor, uint64_t fileSize, const ElfW(Ehdr) & header, uint64_t address, uint64_t& offset)
{
    return anyHeader<ElfW(Phdr)>(descriptor, fileSize, header.e_phoff, header.e_phnum, [&](const ElfW(Phdr) & segment) {
        if (segment.p_type != PT_LOAD || address < segment.p_vaddr || address - segment.p_vaddr >= segment.p_filesz ||
            segment.p_offset > fileSize || address - segment.p_vaddr > fileSize - segment.p_offset)
            return false;
        offset = segment.p_offset + (address - segment.p_vaddr);
        return true;
    });
}

// Whether the name at `offset` of the string table at [table, table + size) names $ORIGIN.
bool namesOrigin(int descriptor, uint64_t fileSize, uint64_t table, uint64_t size, uint64_t offset)
{
    constexpr uint64_t LongestName = 4096;
    if (offset >= size)
        return false;
    const uint64_t length = size - offset < LongestName ? size - offset : LongestName;
    if (table > fileSize || offset > fileSize - table)
        return false;
    std::vector<char> name(length + 1, '\0');
    if (!readAt(descriptor, fileSize, table + offset, name.data(), length))
        return false;
    const char* const text = name.data();
    return std::strstr(text, "$ORIGIN") != nullptr || std::strstr(text, "${ORIGIN}") != nullptr;
}

bool readAsksForOrigin(int descriptor, uint64_t fileSize)
{
    ElfW(Ehdr) header{};
    if (!readAt(descriptor, fileSize, 0, &header, sizeof header) || !isNativeElf(header) || header.e_phnum == 0 ||
        header.e_phentsize != sizeof(ElfW(Phdr)))
        return false;
    ElfW(Phdr) dynamic{};
    if (!anyHeader<ElfW(Phdr)>(descriptor, fileSize, header.e_phoff, header.e_phnum, [&](const ElfW(Phdr) & segment) {
            dynamic = segment;
            return segment.p_type == PT_DYNAMIC;
        }))
        return false;
    // The entries that may name $ORIGIN, and where their names are.
    uint64_t table = 0, tableSize = 0;
    std::vector<uint64_t> names;
    anyHeader<ElfW(Dyn)>(descriptor, fileSize, dynamic.p_offset, dynamic.p_filesz / sizeof(ElfW(Dyn)),
                         [&](const ElfW(Dyn) & entry) {
                             if (entry.d_tag == DT_STRTAB)
                                 table = entry.d_un.d_ptr;
                             else if (entry.d_tag == DT_STRSZ)
                                 tableSize = entry.d_un.d_val;
                             else if (entry.d_tag == DT_RPATH || entry.d_tag == DT_RUNPATH || entry.d_tag == DT_NEEDED)
                                 names.push_back(entry.d_un.d_val);
                             return entry.d_tag == DT_NULL;
                         });
    uint64_t tableOffset = 0;
    if (names.empty() || !fileOffsetOf(descriptor, fileSize, header, table, tableOffset))
        return false;
    for (const uint64_t name : names)
        if (namesOrigin(descriptor, fileSize, tableOffset, tableSize, name))
            return true;
    return false;
}

// Whether [start, start + size) of an object lies in the file-backed part of one of its
// loaded segments, which the loader mapped.
bool inLoadedFile(const dl_phdr_info& object, ElfW(Addr) start, uint64_t size)
{
    for (ElfW(Half) index = 0; index < object.dlpi_phnum; ++index) {
        const ElfW(Phdr)& segment = object.dlpi_phdr[index];
        if (segment.p_type == PT_LOAD && start >= segment.p_vaddr && segment.p_filesz >= size &&
            start - segment.p_vaddr <= segment.p_filesz - size)
            return true;
    }
    return false;
}

struct LoadedSearch
{
    const link_map* object;
    uint32_t* build;
    bool found;
};

int readLoadedNotes(dl_phdr_info* info, size_t, void* data)
{
    auto& search = *static_cast<LoadedSearch*>(data);
    const char* name = info->dlpi_name != nullptr ? info->dlpi_name : "";
    if (info->dlpi_addr != search.object->l_addr || std::strcmp(name, search.object->l_name) != 0)
        return 0;
    for (ElfW(Half) index = 0; index < info->dlpi_phnum && !search.found; ++index) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[index];
        if (segment.p_type != PT_NOTE || segment.p_memsz > MostNoteBytes ||
            !inLoadedFile(*info, segment.p_vaddr, segment.p_memsz))
            continue;
        const auto* bytes = reinterpret_cast<const unsigned char*>(info->dlpi_addr + segment.p_vaddr);
        search.found = buildInNoteArea(bytes, segment.p_memsz, segment.p_align, *search.build);
    }
    return 1;
}

} // namespace

bool buildNoteOfFile(int descriptor, uint32_t& build)
{
    struct stat status{};
    return ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
           readBuildNote(descriptor, uint64_t(status.st_size), build);
}

bool asksForOrigin(int descriptor)
{
    struct stat status{};
    return ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
           readAsksForOrigin(descriptor, uint64_t(status.st_size));
}

bool buildNoteOfLoaded(void* handle, uint32_t& build)
{
    link_map* object = nullptr;
    if (handle == nullptr || ::dlinfo(handle, RTLD_DI_LINKMAP, &object) != 0 || object == nullptr)
        return false;
    LoadedSearch search{object, &build, false};
    ::dl_iterate_phdr(readLoadedNotes, &search);
    return search.found;
}

} // namespace fab
