/*
 * Turns a host image file into the card the commands work on, and keeps its registers in step with
 * that file. Start-up settles the card type first, then opens and if asked pads the image, then
 * derives the addressing mode, OCR, CSD and CID from the size found; each stage reads what the one
 * before stored. A reset repeats only the register stage, so the image and its measured size stay
 * as start-up left them. The static tables at the top describe parameters, registers, the timer
 * child and the handler of each command index.
 */
#include "Platform/Generated/Storage/MMC.h"

#include <stdio_ext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Framework/Base/Host/ResourceLimits.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Platform/Generated/Common/ClockTimerThread.h"

namespace IoT_Halvane_2400_NMS {

namespace {

// Position of the timer in the children array of describe(); the wiring looks the child up by this
// index, so the two must change together.
constexpr std::size_t TimerChild = 0;

// Images of high-capacity cards are padded to a multiple of this.
constexpr uint64_t PAD_SIZE = 0x80000;
// Exactly 2 GiB. Sizes are compared with "greater than", so an image of just this size still
// passes as a standard-capacity card.
constexpr uint64_t SDMaximumSize = 0x80000000;
constexpr uint32_t StandardOCR = 0x00FFFF80;
// Differs from StandardOCR only in bit 30, the capacity bit by which a host learns that the card
// takes block numbers rather than byte addresses.
constexpr uint32_t HighCapacityOCR = 0x40FFFF80;
constexpr uint32_t DefaultBlockLength = 512;
// Status bits kept from one R1 response to the next.
constexpr uint32_t KeptStatusBits = 0x02805FDF;
// The card image every run opens, when it exists, unless told otherwise.
constexpr const char* DefaultCardImageName = "mmc.dat";

// Formats in two passes: the first only measures, the second writes into a string of that length.
// A format that fails (negative length) or yields nothing gives an empty string.
std::string vformat(const char* format, va_list arguments)
{
    va_list copy;
    // Measuring uses up an argument list, so it works on a copy and leaves the original for the
    // second pass.
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? std::size_t(length) : 0, '\0');
    // The size passed counts the terminator, which lands on the null the string already keeps
    // behind its last character.
    if (length > 0)
        std::vsnprintf(&text[0], text.size() + 1, format, arguments);
    return text;
}

// Accessor for one CID word in the register table, with the index fixed at compile time so that a
// plain function pointer will do. The cast is unchecked: the component passed must be a
// Component__MMC.
template <std::size_t Index>
uint32_t* cidWord(GeneratedComponentBase& component)
{
    return &static_cast<Component__MMC&>(component).CID[Index];
}

template <std::size_t Index>
uint32_t* csdWord(GeneratedComponentBase& component)
{
    return &static_cast<Component__MMC&>(component).CSD[Index];
}

fab::ComponentFactory* timerFactory()
{
    return ClockTimerThread_GetFactory();
}

}  // namespace

const uint8_t* Component__MMC::sdStatus()
{
    // Static storage keeps the pointer valid after the call returns, while a transfer is still
    // working through the bytes.
    static const uint8_t status[SSR_LEN] = {};
    return status;
}

const uint8_t* Component__MMC::scr()
{
    // SD_SPEC 0, bus widths 1 and 4 bits.
    static const uint8_t configuration[SD_VERSION_SIZE] = {0x00, 0x05, 0, 0, 0, 0, 0, 0};
    return configuration;
}

const uint8_t* Component__MMC::noScr()
{
    static const uint8_t zeros[SD_VERSION_SIZE] = {};
    return zeros;
}

// ---------------------------------------------------------------------------------------
// Tables

