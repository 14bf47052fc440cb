// What the result verbs of `tevlor` share as clients of the results
// library: points and parameter names as the user gives them, and one
// private instance of the library with a file loaded into it.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/flowpar/fpar_catalogue.h"
#include "common/geometry/c_tmp_dll.h"
#include "host/cli/library_reports.h"
#include "host/cli/tevlor_args.h"
#include "platform/win/dynlib.h"

namespace tevlor {

// The catalogue row of a parameter named by its name or short name in any
// case, or null.
const SFparDesc* FindParameter(const std::string& name);
// The SI unit of the values of a quantity slot of the project's unit
// settings ("Pa" for 14), empty for a pure number or an unknown slot.
std::string UnitOfSlot(int32_t slot);
// The SI unit of a catalogue parameter's values ("Pa"), empty for a pure
// number.
std::string UnitOf(const SFparDesc& row);
// "NAME [UNIT]", "NAME [-]" for a pure number: a column's heading.
std::string Labelled(const std::string& name, const std::string& unit);
// The GUID text of a named parameter; false, with "unknown parameter", the
// name and the closest names in *reason, when the catalogue has no such row.
bool ParameterGuid(const std::string& name, std::u16string* guid, std::string* reason);
// The rows and GUID texts of named parameters, in order; false at the first
// unknown name, as ParameterGuid says.
bool ParameterRows(const std::vector<std::string>& names, std::vector<const SFparDesc*>* rows,
                   std::vector<std::u16string>* guids, std::string* reason);

// The absolute path of the file a verb was given; empty, with "no file"
// said on standard error, when there is no such regular file.
std::filesystem::path ExistingFile(const std::string& given);
// `bound` as it is; when false, says on standard error that the results
// library cannot be loaded.
bool LibraryBound(bool bound);

// The computational domain's box of the results loaded in a library
// (x min, x max, y min, y max, z min, z max, in metres); false when the
// library gives none.
class CResultsLibrary;
bool DomainBox(const CResultsLibrary& library, double box[6]);
// "x A .. B, y C .. D, z E .. F m": the box as a request outside it is told.
std::string DomainBoxText(const double box[6]);
// Whether the boxes share a point (touching counts).
bool BoxesMeet(const double a[6], const double b[6]);

// A private copy of the library, initialised; Load works in the file's
// folder so that the library's depository lands beside the file.
class CResultsLibrary {
 public:
  bool Bind();
  // Loads the file; when it cannot, says so on standard error naming it as
  // `shown` (the path itself when empty).
  bool Load(const std::string& path, const std::string& shown = {});
  template <class F>
  F Find(const char* name) const {
    return reinterpret_cast<F>(GetProcAddress(m_dll.Handle(), name));
  }
  ~CResultsLibrary();

 private:
  bool LoadQuietly(const std::string& path);
  CTmpDll m_dll;
  bool m_bound = false;
};

}  // namespace tevlor
