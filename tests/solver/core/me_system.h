// A coupled momentum system on a numbered box for the tests of the
// coupled momentum multigrid: per cell a 3x3 block, per a-face scalar
// rows per component on the cells get_neighbour_cells lists, stored in the
// order of the fine sweeps, and the same system as a dense matrix to solve
// directly.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "solver/core/flow/c_im_rhs.h"
#include "solver/core/flow/c_im_solver.h"
#include "solver/core/flow/c_matrix.h"
#include "solver/core/multigrid/ff_coupled_mg_momentum.h"
#include "solver/core/multigrid/ff_mg_free_mem.h"
#include "solver/core/numbered_box.h"
#include "solver/core/refined_cells.h"

namespace coretest {

// Calls visit(face, axis) for every a-face once, in the sweep order of
// the cells in `order`.
template <class Visit>
void for_each_face_in_sweep_order(const std::vector<int32_t>& order, Visit visit) {
  std::vector<uint8_t> seen(static_cast<size_t>(Fa_fluid.count), 0);
  for (int32_t P : order) {
    const CV* cell = pFCV[P];
    for (int side = 0; side < 6; ++side)
      for (int k = cell->side_start[side]; k < cell->side_start[side + 1]; ++k) {
        const FACE_A* f = cell->fa[k];
        if (seen[f->get_index()] != 0) continue;
        seen[f->get_index()] = 1;
        visit(f, side / 2);
      }
  }
}

// Solves A x = b (row-major, n x n) by Gaussian elimination with partial pivoting.
inline std::vector<double> dense_solve(std::vector<double> A, std::vector<double> b) {
  const size_t n = b.size();
  for (size_t k = 0; k < n; ++k) {
    size_t p = k;
    for (size_t i = k + 1; i < n; ++i)
      if (std::fabs(A[i * n + k]) > std::fabs(A[p * n + k])) p = i;
    for (size_t j = 0; j < n; ++j) std::swap(A[k * n + j], A[p * n + j]);
    std::swap(b[k], b[p]);
    for (size_t i = k + 1; i < n; ++i) {
      const double m = A[i * n + k] / A[k * n + k];
      for (size_t j = k; j < n; ++j) A[i * n + j] -= m * A[k * n + j];
      b[i] -= m * b[k];
    }
  }
  std::vector<double> x(n);
  for (size_t k = n; k-- > 0;) {
    double s = b[k];
    for (size_t j = k + 1; j < n; ++j) s -= A[k * n + j] * x[j];
    x[k] = s / A[k * n + k];
  }
  return x;
}

struct SMeSetup {
  int32_t n[3] = {4, 4, 4};
  uint8_t block_mode = ME_BLOCKS_SYMMETRIC;
  int8_t direction = 1;
  bool reversed = false;
  double coupling[3][3] = {{0.0, 0.3, 0.2}, {0.3, 0.0, 0.1}, {0.2, 0.1, 0.0}};
  bool dense = true;  // keep the dense twin (small boxes only)
  std::vector<std::array<int32_t, 3>> refined;  // base bricks split once
  int32_t ff_plane = -1;  // when >= 0, the cells from this x index on form a second subdomain
};

// The box, its levels, and the system with its dense twin. Unknown
// (cell i, component c) is dense row 3 i + c.
class MeSystem {
 public:
  explicit MeSystem(const SMeSetup& s) : s_(s) {
    if (s.refined.empty())
      box_ = std::make_unique<NumberedBox>(s.n[0], s.n[1], s.n[2], s.ff_plane);
    else
      refined_ = std::make_unique<RefinedCells>(s.n, s.refined);
    EXPECT_EQ(alloc_mem_n_def_B(), 1);
    EXPECT_EQ(alloc_MatB(), 1);
    EXPECT_GT(MG_make_levels(MG_FLUID, static_cast<uint32_t>(nFCV), &low, &finest, state, MG_BUILD, jB, kB, &set), 0);
    ME_block_mode = s.block_mode;
    alloc_add_3_lvl();
    cases_.assign(static_cast<size_t>(Fa_fluid.count), s.direction);
    nCase = cases_.data();
    for (int32_t i = 0; i < nFCV; ++i) order.push_back(i);
    if (s.reversed) std::reverse(order.begin(), order.end());
    MakeBlocks();
    no_LU_.assign(static_cast<size_t>(nFCV), 0);
    no_LU = no_LU_.data();
    for (int c = 0; c < 3; ++c) {
      rhs_[c].resize(static_cast<size_t>(nFCV));
      rhs_ptr_[c] = rhs_[c].data();
      EXPECT_EQ(OD_MatAC[c].Alloc(static_cast<uint32_t>(nFCV), 0), 1);
    }
    rhs3_me = rhs_ptr_;
    Fill();
  }
  ~MeSystem() {
    MG_coupled_momentum_solve(&set, low, finest, MG_RELEASE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ME_restrict_blocks(&set, low, finest, MG_RELEASE);
    MG_make_level_matrices(low, finest, state, MG_RELEASE, nullptr, nullptr, nullptr, &set, set.mgas, set.j_imposed,
                           false);
    MG_make_levels(MG_FLUID, 0, &low, &finest, state, MG_RELEASE, nullptr, nullptr, &set);
    for (int c = 0; c < 3; ++c) free_array2d(&face_rows[c]), free_array2d(&OD_MatAC[c]);
    add_3 = nullptr;
    rhs3_me = nullptr;
    no_LU = nullptr;
    nCase = nullptr;
    ME_block_mode = 0;
    free_add_3_lvl();
  }
  MeSystem(const MeSystem&) = delete;
  MeSystem& operator=(const MeSystem&) = delete;

  // Restricts the coupling blocks, then adds the diagonals to the fine
  // blocks, as the step does; then solves with accuracy eps everywhere.
  int Solve(double eps, double* res0 = nullptr, double* res = nullptr) {
    Prepare();
    return Run(eps, res0, res);
  }
  void Prepare() {
    RestrictBlocks();
    for (int32_t i = 0; i < nFCV; ++i)
      for (int c = 0; c < 3; ++c) add_3[c][c][i] += diag_[c][static_cast<size_t>(i)];
  }
  // eps_second, when given, is the accuracy of the second subdomain.
  int Run(double eps, double* res0 = nullptr, double* res = nullptr, double eps_second = -1.0) {
    eps_.assign(static_cast<size_t>(std::max(nSubdom, 1)), eps);
    if (eps_second >= 0.0 && eps_.size() > 1) eps_[1] = eps_second;
    const double* e[3] = {eps_.data(), eps_.data(), eps_.data()};
    double r0 = 0.0, r = 0.0;
    return MG_coupled_momentum_solve(&set, low, finest, 2, order.data(), set.mgas, set.j_imposed, e,
                                     res0 != nullptr ? res0 : &r0, res != nullptr ? res : &r);
  }

  void RestrictBlocks() { EXPECT_EQ(ME_restrict_blocks(&set, low, finest, ME_BUILD_BLOCKS), 1); }
  // The diagonal of component c's equation in cell i, unsteady term included.
  double diagonal(int c, int32_t i) const { return diag_[c][static_cast<size_t>(i)]; }
  double rhs(int c, int32_t i) const { return rhs_[c][static_cast<size_t>(i)]; }
  std::vector<double> DenseSolution() const { return dense_solve(dense_, dense_rhs_); }
  // b - A x of the dense row of (cell i, component c) at the current unknowns.
  double DenseResidual(int32_t i, int c) const {
    const size_t n = 3 * static_cast<size_t>(nFCV), row = 3 * static_cast<size_t>(i) + static_cast<size_t>(c);
    double r = dense_rhs_[row];
    for (size_t j = 0; j < n; ++j) r -= dense_[row * n + j] * unknown(static_cast<int32_t>(j / 3), static_cast<int>(j % 3));
    return r;
  }
  double unknown(int32_t i, int c) const { return pFCV[i]->Us[1 + c]; }
  // Zeroes the block and the magnitude sums of cell i.
  void ZeroCell(int32_t i) {
    for (int r = 0; r < 3; ++r) {
      diag_[r][static_cast<size_t>(i)] = 0.0;
      OD_MatAC[r][static_cast<uint32_t>(i)] = 0.0;
      for (int c = 0; c < 3; ++c) add_3[r][c][i] = 0.0;
    }
  }

  MGLevelSet set{};
  uint8_t state[MG_STATE_BYTES] = {};
  int8_t low = 1, finest = 31;
  std::vector<int32_t> order;

 private:
  void MakeBlocks() {
    const size_t n = static_cast<size_t>(nFCV);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        const bool shared = s_.block_mode == ME_BLOCKS_SYMMETRIC && c > r;
        entries_[r][c].assign(n, shared ? 0.0 : s_.coupling[r][c]);
        table_[r][c] = entries_[r][c].data();
      }
      rows_[r] = table_[r];
      diag_[r].assign(n, 2.0);  // the unsteady term
    }
    if (s_.block_mode == ME_BLOCKS_SYMMETRIC)
      for (int r = 0; r < 3; ++r)
        for (int c = r + 1; c < 3; ++c) table_[r][c] = table_[c][r];
    add_3 = rows_;
  }

