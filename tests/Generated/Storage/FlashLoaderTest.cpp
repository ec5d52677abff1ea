// The flash loader between image files on disk and NOR flashes on its ports: plain and
// gzip images made by the real gzip, size reports, several devices in port order,
// damaged images, the retry at the first reset, and saving with zcat as the reader.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Generated/StorageTestSupport.h"
#include "Platform/Generated/Storage/FlashLoader.h"

namespace {

using storage_test::Flash;
using storage_test::Parent;

// A fresh folder, removed with everything in it at the end.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        // mkdtemp replaces the X characters in place, so it needs a writable array rather than a
        // literal. The result points into that array and is copied into the string before the
        // array goes.
        char pattern[] = "/tmp/flashloader-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~ScratchFolder() { shell("rm -rf '" + path + "'"); }
    // Joins text and creates nothing. The slash binds tighter than plus, so "fname = " + folder /
    // "fw.bin" builds the path first.
    std::string operator/(const std::string& name) const { return path + "/" + name; }

    // Returns the raw status of std::system, not the exit code: a command that exits with 1 gives
    // 256, the value the grep checks below expect.
    static int shell(const std::string& command) { return std::system(command.c_str()); }

    std::string path;
};

// The same seed gives the same bytes in every run. The unsigned state wraps at 32 bits, and each
// byte is taken from bits 16 to 23 because the low bits of such a generator repeat after short
// periods.
std::vector<uint8_t> patternBytes(std::size_t count, uint32_t seed)
{
    std::vector<uint8_t> bytes(count);
    uint32_t state = seed;
    for (uint8_t *at = bytes.data(), *end = at + count; at != end; ++at) {
        state = state * 1103515245u + 12345u;
        *at = uint8_t(state >> 16);
    }
    return bytes;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // The stream closes when the function returns, so the shell commands and loaders that follow
    // find the complete file. An existing file is replaced.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, not an error.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `count` bytes of the flash's array from `address`, through the debugger's view.
std::vector<uint8_t> arrayOf(Flash& flash, uint64_t address, std::size_t count)
{
    // Zeroed in one memset and copied by pointer: the saved-image check reads 128 MiB.
    const std::unique_ptr<uint64_t[]> values(new uint64_t[count]());
    // Each array byte arrives in its own 64-bit element, so the buffer takes eight times the bytes
    // asked for and the loop below keeps the low 8 bits.
    flash.flash->debug_read(0, 0, address, uint32_t(count), values.get(), false, nullptr);
    std::vector<uint8_t> bytes(count);
    const uint64_t* value = values.get();
    for (uint8_t *at = bytes.data(), *end = at + count; at != end; ++at, ++value)
        *at = uint8_t(*value);
    return bytes;
}

// Makes a loader and runs its phases by hand. The struct calls none of them itself, so a test that
// expects a saved file has to run terminate.
struct Loader
{
    explicit Loader(const std::vector<std::string>& settings) : Loader(storage_test::paramsOf(settings)) {}
    // Takes ready-made parameters, for the tests that need an empty value or no parameters at all.
    explicit Loader(const fab::Params& params)
    {
        storage_test::FactoryPtr factory(FlashLoader_GetFactory());
        loader.reset(static_cast<FlashLoaderImpl*>(factory->instantiate("board:flashloader0", nullptr, params)));
        parent.reset(new Parent(*loader));
    }
    // The index chooses the port and with it the device's place in the image. It may be called
    // between phases: one test binds a flash after interconnect.
    void bind(unsigned index, Flash& flash)
    {
        loader->findPort("flash_device" + std::to_string(index))
            .connectTo(flash.flash->findPort("flashloader"), fab::EdgeLabelPtr());
    }
    // The messages of one phase, with what it printed on the standard output.
    std::vector<std::string> phase(void (Loader::*call)())
    {
        // Messages of earlier phases are dropped first, so the result belongs to this call alone;
        // printed is likewise overwritten each time.
        parent->messages.clear();
        testing::internal::CaptureStdout();
        (this->*call)();
        printed = testing::internal::GetCapturedStdout();
        return parent->texts();
    }
    // The three phases go through the parent's port rather than straight to the loader.
    void interconnect() { parent->port.interconnect(); }
    void reset() { parent->port.reset(0); }
    void terminate() { parent->port.terminate(); }

    // Declared before the parent, which is built on it, and so destroyed after it.
    std::unique_ptr<FlashLoaderImpl> loader;
    std::unique_ptr<Parent> parent;
    std::string printed;
};

// The instance is created as "board:flashloader0", but its messages show a dot in place of the
// colon.
const std::string Name = "board.flashloader0";

TEST(FlashLoader, SizeTexts)
{
    // Sizes round up, and the unit changes only above 4096 of the smaller one: 4096 stays in
    // bytes, while 4097 is a little over 4 kB and becomes "5 kB". 0xFFFFFFFF checks that rounding
    // up to 4096 MB does not wrap at 32 bits.
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "0 bytes"},       {4096, "4096 bytes"},   {4097, "5 kB"},          {4194304, "4096 kB"},
        {4194305, "5 MB"},    {8u << 20, "8 MB"},     {0xFFFFFFFFu, "4096 MB"}, {(96u << 20) + 1, "97 MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nicebytes(c.first), c.second) << c.first;
}

TEST(FlashLoader, PlainAndGzipImagesLoadIdenticalArraysAndReportTheirSize)
{
    ScratchFolder folder;
    struct Case
    {
        std::size_t bytes;
        const char* flashSize;
        const char* sizeText;
    };
    // One image for each unit of the size text. Each flash is larger than its image, leaving room
    // for the 8 bytes read beyond the end.
    const Case cases[] = {
        {4096, "size = 0x40000", "4096 bytes"},
        {4097, "size = 0x40000", "5 kB"},
        {8u << 20, "size = 0x1000000", "8 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sizeText);
        const std::vector<uint8_t> image = patternBytes(c.bytes, uint32_t(c.bytes));
        const std::string plain = folder / "fw.bin";
        writeFile(plain, image);
        // gzip -c leaves the plain file in place, so the loop can load both.
        ASSERT_EQ(ScratchFolder::shell("gzip -c '" + plain + "' > '" + plain + ".gz'"), 0);
        std::vector<std::vector<uint8_t>> arrays;
        for (const std::string& file : {plain, plain + ".gz"}) {
            // A new flash for each file, so the gzip load cannot pass on data left by the plain
            // one.
            Flash flash({c.flashSize});
            Loader loader({"fname = " + file});
            loader.bind(0, flash);
            EXPECT_EQ(loader.phase(&Loader::interconnect),
                      (std::vector<std::string>{Name + ": FlashLoader: Loaded " + c.sizeText + " from file '" + file +
                                                "'\n"}));
            EXPECT_TRUE(loader.phase(&Loader::reset).empty());  // loaded: no second try
            // The 8 extra bytes show whether the load wrote past the end of the image.
            arrays.push_back(arrayOf(flash, 0, c.bytes + 8));
        }
        EXPECT_EQ(arrays[0], arrays[1]);
        EXPECT_EQ(std::vector<uint8_t>(arrays[0].begin(), arrays[0].begin() + long(c.bytes)), image);
        // The rest of the flash keeps the fill pattern.
        EXPECT_EQ(std::vector<uint8_t>(arrays[0].end() - 8, arrays[0].end()),
                  arrayOf(*std::make_unique<Flash>(std::vector<std::string>{c.flashSize}), c.bytes, 8));
    }
}

// What the devices cannot take is told, plain or compressed, after the load itself.
TEST(FlashLoader, AnImageLongerThanTheFlashesSaysHowManyBytesWereLeftOut)
{
    ScratchFolder folder;
    const std::string plain = folder / "long.bin";
    // The image has 0x40000 + 1000 = 263144 bytes and the flash holds 262144, so 1000 are left
    // out. The "Loaded" text gives what was placed, 256 kB, not the length of the file.
    writeFile(plain, patternBytes(0x40000 + 1000, 3));
    ASSERT_EQ(ScratchFolder::shell("gzip -c '" + plain + "' > '" + plain + ".gz'"), 0);
    for (const std::string& file : {plain, plain + ".gz"}) {
        SCOPED_TRACE(file);
        Flash flash({"size = 0x40000"});
        Loader loader({"fname = " + file});
        loader.bind(0, flash);
        EXPECT_EQ(loader.phase(&Loader::interconnect),
                  (std::vector<std::string>{
                      Name + ": FlashLoader: Loaded 256 kB from file '" + file + "'\n",
                      Name + ": FlashLoader: image file '" + file + "' is larger than the flashes: 1000 bytes left out\n"}));
    }
}

TEST(FlashLoader, AnImageFillsTheDevicesInPortOrderAndIsSavedAsGzip)
{
    ScratchFolder folder;
    const std::size_t MiB = 1 << 20;
    // 96 MiB over two 64 MiB devices: the first is filled and the second takes the remaining 32
    // MiB.
    const std::vector<uint8_t> image = patternBytes(96 * MiB, 7);
    writeFile(folder / "fw.bin", image);
    Flash first({"size = 0x4000000"});
    Flash second({"size = 0x4000000"}, "board:flash1");
    const uint64_t kept = 60 * MiB;
    // Ordinary bus writes to a NOR flash are commands; debug accesses let the test place and read
    // array data directly.
    first.bus->setDebug(true);
    second.bus->setDebug(true);
    // Written before the load, at 60 MiB where the image ends at 32 MiB, to show that the load
    // leaves the rest of the device alone.
    second.write(kept, 0xC0FFEE11);  // beyond what the image reaches
    Loader loader({"fname = " + folder / "fw.bin", "fnameWrite = " + folder / "out.gz"});
    loader.bind(0, first);
    loader.bind(1, second);
    EXPECT_EQ(loader.phase(&Loader::interconnect),
              (std::vector<std::string>{Name + ": FlashLoader: Loaded 96 MB from file '" + folder / "fw.bin" + "'\n"}));
    // The last word of the first device, assembled lowest byte first. With the next check, on the
    // first 16 bytes of the second device, it shows that no byte is lost or repeated at the
    // boundary.
    EXPECT_EQ(first.read(64 * MiB - 4), uint64_t(image[64 * MiB - 4]) | uint64_t(image[64 * MiB - 3]) << 8 |
                                            uint64_t(image[64 * MiB - 2]) << 16 | uint64_t(image[64 * MiB - 1]) << 24);
    EXPECT_EQ(arrayOf(second, 0, 16), std::vector<uint8_t>(image.begin() + 64 * MiB, image.begin() + 64 * MiB + 16));
    EXPECT_EQ(second.read(kept), 0xC0FFEE11u);

    // Saving covers the whole of both devices, 128 MiB, not just the 96 MiB that were loaded.
    EXPECT_EQ(loader.phase(&Loader::terminate),
              (std::vector<std::string>{Name + ": FlashLoader: Saved 128MB to file '" + folder / "out.gz" + "'\n"}));
    // What zcat unpacks is both arrays, the first device's first.
    {
        std::ofstream arrays(folder / "arrays.bin", std::ios::binary);
        for (Flash* flash : {&first, &second})
            for (uint64_t at = 0; at < 64 * MiB; at += 4 * MiB) {
                // Read in pieces because of the 64-bit elements: 4 MiB needs a 32 MiB buffer, a
                // whole device would need 512 MiB.
                const std::vector<uint8_t> chunk = arrayOf(*flash, at, 4 * MiB);
                arrays.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(chunk.size()));
            }
    }
    // The status of a pipeline is that of its last command, so 0 means that cmp found equal bytes
    // and equal length.
    EXPECT_EQ(ScratchFolder::shell("zcat '" + folder / "out.gz" + "' | cmp -s - '" + folder / "arrays.bin" + "'"), 0);
    // The pattern needs one more character after "out.gz", so the finished file does not match,
    // but a temporary one named after it would. Grep finding nothing exits with 1, hence 256.
    EXPECT_EQ(ScratchFolder::shell("ls -A '" + folder.path + "' | grep -q 'out.gz.'"), 256) << "no partial file left";
}

TEST(FlashLoader, ASavedImageLoadsBackIntoEveryDevice)
{
    ScratchFolder folder;
    const std::string file = folder / "saved.gz";
    {
        Flash flash({"size = 0x40000"});
        flash.bus->setDebug(true);
        flash.write(0x100, 0x12345678);
        Loader loader({"fnameWrite = " + file});
        loader.bind(0, flash);
        EXPECT_TRUE(loader.phase(&Loader::interconnect).empty());  // "(none)": nothing
        // The save text rounds down, unlike the load text: 0x40000 bytes are a quarter of a
        // megabyte and are reported as 0MB.
        EXPECT_EQ(loader.phase(&Loader::terminate),
                  (std::vector<std::string>{Name + ": FlashLoader: Saved 0MB to file '" + file + "'\n"}));
    }
    Flash flash({"size = 0x40000"});
    Loader loader({"fname = " + file});
    loader.bind(0, flash);
    loader.phase(&Loader::interconnect);
    EXPECT_EQ(flash.read(0x100), 0x12345678u);
    EXPECT_EQ(flash.read(0x104), 0xE800E800u);
}

// Tried once more, but told of once: the second try would only repeat the warning.
TEST(FlashLoader, MissingEmptyAndUnusedImagesAreTriedOnceMoreAtTheFirstResetAndToldOfOnce)
{
    ScratchFolder folder;
    const std::string missing = folder / "missing.gz";
    {
        Flash flash;
        Loader loader({"fname = " + missing});
        loader.bind(0, flash);
        EXPECT_EQ(loader.phase(&Loader::interconnect),
                  (std::vector<std::string>{Name + ": FlashLoader: Error while reading file '" + missing + "'!\n"}));
        EXPECT_EQ(loader.printed, "");
        const std::vector<uint8_t> late = patternBytes(64, 3);
        // The file appears between the two tries. Its bytes are plain although the name ends in
        // .gz: the content decides how it is read, not the name.
        writeFile(missing, late);
        EXPECT_EQ(loader.phase(&Loader::reset).size(), 1u) << "the second try finds what is there now";
        EXPECT_EQ(arrayOf(flash, 0, 64), late);
    }
    {
        Flash flash;
        Loader loader({"fname = " + folder / "absent.gz"});
        loader.bind(0, flash);
        EXPECT_EQ(loader.phase(&Loader::interconnect).size(), 1u);
        // Neither the second try nor the reset after it says anything, and the flash still holds
        // its initial word.
        for (int again = 0; again < 2; ++again) {
            EXPECT_TRUE(loader.phase(&Loader::reset).empty());
            EXPECT_EQ(loader.printed, "");
        }
        EXPECT_EQ(flash.read(0), 0xE7FF0010u);
    }
    {
        // An empty name is not the same as the default "(none)": it draws a warning at load and at
        // save, while the default stays silent in the last block of this test.
        fab::Params empty;
        empty.set("fname", std::string());
        empty.set("fnameWrite", std::string());
        Loader loader(empty);
        const std::vector<std::string> warning{Name + ": FlashLoader: fname parameter is empty. Nothing loaded.\n"};
        EXPECT_EQ(loader.phase(&Loader::interconnect), warning);
        EXPECT_TRUE(loader.phase(&Loader::reset).empty());
        EXPECT_EQ(loader.phase(&Loader::terminate),
                  (std::vector<std::string>{Name + ": FlashLoader: fnameWrite parameter is empty. Nothing saved.\n"}));
    }
    {
        // Found, but no device took a byte: no message, and a second try.
        writeFile(folder / "fw.bin", patternBytes(64, 1));
        Loader loader({"fname = " + folder / "fw.bin"});
        EXPECT_TRUE(loader.phase(&Loader::interconnect).empty());
        Flash flash;
        // Ports 0 and 1 stay unconnected, so the load has to pass over gaps to reach this device.
        loader.bind(2, flash);
        EXPECT_EQ(loader.phase(&Loader::reset),
                  (std::vector<std::string>{Name + ": FlashLoader: Loaded 64 bytes from file '" + folder / "fw.bin" +
                                            "'\n"}));
    }
    {
        Loader loader(fab::Params{});
        EXPECT_TRUE(loader.phase(&Loader::interconnect).empty());
        EXPECT_TRUE(loader.phase(&Loader::reset).empty());
        EXPECT_TRUE(loader.phase(&Loader::terminate).empty());
        EXPECT_EQ(loader.printed, "");
    }
}

TEST(FlashLoader, ADamagedGzipImageWarnsWithWhatWasPlacedAndCountsAsFailed)
{
    ScratchFolder folder;
    // Such bytes hardly compress. The packed file therefore stays above 0x20000 bytes, so cutting
    // it at 100000 certainly loses data and the flip at its middle falls inside the compressed
    // stream.
    const std::vector<uint8_t> image = patternBytes(0x30000, 3);
    writeFile(folder / "fw.bin", image);
    ASSERT_EQ(ScratchFolder::shell("gzip -c '" + folder / "fw.bin" + "' > '" + folder / "fw.gz" + "'"), 0);
    const std::vector<uint8_t> packed = readFile(folder / "fw.gz");
    ASSERT_GT(packed.size(), 0x20000u);
    ASSERT_EQ(ScratchFolder::shell("head -c 100000 '" + folder / "fw.gz" + "' > '" + folder / "cut.gz" + "'"), 0);
    std::vector<uint8_t> flipped = packed;
    // One changed bit may break the decoding or only show up in the checksum, so no particular
    // zlib text is expected for this file.
    flipped[packed.size() / 2] ^= 0x10;
    writeFile(folder / "flipped.gz", flipped);
    std::vector<uint8_t> badCheck = packed;
    // A gzip file ends with a 4-byte CRC and a 4-byte length, so the eighth byte from the end
    // belongs to the CRC. All data unpacks and just the final check fails.
    badCheck[packed.size() - 8] ^= 0x01;  // the stored CRC
    writeFile(folder / "check.gz", badCheck);

    struct Case
    {
        const char* file;
        const char* zlibText;
    };
    const Case cases[] = {
        {"cut.gz", "unexpected end of file"},
        {"flipped.gz", nullptr},  // whichever zlib finds first
        {"check.gz", "incorrect data check"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Flash flash({"size = 0x40000"});
        const std::string file = folder / c.file;
        Loader loader({"fname = " + file});
        loader.bind(0, flash);
        const std::vector<std::string> texts = loader.phase(&Loader::interconnect);
        ASSERT_EQ(texts.size(), 1u);
        // The message continues with the number of bytes placed, which depends on how far zlib
        // got, so only the text around it is compared.
        const std::string start = Name + ": FlashLoader: Error while reading file '" + file + "' after ";
        EXPECT_EQ(texts[0].substr(0, start.size()), start);
        if (c.zlibText) {
            EXPECT_NE(texts[0].find(std::string(" bytes: ") + c.zlibText + "\n"), std::string::npos) << texts[0];
        }
        EXPECT_TRUE(loader.phase(&Loader::reset).empty()) << "tried again, not told again";
        // What arrived before the damage stays.
        EXPECT_EQ(arrayOf(flash, 0, 64), std::vector<uint8_t>(image.begin(), image.begin() + 64));
    }
}

TEST(FlashLoader, AFailedSaveKeepsTheOldImage)
{
    ScratchFolder folder;
    const std::string file = folder / "image.gz";
    // Three bytes stand for the old image. They are no valid gzip file, but saving does not need
    // them to be.
    writeFile(file, {1, 2, 3});
    Flash flash({"size = 0x100000"});
    const std::vector<uint8_t> noise = patternBytes(0x100000, 9);
    // debug_write also takes one array byte per 64-bit element, so the noise is widened first.
    const std::vector<uint64_t> values(noise.begin(), noise.end());
    flash.flash->debug_write(0, 0, 0, uint32_t(values.size()), values.data(), false, nullptr);
    {
        // The target folder does not exist, so the save fails at opening. Terminate works here
        // without an interconnect before it.
        Loader loader({"fnameWrite = " + folder / "no/such/folder/out.gz"});
        loader.bind(0, flash);
        EXPECT_EQ(loader.phase(&Loader::terminate),
                  (std::vector<std::string>{Name + ": FlashLoader: Error while writing file '" +
                                            folder / "no/such/folder/out.gz" + "': No such file or directory\n"}));
        EXPECT_EQ(loader.printed, "");
    }
    // Files may grow no further than 64 KiB: the compressed noise cannot be written.
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write beyond the limit fails with an error instead of ending the
    // process. The limit holds for the whole process, so the old one is kept to be put back.
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    rlimit small = previous;
    // Only the soft limit is lowered; with the hard limit unchanged, an unprivileged process may
    // raise it again.
    small.rlim_cur = 0x10000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Loader loader({"fnameWrite = " + file});
    loader.bind(0, flash);
    // Kept in a variable and compared once the old limit is back, so that reporting a failure does
    // not run under the small one.
    const std::vector<std::string> texts = loader.phase(&Loader::terminate);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    EXPECT_EQ(texts, (std::vector<std::string>{Name + ": FlashLoader: Error while writing file '" + file +
                                               "': File too large: this process's file-size limit (ulimit -f) is "
                                               "65536 bytes, and a higher limit or none lets it be written\n"}));
    // The old bytes survive the failed save unchanged, and the next check shows that no partial
    // file stays beside them.
    EXPECT_EQ(readFile(file), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(ScratchFolder::shell("ls -A '" + folder.path + "' | grep -q 'image.gz.'"), 256) << "no partial file left";
}

TEST(FlashLoader, FactoryPublishesTheLoaderAndItsTwoParameters)
{
    storage_test::FactoryPtr factory(FlashLoader_GetFactory());
    const fab::TargetInfo* own = factory->getTargetInfo("");
    ASSERT_NE(own, nullptr);
    EXPECT_STREQ(own->targetInfo->targetName, "FlashLoader");
    EXPECT_STREQ(own->targetInfo->componentType, "Other");
    EXPECT_STREQ(own->targetInfo->description, "A device that can preload a gzipped image into flash at startup");
    // Fatal on a mismatch, because both entries are read below.
    ASSERT_EQ(own->parameterCount, 2u);
    EXPECT_STREQ(own->parameterInfo[0].name, "fname");
    // The default that stands for no file: a loader left with it loads nothing and gives no
    // message.
    EXPECT_STREQ(own->parameterInfo[0].defaultString, "(none)");
    EXPECT_STREQ(own->parameterInfo[1].name, "fnameWrite");
}

}  // namespace
