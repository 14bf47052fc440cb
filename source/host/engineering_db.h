// The host's engineering database of substances: a small material library
// shipped with the host (gases, liquids, the further fluid kinds and solid
// materials with the property tables the solver reads), served through the
// database interface of project slot 320.
#pragma once

#include <cstdint>
#include <string>

struct ISubstanceDB;

namespace qvhost {

inline constexpr int32_t kFluidKindGas = 0;
inline constexpr int32_t kFluidKindLiquid = 100;
inline constexpr int32_t kFluidKindNonNewtonian = 400;
inline constexpr int32_t kFluidKindRealFluid = 500;
inline constexpr int32_t kFluidKindCompressibleLiquid = 600;
inline constexpr int32_t kFluidKindUnknown = -1;

// The kind of the named fluid, or kFluidKindUnknown when the library has no
// fluid of that name.
int32_t FluidKindOf(const std::string& name);
// The identifier of the named fluid; empty when the library has none.
std::wstring FluidIdOf(const std::string& name);
// The identifier of the named solid material; empty when the library has
// none.
std::wstring SolidIdOf(const std::string& name);
// A new database object (one reference, the caller's).
ISubstanceDB* CreateSubstanceDB();

}  // namespace qvhost
