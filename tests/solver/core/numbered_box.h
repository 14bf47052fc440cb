// A box of fluid cells (one per base brick) numbered by the solver's own
// octree numbering, with the matrix structures released on destruction.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "common/runtime/m_alloc.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/box_cells.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/cv_geom_init.h"

namespace coretest {

class NumberedBox {
 public:
  NumberedBox(int32_t nx, int32_t ny, int32_t nz, int32_t ff_plane = -1) {
    SBoxCellsSetup s;
    s.n[0] = nx;
    s.n[1] = ny;
    s.n[2] = nz;
    s.ff_plane = ff_plane;
    cells_ = std::make_unique<BoxCells>(s);
    pFCV = nullptr;  // the fixture's own list is not the allocator's
    result_ = numerate_fluid_cvs();
  }
  ~NumberedBox() {
    free_MatB();
    free_kB_kDB();
    free_kA_kDA();
    free_jGr_all();
    m_free(&pFCV), CellTable = nullptr, nCellTable = 0;
  }
  NumberedBox(const NumberedBox&) = delete;
  NumberedBox& operator=(const NumberedBox&) = delete;

  int result() const { return result_; }
  CV* cell(int32_t i, int32_t j, int32_t k) { return cells_->cell(i, j, k); }
  int32_t id(int32_t i, int32_t j, int32_t k) { return cell(i, j, k)->id; }
  SUBDOMAIN& record(int g = 0) { return cells_->record(g); }

 private:
  std::unique_ptr<BoxCells> cells_;
  int result_ = 0;
};

}  // namespace coretest
