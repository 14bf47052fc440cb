// A box mesh of fluid cells, one per leaf brick, with chosen base bricks
// refined once: a-faces between every pair of leaves whose sides touch
// (a coarse cell gets four faces on a side it shares with refined
// neighbours, in their child order). The cells are numbered by the
// solver's own octree numbering; structures are released on destruction.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/cv_geom_init.h"
#include "support/box_mesh.h"

namespace coretest {

class RefinedCells {
 public:
  RefinedCells(const int32_t n[3], const std::vector<std::array<int32_t, 3>>& refined) {
    testsupport::SBoxMeshSetup mesh;
    for (int a = 0; a < 3; ++a) {
      mesh.n[a] = n[a];
      mesh.box[2 * a + 1] = n[a];
    }
    mesh.level = 1;
    EXPECT_TRUE(testsupport::build_box_mesh(mesh));
    for (const auto& p : refined) EXPECT_TRUE(testsupport::refine(testsupport::box_brick(p[0], p[1], p[2])));
    record_.index = 0;
    for (int32_t k = 0; k < n[2]; ++k)
      for (int32_t j = 0; j < n[1]; ++j)
        for (int32_t i = 0; i < n[0]; ++i) CollectLeaves(base_brick(i, j, k));
    MakeFaces();
    nFCV = static_cast<int32_t>(leaves_.size());
    Subdom = &record_;
    nSubdom = 1;
    pFCV = nullptr;
    EXPECT_EQ(numerate_fluid_cvs(), 1);
  }
  ~RefinedCells() {
    free_MatB();
    free_kB_kDB();
    free_kA_kDA();
    free_jGr_all();
    m_free(&pFCV), CellTable = nullptr, nCellTable = 0;
    nFCV = 0;
    Subdom = nullptr;
    nSubdom = 0;
    testsupport::free_box_mesh();
  }
  RefinedCells(const RefinedCells&) = delete;
  RefinedCells& operator=(const RefinedCells&) = delete;

  // The cell of base brick (i, j, k), or of its child c when refined.
  CV* cell(int32_t i, int32_t j, int32_t k, int c = -1) {
    BRICK* b = base_brick(i, j, k);
    return c < 0 ? &b->cv[0] : &b->next[c].cv[0];
  }
  int32_t id(int32_t i, int32_t j, int32_t k, int c = -1) { return cell(i, j, k, c)->id; }

 private:
  void CollectLeaves(BRICK* b) {
    if (!b->is_leaf()) {
      for (int c = 0; c < 8; ++c) CollectLeaves(&b->next[c]);
      return;
    }
    b->state = BRICK_FLUID;
    b->cv = static_cast<CV*>(m_calloc(1, sizeof(CV), mem__3d_brick__brick_cv));
    b->n_cv = b->n_fluid = 1;
    CV& cv = b->cv[0];
    cv.number = static_cast<int32_t>(leaves_.size());
    cv.partial = -1;
    cv.brick = b;
    cv.subdomain = &record_;
    cv.U = static_cast<double*>(m_calloc(8, sizeof(double), mem__3d_brick__brick_cv));
    cv.Us = static_cast<double*>(m_calloc(8, sizeof(double), mem__3d_brick__brick_cv));
    leaves_.push_back(b);
  }

  // Do the sides of a (low) and b (high) touch across axis `axis`?
  static bool touch(const BRICK* a, const BRICK* b, int axis) {
    if (a->position(axis) + a->extent() != b->position(axis)) return false;
    for (int o = 0; o < 3; ++o)
      if (o != axis && (a->position(o) >= b->position(o) + b->extent() || b->position(o) >= a->position(o) + a->extent()))
        return false;
    return true;
  }
  // Child order of a neighbour on a side: z, then y, then x.
  static bool before(const FACE_A* f, const FACE_A* g, int high) {
    const BRICK* a = (high ? f->cv1 : f->cv0)->brick;
    const BRICK* b = (high ? g->cv1 : g->cv0)->brick;
    return std::make_tuple(a->iz, a->iy, a->ix) < std::make_tuple(b->iz, b->iy, b->ix);
  }

  void MakeFaces() {
    std::vector<std::pair<BRICK*, BRICK*>> pairs[3];
    for (int a = 0; a < 3; ++a)
      for (BRICK* lo : leaves_)
        for (BRICK* hi : leaves_)
          if (touch(lo, hi, a)) pairs[a].push_back({lo, hi});
    const size_t total = pairs[0].size() + pairs[1].size() + pairs[2].size();
    Fa_fluid.faces = static_cast<FACE_A*>(m_calloc(static_cast<uint32_t>(total) + 1, sizeof(FACE_A), mem__3d_brick__brick_cv));
    Fa_fluid.count = static_cast<int32_t>(total);
    std::vector<std::vector<FACE_A*>> by_side(leaves_.size() * 6);
    int32_t f = 0;
    for (int a = 0; a < 3; ++a) {
      Fa_fluid.start[a] = f;
      for (auto [lo, hi] : pairs[a]) {
        FACE_A* face = &Fa_fluid.faces[f++];
        face->cv0 = &lo->cv[0];
        face->cv1 = &hi->cv[0];
        by_side[face->cv0->number * 6 + 2 * a + 1].push_back(face);
        by_side[face->cv1->number * 6 + 2 * a].push_back(face);
      }
    }
    for (BRICK* b : leaves_) {
      CV* cv = &b->cv[0];
      std::vector<FACE_A*> list;
      for (int s = 0; s < 6; ++s) {
        auto& side = by_side[cv->number * 6 + s];
        std::sort(side.begin(), side.end(), [s](const FACE_A* x, const FACE_A* y) { return before(x, y, s % 2); });
        cv->side_start[s] = static_cast<uint8_t>(list.size());
        list.insert(list.end(), side.begin(), side.end());
      }
      cv->side_start[6] = static_cast<uint8_t>(list.size());
      cv->fa = static_cast<FACE_A**>(m_calloc(static_cast<uint32_t>(list.size()) + 1, sizeof(FACE_A*), mem__3d_brick__brick_cv));
      std::copy(list.begin(), list.end(), cv->fa);
    }
  }

  SUBDOMAIN record_{};
  std::vector<BRICK*> leaves_;
};

}  // namespace coretest
