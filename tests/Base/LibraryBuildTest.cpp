// A library's build note is read from its file within the file's bounds, through its program
// headers or, without them, its section headers; made files of each shape, and one that a
// linker made, read both from the file and once loaded. A checked load hands the loader the
// file it read: a library put in its place meanwhile never runs, and descriptors' names are
// never taken for another library's.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Framework/Base/Host/DynLib.h"
#include "Framework/Base/Host/LibraryBuild.h"
#include "support/TestPaths.h"
#include "tests/Base/CaseFiles.h"

namespace {
namespace build_note_test {

namespace fs = std::filesystem;

using halvane_test::buildPath;

constexpr uint64_t NotesAt = 0x100;
constexpr uint64_t SectionsAt = 0x200;
constexpr uint64_t Wrapping = ~uint64_t{0} - 7;

using halvane_test::CaseFolder;

void appendWords(std::string& bytes, std::initializer_list<uint32_t> words)
{
    for (uint32_t word : words)
        bytes.append(reinterpret_cast<const char*>(&word), sizeof word);
}

// A note of the given name, type and 4-byte word.
std::string note(const char* name, uint32_t type, uint32_t word)
{
    std::string bytes;
    const uint32_t size = uint32_t(std::strlen(name) + 1);
    appendWords(bytes, {size, 4, type});
    bytes.append(name, size);
    bytes.resize((bytes.size() + 3) & ~size_t{3}, '\0');
    appendWords(bytes, {word});
    return bytes;
}

std::string buildNote(uint32_t build)
{
    return note("Halvane", HALVANE_BUILD_NOTE_TYPE, build);
}

// A file of this process's class: its ELF header, at NotesAt the notes, with a note segment
// and a note section over them where asked, and at SectionsAt the section headers (the null
// one and the note section's). `change` changes the headers before they are written.
struct Shape
{
    std::string notes = buildNote(7);
    bool segment = true;
    bool sections = true;
    void (*change)(ElfW(Ehdr)&, ElfW(Phdr)&, ElfW(Shdr)&) = nullptr;
};

std::string elfFile(const Shape& shape)
{
    ElfW(Ehdr) header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    header.e_ident[EI_DATA] = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_version = EV_CURRENT;
    header.e_ehsize = sizeof header;
    ElfW(Phdr) segment{};
    segment.p_type = PT_NOTE;
    segment.p_offset = segment.p_vaddr = NotesAt;
    segment.p_filesz = segment.p_memsz = shape.notes.size();
    segment.p_align = 4;
    if (shape.segment) {
        header.e_phoff = sizeof header;
        header.e_phentsize = sizeof segment;
        header.e_phnum = 1;
    }
    ElfW(Shdr) section{};
    section.sh_type = SHT_NOTE;
    section.sh_flags = SHF_ALLOC;
    section.sh_offset = section.sh_addr = NotesAt;
    section.sh_size = shape.notes.size();
    section.sh_addralign = 4;
    if (shape.sections) {
        header.e_shoff = SectionsAt;
        header.e_shentsize = sizeof section;
        header.e_shnum = 2;
    }
    if (shape.change)
        shape.change(header, segment, section);
    std::string bytes(SectionsAt + 2 * sizeof section, '\0');
    std::memcpy(&bytes[0], &header, sizeof header);
    std::memcpy(&bytes[sizeof header], &segment, sizeof segment);
    bytes.replace(NotesAt, shape.notes.size(), shape.notes);
    std::memcpy(&bytes[SectionsAt + sizeof section], &section, sizeof section);
    return bytes;
}

void write(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The build the file at `path` reads as, or -1 where it carries none.
int64_t buildOfFile(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return -2;
    uint32_t build = 0;
    const bool found = fab::buildNoteOfFile(descriptor, build);
    ::close(descriptor);
    return found ? int64_t(build) : -1;
}

TEST(LibraryBuildNote, EachShapeOfFileReadsAsItsNoteOrAsNone)
{
    struct Case
    {
        const char* name;
        Shape shape;
        int64_t build;
    };
    const Case cases[] = {
        {"a note segment and a note section", {}, 7},
        {"no section headers", {buildNote(7), true, false}, 7},
        {"no program headers", {buildNote(7), false, true}, 7},
        {"another note before it", {note("GNU", 3, 0xabcd) + buildNote(9)}, 9},
        {"notes of 4-byte alignment in a segment of 8",
         {note("GNU", 3, 0xabcd) + buildNote(9), true, false,
          [](ElfW(Ehdr)&, ElfW(Phdr)& p, ElfW(Shdr)&) { p.p_align = 8; }},
         9},
        {"notes of 8-byte alignment", {[] {
                                           std::string bytes = note("GNU", 3, 0xabcd);
                                           std::string ours;
                                           appendWords(ours, {8, 4, HALVANE_BUILD_NOTE_TYPE});
                                           // The description at 8-byte alignment.
                                           ours.append("Halvane", 8);
                                           appendWords(ours, {0, 11, 0});
                                           // The first note's 4-byte word padded to 8.
                                           appendWords(bytes, {0});
                                           return bytes + ours;
                                       }(),
                                       true, false, [](ElfW(Ehdr)&, ElfW(Phdr)& p, ElfW(Shdr)&) { p.p_align = 8; }},
         11},
        {"a note of another type", {note("Halvane", 1, 5)}, -1},
        {"a note of another name", {note("Halvana", HALVANE_BUILD_NOTE_TYPE, 5)}, -1},
        {"the segment's offset wraps",
         {buildNote(7), true, false, [](ElfW(Ehdr)&, ElfW(Phdr)& p, ElfW(Shdr)&) { p.p_offset = Wrapping; }},
         -1},
        {"the section's offset wraps",
         {buildNote(7), false, true, [](ElfW(Ehdr)&, ElfW(Phdr)&, ElfW(Shdr)& s) { s.sh_offset = Wrapping; }},
         -1},
        {"the program headers' offset wraps",
         {buildNote(7), true, false, [](ElfW(Ehdr)& h, ElfW(Phdr)&, ElfW(Shdr)&) { h.e_phoff = Wrapping; }},
         -1},
        {"the section headers' offset wraps",
         {buildNote(7), false, true, [](ElfW(Ehdr)& h, ElfW(Phdr)&, ElfW(Shdr)&) { h.e_shoff = Wrapping; }},
         -1},
        {"the note's name runs past the segment",
         {buildNote(7), true, false,
          [](ElfW(Ehdr)&, ElfW(Phdr)& p, ElfW(Shdr)&) { p.p_filesz = 16; }},
         -1},
        {"a name size near 2^32", {[] {
                                       std::string bytes = buildNote(7);
                                       const uint32_t huge = 0xfffffffd;
                                       std::memcpy(&bytes[0], &huge, sizeof huge);
                                       return bytes;
                                   }()},
         -1},
        {"a description size near 2^32", {[] {
                                              std::string bytes = buildNote(7);
                                              const uint32_t huge = 0xfffffffd;
                                              std::memcpy(&bytes[4], &huge, sizeof huge);
                                              return bytes;
                                          }()},
         -1},
    };
    CaseFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.place("made.so");
        write(path, elfFile(c.shape));
        EXPECT_EQ(buildOfFile(path), c.build);
    }
}

// A sparse file whose note segment and section header table claim a terabyte each: read in
// bounded pieces, it reads as carrying none, without an allocation of the claimed size.
TEST(LibraryBuildNote, ATerabyteTableInASparseFileReadsAsNone)
{
    constexpr uint64_t Terabyte = uint64_t{1} << 40;
    CaseFolder folder;
    const std::string path = folder.place("sparse.so");
    write(path, elfFile({buildNote(7), true, true, [](ElfW(Ehdr)& h, ElfW(Phdr)& p, ElfW(Shdr)& s) {
                             p.p_filesz = p.p_memsz = Terabyte;
                             s.sh_size = Terabyte;
                             h.e_shnum = 0;
                         }}));
    // Section 0, the null section, gives the count where e_shnum is 0.
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    ElfW(Shdr) first{};
    first.sh_size = Terabyte / sizeof(ElfW(Shdr));
    ASSERT_EQ(::pwrite(descriptor, &first, sizeof first, SectionsAt), ssize_t(sizeof first));
    const bool sparse = ::ftruncate(descriptor, off_t(Terabyte + SectionsAt)) == 0;
    ::close(descriptor);
    if (!sparse)
        GTEST_SKIP() << "the temporary folder's file system holds no sparse file of a terabyte";
    EXPECT_EQ(buildOfFile(path), -1);
}

// The note a linker put in a library of ours, read from its file and from the loaded object.
TEST(LibraryBuildNote, ALinkedLibrarysNoteReadsTheSameFromItsFileAndOnceLoaded)
{
    const std::string library = buildPath("SIGNED_FIXTURE_A");
    EXPECT_EQ(buildOfFile(library), 7);
    void* const handle = fab::DynOpen(library);
    ASSERT_NE(handle, nullptr) << fab::DynError();
    uint32_t build = 0;
    EXPECT_TRUE(fab::buildNoteOfLoaded(handle, build));
    EXPECT_EQ(build, 7u);
    fab::DynClose(handle);
}

// The test program links the base code, and so carries this build's note; one linker puts
// it in one note segment of 8-byte alignment with the program's other notes, of 4.
TEST(LibraryBuildNote, TheTestProgramReadsAsThisBuildFromItsFileAndOnceLoaded)
{
    EXPECT_EQ(buildOfFile("/proc/self/exe"), 1);
    void* const program = ::dlopen(nullptr, RTLD_NOW);
    uint32_t build = 0;
    EXPECT_TRUE(fab::buildNoteOfLoaded(program, build));
    EXPECT_EQ(build, 1u);
    ::dlclose(program);
}

// The load's check, run between the read and the load: where a case asks, it puts another
// library in the place of the file read.
std::string swapFrom;
std::string swapTo;
int checkedDescriptor = -1;

void swapAfterTheRead(const std::string&, int descriptor)
{
    checkedDescriptor = descriptor;
    if (!swapFrom.empty())
        fs::rename(swapFrom, swapTo);
}

std::string loadSign()
{
    const char* sign = std::getenv("HALVANE_LOAD_SIGN");
    return sign ? sign : "";
}

std::string fixtureName(void* handle)
{
    using NameFunction = const char* (*)();
    const auto name = reinterpret_cast<NameFunction>(fab::DynSym(handle, "halvane_fixture_name"));
    return name ? name() : "<no name function>";
}

TEST(CheckedLoading, ALibraryPutInThePlaceOfTheFileReadNeverRuns)
{
    CaseFolder folder;
    const std::string path = folder.place("libplugin.so");
    fs::copy_file(buildPath("SIGNED_FIXTURE_A"), path);
    fs::copy_file(buildPath("SIGNED_FIXTURE_B"), folder.place("other.so"));
    swapFrom = folder.place("other.so");
    swapTo = path;
    ::unsetenv("HALVANE_LOAD_SIGN");
    void* const handle = fab::DynOpen(path, false, swapAfterTheRead);
    swapFrom.clear();
    ASSERT_NE(handle, nullptr) << fab::DynError();
    EXPECT_GE(checkedDescriptor, 0);
    EXPECT_EQ(fixtureName(handle), "halvane_fixture_signed_a");
    EXPECT_EQ(loadSign(), "halvane_fixture_signed_a") << "the library swapped in ran its constructor";
    // Its folder is the file's, as an address in it gives it.
    std::string directory;
    EXPECT_EQ(fab::GetSymbolDir(fab::DynSym(handle, "halvane_fixture_name"), directory), 0);
    EXPECT_EQ(fs::path(directory), fs::canonical(fs::path(path).parent_path()));
    EXPECT_TRUE(fab::DynClose(handle));
}

// A host that closed its standard input keeps that number for its own next open: the
// descriptor a library is checked and held through is one above the standard ones.
TEST(CheckedLoading, TheHeldDescriptorTakesNoStandardNumberTheHostClosed)
{
    EXPECT_EXIT(
        {
            ::close(STDIN_FILENO);
            void* const handle = fab::DynOpen(buildPath("SIGNED_FIXTURE_A"), false, swapAfterTheRead);
            const bool kept = handle && checkedDescriptor > STDERR_FILENO && ::fcntl(STDIN_FILENO, F_GETFD) == -1;
            std::exit(kept ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// A library loaded twice and closed once stays loaded under its descriptor's name: a library
// loaded next through the same descriptor number is itself, not the one loaded before.
TEST(CheckedLoading, LibrariesLoadedOneAfterAnotherAreEachThemselves)
{
    const std::string first = buildPath("SIGNED_FIXTURE_A");
    const std::string second = buildPath("SIGNED_FIXTURE_B");
    void* const once = fab::DynOpen(first, false, swapAfterTheRead);
    ASSERT_NE(once, nullptr) << fab::DynError();
    void* const twice = fab::DynOpen(first, false, swapAfterTheRead);
    EXPECT_EQ(twice, once);
    EXPECT_TRUE(fab::DynClose(twice));
    for (int round = 0; round < 2; ++round) {
        void* const other = fab::DynOpen(second, false, swapAfterTheRead);
        ASSERT_NE(other, nullptr) << fab::DynError();
        EXPECT_EQ(fixtureName(other), "halvane_fixture_signed_b");
        EXPECT_TRUE(fab::DynClose(other));
    }
    EXPECT_EQ(fixtureName(once), "halvane_fixture_signed_a");
    EXPECT_TRUE(fab::DynClose(once));
}

// A library that names $ORIGIN is handed over by its path, so that it finds the library it
// needs beside it; one that does not, through the descriptor read.
TEST(CheckedLoading, ALibraryThatNamesOriginFindsTheLibraryBesideIt)
{
    CaseFolder folder;
    const std::string library = folder.place("liborigin.so");
    fs::copy_file(buildPath("ORIGIN_FIXTURE"), library);
    fs::copy_file(buildPath("ORIGIN_NEEDED_FIXTURE"),
                  folder.place(fs::path(buildPath("ORIGIN_NEEDED_FIXTURE")).filename().string()));
    for (const auto& [path, names] : {std::pair<std::string, bool>{library, true}, {buildPath("SIGNED_FIXTURE_A"), false}}) {
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        EXPECT_EQ(fab::asksForOrigin(descriptor), names) << path;
        ::close(descriptor);
    }
    void* const handle = fab::DynOpen(library, false, swapAfterTheRead);
    ASSERT_NE(handle, nullptr) << fab::DynError();
    EXPECT_EQ(fixtureName(handle), "halvane_fixture_origin");
    EXPECT_TRUE(fab::DynClose(handle));
}

// The loader's errors and the refusals name the file as the caller named it.
TEST(CheckedLoading, FailuresNameThePathAsGiven)
{
    CaseFolder folder;
    const std::string text = folder.place("text.so");
    write(text, std::string(200, '#') + "\n");
    struct Case
    {
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {text, text + ": invalid ELF header"},
        {folder.place("missing.so"), folder.place("missing.so") + ": cannot open shared object file: No such file or directory"},
        {"libhalvane-nowhere.so", "libhalvane-nowhere.so: cannot open shared object file: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fab::DynOpen(c.path, false, swapAfterTheRead), nullptr);
        const std::string error = fab::DynError();
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_EQ(error.find("/proc/self/fd"), std::string::npos) << error;
    }
}

}  // namespace build_note_test
}  // namespace
