#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "InstanceRig.h"
#include "Quenta/Facets/QuentaInstanceImage.h"
#include "Quenta/Facets/QuentaInstanceMemory.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

// A file of the test's temporary folder holding `bytes`; its path.
std::string imageFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = ::testing::TempDir() + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// `size` bytes that differ from piece to piece.
std::vector<uint8_t> imageBytes(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7 + i / 0x100000);
    return bytes;
}

// The memory of the target of raw loads: bytes by address; writes at `failFrom` and above
// are listed as failed.
struct ImageTargetMemory
{
    std::map<uint64_t, uint8_t> bytes;
    int writes = 0;
    uint64_t failFrom = QUENTA_UINT64_MAX;

    QuentaErrorCode write(const MemorySpaceInfo&, uint64_t address, uint64_t byteWidth, uint64_t count,
                          const QuentaValueMap&, const uint64_t* words, MemoryWriteResult& result)
    {
        ++writes;
        for (uint64_t j = 0; j < byteWidth * count; ++j) {
            if (address + j >= failFrom) {
                result.error.push_back(address + j);
                result.error.push_back(uint64_t(E_error_memory_abort));
                continue;
            }
            bytes[address + j] = uint8_t(words[j / 8] >> (j % 8 * 8));
        }
        return E_ok;
    }
    std::vector<uint8_t> at(uint64_t address, size_t size)
    {
        std::vector<uint8_t> out;
        for (size_t i = 0; i < size; ++i)
            out.push_back(bytes[address + i]);
        return out;
    }
};

// The owner's loaders: what they got.
struct ImageLoaders
{
    std::vector<std::string> files;
    std::vector<std::vector<uint8_t>> images;

    QuentaErrorCode loadFile(const std::string& path)
    {
        files.push_back(path);
        return E_ok;
    }
    QuentaErrorCode loadData(const std::vector<uint8_t>& bytes)
    {
        images.push_back(bytes);
        return bytes.size() == 3 ? E_image_format_error : E_ok;
    }
};

// A client's image_loadDataRead that serves `image` and records every call.
struct RecordingImageClient
{
    QuentaInstance* instance = nullptr;
    std::vector<uint8_t> image;
    std::vector<std::tuple<uint64_t, uint64_t, bool>> reads;  // position, size, end

    void impl_image_loadDataRead(QuentaReceivedRequest& request)
    {
        uint64_t tag = 0, position = 0, size = 0;
        bool end = false;
        request.getArg("tag", tag);
        request.getArg("position", position);
        request.getArg("size", size);
        request.getOptionalArg("end", end);
        reads.emplace_back(position, size, end);
        ImageReadResult piece;
        if (position < image.size())
            piece.data.assign(image.begin() + long(position),
                              image.begin() + long(std::min<uint64_t>(image.size(), position + size)));
        PersistPSH<QuentaU64JsonWriter, ImageReadResult>::persist(request.startOkResponse(), piece);
        sendQuentaResponse(instance->getSendingInterface(), request);
    }
};

struct ImageFacet : TwoInstances
{
    ImageTargetMemory memory;
    ImageLoaders loaders;
    QuentaInstanceImage& facet = *target->getBuilder()->getQuentaInstanceImage();
    const std::string callerId = std::to_string(caller->getInstId());

    ImageFacet()
    {
        QuentaInstanceMemory& memoryFacet = *target->getBuilder()->getQuentaInstanceMemory();
        memoryFacet.addMemorySpace("ram").writeDelegate =
            QuentaInstanceMemory::WriteDelegate::bind(&memory, &ImageTargetMemory::write);
    }
    Answer call(const std::string& method, const std::string& arguments = "{}")
    {
        return callOf(*caller, method, id, arguments);
    }
    // image_loadData with `bytes` and the members of `arguments`.
    Answer loadData(const std::vector<uint8_t>& bytes, const std::string& arguments = "{}")
    {
        QuentaRequest request;
        startCall(request, "image_loadData", id, arguments);
        request.getOpenRequest()->member("data", bytes);
        return answerOf(request, caller->getNonThrowingAdapter().call(request));
    }
    void setLoaders()
    {
        facet.setLoadImageFileDelegate(QuentaInstanceImage::LoadFileDelegate::bind(&loaders, &ImageLoaders::loadFile));
        facet.setLoadImageDataDelegate(QuentaInstanceImage::LoadDataDelegate::bind(&loaders, &ImageLoaders::loadData));
    }
    std::string rawEntry(const std::string& path, bool instanceSide, uint64_t address, uint64_t space)
    {
        return "{\"path\":\"" + path + "\",\"instanceSideFile\":" + (instanceSide ? "true" : "false") +
               ",\"instId\":" + callerId + ",\"rawAddr\":" + std::to_string(address) +
               ",\"rawSpaceId\":" + std::to_string(space) + "}";
    }
};