  // Adds v to the dense entry of (cell i, component r) and (cell j, component c).
  void AddDense(int32_t i, int32_t j, int r, double v, int c = -1) {
    if (!s_.dense) return;
    const size_t n = 3 * static_cast<size_t>(nFCV);
    dense_[(3 * static_cast<size_t>(i) + r) * n + 3 * static_cast<size_t>(j) + (c < 0 ? r : c)] += v;
  }

  // Face rows: a diffusion-like pair with an upwind part and a small pull
  // from the listed further cells, a little different per component.
  void Fill() {
    const size_t n = 3 * static_cast<size_t>(nFCV);
    dense_.assign(s_.dense ? n * n : 0, 0.0);
    dense_rhs_.assign(n, 0.0);
    const int64_t count = count_face_row_entries(order.data());
    for (int c = 0; c < 3; ++c) EXPECT_EQ(face_rows[c].Alloc(static_cast<uint32_t>(count), 0), 1);
    uint32_t o = 0;
    for_each_face_in_sweep_order(order, [&](const FACE_A* f, int axis) {
      int32_t cells[ME_ROW_MAX];
      int m = 0;
      get_neighbour_cells(f->cv0, f->cv1, 2 * axis, nCase[f->get_index()], cells, &m);
      for (int c = 0; c < 3; ++c) {
        const double k = 1.0 + 0.1 * c;
        for (int j = 0; j < m; ++j) {
          const double a = j == 0 ? k + 0.3 : (j == 1 ? -k : -0.05);
          face_rows[c][o + static_cast<uint32_t>(j)] = a;
          if (j == 0) diag_[c][static_cast<size_t>(cells[0])] += a;
          if (j == 1) diag_[c][static_cast<size_t>(cells[1])] -= a;
          if (j != 0) AddDense(cells[0], cells[j], c, a);
          if (j != 1) AddDense(cells[1], cells[j], c, -a);
          if (j != 0) OD_MatAC[c][static_cast<uint32_t>(cells[0])] += std::fabs(a);
          if (j != 1) OD_MatAC[c][static_cast<uint32_t>(cells[1])] += std::fabs(a);
          if (c == 0 && j == 1) MatB[cells[0]][entry(cells[0], cells[1])] += a;
          if (c == 0 && j == 0) MatB[cells[1]][entry(cells[1], cells[0])] -= a;
        }
      }
      o += static_cast<uint32_t>(m);
    });
    for (int32_t i = 0; i < nFCV; ++i) {
      MatB[i][kDB[i]] = diag_[0][static_cast<size_t>(i)];
      for (int r = 0; r < 3; ++r) {
        rhs_[r][static_cast<size_t>(i)] = std::sin(1.0 + i + 7.0 * r);
        dense_rhs_[3 * static_cast<size_t>(i) + r] = rhs_[r][static_cast<size_t>(i)];
        AddDense(i, i, r, diag_[r][static_cast<size_t>(i)]);
        for (int c = 0; c < 3; ++c) {
          if (c == r) continue;
          AddDense(i, i, r, add_3[r][c][i], c);
        }
      }
    }
    EXPECT_EQ(MG_make_level_matrices(low, finest, state, MG_RESTRICT, MatB, kB, kDB, &set, set.mgas, set.j_imposed,
                                     false),
              1);
  }
  static uint16_t entry(int32_t row, int32_t column) {
    for (uint16_t k = 0; k < kB[row]; ++k)
      if (jB[row][k] == column) return k;
    ADD_FAILURE() << "no entry " << row << "," << column;
    return kDB[row];
  }

  SMeSetup s_;
  std::unique_ptr<NumberedBox> box_;
  std::unique_ptr<RefinedCells> refined_;
  std::vector<int8_t> cases_;
  std::vector<uint8_t> no_LU_;
  std::vector<double> entries_[3][3], diag_[3], rhs_[3];
  double* table_[3][3] = {};
  double** rows_[3] = {};
  double* rhs_ptr_[3] = {};
  std::vector<double> eps_, dense_, dense_rhs_;
};

}  // namespace coretest
