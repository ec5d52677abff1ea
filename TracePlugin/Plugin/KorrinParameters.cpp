#include "TracePlugin/Plugin/KorrinParameters.h"

namespace korrin {

namespace {

using vadedi::VESK_PARAM_BOOL;
using vadedi::VESK_PARAM_INT;
using vadedi::VESK_PARAM_STRING;

constexpr int64_t Int64Max = 9223372036854775807LL;

struct Row
{
    uint32_t id;
    const char* name;
    vadedi::VESKValueDataType_t type;
    bool runTime;
    int64_t minimum;
    int64_t maximum;
    int64_t defaultValue;
    const char* description;
};

// The published default of "loadstore-display-width" is 8; an instance given no value
// keeps its own 4.
const Row Rows[ParameterCount] = {
    {0, "trace-file", VESK_PARAM_STRING, true, 0, 1, 1,
     "Trace output file. The default is an empty string, which means stdout unless ZIVO_KORRIN_LOG is set. STDOUT "
     "means stdout. STDERR means stderr. Setting this parameter at runtime causes the current trace file to be "
     "flushed and closed and a new one to be opened. Writing at runtime, STDOUT, STDERR, and ZIVO_KORRIN_LOG are not "
     "supported when trace-file-per-comp=1."},
    {1, "trace-file-per-comp", VESK_PARAM_BOOL, false, 0, 1, 0, "Write trace to multiple files"},
    {2, "trace-inst-stem", VESK_PARAM_STRING, false, 0, 1, 0,
     "Base instance path to select a group of instances to trace"},
    {3, "trace_instructions", VESK_PARAM_BOOL, false, 0, 1, 1, "Trace instructions"},
    {4, "trace_core_registers", VESK_PARAM_BOOL, false, 0, 1, 1,
     "Trace the core registers R0-R14, the CPSR, and the SPSR registers."},
    {5, "trace_vfp", VESK_PARAM_BOOL, false, 0, 1, 1, "Trace the VFP and Glisk registers, including FPSCR and FPEXC."},
    {6, "trace_mask_s_regs", VESK_PARAM_BOOL, false, 0, 1, 0,
     "Represent non-updated bytes as ---- in S-registers trace."},
    {7, "trace_cp15", VESK_PARAM_BOOL, false, 0, 1, 1, "Trace writes to CP15 registers."},
    {8, "trace_loads_stores", VESK_PARAM_BOOL, false, 0, 1, 1,
     "Trace loads and stores that are triggered by instructions. These might go into the memory subsystem, into a "
     "cache, or into a TCM. This considerably slows down the model."},
    {9, "trace_tag_loads_stores", VESK_PARAM_BOOL, false, 0, 1, 1,
     "Trace tag loads and stores that are triggered by MTE instructions. These might go into the memory subsystem, "
     "into a cache, or into a TCM. This considerably slows down the model."},
    {10, "trace_bus_accesses", VESK_PARAM_BOOL, false, 0, 1, 0,
     "Trace bus accesses by the core. This includes accesses by the caches of the core. This considerably slows down "
     "the model."},
    {11, "trace_events", VESK_PARAM_BOOL, false, 0, 1, 1, "Trace events, for example exceptions and mode changes."},
    {12, "trace_branches", VESK_PARAM_BOOL, false, 0, 1, 0,
     "Trace changes of the program flow like direct or indirect branches and exception returns."},
    {13, "trace_generic_events", VESK_PARAM_BOOL, false, 0, 1, 0, "Trace generic events."},
    {14, "start-instruction-count", VESK_PARAM_INT, false, 0, Int64Max, 0,
     "The instruction count when the tracing should start. Default is to trace from the beginning."},
    {15, "end-instruction-count", VESK_PARAM_INT, false, 0, Int64Max, 0,
     "The instruction count when the tracing should be stopped. Default is to never stop tracing."},
    {16, "quantum-size", VESK_PARAM_INT, false, 1, 2147483647, 10000,
     "Set the default quantum size used to compute when the tracing should start and stop, in instructions. This is "
     "overridden by the CORE_INFO.QUANTUM_SIZE trace source field of the component, if present."},
    {17, "loadstore-display-width", VESK_PARAM_INT, false, 0, 64, 8,
     "Memory transactions can involve up to 64 bytes. For easier readability these can be broken up into multiple "
     "memory access records with a smaller number of bytes. 0 means do not break up any transaction."},
    {18, "updated-registers", VESK_PARAM_BOOL, false, 0, 1, 0,
     "Trace the updated value of registers rather than the written value"},
    {19, "quiet", VESK_PARAM_BOOL, false, 0, 1, 0, "Limit output to trace information"},
    {20, "unbuffered", VESK_PARAM_BOOL, false, 0, 1, 0,
     "Trace events as they arrive and flush each fwrite. Prints IT even when IS should be printed."},
    {21, "trace_zelbit64_vfp_full_width", VESK_PARAM_BOOL, false, 0, 1, 0,
     "Trace a write to an S or D register in Zelbit64 as a write to the corresponding V register"},
    {22, "instruction-count-is-per-target", VESK_PARAM_BOOL, false, 0, 1, 1,
     "If true (default) then the start-instruction-count and end-instruction-count parameters apply to individual "
     "targets separately. If false, all components start and stop tracing at once when the first component reaches "
     "the instruction count."},
    {23, "use_instr_cnt_as_timestamp", VESK_PARAM_BOOL, false, 0, 1, 0,
     "Use the instruction count as the timestamp instead of the simulation time"},
    {24, "use_inst_end_for_inst_counter", VESK_PARAM_BOOL, false, 0, 1, 0,
     "When using the instruction count as the timestamp, if true, increase the instruction count at INST_END instead "
     "of INST. When using the simulation time as the timestamp, this parameter has no effect"},
    {101, "trace_mmu", VESK_PARAM_BOOL, false, 0, 1, 1, "Trace mmu tablewalks and associated information."},
    {102, "trace_cache", VESK_PARAM_BOOL, false, 0, 1, 1, "Trace cache fills and evictions"},
    {103, "trace_dap", VESK_PARAM_BOOL, false, 0, 1, 1, "Trace accesses on the debug access port"},
    {104, "trace_loads_store_memtype", VESK_PARAM_BOOL, false, 0, 1, 0,
     "Show memory type information for core loads and stores"},
    {105, "trace_memory", VESK_PARAM_BOOL, false, 0, 1, 0, "Trace memory accesses just outside the core."},
    {106, "trace_spe", VESK_PARAM_BOOL, false, 0, 1, 1, "Trace SPE data written to memory."},
    {107, "trace_atomic", VESK_PARAM_BOOL, false, 0, 1, 1, "Trace memory update by atomic operation."},
    {108, "trace_bte", VESK_PARAM_BOOL, false, 0, 1, 1, "Trace opcode rejected by BTE."},
    {109, "trace_ete", VESK_PARAM_BOOL, false, 0, 1, 1, "Trace packets generated by the ETE."},
    {110, "trace_gpt", VESK_PARAM_BOOL, false, 0, 1, 1, "Trace packets generated by the GPT."},
    {111, "trace_hdbss", VESK_PARAM_BOOL, false, 0, 1, 1, "Trace packets generated by the HDBSS."},
    {201, "trace_gicv3", VESK_PARAM_BOOL, false, 0, 1, 1, "Trace GICv3 memory mapped accesses"},
    {202, "trace_gicv3_reads", VESK_PARAM_BOOL, false, 0, 1, 0, "Trace GICv3 memory mapped reads"},
    {203, "trace_gicv3_comms", VESK_PARAM_INT, false, 0, 7, 0,
     "Trace GICv3 communications between cores and distributor. Bitfield; 1 = trace CPU; 2 = trace RD0; 4 = trace "
     "internal"},
    {204, "trace_gicv3_its", VESK_PARAM_BOOL, false, 0, 1, 0, "Trace GICv3 ITS command execution"},
    {205, "trace_exception_reasons", VESK_PARAM_BOOL, false, 0, 1, 1,
     "Trace INFO_EXCEPTION_REASONS (M-class only so far)"},
};

struct Table
{
    Table()
    {
        for (uint32_t i = 0; i < ParameterCount; ++i) {
            const Row& row = Rows[i];
            records[i] = vadedi::VESKParameterInfo_t(row.id, row.name, row.type, row.description, row.runTime,
                                                     row.minimum, row.maximum, row.defaultValue, "");
        }
    }
    vadedi::VESKParameterInfo_t records[ParameterCount];
};

}  // namespace

const vadedi::VESKParameterInfo_t* parameterTable()
{
    static const Table table;
    return table.records;
}

}  // namespace korrin
