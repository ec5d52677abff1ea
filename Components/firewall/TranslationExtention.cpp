#include "Components/firewall/TranslationExtention.h"

namespace FirewallComponent_ns {

namespace {

constexpr uint64_t AllOnes = ~uint64_t(0);

// Bits below n (all of them for n 0, as the shift is taken modulo 64).
uint64_t bitsBelow(unsigned n)
{
    return AllOnes >> ((64u - n) % 64u);
}

// Bits from n up (modulo 64 as above).
uint64_t bitsFrom(unsigned n)
{
    return AllOnes << (n % 64u);
}

// What a translation field of 2 or 3 does to a flag: 3 sets it, 2 clears it, 0 and 1
// leave it.
void applyFlagField(pv::TransactionAttributes& attributes, pv::AttributeBit bit, uint32_t field)
{
    if (field == 3)
        attributes.setFlag(bit, true);
    else if (field == 2)
        attributes.setFlag(bit, false);
}

}  // namespace

bool TranslationExtention::rewrites(const Region& region) const
{
    return config->te_lvl != 0 && !region.get_MULnPO2();
}

uint64_t TranslationExtention::computeOTA(uint64_t address, const Region& region) const
{
    const unsigned protectedBits = config->prot_size;
    const unsigned sizeBits = region.get_rgn_size();
    if (!region.getTranslationAttributes().addr_trans_en || config->te_lvl != 2 || region.get_MULnPO2() ||
        sizeBits == protectedBits)
        return address;
    return (region.get_ta() & bitsBelow(protectedBits) & bitsFrom(sizeBits)) | (address & bitsFrom(protectedBits)) |
           (address & bitsBelow(sizeBits));
}

bool TranslationExtention::updateOTS(SEC_TYPE& security, const Region& region) const
{
    if (!rewrites(region) || config->se_lvl != 1 || region.getTranslationAttributes().ns != 3)
        return false;
    security = SEC_NON_SECURE;
    return true;
}

void TranslationExtention::updateOTSP(pv::TransactionAttributes& attributes, const Region& region) const
{
    if (!rewrites(region) || !config->sh_spt)
        return;
    switch (region.getTranslationAttributes().sh) {
    case 0: attributes.setShareability(pv::SHAREABILITY_NONE); break;
    case 2: attributes.setShareability(pv::SHAREABILITY_INNER); break;
    case 3: attributes.setShareability(pv::SHAREABILITY_SYSTEM); break;
    default: break;
    }
}

void TranslationExtention::updateOTIP(pv::TransactionAttributes& attributes, const Region& region) const
{
    if (rewrites(region) && config->inst_spt)
        applyFlagField(attributes, pv::ATTR_INSTRUCTION, region.getTranslationAttributes().inst);
}

void TranslationExtention::updateOTPP(pv::TransactionAttributes& attributes, const Region& region) const
{
    if (rewrites(region) && config->priv_spt)
        applyFlagField(attributes, pv::ATTR_PRIVILEGED, region.getTranslationAttributes().priv);
}

void TranslationExtention::updateTransactionAttributeAndAddress(pv::TransactionAttributes* attributes,
                                                                uint64_t& address, const Region& region) const
{
    address = computeOTA(address, region);
    updateOTSP(*attributes, region);
    SEC_TYPE security = attributes->hasFlag(pv::ATTR_NON_SECURE) ? SEC_NON_SECURE : SEC_SECURE;
    if (updateOTS(security, region))
        attributes->setFlag(pv::ATTR_NON_SECURE, true);
    updateOTIP(*attributes, region);
    updateOTPP(*attributes, region);
}

}  // namespace FirewallComponent_ns
