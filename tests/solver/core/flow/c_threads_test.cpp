// The solver's thread count from TEVLOR_THREADS, and the two loop forms:
// every item is made once and read in order, whatever the count.
#include "solver/core/flow/c_threads.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

TEST(SolverThreads, TheCountComesFromTheEnvironmentOrTheCores) {
  struct SCase {
    const char* value;
    int cores, expected;
  };
  const SCase cases[] = {
      {nullptr, 8, 8}, {"", 8, 8},      {"1", 8, 1},     {"4", 8, 4},    {"16", 8, 16},
      {"0", 8, 8},     {"-2", 8, 8},    {"abc", 8, 8},   {"3x", 8, 8},   {" 2", 8, 2},
      {"1025", 8, 8},  {"1024", 8, 1024}, {nullptr, 0, 1}, {"x", -1, 1},
  };
  for (const SCase& c : cases)
    EXPECT_EQ(solver_threads_from(c.value, c.cores), c.expected)
        << (c.value != nullptr ? c.value : "unset") << " on " << c.cores << " cores";
}

// Sets TEVLOR_THREADS for the test's scope.
class ThreadCount {
 public:
  explicit ThreadCount(const char* value) {
    const char* old = std::getenv("TEVLOR_THREADS");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TEVLOR_THREADS", value, 1);
  }
  ~ThreadCount() {
    if (had_) setenv("TEVLOR_THREADS", old_.c_str(), 1);
    else unsetenv("TEVLOR_THREADS");
  }

 private:
  bool had_ = false;
  std::string old_;
};

// Items of several blocks, read in order with repeats, as the assemblies
// read them: each is made exactly once, holds its own value, and the
// serial sum over them is the same for every count.
TEST(SolverThreads, OrderedItemsAreEachMadeOnceAndReadInOrder) {
  struct SItem {
    int64_t k;
    double value[40];  // items of the assemblies' size: several blocks
  };
  constexpr int64_t n = 30011;
  double sums[3] = {};
  const char* counts[3] = {"1", "3", "8"};
  for (int c = 0; c < 3; ++c) {
    ThreadCount count(counts[c]);
    std::vector<int> made(n, 0);
    auto items = ordered_items<SItem>(n, [&made](int64_t k, SItem* out) {
      ++made[static_cast<size_t>(k)];
      out->k = k;
      out->value[0] = 1.0 / (1.0 + static_cast<double>(k));
    });
    double sum = 0.0;
    for (int64_t k = 0; k < n; ++k) {
      const SItem& a = (*items)[k];
      const SItem& b = (*items)[k];  // read again: not made again
      ASSERT_EQ(a.k, k);
      ASSERT_EQ(&a, &b);
      sum += a.value[0];
    }
    for (int64_t k = 0; k < n; ++k) ASSERT_EQ(made[static_cast<size_t>(k)], 1) << "item " << k << " with " << counts[c];
    sums[c] = sum;
  }
  EXPECT_EQ(sums[1], sums[0]);
  EXPECT_EQ(sums[2], sums[0]);
}

TEST(SolverThreads, ParallelItemsVisitEveryItemOnce) {
  ThreadCount count("4");
  for (const int64_t n : {int64_t{0}, int64_t{1}, kThreadedItemsMin - 1, int64_t{10007}}) {
    std::vector<int> seen(static_cast<size_t>(n), 0);
    parallel_items(n, [&seen](int64_t i) { ++seen[static_cast<size_t>(i)]; });
    for (int64_t i = 0; i < n; ++i) ASSERT_EQ(seen[static_cast<size_t>(i)], 1) << "item " << i << " of " << n;
  }
}

}  // namespace