const Answer imageNull{E_ok, "null"};
const Answer imageBothRaw{E_missing_mandatory_argument, "Both rawAddr and rawSpaceId must be specified"};

}  // namespace

TEST_F(ImageFacet, RawArgumentsComeInPairsAndAreCheckedBeforeAnyFileIsRead)
{
    const std::string path = imageFile("image_pair.bin", {1, 2});
    for (const char* raw : {",rawAddr:16", ",rawSpaceId:0"}) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(call("image_loadFile", "{path:'" + path + "'" + raw + "}"), imageBothRaw);
        EXPECT_EQ(call("image_loadFile", "{path:'/no/such/file'" + std::string(raw) + "}"), imageBothRaw);
        EXPECT_EQ(loadData({1, 2}, std::string("{") + (raw + 1) + "}"), imageBothRaw);
    }
    EXPECT_EQ(memory.writes, 0);
    EXPECT_EQ(call("image_getMetaInfoList"), (Answer{E_ok, "[]"}));
}

TEST_F(ImageFacet, ARawFileLoadWritesItsBytesUnchangedAndIsListed)
{
    const std::vector<uint8_t> bytes = imageBytes(11);
    const std::string path = imageFile("image_raw.bin", bytes);
    EXPECT_EQ(call("image_loadFile", "{path:'" + path + "',rawAddr:4096,rawSpaceId:0}"), imageNull);
    EXPECT_EQ(memory.writes, 1);
    EXPECT_EQ(memory.at(4096, 11), bytes);
    EXPECT_EQ(loadData({9, 8, 7}, "{path:'hint.bin',rawAddr:8,rawSpaceId:0}"), imageNull);
    EXPECT_EQ(memory.at(8, 3), (std::vector<uint8_t>{9, 8, 7}));
    EXPECT_EQ(call("image_getMetaInfoList"),
              (Answer{E_ok, "[" + rawEntry(path, true, 4096, 0) + "," + rawEntry("hint.bin", false, 8, 0) + "]"}));
    EXPECT_EQ(call("image_clearMetaInfoList"), imageNull);
    EXPECT_EQ(call("image_getMetaInfoList"), (Answer{E_ok, "[]"}));
}

TEST_F(ImageFacet, RawLoadFailuresKeepTheirEntryOnlyWhenTheBytesWereObtained)
{
    const std::string missing = ::testing::TempDir() + "/image_missing.bin";
    EXPECT_EQ(call("image_loadFile", "{path:'" + missing + "',rawAddr:0,rawSpaceId:0}"),
              (Answer{E_error_opening_file, "Failed to read file '" + missing + "'"}));
    EXPECT_EQ(call("image_getMetaInfoList"), (Answer{E_ok, "[]"}));

    const std::string path = imageFile("image_unknown_space.bin", {1});
    EXPECT_EQ(call("image_loadFile", "{path:'" + path + "',rawAddr:0,rawSpaceId:5}"),
              (Answer{E_unknown_memory_space_id, "Failed to write memory"}));
    memory.failFrom = 0x102;
    EXPECT_EQ(loadData(imageBytes(4), "{rawAddr:256,rawSpaceId:0}"),
              (Answer{E_error_memory_abort, "Failed to write all the data in memory"}));
    // An empty image writes nothing and is still a load.
    const std::string empty = imageFile("image_empty.bin", {});
    EXPECT_EQ(call("image_loadFile", "{path:'" + empty + "',rawAddr:0,rawSpaceId:7}"), imageNull);
    EXPECT_EQ(loadData({}, "{rawAddr:0,rawSpaceId:7}"), imageNull);
    EXPECT_EQ(memory.writes, 1);
    EXPECT_EQ(call("image_getMetaInfoList"),
              (Answer{E_ok, "[" + rawEntry(path, true, 0, 5) + "," + rawEntry("", false, 256, 0) + "," +
                                rawEntry(empty, true, 0, 7) + "," + rawEntry("", false, 0, 7) + "]"}));
}

