// The products of a sparse row with a vector as the multigrid's sweeps and
// residuals take them: one by one in the entries' order, so that every
// form of a row loop (through row pointers or along runs of rows) gives
// the same bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

// The products a[k] x[j[k]] of the first N entries taken onto s one by
// one in the entries' order, as one straight sequence.
template <bool kSubtract, size_t... K>
[[gnu::always_inline]] inline double take_products(double s, const double* a, const int32_t* j, const double* x,
                                                   std::index_sequence<K...>) {
  if constexpr (kSubtract)
    ((s -= a[K] * x[j[K]]), ...);
  else
    ((s += a[K] * x[j[K]]), ...);
  return s;
}

// The products of a row of at most eight entries, as the straight
// sequence of its length.
template <bool kSubtract>
[[gnu::always_inline]] inline double take_short_row(double s, const double* a, const int32_t* j, uint32_t n,
                                                   const double* x) {
  switch (n) {
    case 0: return s;
    case 1: return take_products<kSubtract>(s, a, j, x, std::make_index_sequence<1>{});
    case 2: return take_products<kSubtract>(s, a, j, x, std::make_index_sequence<2>{});
    case 3: return take_products<kSubtract>(s, a, j, x, std::make_index_sequence<3>{});
    case 4: return take_products<kSubtract>(s, a, j, x, std::make_index_sequence<4>{});
    case 5: return take_products<kSubtract>(s, a, j, x, std::make_index_sequence<5>{});
    case 6: return take_products<kSubtract>(s, a, j, x, std::make_index_sequence<6>{});
    case 7: return take_products<kSubtract>(s, a, j, x, std::make_index_sequence<7>{});
    case 8: return take_products<kSubtract>(s, a, j, x, std::make_index_sequence<8>{});
    default: __builtin_unreachable();
  }
}

// The products a[k] x[j[k]] of n entries taken one by one, in the entries'
// order, onto s (added, or with kSubtract taken away): the plain loop's
// values in its order. A row of up to eight entries runs as the straight
// sequence of its length, one jump in place of an unrolled loop's
// remainder tests and counts, which cost more than the products on the
// rows of five to eight entries that structure B and the coarse levels
// mostly hold. Longer rows, as the wide rows are, take the unrolled loop:
// there the remainder is a small part of the row.
template <bool kSubtract>
[[gnu::always_inline]] inline double run_products(double s, const double* a, const int32_t* j, uint32_t n,
                                                  const double* x) {
  if (n <= 8) return take_short_row<kSubtract>(s, a, j, n, x);
#pragma GCC unroll 4
  for (uint32_t k = 0; k < n; ++k) {
    if constexpr (kSubtract)
      s -= a[k] * x[j[k]];
    else
      s += a[k] * x[j[k]];
  }
  return s;
}
