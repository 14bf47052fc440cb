// Block 11 (the goal history) written by hand in any of its versions and
// either byte order, since no writer of this build writes older versions.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "results/hand_blocks.h"

namespace resultstest {

struct SGoalContent {
  std::u16string name;
  std::u16string identifier;
  int32_t ints[9];  // type, subscript, value kind, class, service, project flag, progress, unit kind, use
  uint8_t user_criterion;
  double delta, criterion;
  std::vector<double> values, averages, minima, maxima;  // one per row
};

struct SGoalsContent {
  int32_t version = 12;
  std::vector<SGoalContent> goals;
  std::vector<int32_t> iterations, cpu_times;
  std::vector<double> phys_times, travels;
  int32_t window_rows = 4, last_refinement = 17;
  std::optional<int32_t> goal_count, row_count;  // stored counts of damaged files
};

// The payload of block 11 as a writer of `content.version` lays it out.
inline std::vector<unsigned char> goals_payload(const SGoalsContent& content, bool big_endian = false) {
  SItemWriter w(big_endian);
  const int32_t v = content.version;
  w.put<int32_t>(v);
  if (v < 7) return w.bytes;
  const int32_t rows = static_cast<int32_t>(content.iterations.size());
  w.put<int32_t>(content.goal_count.value_or(static_cast<int32_t>(content.goals.size())));
  w.put<int32_t>(content.row_count.value_or(rows));
  for (const SGoalContent& g : content.goals) {
    w.text(g.name, 257);
    w.text(g.identifier, 128);
    const int n = 7 + (v >= 8) + (v >= 9);
    for (int i = 0; i < n; ++i) w.put<int32_t>(g.ints[i]);
    if (v >= 13) w.put<uint8_t>(0x5a);
    if (v >= 11) {
      w.put<uint8_t>(g.user_criterion);
      w.put<double>(g.delta);
      w.put<double>(g.criterion);
    }
    w.put_all(g.values);
    if (v >= 12) {
      w.put_all(g.averages);
      w.put_all(g.minima);
      w.put_all(g.maxima);
    }
  }
  w.put_all(content.iterations);
  w.put_all(content.cpu_times);
  w.put_all(content.phys_times);
  w.put_all(content.travels);
  w.put<int32_t>(content.window_rows);
  w.put<int32_t>(content.last_refinement);
  if (v >= 10)
    for (int i = 0; i < 16; ++i) w.put<int32_t>(0);
  if (v >= 10)
    for (int i = 0; i < 16; ++i) w.put<double>(0.0);
  return w.bytes;
}

// Two goals over three rows: a user goal and a service goal.
inline SGoalsContent two_goals(int32_t version) {
  SGoalsContent s;
  s.version = version;
  s.goals.push_back({u"Mean pressure", u"0A1B2C3D-0000-4000-8000-000000000001",
                     {12, 2, 1000, 1, 0, 7, 1000, 5, 1}, 1, 0.25, 0.5,
                     {1.0, 3.0, 2.0}, {1.0, 2.0, 2.0}, {1.0, 1.0, 1.0}, {1.0, 3.0, 3.0}});
  s.goals.push_back({u"Service", u"", {40, 0, 10, 0, 1, -1, 0, 42, 0}, 0, 0.0, 0.0,
                     {10.0, 20.0, 30.0}, {10.0, 15.0, 20.0}, {10.0, 10.0, 10.0}, {10.0, 20.0, 30.0}});
  s.iterations = {1, 2, 3};
  s.cpu_times = {4, 8, 12};
  s.phys_times = {0.1, 0.2, 0.3};
  s.travels = {0.0, 0.2, 0.8};
  return s;
}

}  // namespace resultstest
