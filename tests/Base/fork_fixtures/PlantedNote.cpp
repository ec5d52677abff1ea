// A library that is no copy of ours but carries a note of the gate's name and type, whose
// slot lies far outside the library: a copy that joins the gate must not follow it.

#include "Framework/Base/Threads/ForkGate.h"

namespace {

// Never called: it only carries the note, typed by the gate's computed layout word, which a
// top-level asm cannot take.
__attribute__((used, noinline)) void carryPlantedNote()
{
    asm volatile(".pushsection .note.planted,\"a\",@note\n"
                 ".balign 4\n"
                 ".long 8\n"
                 ".long 4\n"
                 ".long %c0\n"
                 ".asciz \"Halvane\"\n"
                 ".long 0x7ff00000\n"
                 ".popsection\n" ::"i"(fab::fork_notes::Gate::Layout));
}

}  // namespace
