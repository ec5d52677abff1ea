/*
 * Keeps the signature lists as macros that take another macro as their argument, so that one list
 * can serve both to declare and to compile connector classes. ConnectorInstances.h passes
 * HALVANE_DECLARE_CONNECTORS as ROW, and that macro pastes a row's kinds onto
 * HALVANE_CONNECTOR_CLASSES_ to select the classes to name. A list produces nothing until it is
 * expanded. The header includes nothing itself, so the expanding file must first bring in the
 * standard headers and types its rows name. Expansion belongs at global scope, because an explicit
 * instantiation of a fab template may only stand in fab or a namespace enclosing it.
 */
#pragma once

// The behaviour signatures the platform's protocols use, with the connector kinds each
// is used with: one row per signature, ROW(kinds, (signature)), where kinds is S
// (slave), M (master), P (peer) or a combination of them in that order. Adding a
// signature is adding one row.
//
// The rows are grouped by where their types come from; a group can only be expanded
// where those types are complete (or, for pointers and references, declared):
// - CORE: built-in and standard types, fab::Port, vadedi::CAInterface,
//   cp::SerializationInterface and fab::v1_scheduler::FrequencySource;
// - FRAMEWORK: pointers and references to fab::Params, fab::SimulationEngine and
//   fab::SchedulerThreadParameters;
// - DEBUG: the vadedi:: debug-interface records and results;
// - SIGNAL: fab::Signal::State;
// - PCHANNEL: fab::PChannel::presp_t;
// - BUS: the pv::, DVM:: and ACE:: bus types and fab::range_t;
// - DEVICE: the card, keyboard, PS/2, flash loader and visualisation device types;
// - NETWORK: the Ethernet and PCIe device types.
//
// Each group's connector classes are declared beside its types and compiled once in the
// library that owns them (ConnectorInstances.h); NETWORK's types do not exist yet, so its
// connectors are still compiled wherever they are used.
//
// Expanding: HALVANE_CONNECTOR_KINDS_##kinds(EACH, signature) calls EACH(Kind,
// signature) once per kind, Kind being Slave, Master or Peer; HALVANE_SIGNATURE
// signature gives the bare function type, so fab::Kind##Connector<HALVANE_SIGNATURE
// signature> names the connector class.

#define HALVANE_SIGNATURE(...) __VA_ARGS__

// The suffix is pasted from a row's kinds, so its spelling is part of the interface: a new
// combination needs a macro here and one in the HALVANE_CONNECTOR_CLASSES_ family. For (bool())
// this gives EACH(Slave, (bool())), from which EACH can form fab::SlaveConnector<bool()>. Unlike
// the CLASSES family, it leaves out the base layers.
#define HALVANE_CONNECTOR_KINDS_S(EACH, signature) EACH(Slave, signature)
// The signature is handed on still in its parentheses, so EACH receives exactly two arguments
// however many commas the signature holds. EACH strips them with HALVANE_SIGNATURE at the point
// where the type is needed.
#define HALVANE_CONNECTOR_KINDS_M(EACH, signature) EACH(Master, signature)
// Peer has to match the start of the class name PeerConnector, as Slave and Master match theirs;
// renaming one of those classes means changing the word passed here.
#define HALVANE_CONNECTOR_KINDS_P(EACH, signature) EACH(Peer, signature)
// The calls follow one another with no separator, so EACH must supply its own, such as a closing
// semicolon. For one signature this makes two calls, whereas HALVANE_CONNECTOR_CLASSES_SM names
// four classes, adding ConcreteConnectorBase and DirectedConnector.
#define HALVANE_CONNECTOR_KINDS_SM(EACH, signature) EACH(Slave, signature) EACH(Master, signature)
// The letters have one accepted order: SP selects this macro, while PS would paste to a name that
// is not defined here.
#define HALVANE_CONNECTOR_KINDS_SP(EACH, signature) EACH(Slave, signature) EACH(Peer, signature)
// A ROW macro should paste kinds with ## directly. If it first hands kinds to another macro as an
// ordinary argument, a macro named S, M or P defined elsewhere would be expanded before the paste
// and select the wrong name.
#define HALVANE_CONNECTOR_KINDS_MP(EACH, signature) EACH(Master, signature) EACH(Peer, signature)
// Slave comes first, then Master, then Peer, so output generated from a row has the same order as
// the letters in its kinds.
#define HALVANE_CONNECTOR_KINDS_SMP(EACH, signature) \
    EACH(Slave, signature) EACH(Master, signature) EACH(Peer, signature)