const GeneratedDescription& Component__MMC::describe()
{
    using Self = Component__MMC;
    static const fab::FabrionComponent::property_value_pair_t overrides[] = {
        {"has_vesk", "1", 0},
        {"has_implicit_clk_in", "1", 0},
        {"expose_extern_sub_component_vesk", "1", 0},
        {"default_view", "auto", 0},
        {"modelquality", "rel", 0},
        {"hwversion", "N/A", 0},
        {nullptr, nullptr, 0},
    };
    // Everything the description refers to is a function-local static: it is built on the first
    // call and outlives every card, which matters because the description is given a bare pointer
    // into this table.
    static const PropertyTable properties = makePropertyTable(
        {"MMC", "SystemIP", "Generic Multimedia Card", ReleaseVersionText, "", overrides});
    static const GeneratedParameter parameters[] = {
        parameter<&Self::diagnostics>(intParameter(0x10000019, "diagnostics", "Diagnostics level", 0, 4, 0, "0")),
        parameter<&Self::p_mmc_file>(textParameter(0x1000001a, "p_mmc_file", "MMCard filename", DefaultCardImageName)),
        parameter<&Self::p_prodName>(
            textParameter(0x1000001b, "p_prodName", "Card ID Product Name (6 chars)", "VTRmmc")),
        parameter<&Self::p_prodRev>(intParameter(0x1000001c, "p_prodRev", "Card ID Product Revision", FullRangeMin,
                                                 FullRangeMax, 1, "0x01")),
        parameter<&Self::p_manid>(intParameter(0x1000001d, "p_manid", "Card ID Manufacturer ID", FullRangeMin,
                                               FullRangeMax, 2, "0x02")),
        parameter<&Self::p_OEMid>(
            intParameter(0x1000001e, "p_OEMid", "Card ID OEM ID", FullRangeMin, FullRangeMax, 0, "0x0000")),
        parameter<&Self::p_sernum>(intParameter(0x1000001f, "p_sernum", "Card Serial Number", FullRangeMin,
                                                FullRangeMax, 0xca4d0001, "0xca4d0001")),
        parameter<&Self::p_fast_access>(
            boolParameter(0x10000020, "p_fast_access", "Don't simulate MMC block access delays", true, "true")),
        parameter<&Self::force_sector_addressing>(boolParameter(
            0x10000021, "force_sector_addressing", "Use sector addressing even on small cards", false, "false")),
        parameter<&Self::card_type>(textParameter(0x10000022, "card_type", "Card type ('SD' or 'SDHC')", "SDHC")),
        parameter<&Self::p_max_block_count>(intParameter(0x10000023, "p_max_block_count",
                                                         "Default maximum block count reg. Default 0x80",
                                                         FullRangeMin, FullRangeMax, 128, "0x80")),
        parameter<&Self::support_unpadded_images>(boolParameter(
            0x10000024, "support_unpadded_images",
            "Support images that are not a multiple of 512k by padding them to the needed size (SDHC cards only)",
            false, "false")),
    };
    // Order counts here: TimerChild is the index of the timer in this array.
    static const GeneratedChild children[] = {{"timer", timerFactory}};
    static const GeneratedRegister registers[] = {
        registerWord<&Self::OCR>("OCR_REG", 0, 0, true),
        {"CID_REG0", 4, &cidWord<0>, 0, true},
        {"CID_REG1", 5, &cidWord<1>, 0, true},
        {"CID_REG2", 6, &cidWord<2>, 0, true},
        {"CID_REG3", 7, &cidWord<3>, 0, true},
        {"CSD_REG0", 8, &csdWord<0>, 0, true},
        {"CSD_REG1", 9, &csdWord<1>, 0, true},
        {"CSD_REG2", 10, &csdWord<2>, 0, true},
        {"CSD_REG3", 11, &csdWord<3>, 0, true},
        registerWord<&Self::RCA>("RCA_REG", 12, 0, true),
        registerWord<&Self::DSR>("DSR_REG", 13, 0, true),
        registerWord<&Self::BLOCKLEN>("BLOCKLEN_REG", 14, 0, true),
        registerWord<&Self::STATUS>("STATUS_REG", 15, 0, true),
        registerWord<&Self::BLOCK_COUNT>("BLOCK_COUNT_REG", 16, 0, true),
    };
    static const GeneratedDescription description{properties.data(), parameters, children, registers};
    return description;
}

