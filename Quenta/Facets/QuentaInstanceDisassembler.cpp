#include "Quenta/Facets/QuentaInstanceDisassembler.h"

#include <map>

#include "Quenta/Instance/QuentaFunctionDecoder.h"
#include "Quenta/Instance/QuentaInstance.h"

namespace quenta {
namespace r0main {

namespace {

const QuentaFunctionRow<QuentaInstanceDisassembler> disassemblerFunctions[] = {
    {"disassembler_getModes", &QuentaInstanceDisassembler::impl_disassembler_getModes},
    {"disassembler_getCurrentMode", &QuentaInstanceDisassembler::impl_disassembler_getCurrentMode},
    {"disassembler_getDisassembly", &QuentaInstanceDisassembler::impl_disassembler_getDisassembly},
    {"disassembler_disassembleOpcode", &QuentaInstanceDisassembler::impl_disassembler_disassembleOpcode},
};

#define DISASSEMBLER_INSTID_ARG \
    "instId:{type:'NumberU64', description:'Opaque number uniquely identifying the target instance.'}"
#define DISASSEMBLER_MODE_ARG \
    "mode:{type:'String', description:'One of the modes of disassembler_getModes, or Current for the mode that "   \
    "suits the code at the current program counter.'}"

}  // namespace

// The description texts of the facet's functions, found through the shared lookup.
const std::map<std::string, std::string>& quentaDisassemblerFunctionDescriptions()
{
    static const std::map<std::string, std::string> table = {
        {"disassembler_getModes",
         "{description:'Lists the disassembly modes of the instance.',"
         "args:{" DISASSEMBLER_INSTID_ARG "},"
         "errors:['E_unknown_instance_id'],"
         "retval:{type:'DisassemblyMode[]', description:'The supported modes, each a name and a description; empty "
         "when the target does not disassemble.'}}"},
        {"disassembler_getCurrentMode",
         "{description:'Returns the disassembly mode best suited to the code at the current program counter.',"
         "args:{" DISASSEMBLER_INSTID_ARG "},"
         "errors:['E_unknown_instance_id'],"
         "retval:{type:'String', description:'The mode; empty when the target does not disassemble.'}}"},
        {"disassembler_getDisassembly",
         "{description:'Disassembles memory from address on: at most count lines, then one line of which only addr "
         "is valid, the address at which to continue.',"
         "args:{" DISASSEMBLER_INSTID_ARG ","
         "spaceId:{type:'NumberU64', description:'The memory space, as memory_getMemorySpaces lists it.'},"
         "address:{type:'NumberU64', description:'Where to start; within the address range of the space and "
         "aligned as the architecture needs.'},"
         "count:{type:'NumberU64', description:'The most lines to return; not 0.'},"
         "maxAddr:{type:'NumberU64', description:'Stop at or shortly after this address.', optional:true},"
         DISASSEMBLER_MODE_ARG ","
         "attrib:{type:'Object', description:'Transaction attributes as for memory_read.', optional:true}},"
         "errors:['E_unknown_instance_id','E_unknown_memory_space_id','E_data_size_error',"
         "'E_unknown_disassembly_mode','E_address_out_of_range','E_unaligned_access','E_unsupported_attribute_name',"
         "'E_unsupported_attribute_value','E_unsupported_attribute_combination'],"
         "retval:{type:'DisassemblyLine[]', description:'The lines, each with addr, opcode and disass.'}}"},
        {"disassembler_disassembleOpcode",
         "{description:'Disassembles a single opcode.',"
         "args:{" DISASSEMBLER_INSTID_ARG ","
         "opcode:{type:'NumberU64[]', description:'The opcode in 64-bit units, little-endian.'},"
         "address:{type:'NumberU64', description:'The address of the opcode, for relative branches; 0 if "
         "unknown.'}," DISASSEMBLER_MODE_ARG ","
         "context:{type:'Object', description:'Further context, depending on the target and the mode; defaults "
         "are used when it is missing.', optional:true}},"
         "errors:['E_unknown_instance_id','E_unknown_disassembly_mode'],"
         "retval:{type:'DisassemblyLine', description:'The line of the opcode.'}}"},
    };
    return table;
}

QuentaInstanceDisassembler::QuentaInstanceDisassembler(QuentaInstance* instance)
{
    if (instance)
        attachTo(instance);
}

void QuentaInstanceDisassembler::attachTo(QuentaInstance* instance)
{
    instance_ = instance;
    instance->getFunctionDecoder().registerFunctions(this, disassemblerFunctions, "QuentaInstanceDisassembler");
}

void QuentaInstanceDisassembler::addDisassemblyMode(const std::string& name, const std::string& description)
{
    modes_.push_back({name, description});
}

QuentaErrorCode QuentaInstanceDisassembler::checkDisassemblyMode(std::string& mode, bool& found)
{
    found = false;
    if (mode == "Current") {
        found = true;
        return currentMode_(mode);
    }
    for (const DisassemblyMode& added : modes_)
        found = found || added.name == mode;
    return E_ok;
}

void QuentaInstanceDisassembler::answer(QuentaReceivedRequest& request)
{
    sendQuentaResponse(instance_->getSendingInterface(), request);
}

std::string QuentaInstanceDisassembler::requestedMode(QuentaReceivedRequest& request)
{
    std::string mode;
    request.getArg("mode", mode);
    bool found = false;
    // The current mode's code is not checked: without a delegate the mode stays "Current".
    checkDisassemblyMode(mode, found);
    if (!found)
        throw QuentaErrorExceptionString(E_unknown_disassembly_mode, "mode is not supported", "");
    return mode;
}

MemoryReadResult QuentaInstanceDisassembler::readMemory(uint64_t spaceId, uint64_t address, uint64_t count)
{
    QuentaRequest read;
    read.initRequest(std::string("memory_read"), instance_->getInstId());
    QuentaU64JsonWriter::Request& arguments = *read.getOpenRequest();
    arguments.member("spaceId", spaceId);
    arguments.member("address", address);
    arguments.member("byteWidth", uint64_t(1));
    arguments.member("count", count);
    MemoryReadResult result;
    // The owner sees what was read, also nothing.
    if (instance_->getNonThrowingAdapter().call(read) == E_ok)
        PersistPSH<QuentaU64JsonReader, MemoryReadResult>::persist(read.getResult(), result);
    return result;
}

void QuentaInstanceDisassembler::impl_disassembler_getModes(QuentaReceivedRequest& request)
{
    PersistPSH<QuentaU64JsonWriter, std::vector<DisassemblyMode>>::persist(request.startOkResponse(), modes_);
    answer(request);
}

void QuentaInstanceDisassembler::impl_disassembler_getCurrentMode(QuentaReceivedRequest& request)
{
    std::string mode;
    const QuentaErrorCode code = currentMode_(mode);
    if (code != E_ok)
        throw QuentaErrorExceptionString(code, "Failed to get the current disassembly mode", "");
    request.startOkResponse().persist(mode);
    answer(request);
}

void QuentaInstanceDisassembler::impl_disassembler_getDisassembly(QuentaReceivedRequest& request)
{
    uint64_t spaceId = 0, address = 0, maxAddr = QUENTA_UINT64_MAX, count = 0;
    QuentaValueMap attributes;
    request.getArg("spaceId", spaceId);
    request.getArg("address", address);
    request.getOptionalArg("maxAddr", maxAddr);
    request.getOptionalArg("attrib", attributes);
    request.getArg("count", count);
    if (count == 0)
        throw QuentaErrorExceptionString(E_data_size_error, "Count must be non-zero", "");
    const std::string mode = requestedMode(request);
    const MemoryReadResult memory = readMemory(spaceId, address, count);
    std::vector<DisassemblyLine> lines;
    const QuentaErrorCode code = disassembly_(address, mode, memory, count, maxAddr, lines);
    if (code != E_ok)
        throw QuentaErrorExceptionString(code, "Failed to get the disassembly", "");
    PersistPSH<QuentaU64JsonWriter, std::vector<DisassemblyLine>>::persist(request.startOkResponse(), lines);
    answer(request);
}

void QuentaInstanceDisassembler::impl_disassembler_disassembleOpcode(QuentaReceivedRequest& request)
{
    uint64_t address = 0;
    std::vector<uint64_t> opcode;
    QuentaValueMap context;
    request.getArg("address", address);
    request.getArg("opcode", opcode);
    request.getOptionalArg("context", context);
    const std::string mode = requestedMode(request);
    DisassemblyLine line;
    const QuentaErrorCode code = opcode_(opcode, address, mode, context, line);
    if (code != E_ok)
        throw QuentaErrorExceptionString(code, "Failed to get the current opcode disassembly", "");
    PersistPSH<QuentaU64JsonWriter, DisassemblyLine>::persist(request.startOkResponse(), line);
    answer(request);
}

}  // namespace r0main
}  // namespace quenta
