#pragma once

// An enclave program that prints the digits 0 to 9, a line each, over and over, on the
// enclave's UART (whose untimed FIFOs send each character as it is written): a run whose
// UART file grows simulates, and a run's text is its length of that pattern.

#include <string>

#include "HostRun.h"

inline const char* const TickProgram = R"(        .org 0x30000000
start:  mov r1, #0x50090000
        mov r2, #0x301
        st4 r2, [r1, #0x30]
        mov r3, #0x30
        mov r4, #0x0A
again:  st4 r3, [r1]
        st4 r4, [r1]
        add r3, r3, #1
        cmp r3, #0x3A
        bne again
        mov r3, #0x30
        b again
)";

// The launcher's words for the tick program in `folder`, without terminals or window;
// `arguments` follow.
inline std::string tickProgramWords(const Scratch& folder, const std::string& arguments)
{
    const std::string program = assembledProgram(folder, "tick", TickProgram);
    EXPECT_FALSE(program.empty());
    return "-a " + program + " -C se.secenc_terminal.start_telnet=0 -C disable_visualisation=1 " + arguments;
}

// The launcher's words for the instruction trace of `build` into `file`.
inline std::string tracedInto(const std::string& file, LauncherBuild build)
{
    return "--plugin " + traceLibrary(build) + " -C TRACE.libKorrinTrace.trace-file=" + file;
}
