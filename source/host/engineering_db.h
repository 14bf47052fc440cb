// The host's engineering database of substances, as far as the project
// needs it to describe its fluid: which substances are gases and which are
// liquids. The property tables that the solver reads are not part of it
// yet.
#pragma once

#include <cstdint>
#include <string>

namespace qvhost {

inline constexpr int32_t kFluidKindGas = 0;
inline constexpr int32_t kFluidKindLiquid = 100;
inline constexpr int32_t kFluidKindUnknown = -1;

// The kind of the named substance (case as in the database), or
// kFluidKindUnknown when the database has no such fluid.
int32_t FluidKindOf(const std::string& name);

}  // namespace qvhost
