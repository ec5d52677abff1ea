#pragma once

// The rewriting of a page routed through a single region: the outgoing address from the
// region's translation address, and the shareability, security, instruction and
// privilege of the outgoing attributes. MULnPO2 regions never rewrite anything.

#include <cstdint>

#include "Components/firewall/FirewallRegion.h"
#include "Framework/Bus/Transactions/TransactionAttributes.h"

namespace FirewallComponent_ns {

class TranslationExtention
{
public:
    // The component assigns the configuration before any use.
    TranslationExtention() = default;
    explicit TranslationExtention(const Firewall_ns::FirewallDefault* config) : config(config) {}

    // `address` and the attributes' flags word rewritten in place.
    void updateTransactionAttributeAndAddress(pv::TransactionAttributes* attributes, uint64_t& address,
                                              const Region& region) const;

    // Under TE.2, with address translation enabled and a size code other than
    // PROT_SIZE: address bits from the size code up to PROT_SIZE - 1 come from the
    // translation address, the others from `address`.
    uint64_t computeOTA(uint64_t address, const Region& region) const;
    // Makes `security` non-secure, and answers true, where the region asks for it
    // (ns 3) under SE.1; otherwise leaves it.
    bool updateOTS(SEC_TYPE& security, const Region& region) const;
    // Shareability, instruction and privilege of the outgoing flags word, each where the
    // configuration supports it.
    void updateOTSP(pv::TransactionAttributes& attributes, const Region& region) const;
    void updateOTIP(pv::TransactionAttributes& attributes, const Region& region) const;
    void updateOTPP(pv::TransactionAttributes& attributes, const Region& region) const;

private:
    bool rewrites(const Region& region) const;

    const Firewall_ns::FirewallDefault* config = nullptr;
};

}  // namespace FirewallComponent_ns
