/*
 * Declares a bus-attached component, the debug interface and trace sources nested in it, and the
 * factory that makes it. Bus reads and writes arrive as pv transactions, and register accesses go
 * on as an offset, a value and the secure and privileged flags. In the other direction the
 * functions ending in _access carry a request of the core to a bus master or a port. The component
 * holds the core, the ports, the debug interface and the sources as members, so they share its
 * lifetime.
 */
#pragma once

// The crypto accelerator as a platform component: the shell around its register core.
// It owns the ports (register and code windows, the general and non-volatile-memory bus
// masters, interrupt, idle, reset, debug-control and lifecycle lines), hands the
// parameters to the core, turns bus accesses into register accesses, carries out the
// memory accesses the core asks for, drives the lines the core changes, shows the
// registers to debuggers and owns the fourteen trace sources.
//
// Only aligned 32-bit accesses reach the register window; a register's security and
// privilege flags refuse accesses they forbid (the access still answers OK and its event
// says so). Everything runs on the simulation thread.

#include <cstdint>
#include <memory>
#include <string>

#include "Components/Vaultrix520/Vaultrix520Register.h"
#include "Framework/Bus/Transactions/PVBus.h"
#include "Framework/Bus/Slaves/PVDevice.h"
#include "Framework/Bus/Masters/TransactionGenerator.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Components/Trace/FABTraceSource.h"
#include "Framework/Debug/BasicTargetInfo.h"
#include "Framework/Debug/VESKInterface.h"
#include "Framework/Scheduling/ClockSignal.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Framework/Scheduling/Signal.h"
#include "Framework/Scheduling/ValuePorts.h"

class Vaultrix520_core;

namespace fab {
class Params;
}

class Vaultrix520 : public fab::Component
{
public:
    // Sizes the dcu_en array, so a line number must lie between 0 and 127.
    static constexpr unsigned DcuLines = 128;

    // Reaches registers by number and passes their values as raw bytes in a buffer of the caller.
    class Vaultrix520VESK : public pl::VESKInterface
    {
    public:
        Vaultrix520VESK(Vaultrix520* owner, fab::SimulationContext* context);
        void setTargetName(bool disabled);
        vadedi::VESKReturn_t readReg(unsigned int id, unsigned char* data, bool doSideEffects) override;
        vadedi::VESKReturn_t writeReg(unsigned int id, const unsigned char* data, bool doSideEffects) override;

    private:
        // Not owned: the component holds this object by value, so the pointer must be to that
        // enclosing component.
        Vaultrix520* owner;
    };

    struct Vaultrix520TraceSources
    {
        using Text = trace_fixed_length_string<400>;
        struct FieldText
        {
            const char* name;
            const char* description;
        };
        // `fields` carries no count. It must have at least one entry for each argument of the
        // signature it is used with: seven for register_write, two for interface_dcu_en_t.
        struct SourceText
        {
            const char* name;
            const char* description;
            const FieldText* fields;
        };

        // A source whose name, description and fields come from its text.
        template <typename Signature>
        class described;
        // Splits the signature into Args so that init can walk over them. The primary template has
        // no definition, so a signature that does not return void fails to compile.
        template <typename... Args>
        class described<void(Args...)> : public trace_source_t<void(Args...)>
        {
        public:
            // Keeps a reference and copies nothing, so the text must outlive the source; a
            // temporary would leave it dangling.
            explicit described(const SourceText& text) : text(text) {}
            void init() override
            {
                this->nameIfUnnamed(text.name, text.description);
                // The fold over the comma operator runs left to right, so the first argument takes
                // index 0 and the texts must stand in signature order. For void(unsigned int,
                // bool) the unsigned int gets fields[0] and the bool fields[1]. With no arguments
                // the fold does nothing and `fields` is not read.
                unsigned index = 0;
                (addField<Args>(index++), ...);
            }

        private:
            template <typename Arg>
            void addField(unsigned index)
            {
                using Traits = trace_source_details::argument<Arg>;
                // `this->` is needed because the base class depends on Args; an unqualified
                // add_field would not be looked up there.
                this->add_field(this, text.fields[index].name, text.fields[index].description, Traits::type,
                                Traits::size, Traits::max_size);
            }
            const SourceText& text;
        };

        using register_read = described<void(bool, unsigned long, bool, bool, unsigned int, Text)>;
        using register_write = described<void(bool, unsigned long, bool, bool, unsigned int, unsigned int, Text)>;
        using bus = described<void(bool, bool, unsigned long, unsigned int)>;
        using line = described<void(bool)>;

