#pragma once

// The plug-ins linked into the model library, named in a plug-in list as
// "<<internal><NAME>>".

#include <string>

#include "Framework/Debug/CAInterface.h"

namespace fab {

// A plug-in's entry function, the shape of a library's GetCAInterface.
using PluginEntryFunction = vadedi::CAInterface* (*)();

// Null when no built-in plug-in has that name.
PluginEntryFunction findBuiltInPlugin(const std::string& name);

inline bool isBuiltInPlugin(const std::string& name)
{
    return findBuiltInPlugin(name) != nullptr;
}

}  // namespace fab
