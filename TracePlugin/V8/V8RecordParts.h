#pragma once

// The V8 layer's core records: instructions of the 64-bit state ("O"), the 64-bit core
// registers, the scalable vector and matrix registers, the 64-bit and 128-bit system
// register writes, and the sources printed field by field (the exception reasons).

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "TracePlugin/Binding/PerComponent.h"
#include "TracePlugin/Omnel/OmnelRecordParts.h"
#include "TracePlugin/Records/KorrinInstPart.h"

namespace korrin {

class KorrinInst64Part : public KorrinInstPart
{
public:
    using KorrinInstPart::KorrinInstPart;

    // The 64-bit state (4) prints "O" and the eight opcode digits.
    void formatOpcode(uint8_t iset) override;
};

// Register names by number, from the enumeration constants of a source's "ID" field;
// `keyMask` keeps the bits of a value that form the key, and a later constant of a key
// replaces an earlier one.
using RegisterNames = std::map<uint32_t, std::string>;
void loadRegisterNames(RegisterNames& names, uint32_t keyMask, ZIVO::v1::ComponentTraceInterface* trace,
                       const char* sourceName);

class KorrinReg64Part : public KorrinTextPart
{
public:
    using KorrinTextPart::KorrinTextPart;

    void collect(const uint8_t* record);

    int64_t idOffset = -1, regValueOffset = -1;
    RegisterNames registerNames;
};

class KorrinNimboRegPart : public KorrinTextPart
{
public:
    using KorrinTextPart::KorrinTextPart;

    void collect(const uint8_t* record);

    int64_t idOffset = -1, regValueOffset = -1;
    FieldShape idShape;
    RegisterNames registerNames;
};

class KorrinFerrowSysregPart : public KorrinTextPart
{
public:
    using KorrinTextPart::KorrinTextPart;

    void collect64(const uint8_t* record);
    void collect128(const uint8_t* record);

    int64_t regnumOffset = -1, regValueOffset = -1;
    // The enumeration of "REGNUM"; without names every register prints its coordinates.
    FieldShape regnumShape;

private:
    const char* nameOf(uint32_t regnum) const;
};

// One source printed field by field through a pattern made when it was bound.
class KorrinGenericPart : public KorrinTextPart
{
public:
    using KorrinTextPart::KorrinTextPart;

    // The handler of the source; its user data is the part.
    static void onEvent(void* user, const ZIVO::v1::EventClass*, const ZIVO::v1::EventRecord* record);

    PatternBuffer pattern;
    std::unique_ptr<KorrinGenericPart> next;
};

}  // namespace korrin