        // The sources are structs of their own and not aliases, because several share one
        // signature and still need separate texts. The four bus sources, for example, have the
        // same base and differ in what their constructors pass to it.
        struct registerRead_t : register_read { registerRead_t(); };
        struct registerWrite_t : register_write { registerWrite_t(); };
        struct runlog_t : described<void(bool, Text)> { runlog_t(); };
        struct interface_pvbus_s_t : bus { interface_pvbus_s_t(); };
        struct interface_pvbus_code_t : bus { interface_pvbus_code_t(); };
        struct interface_pvbus_m_t : bus { interface_pvbus_m_t(); };
        struct interface_pvbus_nvm_t : bus { interface_pvbus_nvm_t(); };
        struct interface_irq_t : line { interface_irq_t(); };
        struct interface_is_idle_t : line { interface_is_idle_t(); };
        struct interface_core_clk_t : described<void()> { interface_core_clk_t(); };
        struct interface_sys_rst_n_t : line { interface_sys_rst_n_t(); };
        struct interface_po_reset_n_t : line { interface_po_reset_n_t(); };
        // One source serves the whole dcu_en array, so its event carries a number beside the
        // level.
        struct interface_dcu_en_t : described<void(unsigned int, bool)> { interface_dcu_en_t(); };
        struct interface_lcs_t : described<void(unsigned int)> { interface_lcs_t(); };
    };

    Vaultrix520(const std::string& name, fab::SimulationContext* context, const fab::Params& params);
    // Must be defined where Vaultrix520_core is a complete type: destroying the unique_ptr member
    // deletes the core, which does not compile with only the forward declaration above.
    ~Vaultrix520() override;

    void init();
    void reset(int level);

    // `debug` is a template argument because a delegate binds an object and a function and has no
    // place for an extra flag. Each handler can thus be bound twice, as the normal and the debug
    // delegate that addSlave takes.
    template <bool debug>
    pv::Tx_Result pvbus_s_read(pv::ReadTransaction tx);
    template <bool debug>
    pv::Tx_Result pvbus_s_write(pv::WriteTransaction tx);
    template <bool debug>
    pv::Tx_Result pvbus_code_read(pv::ReadTransaction tx);
    template <bool debug>
    pv::Tx_Result pvbus_code_write(pv::WriteTransaction tx);

    // Returns no status, so a refusal cannot be told from the call itself.
    void pvbus_s_registerRead(uint64_t offset, uint32_t& value, bool secure, bool privileged, bool debug);
    void pvbus_s_registerWrite(uint64_t offset, uint32_t value, bool secure, bool privileged, bool debug);

    // `data` is filled on a read and is the source on a write, hence not const; it must span
    // `length` bytes in both cases.
    bool pvbus_m_access(bool is_read, uint64_t address, uint8_t* data, uint32_t length);
    bool pvbus_nvm_access(bool is_read, uint64_t address, uint8_t* data, uint32_t length);
    void irq_access(bool level);
    void is_idle_access(bool level);
    // `line` indexes dcu_en and must be below DcuLines.
    void dcu_en_access(uint32_t line, bool level);
    void lcs_access(uint32_t value);
    void trace_runlog(bool is_error, const char* text);
    void sys_rst_n_setValue(fab::Signal::State state);
    void po_reset_n_setValue(fab::Signal::State state);

    Vaultrix520VESK& debugTarget() { return vesk; }

private:
    void declareDebugRegisters();
    // The register read of one offset; `peek` reads without the register's side effects.
    void registerRead(uint64_t offset, uint32_t& value, bool secure, bool privileged, bool peek);
    bool refused(const ns_Vaultrix520::IRegister& reg, bool secure, bool privileged) const;
    // The register's text for an event, built only for someone who listens.
    const char* registerText(const fab::EventSourceBase& source, uint64_t offset,
                             const ns_Vaultrix520::IRegister& reg);
    // Takes the generator and the trace source as arguments, so the general and the
    // non-volatile-memory master can share one path.
    bool transfer(pv::TransactionGenerator* generator, Vaultrix520TraceSources::bus& source, bool is_read,
                  uint64_t address, uint8_t* data, uint32_t length);
    void readParameters(const fab::Params& params);
    // DelegateMemento has lost the signature of its function, so the compiler cannot notice a read
    // handler passed in a write position. Keep the order: read, write, debugRead, debugWrite.
    fab::ComponentBase* addSlave(const char* port, const char* child, pv::Bus& bus, pv::Device& device, const fab::Params& params,
                  fastdelegate::DelegateMemento read, fastdelegate::DelegateMemento write,
                  fastdelegate::DelegateMemento debugRead, fastdelegate::DelegateMemento debugWrite);
    // Gives two results: the generator as the return value and the master component through
    // `master`.
    pv::TransactionGenerator* addMaster(const char* port, const char* child, pv::Bus& bus, const fab::Params& params,
                                        fab::ComponentBase*& master);
    // The source type is a parameter because each line has its own struct.
    template <typename Source>
    void driveLine(fab::Signal& port, Source& source, bool level);

