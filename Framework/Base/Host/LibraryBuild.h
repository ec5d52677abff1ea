#pragma once

// The build a library says it is of: the 32-bit word of an ELF note named "Halvane" of type
// HALVANE_BUILD_NOTE_TYPE, which each library of ours carries (HALVANE_BUILD_NOTE). It is read
// from the file before the loader runs any of the library's code, or from a loaded object's
// mapped notes. The copies' other note, of the same name, is typed by the fork gate's layout
// word, which the gate's header keeps clear of this type.

#include <cstdint>

#define HALVANE_BUILD_NOTE_TYPE 0x48424c44
#define HALVANE_BUILD_NOTE_TEXT(x) #x
#define HALVANE_BUILD_NOTE_WORD(x) HALVANE_BUILD_NOTE_TEXT(x)

// The note of build `build` (a number, or a macro of one), in a section of its own: at file scope.
#define HALVANE_BUILD_NOTE(build)                                                                                   \
    asm(".pushsection .note.halvane.build,\"a\",@note\n"                                                            \
        ".balign 4\n"                                                                                                \
        ".long 8\n"                                                                                                  \
        ".long 4\n"                                                                                                  \
        ".long " HALVANE_BUILD_NOTE_WORD(HALVANE_BUILD_NOTE_TYPE) "\n"                                               \
        ".asciz \"Halvane\"\n"                                                                                       \
        ".long " HALVANE_BUILD_NOTE_WORD(build) "\n"                                                              \
        ".popsection\n")

namespace fab {

// true and `build` set where the regular file open at `descriptor`, an ELF file of this
// process's class and byte order, carries the note: in a note segment of its program headers,
// else (a linker that left it out of them) in a note section. false for anything else: a file
// that carries none, one that cannot be read as such. Reads in pieces of a bounded size and
// bounds every sum by the file's size; a file whose headers or notes go past the bounds of a
// real library reads as carrying none.
bool buildNoteOfFile(int descriptor, uint32_t& build);

// Whether the regular file open at `descriptor`, an ELF file of this process's class, names
// $ORIGIN in its run paths or needed libraries: the loader expands it to the folder of the
// name it was handed. Read within the file's bounds, as the note is; false for a file that
// cannot be read so.
bool asksForOrigin(int descriptor);

// true and `build` set where the loaded object `handle` (a handle of the loader's) carries the
// note in a note segment that lies in the file-backed part of one of its loaded segments.
bool buildNoteOfLoaded(void* handle, uint32_t& build);

} // namespace fab
