// The convergence options that the host's monitor hands out (monitor slot
// 43, queried for IID_IConvergenceOptions, declared in IMonitor.h): the
// finishing conditions, schedules and goal criteria the user set for a run.
// Each method is commented with its slot (0 to 2 are IUnknown); no code
// depends on a vtable position. The caller clears every VARIANT it gets.
#pragma once

#include "hostapi/IMonitor.h"
#include "platform/com/unknwn.h"
#include "platform/com/variant.h"

struct IConvergenceOptions : IUnknown {
  // slot 9: the number of goal criterion records.
  virtual HRESULT GetGoalCriterionCount(LONG* count) = 0;
  // slot 10: the number of refinement moments.
  virtual HRESULT GetRefinementMomentCount(LONG* count) = 0;
  // slot 11: the number of saving moments.
  virtual HRESULT GetSavingMomentCount(LONG* count) = 0;
  // slot 12: the 272-byte options record (VT_ARRAY | VT_UI1).
  virtual HRESULT GetOptionsRecord(VARIANT* record) = 0;
  // slot 14: the refinement moments (VT_ARRAY | VT_R8); the second is unused.
  virtual HRESULT GetRefinementMoments(VARIANT* moments, VARIANT* unused) = 0;
  // slot 15: the saving moments (VT_ARRAY | VT_R8); the second is unused.
  virtual HRESULT GetSavingMoments(VARIANT* moments, VARIANT* unused) = 0;
  // slot 16: the goal criterion records, 40 bytes each (VT_ARRAY | VT_UI1:
  // words 4-5 criterion, word 6 goal kind, word 8 low byte use for
  // convergence), and the goal names and identifiers (VT_ARRAY | VT_BSTR).
  virtual HRESULT GetGoalCriteria(LONG* count, VARIANT* records, VARIANT* names, VARIANT* identifiers) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IConvergenceOptions> = IID_IConvergenceOptions;
