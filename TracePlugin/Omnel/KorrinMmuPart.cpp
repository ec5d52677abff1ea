#include "TracePlugin/Omnel/KorrinMmuPart.h"

#include "TracePlugin/Plugin/KorrinTrace.h"

namespace korrin {

namespace {

// Bits m down to n of d.
constexpr uint64_t bits(uint64_t d, unsigned m, unsigned n)
{
    return (d >> n) & ((uint64_t(2) << (m - n)) - 1);
}
constexpr uint8_t bit(uint64_t d, unsigned n)
{
    return uint8_t((d >> n) & 1);
}

void appendBitField(FormattedBuffer& b, const char* name, uint64_t d, unsigned n)
{
    b.appendText(name);
    b.appendBit(bit(d, n));
}
void appendDecField(FormattedBuffer& b, const char* name, uint64_t value)
{
    b.appendText(name);
    b.appendDec8(uint8_t(value));
}

void appendSignedLevel(FormattedBuffer& b, int8_t level)
{
    if (level < 0)
        b.appendChar('-');
    b.appendDec32(level < 0 ? uint32_t(-int32_t(level)) : uint32_t(level));
}

// The fields a short-descriptor section and supersection share.
void appendSectionFields(FormattedBuffer& b, uint64_t d, bool withDomain)
{
    appendDecField(b, "TEX=", bits(d, 14, 12));
    appendBitField(b, " C=", d, 3);
    appendBitField(b, " B=", d, 2);
    appendBitField(b, " XN=", d, 4);
    appendBitField(b, " PXN=", d, 0);
    if (withDomain)
        appendDecField(b, " DOM=", bits(d, 8, 5));
    appendDecField(b, " AP=", 4 * bit(d, 15) + bits(d, 11, 10));
    appendBitField(b, " S=", d, 16);
    appendBitField(b, " nG=", d, 17);
    appendBitField(b, " NS=", d, 19);
}

void appendShortFirstLevel(FormattedBuffer& b, uint64_t d)
{
    const uint64_t type = bits(d, 1, 0);
    if (type == 0) {
        b.appendText("FAULT");
    } else if (type == 1) {
        appendBitField(b, "PAGETABLE NS=", d, 3);
        appendDecField(b, " DOM=", bits(d, 8, 5));
        b.appendText(" BASE=");
        b.appendHex32Prefixed(uint32_t(d) & ~0x3ffu);
    } else if (!bit(d, 18)) {
        b.appendText("SECTION ");
        appendSectionFields(b, d, true);
        b.appendText(" BASE=");
        b.appendHex32Prefixed(uint32_t(d) & ~0xfffffu);
    } else {
        b.appendText("SUPERSECTION ");
        appendSectionFields(b, d, false);
        b.appendText(" BASE=");
        b.appendHex64Prefixed((d & 0xff000000u) | bits(d, 23, 20) << 32 | bits(d, 8, 5) << 36);
    }
}

void appendShortSecondLevel(FormattedBuffer& b, uint64_t d)
{
    const uint64_t type = bits(d, 1, 0);
    if (type == 0) {
        b.appendText("FAULT");
        return;
    }
    const bool large = type == 1;
    appendDecField(b, large ? "LARGEPAGE TEX=" : "SMALLPAGE TEX=", large ? bits(d, 14, 12) : bits(d, 8, 6));
    appendBitField(b, " C=", d, 3);
    appendBitField(b, " B=", d, 2);
    appendDecField(b, " AP=", 4 * bit(d, 9) + bits(d, 5, 4));
    appendBitField(b, " S=", d, 10);
    appendBitField(b, " nG=", d, 11);
    appendBitField(b, " XN=", d, large ? 15 : 0);
    b.appendText(" BASE=");
    b.appendHex32Prefixed(uint32_t(d) & (large ? ~0xffffu : ~0xfffu));
}

void appendAddressField(FormattedBuffer& b, uint64_t address)
{
    b.appendText(" ADDR=");
    b.appendHex64Prefixed(address);
}

void appendLongTable(FormattedBuffer& b, uint8_t kind, uint64_t d, const DescriptorContext& c)
{
    b.appendText("TABLE");
    if (c.stage == 1) {
        if (kind != 2) {
            appendBitField(b, " PXN=", d, 59);
            appendBitField(b, " XN=", d, 60);
            appendDecField(b, " AP=", bits(d, 62, 61));
        }
        appendBitField(b, " NS=", d, 63);
    } else if (c.stage != 2) {
        b.appendText("???");
        return;
    }
    appendAddressField(b, c.outputAddress);
}

void appendLongStage1Block(FormattedBuffer& b, uint8_t kind, uint64_t d, const DescriptorContext& c)
{
    uint64_t index = bits(d, 4, 2);
    if (c.aie)
        index += 8 * bit(d, 59);
    appendDecField(b, "BLOCK ATTRIDX=", index);
    appendBitField(b, " NS=", d, 5);
    if (kind != 2)
        appendDecField(b, " AP=", bits(d, 7, 6));
    appendDecField(b, " SH=", bits(d, 9, 8));
    appendBitField(b, " AF=", d, 10);
    appendBitField(b, " nT=", d, 16);
    appendBitField(b, c.rme && c.regime == 3 ? " NSE=" : " nG=", d, 11);
    appendBitField(b, " 16E=", d, 52);
    if (kind == 2) {
        appendDecField(b, " PIIndex=", 8 * bit(d, 54) + 4 * bit(d, 53) + 2 * bit(d, 51) + bit(d, 6));
        appendBitField(b, " nDirty=", d, 7);
        appendDecField(b, " POIndex=", bits(d, 62, 60));
    } else {
        appendBitField(b, " PXN=", d, 53);
        appendBitField(b, " XN=", d, 54);
    }
    if (c.rme && c.regime == 2)
        appendBitField(b, " AMEC=", d, 63);
    appendAddressField(b, c.outputAddress);
}

void appendLongStage2Block(FormattedBuffer& b, uint8_t kind, uint64_t d, const DescriptorContext& c)
{
    appendDecField(b, "BLOCK MEMATTR=", bits(d, 5, 2));
    if (kind != 2)
        appendDecField(b, " HAP=", bits(d, 7, 6));
    appendDecField(b, " SH=", bits(d, 9, 8));
    appendBitField(b, " AF=", d, 10);
    appendBitField(b, " nT=", d, 16);
    appendBitField(b, " 16E=", d, 52);
    if (kind == 2) {
        appendDecField(b, " PIIndex=", 4 * bits(d, 54, 53) + 2 * bit(d, 51) + bit(d, 6));
        appendDecField(b, " POIndex=", bits(d, 62, 59));
    } else {
        appendDecField(b, " XN=", bits(d, 54, 53));
    }
    if (c.rme)
        appendBitField(b, " AMEC=", d, 63);
    appendAddressField(b, c.outputAddress);
}

void appendLongDescriptor(FormattedBuffer& b, uint8_t kind, uint64_t d, const DescriptorContext& c)
{
    const bool fault = !bit(d, 0) || (c.level == 3 && !bit(d, 1)) || (c.level >= 4 && bit(d, 1));
    if (fault)
        b.appendText("FAULT");
    else if (c.level != 3 && bit(d, 1))
        appendLongTable(b, kind, d, c);
    else if (c.stage == 1)
        appendLongStage1Block(b, kind, d, c);
    else if (c.stage == 2)
        appendLongStage2Block(b, kind, d, c);
    else
        b.appendText("???");
}

// What a 128-bit page descriptor's two stages share after their first field.
void appendD128PageFields(FormattedBuffer& b, uint64_t high, uint64_t low, uint8_t skip, const DescriptorContext& c)
{
    appendDecField(b, " SH=", bits(low, 9, 8));
    appendBitField(b, " AF=", low, 10);
    appendBitField(b, " nT=", low, 6);
    if (c.stage == 1)
        appendBitField(b, c.rme && c.regime == 3 ? " NSE=" : " nG=", low, 11);
    appendBitField(b, " Contiguous=", high, 47);
    appendBitField(b, " Protected=", high, 50);
    appendDecField(b, " PIIndex=", bits(high, 54, 51));
    appendBitField(b, " nDirty=", low, 7);
    appendDecField(b, " POIndex=", bits(high, 60, 57));
    appendDecField(b, " SKL=", skip);
    appendAddressField(b, c.outputAddress);
}

void appendD128Fault(FormattedBuffer& b, uint8_t skip, uint8_t valid)
{
    appendDecField(b, "FAULT SKL=", skip);
    appendDecField(b, " VALID=", valid);
}

}  // namespace

void appendDescriptor(FormattedBuffer& b, uint8_t kind, uint64_t d, const DescriptorContext& c)
{
    if (kind != 0)
        appendLongDescriptor(b, kind, d, c);
    else if (c.stage != 1 || (c.level != 1 && c.level != 2))
        b.appendText("???");
    else if (c.level == 1)
        appendShortFirstLevel(b, d);
    else
        appendShortSecondLevel(b, d);
}

void appendD128Descriptor(FormattedBuffer& b, uint64_t high, uint64_t low, const DescriptorContext& c)
{
    const uint8_t valid = bit(low, 0);
    const uint8_t skip = uint8_t(bits(high, 46, 45));
    const int effective = c.level + skip;
    if (!valid || effective > 3) {
        appendD128Fault(b, skip, valid);
        return;
    }
    if (c.stage != 1 && c.stage != 2) {
        b.appendText(effective <= 2 ? "TABLE???" : "???");
        return;
    }
    if (effective <= 2) {
        b.appendText("TABLE");
        if (c.stage == 1)
            appendBitField(b, " NS=", high, 63);
        appendDecField(b, " SKL=", skip);
        appendAddressField(b, c.outputAddress);
        return;
    }
    if (c.stage == 1) {
        appendDecField(b, "BLOCK ATTRIDX=", bits(low, 5, 2));
        appendBitField(b, " NS=", high, 63);
    } else {
        appendDecField(b, "BLOCK MEMATTR=", bits(low, 5, 2));
    }
    appendD128PageFields(b, high, low, skip, c);
}

TranslationMatch findTranslation(const std::vector<TranslationEntry>& list, uint64_t address, bool lastMapsAll)
{
    for (size_t i = 0; i < list.size(); ++i) {
        const TranslationEntry& entry = list[i];
        const unsigned shift = entry.pageShift;
        if (shift >= 64)
            continue;
        if (shift != 0) {
            const uint64_t offsetMask = (uint64_t(1) << shift) - 1;
            if (((address ^ entry.va) & ~offsetMask) == 0)
                return {&entry, offsetMask};
        } else if (lastMapsAll && i + 1 == list.size()) {
            return {&entry, ~uint64_t(0)};
        } else if (address == entry.va) {
            return {&entry, 0};
        }
    }
    return {};
}

KorrinMmuPart::KorrinMmuPart(KorrinTrace* settings, PerComponent* owner, const std::string& label)
    : KorrinPart(settings, owner, label)
{
    ZIVO::v1::ComponentTraceInterface* trace = owner->traceInterface;
    if (const ZIVO::v1::TraceSource* cache = trace->GetTraceSource("CACHE_MAINTENANCE_OP")) {
        loadEnumNames(cache, "SIDE", sideNames);
        loadEnumNames(cache, "FUNCTION", functionNames);
        loadEnumNames(cache, "SCOPE", scopeNames);
    }
    if (const ZIVO::v1::TraceSource* translations = trace->GetTraceSource("MMU_TRANS"))
        attributeNames_.reset(new MemoryAttributeNames(buildAttributeNames(translations)));
}

FormattedBufferList& KorrinMmuPart::walkList(uint8_t side)
{
    if (side != 0)
        return dataWalks_;
    // The fetch walk of the next instruction arrives while the previous one is pending.
    settings->emitAllCoresOnce();
    return instructionWalks_;
}

KorrinMmuPart::WalkStart KorrinMmuPart::startWalk(const uint8_t* record, const WalkOffsets& w, bool update,
                                                  const char* kind)
{
    const uint8_t side = valueAt<uint8_t>(record, w.side);
    const DescriptorContext context{valueAt<uint8_t>(record, w.stage), valueAt<int8_t>(record, w.level),
                                    valueAt<uint64_t>(record, update ? w.writeOutaddr : w.readOutaddr),
                                    optionalAt<uint8_t>(record, w.regime), pasNames, aieEnabled};
    FormattedBufferList& list = walkList(side);
    FormattedBuffer& text = list.text;
    text.appendText(update ? "TTU " : "TTW ");
    text.appendChar(side ? 'D' : 'I');
    text.appendText("TLB ");
    text.appendText(kind);
    text.appendSpace();
    text.appendDec8(context.stage);
    text.appendChar(':');
    appendSignedLevel(text, context.level);
    text.appendSpace();
    text.appendHexAddress(valueAt<uint64_t>(record, w.paddr));
    text.appendSpace();
    const bool aborted = !update && valueAt<uint8_t>(record, w.aborted);
    if (aborted)
        text.appendText("(ABORTED)");
    return {list, context, aborted};
}

void KorrinMmuPart::endWalk(FormattedBufferList& list) const
{
    list.text.appendChar('\n');
    endPendingLine(list);
}

void KorrinMmuPart::collectWalk(const uint8_t* record, bool update)
{
    const uint8_t kind = valueAt<uint8_t>(record, walk.descKind);
    const WalkStart start = startWalk(record, walk, update, kind ? "LPAE" : "VMSA");
    if (!start.aborted) {
        FormattedBuffer& text = start.list.text;
        const uint64_t descriptor = valueAt<uint64_t>(record, walk.data);
        text.appendHex64(descriptor);
        text.appendText(" : ");
        appendDescriptor(text, kind, descriptor, start.context);
    }
    endWalk(start.list);
}

void KorrinMmuPart::collectD128Walk(const uint8_t* record, bool update)
{
    const WalkStart start = startWalk(record, d128Walk, update, "D128");
    if (!start.aborted) {
        FormattedBuffer& text = start.list.text;
        const uint64_t high = valueAt<uint64_t>(record, d128Walk.dataHigh);
        const uint64_t low = valueAt<uint64_t>(record, d128Walk.dataLow);
        text.appendHex64(high);
        text.appendText(" : ");
        text.appendHex64(low);
        text.appendText(" : ");
        appendD128Descriptor(text, high, low, start.context);
    }
    endWalk(start.list);
}

void KorrinMmuPart::collectControlBits(const uint8_t* record)
{
    aieEnabled = valueAt<uint8_t>(record, aieOffset) != 0;
}

void KorrinMmuPart::collectTranslation(const uint8_t* record)
{
    uint64_t va = valueAt<uint64_t>(record, vaddr);
    if (vaddrShape.size && vaddrShape.size < 8)
        va &= (uint64_t(1) << (8 * vaddrShape.size)) - 1;
    const TranslationEntry entry{valueAt<uint8_t>(record, pageSize),      va,
                                 valueAt<uint64_t>(record, transPaddr),   valueAt<uint8_t>(record, nsDesc),
                                 transAttributes.read(record),           optionalAt<uint8_t>(record, pas)};
    if (valueAt<uint8_t>(record, transSide) == 0) {
        newInstructionTranslations.push_back(entry);
        return;
    }
    if (entry.pageShift == 0 && dataTranslations.size() > 2)
        dataTranslations.erase(dataTranslations.begin(), dataTranslations.end() - 2);
    dataTranslations.push_back(entry);
}

void KorrinMmuPart::collectMappingsFlush()
{
    newInstructionTranslations.clear();
    newInstructionTranslations.push_back({0, ~uint64_t(0), ~uint64_t(0), 0, MemoryAttributes{}, 0});
}

void KorrinMmuPart::collectCacheMaintenance(const uint8_t* record)
{
    uint64_t data = valueAt<uint64_t>(record, cacheData);
    if (cacheDataShape.size && cacheDataShape.size < 8)
        data &= (uint64_t(1) << (8 * cacheDataShape.size)) - 1;
    cacheMaintenanceOps.push_back({valueAt<uint8_t>(record, cacheSide), valueAt<uint8_t>(record, cacheFunction),
                                   valueAt<uint8_t>(record, cacheScope), data});
}

void KorrinMmuPart::appendSuffix(FormattedBuffer& buffer, const TranslationEntry& entry) const
{
    if (pasNames) {
        buffer.appendChar('_');
        appendAddressSpace(buffer, entry.pasValue);
    } else if (entry.nsFlag) {
        buffer.appendText("_NS");
    }
}

void KorrinMmuPart::printInstructionWalks(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit) const
{
    instructionWalks_.printLines(*this, buffer, timeStamp, unit);
}

void KorrinMmuPart::appendCacheMaintenance(FormattedBuffer& b, const CacheMaintenanceEntry& op) const
{
    static const MemoryAttributeNames noNames;
    const char* side = nameOf(sideNames, op.side);
    const char* function = nameOf(functionNames, op.function);
    const char* scope = nameOf(scopeNames, op.scope);
    b.appendText("CACHE MAINTENANCE ");
    b.appendText(side ? side : "(UNK)");
    b.appendText(" cache ");
    b.appendText(function ? function : "(UNK)");
    b.appendSpace();
    b.appendText(scope ? scope : "(UNK)");
    b.appendSpace();
    b.appendHexDigits(op.data, op.data >> 32 ? 16 : 8);
    const TranslationMatch match = findTranslation(dataTranslations, op.data, false);
    if (match.entry) {
        b.appendChar(':');
        b.appendHexAddress(match.physical(op.data));
        appendSuffix(b, *match.entry);
        b.appendSpace();
        appendPageSize(b, match.entry->pageShift);
        b.appendSpace();
        appendMemoryAttributes(b, attributeNames_ ? *attributeNames_ : noNames, match.entry->attributes);
    }
    b.appendChar('\n');
}

void KorrinMmuPart::printDataRecords(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit) const
{
    dataWalks_.printLines(*this, buffer, timeStamp, unit);
    for (const CacheMaintenanceEntry& op : cacheMaintenanceOps) {
        appendPrefix(buffer, timeStamp, unit);
        appendCacheMaintenance(buffer, op);
    }
}

void KorrinMmuPart::clearPending()
{
    instructionWalks_.clear();
    dataWalks_.clear();
    if (!settings->state.emittingAll) {
        if (!newInstructionTranslations.empty()) {
            instructionTranslations.swap(newInstructionTranslations);
            newInstructionTranslations.clear();
        }
        dataTranslations.clear();
    }
    cacheMaintenanceOps.clear();
}

void KorrinGPTPart::collectGptLookup(const uint8_t* record)
{
    FormattedBuffer& t = texts_.text;
    const uint8_t lookupLevel = valueAt<uint8_t>(record, level);
    t.appendText("GPTW ");
    t.appendText(valueAt<uint8_t>(record, side) ? "DSIDE L" : "ISIDE L");
    t.appendDec8(lookupLevel);
    t.appendSpace();
    t.appendHexAddress(valueAt<uint64_t>(record, paddr));
    t.appendSpace();
    t.appendHex64(valueAt<uint64_t>(record, destAddr));
    t.appendText(" : ");
    const uint64_t descriptor = valueAt<uint64_t>(record, data);
    t.appendHex64(descriptor);
    t.appendSpace();
    appendGptDescriptor(t, lookupLevel, descriptor, uint8_t(valueAt<uint64_t>(record, pageBits)),
                        valueAt<uint8_t>(record, gpi), valueAt<uint8_t>(record, aborted) != 0);
    t.appendChar('\n');
    endPendingLine(texts_);
}

void KorrinGPTPart::printPending(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit)
{
    texts_.printLines(*this, buffer, timeStamp, unit);
}

namespace {

struct SizeText
{
    uint8_t pageBits;
    const char* text;
};
const SizeText GranuleSizes[] = {{12, " PGS=4KB"}, {14, " PGS=16KB"}, {16, " PGS=64KB"}};
const SizeText ContiguousSizes[] = {{21, " CRS=2MB"}, {25, " CRS=32MB"}, {29, " CRS=512MB"}};

// Nothing for a size the table lacks.
template <size_t N>
void appendSize(FormattedBuffer& b, const SizeText (&sizes)[N], uint8_t pageBits)
{
    for (const SizeText& size : sizes)
        if (size.pageBits == pageBits)
            b.appendText(size.text);
}

void appendTypeAndGpi(FormattedBuffer& b, const char* kind, uint8_t type, uint8_t gpi)
{
    b.appendText(kind);
    b.appendText(" TYPE=");
    b.appendHex8Prefixed(type);
    b.appendText(" GPI=");
    b.appendHex8Prefixed(gpi);
}

}  // namespace

void appendGptDescriptor(FormattedBuffer& b, uint8_t level, uint64_t data, uint8_t pageBits, uint8_t gpi, bool aborted)
{
    const uint8_t type = uint8_t(data & 0xf);
    const uint8_t granuleGpi = uint8_t((data >> 4) & 0xf);
    if (aborted) {
        b.appendText("FAULT");
    } else if (level == 0 && type == 1) {
        appendTypeAndGpi(b, "BLOCK", type, granuleGpi);
        appendSize(b, GranuleSizes, pageBits);
    } else if (level == 0 && type == 3) {
        b.appendText("TABLE TYPE=");
        b.appendHex8Prefixed(type);
        b.appendText(" ADDR=");
        b.appendHex64Prefixed(data & 0x000ffffffffff000ull);
    } else if (level == 1 && type == 1) {
        appendTypeAndGpi(b, "CONTIGUOUS", type, granuleGpi);
        appendSize(b, ContiguousSizes, pageBits);
    } else if (level == 1) {
        appendTypeAndGpi(b, "GRANULE", type, gpi);
        appendSize(b, GranuleSizes, pageBits);
    }
}

}  // namespace korrin
