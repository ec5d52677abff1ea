#include "Quenta/Instance/QuentaFunctionDescriptions.h"

#include <map>

#include "Quenta/Core/QuentaErrorException.h"

namespace quenta {
namespace r0main {

namespace {

#define INSTID_ARG "instId:{type:'NumberU64', description:'Opaque number uniquely identifying the target instance.'}"

const std::map<std::string, std::string>& descriptions()
{
    static const std::map<std::string, std::string> table = {
        {"instance_getFunctionInfo",
         "{description:'Lists the functions of an instance with their descriptions, those whose name begins with "
         "prefix when it is given.',"
         "args:{" INSTID_ARG ","
         "prefix:{type:'String', description:'Only functions whose name begins with this text.', optional:true, "
         "defval:''}},"
         "errors:['E_unknown_instance_id'],"
         "retval:{type:'Map[String]FunctionInfo', description:'One member per function, named after it.'}}"},
        {"instance_checkFunctionSupport",
         "{description:'Tells whether an instance supports all functions listed, each with all argument names "
         "listed for it. Unknown functions or arguments give false, not an error.',"
         "args:{" INSTID_ARG ","
         "functions:{type:'FunctionSupportRequest[]', description:'The functions, each a name and optionally "
         "argument names.'}},"
         "errors:['E_unknown_instance_id'],"
         "retval:{type:'Boolean', description:'True when everything listed is supported.'}}"},
        {"instance_registerProxyFunction",
         "{description:'Makes a function of a target instance callable on this instance under the same name. The "
         "target instance must be registered and must already have the function.',"
         "args:{" INSTID_ARG ","
         "name:{type:'String', description:'Name of the function.'},"
         "targetInstId:{type:'NumberU64', description:'Instance that implements the function; the calling instance "
         "when absent.', optional:true}},"
         "errors:['E_unknown_instance_id','E_unknown_function_name','E_function_already_registered'],"
         "retval:{type:'Null'}}"},
        {"instance_unregisterProxyFunction",
         "{description:'Removes a function registered with instance_registerProxyFunction.',"
         "args:{" INSTID_ARG ","
         "name:{type:'String', description:'Name of the function.'}},"
         "errors:['E_unknown_instance_id','E_unknown_function_name'],"
         "retval:{type:'Null'}}"},
        {"instance_getProperties",
         "{description:'Returns the properties of an instance: what it is and where it runs.',"
         "args:{" INSTID_ARG "},"
         "errors:['E_unknown_instance_id'],"
         "retval:{type:'Map[String]Value', description:'All properties by name.'}}"},
        {"instance_ping",
         "{description:'Does nothing and returns the payload; for testing the infrastructure.',"
         "args:{" INSTID_ARG ","
         "payload:{type:'Value', description:'Any value, returned unchanged.', optional:true}},"
         "errors:['E_unknown_instance_id'],"
         "retval:{type:'Value', description:'The payload, or null without one.'}}"},
        {"instance_ping2",
         "{description:'Returns the payload and, when recursive is not 0, first pings the caller back: nCalls times "
         "at the last level, once with recursive reduced by one above it. For testing and benchmarking the "
         "infrastructure.',"
         "args:{" INSTID_ARG ","
         "payload:{type:'Value', description:'Any value, returned unchanged and passed on to the inner pings.', "
         "optional:true},"
         "recursive:{type:'NumberU64', description:'Levels of pings back to the caller.', optional:true, defval:0},"
         "nCalls:{type:'NumberU64', description:'Number of pings back at the last level.', optional:true, defval:1},"
         "seqNr:{type:'NumberU64', description:'Returned unchanged; inner pings are numbered from 0.', "
         "optional:true}},"
         "errors:['E_unknown_instance_id','E_io_error'],"
         "retval:{type:'PingResult', description:'The payload, the numbers of the request and the results of the "
         "inner pings.'}}"},
        {"resource_getList",
         "{description:'Returns the static aspects of resources (registers and parameters). Debuggers usually call "
         "it once after connecting. Without group and rscId all resources are returned; with group only the "
         "resources of that group; with rscId an array with that single resource. With both, the resource is "
         "searched for in the group only: a valid rscId that is not in the group gives an empty array.',"
         "args:{" INSTID_ARG ","
         "group:{type:'String', description:'Only resources of this group.', optional:true},"
         "rscId:{type:'NumberU64', description:'Only the resource with this id.', optional:true}},"
         "errors:['E_unknown_instance_id','E_unknown_resource_id','E_unknown_resource_group'],"
         "retval:{type:'ResourceInfo[]', description:'The static description of each resource.'}}"},
        {"resource_getListOfResourceGroups",
         "{description:'Returns the meta information of all resource groups: name, description and the ids of the "
         "resources in the group.',"
         "args:{" INSTID_ARG "},"
         "errors:['E_unknown_instance_id'],"
         "retval:{type:'ResourceGroupInfo[]', description:'One record per group, in the order of creation.'}}"},
        {"resource_getResourceInfo",
         "{description:'Returns the ResourceInfo of the resource with the given name in the given group.',"
         "args:{" INSTID_ARG ","
         "name:{type:'String', description:'Name of the resource (not its hierarchical name).'},"
         "group:{type:'String', description:'Name of the group that holds the resource.'}},"
         "errors:['E_unknown_resource_group','E_unknown_resource_name'],"
         "retval:{type:'ResourceInfo', description:'The static description of the resource.'}}"},
        {"resource_read",
         "{description:'Reads the values of a set of resources with peek semantics (no architectural access). An "
         "empty list is valid and gives an empty result; an id may occur several times and is then read several "
         "times.',"
         "args:{" INSTID_ARG ","
         "rscIds:{type:'NumberU64[]', description:'The resources to read.'}},"
         "errors:['E_unknown_instance_id','E_unknown_resource_id'],"
         "retval:{type:'ResourceReadResult', description:'The resource data, the undefined bits and the errors, "
         "numeric values ceil(bitWidth/64) words each in data, string values in strings.'}}"},
        {"resource_write",
         "{description:'Writes values to a set of resources with poke semantics (no architectural access). An empty "
         "list is valid; repeated ids are written repeatedly.',"
         "args:{" INSTID_ARG ","
         "rscIds:{type:'NumberU64[]', description:'The resources to write.'},"
         "data:{type:'NumberU64[]', description:'The numeric values in the order of rscIds, encoded as data of "
         "ResourceReadResult.'},"
         "strings:{type:'String[]', description:'The string values in the order of rscIds; left out when no string "
         "resource is written.', optional:true}},"
         "errors:['E_unknown_instance_id','E_unknown_resource_id','E_data_size_error'],"
         "retval:{type:'ResourceWriteResult', description:'The write errors: pairs of resource id and error "
         "code.'}}"},
        {"table_getList",
         "{description:'Returns the static meta information of all tables of the instance, to be used to read the "
         "volatile data and render it. Clients should keep the order of the list when they display the tables.',"
         "args:{" INSTID_ARG "},"
         "errors:['E_unknown_instance_id'],"
         "retval:{type:'TableInfo[]', description:'One record per table, in table id order.'}}"},
        {"table_read",
         "{description:'Reads records of a table for display, with peek semantics, from index on. index and "
         "index+count-1 must lie between minIndex and maxIndex. The result is an array even for one record and its "
         "length always equals count.',"
         "args:{" INSTID_ARG ","
         "tableId:{type:'NumberU64', description:'The table.'},"
         "index:{type:'NumberU64', description:'Index of the first record.'},"
         "count:{type:'NumberU64', description:'Number of records.', optional:true, defval:1}},"
         "errors:['E_unknown_instance_id','E_unknown_table_id','E_index_out_of_range'],"
         "retval:{type:'TableReadResult', description:'The records and the errors of cells that could not be "
         "read.'}}"},
        {"table_write",
         "{description:'Writes individual cells of individual records, with poke semantics. The length of records "
         "decides how many records are written; a record may carry a subset of its cells, even a single one.',"
         "args:{" INSTID_ARG ","
         "tableId:{type:'NumberU64', description:'The table.'},"
         "records:{type:'TableRecord[]', description:'The records, each an index and a row of column values.'}},"
         "errors:['E_unknown_instance_id','E_unknown_table_id','E_index_out_of_range'],"
         "retval:{type:'TableWriteResult', description:'The errors of cells that could not be written.'}}"},
        {"instanceRegistry_registerInstance",
         "{description:'Registers an instance under a unique name on the channel its messages are delivered to.',"
         "args:{" INSTID_ARG ","
         "instName:{type:'String', description:'Hierarchical name of the new instance.'},"
         "channelId:{type:'NumberU64', description:'Channel of the instance; a connection fills in its own.', "
         "optional:true},"
         "uniquify:{type:'Boolean', description:'Append _1, _2 and so on to a name that is taken instead of "
         "failing.', optional:true, defval:false}},"
         "errors:['E_instance_already_registered'],"
         "retval:{type:'InstanceInfo', description:'Id and registered name of the new instance.'}}"},
        {"instanceRegistry_unregisterInstance",
         "{description:'Removes an instance from the instance registry.',"
         "args:{" INSTID_ARG ","
         "aInstId:{type:'NumberU64', description:'Id of the instance to remove.'}},"
         "errors:['E_unknown_instance_id'],"
         "retval:{type:'Null'}}"},
        {"instanceRegistry_getList",
         "{description:'Lists the registered instances in ascending id.',"
         "args:{" INSTID_ARG ","
         "prefix:{type:'String', description:'Only instances named prefix or below it (prefix followed by a "
         "dot).', optional:true, defval:''},"
         "getProperties:{type:'Boolean', description:'Also return the properties of each instance.', "
         "optional:true, defval:false}},"
         "errors:[],"
         "retval:{type:'InstanceInfo[]', description:'Id, name and optionally properties of each instance.'}}"},
        {"instanceRegistry_getInstanceInfoByInstId",
         "{description:'Returns the name of a registered instance.',"
         "args:{" INSTID_ARG ","
         "aInstId:{type:'NumberU64', description:'Id of the instance.'}},"
         "errors:['E_unknown_instance_id'],"
         "retval:{type:'InstanceInfo', description:'Id and name of the instance.'}}"},
        {"instanceRegistry_getInstanceInfoByName",
         "{description:'Returns the id of a registered instance; the name must match exactly.',"
         "args:{" INSTID_ARG ","
         "instName:{type:'String', description:'Name of the instance.'}},"
         "errors:['E_unknown_instance_name'],"
         "retval:{type:'InstanceInfo', description:'Id and name of the instance.'}}"},
        {"perInstanceExecution_setStateAll",
         "{description:'Sets the execution state of the listed instances to enable and that of every other "
         "registered instance to the opposite.',"
         "args:{" INSTID_ARG ","
         "instanceSet:{type:'NumberU64[]', description:'Ids of the instances that get the state enable.'},"
         "enable:{type:'Boolean', description:'State of the listed instances.'}},"
         "errors:['E_unknown_instance_id'],"
         "retval:{type:'Null'}}"},
        {"perInstanceExecution_getStateAll",
         "{description:'Returns the ids of the instances whose execution is enabled and of those whose execution "
         "is disabled; instances that cannot tell are in neither list.',"
         "args:{" INSTID_ARG "},"
         "errors:[],"
         "retval:{type:'Object', description:'enabledSet and disabledSet, each an array of instance ids.'}}"},
        {"tcpServer_start",
         "{description:'Starts the TCP server of the debug server from a connection text, or on the first "
         "free port from minPort to maxPort. Specify help to get the list of connection types.',"
         "args:{" INSTID_ARG ","
         "connectionSpec:{type:'String', description:'Comma-separated connection parameters, for example "
         "tcpserver,port=7100.', optional:true},"
         "minPort:{type:'NumberU64', description:'First port tried; with maxPort instead of connectionSpec.', "
         "optional:true},"
         "maxPort:{type:'NumberU64', description:'Last port tried; with minPort instead of connectionSpec.', "
         "optional:true}},"
         "errors:['E_server_already_running','E_help_message','E_not_connected','E_syntax_error',"
         "'E_data_size_error','E_socket_error'],"
         "retval:{type:'Object', description:'port, the port the server listens on (absent for an adopted socket); "
         "the bare port with minPort and maxPort.'}}"},
        {"tcpServer_stop",
         "{description:'Stops the TCP server and closes all its connections.',"
         "args:{" INSTID_ARG "},"
         "errors:['E_server_not_running'],"
         "retval:{type:'Null'}}"},
        {"tcpServer_getPort",
         "{description:'Returns the port the TCP server listens on; 0 for an adopted socket.',"
         "args:{" INSTID_ARG "},"
         "errors:['E_server_not_running'],"
         "retval:{type:'NumberU64', description:'The listening port.'}}"},
        {"plugin_load",
         "{description:'Loads a plug-in library and runs its entry point quentaInitPlugin, which registers the "
         "instances of the plug-in.',"
         "args:{" INSTID_ARG ","
         "path:{type:'String', description:'Path of the library; a name without a slash is searched by the "
         "dynamic loader.'}},"
         "errors:['E_plugin_already_loaded','E_error_loading_dso','E_invalid_plugin','E_internal_error'],"
         "retval:{type:'InstanceInfo[]', description:'The instances the plug-in registered, in ascending id.'}}"},
        {"service_connect",
         "{description:'Connects to the debug server of another process, whose instances then become reachable.',"
         "args:{" INSTID_ARG ","
         "hostname:{type:'String', description:'Host of the server.'},"
         "port:{type:'NumberU64', description:'Port of the server.'}},"
         "errors:['E_data_size_error','E_already_connected','E_connection_refused','E_timeout','E_socket_error',"
         "'E_internal_error'],"
         "retval:{type:'Null'}}"},
        {"service_disconnect",
         "{description:'Closes a connection made by service_connect with the same hostname and port.',"
         "args:{" INSTID_ARG ","
         "hostname:{type:'String', description:'Host as given to service_connect.'},"
         "port:{type:'NumberU64', description:'Port as given to service_connect.'}},"
         "errors:['E_internal_error','E_not_connected','E_socket_error'],"
         "retval:{type:'Null'}}"},
    };
    return table;
}

// `text` inside a single-quoted string of a description: an owner's words may hold quotes.
std::string singleQuoted(const std::string& text)
{
    std::string quoted;
    for (const char c : text) {
        if (c == '\\' || c == '\'')
            quoted += '\\';
        quoted += c;
    }
    return quoted;
}

}  // namespace

// The texts of the event functions, in a table of their own.
const std::map<std::string, std::string>& quentaEventFunctionDescriptions();
// The texts of the memory and image facets, beside them.
const std::map<std::string, std::string>& quentaMemoryFunctionDescriptions();
const std::map<std::string, std::string>& quentaImageFunctionDescriptions();
// The texts of the facets of instances that execute software.
const std::map<std::string, std::string>& quentaStepFunctionDescriptions();
const std::map<std::string, std::string>& quentaSemihostingFunctionDescriptions();
const std::map<std::string, std::string>& quentaDebuggableStateFunctionDescriptions();
const std::map<std::string, std::string>& quentaPerInstanceExecutionFunctionDescriptions();
const std::map<std::string, std::string>& quentaDisassemblerFunctionDescriptions();

const std::string& quentaFunctionDescription(const std::string& name)
{
    for (const auto* table :
         {&descriptions(), &quentaEventFunctionDescriptions(), &quentaMemoryFunctionDescriptions(),
          &quentaImageFunctionDescriptions(), &quentaStepFunctionDescriptions(),
          &quentaSemihostingFunctionDescriptions(), &quentaDebuggableStateFunctionDescriptions(),
          &quentaPerInstanceExecutionFunctionDescriptions(), &quentaDisassemblerFunctionDescriptions()}) {
        const auto found = table->find(name);
        if (found != table->end())
            return found->second;
    }
    throw QuentaInternalError("No description text for function '" + name + "'");
}

std::string quentaEventCallbackDescription(const std::string& description)
{
    return "{description:'" + singleQuoted(description) +
           "',args:{  instId:{type:'NumberU64', description:'Target instance id.'},  esId:{type:'NumberU64', "
           "description:'Event stream id.'},  fields:{type:'Object', description:'Object which contains the names "
           "and values of event source fields.'},  time:{type:'NumberU64', description:'Simulation time timestamp of "
           "the event.'},  sInstId:{type:'NumberU64', description:'Source instId: Instance which generated and sent "
           "this event.'},  syncEc:{type:'Boolean', description:'Synchronous callback behaviour.', "
           "optional:true},},retval:{type:'Null'}}";
}

std::string quentaCppInterfaceDescription(const std::string& description)
{
    return "{description:'" + singleQuoted(description) +
           " When present the function always returns a non-null pointer. Caller and callee must share the layout "
           "of the interface and run in the same process; the meta information of the result serves a minimal "
           "compatibility check.',"
           "args:{" INSTID_ARG "},"
           "errors:['E_unknown_instance_id'],"
           "retval:{type:'CppInterfacePointer', description:'The interface object in the host process.'}}";
}

}  // namespace r0main
}  // namespace quenta