TEST_F(ImageFacet, OtherLoadsGoToTheOwnerAndOnlyThoseItTakesAreListed)
{
    const std::string path = ::testing::TempDir() + "/image_by_owner.elf";
    EXPECT_EQ(call("image_loadFile", "{path:'" + path + "'}"),
              (Answer{E_not_implemented, "Failed to load image from file '" + path + "'"}));
    EXPECT_EQ(loadData({1, 2}), (Answer{E_not_implemented, "Failed to load image from data"}));
    EXPECT_EQ(call("image_getMetaInfoList"), (Answer{E_ok, "[]"}));

    setLoaders();
    EXPECT_EQ(call("image_loadFile", "{path:'" + path + "'}"), imageNull);
    EXPECT_EQ(loadData({1, 2}, "{path:'app.elf'}"), imageNull);
    EXPECT_EQ(loadData({1, 2, 3}), (Answer{E_image_format_error, "Failed to load image from data"}));
    EXPECT_EQ(loaders.files, (std::vector<std::string>{path}));
    EXPECT_EQ(loaders.images.size(), 2u);
    EXPECT_EQ(call("image_getMetaInfoList"),
              (Answer{E_ok, "[{\"path\":\"" + path + "\",\"instanceSideFile\":true,\"instId\":" + callerId +
                                "},{\"path\":\"app.elf\",\"instanceSideFile\":false,\"instId\":" + callerId + "}]"}));
}

