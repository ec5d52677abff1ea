#pragma once

// The factories of the architecture-message trace: the plain one, with the plug-in's six
// parameters, and the "UnpredArchMsg" preset, which only publishes "enable" and keeps
// the messages tagged UNPREDICTABLE. Both are static objects; Release does nothing.

#include "Framework/Debug/CAInterface.h"

vadedi::CAInterface* ArchMsgTrace_GetCAInterface();
vadedi::CAInterface* UnpredArchMsg_GetCAInterface();