// The handler of each command index.
const Component__MMC::Handler Component__MMC::commandTable[MMCCommandCount] = {
    /* 0 */ &Component__MMC::goIdle,
    /* 1 */ &Component__MMC::sendOpCond,
    /* 2 */ &Component__MMC::allSendCid,
    /* 3 */ &Component__MMC::setRelativeAddress,
    /* 4 */ &Component__MMC::setDsr,
    /* 5 */ &Component__MMC::sleepAwake,
    /* 6 */ &Component__MMC::switchFunction,
    /* 7 */ &Component__MMC::selectCard,
    /* 8 */ &Component__MMC::sendInterfaceCondition,
    /* 9 */ &Component__MMC::sendCsd,
    /* 10 */ &Component__MMC::sendCid,
    /* 11 */ &Component__MMC::streaming,
    /* 12 */ &Component__MMC::stopTransmission,
    /* 13 */ &Component__MMC::sendStatus,
    /* 14 */ &Component__MMC::busTest,
    /* 15 */ &Component__MMC::goInactive,
    /* 16 */ &Component__MMC::setBlockLength,
    /* 17 */ &Component__MMC::readSingleBlock,
    /* 18 */ &Component__MMC::readMultipleBlock,
    /* 19 */ &Component__MMC::busTest,
    /* 20 */ &Component__MMC::streaming,
    /* 21 */ &Component__MMC::reserved,
    /* 22 */ &Component__MMC::reserved,
    /* 23 */ &Component__MMC::setBlockCount,
    /* 24 */ &Component__MMC::writeBlock,
    /* 25 */ &Component__MMC::writeMultipleBlock,
    /* 26 */ &Component__MMC::writeProtection,
    /* 27 */ &Component__MMC::writeProtection,
    /* 28 */ &Component__MMC::writeProtection,
    /* 29 */ &Component__MMC::writeProtection,
    /* 30 */ &Component__MMC::writeProtection,
    /* 31 */ &Component__MMC::reserved,
    /* 32 */ &Component__MMC::statusResponse,
    /* 33 */ &Component__MMC::statusResponse,
    /* 34 */ &Component__MMC::classFive,
    /* 35 */ &Component__MMC::statusResponse,
    /* 36 */ &Component__MMC::statusResponse,
    /* 37 */ &Component__MMC::classFive,
    /* 38 */ &Component__MMC::erase,
    /* 39 */ &Component__MMC::notSupported,
    /* 40 */ &Component__MMC::notSupported,
    /* 41 */ &Component__MMC::appOpCond,
    /* 42 */ &Component__MMC::statusResponse,
    /* 43 */ &Component__MMC::reserved,
    /* 44 */ &Component__MMC::reserved,
    /* 45 */ &Component__MMC::reserved,
    /* 46 */ &Component__MMC::reserved,
    /* 47 */ &Component__MMC::reserved,
    /* 48 */ &Component__MMC::reserved,
    /* 49 */ &Component__MMC::reserved,
    /* 50 */ &Component__MMC::reserved,
    /* 51 */ &Component__MMC::sendScr,
    /* 52 */ &Component__MMC::reserved,
    /* 53 */ &Component__MMC::reserved,
    /* 54 */ &Component__MMC::reserved,
    /* 55 */ &Component__MMC::appCommand,
    /* 56 */ &Component__MMC::generalCommand,
    /* 57 */ &Component__MMC::reserved,
    /* 58 */ &Component__MMC::reserved,
    /* 59 */ &Component__MMC::reserved,
    /* 60 */ &Component__MMC::manufacturer,
    /* 61 */ &Component__MMC::manufacturer,
    /* 62 */ &Component__MMC::manufacturer,
    /* 63 */ &Component__MMC::manufacturer,
};

// ---------------------------------------------------------------------------------------
// Construction and lifecycle

Component__MMC::Component__MMC(const char* name, fab::SimulationContext* context, const fab::Params& params)
    : GeneratedComponent(name, context, params)
{
    using Self = Component__MMC;
    // Routes incoming calls on the ports to this object's methods. The last binding is the way
    // back from the timer: its signal ends up in timerSignal().
    mmc.cmd.addBinding(fab::memberBinding(this, &Self::cmd));
    mmc.Rx_rdy.addBinding(fab::memberBinding(this, &Self::Rx_rdy));
    mmc.Tx_done.addBinding(fab::memberBinding(this, &Self::Tx_done));
    mmc.cmd_name.addBinding(fab::memberBinding(this, &Self::cmd_name));
    card_present.getValue.addBinding(fab::memberBinding(this, &Self::presence));
    timerCallback.signal.addBinding(fab::memberBinding(this, &Self::timerSignal));
}

Component__MMC::~Component__MMC() = default;

void Component__MMC::add_abstractports__()
{
    publishSlavePort("mmc", mmc);
    publishMasterPort("card_present", card_present);
    publishSlavePort("clk_in", clk_in);
}