// A signature gets one row holding all its kinds. Separate S and M rows for bool() would both name
// ConcreteConnectorBase<bool()> and DirectedConnector<bool()>, and a class may be explicitly
// instantiated only once in a program. The SMP row for void() yields six classes. The outer
// parentheses matter most for std::map<std::string, fab::Port*> const*(), whose comma lies outside
// the signature's own parentheses: HALVANE_SIGNATURE sees two arguments there and __VA_ARGS__
// joins them again. Rows are joined by backslashes before comments are removed, so a // comment
// inside the list would swallow the rows after it.
#define HALVANE_CORE_SIGNATURES(ROW)                                                               \
    ROW(SMP, (void()))                                                                             \
    ROW(SM, (bool()))                                                                              \
    ROW(SMP, (unsigned int()))                                                                     \
    ROW(SMP, (unsigned long()))                                                                    \
    ROW(P, (unsigned char()))                                                                      \
    ROW(P, (unsigned short()))                                                                     \
    ROW(P, (double()))                                                                             \
    ROW(SM, (void*()))                                                                             \
    ROW(S, (fab::Port*()))                                                                         \
    ROW(S, (vadedi::CAInterface*()))                                                               \
    ROW(S, (std::map<std::string, fab::Port*> const*()))                                           \
    ROW(P, (fab::v1_scheduler::FrequencySource*()))                                                \
    ROW(S, (void(bool)))                                                                           \
    ROW(S, (void(int)))                                                                            \
    ROW(SMP, (void(unsigned int)))                                                                 \
    ROW(SMP, (void(unsigned long)))                                                                \
    ROW(P, (void(unsigned char)))                                                                  \
    ROW(P, (void(unsigned short)))                                                                 \
    ROW(S, (void(char const*)))                                                                    \
    ROW(S, (void(void*)))                                                                          \
    ROW(S, (void(fab::Port*)))                                                                     \
    ROW(SM, (void(std::string const&)))                                                            \
    ROW(S, (void(std::map<std::string, std::string>&)))                                            \
    ROW(P, (void(fab::v1_scheduler::FrequencySource*)))                                            \
    ROW(M, (int(unsigned int)))                                                                    \
    ROW(SM, (std::string(std::string const&)))                                                     \
    ROW(S, (void(bool, bool)))                                                                     \
    ROW(S, (void(int, int)))                                                                       \
    ROW(S, (void(unsigned char, bool)))                                                            \
    ROW(SP, (void(unsigned int, unsigned int)))                                                    \
    ROW(MP, (void(unsigned long, unsigned long)))                                                  \
    ROW(M, (void(unsigned int, void*)))                                                            \
    ROW(M, (void(std::string const&, int)))                                                        \
    ROW(M, (void(std::ostream&, std::string const&)))                                              \
    ROW(S, (void(char const*, cp::SerializationInterface*)))                                       \
    ROW(S, (void(std::map<std::string, vadedi::CAInterface*>&, std::string const&)))               \
    ROW(M, (bool(unsigned char const*, unsigned int)))                                             \
    ROW(M, (bool(unsigned char*, unsigned int)))                                                   \
    ROW(S, (unsigned char const*(unsigned long, unsigned long*)))                                  \
    ROW(S, (unsigned char*(unsigned long, unsigned long*)))                                        \
    ROW(S, (void(std::string const&, std::string const&, std::string const&)))                     \
    ROW(S, (void(unsigned int, unsigned int, unsigned int)))                                       \
    ROW(S, (void(unsigned long, unsigned long, unsigned char const*)))                             \
    ROW(S, (void(unsigned long, unsigned long, unsigned char*)))                                   \
    ROW(S, (void(int, int, unsigned int, unsigned int)))                                           \
    ROW(S, (fab::Port*(unsigned long, unsigned long, unsigned long, unsigned long)))               \
    ROW(S, (void(unsigned long, unsigned long, unsigned char const*, double)))                     \
    ROW(S, (void(unsigned long, unsigned long, unsigned char*, double)))                           \
    ROW(S, (void(unsigned long, unsigned long, unsigned char*, double, double)))

