#include "Quenta/Facets/QuentaInstanceImage.h"

#include <sys/types.h>

#include <algorithm>
#include <limits>
#include <map>

#include "Quenta/Facets/QuentaInstanceMemory.h"
#include "Quenta/Instance/QuentaFunctionDecoder.h"
#include "Quenta/Instance/QuentaInstance.h"

namespace quenta {
namespace r0main {

#define IMAGE_INSTID_ARG \
    "instId:{type:'NumberU64', description:'Opaque number uniquely identifying the target instance.'}"
#define IMAGE_RAW_ARGS                                                                                          \
    "rawAddr:{type:'NumberU64', description:'Load the content as one contiguous chunk at this address, "      \
    "ignoring any format signature. rawSpaceId must be given exactly when rawAddr is.', optional:true},"     \
    "rawSpaceId:{type:'NumberU64', description:'Memory space id of a raw load; given exactly when rawAddr "   \
    "is.', optional:true}"
#define IMAGE_LOADING \
    "Loading an image may change state of the target such as its start address or its symbol table. "

// Beside the functions they describe; the shared lookup finds them.
const std::map<std::string, std::string>& quentaImageFunctionDescriptions()
{
    static const std::map<std::string, std::string> table = {
        {"image_loadFile",
         "{description:'Loads an image file that the host of the target opens: an absolute path or one relative "
         "to its current directory. " IMAGE_LOADING
         "The format is detected from the content: an unknown format gives E_unknown_image_format, a known one "
         "that cannot be loaded E_image_format_error. The instance property loadfileExtension hints at the "
         "supported file name extensions.',"
         "args:{" IMAGE_INSTID_ARG ","
         "path:{type:'String', description:'Path of the file on the host of the target.'}," IMAGE_RAW_ARGS "},"
         "errors:['E_unknown_instance_id','E_unknown_image_format','E_image_format_error','E_error_opening_file',"
         "'E_io_error','E_unknown_memory_space_id.'],"
         "retval:{type:'Null'}}"},
        {"image_loadData",
         "{description:'Loads an image whose bytes are in the request; otherwise like image_loadFile. A non-raw "
         "image (an ELF file, for example) cannot be sent in several pieces. " IMAGE_LOADING "',"
         "args:{" IMAGE_INSTID_ARG ","
         "data:{type:'ByteArray', description:'The image.'},"
         "path:{type:'String', description:'Name of the image on the client; only a hint, never opened.', "
         "optional:true}," IMAGE_RAW_ARGS "},"
         "errors:['E_unknown_instance_id','E_unknown_image_format','E_image_format_error',"
         "'E_unsupported_argument_name'],"
         "retval:{type:'Null'}}"},
        {"image_loadDataPull",
         "{description:'Loads an image whose bytes the target pulls from the calling client with "
         "image_loadDataRead; otherwise like image_loadData. " IMAGE_LOADING "',"
         "args:{" IMAGE_INSTID_ARG ","
         "tag:{type:'NumberU64', description:'Opaque value passed back to the client in image_loadDataRead.'},"
         "path:{type:'String', description:'Name of the image on the client; only a hint, never opened.', "
         "optional:true}," IMAGE_RAW_ARGS "},"
         "errors:['E_unknown_instance_id','E_unknown_image_format','E_image_format_error',"
         "'E_unsupported_argument_name','E_operation_interrupted.'],"
         "retval:{type:'Null'}}"},
        {"image_getMetaInfoList",
         "{description:'Lists the images loaded since the last image_clearMetaInfoList.',"
         "args:{" IMAGE_INSTID_ARG "},"
         "errors:['E_unknown_instance_id.'],"
         "retval:{type:'ImageMetaInfo[]', description:'One entry per load, in order of loading.'}}"},
        {"image_clearMetaInfoList",
         "{description:'Empties the list of loaded images.',"
         "args:{" IMAGE_INSTID_ARG "},"
         "errors:['E_unknown_instance_id.'],"
         "retval:{type:'Null'}}"},
        {"image_loadDataRead",
         "{description:'Returns one piece of an image that a target pulls; called back by the target during "
         "image_loadDataPull. Pieces may be asked for at any position in any order; a position at or past the "
         "end gives empty data and no error.',"
         "args:{" IMAGE_INSTID_ARG ","
         "tag:{type:'NumberU64', description:'The tag given to image_loadDataPull.'},"
         "position:{type:'NumberU64', description:'Offset of the piece in the image.'},"
         "size:{type:'NumberU64', description:'Most bytes wanted.'},"
         "end:{type:'Boolean', description:'The last callback for this tag.', optional:true, defval:false}},"
         "errors:['E_unknown_instance_id','E_io_error','E_operation_interrupted'],"
         "retval:{type:'ImageReadResult', description:'The bytes of the piece.'}}"},
    };
    return table;
}

#undef IMAGE_INSTID_ARG
#undef IMAGE_RAW_ARGS
#undef IMAGE_LOADING

namespace {

const QuentaFunctionRow<QuentaInstanceImage> imageFunctions[] = {
    {"image_loadFile", &QuentaInstanceImage::impl_image_loadFile},
    {"image_loadData", &QuentaInstanceImage::impl_image_loadData},
    {"image_getMetaInfoList", &QuentaInstanceImage::impl_image_getMetaInfoList},
    {"image_clearMetaInfoList", &QuentaInstanceImage::impl_image_clearMetaInfoList},
    {"image_loadDataPull", &QuentaInstanceImage::impl_image_loadDataPull},
};

const QuentaFunctionRow<QuentaInstanceImage_Callback> imageCallbackFunctions[] = {
    {"image_loadDataRead", &QuentaInstanceImage_Callback::impl_image_loadDataRead},
};

// The whole file at `path` for a raw load: E_error_opening_file, E_io_error when it cannot
// be read to its end, E_data_size_error when it is larger than one memory write may be.
QuentaErrorCode readFileData(const std::string& path, std::vector<uint8_t>& bytes)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rbe"), &std::fclose);
    if (!file)
        return E_error_opening_file;
    if (fseeko(file.get(), 0, SEEK_END) != 0)
        return E_io_error;
    const off_t size = ftello(file.get());
    if (size < 0 || fseeko(file.get(), 0, SEEK_SET) != 0)
        return E_io_error;
    if (uint64_t(size) > QuentaInstanceMemory::MAX_ACCESS_BYTES)
        return E_data_size_error;
    bytes.resize(size_t(size));
    if (size != 0 && std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        bytes.clear();
        return E_io_error;
    }
    return E_ok;
}

// The caller's instance id: the upper half of the request id.
uint64_t requestingInstanceOf(const QuentaReceivedRequest& request)
{
    return request.getRequestId() >> 32;
}

}  // namespace

QuentaInstanceImage::QuentaInstanceImage(QuentaInstance* instance) : logger_("")
{
    if (instance)
        attachTo(instance);
}

void QuentaInstanceImage::attachTo(QuentaInstance* instance)
{
    instance_ = instance;
    logger_.setName(instance->getInstName());
    instance->getFunctionDecoder().registerFunctions(this, imageFunctions, "QuentaInstanceImage");
}

QuentaInstanceImage::Outcome QuentaInstanceImage::readRawTarget(QuentaReceivedRequest& request, RawTarget& raw)
{
    const bool hasAddress = request.getOptionalArg("rawAddr", raw.address);
    const bool hasSpace = request.getOptionalArg("rawSpaceId", raw.spaceId);
    if (hasAddress != hasSpace)
        return {E_missing_mandatory_argument, "Both rawAddr and rawSpaceId must be specified"};
    raw.present = hasAddress;
    return {};
}

QuentaInstanceImage::Outcome QuentaInstanceImage::writeRaw(const std::vector<uint8_t>& bytes, const RawTarget& raw)
{
    if (bytes.empty())
        return {};
    std::vector<uint64_t> words((bytes.size() + 7) / 8, 0);
    for (size_t i = 0; i < bytes.size(); ++i)
        words[i / 8] |= uint64_t(bytes[i]) << (i % 8 * 8);
    QuentaRequest write;
    write.initRequest(std::string("memory_write"), instance_->getInstId());
    QuentaU64JsonWriter::Request& arguments = *write.getOpenRequest();
    arguments.member("spaceId", raw.spaceId);
    arguments.member("address", raw.address);
    arguments.member("byteWidth", uint64_t(1));
    arguments.member("count", uint64_t(bytes.size()));
    arguments.member("data", words);
    const QuentaErrorCode code = instance_->getNonThrowingAdapter().call(write);
    if (code != E_ok)
        return {code, "Failed to write memory"};
    MemoryWriteResult result;
    PersistPSH<QuentaU64JsonReader, MemoryWriteResult>::persist(write.getResult(), result);
    if (result.error.size() >= 2)
        return {static_cast<QuentaErrorCode>(static_cast<int64_t>(result.error[1])),
                "Failed to write all the data in memory"};
    return {};
}

void QuentaInstanceImage::record(const std::string& path, bool instanceSideFile, QuentaReceivedRequest& request,
                                 const RawTarget& raw)
{
    metaInfoList_.push_back({path, instanceSideFile, requestingInstanceOf(request), raw.address, raw.spaceId});
}

void QuentaInstanceImage::refuse(const Outcome& outcome)
{
    throw QuentaErrorExceptionString(outcome.code, outcome.text, "");
}

void QuentaInstanceImage::finish(QuentaReceivedRequest& request, const Outcome& outcome)
{
    if (outcome.code != E_ok)
        refuse(outcome);
    request.generateOkNullResponse();
    sendQuentaResponse(instance_->getSendingInterface(), request);
}

void QuentaInstanceImage::impl_image_loadFile(QuentaReceivedRequest& request)
{
    std::string path;
    request.getArg("path", path);
    RawTarget raw;
    const Outcome arguments = readRawTarget(request, raw);
    if (arguments.code != E_ok)
        refuse(arguments);
    if (raw.present) {
        std::vector<uint8_t> bytes;
        const QuentaErrorCode code = readFileData(path, bytes);
        if (code != E_ok)
            refuse({code, "Failed to read file '" + path + "'"});
        const Outcome written = writeRaw(bytes, raw);
        record(path, true, request, raw);
        finish(request, written);
        return;
    }
    const QuentaErrorCode code = loadFile_(path);
    if (code != E_ok)
        refuse({code, "Failed to load image from file '" + path + "'"});
    record(path, true, request, raw);
    instance_->notifyStateChanged();
    finish(request, {});
}

QuentaInstanceImage::Outcome QuentaInstanceImage::loadFromData(QuentaReceivedRequest& request,
                                                               const std::vector<uint8_t>& bytes)
{
    std::string path;
    request.getOptionalArg("path", path);
    RawTarget raw;
    const Outcome arguments = readRawTarget(request, raw);
    if (arguments.code != E_ok)
        return arguments;
    if (raw.present) {
        const Outcome written = writeRaw(bytes, raw);
        record(path, false, request, raw);
        return written;
    }
    const QuentaErrorCode code = loadData_(bytes);
    if (code != E_ok)
        return {code, "Failed to load image from data"};
    record(path, false, request, raw);
    return {};
}

void QuentaInstanceImage::impl_image_loadData(QuentaReceivedRequest& request)
{
    std::vector<uint8_t> bytes;
    request.getArg("data", bytes);
    const Outcome outcome = loadFromData(request, bytes);
    instance_->notifyStateChanged();
    finish(request, outcome);
}

QuentaErrorCode QuentaInstanceImage::pullData(uint64_t callerId, uint64_t tag, std::vector<uint8_t>& image)
{
    QuentaCppAdapter& adapter = instance_->getNonThrowingAdapter();
    for (uint64_t position = 0;; position += PULL_PIECE_SIZE) {
        std::vector<uint8_t> piece;
        // A closed connection or a caller that left answers with its error and ends the pull.
        const QuentaErrorCode code = adapter.image_loadDataRead(callerId, piece, tag, position, PULL_PIECE_SIZE, false);
        if (code != E_ok)
            return code;
        image.insert(image.end(), piece.begin(), piece.end());
        if (piece.size() < PULL_PIECE_SIZE) {
            std::vector<uint8_t> none;
            return adapter.image_loadDataRead(callerId, none, tag, 0, 0, true);
        }
    }
}

void QuentaInstanceImage::impl_image_loadDataPull(QuentaReceivedRequest& request)
{
    uint64_t tag = 0;
    request.getArg("tag", tag);
    std::vector<uint8_t> image;
    const QuentaErrorCode code = pullData(requestingInstanceOf(request), tag, image);
    if (code != E_ok)
        refuse({code, "Failed to pull data from the caller"});
    const Outcome outcome = loadFromData(request, image);
    instance_->notifyStateChanged();
    finish(request, outcome);
}

void QuentaInstanceImage::impl_image_getMetaInfoList(QuentaReceivedRequest& request)
{
    PersistPSH<QuentaU64JsonWriter, std::vector<ImageMetaInfo>>::persist(request.startOkResponse(), metaInfoList_);
    sendQuentaResponse(instance_->getSendingInterface(), request);
}

void QuentaInstanceImage::impl_image_clearMetaInfoList(QuentaReceivedRequest& request)
{
    metaInfoList_.clear();
    instance_->notifyStateChanged();
    finish(request, {});
}

QuentaInstanceImage_Callback::QuentaInstanceImage_Callback(QuentaInstance* instance) : logger_("")
{
    if (instance)
        attachTo(instance);
}

void QuentaInstanceImage_Callback::attachTo(QuentaInstance* instance)
{
    instance_ = instance;
    logger_.setName(instance->getInstName());
    instance->getFunctionDecoder().registerFunctions(this, imageCallbackFunctions, "QuentaInstanceImage_Callback");
}

uint64_t QuentaInstanceImage_Callback::openImage(const std::string& path)
{
    OpenFile file(std::fopen(path.c_str(), "rbe"));
    if (!file)
        return QUENTA_UINT64_MAX;
    openFiles_.push_back(std::move(file));
    return openFiles_.size() - 1;
}

QuentaErrorCode QuentaInstanceImage_Callback::readPiece(uint64_t tag, uint64_t position, uint64_t size, bool end,
                                                        ImageReadResult& piece)
{
    if (tag >= openFiles_.size() || !openFiles_[tag])
        return E_io_error;
    FILE* file = openFiles_[tag].get();
    if (size != 0) {
        if (position > uint64_t(std::numeric_limits<off_t>::max()) || fseeko(file, off_t(position), SEEK_SET) != 0)
            return E_io_error;
        // In bounded steps: the size is the client's and may be far beyond the file.
        constexpr uint64_t step = 0x100000;
        while (piece.data.size() < size) {
            const size_t offset = piece.data.size();
            const size_t want = size_t(std::min<uint64_t>(step, size - offset));
            piece.data.resize(offset + want);
            const size_t got = std::fread(piece.data.data() + offset, 1, want, file);
            piece.data.resize(offset + got);
            if (got < want)
                break;
        }
    }
    if (end)
        openFiles_[tag].reset();
    return E_ok;
}

void QuentaInstanceImage_Callback::impl_image_loadDataRead(QuentaReceivedRequest& request)
{
    uint64_t tag = 0, position = 0, size = 0;
    bool end = false;
    request.getArg("tag", tag);
    request.getArg("position", position);
    request.getArg("size", size);
    request.getOptionalArg("end", end);
    ImageReadResult piece;
    const QuentaErrorCode code = readPiece(tag, position, size, end, piece);
    if (code != E_ok)
        throw QuentaErrorExceptionString(code, "Failed to read data", "");
    PersistPSH<QuentaU64JsonWriter, ImageReadResult>::persist(request.startOkResponse(), piece);
    sendQuentaResponse(instance_->getSendingInterface(), request);
}

}  // namespace r0main
}  // namespace quenta