void Component__MMC::wire_connectionmap__()
{
    // The timer runs on the card's own clock input. Requests leave through timerControl, and the
    // child answers through timerCallback, which the constructor bound to timerSignal().
    clk_in >> childPort(TimerChild, "clk_in");
    childPort(TimerChild, "timer_callback") >> timerCallback;
    timerControl >> childPort(TimerChild, "timer_control");
}

void Component__MMC::init()
{
    // The order below matters: connectImage() needs the type and READ_BL_LEN for its size checks,
    // and common_reset() needs the sizes that connectImage() measures.
    GeneratedComponentBase::init();
    // Standard capacity counts in blocks of 2^11 = 2048 bytes, which lets its CSD size fields
    // reach 2 GiB; SDHC goes back to 2^9 = 512 below.
    READ_BL_LEN = 11;
    if (card_type == "SD") {
        type = SD;
    } else if (card_type == "SDHC") {
        type = SDHC;
        READ_BL_LEN = 9;
    } else {
        fatal(" : card type %s not recognised", card_type.c_str());
    }
    BLOCK_COUNT = p_max_block_count;
    connectImage();
    common_reset();
    // Asked only after common_reset(), since the answer comes partly from the CSD that it builds.
    if (is_write_protected())
        message(InfoSeverity, "%s: write protected card.\n", getName().c_str());
    applicationCommand = false;
    localPointer = nullptr;
    localSize = 0;
}

// Rebuilds the registers but does not open the image again, then announces the card's presence if
// anything listens on the port.
void Component__MMC::reset(int level)
{
    GeneratedComponentBase::reset(level);
    common_reset();
    if (card_present.setValue.empty())
        return;
    if (diagnostics > 0)
        info(": reporting card as %s\n", isConnected ? "present" : "absent");
    card_present.setValue(presence());
}

// Releases the store explicitly so that its failures can still be reported, one warning each,
// before the object goes. Without a store, as when no image was connected or after an earlier
// call, there is nothing to do.
void Component__MMC::terminate()
{
    GeneratedComponentBase::terminate();
    if (!backingStore)
        return;
    for (const std::string& failure : backingStore->release())
        warning(" backing store (%s): %s\n", p_mmc_file.c_str(), failure.c_str());
    backingStore.reset();
}

bool Component__MMC::is_write_protected() const
{
    // Bits 12 and 13 of the last CSD word are the write-protect bits; buildCSD() sets bit 13
    // (0x2000) for a read-only store. The store is asked as well, so the answer does not hang on
    // the CSD alone.
    return (CSD[3] & 0x3000) != 0 || (isConnected && backingStore && backingStore->readOnly());
}

// ---------------------------------------------------------------------------------------
// Image connection

bool Component__MMC::openStore()
{
    // The default name lies in whatever folder the run starts in: a link planted there
    // would hand the guest's writes to a file of someone's choice, so it is not followed.
    backingStore.reset(new BackingStore(p_mmc_file.c_str(), getInstancePath(), namesOwnImage()));
    // On failure the store object stays in place, because reportNoImage() reads the cause from it.
    if (backingStore->open_file() != 0)
        return false;
    backingStore->setupWindows();
    if (!backingStore->sharedWith().empty())
        warning(": image '%s' is held writable by %s; this card is write-protected\n", p_mmc_file.c_str(),
                backingStore->sharedWith().c_str());
    if (!backingStore->refusedClaim().empty())
        warning(": image '%s': %s; this card is write-protected\n", p_mmc_file.c_str(),
                backingStore->refusedClaim().c_str());
    return true;
}

