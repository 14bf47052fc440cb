// One triangulated surface in the form the capture's brick queries need:
// double vertices, unit normals, edge-function rows, and the triangles of
// every base cell (the grid hash). The measures of a brick (how far the
// normals of its triangles spread, how far its surface departs from a
// plane) refine the mesh where the surface is curved or poorly resolved.
//
// Above 100000 triangles, or when set-up flag 4 asks for it, the map
// answers through a box tree over the triangles' boxes instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/geometry/c_hash_tables.h"

struct BRICK;

inline constexpr int32_t TRIANGLES_MAP_GRID_LIMIT = 100000;

// True when a map of n triangles with these set-up flags uses the box tree.
bool triangles_map_uses_tree(int64_t n, int32_t flags);

class TrianglesMap {
 public:
  // Takes n triangles (nine doubles each); the normals are recomputed.
  void Init(const double* triangles, int32_t n);
  // Builds the grid hash over the base cells (flag 1), or the box tree.
  bool Setup(int32_t flags);
  void Clear();

  bool UsesTree() const { return m_use_adt; }
  int32_t Count() const { return static_cast<int32_t>(m_normals.size() / 3); }
  const double* Normal(int32_t t) const { return &m_normals[3 * static_cast<size_t>(t)]; }

  // The triangles that meet the brick, in base-cell list order.
  const std::vector<int32_t>& BrickTriangles(const BRICK* brick);
  // The largest squared difference of two unit normals among the brick's
  // triangles; returns as soon as one exceeds `threshold`. 0 without
  // triangles.
  double NormalSpread(const BRICK* brick, double threshold);
  // The largest distance of the brick's clipped surface from the plane
  // through the surface's crossings with the brick edges; 0 when fewer
  // than two edges are cut.
  double SurfaceDeviation(const BRICK* brick);

  // The unit normal of a triangle, taken at its vertex whose edges are the
  // closest to a right angle; (1/3, 1/3, 1/3) for a degenerate one.
  static void CalcNormal(const double* triangle, double normal[3]);

 private:
  bool MeetsBox(int32_t t, const double box[6]) const;
  double PlaneDeviation(const BRICK* brick, const std::vector<int32_t>& list) const;
  int32_t BaseCellOf(const BRICK* brick) const;

  std::vector<double> m_triangles, m_normals, m_tr_matrixes;
  std::vector<int32_t> m_planes;               // dominant normal axis per triangle
  std::vector<std::vector<int32_t>> m_hash3d;  // triangles of each base cell
  std::vector<int32_t> m_list;
  bool m_ready = false;
  bool m_use_adt = false;
  TrianglesADT m_adt;
};
