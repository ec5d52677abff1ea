#include "Framework/Base/Host/LibraryBuild.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace fab {

namespace {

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

// A section's bytes, whole.
bool readSection(int descriptor, uint64_t fileSize, const ElfW(Shdr) & section, std::vector<char>& bytes)
{
    if (section.sh_type == SHT_NOBITS || section.sh_size > fileSize)
        return false;
    bytes.resize(section.sh_size);
    return readAt(descriptor, fileSize, section.sh_offset, bytes.data(), section.sh_size);
}

bool isNativeElf(const ElfW(Ehdr) & header)
{
    const unsigned char nativeClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    const unsigned char nativeData = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
    return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == nativeClass &&
           header.e_ident[EI_DATA] == nativeData && header.e_shentsize == sizeof(ElfW(Shdr));
}

// The symbol's value in the file open at `descriptor`, through its table of dynamic symbols.
bool readExportedBuild(int descriptor, uint64_t fileSize, uint32_t& build)
{
    ElfW(Ehdr) header{};
    if (!readAt(descriptor, fileSize, 0, &header, sizeof header) || !isNativeElf(header))
        return false;
    std::vector<ElfW(Shdr)> sections(header.e_shnum);
    if (!readAt(descriptor, fileSize, header.e_shoff, sections.data(), sections.size() * sizeof(ElfW(Shdr))))
        return false;
    for (const ElfW(Shdr)& table : sections) {
        if (table.sh_type != SHT_DYNSYM || table.sh_link >= sections.size())
            continue;
        std::vector<char> symbols, names;
        if (!readSection(descriptor, fileSize, table, symbols) ||
            !readSection(descriptor, fileSize, sections[table.sh_link], names))
            return false;
        for (size_t at = 0; at + sizeof(ElfW(Sym)) <= symbols.size(); at += sizeof(ElfW(Sym))) {
            ElfW(Sym) symbol{};
            std::memcpy(&symbol, symbols.data() + at, sizeof symbol);
            const size_t nameLength = std::strlen(BuildSymbol) + 1;
            if (symbol.st_name >= names.size() || names.size() - symbol.st_name < nameLength ||
                std::memcmp(names.data() + symbol.st_name, BuildSymbol, nameLength) != 0)
                continue;
            // The word is the object's first bytes, as the loader's address gives them: the
            // address sanitizer pads an instrumented global with a red zone that the symbol's
            // size counts.
            if (symbol.st_size < sizeof build || symbol.st_shndx == SHN_UNDEF || symbol.st_shndx >= sections.size())
                return false;
            const ElfW(Shdr)& holder = sections[symbol.st_shndx];
            if (holder.sh_type == SHT_NOBITS || holder.sh_size < sizeof build || symbol.st_value < holder.sh_addr ||
                symbol.st_value - holder.sh_addr > holder.sh_size - sizeof build)
                return false;
            return readAt(descriptor, fileSize, holder.sh_offset + (symbol.st_value - holder.sh_addr), &build,
                          sizeof build);
        }
    }
    return false;
}

} // namespace

bool exportedBuildOf(const std::string& path, uint32_t& build)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat status{};
    const bool read = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                      readExportedBuild(descriptor, uint64_t(status.st_size), build);
    ::close(descriptor);
    return read;
}

} // namespace fab
