#include "Framework/Bus/Transactions/Transaction.h"

#include <ios>

#include "Framework/Base/Text/PlHexOutput.h"

namespace pv {

namespace {

void printFourBits(std::ostream& os, uint32_t value)
{
    for (int bit = 3; bit >= 0; --bit)
        os << (((value >> bit) & 1u) ? '1' : '0');
}

const char* spaceTag(PASpace_t space, bool upper)
{
    static const char* const lower[] = {"s", "ns", "rt", "rl"};
    static const char* const upperTags[] = {"S", "N", "RT", "RL"};
    return (upper ? upperTags : lower)[space & 3u];
}

const char* flowSuffix(AccessFlow flow)
{
    switch (flow) {
    case ACCESS_FLOW_ATS_TRANSLATED: return "-ATSTranslatedAccess";
    case ACCESS_FLOW_NON_STALLABLE: return "-NonStallable";
    case ACCESS_FLOW_TRANSLATION_FAULT: return "-TransFaultFlow";
    case ACCESS_FLOW_NORMAL: break;
    }
    return "";
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const Transaction& transaction)
{
    const std::ios_base::fmtflags flags = os.flags();
    const char fill = os.fill();
    const std::streamsize width = os.width(0);
    os.flags(std::ios_base::dec);

    const TransactionAttributes& attributes = *transaction.attributes;
    const PASpace_t space = attributes.getPASpace();
    os << "id:" << attributes.masterID << "-" << spaceTag(space, false) << "-"
       << pl::details::Ox_t<uint64_t, false>(transaction.address) << "-" << transaction.getAccessByteWidth() << "Bx"
       << transaction.getBeatCount() << "-";
    os << (attributes.hasFlag(ATTR_INSTRUCTION) ? "I" : "i") << spaceTag(space, true)
       << (attributes.hasFlag(ATTR_PRIVILEGED) ? "P" : "p");
    if (attributes.hasFlag(ATTR_LOCKED))
        os << "-lock";
    if (attributes.hasFlag(ATTR_EXCLUSIVE))
        os << "-excl";
    os << "-ic";
    printFourBits(os, attributes.getInnerAttributes());
    os << "-oc";
    printFourBits(os, attributes.getOuterAttributes());
    if (attributes.userFlags != 0)
        os << "-u" << std::hex << attributes.userFlags << std::dec;
    os << flowSuffix(attributes.getAccessFlow());

    os.flags(flags);
    os.fill(fill);
    os.width(width);
    return os;
}

}  // namespace pv
