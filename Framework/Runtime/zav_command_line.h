#pragma once
// The model library's side of the launcher's interface.

#include "Framework/Runtime/zav_command_line_if.h"

namespace zav {

// The one object behind "zav.CommandLine", offered with the broker.
CommandLineInterface* launcherCommandLine();

}  // namespace zav
