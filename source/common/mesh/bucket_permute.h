// Moving every item of a large array to its place in a new order, in place,
// with the memory reads and writes in a few streams.
//
// Following the order's cycles item by item (the item at i to dest[i], the
// one there to its place, and so on) reads and writes every item at a
// random place: over arrays far larger than the caches each move waits for
// memory. Here the items first go to the bucket of their place (buckets of
// `bucket` places, filled from their fronts: one stream per bucket), each
// carrying its place along, and then within each bucket, which the caches
// hold, to their places.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

// Items per bucket of the a-face sets' permutation: a bucket of faces fits
// in a core's own cache, and a set of millions of faces has a few dozen.
inline constexpr int32_t kPermuteBucket = int32_t{1} << 16;

// Whether dest[0..n) holds every number of 0..n-1 once.
inline bool is_permutation_of(const int32_t* dest, int32_t n) {
  std::vector<bool> seen(static_cast<size_t>(std::max<int32_t>(n, 0)), false);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t to = dest[i];
    if (to < 0 || to >= n || seen[static_cast<size_t>(to)]) return false;
    seen[static_cast<size_t>(to)] = true;
  }
  return true;
}

// Moves items[i] to items[dest[i]] for every i. `dest` must be a
// permutation of 0..n-1 (is_permutation_of) and is used up: it is left as
// the identity. `bucket` is at least 1.
template <class T>
void permute_by_buckets(T* items, int32_t* dest, int32_t n, int32_t bucket) {
  if (n <= 0 || bucket <= 0) return;
  const int64_t buckets = (static_cast<int64_t>(n) + bucket - 1) / bucket;
  const auto bucket_end = [&](int64_t b) { return static_cast<int32_t>(std::min<int64_t>(n, (b + 1) * bucket)); };
  // Per bucket the first place not yet holding an item of the bucket;
  // every place before it does.
  std::vector<int32_t> next(static_cast<size_t>(buckets));
  for (int64_t b = 0; b < buckets; ++b) next[static_cast<size_t>(b)] = static_cast<int32_t>(b * bucket);
  for (int64_t b = 0; b < buckets; ++b) {
    const int32_t end = bucket_end(b);
    for (int32_t& at = next[static_cast<size_t>(b)]; at < end;) {
      const int64_t home = dest[at] / bucket;
      if (home == b) {
        ++at;
        continue;
      }
      const int32_t to = next[static_cast<size_t>(home)]++;
      std::swap(items[at], items[to]);
      std::swap(dest[at], dest[to]);
    }
  }
  // Each bucket holds its own items: each swap puts one in its place.
  for (int32_t at = 0; at < n; ++at) {
    while (dest[at] != at) {
      const int32_t to = dest[at];
      std::swap(items[at], items[to]);
      std::swap(dest[at], dest[to]);
    }
  }
}
