// The binding of the 3-D viewer toolkit: its library is loaded from the
// installation's bin folder by name at the first export and its one entry
// is bound then; nothing is looked for anywhere else.
#pragma once

#include <string>

#include "hostapi/EModelToolkit.h"

// The toolkit's creation entry, or null when the library is not installed
// or lacks the entry (the attempt is made again at the next export).
EModelToolkitCreateFunction BindEModelToolkit();

namespace qv::testing {
// Binds the toolkit from this absolute path instead of the bin folder;
// an empty path returns to the bin folder. Releases an earlier binding.
void UseEModelToolkitLibrary(const std::string& absolutePath);
}  // namespace qv::testing
