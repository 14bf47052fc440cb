// The project of a results file's folder, for the result verbs that bind
// it to the results library (kept apart from the library's binding, whose
// Windows names clash with the modelling kernel's).
#pragma once

#include <string>

struct IUnknown;

// The project in the folder with one reference for the caller, or null
// when the folder holds none or it cannot be opened.
IUnknown* OpenFolderProject(const std::string& folder);
