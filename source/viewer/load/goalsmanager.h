// The goals manager: the kinds of goal that the goal pages offer for the
// bound project (global, surface and volume lists) and the display name of
// any goal kind. One per instance, created by InitUserDLL3.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/dispatch_table.h"
#include "viewer/fieldviewer_com.h"

extern const qv::DispatchEntry GoalsManagerDispatch[4];

// One goal list: kind codes, item numbers and display names, in step.
struct SGoalList {
  std::vector<int32_t> codes;
  std::vector<int32_t> items;
  std::vector<std::wstring> names;
};

class CGoalsManager final : public qv::ComObject<qv::DualDispatch<IGoalsManager, GoalsManagerDispatch>> {
 public:
  HRESULT GetGlobalGoalTypes(VARIANT* codes, VARIANT* items, VARIANT* names) override;
  HRESULT GetSurfaceGoalTypes(VARIANT* codes, VARIANT* items, VARIANT* names) override;
  HRESULT GetVolumeGoalTypes(VARIANT* codes, VARIANT* items, VARIANT* names) override;
  HRESULT GetGoalTypeName(LONG code, BSTR* name) override;

 private:
  HRESULT List(int list, VARIANT* codes, VARIANT* items, VARIANT* names);
};

// The resource string number of a goal kind's name, or 0 for a kind without one.
int32_t goal_type_string(int32_t code);
// Builds list 0 (global), 1 (surface) or 2 (volume) for the bound project;
// false when no project answers the queries.
bool build_goal_list(int list, SGoalList* out);

extern CGoalsManager* GoalsManager;
bool create_goals_manager();
void release_goals_manager();
