#include "Platform/Generated/SecureEnclave/NVM_OTP.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "Framework/Base/Streams/CallerDescriptors.h"
#include "Framework/Base/Host/FileIO.h"
#include "Framework/Base/Host/ResourceLimits.h"
#include "Framework/Base/Files/WrittenFileHold.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Bus/Transactions/BusPage.h"
#include "Framework/Bus/Slaves/SlaveMemoryCheckpoint.h"
#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"
#include "Framework/Components/Checkpoint/CPSaveJournal.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Platform/Generated/RegisterWindow.h"

namespace IoT_Halvane_2400_NMS {

namespace {

constexpr int NvmFatal = -2;
constexpr int NvmWarning = 0;
// Accesses carry at most this many bytes of data.
constexpr uint32_t WidestAccess = 8;
// The image every run opens unless told otherwise, in whatever folder the run starts in.
constexpr const char* DefaultNvmImageName = "nvm_image.bin";

constexpr ParameterRecord HiddenNvmSlaveSize = passedOnByParent(
    intParameter(0x1000000F, "size", "Addressable range of device (0 means 2^64)", FullRangeMin, FullRangeMax, 0, "0"));
inline constexpr ParameterRecord NvmSlaveFilterEntries[] = {HiddenNvmSlaveSize};

}  // namespace

using ParameterFilter_bus_slave_of_PVBusSlave_to_NVM_OTP = TableParameterFilter<NvmSlaveFilterEntries>;

Component__NVM_OTP::Component__NVM_OTP(const char* name, fab::SimulationContext* context, const fab::Params& params)
    : GeneratedComponent(name, context, params)
{
    using Self = Component__NVM_OTP;
    // A memory without bytes cannot be built; its accesses all end outside it.
    if (GetParameterValue(params, "size", 0x2000, FullRangeMin, FullRangeMax) <= 0)
        message(NvmFatal, "%s - Memory size %ld is not positive", getHierarchicalName().c_str(),
                GetParameterValue(params, "size", 0x2000, FullRangeMin, FullRangeMax));
    device.read.addBinding(fab::memberBinding(this, &Self::abstract_port__device__read));
    device.write.addBinding(fab::memberBinding(this, &Self::abstract_port__device__write));
    // A debug bus access is an ordinary one, window rule and file update included.
    device.debugRead.addBinding(fab::memberBinding(this, &Self::abstract_port__device__read));
    device.debugWrite.addBinding(fab::memberBinding(this, &Self::abstract_port__device__write));
}

Component__NVM_OTP::~Component__NVM_OTP()
{
    closeImageFile();
}

const GeneratedDescription& Component__NVM_OTP::describe()
{
    using Self = Component__NVM_OTP;
    static const PropertyTable properties = makePropertyTable(
        {"NVM_OTP", "Peripheral", "Non-Volatile Memory - One-Time Programmable device", "0.0.0"});
    static const GeneratedParameter parameters[] = {
        parameter<&Self::size>(
            intParameter(0x1000000f, "size", "Memory Size", FullRangeMin, FullRangeMax, 0x2000, "0x2000")),
        parameter<&Self::use_image_file>(
            boolParameter(0x100000b9, "use_image_file", "Use image file to load at init time", true, "true")),
        parameter<&Self::raw_image>(
            textParameter(0x100000ba, "raw_image", "Raw image file to load at init time", DefaultNvmImageName)),
        parameter<&Self::update_raw_image>(
            boolParameter(0x100000bb, "update_raw_image", "Allow updating raw image", true, "true")),
        parameter<&Self::read_from_file>(boolParameter(
            0x100000bc, "read_from_file", "Read from file (true) or from memory (false). Default: false ", false,
            "false")),
        parameter<&Self::fill1>(intParameter(
            0x10000012, "fill1",
            "Fill pattern 1, initialise memory at start of simulation with alternating fill1, fill2 pattern",
            FullRangeMin, FullRangeMax, 0xdfdfdfcf, "0xdfdfdfcf")),
        parameter<&Self::fill2>(intParameter(
            0x10000013, "fill2",
            "Fill pattern 2, initialise memory at start of simulation with alternating fill1, fill2 pattern",
            FullRangeMin, FullRangeMax, 0xcfdfdfdf, "0xcfdfdfdf")),
        parameter<&Self::otp_enabled>(boolParameter(0x100000b8, "otp_enabled",
                                                    "Enable One-Time Programmable. Default: false", false, "false")),
        parameter<&Self::otp_size>(intParameter(0x100000bd, "otp_size",
                                                "OTP size. OTP Address space starts from 0x0 - otp_size. Default is 0xB0",
                                                FullRangeMin, FullRangeMax, 0xB0, "0xB0")),
    };
    static const GeneratedChild children[] = {
        {"bus_slave", windowSlaveFactory, makeFilter<ParameterFilter_bus_slave_of_PVBusSlave_to_NVM_OTP>,
         fixedBy<&Self::fixBusSlave>()},
    };
    static const GeneratedDescription description{properties.data(), parameters, children};
    return description;
}

void Component__NVM_OTP::fixBusSlave(fab::Params& slaveParams) const
{
    fab::Params::ParamRef(slaveParams, "size") = static_cast<unsigned long long>(memoryBytes());
}

void Component__NVM_OTP::add_abstractports__()
{
    publishSlavePort("pvbus", pvbus);
}

void Component__NVM_OTP::wire_connectionmap__()
{
    pvbus.connectTo(childPort(0, "pvbus_s"), fab::EdgeLabelPtr());
    childPort(0, "device").connectTo(device, fab::EdgeLabelPtr());
    slaveControl.connectTo(childPort(0, "control"), fab::EdgeLabelPtr());
}

// ---------------------------------------------------------------------------------------
// Lifecycle

void Component__NVM_OTP::init()
{
    GeneratedComponentBase::init();
    contents.assign(memoryBytes(), 0);
    // Every access goes to the device port, so that each write meets the window rule and
    // the file; the storage serves checkpoints only.
    const unsigned long limit = memoryBytes() ? memoryBytes() : ~0ul;
    slaveControl.setAccess(0, limit, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_DEVICE);
    if (!contents.empty())
        slaveControl.provideReadWriteStorage(0, memoryBytes(), contents.data());
    add_fill_values();
    if (otp_size > size)
        message(NvmFatal, "%s - OTP size 0x%lxis greater than device size 0x%lx", getHierarchicalName().c_str(),
                static_cast<unsigned long>(otp_size), static_cast<unsigned long>(size));
    if (use_image_file)
        openImageFile();
    registerCheckpoint();
}

void Component__NVM_OTP::terminate()
{
    closeImageFile();
    releaseCheckpoint();
    GeneratedComponentBase::terminate();
}

void Component__NVM_OTP::add_fill_values()
{
    // Whole words only: the last 1 to 3 bytes of a size that is no multiple of 4 stay 0.
    for (uint64_t word = 0; (word + 1) * 4 <= contents.size(); ++word) {
        const uint32_t fill = word % 2 == 0 ? fill1 : fill2;
        for (unsigned byte = 0; byte < 4; ++byte)
            contents[word * 4 + byte] = uint8_t(fill >> (8 * byte));
    }
}

void Component__NVM_OTP::registerCheckpoint()
{
    if (!debugTarget)
        return;
    auto* registry = dynamic_cast<vadedi::CAInterfaceRegistryIF*>(
        debugTarget->ObtainInterface(vadedi::CAInterfaceRegistryIF::IFNAME(), 0, nullptr));
    if (!registry)
        return;
    // The slave keeps storage in whole bus pages, and its checkpoint holds all of them.
    const uint64_t pages = (memoryBytes() + pv::BUS_PAGE_OFFSET_MASK) & ~pv::BUS_PAGE_OFFSET_MASK;
    checkpoint.reset(new PVBusSlaveMemoryCP(debugTarget, &slaveControl, pages, childAs<pv::BusSlave>(0)));
    registry->RegisterInterface(cp::CheckpointInterface::IFNAME(), cp::CheckpointInterface::IFREVISION(),
                                checkpoint.get());
}

void Component__NVM_OTP::releaseCheckpoint()
{
    if (!checkpoint)
        return;
    if (auto* registry = debugTarget ? dynamic_cast<vadedi::CAInterfaceRegistryIF*>(debugTarget->ObtainInterface(
                                           vadedi::CAInterfaceRegistryIF::IFNAME(), 0, nullptr))
                                     : nullptr)
        registry->UnregisterInterface(cp::CheckpointInterface::IFNAME());
    checkpoint.reset();
}

// ---------------------------------------------------------------------------------------
// The image file

std::string Component__NVM_OTP::parameterPath() const
{
    // Parameters are named from below the platform's top.
    const std::string name = getHierarchicalName();
    const std::size_t top = name.find('.');
    return top == std::string::npos ? name : name.substr(top + 1);
}

void Component__NVM_OTP::openImageFile()
{
    // The image may hold provisioned keys: a new one is made as a save's records of it are,
    // never for other users. A link planted under the default name would send the writes to
    // a file of someone's choice, so that name is never followed; a name the user gives is
    // theirs to point anywhere.
    const bool defaultName = raw_image == DefaultNvmImageName;
    // The image is written as the run goes, anywhere in it: another output naming its file
    // would mix their bytes, so the run does not start.
    const std::string& held = imageClaim.claim(raw_image, getHierarchicalName(), fab::OutputWrites::Anywhere);
    if (!held.empty()) {
        message(NvmFatal, "%s - nvm file '%s' cannot be opened: %s", getHierarchicalName().c_str(), raw_image.c_str(),
                held.c_str());
        return;
    }
    bool made = false;
    imageFile = openOrMakeImage(O_RDWR | O_CLOEXEC | (defaultName ? O_NOFOLLOW : 0), made);
    if (imageFile < 0 && defaultName && errno == ELOOP) {
        message(NvmFatal,
                "%s - nvm file '%s' is a symbolic link, which the default image name never follows: remove it, or "
                "name the image file with the parameter raw_image",
                getHierarchicalName().c_str(), raw_image.c_str());
        return;
    }
    if (imageFile < 0 && fab::descriptorsRanOut(errno)) {
        // The limit is the way out, not another place for the image.
        message(NvmFatal, "%s - Failed to open/create nvm file '%s': %s", getHierarchicalName().c_str(),
                raw_image.c_str(), fab::errorText(errno).c_str());
        return;
    }
    if (imageFile < 0) {
        const std::string cause = std::strerror(errno);
        // A run in a folder its user cannot write (the default image is the current
        // folder's) is told the way out.
        const std::string parameters = parameterPath();
        message(NvmFatal,
                "%s - Failed to open/create nvm file '%s': %s; keep the image elsewhere with -C %s.raw_image=PATH, "
                "or the NVM in memory only with -C %s.use_image_file=0",
                getHierarchicalName().c_str(), raw_image.c_str(), cause.c_str(), parameters.c_str(),
                parameters.c_str());
        return;
    }
    holdImage();
    struct stat status{};
    if (::fstat(imageFile, &status) != 0) {
        message(NvmFatal, "%s - Failed to read file '%s'", getHierarchicalName().c_str(), raw_image.c_str());
        return;
    }
    // A new image keeps its owner's reading and writing, as a save's new files do, so that
    // the next run under any umask opens it.
    if (status.st_size == 0 && status.st_uid == ::geteuid() && !zav::keepOwnersReadWrite(imageFile))
        message(NvmWarning, "%s - nvm file '%s' cannot be given its owner's reading and writing: %s",
                getHierarchicalName().c_str(), raw_image.c_str(), std::strerror(errno));
    if (status.st_size == 0)
        makeImage(made);
    else
        loadImage(uint64_t(status.st_size));
}

int Component__NVM_OTP::openOrMakeImage(int flags, bool& made) const
{
    made = false;
    int fd = ::open(raw_image.c_str(), flags);
    if (fd >= 0 || errno != ENOENT)
        return fab::aboveStandard(fd);
    fd = ::open(raw_image.c_str(), flags | O_CREAT | O_EXCL, zav::NewSaveFileMode);
    made = fd >= 0;
    // Made meanwhile by another run, or a link the user named that leads nowhere yet.
    if (fd < 0 && errno == EEXIST)
        fd = ::open(raw_image.c_str(), flags | O_CREAT, zav::NewSaveFileMode);
    return fab::aboveStandard(fd);
}

// A short image would be taken as the NVM by every later run, which would find the rest of
// it missing for good. So the image is filled whole or left as it was found: a file-size
// limit (ulimit -f) below the device's size is told before a byte is written, and a fill
// that fails otherwise (a full disk) is taken back, the file this run made removed. Either
// way the run keeps no image, and says why.
void Component__NVM_OTP::makeImage(bool made)
{
    if (!imageWritable || contents.empty())
        return;
    std::string why = fab::fileSizeLimitCause(contents.size());
    if (why.empty() && fab::pwriteAll(imageFile, contents.data(), contents.size(), 0))
        return;
    if (why.empty())
        why = fab::errorText(errno);
    struct stat image{}, named{};
    if (made && ::fstat(imageFile, &image) == 0 && ::lstat(raw_image.c_str(), &named) == 0 &&
        image.st_dev == named.st_dev && image.st_ino == named.st_ino)
        ::unlink(raw_image.c_str());
    else if (::ftruncate(imageFile, 0) != 0)
        why += std::string(", and what was written of it cannot be taken back: ") + std::strerror(errno);
    ::close(std::exchange(imageFile, -1));
    message(NvmFatal, "%s - nvm file '%s' cannot be made: %s", getHierarchicalName().c_str(), raw_image.c_str(),
            why.c_str());
}

// Two runs writing one image would each overwrite what the other wrote: the image is held
// while the run writes it, and a run that finds another holding it reads it only.
void Component__NVM_OTP::holdImage()
{
    imageWritable = fab::holdWrittenFile(imageFile);
    if (imageWritable)
        return;
    const int cause = errno;
    const std::string name = getHierarchicalName();
    if (cause != EAGAIN) {
        // Where the file system has no such locks, the run writes the image as it would alone.
        imageWritable = true;
        message(NvmWarning, "%s - nvm file '%s' cannot be held against another run writing it: %s", name.c_str(),
                raw_image.c_str(), std::strerror(cause));
        return;
    }
    struct stat image{};
    const long holder = ::fstat(imageFile, &image) == 0 ? fab::holderOfWrittenFile(image) : 0;
    const std::string process = holder ? "process " + std::to_string(holder) : std::string("another process");
    message(NvmWarning, "%s - nvm file '%s' is held writable by %s; this run reads it and writes nothing back to it",
            name.c_str(), raw_image.c_str(), process.c_str());
}

void Component__NVM_OTP::loadImage(uint64_t fileLength)
{
    const int64_t loaded = fab::preadAll(imageFile, contents.data(), contents.size(), 0);
    const std::string name = getHierarchicalName();
    if (loaded < 0)
        message(NvmFatal, "%s - Failed to read file '%s'", name.c_str(), raw_image.c_str());
    else if (uint64_t(loaded) < contents.size())
        message(NvmWarning, "%s - NVM OTP image file '%s' is smaller than the device", name.c_str(),
                raw_image.c_str());
    else if (fileLength > contents.size())
        message(NvmWarning, "%s - NVM OTP image file '%s' is larger than the device", name.c_str(),
                raw_image.c_str());
}

void Component__NVM_OTP::closeImageFile()
{
    imageClaim.release();
    if (imageFile < 0)
        return;
    // A file system that writes back at the close tells a lost update only there.
    if (::close(std::exchange(imageFile, -1)) != 0) {
        const std::string cause = std::strerror(errno);
        message(NvmWarning, "%s - Failed to write nvm file '%s': %s", getHierarchicalName().c_str(),
                raw_image.c_str(), cause.c_str());
    }
}

void Component__NVM_OTP::writeToImage(uint64_t address, const uint8_t* data, uint64_t bytes)
{
    if (imageFile < 0 || !imageWritable || bytes == 0)
        return;
    // A lost update would come back as stale data on the next run.
    if (!fab::pwriteAll(imageFile, data, bytes, off_t(address)))
        message(NvmWarning, "%s - Failed to write nvm file '%s': %s", getHierarchicalName().c_str(),
                raw_image.c_str(), fab::errorText(errno).c_str());
}

void Component__NVM_OTP::readFromImage(uint64_t address, uint8_t* data, uint64_t bytes)
{
    std::memset(data, 0, bytes);
    if (imageFile >= 0 && fab::preadAll(imageFile, data, bytes, off_t(address)) < 0)
        message(NvmWarning, "%s - Failed to read file '%s'", getHierarchicalName().c_str(), raw_image.c_str());
}

// ---------------------------------------------------------------------------------------
// Accesses

void Component__NVM_OTP::warnOutside(uint64_t address)
{
    message(NvmWarning, "%s - Address 0x%lx is outside of memory. Aborting.\n", getHierarchicalName().c_str(),
            static_cast<unsigned long>(address));
}

pv::Tx_Result Component__NVM_OTP::abstract_port__device__read(pv::ReadTransaction tx)
{
    const uint32_t bytes = tx.getAccessByteWidth();
    if (bytes > WidestAccess)
        return pv::Tx_Result::ABORT;
    if (!inside(tx.address, bytes)) {
        warnOutside(tx.address);
        return pv::Tx_Result::ABORT;
    }
    uint8_t data[WidestAccess];
    if (use_image_file && read_from_file)
        readFromImage(tx.address, data, bytes);
    else
        std::memcpy(data, &contents[tx.address], bytes);
    if (tx.payload->data)
        std::memcpy(tx.payload->data, data, bytes);
    return pv::Tx_Result::OK;
}

pv::Tx_Result Component__NVM_OTP::abstract_port__device__write(pv::WriteTransaction tx)
{
    const uint32_t bytes = std::min(tx.getAccessByteWidth(), WidestAccess);
    if (!inside(tx.address, bytes)) {
        warnOutside(tx.address);
        return pv::Tx_Result::ABORT;
    }
    uint8_t data[WidestAccess] = {};
    if (tx.payload->data)
        std::memcpy(data, tx.payload->data, bytes);
    // In the window bits can only be set; the test is on the start address alone.
    if (otp_enabled && int64_t(tx.address) < otp_size)
        for (uint32_t byte = 0; byte < bytes; ++byte)
            data[byte] |= contents[tx.address + byte];
    std::memcpy(&contents[tx.address], data, bytes);
    if (use_image_file && update_raw_image)
        writeToImage(tx.address, data, bytes);
    return pv::Tx_Result::OK;
}

int Component__NVM_OTP::debug_read(uint32_t, uint32_t, uint64_t address, uint32_t count, uint64_t* values, bool,
                                   fab::MemoryAccessContext*)
{
    // The memory is seen repeated over the whole address range.
    for (uint32_t index = 0; index < count; ++index)
        values[index] = contents.empty() ? 0 : contents[(address + index) % contents.size()];
    return 0;
}

int Component__NVM_OTP::debug_write(uint32_t, uint32_t, uint64_t address, uint32_t count, const uint64_t* values,
                                    bool, fab::MemoryAccessContext*)
{
    if (!inside(address, count))
        return OutsideMemory;
    for (uint32_t index = 0; index < count; ++index)
        contents[address + index] = uint8_t(values[index]);
    if (update_raw_image)
        writeToImage(address, &contents[address], count);
    return 0;
}

}  // namespace IoT_Halvane_2400_NMS
