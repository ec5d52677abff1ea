/*
 * Moves flash images between files and the devices bound to the loader's ports. interconnect()
 * opens the image with zlib and hands the loader itself to each bound device in turn; the device
 * calls back into readData(), so the position in the image carries over from one device to the
 * next. terminate() does the reverse through writeData() and a CompressedImage, which exists just
 * while saveFlashes() runs. The load result, the retry at the first reset and the claim on the
 * save file are members shared by these handlers.
 */
#include "Platform/Generated/Storage/FlashLoader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "Framework/Base/Files/FileReplacement.h"
#include "Framework/Base/Host/ResourceLimits.h"
#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/TargetInfo.h"
#include "Framework/Scheduling/PortBinding.h"

namespace {

constexpr int LoaderError = -1;
constexpr const char* NoFile = "(none)";
// zlib moves at most an int's worth of bytes per call.
constexpr unsigned long LargestTransfer = 1ul << 30;

// The names must match the strings that the FlashLoaderImpl constructor looks up with
// fileParameter().
const vadedi::VESKParameterInfo_t LoaderParameters[] = {
    {0, "fname", vadedi::VESK_PARAM_STRING,
     "Filename (Default '(none)' means: Do not load any file. An empty string will cause a warning.)", 0, 0, 0, 0,
     NoFile},
    {1, "fnameWrite", vadedi::VESK_PARAM_STRING,
     "FilenameWrite (Default '(none)' means: Do not save any file. An empty string will cause a warning.)", 0, 0, 0,
     0, NoFile},
};

const vadedi::VESKTargetInfo_t LoaderTarget(0, "FlashLoader", "", "unreleased",
                                            "A device that can preload a gzipped image into flash at startup", "Other",
                                            2, false, 0, "", 0, "", false);

std::string releaseVersionText()
{
    return std::to_string(cp::release_version[0]) + "." + std::to_string(cp::release_version[1]) + "." +
           std::to_string(cp::release_version[2]);
}

// The text of a parameter, empty ones included; "(none)" when it is absent.
std::string fileParameter(const fab::Params& params, const char* name)
{
    for (const auto& entry : params)
        if (entry.first == name)
            return entry.second;
    return NoFile;
}

}  // namespace

// The image gzip-compressed into a stream of the replacement's (FileReplacement::openStream),
// so that a FIFO or a terminal takes it as its reader does, no longer than the run's end
// allows.
class FlashLoaderImpl::CompressedImage
{
public:
    // Takes over `stream` even when zlib cannot start: failure_ is then set, write() takes nothing
    // and finish() still closes the stream.
    explicit CompressedImage(FILE* stream) : stream_(stream)
    {
        // A gzip header and trailer around the deflated bytes, as gzdopen writes them.
        const int started = deflateInit2(&zip_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, MAX_WBITS + 16, 8,
                                         Z_DEFAULT_STRATEGY);
        started_ = started == Z_OK;
        if (!started_)
            failure_ = zError(started);
    }
    ~CompressedImage()
    {
        // deflateEnd() is due only for a state that deflateInit2() set up; stream_ is already null
        // if finish() has run.
        if (started_)
            deflateEnd(&zip_);
        if (stream_)
            std::fclose(stream_);
    }
    // A copy would end the same deflate state and close the same stream twice.
    CompressedImage(const CompressedImage&) = delete;
    CompressedImage& operator=(const CompressedImage&) = delete;

