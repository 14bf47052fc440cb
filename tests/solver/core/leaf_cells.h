// One fluid cell per leaf brick of the box mesh, numbered in leaf order,
// with a-faces between face neighbours of any level and `values` values per
// cell; installed as CV_arr and Subdom (one subdomain) until the fixture
// ends. Rebuild() makes the cells of the mesh as it is now, after the old
// cells' arrays were released, as the solver does after an adaptation.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/runtime/m_alloc.h"
#include "blockfile/test_support.h"
#include "common/results/b_io_2005.h"
#include "solver/core/loop/3d_ref_unref_slv.h"
#include "solver/core/loop/c_mesh_status.h"
#include "support/box_mesh.h"

namespace coretest {

class LeafCells {
 public:
  explicit LeafCells(int values = 3) {
    records_.assign(1, SUBDOMAIN{});
    records_[0].n_total = records_[0].n_copied = values;
    Subdom = records_.data();
    nSubdom = 1;
  }
  ~LeafCells() {
    Release();
    Subdom = nullptr;
    nSubdom = 0;
  }
  LeafCells(const LeafCells&) = delete;
  LeafCells& operator=(const LeafCells&) = delete;

  SUBDOMAIN& record() { return records_[0]; }

  // Cells, numbers and faces of the current leaves (the old ones freed).
  void Rebuild() {
    Release();
    scan_mesh(
        [](BRICK* b, void* self) {
          static_cast<LeafCells*>(self)->AddCell(b);
          return 1;
        },
        this, SCAN_LEAVES);
    // The mesh core frees the table with the mesh: it is the tracked one.
    CV_arr = static_cast<CV**>(m_calloc(static_cast<uint32_t>(cells_.size() + 1), sizeof(CV*), mem__3d_brick__CV_arr));
    std::copy(cells_.begin(), cells_.end(), CV_arr);
    nCV_fluid = static_cast<int32_t>(cells_.size());
    MakeFaces();
  }
  // Values v, v+1, ... of a cell.
  static void fill(CV* cv, double v) {
    for (int32_t i = 0; i < cv->subdomain->n_total; ++i) cv->U[i] = v + i;
  }
  CV* cell_of(BRICK* b) { return &b->cv[0]; }

 private:
  void AddCell(BRICK* b) {
    b->cv = static_cast<CV*>(m_calloc(1, sizeof(CV), mem__3d_brick__brick_cv));
    b->n_cv = b->n_fluid = 1;
    CV& cv = b->cv[0];
    cv.number = cv.id = static_cast<int32_t>(cells_.size());
    cv.partial = -1;
    cv.brick = b;
    cv.subdomain = &records_[0];
    cv.U = static_cast<double*>(m_calloc(records_[0].n_total, sizeof(double), mem__3d_brick__brick_cv));
    cv.Us = static_cast<double*>(m_calloc(records_[0].n_copied, sizeof(double), mem__3d_brick__brick_cv));
    cells_.push_back(&cv);
  }

  // An a-face for every pair of face neighbours, made from the finer (or,
  // between equals, the lower) side.
  void MakeFaces() {
    std::vector<std::vector<std::vector<FACE_A*>>> by_side(cells_.size(), std::vector<std::vector<FACE_A*>>(6));
    for (CV* cv : cells_) {
      int32_t key[24];
      testsupport::brick_key(cv->brick, key);
      for (int side = 0; side < 6; ++side) {
        BRICK* across[4];
        if (find_face_neighbours(cv->brick, key, side, across) != 1) continue;
        BRICK* n = across[0];
        if (n->cv == nullptr || (n->level == cv->brick->level && side % 2 == 0)) continue;
        faces_.push_back(side % 2 == 1 ? FACE_A{cv, &n->cv[0]} : FACE_A{&n->cv[0], cv});
        by_side[cv->number][side].push_back(&faces_.back());
        by_side[n->cv[0].number][side ^ 1].push_back(&faces_.back());
      }
    }
    for (CV* cv : cells_) {
      size_t total = 0;
      for (int side = 0; side < 6; ++side) total += by_side[cv->number][side].size();
      cv->fa = static_cast<FACE_A**>(m_calloc(static_cast<uint32_t>(total + 1), sizeof(FACE_A*), mem__3d_brick__brick_cv));
      uint8_t at = 0;
      for (int side = 0; side < 6; ++side) {
        cv->side_start[side] = at;
        for (FACE_A* f : by_side[cv->number][side]) cv->fa[at++] = f;
      }
      cv->side_start[6] = at;
    }
  }

  void Release() {
    scan_mesh(
        [](BRICK* b, void*) {
          free_brick_cvs(b);
          return 1;
        },
        nullptr, SCAN_ALL);
    cells_.clear();
    faces_.clear();
    free_CV_arr();
    nCV_fluid = nCV_solid = 0;
  }

  std::vector<SUBDOMAIN> records_;
  std::vector<CV*> cells_;
  std::deque<FACE_A> faces_;  // stable addresses
};

// A row of nx unit base bricks (level 3 room) with leaf cells, and the
// solver's split of a leaf; the snapshot, the cells and the mesh are
// released after each test.
class AdaptTest : public testsupport::LogTest {
 protected:
  void Build(int32_t nx) {
    ASSERT_TRUE(testsupport::build_unit_box_mesh(nx, 1, 1, 3));
    cells_ = std::make_unique<LeafCells>();
    cells_->Rebuild();
  }
  void TearDown() override {
    MeshAdaptStatus.Free();
    cells_.reset();
    testsupport::free_box_mesh();
    ref_unref_reset();
    I_arr[8] = 0;
    LogTest::TearDown();
  }
  // The children count one adaptation more than the leaf.
  static void split(BRICK* leaf) {
    free_brick_cvs(leaf);
    ASSERT_TRUE(testsupport::refine(leaf));
    for (int c = 0; c < 8; ++c) {
      leaf->next[c].refinements = static_cast<int8_t>(leaf->refinements + 1);
      leaf->next[c].state = BRICK_FLUID;
    }
  }
  // Merges a parent's children the way the solver's merge pass does.
  static void merge(BRICK* parent) {
    RefinementThreshold = 1.0;
    UnrefinementThreshold = 0.5;
    for (int c = 0; c < 8; ++c) parent->next[c].criterion = 0.1;
    parent->criterion = 0.2;
    unrefinement();
    ASSERT_EQ(parent->next, nullptr);
  }
  std::unique_ptr<LeafCells> cells_;
};

}  // namespace coretest
