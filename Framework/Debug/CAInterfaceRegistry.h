#pragma once

// The table behind most ObtainInterface implementations: an object registers the
// interfaces it offers under their names and revisions and answers lookups from it.
// The registry never owns the interfaces it lists. It has no lock: registrations happen
// while its owner is built, on the simulation thread; later lookups only read.

#include "Framework/Debug/CAInterface.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vadedi {

class CAInterfaceRegistryIF : public CAInterface
{
public:
    static constexpr const char* IFNAME() { return "vadedi.CAInterfaceRegistry"; }
    static constexpr uint32_t IFREVISION() { return 0; }

    class InterfaceListVisitor
    {
    public:
        virtual ~InterfaceListVisitor() {}
        virtual void VisitInterface(const char* ifName, uint32_t ifRev) = 0;
    };

    // Adds or replaces an entry; a null pointer or a null or empty name is ignored, and
    // an entry of a higher revision is kept.
    virtual void RegisterInterface(const char* ifName, uint32_t ifRev, CAInterface* ifPointer) = 0;
    // Removes the entry of that name, if any.
    virtual void UnregisterInterface(const char* ifName) = 0;
    // Calls the visitor once per entry, in ascending byte order of the names.
    virtual void VisitInterfaceList(InterfaceListVisitor* visitor) const = 0;
    virtual const char* GetComponentId() const = 0;
    // From now on a lookup that finds only an older revision prints a message on standard
    // error ending in `text`, which is kept by pointer and must outlive the registry.
    virtual void EnableStderrMessageOnInsufficientRevision(const char* text) = 0;
};

class CAInterfaceRegistry : public CAInterfaceRegistryIF
{
public:
    // Registers itself as "vadedi.CAInterface" and, when `registerAsRegistry` is true,
    // as "vadedi.CAInterfaceRegistry", both revision 0.
    CAInterfaceRegistry(const std::string& name, bool registerAsRegistry);
    CAInterfaceRegistry(const CAInterfaceRegistry&) = delete;
    CAInterfaceRegistry& operator=(const CAInterfaceRegistry&) = delete;

    CAInterface* ObtainInterface(const char* ifName, uint32_t minRev, uint32_t* actualRev) override;
    void RegisterInterface(const char* ifName, uint32_t ifRev, CAInterface* ifPointer) override;
    void UnregisterInterface(const char* ifName) override;
    void VisitInterfaceList(InterfaceListVisitor* visitor) const override;
    const char* GetComponentId() const override;
    void EnableStderrMessageOnInsufficientRevision(const char* text) override;

private:
    // One list rather than a map: each debug target has two registries of a few entries.
    // The names are the registry's own: a trace plug-in compiles this class too and is
    // unloaded, so it cannot keep texts in a process-wide store.
    struct Entry
    {
        std::string name;
        uint32_t revision;
        CAInterface* pointer;
    };
    // The entry of `name`, or where it would go to keep the entries in name order.
    std::vector<Entry>::iterator place(const char* name);

    std::vector<Entry> interfaces_;  // in name order
    std::string name_;
    bool stderrMessageEnabled_ = false;
    const char* stderrMessage_ = nullptr;
};

}  // namespace vadedi
