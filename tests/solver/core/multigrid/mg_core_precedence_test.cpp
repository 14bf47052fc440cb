// The flow-ordered cell sequence: cells follow the flow, tangential flow
// keeps the cell order, a circulation settles its conflict, the order list
// gives the same sequence as moving the cells in an array, and the
// rebuild test on the share of changed face cases.
#include "solver/core/multigrid/mg_core_precedence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <random>
#include <vector>

#include "blockfile/test_support.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/flow/c_face_mom.h"
#include "solver/core/flow/c_im_solver.h"
#include "solver/core/flow/c_matrix.h"
#include "solver/core/opening_box.h"
#include "support/thread_count.h"

namespace {

using coretest::OpeningBox;
using coretest::SBoxCellsSetup;

// The sequence built by moving the cells of an array, as the marks ask.
std::vector<int32_t> array_insertion_order(int32_t n, const std::vector<std::vector<uint8_t>>& link,
                                           const std::vector<std::vector<double>>& d_link) {
  std::vector<int32_t> col3, bead(n, 0);
  for (int32_t i = 0; i < n; ++i) {
    const size_t len = link[i].size();
    std::vector<int32_t> prec(len, 0), subs(len, i);
    int32_t e = i, g = 0, f = 0, b = 0;
    for (size_t k = 0; k < len; ++k) {
      const int32_t c = jB[i][k];
      if (c >= i || link[i][k] == 255) continue;
      if (link[i][k] == 1) {
        prec[k] = bead[c];
        if (prec[k] > f) f = prec[k], b = static_cast<int32_t>(k);
      } else {
        subs[k] = bead[c];
        if (subs[k] < e) e = subs[k], g = static_cast<int32_t>(k);
      }
    }
    while (e < f) {
      if (d_link[i][b] >= d_link[i][g]) {
        subs[g] = i;
        e = i, g = 0;
        for (size_t k = 0; k < len; ++k)
          if (subs[k] < e) e = subs[k], g = static_cast<int32_t>(k);
      } else {
        prec[b] = 0;
        f = 0, b = 0;
        for (size_t k = 0; k < len; ++k)
          if (prec[k] > f) f = prec[k], b = static_cast<int32_t>(k);
      }
    }
    col3.insert(col3.begin() + e, i);
    for (int32_t p = e; p <= i; ++p) bead[col3[p]] = p;
  }
  return col3;
}

class PrecedenceTest : public testsupport::LogTest {
 protected:
  void Build(int32_t nx, int32_t ny, int32_t nz, int32_t periodic_x = 0) {
    box_.reset();
    SBoxCellsSetup s;
    s.n[0] = nx;
    s.n[1] = ny;
    s.n[2] = nz;
    s.periodic[0] = periodic_x;
    box_ = std::make_unique<OpeningBox>(s);
    ASSERT_EQ(alloc_mem_n_def_B(), 1);
    mf_.assign(Fa_fluid.count, 0.0);
    Mf = mf_.data();
    for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[4] = 1.0;
  }
  void TearDown() override {
    Mf = nullptr;
    nCase = nullptr;
    free_nCase_Perturb();
    free_kB_kDB();
    box_.reset();
    LogTest::TearDown();
  }
  // The flux through the face between cells a and b, positive from a to b.
  void Flow(int32_t a, int32_t b, double m) {
    for (int32_t f = 0; f < Fa_fluid.count; ++f) {
      const FACE_A& fa = Fa_fluid.faces[f];
      if (fa.cv0->id == a && fa.cv1->id == b) mf_[f] = m;
      if (fa.cv0->id == b && fa.cv1->id == a) mf_[f] = -m;
    }
  }
  std::vector<int32_t> Order() {
    uint16_t longest = 0;
    for (int32_t i = 0; i < nFCV; ++i) longest = std::max(longest, kB[i]);
    std::vector<int32_t> col3(nFCV, -1);
    EXPECT_EQ(make_precedence_order(nFCV, jB, kB, longest, col3.data()), 1);
    return col3;
  }
  std::unique_ptr<OpeningBox> box_;
  std::vector<double> mf_;
};

TEST_F(PrecedenceTest, CellsFollowTheFlow) {
  Build(4, 1, 1);
  for (int32_t i = 0; i < 3; ++i) Flow(i, i + 1, 1.0);
  EXPECT_EQ(Order(), (std::vector<int32_t>{0, 1, 2, 3}));
  for (int32_t i = 0; i < 3; ++i) Flow(i + 1, i, 1.0);
  EXPECT_EQ(Order(), (std::vector<int32_t>{3, 2, 1, 0}));
  EXPECT_NE(log_text().find("keep_precedence_ratio=1 "), std::string::npos);
  // Fluxes weak against the cells' speeds set no precedence.
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[1] = 100.0;
  EXPECT_EQ(Order(), (std::vector<int32_t>{0, 1, 2, 3}));
}

// On a ring of three cells periodic along x with the flow along +x, the
// mark of a face lies in the row of its downstream cell (1: the column is
// upstream), except for the face across the periodic bound, which lies in
// its upstream cell's row (0: the column is downstream). The other rows
// keep what they held.
TEST_F(PrecedenceTest, MarkOfTheFaceAcrossThePeriodicBound) {
  Build(3, 1, 1, 1);
  for (int32_t i = 0; i < 3; ++i) Flow(i, (i + 1) % 3, 1.0);
  constexpr uint8_t kUntouched = 7;
  std::vector<std::vector<uint8_t>> marks(nFCV);
  std::vector<std::vector<double>> weights(nFCV);
  std::vector<uint8_t*> link(nFCV);
  std::vector<double*> d_link(nFCV);
  for (int32_t i = 0; i < nFCV; ++i) {
    marks[i].assign(kB[i], kUntouched), weights[i].assign(kB[i], 0.0);
    link[i] = marks[i].data(), d_link[i] = weights[i].data();
  }
  ASSERT_EQ(keep_precedence_ratio(nFCV, jB, kB, link.data(), d_link.data()), 1);
  const auto mark = [&](int32_t row, int32_t column) {
    for (uint16_t e = 0; e < kB[row]; ++e)
      if (jB[row][e] == column) return static_cast<int>(marks[row][e]);
    return -1;
  };
  EXPECT_EQ(mark(1, 0), 1);
  EXPECT_EQ(mark(2, 1), 1);
  EXPECT_EQ(mark(2, 0), 0);
  EXPECT_EQ(mark(0, 1), kUntouched);
  EXPECT_EQ(mark(1, 2), kUntouched);
  EXPECT_EQ(mark(0, 2), kUntouched);
}

// A circulation 0 -> 1 -> 3 -> 2 -> 0 cannot be ordered: the equal weights
// of a uniform mesh drop the downstream mark of the last cell.
TEST_F(PrecedenceTest, CirculationSettlesItsConflict) {
  Build(2, 2, 1);
  Flow(0, 1, 1.0);
  Flow(1, 3, 1.0);
  Flow(3, 2, 1.0);
  Flow(2, 0, 1.0);
  EXPECT_EQ(Order(), (std::vector<int32_t>{2, 0, 1, 3}));
  EXPECT_NE(log_text().find("nConflicts_ratio=0.25 \n"), std::string::npos);
}

// Random fluxes on a box: the list gives the sequence of the array
// insertion, conflicts and all.
TEST_F(PrecedenceTest, SameSequenceAsArrayInsertion) {
  Build(7, 6, 5);
  std::mt19937 random(7);
  std::uniform_real_distribution<double> flux(-1.0, 1.0);
  for (double& m : mf_) m = flux(random);
  std::vector<std::vector<uint8_t>> link(nFCV);
  std::vector<std::vector<double>> d_link(nFCV);
  std::vector<uint8_t*> link_rows;
  std::vector<double*> d_rows;
  for (int32_t i = 0; i < nFCV; ++i) {
    link[i].assign(kB[i], 0);
    d_link[i].assign(kB[i], 0.0);
    link_rows.push_back(link[i].data());
    d_rows.push_back(d_link[i].data());
  }
  ASSERT_EQ(keep_precedence_ratio(nFCV, jB, kB, link_rows.data(), d_rows.data()), 1);
  for (int32_t i = 0; i < nFCV; ++i)
    for (double& d : d_link[i]) d = flux(random);  // distinct weights settle the conflicts both ways
  std::vector<int32_t> col3(nFCV), bead(nFCV);
  ASSERT_EQ(nConflicts_ratio(nFCV, jB, kB, 7, link_rows.data(), d_rows.data(), bead.data(), col3.data()), 1);
  EXPECT_EQ(col3, array_insertion_order(nFCV, link, d_link));
  for (int32_t p = 0; p < nFCV; ++p) ASSERT_EQ(bead[col3[p]], p);
}

// What the marking and the ordering make of one flow field.
struct SPrecedence {
  std::vector<std::vector<uint8_t>> link;
  std::vector<std::vector<double>> d_link;
  std::vector<int32_t> order;
  std::string log;
};

// On several threads the faces of the cells are marked apart: the marks,
// their counts in the log and the sequence are those of one thread, also
// where a plain and a periodic face join the same two cells, and where
// partial cells of irregular volumes give the faces' weights.
TEST_F(PrecedenceTest, SameMarksAndSequenceOnFourThreads) {
  const struct {
    int32_t nx;
    bool partial;
  } cases[] = {{7, false}, {2, false}, {7, true}};
  for (const auto& c : cases) {
    const int32_t nx = c.nx;
    SCOPED_TRACE(testing::Message() << nx << (c.partial ? " partial" : ""));
    Build(nx, 13, 10, nx == 2 ? 1 : 0);
    ASSERT_GE(nFCV, 256);  // enough cells for the pool
    std::vector<double> records;
    if (c.partial) {
      records.assign(4 * static_cast<size_t>(nFCV), 0.0);
      for (int32_t i = 0; i < nFCV; ++i) {
        records[4 * static_cast<size_t>(i)] = pFCV[i]->brick->get_volume() * (0.6 + 0.3 * std::sin(0.77 * i));
        pFCV[i]->partial = i;
      }
      PartCvFluid = records.data();
      NF_pid = nFCV;
    }
    std::mt19937 random(5);
    std::uniform_real_distribution<double> flux(-1.0, 1.0);
    for (double& m : mf_) m = flux(random);
    for (int32_t i = 0; i < nFCV; ++i) {
      for (int a = 1; a <= 3; ++a) pFCV[i]->U[a] = 4.0 * flux(random);  // some faces weak against the speeds
      pFCV[i]->U[4] = 1.5 + flux(random);
    }
    const auto run = [&](const char* threads) {
      const testsupport::ThreadCount count(threads);
      SPrecedence out;
      out.link.resize(nFCV), out.d_link.resize(nFCV);
      std::vector<uint8_t*> link_rows(nFCV);
      std::vector<double*> d_rows(nFCV);
      for (int32_t i = 0; i < nFCV; ++i) {
        out.link[i].assign(kB[i], 7), out.d_link[i].assign(kB[i], -1.0);
        link_rows[i] = out.link[i].data(), d_rows[i] = out.d_link[i].data();
      }
      const size_t logged = log_text().size();
      EXPECT_EQ(keep_precedence_ratio(nFCV, jB, kB, link_rows.data(), d_rows.data()), 1);
      out.order = Order();
      out.log = log_text().substr(logged);
      return out;
    };
    const SPrecedence one = run("1"), four = run("4");
    EXPECT_EQ(four.link, one.link);
    EXPECT_EQ(four.d_link, one.d_link);
    EXPECT_EQ(four.order, one.order);
    EXPECT_EQ(four.log, one.log);
    EXPECT_NE(one.log.find("keep_precedence_ratio="), std::string::npos);
    if (c.partial) {
      bool weighed = false;
      for (const auto& row : one.d_link)
        for (const double d : row) weighed = weighed || d > 0.0;
      EXPECT_TRUE(weighed);
      for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->partial = -1;
      PartCvFluid = nullptr;
      NF_pid = 0;
    }
  }
}

// Many cells inserted at the front of the sequence (flow against the cell
// order) keep their order without running out of labels.
TEST_F(PrecedenceTest, LongReverseChain) {
  Build(3000, 1, 1);
  for (int32_t i = 0; i + 1 < nFCV; ++i) Flow(i + 1, i, 1.0);
  const std::vector<int32_t> col3 = Order();
  for (int32_t p = 0; p < nFCV; ++p) ASSERT_EQ(col3[p], nFCV - 1 - p);
}

TEST_F(PrecedenceTest, RebuildWhenMoreThanATenthOfTheCasesChange) {
  Build(11, 1, 1);  // ten a-faces
  std::vector<int8_t> cases(Fa_fluid.count, 1);
  nCase = cases.data();
  EXPECT_EQ(Perturb(), 0);  // the first call takes the reference
  cases[0] = -1;
  EXPECT_EQ(Perturb(), 0);
  EXPECT_NE(log_text().find("kf_ratio=     1.0000e-01 \n"), std::string::npos);
  cases[1] = -1;
  EXPECT_EQ(Perturb(), 1);
  EXPECT_EQ(Perturb(), 0);  // the changed cases are the new reference
}

}  // namespace
