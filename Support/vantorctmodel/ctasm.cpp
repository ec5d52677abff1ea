// ctasm SOURCE PROGRAM: assembles the text program SOURCE into the program file PROGRAM.

#include <fstream>
#include <iostream>
#include <sstream>

#include "Support/vantorctmodel/Program.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: ctasm SOURCE PROGRAM\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "ctasm: cannot open '" << argv[1] << "'\n";
        return 1;
    }
    std::ostringstream source;
    source << in.rdbuf();
    vantorct::ProgramImage image;
    std::string error;
    if (!vantorct::assemble(source.str(), image, error) || !vantorct::writeProgramFile(argv[2], image, error)) {
        std::cerr << "ctasm: " << argv[1] << ": " << error << "\n";
        return 1;
    }
    return 0;
}
