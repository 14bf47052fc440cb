// The finest rows of the pressure solve walked as runs, and the sweeps and
// residuals of one subdomain along them.
//
// The row store lays the rows of each of its blocks back to back in row
// order, the coefficient rows in one store and the column rows in another.
// A run is a stretch of consecutive rows whose coefficient rows and column
// rows each follow one another: along a run a loop steps from a row to the
// next by the row's length and reads no row pointers, 16 bytes a row less
// of what every sweep and residual pass streams. Rows laid out by a
// capacity above their length (the wide rows) leave a few entries free
// after them, the same in both stores: that slack is kept as a byte a row,
// read in place of the two pointers. The runs are found once a solve (a
// store holds a few blocks, so a few runs); rows laid one block each make
// as many runs as rows, and then nothing is kept and the callers read the
// row pointers as before. Every row's products and every sum run as in the
// loops through the row pointers, in the same order: the same bits.
#pragma once

#include <cstdint>
#include <vector>

// One run: its first row and where its coefficients and columns begin.
struct SRowRun {
  uint32_t first = 0;
  const double* a = nullptr;
  const int32_t* j = nullptr;
};

class CRowRuns {
 public:
  // Runs shorter than this on average cost more than the pointers spared.
  static constexpr uint32_t kRowsPerRunMin = 64;

  // The runs of rows 0 .. n-1 (row i: a[i], j[i], len[i] entries). False,
  // and nothing kept, when they would average fewer than kRowsPerRunMin
  // rows or memory runs out. The tables keep their room from solve to
  // solve.
  bool Build(double* const* a, int32_t* const* j, const uint16_t* len, uint32_t n);
  void Clear();
  bool Empty() const { return count_ == 0; }
  // Whether the runs were found for these tables in the present solve.
  bool Holds(double* const* a, int32_t* const* j, uint32_t n) const {
    return count_ > 0 && a == a_ && j == j_ && n == rows_;
  }
  uint32_t Count() const { return count_; }
  uint32_t Rows() const { return rows_; }
  // The run table: Count() runs, then two whose first row is Rows().
  const SRowRun* Table() const { return runs_.data(); }
  // Per row the entries left free after it within its run; nullptr when
  // the rows of every run lie without a gap.
  const uint8_t* Slack() const { return slack_used_ ? slack_.data() : nullptr; }

 private:
  std::vector<SRowRun> runs_;
  std::vector<uint8_t> slack_;
  bool slack_used_ = false;
  uint32_t count_ = 0, rows_ = 0;
  double* const* a_ = nullptr;
  int32_t* const* j_ = nullptr;
};

// A row loop's place along the runs.
struct SRunCursor {
  const SRowRun* run;
  const double* a;
  const int32_t* j;
  uint32_t end;  // the first row of the next run

  // At a row of run r whose row pointers are a_row and j_row.
  SRunCursor(const SRowRun* r, const double* a_row, const int32_t* j_row)
      : run(r), a(a_row), j(j_row), end(r[1].first) {}
  void Enter(const SRowRun* r) {
    run = r;
    a = r->a;
    j = r->j;
    end = r[1].first;
  }
  // Steps past row i and the n entries it spans (its length and slack).
  void Pass(uint32_t i, uint32_t n) {
    a += n;
    j += n;
    if (i + 1 == end) Enter(run + 1);
  }
};

// One relaxation sweep of structure B over all rows (x_i += relax rho_i /
// a_i[diag_i]); returns the sum of the squared rho in row order from +0.
double sweep_b_along_runs(const CRowRuns& runs, const uint16_t* len, const uint16_t* diag, double relax, double* x,
                          const double* b);
// The residuals b - A x of all rows into w; returns their sum of squares
// in row order from +0.
double residuals_along_runs(const CRowRuns& runs, const uint16_t* len, const double* x, const double* b, double* w);

// The residuals b - A x of rows first .. end-1 into w, walked along the
// runs from the first row's pointers a[first] and j[first]: a block of
// rows for one of the solver's threads.
void residuals_of_rows_along_runs(const CRowRuns& runs, double* const* a, int32_t* const* j, const uint16_t* len,
                                  uint32_t first, uint32_t end, const double* x, const double* b, double* w);

// One flagged sweep of the wide rows (diagonal first, its reciprocal in
// inv): a flagged row takes x_i from its other entries and raises the
// flags of its columns when its residual before exceeds the threshold,
// else drops its own. Returns whether any row was flagged.
bool flagged_sweep_along_runs(const CRowRuns& runs, const uint16_t* len, const double* inv, double threshold,
                              double* x, const double* b, uint8_t* flags);
