#pragma once

// Descriptions of the SystemC, TLM and PV-library installations that environment
// variables name, read from their version headers. Each function stores the major and
// minor number through the pointers when it finds them (a null pointer is skipped; both
// are left alone otherwise) and puts a missing variable, directory, file or macro into
// the text. None throws.

#include <string>

// "$SYSTEMC_HOME = " + directory + " (Version = " + major.minor.patch, then
// " <" + originator + ">" when there is one, then ")".
std::string GetSystemCVersion(int* major, int* minor);
// "$PVLIB_HOME = " + directory + " (Version = " + version, then "." + build when there
// is one, then ")".
std::string GetPVLibVersion(int* major, int* minor);
// "$TLM_HOME = " + directory + " (Version = " + major.minor.patch + ")", from TLM_HOME or
// else SYSTEMC_HOME; otherwise "$TLM_HOME = <" + the problems met, joined by ";", + ">".
std::string GetTLMVersion(int* major, int* minor);
// true when the file system reports status for `path` (a file or a directory).
bool exists(const char* path);
