// Started by the host-service tests from a copy placed elsewhere: writes to the file
// named by its argument what the executable-location services report, each result
// code followed by its directory, one per line.
#include "Framework/Base/Host/DynLib.h"

#include <unistd.h>

#include <fstream>

namespace {

void anchorInExecutable() {}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    std::ofstream out(argv[1]);
    // Away from the start directory, so that a name relative to it would mislead.
    if (chdir("/") != 0)
        return 3;
    std::string executableDir;
    std::string symbolDir;
    const int executableResult = fab::GetExecutableDir(executableDir);
    const int symbolResult = fab::GetSymbolDir(reinterpret_cast<void*>(&anchorInExecutable), symbolDir);
    out << executableResult << '\n' << executableDir << '\n' << symbolResult << '\n' << symbolDir << '\n';
    return out ? 0 : 1;
}
