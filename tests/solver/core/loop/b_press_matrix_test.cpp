// Pressure-correction coefficients on box meshes: rows over structure B,
// the w-face classes, the cut-back diagonal, the mean diagonal per
// subdomain and the mass sources of the openings.
#include "solver/core/loop/b_press_matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "blockfile/test_support.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/box_cells.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_neumann.h"
#include "solver/core/flow/c_step_scratch.h"
#include "solver/core/flow/c_threads.h"
#include "support/thread_count.h"

namespace {

using coretest::BoxCells;
using coretest::SBoxCellsSetup;

constexpr int8_t kMirror = 0;

// Structure B of an n[0] x n[1] x n[2] box without periodic axes, made from
// the grid indices: lower neighbours found x, y, z and then reversed, the
// cell, upper neighbours x, y, z.
struct StructureB {
  std::vector<std::vector<int32_t>> columns;
  std::vector<std::vector<double>> rows;
  std::vector<int32_t*> jB;
  std::vector<double*> MatB;
  std::vector<uint16_t> kB, kDB;

  explicit StructureB(const int32_t n[3]) {
    for (int32_t k = 0; k < n[2]; ++k)
      for (int32_t j = 0; j < n[1]; ++j)
        for (int32_t i = 0; i < n[0]; ++i) {
          const int32_t p[3] = {i, j, k};
          const int32_t stride[3] = {1, n[0], n[0] * n[1]};
          const int32_t self = i + n[0] * (j + n[1] * k);
          std::vector<int32_t> lower, upper;
          for (int a = 0; a < 3; ++a) {
            if (p[a] > 0) lower.push_back(self - stride[a]);
            if (p[a] + 1 < n[a]) upper.push_back(self + stride[a]);
          }
          std::vector<int32_t> row(lower.rbegin(), lower.rend());
          kDB.push_back(static_cast<uint16_t>(row.size()));
          row.push_back(self);
          row.insert(row.end(), upper.begin(), upper.end());
          kB.push_back(static_cast<uint16_t>(row.size()));
          columns.push_back(row);
        }
    rows.resize(columns.size());
    for (size_t r = 0; r < columns.size(); ++r) {
      rows[r].assign(columns[r].size(), 0.0);
      jB.push_back(columns[r].data());
      MatB.push_back(rows[r].data());
    }
  }
  int Fill() { return fill_MatB_rows(MatB.data(), jB.data(), kB.data(), kDB.data()); }
};

// Three cells along x: a pressure opening on the x- side, a fan on the x+
// side, mirrors elsewhere; the opening arrays of the boundary numerics.
class PressMatrixTest : public testsupport::LogTest {
 protected:
  void Build(int8_t low_type, int8_t high_type, int32_t nx = 3, int32_t ny = 1, int32_t nz = 1) {
    SBoxCellsSetup s;
    s.n[0] = nx;
    s.n[1] = ny;
    s.n[2] = nz;
    for (int a = 0; a < 3; ++a) s.size[a] = size_[a];
    for (int8_t& t : s.side_type) t = kMirror;
    s.side_type[0] = low_type;
    s.side_type[1] = high_type;
    mesh_.reset();  // its destructor releases the mesh core's state
    mesh_ = std::make_unique<BoxCells>(s);
    rows_.assign(nFw_total, std::vector<double>(4, 0.0));
    opening_rows_.assign(Face_fo.count, std::vector<double>(6, 0.0));
    p_fo_rows_.clear();
    for (auto& r : opening_rows_) p_fo_rows_.push_back(r.data());
    p_fo = p_fo_rows_.data();
    fw_rows_.clear();
    for (auto& r : rows_) fw_rows_.push_back(r.data());
    fw_U = fw_rows_.data();
    inlet_.assign(Face_fo.count, 0);
    hwn_.assign(Face_fo.count, 0.0);
    inflow_.assign(Face_fo.count, 0.0);
    uwn_.assign(Face_fo.count, 0.0);
    sources_.assign(Face_fo.count, -7.0);
    InletBC = inlet_.data();
    hwn_fo = hwn_.data();
    V_AP_fo = inflow_.data();
    Uwn_fo = uwn_.data();
    rhs_d_BC = sources_.data();
    density_.resize(static_cast<size_t>(nFCV));
    for (int32_t i = 0; i < nFCV; ++i) density_[static_cast<size_t>(i)] = 1.0 + i % 3;
    PressureDensity = density_.data();
    TimeStep = 0.5;
  }
  // An n^3 box large enough for its rows to go to the threads, with fans
  // (type 4) on the low x side and a pressure opening (type 5) on the high
  // one, compressible: the sound speed in slot 5 varies from cell to cell.
  void BuildCompressibleBox(int32_t n) {
    Build(4, 5, n, n, n);
    ASSERT_GE(nFCV, kThreadedItemsMin);
    SUBDOMAIN& record = mesh_->record();
    record.LC = 1;
    record.slot_sound = 5;
    for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[5] = 2.0 + 0.01 * (i % 13);
  }
  void TearDown() override {
    fw_U = nullptr;
    p_fo = nullptr;
    InletBC = nullptr;
    hwn_fo = Uwn_fo = V_AP_fo = rhs_d_BC = PressureDensity = nullptr;
    m_free(&ref_MatB);
    TimeStep = 0.0;
    mesh_.reset();
    LogTest::TearDown();
  }
  // The opening slot of the face on the x- (low) or x+ side.
  static int32_t slot(bool low) {
    for (int32_t o = 0; o < Face_fo.count; ++o)
      if (Face_fo.faces[o]->get_brick_side() == (low ? 0 : 1)) return o;
    return -1;
  }
  std::vector<double>& fw_row(int32_t o) { return rows_[Face_fo.faces[o]->fid]; }

