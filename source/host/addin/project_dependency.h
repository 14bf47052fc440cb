// The add-in's dependency data objects: the object that hands one
// dependency of "project.json" (a constant, a table by a coordinate, the
// time or a goal, or a formula) to the solver's model intake.
#pragma once

#include "host/addin/project_file.h"
#include "hostapi/IQVDependency.h"

namespace qvhost {

// A new object (one reference, the caller's) answering from the dependency's
// record in the project file.
IQVDependency* CreateDependencyObject(const SDependencyRecord& record);

// The object of the project's dependency with this name, or null.
IQVDependency* FindDependencyObject(const SProjectFile& project, const std::string& name);

}  // namespace qvhost
