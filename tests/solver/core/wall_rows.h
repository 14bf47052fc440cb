// A row of n fluid cells of 1 m along x (periodic along x when asked)
// whose y sides are real walls with a given temperature (code -1) and
// whose other sides are plain walls, with the wall-layer rows p_frw of the
// real walls (edge speed 2 m/s along +x, edge temperature 290 K, density
// 1.2), the boundary rows fw_U (wall temperature 300 K) and cells of air
// moving at 2 m/s. The faces' connection tables are the test's to link.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "blockfile/test_support.h"
#include "common/mesh/3d_brick.h"
#include "solver/core/box_cells.h"
#include "solver/core/flow/c_init_cond.h"

namespace coretest {

class WallRows : public testsupport::LogTest {
 protected:
  static constexpr int kSlotT = 6;

  void Build(int32_t n, bool periodic) {
    SBoxCellsSetup s;
    s.n[0] = n;
    s.periodic[0] = periodic ? 1 : 0;
    s.side_type[0] = s.side_type[1] = 0;
    s.side_type[2] = s.side_type[3] = -1;
    s.side_type[4] = s.side_type[5] = 0;
    s.values = 12;
    cells_ = std::make_unique<BoxCells>(s);
    cells_->record().slot_T = kSlotT;
    cells_->record().MWS = 1.0;
    for (int32_t i = 0; i < nFCV; ++i) {
      double* U = pFCV[i]->U;
      U[1] = 2.4;
      U[4] = 1.2;
      U[kSlotT - 1] = 1.8e-5;
      U[kSlotT] = 295.0;
      U[kSlotT + 1] = 1005.0;
      U[kSlotT + 2] = 0.7;
    }
    rows_.assign(static_cast<size_t>(Face_frw.count), std::vector<double>(19, 0.0));
    for (auto& r : rows_) {
      r[0] = 2.0;
      r[1] = 290.0;
      r[6] = 2.4;
      r[12] = 1.2;
      rows_ptr_.push_back(r.data());
    }
    p_frw = rows_ptr_.data();
    bc_.assign(static_cast<size_t>(nFw_total), std::vector<double>(8, 0.0));
    for (auto& r : bc_) {
      r[0] = 300.0;
      bc_ptr_.push_back(r.data());
    }
    fw_U = bc_ptr_.data();
    links_.reserve(static_cast<size_t>(nFw_total));
  }
  void TearDown() override {
    p_frw = nullptr;
    fw_U = nullptr;
    for (int32_t fid = 0; fid < nFw_total; ++fid) {  // the links are the test's own
      Fw_total[fid].nb_fw = nullptr;
      Fw_total[fid].n_nb = 0;
    }
    cells_.reset();
    LogTest::TearDown();
  }
  // The w-face of cell i on domain side `side`.
  static FACE_W* side_face(int32_t i, int side) {
    const CV* c = pFCV[i];
    for (int k = 0; k < c->n_fw; ++k)
      if (c->fw[k]->get_brick_side() == side) return c->fw[k];
    return nullptr;
  }
  void Link(FACE_W* f, std::vector<FACE_W*> nb) {
    links_.push_back(std::move(nb));
    f->nb_fw = links_.back().data();
    f->n_nb = static_cast<int8_t>(links_.back().size());
  }
  // Links the faces of one side along x: each to its neighbours, the end
  // faces to the x end walls, or round the periodic bound.
  void LinkAlong(int side) {
    const int32_t n = nFCV;
    for (int32_t i = 0; i < n; ++i) {
      const bool periodic = side_face(0, 0) == nullptr;
      FACE_W* before = i > 0 ? side_face(i - 1, side) : (periodic ? side_face(n - 1, side) : side_face(0, 0));
      FACE_W* after = i + 1 < n ? side_face(i + 1, side) : (periodic ? side_face(0, side) : side_face(n - 1, 1));
      Link(side_face(i, side), {before, after});
    }
  }
  // The wall-layer row of a real wall face.
  static double* row(const FACE_W* f) { return p_frw[Face_frw.fid_map[f->fid]]; }

  std::unique_ptr<BoxCells> cells_;
  std::vector<std::vector<double>> rows_, bc_;
  std::vector<double*> rows_ptr_, bc_ptr_;
  std::vector<std::vector<FACE_W*>> links_;
};

}  // namespace coretest
