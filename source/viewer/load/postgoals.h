// The goals of the loaded results as automation objects: the IPostGoals
// collection that IGetPostGoals hands out and its IPostGoal items. Both
// read one snapshot of the goals taken when the collection was made, so
// that a later load or FreeMemory cannot pull the data from under them.
#pragma once

#include <memory>
#include <vector>

#include "common/results/b_io_goals.h"
#include "platform/com/dispatch_table.h"
#include "viewer/fieldviewer_com.h"

// A copy of the goals record and of every array it points to.
struct SGoalsSnapshot {
  GOALS_DATA data{};
  std::vector<GOAL_RECORD> goals;
  std::vector<std::vector<double>> series;  // four per goal: values, averages, minima, maxima
  std::vector<int32_t> cpu_times, iterations;
  std::vector<double> phys_times, volumes;
};

// The snapshot of `source`; null when memory runs out.
std::shared_ptr<const SGoalsSnapshot> snapshot_goals(const GOALS_DATA& source);

extern const qv::DispatchEntry PostGoalsDispatch[10];
extern const qv::DispatchEntry PostGoalDispatch[23];

class CPostGoal final : public qv::ComObject<qv::DualDispatch<IPostGoal, PostGoalDispatch>> {
 public:
  CPostGoal(std::shared_ptr<const SGoalsSnapshot> goals, int32_t number);

  HRESULT GetGoalWord0(LONG* value) override;
  HRESULT GetGoalWord1(LONG* value) override;
  HRESULT GetGoalCategory(LONG* category) override;
  HRESULT IsWord3Zero(VARIANT_BOOL* value) override;
  HRESULT IsWord3One(VARIANT_BOOL* value) override;
  HRESULT IsWord9Full(VARIANT_BOOL* value) override;
  HRESULT GetWord9Tenth(double* value) override;
  HRESULT IsWord10One(VARIANT_BOOL* value) override;
  HRESULT GetName(BSTR* name) override;
  HRESULT GetIdentifier(BSTR* identifier) override;
  HRESULT GetFlaggedValue(VARIANT_BOOL* flag, double* value) override;
  HRESULT GetExtraValue(double* value) override;
  HRESULT GetGoalWord8(LONG* value) override;
  HRESULT GetLastValue(double* value) override;
  HRESULT GetValues(VARIANT* values, VARIANT_BOOL* done) override;
  HRESULT GetLastAverage(double* value) override;
  HRESULT GetAverages(VARIANT* values, VARIANT_BOOL* done) override;
  HRESULT GetLastMinimum(double* value) override;
  HRESULT GetMinima(VARIANT* values, VARIANT_BOOL* done) override;
  HRESULT GetLastMaximum(double* value) override;
  HRESULT GetMaxima(VARIANT* values, VARIANT_BOOL* done) override;
  HRESULT GetGoalWord5(LONG* value) override;
  HRESULT GetGoalWord4(LONG* value) override;

 private:
  const GOAL_RECORD& goal() const { return m_goals->goals[static_cast<size_t>(m_number)]; }
  const std::vector<double>& series(int which) const;
  HRESULT Last(int which, double* value) const;
  std::shared_ptr<const SGoalsSnapshot> m_goals;
  int32_t m_number;
};

class CPostGoals final : public qv::ComObject<qv::DualDispatch<IPostGoals, PostGoalsDispatch>> {
 public:
  explicit CPostGoals(std::shared_ptr<const SGoalsSnapshot> goals) : m_goals(std::move(goals)) {}

  HRESULT GetCount(LONG* count) override;
  HRESULT GetKindOneCount(LONG* count) override;
  HRESULT GetIterationCount(LONG* count) override;
  HRESULT Item(LONG number, IPostGoal** goal) override;
  HRESULT ItemByName(BSTR name, IPostGoal** goal) override;
  HRESULT ItemByIdentifier(BSTR identifier, IPostGoal** goal) override;
  HRESULT GetIterations(VARIANT* values, VARIANT_BOOL* done) override;
  HRESULT GetCPUTimes(VARIANT* values, VARIANT_BOOL* done) override;
  HRESULT GetPhysTimes(VARIANT* values, VARIANT_BOOL* done) override;
  HRESULT GetVolumes(VARIANT* values, VARIANT_BOOL* done) override;

 private:
  HRESULT Find(BSTR text, bool by_name, IPostGoal** goal);
  std::shared_ptr<const SGoalsSnapshot> m_goals;
};