// Forward declarations are enough here only because the fab types appear behind a pointer or
// reference. A row taking fab::Params by value would need the full class, since compiling the
// adaptor's body requires complete parameter types. Such a row belongs in a group expanded beside
// the type's definition.
#define HALVANE_FRAMEWORK_SIGNATURES(ROW)                                                          \
    ROW(S, (void(fab::Params const&)))                                                             \
    ROW(S, (void(fab::SimulationEngine*)))                                                         \
    ROW(S, (void(unsigned int, void*, fab::SchedulerThreadParameters const*)))

// Besides the vadedi types, these rows name fab::Runnable and std::string, which must also be
// declared before expansion. Types used by value, such as VESKReturn_t and VESKBptConfigure_t,
// must be complete. unsigned long and unsigned long& make different signatures and therefore
// separate connector classes, so neither row can stand in for the other.
#define HALVANE_DEBUG_SIGNATURES(ROW)                                                              \
    ROW(S, (vadedi::VESKReturn_t(fab::Runnable&)))                                                 \
    ROW(S, (vadedi::VESKDisassembler*()))                                                          \
    ROW(S, (vadedi::VESKReturn_t()))                                                               \
    ROW(S, (vadedi::VESKReturn_t(unsigned int)))                                                   \
    ROW(S, (vadedi::VESKReturn_t(unsigned long)))                                                  \
    ROW(S, (vadedi::VESKReturn_t(unsigned long&)))                                                 \
    ROW(S, (vadedi::VESKReturn_t(vadedi::VESKTargetFeatures_t*)))                                  \
    ROW(S, (vadedi::VESKReturn_t(unsigned long&, bool)))                                           \
    ROW(S, (vadedi::VESKReturn_t(std::string const&, std::string&)))                               \
    ROW(S, (vadedi::VESKReturn_t(std::string const&, vadedi::VESKParameterInfo_t*)))               \
    ROW(S, (vadedi::VESKReturn_t(vadedi::VESK*, vadedi::VESKTargetInfo_t*)))                       \
    ROW(S, (vadedi::VESKReturn_t(vadedi::VESKBptRequest_t*, unsigned int*)))                       \
    ROW(S, (vadedi::VESKReturn_t(unsigned int, vadedi::VESKBptConfigure_t)))                       \
    ROW(S, (vadedi::VESKReturn_t(unsigned int, vadedi::VESKBptRequest_t*)))                        \
    ROW(S, (vadedi::VESKReturn_t(unsigned int, signed char, signed char)))                         \
    ROW(S, (vadedi::VESKReturn_t(unsigned int, unsigned int*, vadedi::VESKParameterValue_t*)))     \
    ROW(S, (vadedi::VESKReturn_t(unsigned int, vadedi::VESKParameterValue_t*,                      \
                                 vadedi::VESKFactoryErrorMessage_t*)))                             \
    ROW(S, (vadedi::VESKReturn_t(unsigned int, unsigned int, unsigned int*,                        \
                                 vadedi::VESKBptDescription_t*)))                                  \
    ROW(S, (vadedi::VESKReturn_t(unsigned int, unsigned int, unsigned int*,                        \
                                 vadedi::VESKParameterInfo_t*)))

// State is nested in fab::Signal, so it cannot be forward declared from outside and the class
// definition must come first. For a peer kind the result type must also allow R(), which the peer
// adaptor returns when the call identifier is special; a reference result would not compile.
#define HALVANE_SIGNAL_SIGNATURES(ROW)                                                             \
    ROW(P, (fab::Signal::State()))                                                                 \
    ROW(P, (void(fab::Signal::State)))

// presp_t is likewise a nested type returned by value, so fab::PChannel must be defined before
// this is expanded. The row shares the macro's line; a second one needs a backslash to continue
// the definition.
#define HALVANE_PCHANNEL_SIGNATURES(ROW) ROW(S, (fab::PChannel::presp_t(unsigned int)))

