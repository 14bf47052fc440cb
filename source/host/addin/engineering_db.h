// The host's engineering database of substances: a small material library
// shipped with the host (gases, liquids, the further fluid kinds and solid
// materials with the property tables the solver reads), served through the
// database interface of project slot 320.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
// The names of the library's fluids (of every kind) and of its solid
// materials, in library order.
std::vector<std::string> FluidNames();
std::vector<std::string> SolidNames();
// The temperatures (K) that the property tables of the named gas or liquid
// span, from the lowest first argument to the highest last one; false for
// a fluid of another kind, one without tables or one the library lacks.
bool FluidTableTemperatures(const std::string& name, double* lowest, double* highest);
// A liquid added to the database for this process (a particle material
// that a study gives by its properties): its identifier, name, constants
// and tables by temperature ((K, value) rows, ascending). Its tables are
// handed out with every digit.
struct SAddedLiquid {
  std::wstring id;
  std::string name;
  double density = 0.0;
  double specificHeat = 0.0;
  std::vector<std::vector<double>> densityTable;
  std::vector<std::vector<double>> specificHeatTable;
};
// Adds the liquid (or replaces the one of its identifier); its identifier.
std::wstring AddLiquid(const SAddedLiquid& liquid);
// A new database object (one reference, the caller's).
ISubstanceDB* CreateSubstanceDB();

}  // namespace qvhost
