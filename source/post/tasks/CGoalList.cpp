/*
 * Looks goals up in records it doesn't own or copy, so the goals data must outlive the list;
 * missing data acts as an empty list, and a miss gives null or -1.
 */
#include "post/tasks/CGoalList.h"

#include "common/results/b_io_goals.h"
#include "platform/win/wtext.h"

CGoalList::CGoalList(const GOALS_DATA* goals)
    : m_records(goals != nullptr ? goals->goals : nullptr),
      m_count(goals != nullptr && goals->goals != nullptr ? goals->n_goals : 0) {}

const GOAL_RECORD* CGoalList::At(int32_t index) const {
  return index >= 0 && index < m_count ? &m_records[index] : nullptr;
}

int32_t CGoalList::FindByName(const std::wstring& name) const {
  for (int32_t i = 0; i < m_count; ++i)
    if (qv::from_utf16(m_records[i].identifier) == name) return i;
  return -1;
}
