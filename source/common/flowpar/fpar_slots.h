// The solver's slot table: for each parameter slot that the solver can
// evaluate (the catalogue's slots for field parameters, 200 to 245 for the
// integrands of surface and volume goals), its evaluator, the places where
// it is defined and whether it is a vector. It is the default table of
// every query list. The component aliases say which slots are components
// of a vector slot, so that a component can be read from the vector entry.
#pragma once

#include <cstdint>

#include "common/flowpar/v_calc_params.h"

// Places where a slot is evaluated.
inline constexpr uint32_t SLOT_SOLID = 0x1;           // solid cells, with conduction in solids
inline constexpr uint32_t SLOT_FLUID = 0x2;           // fluid cells
inline constexpr uint32_t SLOT_MARKED_FLUID = 0x4;    // also fluid cells of marked geometries
inline constexpr uint32_t SLOT_WALL = 0x8;            // wall faces that are not interfaces
inline constexpr uint32_t SLOT_OPENING = 0x10;        // inlets and outlets
inline constexpr uint32_t SLOT_POINT_FLUID = 0x20;    // fluid cells met by a surface point
inline constexpr uint32_t SLOT_POINT_SOLID = 0x40;    // solid cells met by a surface point
inline constexpr uint32_t SLOT_FACE_SOLID = 0x80;     // the solid cell next to a face
inline constexpr uint32_t SLOT_MARKED_SOLID = 0x100;  // also solid cells of marked geometries
inline constexpr uint32_t SLOT_INTERFACE = 0x200;     // fluid-solid faces of type class b

struct SFparSlot {
  int32_t slot;
  int32_t component;  // -1, or the species number handed to the evaluator
  uint32_t mask;
  fpar_eval_fn eval;
  int32_t isVector;   // 1: the evaluator fills `vector` and `value`
};

struct SFparAlias {
  int32_t slot;
  int32_t component;  // -2 for a slot without alias or a base slot, -1 for a force base
  int32_t baseSlot;   // -1 for a slot without alias
};

// Entries of the per-slot alias array that the run builds.
inline constexpr int32_t FPAR_SLOT_COUNT = 246;

extern const SFparSlot FparSlotTable[];    // ends with slot -1
extern const SFparAlias FparAliasList[];   // ends with slot -1

// The first slot-table record of `slot`, or null.
const SFparSlot* fpar_find_slot(int32_t slot);
// Fills `out` (FPAR_SLOT_COUNT records, indexed by slot) from the alias
// list; unset records are (slot, -2, -1).
void fpar_build_alias_array(SFparAlias* out);
