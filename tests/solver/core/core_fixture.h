// Shared pieces of the solver-core tests: a numbered list of fluid cells
// in given subdomains, and row-wise sparse matrices in the solver's layout
// (lower coefficients, diagonal, upper coefficients).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "solver/core/flow/c_subdom.h"

namespace coretest {

// Fluid cells 0..n-1 with the given subdomain of each; installed as pFCV
// and Subdom for the fixture's life. Each cell has `values` old (U) and new
// (Us) values.
class CellList {
 public:
  CellList(const std::vector<int32_t>& subdomain_of_cell, int32_t subdomains, int values = 8)
      : records_(static_cast<size_t>(subdomains)), cells_(subdomain_of_cell.size()),
        old_(cells_.size(), std::vector<double>(values)), new_(cells_.size(), std::vector<double>(values)) {
    for (int32_t g = 0; g < subdomains; ++g) records_[g].index = g;
    for (size_t i = 0; i < cells_.size(); ++i) {
      cells_[i].number = cells_[i].id = static_cast<int32_t>(i);
      cells_[i].subdomain = &records_[subdomain_of_cell[i]];
      cells_[i].U = old_[i].data();
      cells_[i].Us = new_[i].data();
      pointers_.push_back(&cells_[i]);
    }
    pFCV = pointers_.data();
    nFCV = static_cast<int32_t>(cells_.size());
    Subdom = records_.data();
    nSubdom = subdomains;
  }
  ~CellList() {
    pFCV = nullptr;
    nFCV = 0;
    Subdom = nullptr;
    nSubdom = 0;
    for (auto& row : skip_domain) row = nullptr;
    for (auto& row : glob_to_loc) row = nullptr;
  }
  CellList(const CellList&) = delete;
  CellList& operator=(const CellList&) = delete;

  CV& cell(size_t i) { return cells_[i]; }
  SUBDOMAIN& record(size_t g) { return records_[g]; }

 private:
  std::vector<SUBDOMAIN> records_;
  std::vector<CV> cells_;
  std::vector<CV*> pointers_;
  std::vector<std::vector<double>> old_, new_;
};

// A row-wise matrix built from (row, column) -> coefficient, in the
// solver's order and sign convention: a_ii x_i - sum a_ij x_j = b_i.
class SparseMatrix {
 public:
  explicit SparseMatrix(uint32_t n) : entries_(n) {}

  void set(uint32_t i, int32_t j, double value) { entries_[i][j] = value; }
  void Build() {
    const size_t n = entries_.size();
    values_.assign(n, {});
    columns_.assign(n, {});
    kA_.assign(n, 0);
    kD_.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
      for (const auto& [j, value] : entries_[i]) {
        if (j == static_cast<int32_t>(i)) kD_[i] = static_cast<uint16_t>(values_[i].size());
        columns_[i].push_back(j);
        values_[i].push_back(value);
      }
      kA_[i] = static_cast<uint16_t>(values_[i].size());
    }
    A_.clear();
    jA_.clear();
    for (size_t i = 0; i < n; ++i) {
      A_.push_back(values_[i].data());
      jA_.push_back(columns_[i].data());
    }
  }
  uint32_t n() const { return static_cast<uint32_t>(entries_.size()); }
  double** A() { return A_.data(); }
  int32_t** jA() { return jA_.data(); }
  const uint16_t* kA() const { return kA_.data(); }
  const uint16_t* kD() const { return kD_.data(); }
  double diagonal(uint32_t i) const { return values_[i][kD_[i]]; }
  const std::vector<std::vector<double>>& values() const { return values_; }

  // b - A x in the solver's sign convention.
  std::vector<double> residual(const std::vector<double>& x, const std::vector<double>& b) const {
    std::vector<double> res(b);
    for (size_t i = 0; i < values_.size(); ++i)
      for (size_t k = 0; k < values_[i].size(); ++k)
        res[i] += (k == kD_[i] ? -1.0 : 1.0) * values_[i][k] * x[columns_[i][k]];
    return res;
  }

 private:
  std::vector<std::map<int32_t, double>> entries_;
  std::vector<std::vector<double>> values_;
  std::vector<std::vector<int32_t>> columns_;
  std::vector<double*> A_;
  std::vector<int32_t*> jA_;
  std::vector<uint16_t> kA_, kD_;
};

// The five-point Laplacian of an nx x ny grid (diagonal 4, neighbours 1),
// offset by `first` rows inside a matrix of `total` rows.
inline void add_laplacian(SparseMatrix& m, uint32_t first, int32_t nx, int32_t ny, double diagonal = 4.0) {
  for (int32_t y = 0; y < ny; ++y)
    for (int32_t x = 0; x < nx; ++x) {
      const uint32_t i = first + static_cast<uint32_t>(y * nx + x);
      m.set(i, static_cast<int32_t>(i), diagonal);
      if (x > 0) m.set(i, static_cast<int32_t>(i - 1), 1.0);
      if (x + 1 < nx) m.set(i, static_cast<int32_t>(i + 1), 1.0);
      if (y > 0) m.set(i, static_cast<int32_t>(i - nx), 1.0);
      if (y + 1 < ny) m.set(i, static_cast<int32_t>(i + nx), 1.0);
    }
}

}  // namespace coretest