TEST_F(ImageFacet, APullAsksForWholePiecesAndEndsWithOneFinalCall)
{
    setLoaders();
    RecordingImageClient client;
    client.instance = caller.get();
    caller->getFunctionDecoder().registerFunction(&client, "image_loadDataRead",
                                                  &RecordingImageClient::impl_image_loadDataRead, "{}", "client");
    const uint64_t MiB = 0x100000;
    const struct
    {
        size_t size;
        std::vector<std::tuple<uint64_t, uint64_t, bool>> reads;
    } cases[] = {
        {5 * MiB / 2, {{0, MiB, false}, {MiB, MiB, false}, {2 * MiB, MiB, false}, {0, 0, true}}},
        // An exact multiple ends with an empty piece.
        {2 * MiB, {{0, MiB, false}, {MiB, MiB, false}, {2 * MiB, MiB, false}, {0, 0, true}}},
        {0, {{0, MiB, false}, {0, 0, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        client.image = imageBytes(c.size);
        client.reads.clear();
        loaders.images.clear();
        EXPECT_EQ(call("image_loadDataPull", "{tag:3,path:'big.bin'}"), imageNull);
        EXPECT_EQ(client.reads, c.reads);
        ASSERT_EQ(loaders.images.size(), 1u);
        EXPECT_TRUE(loaders.images[0] == client.image);
    }
    // Without rawSpaceId the whole image is pulled before the pair is missed.
    client.reads.clear();
    EXPECT_EQ(call("image_loadDataPull", "{tag:3,rawAddr:0}"), imageBothRaw);
    EXPECT_EQ(client.reads.size(), 2u);
}

TEST_F(ImageFacet, AFileOpenedByTheCallerIsPulledThroughItsCallbackFacetAndClosed)
{
    QuentaInstanceImage_Callback& callback = *caller->getBuilder()->getQuentaInstanceImage_Callback();
    const std::vector<uint8_t> bytes = imageBytes(0x100000 + 5);
    EXPECT_EQ(callback.openImage(::testing::TempDir() + "/image_not_there.bin"), QUENTA_UINT64_MAX);
    const uint64_t tag = callback.openImage(imageFile("image_pulled.bin", bytes));
    EXPECT_EQ(tag, 0u) << "a file that cannot be opened uses up no tag";
    EXPECT_EQ(call("image_loadDataPull", "{tag:0,rawAddr:65536,rawSpaceId:0}"), imageNull);
    EXPECT_EQ(memory.at(65536, bytes.size()), bytes);
    // The final call closed the tag: pulling it again fails, and nothing more is loaded.
    EXPECT_EQ(call("image_loadDataPull", "{tag:0,rawAddr:0,rawSpaceId:0}"),
              (Answer{E_io_error, "Failed to pull data from the caller"}));
    EXPECT_EQ(call("image_loadDataPull", "{tag:9,rawAddr:0,rawSpaceId:0}"),
              (Answer{E_io_error, "Failed to pull data from the caller"}));
    EXPECT_EQ(memory.writes, 1);
    EXPECT_EQ(call("image_getMetaInfoList"), (Answer{E_ok, "[" + rawEntry("", false, 65536, 0) + "]"}));
    EXPECT_EQ(callback.openImage(imageFile("image_next.bin", {1})), 1u) << "tags are never reused";
}

TEST_F(ImageFacet, PiecesAreReadAtAnyPositionAndEmptyPastTheEnd)
{
    target->getBuilder()->getQuentaInstanceImage_Callback()->openImage(imageFile("image_pieces.bin", {1, 2, 3, 4, 5}));
    QuentaCppAdapter& adapter = caller->getNonThrowingAdapter();
    const struct
    {
        uint64_t position, size;
        bool end;
        QuentaErrorCode code;
        std::vector<uint8_t> piece;
    } cases[] = {
        {3, 10, false, E_ok, {4, 5}},
        {1, 2, false, E_ok, {2, 3}},
        {5, 4, false, E_ok, {}},
        {QUENTA_UINT64_MAX, 4, false, E_io_error, {}},
        // A size far beyond the file is no reason to allocate it.
        {0, QUENTA_UINT64_MAX, false, E_ok, {1, 2, 3, 4, 5}},
        {900, 4, true, E_ok, {}},
        {0, 4, false, E_io_error, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + " " + std::to_string(c.size));
        std::vector<uint8_t> piece;
        EXPECT_EQ(adapter.image_loadDataRead(id, piece, 0, c.position, c.size, c.end), c.code);
        EXPECT_EQ(piece, c.piece);
    }
    EXPECT_EQ(call("image_loadDataRead", "{tag:0,position:0,size:1}"), (Answer{E_io_error, "Failed to read data"}));
    EXPECT_EQ(call("image_loadDataRead", "{tag:1,position:0,size:1}"), (Answer{E_io_error, "Failed to read data"}));
    EXPECT_EQ(call("image_loadDataRead", "{tag:0,position:0}"),
              (Answer{E_missing_mandatory_argument, "Missing mandatory argument. data={\"name\":\"size\"}"}));
}

TEST_F(ImageFacet, EveryFunctionIsDescribedWithItsErrors)
{
    target->getBuilder()->getQuentaInstanceImage_Callback();
    const Answer info = call("instance_getFunctionInfo", "{prefix:'image_'}");
    ASSERT_EQ(info.code, E_ok) << info;
    const auto entryOf = [&](const std::string& name) {
        const size_t start = info.text.find("\"" + name + "\":{");
        return start == std::string::npos ? std::string()
                                          : info.text.substr(start, info.text.find("},\"image_", start) - start);
    };
    const std::string common = "\"E_unknown_instance_id\",\"E_unknown_image_format\",\"E_image_format_error\",";
    const struct
    {
        const char* name;
        std::string errors;
        const char* retval;
    } cases[] = {
        {"image_loadFile",
         "[" + common + "\"E_error_opening_file\",\"E_io_error\",\"E_unknown_memory_space_id.\"]", "\"Null\""},
        {"image_loadData", "[" + common + "\"E_unsupported_argument_name\"]", "\"Null\""},
        {"image_loadDataPull", "[" + common + "\"E_unsupported_argument_name\",\"E_operation_interrupted.\"]",
         "\"Null\""},
        {"image_loadDataRead", "[\"E_unknown_instance_id\",\"E_io_error\",\"E_operation_interrupted\"]",
         "\"ImageReadResult\""},
        {"image_getMetaInfoList", "[\"E_unknown_instance_id.\"]", "\"ImageMetaInfo[]\""},
        {"image_clearMetaInfoList", "[\"E_unknown_instance_id.\"]", "\"Null\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string entry = entryOf(c.name);
        EXPECT_NE(entry.find("\"errors\":" + c.errors), std::string::npos) << entry;
        EXPECT_NE(entry.find("\"retval\":{\"type\":" + std::string(c.retval)), std::string::npos) << entry;
    }
}