// Expansion needs <vector> as well as the bus types, because ConnectorInstances.h does not include
// it. A kind left out of a row is not forbidden: a MasterConnector for an S row still compiles
// from the templates, but again in each source file that uses it. Once a group's declarations are
// expanded, some library must expand HALVANE_INSTANTIATE_CONNECTORS over the same rows, or uses of
// those classes can fail to link.
#define HALVANE_BUS_SIGNATURES(ROW)                                                                \
    ROW(S, (pv::TransactionGenerator*()))                                                          \
    ROW(S, (pv::StreamingTransactionGenerator*()))                                                 \
    ROW(S, (pv::RandomContextTransactionGenerator*()))                                             \
    ROW(S, (pv::Tx_Result(pv::ReadTransaction)))                                                   \
    ROW(S, (pv::Tx_Result(pv::WriteTransaction)))                                                  \
    ROW(S, (pv::Tx_Result(pv::DownstreamRequest<pv::AccessRead>*)))                                \
    ROW(S, (pv::Tx_Result(pv::DownstreamRequest<pv::AccessWrite>*)))                               \
    ROW(S, (unsigned int(pv::RemapRequest&)))                                                      \
    ROW(S, (void(pv::slave_config_t*)))                                                            \
    ROW(S, (void(DVM::DownstreamVisitor*)))                                                        \
    ROW(M, (void(DVM::UpstreamVisitor*)))                                                          \
    ROW(M, (void(ACE::SnoopRequest*)))                                                             \
    ROW(SM, (void(ACE::SnoopRequest*, bool)))                                                      \
    ROW(S, (void(pv::RemapRequest const&, unsigned int*)))                                         \
    ROW(S, (bool(unsigned int, pv::PVBusSlaveRegionInfo*)))                                        \
    ROW(M, (void(pv::RevokeTransaction*, fab::range_t<unsigned long>)))                            \
    ROW(M, (bool(std::vector<pv::DVMNodeRecord>&, std::vector<pv::DVMNodeRecord>&)))               \
    ROW(M, (DVM::error_response_t(pv::DVMNodeRecord const&, DVM::Message*)))                       \
    ROW(S, (DVM::error_response_t(unsigned int, void*, DVM::Message*)))                            \
    ROW(M, (void(unsigned int, ACE::SnoopRequest*, bool)))                                         \
    ROW(S, (void(unsigned long, unsigned long, pv::accessType, pv::accessMode)))

// These names are unqualified, so they are looked up where the list is expanded; at global scope
// they find the global types. VisEvent, VisRegion, VisRasterLayout and FlashLoader appear only as
// pointers and need just a declaration, while mmc_cmd_t, mmc_resp_t, ATKeyCode and
// ps2clockdata_state are passed or returned by value and must be complete.
#define HALVANE_DEVICE_SIGNATURES(ROW)                                                             \
    ROW(S, (VisRasterLayout const*()))                                                             \
    ROW(S, (bool(VisEvent*)))                                                                      \
    ROW(S, (void(VisEvent const*)))                                                                \
    ROW(S, (void(VisRegion*, char const*)))                                                        \
    ROW(S, (char const*(mmc_cmd_t)))                                                               \
    ROW(S, (mmc_resp_t(mmc_cmd_t, unsigned int, void*)))                                           \
    ROW(S, (void(ATKeyCode)))                                                                      \
    ROW(P, (void(ps2clockdata_state)))                                                             \
    ROW(S, (unsigned int(FlashLoader*)))

// An unexpanded macro body is only a list of tokens, so naming types that are not declared does no
// harm until the list is used. Expanding it requires pcie_service::ErrorMessage to be defined,
// since ErrorCode_t is nested in it; the other types named here are used through pointers.
#define HALVANE_NETWORK_SIGNATURES(ROW)                                                            \
    ROW(S, (pcie_client_device_pri_if*()))                                                         \
    ROW(SM, (void(EthernetFrame*)))                                                                \
    ROW(M, (void(pcie_service::ErrorMessage::ErrorCode_t)))                                        \
    ROW(M, (pcie::pcie_transaction_monitor_control_if*(pcie::pcie_transaction_monitor_client_if*)))
