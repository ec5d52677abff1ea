// A library that is no copy of ours but carries a note of the gate's name and type, whose
// slot lies far outside the library: a copy that joins the gate must not follow it.

#include "Framework/Base/Threads/ForkGate.h"

#define PLANTED_LAYOUT 3
static_assert(fab::fork_notes::Gate::Layout == PLANTED_LAYOUT, "the note is typed by the gate's layout");

asm(".pushsection .note.planted,\"a\",@note\n"
    ".balign 4\n"
    ".long 8\n"
    ".long 4\n"
    ".long 3\n"
    ".asciz \"Halvane\"\n"
    ".long 0x7ff00000\n"
    ".popsection\n");
