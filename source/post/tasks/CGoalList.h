// The goal list of the background tasks: the goal records of the loaded
// results' goals data, looked up by their identifier text.
#pragma once

#include <cstdint>
#include <string>

struct GOAL_RECORD;
struct GOALS_DATA;

class CGoalList {
 public:
  // A view of the goals data's records (not owned; null: an empty list).
  explicit CGoalList(const GOALS_DATA* goals);
  CGoalList(const GOAL_RECORD* records, int32_t count) : m_records(records), m_count(records ? count : 0) {}

  int32_t Count() const { return m_count; }
  const GOAL_RECORD* At(int32_t index) const;
  // The index (from 0) of the first record whose identifier equals `name`
  // exactly (case-sensitive), -1 when none does or the list is empty.
  int32_t FindByName(const std::wstring& name) const;
  // The record of that identifier, or null.
  const GOAL_RECORD* Find(const std::wstring& name) const { return At(FindByName(name)); }

 private:
  const GOAL_RECORD* m_records;
  int32_t m_count;
};
