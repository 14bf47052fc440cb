// A box of fluid cells with the boundary rows and per-opening arrays of the
// boundary numerics held by the fixture: fw_U rows of 8 values per w-face,
// and per opening InletBC, hwn_fo, Uwn_fo, WType_fo_orig and a p_fo row of
// one value. Cells have density 1.2 for the pressure equation; dt = 0.5.
// With `octree_numbering` the cells are numbered as the solver numbers
// them (as the multigrid needs), else in base-brick order.
#pragma once

#include <memory>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_press_matrix.h"
#include "solver/core/box_cells.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/cv_geom_init.h"

namespace coretest {

class OpeningBox {
 public:
  explicit OpeningBox(const SBoxCellsSetup& s, bool octree_numbering = false)
      : mesh_(std::make_unique<BoxCells>(s)), renumbered_(octree_numbering) {
    if (renumbered_) {
      pFCV = nullptr;  // the fixture's own list is not the allocator's
      EXPECT_EQ(numerate_fluid_cvs(), 1);
    }
    density_.assign(nFCV, 1.2);
    PressureDensity = density_.data();
    TimeStep = 0.5;
    rows_.assign(nFw_total, std::vector<double>(8, 0.0));
    for (auto& r : rows_) fw_rows_.push_back(r.data());
    fw_U = fw_rows_.data();
    const auto n = static_cast<size_t>(Face_fo.count);
    inlet_.assign(n, 0);
    hwn_.assign(n, 0.0);
    uwn_.assign(n, 0.0);
    orig_.assign(n, 0);
    p_rows_.assign(n, std::vector<double>(1, 0.0));
    for (auto& r : p_rows_) p_ptrs_.push_back(r.data());
    for (size_t o = 0; o < n; ++o) orig_[o] = fw_WType[Face_fo.faces[o]->fid];
    InletBC = inlet_.data();
    hwn_fo = hwn_.data();
    Uwn_fo = uwn_.data();
    WType_fo_orig = orig_.data();
    p_fo = p_ptrs_.data();
  }
  ~OpeningBox() {
    fw_U = p_fo = nullptr;
    InletBC = nullptr;
    hwn_fo = Uwn_fo = PressureDensity = nullptr;
    WType_fo_orig = nullptr;
    TimeStep = 0.0;
    if (renumbered_) m_free(&pFCV), CellTable = nullptr, nCellTable = 0;
  }
  OpeningBox(const OpeningBox&) = delete;
  OpeningBox& operator=(const OpeningBox&) = delete;

  SUBDOMAIN& record(int g = 0) { return mesh_->record(g); }
  // The opening slot of the first opening on brick side `side` (0 x-, 1 x+, ...).
  static int32_t slot(int side) {
    for (int32_t o = 0; o < Face_fo.count; ++o)
      if (Face_fo.faces[o]->get_brick_side() == side) return o;
    return -1;
  }
  static FACE_W* face(int32_t o) { return Face_fo.faces[o]; }
  double* fw_row(int32_t o) { return rows_[face(o)->fid].data(); }
  double& uwn(int32_t o) { return uwn_[o]; }
  uint8_t& inlet(int32_t o) { return inlet_[o]; }
  double& p_fo0(int32_t o) { return p_rows_[o][0]; }
  int8_t& setup_code(int32_t o) { return orig_[o]; }

 private:
  std::unique_ptr<BoxCells> mesh_;
  bool renumbered_;
  std::vector<double> density_, hwn_, uwn_;
  std::vector<std::vector<double>> rows_, p_rows_;
  std::vector<double*> fw_rows_, p_ptrs_;
  std::vector<uint8_t> inlet_;
  std::vector<int8_t> orig_;
};

}  // namespace coretest
