// The catalogue of flow parameters: every quantity that a user can plot,
// probe, integrate or watch as a goal, with its display names, evaluator,
// unit kind, slot in the solver's parameter numbering, property flags and
// the GUID that identifies it for good in stored files.
//
// Five constant tables. The scalar, vector and two fraction tables end
// with a terminating record (null name); consumers walk them up to it and
// never use a stored count. The run-history table ends with a record of
// zeros.
#pragma once

#include <cstdint>

#include "common/flowpar/v_calc_params.h"

struct SFparDesc {
  const wchar_t* name;       // built-in English display name
  const wchar_t* shortName;  // column heads and compact lists
  fpar_eval_fn eval;
  int32_t unitKind;          // quantity slot of the project's unit settings
  int32_t slot;              // solver parameter number; -1 in terminators
  uint32_t flags;            // property switches (FPAR_F_*)
  const wchar_t* guid;       // 36 characters without braces, case as stored
  int32_t nameTextId;        // localized name, or -1
  int32_t shortTextId;       // nameTextId + 200, or -1
};

// Flag bits that the catalogue's consumers test.
inline constexpr uint32_t FPAR_F_SOLID = 0x2;        // defined in solid cells
inline constexpr uint32_t FPAR_F_FLUID = 0x4;        // defined in fluid cells
inline constexpr uint32_t FPAR_F_FACE = 0x8;         // defined on faces
inline constexpr uint32_t FPAR_F_TURBULENCE = 0x80;
inline constexpr uint32_t FPAR_F_COMPONENT = 0x200;  // a Cartesian or coordinate component
inline constexpr uint32_t FPAR_F_RADIATION = 0x2000;
inline constexpr uint32_t FPAR_F_MASS_FRACTION = 0x4000;
inline constexpr uint32_t FPAR_F_VOLUME_FRACTION = 0x8000;

extern const SFparDesc FparScalarTable[];
extern const SFparDesc FparVectorTable[];
extern const SFparDesc FparMassFractionTable[];
extern const SFparDesc FparVolumeFractionTable[];

// The run-history record form: a sample's value from the history records
// (six doubles each: mass, two values not read here, x, y, z momentum).
using hist_eval_fn = double (*)(const double* records, int32_t first, int32_t second);
struct SFparHistDesc {
  const char* name;
  hist_eval_fn eval;
  int32_t sw;
  int32_t zero;  // always 0
};
extern const SFparHistDesc FparHistoryTable[];

// Records of a catalogue table before its terminator.
int32_t fpar_table_count(const SFparDesc* table);

double hist_dm_m(const double* records, int32_t first, int32_t second);
double hist_Ispx1(const double* records, int32_t first, int32_t second);
double hist_Ix0(const double* records, int32_t first, int32_t second);
double hist_m0(const double* records, int32_t first, int32_t second);
double hist_m1(const double* records, int32_t first, int32_t second);
double hist_Ix1(const double* records, int32_t first, int32_t second);
double hist_Iy1(const double* records, int32_t first, int32_t second);
double hist_Iz1(const double* records, int32_t first, int32_t second);
