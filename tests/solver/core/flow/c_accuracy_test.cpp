// The tolerances scaled by the mean magnitude of the diagonal over each
// subdomain's cells: one subdomain, several taking turns, an empty one and
// one that does not solve the variable.
#include "solver/core/flow/c_accuracy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "solver/core/core_fixture.h"
#include "solver/core/flow/c_subdom.h"

namespace {

struct SScaleCase {
  const char* name;
  std::vector<int32_t> subdomain_of_cell;
  int32_t subdomains;
  std::vector<int32_t> skip;  // per subdomain; empty: none skipped
};

TEST(ScaleToleranceByDiagonal, EachSubdomainTakesTheMeanOfItsOwnDiagonals) {
  const SScaleCase cases[] = {
      {"one subdomain", {0, 0, 0, 0}, 1, {}},
      {"cells of two subdomains in turn", {0, 1, 0, 1, 1}, 2, {}},
      {"an empty subdomain", {0, 2, 2, 0}, 3, {}},
      {"a skipped subdomain", {1, 0, 1, 0}, 2, {0, 1}},
  };
  const int32_t saved_nflowpar = nflowpar;
  for (const SScaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const coretest::CellList cells(c.subdomain_of_cell, c.subdomains);
    const size_t n = c.subdomain_of_cell.size();
    // Row i holds an off-diagonal and its diagonal -(i + 1) at place 1.
    std::vector<std::vector<double>> storage(n);
    std::vector<double*> rows(n);
    std::vector<uint16_t> diag(n, 1);
    for (size_t i = 0; i < n; ++i) {
      storage[i] = {100.0, -static_cast<double>(i + 1)};
      rows[i] = storage[i].data();
    }
    nflowpar = 5;
    std::vector<int32_t> skip = c.skip;
    skip_domain[5] = skip.empty() ? nullptr : skip.data();
    std::vector<double> eps(static_cast<size_t>(c.subdomains), 2.0);
    scale_tolerance_by_diagonal(rows.data(), diag.data(), eps.data());
    skip_domain[5] = nullptr;
    for (int32_t s = 0; s < c.subdomains; ++s) {
      double sum = 0.0;
      int32_t count = 0;
      for (size_t i = 0; i < n; ++i)
        if (c.subdomain_of_cell[i] == s) sum += static_cast<double>(i + 1), ++count;
      const bool skipped = !c.skip.empty() && c.skip[static_cast<size_t>(s)] != 0;
      const double expected = skipped ? 2.0 : 2.0 * (count > 0 ? sum / count : 0.0);
      EXPECT_EQ(eps[static_cast<size_t>(s)], expected) << "subdomain " << s;
    }
  }
  nflowpar = saved_nflowpar;
}

}  // namespace
