#pragma once

// The process-wide settings shared by every library of the process, under the name
// "GlobalData": the translator settings and the parameter log. Its size is part of the
// name's contract between the libraries.

#include "Framework/Components/Core/ParamsLogger.h"

namespace fab {

struct GlobalData
{
    // The plug-in manager also loads the alternative translator.
    bool useNewTranslator = false;
    // Set once translator parameters were given, "default" included.
    bool translatorParametersGiven = false;
    int translatorOptLevel = 7;
    ParamsLogger paramsLogger;
};

}  // namespace fab

namespace zav {

// The process's GlobalData, created by the first library that asks. This library's
// reference is taken on the first call and dropped when the library is unloaded.
fab::GlobalData* getGlobalData();

}  // namespace zav
