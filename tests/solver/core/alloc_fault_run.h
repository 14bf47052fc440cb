// A fault run of one solve: the solve is repeated with its first, second,
// third ... allocation failing until it succeeds. Every failed run must
// answer `out_of_memory`, keep no tracked memory and write `prefix` followed
// by the line its message names.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "common/runtime/m_alloc.h"

namespace coretest {

// The lines named by the failed runs. `log` reads the run's log and
// `restart` empties it.
template <class Solve, class Log, class Restart>
std::set<int> failed_allocation_lines(Solve solve, Log log, Restart restart, int out_of_memory,
                                      const std::string& prefix) {
  std::set<int> lines;
  for (int32_t k = 0; k < 200; ++k) {
    SCOPED_TRACE(k);
    MemTrackingSwitch.store(1);
    const uint32_t before = Count_mem;
    m_alloc_fail_after(k);
    const int r = solve();
    m_alloc_fail_after(-1);
    EXPECT_EQ(Count_mem, before);
    MemTrackingSwitch.store(0);
    if (r >= 1) return lines;
    EXPECT_EQ(r, out_of_memory);
    const std::string text = log();
    const size_t at = text.find(prefix);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) lines.insert(std::atoi(text.c_str() + at + prefix.size()));
    restart();
  }
  ADD_FAILURE() << "the solve never succeeded";
  return lines;
}

}  // namespace coretest