    // The bytes of `length` taken: all of them, or fewer once writing failed (failure()).
    unsigned long write(const unsigned char* buffer, unsigned long length)
    {
        unsigned long done = 0;
        // compress() returns true only after deflate() has taken the whole piece, so `done` counts
        // complete pieces: 3 GiB go in three passes of 1 GiB. A piece that fails midway is not
        // counted, although some of its output may have been written.
        while (failure_.empty() && done < length) {
            const unsigned long wanted = std::min(length - done, LargestTransfer);
            zip_.next_in = const_cast<Bytef*>(buffer + done);
            zip_.avail_in = uInt(wanted);
            if (!compress(Z_NO_FLUSH))
                break;
            done += wanted;
        }
        return done;
    }
    // The image ended and its stream closed; false, failure() set, where that failed.
    bool finish()
    {
        // After an earlier failure the compressed data is not completed, but the stream is still
        // closed. Call this once: stream_ is null afterwards.
        const bool compressed = failure_.empty() && compress(Z_FINISH);
        errno = 0;
        const bool closed = std::fclose(std::exchange(stream_, nullptr)) == 0;
        // The close counts as part of the write, since stdio may pass on its last bytes only then.
        // An earlier failure is kept, as it is the cause. errno was cleared so that an old value
        // is not reported; EIO stands in when none is set.
        if (compressed && !closed)
            failure_ = fab::errorText(errno ? errno : EIO);
        return failure_.empty();
    }
    // Why writing failed, as the system or zlib says it; empty while nothing failed.
    const std::string& failure() const { return failure_; }

private:
    // Deflates what is given, `flush` as deflate() takes it, writing out what it makes.
    bool compress(int flush)
    {
        int result = Z_OK;
        // A full output buffer means that deflate() may hold more, so it is called again; once
        // room is left over, all input has been taken. Z_FINISH goes on until the trailer is out.
        // Z_BUF_ERROR is no failure here: it comes back when the previous pass filled the buffer
        // exactly and nothing remains.
        do {
            zip_.next_out = out_.data();
            zip_.avail_out = uInt(out_.size());
            result = deflate(&zip_, flush);
            if (result == Z_STREAM_ERROR) {
                failure_ = zError(result);
                return false;
            }
            const size_t made = out_.size() - zip_.avail_out;
            errno = 0;
            if (made && std::fwrite(out_.data(), 1, made, stream_) != made) {
                failure_ = fab::errorText(errno ? errno : EIO);
                return false;
            }
        } while (zip_.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
        return true;
    }

    FILE* stream_;
    z_stream zip_{};
    bool started_ = false;
    std::vector<unsigned char> out_ = std::vector<unsigned char>(1 << 16);
    std::string failure_;
};

// Each limit itself still belongs to the smaller unit: 4096 gives "4096 bytes", 4097 gives "5 kB",
// 4194304 gives "4096 kB" and 4194305 gives "5 MB".
std::string nicebytes(uint32_t count)
{
    // Rounded up without overflowing near 4 GiB.
    const auto roundedUp = [count](unsigned shift) {
        return std::to_string((count >> shift) + ((count & ((1u << shift) - 1)) != 0));
    };
    if (count <= 4096)
        return std::to_string(count) + " bytes";
    if (count <= 4194304)
        return roundedUp(10) + " kB";
    return roundedUp(20) + " MB";
}

FlashLoaderPort::FlashLoaderPort()
{
    addConnector("loadFlashFile", &loadFlashFile);
    addConnector("saveFlashFile", &saveFlashFile);
}

FlashLoaderPort::~FlashLoaderPort() = default;

FlashLoaderVESK::FlashLoaderVESK(const std::string& name, fab::SimulationContext* context)
    : pl::VESKInterface(name, context)
{
    vadedi::AssignString(features.targetName, "FlashLoader", sizeof features.targetName);
    vadedi::AssignString(features.targetVersion, releaseVersionText().c_str(), sizeof features.targetVersion);
}

FlashLoaderImpl::FlashLoaderImpl(const std::string& name, fab::SimulationContext* context, const fab::Params& params)
    : fab::Component(name, context), debugTarget(new FlashLoaderVESK("FlashLoader", context))
{
    for (unsigned index = 0; index < DeviceCount; ++index)
        publishPeerPort("flash_device" + std::to_string(index), flash_device[index]);
    fname = fileParameter(params, "fname");
    fnameWrite = fileParameter(params, "fnameWrite");
    fab::FABControlProtocol& control = getControlPort();
    control.interconnect.addBinding(fab::memberBinding(this, &FlashLoaderImpl::interconnect));
    control.reset.addBinding(fab::memberBinding(this, &FlashLoaderImpl::reset));
    control.terminate.addBinding(fab::memberBinding(this, &FlashLoaderImpl::terminate));
    control.populateVESKMap.addBinding(
        fab::memberBinding(static_cast<fab::Component*>(this), &fab::Component::populateVESKMap));
    // The pointer is only lent; debugTarget keeps ownership, so the destructor withdraws the entry
    // before the members are destroyed.
    addVESK("", debugTarget.get());
}

FlashLoaderImpl::~FlashLoaderImpl()
{
    removeVESK("");
    if (image)
        gzclose(image);
}

// Called by a device during loadFlashes(). gzread() is repeated until the request is met; 0 at the
// end of the image or -1 on an error stops it, and the device sees both as a short count.
// loadFlashes() tells them apart afterwards through imageError().
unsigned long FlashLoaderImpl::readData(unsigned char* buffer, unsigned long length)
{
    unsigned long done = 0;
    while (image && done < length) {
        const unsigned long wanted = std::min(length - done, LargestTransfer);
        const int got = gzread(image, buffer + done, unsigned(wanted));
        if (got <= 0)
            break;
        done += static_cast<unsigned long>(got);
    }
    return done;
}

// Called by a device during saveFlashes(); outside it `saving` is null and nothing is taken.
unsigned long FlashLoaderImpl::writeData(const unsigned char* buffer, unsigned long length)
{
    return saving ? saving->write(buffer, length) : 0;
}

void FlashLoaderImpl::interconnect()
{
    loaded = loadFlashes();
    claimSaveFile();
}

void FlashLoaderImpl::reset(int)
{
    // There is one retry at most: loadPending drops at the first reset whatever the result, so
    // later resets do not load again. `loaded` is also true when no file was named.
    if (!loaded && loadPending)
        loaded = loadFlashes();
    loadPending = false;
    // An image saved over another output's text would destroy it: the run does not start.
    if (saveFileClaim.refused())
        debugTarget->veskPort_simShutdown();
}

// The image is saved at the end; its file is claimed now, so that another output naming it
// is refused, or the save, before anything runs.
void FlashLoaderImpl::claimSaveFile()
{
    // An empty name is left for saveFlashes() to warn about at the end.
    if (fnameWrite == NoFile || fnameWrite.empty())
        return;
    const std::string& held = saveFileClaim.claim(fnameWrite, getHierarchicalName());
    if (!held.empty())
        message(LoaderError, "%s: FlashLoader: cannot save to file '%s': %s\n", getHierarchicalName().c_str(),
                fnameWrite.c_str(), held.c_str());
}

void FlashLoaderImpl::terminate()
{
    // The claim is held until the image is written, so the release has to come second.
    saveFlashes();
    saveFileClaim.release();
}

bool FlashLoaderImpl::firstLoadFailure()
{
    return !std::exchange(loadFailureTold, true);
}

bool FlashLoaderImpl::loadFlashes()
{
    if (fname.empty()) {
        if (firstLoadFailure())
            message(0, "%s: FlashLoader: fname parameter is empty. Nothing loaded.\n", getHierarchicalName().c_str());
        return false;
    }
    if (fname == NoFile)
        return true;
    // gzread() passes a file without a gzip header through unchanged, so plain images take the
    // same path.
    image = gzopen(fname.c_str(), "rb");
    if (!image) {
        if (firstLoadFailure())
            message(0, "%s: FlashLoader: Error while reading file '%s'!\n", getHierarchicalName().c_str(),
                    fname.c_str());
        return false;
    }
    uint32_t total = 0;
    // Port order is the order in the image: each device starts reading where the one before it
    // stopped, so a device that takes fewer bytes moves the start of the next.
    for (FlashLoaderPort& device : flash_device)
        if (device.isBound())
            total += device.loadFlashFile(this);
    // A damaged compressed image shows at the latest in the check at its end.
    const uint64_t leftOut = imageError() ? 0 : readToEnd();
    // Asked again, as readToEnd() may have met damage. The text belongs to the image and is gone
    // after closeImage(), so it is copied; from then on `error` is only tested for null.
    const char* error = imageError();
    std::string failure = error ? error : "";
    // zlib's text starts with the file's name, which the warning already gives.
    if (failure.compare(0, fname.size() + 2, fname + ": ") == 0)
        failure.erase(0, fname.size() + 2);
    const bool closed = closeImage();
    if (error || !closed) {
        if (firstLoadFailure())
            message(0, "%s: FlashLoader: Error while reading file '%s' after %u bytes: %s\n",
                    getHierarchicalName().c_str(), fname.c_str(), total,
                    error ? failure.c_str() : "the image could not be closed");
        return false;
    }
    // An empty image, or no bound device that took bytes, counts as not loaded but draws no
    // message.
    if (total == 0)
        return false;
    message(1, "%s: FlashLoader: Loaded %s from file '%s'\n", getHierarchicalName().c_str(),
            nicebytes(total).c_str(), fname.c_str());
    if (leftOut != 0)
        message(0, "%s: FlashLoader: image file '%s' is larger than the flashes: %llu bytes left out\n",
                getHierarchicalName().c_str(), fname.c_str(), static_cast<unsigned long long>(leftOut));
    return true;
}

uint64_t FlashLoaderImpl::readToEnd()
{
    uint64_t rest = 0;
    std::vector<unsigned char> discard(1 << 16);
    // Ends at 0, the end of the image, or at a negative result, which the caller then picks up
    // through imageError().
    for (int got; (got = gzread(image, discard.data(), unsigned(discard.size()))) > 0;)
        rest += uint64_t(got);
    return rest;
}

const char* FlashLoaderImpl::imageError()
{
    int code = Z_OK;
    const char* text = gzerror(image, &code);
    return code == Z_OK || code == Z_STREAM_END ? nullptr : text;
}

bool FlashLoaderImpl::closeImage()
{
    const int result = gzclose(image);
    image = nullptr;
    return result == Z_OK;
}

void FlashLoaderImpl::saveFlashes()
{
    if (fnameWrite == NoFile || saveFileClaim.refused())
        return;
    if (fnameWrite.empty()) {
        message(0, "%s: FlashLoader: fnameWrite parameter is empty. Nothing saved.\n", getHierarchicalName().c_str());
        return;
    }
    static constexpr const char* WriteError = "%s: FlashLoader: Error while writing file '%s': %s\n";
    // Where the image may be replaced, it takes the old one's place only once complete, so
    // a failed save leaves the old image (often the one loaded) as it was.
    fab::FileReplacement file;
    FILE* stream = file.openNamed(fnameWrite, 0666) ? file.openStream(fnameWrite) : nullptr;
    if (!stream) {
        // The cause is taken before discard(), which may change errno.
        const std::string cause = fab::errorText(errno ? errno : ENOMEM);
        file.discard();
        message(LoaderError, WriteError, getHierarchicalName().c_str(), fnameWrite.c_str(), cause.c_str());
        return;
    }
    saving = std::make_unique<CompressedImage>(stream);
    uint32_t total = 0;
    for (FlashLoaderPort& device : flash_device)
        if (saving->failure().empty() && device.isBound())
            total += device.saveFlashFile(this);
    // Called even after a failure, because it closes the stream. The text is copied before reset()
    // destroys its holder, and commit() waits until the stream is closed, when no bytes are left
    // in stdio.
    saving->finish();
    std::string failure = saving->failure();
    saving.reset();
    if (failure.empty() && !file.commit())
        failure = fab::errorText(errno);
    if (!failure.empty()) {
        file.discard();
        message(LoaderError, WriteError, getHierarchicalName().c_str(), fnameWrite.c_str(), failure.c_str());
        return;
    }
    // Whole megabytes rounded down, unlike nicebytes(): 0x180000 bytes are shown as 1MB.
    message(1, "%s: FlashLoader: Saved %dMB to file '%s'\n", getHierarchicalName().c_str(), int(total >> 20),
            fnameWrite.c_str());
}

FlashLoaderComponentFactory::FlashLoaderComponentFactory()
    : fab::PLComponentFactory(fab::componentTargetInfo(LoaderTarget, LoaderParameters))
{
}

fab::ComponentBase* FlashLoaderComponentFactory::instantiate(const std::string& name, fab::SimulationContext* context,
                                                             const fab::Params& params)
{
    return new FlashLoaderImpl(name, context, params);
}

FlashLoaderComponentFactory* FlashLoader_GetFactory()
{
    return new FlashLoaderComponentFactory;
}
