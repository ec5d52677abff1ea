#pragma once

// Loading program images into an instance. The image facet takes an image as a file the
// target's host opens, as bytes in the request, or as bytes it pulls from the calling
// client in pieces; it either hands the image to the owner, who knows its format, or,
// with a raw address and space, writes it unchanged into one of the instance's own
// memory spaces through its memory facet. Every load is listed until a client clears the
// list. The callback facet is the client's side of a pull: it keeps image files open
// under tags and answers the target's requests for pieces of them.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Quenta/Core/QuentaLogger.h"
#include "Quenta/Core/QuentaRecords.h"
#include "Quenta/Core/QuentaRequest.h"
#include "Quenta/Instance/QuentaEventStream.h"

namespace quenta {
namespace r0main {

class QuentaInstance;

// One load.
struct ImageMetaInfo
{
    std::string path;  // the file loaded, or the client's hint of a name for bytes
    bool instanceSideFile = false;  // a file on the target's host
    uint64_t instId = 0;  // the client that asked, 0 for a notification
    uint64_t rawAddr = QUENTA_UINT64_MAX;  // all ones for a load by the owner
    uint64_t rawSpaceId = QUENTA_UINT64_MAX;
};

// One piece of a pulled image.
struct ImageReadResult
{
    std::vector<uint8_t> data;
};

class QuentaInstanceImage
{
public:
    using LoadFileDelegate = QuentaDelegate<const std::string&>;
    using LoadDataDelegate = QuentaDelegate<const std::vector<uint8_t>&>;

    // The size of the pieces a pull asks for.
    static constexpr uint64_t PULL_PIECE_SIZE = 0x100000;

    explicit QuentaInstanceImage(QuentaInstance* instance);
    QuentaInstanceImage(const QuentaInstanceImage&) = delete;
    QuentaInstanceImage& operator=(const QuentaInstanceImage&) = delete;

    void attachTo(QuentaInstance* instance);

    void setLoadImageFileDelegate(LoadFileDelegate delegate) { loadFile_ = delegate; }
    void setLoadImageDataDelegate(LoadDataDelegate delegate) { loadData_ = delegate; }
    const std::vector<ImageMetaInfo>& getMetaInfoList() const { return metaInfoList_; }

    void impl_image_loadFile(QuentaReceivedRequest& request);
    void impl_image_loadData(QuentaReceivedRequest& request);
    void impl_image_getMetaInfoList(QuentaReceivedRequest& request);
    void impl_image_clearMetaInfoList(QuentaReceivedRequest& request);
    void impl_image_loadDataPull(QuentaReceivedRequest& request);

private:
    // How a load ended: E_ok, or a code and the text of its error response.
    struct Outcome
    {
        QuentaErrorCode code = E_ok;
        std::string text;
    };
    // Where a raw load goes; `present` when the request named both.
    struct RawTarget
    {
        bool present = false;
        uint64_t address = QUENTA_UINT64_MAX;
        uint64_t spaceId = QUENTA_UINT64_MAX;
    };

    // Reads "rawAddr" and "rawSpaceId" into `raw`; a failure unless both or neither are given.
    static Outcome readRawTarget(QuentaReceivedRequest& request, RawTarget& raw);
    // Writes `bytes` at the raw target through a memory_write to the own instance.
    Outcome writeRaw(const std::vector<uint8_t>& bytes, const RawTarget& raw);
    // The common end of image_loadData and image_loadDataPull.
    Outcome loadFromData(QuentaReceivedRequest& request, const std::vector<uint8_t>& bytes);
    // Pulls a whole image from instance `callerId`: E_ok or the first failure's code.
    QuentaErrorCode pullData(uint64_t callerId, uint64_t tag, std::vector<uint8_t>& image);
    void record(const std::string& path, bool instanceSideFile, QuentaReceivedRequest& request, const RawTarget& raw);
    // Sends the null result, or throws the outcome's error.
    void finish(QuentaReceivedRequest& request, const Outcome& outcome);

    QuentaInstance* instance_ = nullptr;
    std::vector<ImageMetaInfo> metaInfoList_;
    QuentaLogger logger_;
    LoadFileDelegate loadFile_;
    LoadDataDelegate loadData_;
};

class QuentaInstanceImage_Callback
{
public:
    explicit QuentaInstanceImage_Callback(QuentaInstance* instance);
    QuentaInstanceImage_Callback(const QuentaInstanceImage_Callback&) = delete;
    QuentaInstanceImage_Callback& operator=(const QuentaInstanceImage_Callback&) = delete;

    void attachTo(QuentaInstance* instance);

    // The tag under which the file at `path` is pulled; all ones, and no tag used up,
    // when it cannot be opened.
    uint64_t openImage(const std::string& path);

    void impl_image_loadDataRead(QuentaReceivedRequest& request);

private:
    struct FileCloser
    {
        void operator()(FILE* file) const { std::fclose(file); }
    };
    using OpenFile = std::unique_ptr<FILE, FileCloser>;

    // Up to `size` bytes of the file from `position` on: E_io_error for a tag that is not
    // open or a position it cannot seek to.
    QuentaErrorCode readPiece(uint64_t tag, uint64_t position, uint64_t size, bool end, ImageReadResult& piece);

    QuentaInstance* instance_ = nullptr;
    QuentaLogger logger_;
    std::vector<OpenFile> openFiles_;  // by tag; a closed file leaves an empty slot
};

template <>
struct QuentaRecordMembers<ImageMetaInfo>
{
    static const auto& list()
    {
        using R = ImageMetaInfo;
        static const auto members = std::make_tuple(
            quentaMandatory("path", &R::path), quentaMandatory("instanceSideFile", &R::instanceSideFile),
            quentaMandatory("instId", &R::instId), quentaOptional("rawAddr", &R::rawAddr, QUENTA_UINT64_MAX),
            quentaOptional("rawSpaceId", &R::rawSpaceId, QUENTA_UINT64_MAX));
        return members;
    }
};

template <>
struct QuentaRecordMembers<ImageReadResult>
{
    static const auto& list()
    {
        static const auto members = std::make_tuple(quentaMandatory("data", &ImageReadResult::data));
        return members;
    }
};

}  // namespace r0main
}  // namespace quenta