// The padding is written whole or not at all: a file-size limit (ulimit -f) below the padded
// size is told before a byte is written, and a write that fails otherwise (a full disk) is
// taken back, so the image keeps its own size.
bool Component__MMC::pad_image(uint64_t size, uint64_t padding, std::string& error)
{
    // Checked against the final size, not just the added bytes, since the limit applies to the
    // whole file.
    error = fab::fileSizeLimitCause(size + padding);
    if (!error.empty())
        return false;
    // Append mode puts the zeros behind the existing data whatever the stream position, and "e"
    // closes the descriptor in programs started from this process.
    FILE* file = std::fopen(p_mmc_file.c_str(), "abe");
    if (!file) {
        error = fab::errorText(errno);
        return false;
    }
    static const char zeros[4096] = {};
    bool written = true;
    // Writes in pieces of at most 4096 bytes and stops at the first short write. A padding of
    // 0x70000 bytes takes 112 pieces.
    for (uint64_t left = padding; left > 0 && written;) {
        const std::size_t chunk = std::size_t(std::min<uint64_t>(left, sizeof zeros));
        written = std::fwrite(zeros, 1, chunk, file) == chunk;
        left -= chunk;
    }
    // Flushing here brings out a write error while the stream is still open and the file can still
    // be cut back.
    if (written)
        written = std::fflush(file) == 0;
    if (!written) {
        // Taken at once, before the clean-up calls below can overwrite errno.
        error = fab::errorText(errno);
        // What the stream still holds would be written again as it closes.
        __fpurge(file);
        if (::ftruncate(fileno(file), off_t(size)) != 0)
            error += std::string(", and what was written of it cannot be taken back: ") + std::strerror(errno);
    }
    // Closing can fail on its own. It is reported only if all went well so far, so that an earlier
    // cause is not replaced by a later one.
    if (std::fclose(file) != 0 && written) {
        error = fab::errorText(errno);
        written = false;
    }
    return written;
}

// Opens the image, pads it when asked, and decides whether a card is present. A usable path and a
// size other than zero make it present; otherwise the store is dropped and both sizes become zero,
// which the register code takes as an empty slot.
void Component__MMC::connectImage()
{
    // The result is not needed here: the path and size tests below tell success from failure.
    openStore();
    const uint64_t size = backingStore->fileSize();
    if (backingStore->path() && size != 0 && type == SDHC && support_unpadded_images && size % PAD_SIZE != 0) {
        if (backingStore->readOnly())
            fatal(" : unable to pad a read-only file");
        // Fills up to the next multiple: 0x90000 bytes leave a remainder of 0x10000, so 0x70000
        // are added and the file ends at 0x100000. A remainder of zero never gets here, or a whole
        // extra unit would be added.
        const uint64_t padding = PAD_SIZE - size % PAD_SIZE;
        // The old store must be gone before the file grows through another stream. openStore()
        // alone would not do, as it constructs the new store before the old one is destroyed.
        backingStore.reset();
        std::string error;
        if (!pad_image(size, padding, error))
            fatal(" : image padding failed: %s", error.c_str());
        if (!openStore())
            isConnected = true;  // the store lost its path: too small below
    }
    if (backingStore->path() && backingStore->fileSize() != 0) {
        isConnected = true;
    } else if (!isConnected) {
        reportNoImage();
        backingStore.reset();
        cardSize = usableSize = 0;
        return;
    }
    cardSize = backingStore->path() ? backingStore->fileSize() : 0;
    // Drops a trailing partial block: 1000000 bytes give 999936, which is 1953 blocks of 512.
    usableSize = cardSize & ~uint64_t(DefaultBlockLength - 1);
    // Four read blocks, the smallest capacity a standard CSD can express: 2048 bytes for SDHC,
    // 8192 for SD.
    const uint64_t minimum = uint64_t(4) << READ_BL_LEN;
    // Set before the messages and read later by warnSizeAdjusted(), so a size refused here is not
    // also reported as adjusted when the CSD is built.
    sizeTold = cardSize < minimum || (cardSize > SDMaximumSize && type == SD);
    if (cardSize < minimum) {
        message(FatalSeverity, "%s: Backing store is %llu bytes long; we need it to be at least %llu bytes\n",
                getInstancePath().c_str(), static_cast<unsigned long long>(cardSize),
                static_cast<unsigned long long>(minimum));
    } else if (cardSize > SDMaximumSize && type == SD) {
        const double gigabytes = double(cardSize) / double(uint64_t(1) << 30);
        message(FatalSeverity, "%s: Backing store is too big (%.*f gigabytes) for an SD card;\n",
                getInstancePath().c_str(), gigabytes < 10 ? 1 : 0, gigabytes);
    }
}

// Compares text only, so a user who types the default name is treated like one who gave none. An
// empty name does not count as the user's either.
bool Component__MMC::namesOwnImage() const
{
    // The platform hands every card its parameters' defaults too: the default name is
    // told apart by its text.
    return !p_mmc_file.empty() && p_mmc_file != DefaultCardImageName;
}

