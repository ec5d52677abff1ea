// The description texts of the event facet's functions and of the global function that
// turns a client's message into a log message event.

#include <map>
#include <string>

namespace quenta {
namespace r0main {

#define EVENT_INSTID_ARG \
    "instId:{type:'NumberU64', description:'Opaque number uniquely identifying the target instance.'}"
#define EVENT_OPTIONAL_INSTID_ARG \
    "instId:{type:'NumberU64', description:'Opaque number uniquely identifying the target instance.', optional:true}"
#define EVENT_ESID_ARG "esId:{type:'NumberU64', description:'Event stream id, as eventStream_create returned it.'}"
#define EVENT_STREAM_ERRORS "'E_unknown_instance_id','E_unknown_event_stream_id'"

const std::map<std::string, std::string>& quentaEventFunctionDescriptions()
{
    static const std::map<std::string, std::string> table = {
        {"event_getEventSources",
         "{description:'Lists the event sources of an instance, hidden ones left out.',"
         "args:{" EVENT_INSTID_ARG "},"
         "errors:['E_unknown_instance_id'],"
         "retval:{type:'EventSourceInfo[]', description:'Every visible event source.'}}"},
        {"event_getEventSource",
         "{description:'Returns one event source by name, also a hidden one.',"
         "args:{" EVENT_INSTID_ARG ","
         "name:{type:'String', description:'Name of the event source.'}},"
         "errors:['E_unknown_instance_id','E_unknown_event_source'],"
         "retval:{type:'EventSourceInfo', description:'The event source.'}}"},
        {"event_registerProxyEventSource",
         "{description:'Internal infrastructure function, not for clients: registers a proxy event that forwards "
         "all calls on it to a target instance. The target must be registered and must have the event already. "
         "Returns E_event_source_already_registered for a name that is already registered, proxy or not.',"
         "args:{" EVENT_INSTID_ARG ","
         "name:{type:'String', description:'Name of the event; a target without it gives "
         "E_unknown_event_source.'},"
         "targetInstId:{type:'NumberU64', description:'Instance that implements the event; the calling instance "
         "when absent.', optional:true}},"
         "errors:['E_unknown_instance_id','E_unknown_event_source','E_event_source_already_registered'],"
         "retval:{type:'Null'}}"},
        {"event_unregisterProxyEventSource",
         "{description:'Internal infrastructure function, not for clients: removes a proxy event and destroys the "
         "streams created through it.',"
         "args:{" EVENT_INSTID_ARG ","
         "name:{type:'String', description:'Name of a proxy event.'}},"
         "errors:['E_unknown_instance_id','E_unknown_event_source'],"
         "retval:{type:'Null'}}"},
        {"eventStream_create",
         "{description:'Starts tracing one event source towards the callback function ecFunc of instance "
         "ecInstId, optionally as a counter that only counts events, optionally disabled, with source-specific "
         "options and with synchronous callbacks.',"
         "args:{" EVENT_OPTIONAL_INSTID_ARG ","
         "counter:{type:'Boolean', description:'Count the events instead of sending each.', optional:true, "
         "defval:false},"
         "counterMode:{type:'EventCounterMode', description:'What the counter does on overflow.', optional:true},"
         "disable:{type:'Boolean', description:'Create the stream disabled.', optional:true, defval:false},"
         "ecFunc:{type:'String', description:'Callback function; must begin with ec_. Default ec_ and the source "
         "name.', optional:true},"
         "ecInstId:{type:'NumberU64', description:'Instance that receives the callbacks.'},"
         "evSrcId:{type:'NumberU64', description:'Event source id.'},"
         "fields:{type:'String[]', description:'Fields to send; all when absent.', optional:true},"
         "startVal:{type:'NumberU64', description:'Start and reload value of the counter.', optional:true, "
         "defval:0},"
         "stop:{type:'Boolean', description:'Accepted and ignored.', optional:true, defval:false},"
         "syncEc:{type:'Boolean', description:'The source waits for each callback to return.', optional:true, "
         "defval:false},"
         "options:{type:'Map[String]Value', description:'Source-specific options.', optional:true},"
         "minEsId:{type:'NumberU64', description:'Internal: the lowest stream id to give.', optional:true, "
         "defval:0},"
         "isProxy:{type:'Boolean', description:'Internal: created through a proxy event.', optional:true, "
         "defval:false}},"
         "errors:['E_unknown_instance_id','E_unknown_event_source_id','E_unknown_event_field',"
         "'E_unknown_callback_instance_id','E_unsupported_option_name','E_unsupported_option_value',"
         "'E_unsupported_option_combination','E_syncEc_mode_not_supported','E_counter_mode_not_supported',"
         "'E_error_creating_event_stream','E_error_enabling_event_stream'],"
         "retval:{type:'NumberU64', description:'The event stream id.'}}"},
        {"eventStream_destroy",
         "{description:'Stops and destroys an event stream.',"
         "args:{" EVENT_OPTIONAL_INSTID_ARG "," EVENT_ESID_ARG "},"
         "errors:[" EVENT_STREAM_ERRORS ",'E_error_destroying_event_stream'],"
         "retval:{type:'Null'}}"},
        {"eventStream_enable",
         "{description:'Enables an event stream; an enabled one stays as it is.',"
         "args:{" EVENT_OPTIONAL_INSTID_ARG "," EVENT_ESID_ARG "},"
         "errors:[" EVENT_STREAM_ERRORS "],"
         "retval:{type:'Null'}}"},
        {"eventStream_disable",
         "{description:'Disables an event stream; a disabled one stays as it is.',"
         "args:{" EVENT_OPTIONAL_INSTID_ARG "," EVENT_ESID_ARG "},"
         "errors:[" EVENT_STREAM_ERRORS "],"
         "retval:{type:'Null'}}"},
        {"eventStream_getCounter",
         "{description:'Returns the counter value of a counting event stream.',"
         "args:{" EVENT_INSTID_ARG "," EVENT_ESID_ARG "},"
         "errors:[" EVENT_STREAM_ERRORS ",'E_not_a_counter'],"
         "retval:{type:'NumberU64', description:'The counter value.'}}"},
        {"eventStream_setTraceRanges",
         "{description:'Restricts the events of a stream to those whose aspect value lies in one of the ranges; "
         "an empty list lifts the restriction.',"
         "args:{aspect:{type:'String', description:'A field name or :pc.'}," EVENT_ESID_ARG "," EVENT_INSTID_ARG ","
         "ranges:{type:'NumberU64[]', description:'(start, end, mask) triples.'}},"
         "errors:[" EVENT_STREAM_ERRORS ",'E_not_supported_for_event_source','E_unknown_event_field'],"
         "retval:{type:'Null'}}"},
        {"eventStream_getState",
         "{description:'Returns the current state of the resource behind an event stream.',"
         "args:{" EVENT_OPTIONAL_INSTID_ARG "," EVENT_ESID_ARG "},"
         "errors:[" EVENT_STREAM_ERRORS ",'E_not_supported_for_event_source'],"
         "retval:{type:'EventState', description:'The state.'}}"},
        {"eventStream_flush",
         "{description:'Emits the buffered data of an event stream, passing the id of this request in the field "
         "FLUSH_REQUEST_ID.',"
         "args:{" EVENT_OPTIONAL_INSTID_ARG "," EVENT_ESID_ARG "},"
         "errors:[" EVENT_STREAM_ERRORS ",'E_not_supported_for_event_source'],"
         "retval:{type:'Null'}}"},
        {"eventStream_setOptions",
         "{description:'Changes options of an event stream.',"
         "args:{" EVENT_OPTIONAL_INSTID_ARG "," EVENT_ESID_ARG ","
         "options:{type:'Map[String]Value', description:'Options by name.'}},"
         "errors:[" EVENT_STREAM_ERRORS ",'E_not_supported_for_event_source','E_unsupported_option_name',"
         "'E_unsupported_option_value','E_unsupported_option_combination'],"
         "retval:{type:'Null'}}"},
        {"eventStream_action",
         "{description:'Executes a breakpoint action on an event stream.',"
         "args:{" EVENT_OPTIONAL_INSTID_ARG "," EVENT_ESID_ARG ","
         "action:{type:'BreakpointAction', description:'The action.'}},"
         "errors:[" EVENT_STREAM_ERRORS ",'E_not_supported_for_event_source'],"
         "retval:{type:'Null'}}"},
        {"eventBuffer_create",
         "{description:'Creates an event buffer and the event streams that fill it.',"
         "args:{" EVENT_OPTIONAL_INSTID_ARG ","
         "eventStreamInfos:{type:'EventStreamInfo[]', description:'The streams to create.'},"
         "mode:{type:'String', description:'send, overwrite or drop.', optional:true, defval:'send'},"
         "bufferSize:{type:'NumberU64', description:'Size in bytes.', optional:true, defval:1048576},"
         "ebcFunc:{type:'String', description:'Callback function of the buffer.', optional:true, "
         "defval:'ebc_default'},"
         "ebcInstId:{type:'NumberU64', description:'Instance that receives the buffer; the caller when absent.', "
         "optional:true},"
         "syncEbc:{type:'Boolean', description:'The sender waits for each buffer callback.', optional:true, "
         "defval:false}},"
         "errors:['E_unknown_instance_id','E_unknown_event_source_id','E_unknown_event_field',"
         "'E_unknown_callback_instance_id','E_unsupported_option_name','E_unsupported_option_value',"
         "'E_unsupported_option_combination','E_syncEc_mode_not_supported','E_unknown_mode',"
         "'E_error_creating_event_stream','E_error_enabling_event_stream'],"
         "retval:{type:'EventBufferInfo', description:'The buffer id and the created streams.'}}"},
        {"eventBuffer_flush",
         "{description:'Sends the content of an event buffer with reason flush and empties it.',"
         "args:{" EVENT_OPTIONAL_INSTID_ARG ","
         "evBufId:{type:'NumberU64', description:'Event buffer id.'},"
         "mode:{type:'String', description:'Not used: the buffer keeps its mode.', optional:true}},"
         "errors:['E_unknown_instance_id','E_unknown_event_buffer_id','E_unknown_mode'],"
         "retval:{type:'Null'}}"},
        {"eventBuffer_destroy",
         "{description:'Destroys an event buffer and the event streams it created.',"
         "args:{" EVENT_OPTIONAL_INSTID_ARG ","
         "evBufId:{type:'NumberU64', description:'Event buffer id.'}},"
         "errors:['E_unknown_instance_id','E_unknown_event_buffer_id','E_unknown_event_stream_id',"
         "'E_error_destroying_event_stream'],"
         "retval:{type:'Null'}}"},
        {"logger_logMessage",
         "{description:'Reports a message through the simulation, which also emits it as QUENTA_LOG_MESSAGE.',"
         "args:{" EVENT_INSTID_ARG ","
         "message:{type:'String', description:'The message.'},"
         "severityLevel:{type:'String', description:'One of DEBUG, INFO, WARNING, ERROR, FATAL_ERROR.'}},"
         "errors:['E_unsupported_argument_value','E_internal_error'],"
         "retval:{type:'Null'}}"},
    };
    return table;
}

}  // namespace r0main
}  // namespace quenta
