// The query point of the flow-parameter evaluators: where a value is
// wanted (a cell, a wall face, a cell seen from a face) and the caches of
// what the evaluators read there, so that a list of parameters evaluated
// at one place copies the cell state, the face values and the point once.
//
// A caller fills the place fields, clears the caches with Reset (or by
// hand), optionally preloads `point`, `U` or `Usurf`, then calls any
// evaluators in any order. Nothing here allocates.
#pragma once

#include <cstdint>

struct BRICK;
struct CV;
struct FACE_W;

// Largest state a region's cell may have, and a solid cell's.
inline constexpr int32_t FPAR_U_SIZE = 25;
inline constexpr int32_t FPAR_USOLID_SIZE = 3;

struct Vec3 {
  double x = 0.0, y = 0.0, z = 0.0;

  void set(double a, double b, double c) { x = a; y = b; z = c; }
  void copy(const double v[3]) { set(v[0], v[1], v[2]); }
  void div(double s) { x /= s; y /= s; z /= s; }
  double length() const;
};

struct SFpInfo {
  BRICK* brick = nullptr;
  CV* cv = nullptr;
  FACE_W* face = nullptr;
  double cvVolume = 0.0;
  uint8_t onSolid = 0;
  double fluidVolume = 0.0;
  uint8_t onFluid = 0;
  double area = 0.0;
  uint8_t onFace = 0;
  uint8_t onNeighbour = 0;
  double S[3] = {0.0, 0.0, 0.0};
  double cellShare = 1.0;
  uint8_t isVolume = 0;
  int32_t component = -1;
  double flowRate = 0.0;
  double value = 0.0;
  double vector[3] = {0.0, 0.0, 0.0};
  double point[3] = {0.0, 0.0, 0.0};
  double U[FPAR_U_SIZE] = {};
  double Usolid[FPAR_USOLID_SIZE] = {};
  double Usurf[2] = {0.0, 0.0};
  double* ub = nullptr;  // boundary state of the face's cell, or null
  // The wall value from the boundary values: the wall temperature first,
  // zeros after it, so that an evaluator reading any state position of a
  // wall sees 0 rather than memory beyond the value.
  double Ub[FPAR_U_SIZE] = {};
  double dir[3] = {0.0, 0.0, 0.0};
  uint8_t Umode = 0;  // 0 not loaded, 1 the copy in U, 2 the boundary values
  uint8_t UsolidLoaded = 0;
  uint8_t UsurfValid = 0;
  uint8_t pointValid = 0;
  uint8_t dirValid = 0;

  double* get_U();
  void LoadUb();
  double get_Usolid();
  double* GetPoint();
  // Clears the caches for a new place (the place fields stay).
  void Reset();
};

using fpar_eval_fn = double (*)(SFpInfo*);

// The region record of the place's cell, or null.
const struct SUBDOMAIN* fpar_region(const SFpInfo* p);
// 1 when the place's cell is fluid (has a region and is not solid).
bool fpar_is_fluid_cell(const CV* cv);