void Component__MMC::reportNoImage()
{
    // The value picks the message: zero prints nothing, a negative one always warns, and a
    // positive one warns for an image the user named but is otherwise mere information shown at
    // diagnostics 1 and up.
    const int state = backingStore->errorState();
    // A file the user named is meant to be the card: not opening it is always told of.
    // Without a name of the user's no image means no card inserted, told of only when
    // asked; an image that is there but cannot be opened always is.
    if (state != 0 && namesOwnImage())
        warning(" backing store (%s): cannot open the image: %s\n", p_mmc_file.c_str(),
                backingStore->openFailureReason().c_str());
    else if ((diagnostics >= 1 && state != 0) || state < 0)
        message(state > 0 ? InfoSeverity : WarningSeverity, "%s backing store (%s): %s\n", getInstancePath().c_str(),
                p_mmc_file.c_str(), backingStore->errorText().c_str());
}

// ---------------------------------------------------------------------------------------
// Registers

void Component__MMC::common_reset()
{
    cstate_change(CARD_IDLE);
    OCR = StandardOCR;
    // Size outranks type: beyond 2 GiB a 32-bit byte address is given up for block numbers. Below
    // that SDHC uses them anyway, so force_sector_addressing changes the outcome only for small SD
    // cards.
    if (cardSize > SDMaximumSize) {
        sectorAddressing = true;
        OCR = HighCapacityOCR;
    } else {
        sectorAddressing = type == SDHC;
        if (force_sector_addressing) {
            sectorAddressing = true;
            OCR = HighCapacityOCR;
        } else if (type == SDHC) {
            OCR = HighCapacityOCR;
        }
    }
    if (diagnostics > 1)
        info(": using %s addressing, backing store is 0x%llx bytes\n", sectorAddressing ? "sector" : "byte",
             static_cast<unsigned long long>(cardSize));
    BLOCKLEN = DefaultBlockLength;
    BLOCK_COUNT = p_max_block_count;
    // Built afresh at each reset from the sizes and parameters, which undoes any change made to
    // these registers in between.
    buildCSD();
    buildCID();
    reset_transfer();
    if (diagnostics > 2)
        info(": common_reset calls reset_transfer\n");
}

void Component__MMC::buildCID()
{
    // Zero-filled, so a short product name is padded with null bytes; a longer one is cut after
    // six.
    uint8_t name[6] = {};
    std::memcpy(name, p_prodName.data(), std::min<std::size_t>(p_prodName.size(), sizeof name));
    // With the default parameters the four words come to 0x02000056, 0x54526D6D, 0x6301CA4D and
    // 0x00011B00: manufacturer, OEM and "V", then "TRmm", then "c", revision and the upper serial
    // half, then the lower serial half. The masks keep oversized parameters out of neighbouring
    // fields; the manufacturer is cut to eight bits by the shift.
    CID[0] = (p_manid << 24) | ((p_OEMid & 0xFFFF) << 8) | name[0];
    CID[1] = (uint32_t(name[1]) << 24) | (uint32_t(name[2]) << 16) | (uint32_t(name[3]) << 8) | name[4];
    CID[2] = (uint32_t(name[5]) << 24) | ((p_prodRev & 0xFF) << 16) | (p_sernum >> 16);
    CID[3] = (p_sernum << 16) | 0x1B00;
}

