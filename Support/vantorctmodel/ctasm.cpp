// ctasm [-l LISTING] SOURCE PROGRAM: assembles the text program SOURCE into the program file
// PROGRAM, and with -l writes what became of each line into LISTING.

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "Support/vantorctmodel/Program.h"

namespace {

const char* const Help =
    "Usage: ctasm [-l LISTING] SOURCE PROGRAM\n"
    "Assembles SOURCE, a program in the text form of the script-driven cores' instruction\n"
    "set, into the program file PROGRAM, which the launcher loads into a core with\n"
    "-a INSTANCE=PROGRAM (the core's debug command LoadApp:).\n"
    "\n"
    "One statement a line; ';' or '//' start a comment, 'name:' defines a label.\n"
    "Directives: .org ADDRESS (a new segment), .entry LABEL (the start address; default the\n"
    "first segment's), .vectors LABEL (the vector base), .dword VALUE, ... (64-bit words),\n"
    ".ascii \"TEXT\" (its bytes) and .asciz \"TEXT\" (with a zero byte after them); a text\n"
    "may hold \\n \\r \\t \\0 \\\\ \\\" and \\xHH.\n"
    "\n"
    "-l LISTING writes a listing: for each line its address, the bytes it became (as\n"
    "little-endian words, up to 8 bytes a row), its number and text; then every label with\n"
    "its address, for breakpoints and memory reads.\n"
    "\n"
    "The instruction set, the program file format and an example: docs/ProcessorModelISA.md;\n"
    "the platform's memory map: docs/MemoryMap.md.\n"
    "\n"
    "Exit status: 0 when PROGRAM was written, 1 when SOURCE cannot be read or assembled or\n"
    "PROGRAM cannot be written (the message names the line), 2 for a bad command line.\n";

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << Help;
        return 0;
    }
    const char* listingPath = nullptr;
    if (argc == 5 && std::strcmp(argv[1], "-l") == 0) {
        listingPath = argv[2];
        argv += 2;
        argc -= 2;
    }
    if (argc != 3) {
        std::cerr << "usage: ctasm [-l LISTING] SOURCE PROGRAM (ctasm --help tells more)\n";
        return 2;
    }
    // A folder opens as a stream and reads as empty: it is named apart.
    struct stat status;
    if (::stat(argv[1], &status) == 0 && S_ISDIR(status.st_mode)) {
        std::cerr << "ctasm: '" << argv[1] << "' is a directory, not a source file\n";
        return 1;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "ctasm: cannot open '" << argv[1] << "'\n";
        return 1;
    }
    std::ostringstream source;
    source << in.rdbuf();
    vantorct::ProgramImage image;
    std::string error, listing;
    bool assembled = vantorct::assemble(source.str(), image, error, listingPath ? &listing : nullptr);
    if (assembled && image.segments.empty()) {
        assembled = false;
        error = "no instruction or data to assemble";
    }
    if (!assembled || !vantorct::writeProgramFile(argv[2], image, error)) {
        std::cerr << "ctasm: " << argv[1] << ": " << error << "\n";
        return 1;
    }
    if (listingPath) {
        std::ofstream out(listingPath, std::ios::binary);
        if (!(out << listing) || !out.flush()) {
            std::cerr << "ctasm: cannot write the listing '" << listingPath << "'\n";
            return 1;
        }
    }
    return 0;
}
