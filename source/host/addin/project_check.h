// The project check against the engineering database and the ranges of
// physical values: what a project file can be read with, but no run can
// use. The project refuses it when it is opened, so that `tevlor info`,
// mesh, solve and run stop before any work.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qvhost {

struct SProjectFile;

// False with "FIELD: what is wrong" in `error` when the project names a
// fluid or a solid material that the engineering database lacks, or gives
// a temperature, pressure, density, velocity or flow rate outside its
// range: a fluid's temperatures within its property tables where it has
// them, the rest within plainly physical bounds.
bool CheckProjectValues(const SProjectFile& project, std::string* error);


}  // namespace qvhost