    pv::Bus pvbus_s;
    // The bus slave, master and generator pointers start null, so they hold a defined value before
    // the ports are set up.
    fab::ComponentBase* pvbus_s_bus_slave = nullptr;
    pv::Device pvbus_s_device;
    pv::Bus pvbus_code;
    fab::ComponentBase* pvbus_code_bus_slave = nullptr;
    pv::Device pvbus_code_device;
    pv::Bus pvbus_m;
    fab::ComponentBase* pvbus_m_bus_master = nullptr;
    pv::TransactionGenerator* pvbus_m_generator = nullptr;
    pv::Bus pvbus_nvm;
    fab::ComponentBase* pvbus_nvm_bus_master = nullptr;
    pv::TransactionGenerator* pvbus_nvm_generator = nullptr;
    fab::Signal irq;
    fab::Signal is_idle;
    fab::ClockSignal core_clk;
    fab::Signal sys_rst_n;
    fab::Signal po_reset_n;
    fab::Signal dcu_en[DcuLines];
    fab::ValuePort lcs;
    // Members are destroyed in reverse order of declaration: the trace sources go before the core
    // and the ports after it. Moving this member changes what still exists while the core is torn
    // down.
    std::unique_ptr<Vaultrix520_core> core;
    std::string default_dcu_val_lcs_cm;
    std::string default_dcu_val_lcs_dm;
    std::string default_dcu_val_lcs_rma;
    std::string default_dcu_val_lcs_secure;
    std::string dcu_permanent_disable_mask_val_lcs_cm;
    std::string dcu_permanent_disable_mask_val_lcs_dm;
    std::string dcu_permanent_disable_mask_val_lcs_rma;
    std::string dcu_permanent_disable_mask_val_lcs_secure;
    std::string dcu_bits_in_sde_sync;
    // The flags and numbers among the parameters start at false or zero, so reading one before it
    // is set gives a defined value.
    bool disable_device = false;
    uint32_t rng_seed = 0;
    uint32_t otp_read_modify_write = 0;
    std::string krtl_val;
    std::string icv_dcu_restriction_mask;
    bool remove_ghash_engine = false;
    bool user_otp_filtering_disable = false;
    uint32_t otp_addr_width_def = 0;
    // Built before the trace sources below it, so its constructor may keep the owner pointer but
    // must not reach those sources through it.
    Vaultrix520VESK vesk;
    Vaultrix520TraceSources::registerRead_t registerReadSource;
    Vaultrix520TraceSources::registerWrite_t registerWriteSource;
    Vaultrix520TraceSources::runlog_t runlogSource;
    Vaultrix520TraceSources::interface_pvbus_s_t pvbusSSource;
    Vaultrix520TraceSources::interface_pvbus_code_t pvbusCodeSource;
    Vaultrix520TraceSources::interface_pvbus_m_t pvbusMSource;
    Vaultrix520TraceSources::interface_pvbus_nvm_t pvbusNvmSource;
    Vaultrix520TraceSources::interface_irq_t irqSource;
    Vaultrix520TraceSources::interface_is_idle_t isIdleSource;
    Vaultrix520TraceSources::interface_core_clk_t coreClkSource;
    Vaultrix520TraceSources::interface_sys_rst_n_t sysRstNSource;
    Vaultrix520TraceSources::interface_po_reset_n_t poResetNSource;
    Vaultrix520TraceSources::interface_dcu_en_t dcuEnSource;
    Vaultrix520TraceSources::interface_lcs_t lcsSource;
    // The text form of the register of the last event; kept so that its storage is reused.
    std::string eventText;
    // Whether the process-wide text bypass of trace events is on.
    bool bypassTracing = false;
};

class Vaultrix520ComponentFactory : public fab::BasicComponentFactory
{
public:
    class bti : public BasicTargetInfo
    {
    public:
        void targetData() override;
    };

    void dereference() override;
    fab::ComponentBase* instantiate(const std::string& name, fab::SimulationContext* context,
                                    const fab::Params& params) override;

private:
    // A plain integer and not an atomic, so the count must be changed from one thread only.
    int32_t references = 1;
};

// A new factory with one reference, the caller's.
fab::ComponentFactory* Vaultrix520_GetFactory();
// Makes a component without handing the caller a factory reference to drop.
fab::ComponentBase* Vaultrix520_ComponentFactory(const char* name, fab::SimulationContext* context,
                                                 const fab::Params& params);