  double size_[3] = {1.0, 1.0, 1.0};  // cell size per axis of the next Build
  std::unique_ptr<BoxCells> mesh_;
  std::vector<std::vector<double>> rows_, opening_rows_;
  std::vector<double*> fw_rows_, p_fo_rows_;
  std::vector<uint8_t> inlet_;
  std::vector<double> hwn_, inflow_, uwn_, sources_, density_;
};

// fill_MatB makes structure B and MatB itself and writes the same rows,
// with or without the subdomain treatment when no subdomain is flagged.
TEST_F(PressMatrixTest, FillMatBMakesItsStructureAndRows) {
  Build(4, 5);
  hwn_[slot(false)] = 10.0;
  fw_row(slot(false))[1] = -2.0;
  const int32_t n[3] = {3, 1, 1};
  StructureB b(n);
  ASSERT_EQ(b.Fill(), 1);
  for (int with_subdomains : {0, 1}) {
    ASSERT_EQ(fill_MatB(with_subdomains), 1);
    for (int32_t i = 0; i < 3; ++i) {
      ASSERT_EQ(::kB[i], b.kB[i]);
      for (uint16_t k = 0; k < b.kB[i]; ++k) {
        EXPECT_EQ(::jB[i][k], b.columns[i][k]);
        EXPECT_DOUBLE_EQ(::MatB[i][k], b.rows[i][k]) << i << "," << k;
      }
    }
  }
  free_MatB();
  free_kB_kDB();
  m_free(&ncv_fix);
}

// fill_MatB takes its rows without a zero-fill, so it must write every
// entry: with the step's store holding a block of stale values that the
// rows' chunk takes, the rows are still the structure's own. A fill that
// fails (no usable time step) leaves no rows behind to be read.
TEST_F(PressMatrixTest, FillMatBWritesEveryEntryOfRowsTakenFromStaleBlocks) {
  Build(4, 5);
  hwn_[slot(false)] = 10.0;
  fw_row(slot(false))[1] = -2.0;
  const int32_t n[3] = {3, 1, 1};
  StructureB b(n);
  ASSERT_EQ(b.Fill(), 1);
  ASSERT_EQ(alloc_mem_n_def_B(), 1);
  uint64_t entries = 0;
  for (int32_t i = 0; i < 3; ++i) entries += ::kB[i];
  scratch_open_step();
  auto* stale = static_cast<double*>(scratch_take(entries * sizeof(double), mem__Unknown));
  ASSERT_NE(stale, nullptr);
  for (uint64_t k = 0; k < entries; ++k) stale[k] = std::numeric_limits<double>::quiet_NaN();
  const double* stale_at = stale;
  scratch_give(&stale);
  ASSERT_EQ(fill_MatB(0), 1);
  EXPECT_EQ(static_cast<const double*>(::MatB[0]), stale_at);  // the stale block serves the rows
  for (int32_t i = 0; i < 3; ++i)
    for (uint16_t k = 0; k < b.kB[i]; ++k) EXPECT_EQ(::MatB[i][k], b.rows[i][k]) << i << "," << k;
  free_MatB();
  TimeStep = 0.0;
  EXPECT_EQ(fill_MatB(0), 0);
  EXPECT_EQ(::MatB, nullptr);
  scratch_close_step();
  scratch_drop();
  free_kB_kDB();
}

TEST_F(PressMatrixTest, RowsOfAPressureOpeningAndAFanWithTheCutBackDiagonal) {
  Build(4, 5);
  hwn_[slot(false)] = 10.0;
  fw_row(slot(false))[1] = -2.0;  // n.v = 2 through the fan (normal -x)
  const int32_t n[3] = {3, 1, 1};
  StructureB b(n);
  ASSERT_EQ(b.Fill(), 1);
  // Cell 0: a-face 1.5/0.5 = 3 and the pinned pressure 1 * 1 * R/dt = 2.
  EXPECT_EQ(b.rows[0], (std::vector<double>{5.0, -3.0}));
  EXPECT_EQ(b.rows[1], (std::vector<double>{-3.0, 8.0, -5.0}));
  // Cell 2: 5 - 10 * |2| / 0.5 falls below the coefficients and is cut back.
  EXPECT_EQ(b.rows[2], (std::vector<double>{-5.0, 5.0}));
}

TEST_F(PressMatrixTest, InteriorCellIsExactlyDiagonallyDominantWithItsCompressibilityTerm) {
  SBoxCellsSetup s;
  s.n[0] = s.n[1] = s.n[2] = 3;
  for (int8_t& t : s.side_type) t = kMirror;
  BoxCells mesh(s);
  std::vector<double> density(27, 2.0);
  density[13 - 1] = 4.0;   // x- neighbour
  density[13 + 9] = 6.0;   // z+ neighbour
  PressureDensity = density.data();
  TimeStep = 0.5;
  const int32_t n[3] = {3, 3, 3};
  StructureB b(n);
  ASSERT_EQ(b.Fill(), 1);
  // Lower neighbours come in reverse order: z-, y-, x-.
  EXPECT_EQ(b.rows[13], (std::vector<double>{-4.0, -4.0, -6.0, 30.0, -4.0, -4.0, -8.0}));

  mesh.record().LC = 1;
  mesh.record().slot_sound = 5;
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[5] = 2.0;  // c = 2 m/s
  I_arr[85] = 1;                                          // no blending
  ASSERT_EQ(b.Fill(), 1);
  I_arr[85] = 0;
  EXPECT_DOUBLE_EQ(b.rows[13][3], 30.0 + 1.0 / 4.0 / 0.5 / 2.0);
}

// Cells of 0.5 x 2 x 4: each a-face coefficient is its area over the
// cells' size along the face's own axis (x: 8 / 0.5, y: 2 / 2, z: 1 / 4)
// times the mean density over dt, so a size read along another axis shows.
TEST_F(PressMatrixTest, RowsReadSizesAlongTheFaceAxis) {
  size_[0] = 0.5, size_[1] = 2.0, size_[2] = 4.0;
  Build(kMirror, kMirror, 3, 2, 2);
  const int32_t n[3] = {3, 2, 2};
  StructureB b(n);
  ASSERT_EQ(b.Fill(), 1);
  const double area_over_size[3] = {8.0 / 0.5, 2.0 / 2.0, 1.0 / 4.0};
  for (int32_t i = 0; i < nFCV; ++i) {
    SCOPED_TRACE(i);
    double off = 0.0;
    for (size_t k = 0; k < b.columns[i].size(); ++k) {
      const int32_t e = b.columns[i][k];
      if (e == i) continue;
      const int32_t step = std::abs(e - i);
      const int axis = step == 1 ? 0 : step == n[0] ? 1 : 2;
      const double mean = (density_[static_cast<size_t>(e)] + density_[static_cast<size_t>(i)]) / 2.0;
      EXPECT_DOUBLE_EQ(b.rows[i][k], -area_over_size[axis] * mean / TimeStep) << k;
      off -= b.rows[i][k];
    }
    EXPECT_DOUBLE_EQ(b.rows[i][b.kDB[i]], off);
  }
}

TEST_F(PressMatrixTest, UnusableInputsFailWithAMessage) {
  Build(4, 5);
  const int32_t n[3] = {3, 1, 1};
  StructureB b(n);
  b.kDB[1] = 0;
  EXPECT_EQ(b.Fill(), 0);
  EXPECT_NE(log_text().find("ERROR: row 1 of MatB does not match the a-faces of its cell"), std::string::npos);
  TimeStep = 0.0;
  StructureB good(n);
  EXPECT_EQ(good.Fill(), 0);
  EXPECT_NE(log_text().find("need a positive time step (dt=0)"), std::string::npos);
}

TEST_F(PressMatrixTest, WFaceClasses) {
  Build(4, 5);
  const FACE_W* low = Face_fo.faces[slot(true)];
  const FACE_W* high = Face_fo.faces[slot(false)];
  CV* first = pFCV[0];
  EXPECT_EQ(classify_pressure_wface(first, low), 1);
  inlet_[slot(true)] = 1;
  EXPECT_EQ(classify_pressure_wface(first, low), 2);
  EXPECT_EQ(classify_pressure_wface(pFCV[2], high), 0);
  hwn_[slot(false)] = 0.5;
  EXPECT_EQ(classify_pressure_wface(pFCV[2], high), 2);
  EXPECT_EQ(classify_pressure_wface(first, first->fw[1]), 0);  // a mirror side
}

TEST_F(PressMatrixTest, MeanDiagonalPerSubdomain) {
  Build(4, 5);
  hwn_[slot(false)] = 10.0;
  fw_row(slot(false))[1] = -2.0;
  calc_subdomain_pressure_diag();
  ASSERT_NE(ref_MatB, nullptr);
  // (1 + 1) + (1 + 1) + (1 - 10 * 2 / 0.5), over three cells.
  EXPECT_DOUBLE_EQ(ref_MatB[0], -35.0 / 3.0);
}

// Cells of a different size along each axis, mirrors all round: each
// a-face adds its area over the cells' size along the face's own axis
// (x: 8 / 0.5, y: 2 / 2, z: 1 / 4), so a size or area read along another
// axis shows. 16 x-face, 12 y-face and 12 z-face terms over 12 cells.
TEST_F(PressMatrixTest, MeanDiagonalReadsSizesAlongTheFaceAxis) {
  size_[0] = 0.5, size_[1] = 2.0, size_[2] = 4.0;
  Build(kMirror, kMirror, 3, 2, 2);
  calc_subdomain_pressure_diag();
  ASSERT_NE(ref_MatB, nullptr);
  EXPECT_EQ(ref_MatB[0], (16 * 16.0 + 12 * 1.0 + 12 * 0.25) / 12.0);
}

// A box large enough for its cells to go to the threads, compressible,
// with fans on one side, a pressure opening on the other and two cells
// whose densities cannot divide: the mean diagonal and the log (the two
// reports in cell order) are the one-thread run's.
TEST_F(PressMatrixTest, MeanDiagonalIsTheSameOnAnyThreadCount) {
  const int32_t unusable[] = {37, 300};
  std::vector<double> means;
  std::vector<std::string> logs;
  for (const char* threads : {"1", "2", "8"}) {
    testsupport::ThreadCount count(threads);
    restart();
    ASSERT_NO_FATAL_FAILURE(BuildCompressibleBox(8));
    for (int32_t i = 0; i < nFCV; ++i) density_[static_cast<size_t>(i)] = 1.0 + 0.1 * (i % 7);
    density_[unusable[0]] = 0.0;
    density_[unusable[1]] = -1.0;
    for (int32_t o = 0; o < Face_fo.count; ++o) {
      if (Face_fo.faces[o]->get_brick_side() != 1) continue;
      hwn_[o] = 0.5 + 0.1 * (o % 5);
      fw_row(o)[1] = -2.0;
    }
    I_arr[85] = 1;
    calc_subdomain_pressure_diag();
    I_arr[85] = 0;
    ASSERT_NE(ref_MatB, nullptr);
    means.push_back(ref_MatB[0]);
    logs.push_back(log_text());
    m_free(&ref_MatB);
  }
  const size_t first = logs[0].find("density 0 of cell 37"), second = logs[0].find("density -1 of cell 300");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  for (size_t r = 1; r < means.size(); ++r) {
    EXPECT_EQ(std::memcmp(&means[r], &means[0], sizeof(double)), 0) << means[r] << " against " << means[0];
    EXPECT_EQ(logs[r], logs[0]);
  }
}

// A compressible box large enough for its rows to go to the threads, with
// fans on one side, a pressure opening on the other and irregular
// densities: the rows are the one-thread run's, bit for bit. With rows
// that fail (a density that cannot divide in row 300, a diagonal out of
// place in row 37 and a density in row 90) the fill fails with the
// message of the lowest of them alone, as the one-thread loop stops there.
TEST_F(PressMatrixTest, RowsAreTheSameOnAnyThreadCount) {
  const int32_t n[3] = {8, 8, 8};
  struct SRun {
    std::vector<double> rows;
    std::string failure;
  };
  std::vector<SRun> runs;
  for (const char* threads : {"1", "2", "8"}) {
    testsupport::ThreadCount count(threads);
    restart();
    ASSERT_NO_FATAL_FAILURE(BuildCompressibleBox(n[0]));
    for (int32_t i = 0; i < nFCV; ++i) density_[static_cast<size_t>(i)] = 1.5 + std::sin(0.37 * i);
    for (int32_t o = 0; o < Face_fo.count; ++o) {
      hwn_[o] = 0.5 + 0.1 * (o % 5);
      fw_row(o)[1] = Face_fo.faces[o]->get_brick_side() == 1 ? -2.0 : 1.5;
    }
    I_arr[85] = 1;
    StructureB good(n);
    ASSERT_EQ(good.Fill(), 1);
    SRun run;
    for (const auto& row : good.rows) run.rows.insert(run.rows.end(), row.begin(), row.end());
    StructureB bad(n);
    bad.kDB[37] = 0;
    density_[90] = 0.0;
    density_[300] = -1.0;
    restart();
    EXPECT_EQ(bad.Fill(), 0);
    I_arr[85] = 0;
    run.failure = log_text();
    runs.push_back(run);
  }
  EXPECT_NE(runs[0].failure.find("ERROR: row 37 of MatB does not match"), std::string::npos);
  EXPECT_EQ(runs[0].failure.find("cell 90"), std::string::npos);
  EXPECT_EQ(runs[0].failure.find("cell 300"), std::string::npos);
  for (size_t r = 1; r < runs.size(); ++r) {
    ASSERT_EQ(runs[r].rows.size(), runs[0].rows.size());
    EXPECT_EQ(std::memcmp(runs[r].rows.data(), runs[0].rows.data(), runs[0].rows.size() * sizeof(double)), 0) << r;
    EXPECT_EQ(runs[r].failure, runs[0].failure) << r;
  }
}

TEST_F(PressMatrixTest, OpeningMassSources) {
  struct Case {
    const char* id;
    int8_t type;
    uint8_t inlet;
    double v;  // x-momentum of the condition values at the x- face (normal +x)
    double expected;
    const char* logged;
  } cases[] = {
      {"fixed flow", 3, 0, 0.0, 1.5 * 1.0 / 0.5, ""},
      {"pressure inlet", 4, 1, 2.0, 1.0 / 0.5 * 2.5 * 2.0, ""},
      {"pressure outlet", 4, 0, 2.0, -7.0, ""},
      {"fan inlet", 5, 1, 2.0, 1.0 / 0.5 * 2.0 * 3.0, ""},
      {"fan inlet against its flow", 5, 1, -2.0, 1.0 / 0.5 * -2.0 * 3.0, "Error 1012\n"},
      {"fan outlet", 5, 0, 2.0, -7.0, "Error 1011\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    restart();
    Build(c.type, kMirror);
    const int32_t o = slot(true);
    ASSERT_EQ(o, 0);
    uwn_[o] = 1.5;
    hwn_[o] = 4.0;
    inflow_[o] = 2.5;  // the predicted inflow of a pressure inlet; its coefficient hwn_fo stays out
    inlet_[o] = c.inlet;
    fw_row(o)[0] = 250.0;  // a fan face's pressure takes no part: its flux is its data row's
    opening_rows_[o][0] = -3.0;
    fw_row(o)[1] = c.v;
    calc_opening_mass_sources();
    EXPECT_DOUBLE_EQ(sources_[o], c.expected);
    EXPECT_EQ(log_text(), c.logged);
  }
}

}  // namespace