namespace {

// The two size fields of a standard CSD. Together they stand for (cSize + 1) << (cSizeMult + 2)
// read blocks, where cSize has 12 bits.
struct SizeCode
{
    uint32_t cSize;
    uint32_t cSizeMult;
};

// C_SIZE and C_SIZE_MULT of a standard-capacity CSD for `size` bytes.
SizeCode prevgen_logsz(uint64_t size, uint32_t readBlockLength)
{
    const uint32_t blocks = uint32_t(size >> readBlockLength);
    // The field holds the count less one, so at least one block is required; zero would wrap.
    uint32_t c = blocks - 1;
    // Up to 4096 blocks the smallest multiplier, 4, is enough: 4096 blocks give cSize 1023, and
    // 1024 * 4 is 4096 again.
    if (c <= 4095)
        return {c >> 2, 0};
    // Halves until the value fits 12 bits. 2 GiB in 2048-byte blocks is 1048576 blocks, which ends
    // at c = 4095 and q = 256 below.
    while (c > 4095)
        c >>= 1;
    const uint32_t q = blocks / (c + 1);
    // Must come before the bit count, because __builtin_clz is undefined for zero and q - 1 would
    // be zero.
    if (q == 1)
        return {c >> 2, 0};
    // Base-two logarithm of q, rounded up, less the 2 built into the multiplier: q = 256 gives 30
    // - 24 = 6, and 4096 << 8 is the 1048576 blocks started from.
    const int m = 30 - __builtin_clz(q - 1);
    // This is q = 2. No multiplier of 2 exists, so the size code is halved and the multiplier 4
    // used: 8192 blocks give c = 4095, returned as 2047, and 2048 * 4 is 8192.
    if (m == -1)
        return {c >> 1, 0};
    return {c, uint32_t(m)};
}

}  // namespace

void Component__MMC::buildCSD()
{
    // Plain assignments start each word anew, so the size and protection bits ORed in below do not
    // pile up from one reset to the next.
    CSD[1] = 0x13500000 | (READ_BL_LEN << 16);
    CSD[2] = 0;
    CSD[3] = (READ_BL_LEN << 22) | 0x08000000;
    CSD[0] = 0x4C780109;
    if (type == SD && isConnected) {
        const SizeCode code = prevgen_logsz(usableSize, READ_BL_LEN);
        // Decodes the fields as a host would, to see what the rounding lost. With 9728 usable
        // bytes there are 4 whole blocks of 2048, so the CSD tells of 8192 bytes and the
        // difference is reported.
        const uint64_t capacity = uint64_t(code.cSize + 1) << (code.cSizeMult + 2 + READ_BL_LEN);
        if (capacity != usableSize)
            warnSizeAdjusted(capacity, usableSize);
        // The 12-bit size code straddles two words: its upper ten bits go here, its lowest two to
        // the top of the next.
        CSD[1] |= (code.cSize >> 2) & 0x3FF;
        CSD[2] = (code.cSize << 30) | (code.cSizeMult << 15);
    } else if (type == SDHC) {
        CSD[0] = 0x4C78013A;
        // High capacity counts units of 512 KiB, less one: 4 GiB is 8192 units, so c is 0x1FFF and
        // CSD[2] becomes 0x1FFF0000. A partial unit at the end is not counted.
        uint64_t c = (usableSize >> 19) - 1;
        if (usableSize >> 19 == 0) {
            // Below 512 KiB the count would wrap to the largest card there is.
            c = 0;
            if (isConnected)
                warnSizeAdjusted(PAD_SIZE, usableSize);
        }
        CSD[1] |= uint32_t(c >> 16) & 0x3F;
        CSD[2] = uint32_t(c << 16);
    }
    // Bit 13, one of the two that is_write_protected() tests. Without a connected store it stays
    // clear.
    if (isConnected && backingStore)
        CSD[3] |= uint32_t(backingStore->readOnly()) << 13;
}

void Component__MMC::warnSizeAdjusted(uint64_t capacity, uint64_t usable)
{
    // Resets rebuild the CSD again and again; the flag keeps this to one message, and to none if
    // connectImage() already complained of the size.
    if (sizeTold)
        return;
    sizeTold = true;
    message(WarningSeverity, "%s: Backing store size (%lu) adjusted to %lu!\n", getName().c_str(),
            static_cast<unsigned long>(capacity), static_cast<unsigned long>(usable));
}

// ---------------------------------------------------------------------------------------
// Messages

void Component__MMC::info(const char* format, ...)
{
    // The path is joined to the text with nothing between them, which is why the format strings
    // start with a colon or a space.
    va_list arguments;
    va_start(arguments, format);
    message(getInstancePath() + vformat(format, arguments), InfoSeverity);
    va_end(arguments);
}

void Component__MMC::warning(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    message(getInstancePath() + vformat(format, arguments), WarningSeverity);
    va_end(arguments);
}

void Component__MMC::fatal(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    message(getInstancePath() + vformat(format, arguments), FatalSeverity);
    va_end(arguments);
}

}  // namespace IoT_Halvane_2400_NMS
