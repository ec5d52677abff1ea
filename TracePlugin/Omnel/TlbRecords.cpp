/*
 * Turns fills and evictions of TLBs and walk caches into lines of text at the moment their records
 * arrive. The bind methods at the end store field offsets in a component's part and register a
 * callback, which leads to the part's collectFill or collectEvict. Both write to the part's shared
 * buffer `texts.text` and close the line with endText(). Fills and evictions keep separate sets of
 * offsets, and one appendEntry per part formats what they have in common, using the set it is
 * given.
 */
#include "TracePlugin/Omnel/TlbRecords.h"

namespace korrin {

namespace {

// The collect method is a template argument, so that each method gets a plain function usable as a
// callback. No member has to be named by the caller, as a component of this kind keeps its part in
// `part`.
template <typename Part, void (Part::*collect)(const uint8_t*)>
void collectInWindow(void* user, const ZIVO::v1::EventClass* eventClass, const ZIVO::v1::EventRecord* record)
{
    collectPartInWindow<PerComponentWithPart<Part>, Part, &PerComponentWithPart<Part>::part, collect>(user, eventClass,
                                                                                                     record);
}

// The name brings its own leading blank or comma and its '=', so callers control the separators
// through it.
void appendHexField(FormattedBuffer& text, const char* name, uint64_t value)
{
    text.appendText(name);
    appendHexShort(text, value);
}

// The record's tag and the component's own label.
void appendTagAndName(FormattedBuffer& text, const char* tag, const std::string& name)
{
    // Both tag and label are followed by one blank: the tags end with theirs, the label gets its
    // own here.
    text.appendText(tag);
    text.appendBytes(name.data(), name.size());
    text.appendSpace();
}

// Page size and virtual page address.
void appendPage(FormattedBuffer& text, uint8_t pageShift, uint64_t va)
{
    appendPageSize(text, pageShift);
    text.appendSpace();
    appendHexPrefixedAtLeast(text, va, 8);
}

}  // namespace

// The attribute names come from the fill source, since fills are the records whose attributes are
// printed.
KorrinTlbPart::KorrinTlbPart(KorrinTrace* settings, PerComponent* owner, const std::string& label,
                             const std::string& componentName)
    : KorrinTextPart(settings, owner, label),
      componentName_(componentName),
      attributeNames_(buildAttributeNames(owner->traceInterface->GetTraceSource("MMU_TLB_FILL")))
{
}

// Writes the page, its address space, the translation regime and the ASID. `e` must be the offsets
// of the source that `record` came from, as the same field can lie elsewhere in the other one.
void KorrinTlbPart::appendEntry(FormattedBuffer& text, const uint8_t* record, const TlbEntryOffsets& e) const
{
    const uint8_t ns = valueAt<uint8_t>(record, e.ns);
    const uint8_t regime = optionalAt<uint8_t>(record, e.regime);
    const uint32_t vmid = valueAt<uint32_t>(record, e.vmid);
    const uint32_t asid = valueAt<uint32_t>(record, e.asid);
    appendPage(text, valueAt<uint8_t>(record, e.pageSize), valueAt<uint64_t>(record, e.vbase));
    // With address space names at hand the suffix comes from the PAS field, and the NS bit no
    // longer adds "_NS".
    if (pasNames) {
        text.appendChar('_');
        appendAddressSpace(text, valueAt<uint8_t>(record, e.pas));
    } else if (ns) {
        text.appendText("_NS");
    }
    // A regime other than 0 names the exception level and its security state: 1 gives EL1 and the
    // VMID, 2 and 3 give the level without a VMID, 4 and above add " error". With regime 0 the
    // older NS and Hyp bits decide instead.
    if (regime != 0) {
        appendHexField(text, " EL", regime);
        text.appendChar('_');
        appendSecurityState(text, valueAt<uint8_t>(record, e.securityState));
        if (regime > 3)
            text.appendText(" error");
        else if (regime == 1)
            appendHexField(text, " vmid=", vmid);
    } else if (ns) {
        // Reached with regime 0 and NS set: a hyp entry has no VMID printed, others do. With NS
        // clear neither appears.
        if (valueAt<uint8_t>(record, e.hyp))
            text.appendText(" hyp");
        else
            appendHexField(text, " vmid=", vmid);
    }
    // The ASID is shown for non-global entries alone, and not when it holds the value 0xfffffffe.
    if (valueAt<uint8_t>(record, e.nG) && asid != 0xfffffffe)
        appendHexField(text, ", nG asid=", asid);
}

void KorrinTlbPart::collectFill(const uint8_t* record)
{
    // The buffer belongs to the part, so the line is built in place, and the next record may start
    // only after endText() has closed this one.
    FormattedBuffer& text = texts.text;
    appendTagAndName(text, "TLB FILL ", componentName_);
    appendEntry(text, record, fill);
    text.appendChar(':');
    // At least 10 digits for the physical address, against 8 for the virtual one in appendPage.
    appendHexPrefixedAtLeast(text, valueAt<uint64_t>(record, fill.pbase), 10);
    // The output side follows the rule of appendEntry, but its fallback is the descriptor's NS
    // bit, not that of the entry. With PAS names both sides show the same field, fill.pas.
    if (pasNames) {
        text.appendChar('_');
        appendAddressSpace(text, valueAt<uint8_t>(record, fill.pas));
    } else if (valueAt<uint8_t>(record, nsDesc)) {
        text.appendText("_NS");
    }
    text.appendSpace();
    appendMemoryAttributes(text, attributeNames_, attributes.read(record));
    appendHexField(text, " xn=", valueAt<uint8_t>(record, xn));
    appendHexField(text, " pxn=", valueAt<uint8_t>(record, pxn));
    // This value comes from the field "X16HINT"; see bindTlbFills.
    appendHexField(text, " ContiguousHint=", valueAt<uint8_t>(record, contiguousHint));
    appendHexField(text, " xs=", valueAt<uint8_t>(record, xs));
    appendHexField(text, " Assured=", valueAt<uint8_t>(record, assured));
    appendHexField(text, " AMEC=", valueAt<uint8_t>(record, fill.amec));
    endText();
}

void KorrinTlbPart::collectEvict(const uint8_t* record)
{
    FormattedBuffer& text = texts.text;
    appendTagAndName(text, "TLB EVICT ", componentName_);
    // The eviction line identifies the entry and stops there, without the physical address and the
    // attributes of a fill.
    appendEntry(text, record, evict);
    endText();
}

KorrinWalkCachePart::KorrinWalkCachePart(KorrinTrace* settings, PerComponent* owner, const std::string& label,
                                         const std::string& componentName)
    : KorrinTextPart(settings, owner, label), componentName_(componentName)
{
}

// Simpler than the TLB form: the NS bit alone decides whether anything stands between address and
// ASID. When it is set, either " hyp" or the VMID follows "_NS".
void KorrinWalkCachePart::appendEntry(FormattedBuffer& text, const uint8_t* record,
                                      const WalkCacheEntryOffsets& w) const
{
    appendPage(text, valueAt<uint8_t>(record, w.pageSize), valueAt<uint64_t>(record, w.vbase));
    if (valueAt<uint8_t>(record, w.ns)) {
        text.appendText("_NS");
        if (valueAt<uint8_t>(record, w.hyp))
            text.appendText(" hyp");
        else
            appendHexField(text, " vmid=", valueAt<uint32_t>(record, w.vmid));
    }
    // Printed for every entry, with no test of a global bit as in the TLB form.
    appendHexField(text, ", asid=", valueAt<uint32_t>(record, w.asid));
}

void KorrinWalkCachePart::collectFill(const uint8_t* record)
{
    FormattedBuffer& text = texts.text;
    appendTagAndName(text, "WALKCACHE FILL ", componentName_);
    appendEntry(text, record, fill);
    text.appendChar(':');
    appendHexPrefixedAtLeast(text, valueAt<uint64_t>(record, fill.paddr), 10);
    // Marks the physical side, from the table's own NS bit; the one in appendEntry belongs to the
    // virtual side.
    if (valueAt<uint8_t>(record, nsTable))
        text.appendText("_NS");
    text.appendSpace();
    appendHexField(text, " aptable=", valueAt<uint8_t>(record, apTable));
    appendHexField(text, " xntable=", valueAt<uint8_t>(record, xnTable));
    appendHexField(text, " pxntable=", valueAt<uint8_t>(record, pxnTable));
    text.appendText(" assured=");
    // Written as a single bit, where the neighbouring fields are written in hexadecimal.
    text.appendBit(valueAt<uint8_t>(record, assured));
    endText();
}

void KorrinWalkCachePart::collectEvict(const uint8_t* record)
{
    FormattedBuffer& text = texts.text;
    appendTagAndName(text, "WALKCACHE EVICT ", componentName_);
    appendEntry(text, record, evict);
    endText();
}

bool KorrinTraceOmnel::PerComponentTLB::bindTlbFills()
{
    KorrinTlbPart& p = ensure();
    TlbEntryOffsets& e = p.fill;
    // A vector, because `attributes` adds rows of its own after these. "SIDE" and "NSDesc" go to
    // the part itself, while the fields that an eviction has as well go to the set `fill`.
    std::vector<FieldBinding> fields = {
        {"SIDE", &p.side, false, nullptr},     {"PAGESIZE", &e.pageSize, false, nullptr},
        {"VBASE", &e.vbase, false, nullptr},   {"PBASE", &e.pbase, false, nullptr},
        {"ASID", &e.asid, false, nullptr},     {"VMID", &e.vmid, false, nullptr},
        {"NS", &e.ns, false, nullptr},         {"Hyp", &e.hyp, false, nullptr},
        {"REGIME_EL", &e.regime, true, nullptr}, {"nG", &e.nG, false, nullptr},
        {"NSDesc", &p.nsDesc, false, nullptr}};
    p.attributes.addRows(fields);
    // The type is spelled out in each element, since a bare list of braces would give the loop no
    // type to deduce. EndOfFields closes the list and must remain the last element.
    for (const FieldBinding& row :
         {FieldBinding{"XN", &p.xn, false, nullptr}, FieldBinding{"PXN", &p.pxn, false, nullptr},
          FieldBinding{"X16HINT", &p.contiguousHint, false, nullptr}, FieldBinding{"XS", &p.xs, false, nullptr},
          FieldBinding{"PAS", &e.pas, false, nullptr}, FieldBinding{"SECURITY_STATE", &e.securityState, false, nullptr},
          FieldBinding{"ASSURED", &p.assured, false, nullptr}, FieldBinding{"AMEC", &e.amec, false, nullptr},
          EndOfFields})
        fields.push_back(row);
    // `fields` is local, so the pointer is good only until this method returns.
    return addOptionalBinding("MMU_TLB_FILL", fields.data(), collectInWindow<KorrinTlbPart, &KorrinTlbPart::collectFill>,
                              this, nullptr);
}

bool KorrinTraceOmnel::PerComponentTLB::bindTlbEvictions()
{
    // A set of its own, so that binding the evictions does not overwrite the offsets collectFill
    // reads. ensure() gives the part that the fills use too, whichever of the two methods runs
    // first.
    TlbEntryOffsets& e = ensure().evict;
    const FieldBinding fields[] = {{"PAGESIZE", &e.pageSize, false, nullptr},
                                   {"VBASE", &e.vbase, false, nullptr},
                                   {"PBASE", &e.pbase, false, nullptr},
                                   {"ASID", &e.asid, false, nullptr},
                                   {"VMID", &e.vmid, false, nullptr},
                                   {"NS", &e.ns, false, nullptr},
                                   {"Hyp", &e.hyp, false, nullptr},
                                   {"REGIME_EL", &e.regime, true, nullptr},
                                   {"nG", &e.nG, false, nullptr},
                                   {"PAS", &e.pas, false, nullptr},
                                   {"SECURITY_STATE", &e.securityState, false, nullptr},
                                   {"AMEC", &e.amec, false, nullptr},
                                   EndOfFields};
    return addOptionalBinding("MMU_TLB_EVICT", fields, collectInWindow<KorrinTlbPart, &KorrinTlbPart::collectEvict>,
                              this, nullptr);
}

bool KorrinTraceOmnel::PerComponentWalkCache::bindWalkCacheFills()
{
    KorrinWalkCachePart& p = ensure();
    WalkCacheEntryOffsets& w = p.fill;
    // Fields of the cached entry go to `fill`. The table's permission bits and "ASSURED" go to the
    // part directly, as the eviction source is not asked for them.
    const FieldBinding fields[] = {{"PAGESIZE", &w.pageSize, false, nullptr},
                                   {"VBASE", &w.vbase, false, nullptr},
                                   {"LEVEL", &w.level, false, nullptr},
                                   {"PADDR", &w.paddr, false, nullptr},
                                   {"ASID", &w.asid, false, nullptr},
                                   {"VMID", &w.vmid, false, nullptr},
                                   {"NS", &w.ns, false, nullptr},
                                   {"REGIME_EL", &w.regime, true, nullptr},
                                   {"Hyp", &w.hyp, false, nullptr},
                                   {"NSTable", &p.nsTable, false, nullptr},
                                   {"APTable", &p.apTable, false, nullptr},
                                   {"XNTable", &p.xnTable, false, nullptr},
                                   {"PXNTable", &p.pxnTable, false, nullptr},
                                   {"ASSURED", &p.assured, false, nullptr},
                                   EndOfFields};
    return addOptionalBinding("WALK_CACHE_FILL", fields,
                              collectInWindow<KorrinWalkCachePart, &KorrinWalkCachePart::collectFill>, this, nullptr);
}

bool KorrinTraceOmnel::PerComponentWalkCache::bindWalkCacheEvictions()
{
    // As for the TLB, evictions have their own offsets within the part shared with the fills.
    WalkCacheEntryOffsets& w = ensure().evict;
    const FieldBinding fields[] = {{"PAGESIZE", &w.pageSize, false, nullptr},
                                   {"VBASE", &w.vbase, false, nullptr},
                                   {"LEVEL", &w.level, false, nullptr},
                                   {"PADDR", &w.paddr, false, nullptr},
                                   {"ASID", &w.asid, false, nullptr},
                                   {"VMID", &w.vmid, false, nullptr},
                                   {"NS", &w.ns, false, nullptr},
                                   {"Hyp", &w.hyp, false, nullptr},
                                   {"REGIME_EL", &w.regime, true, nullptr},
                                   EndOfFields};
    return addOptionalBinding("WALK_CACHE_EVICT", fields,
                              collectInWindow<KorrinWalkCachePart, &KorrinWalkCachePart::collectEvict>, this, nullptr);
}

}  // namespace korrin
