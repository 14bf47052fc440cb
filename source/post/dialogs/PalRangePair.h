// The value range of one plot kind as the display palette pages edit it:
// two labels with the parameter's range over the results, a minimum and a
// maximum value edit that bound each other, two reset buttons, and the
// working copy's per-parameter user minimum and maximum maps. The
// palette, isoline, vector and 3D-profile pages each hold one.
//
// A value the edits report becomes the parameter's user value only once
// the page is initialised, so that loading the page creates no override;
// a reset removes the parameter's entry before and after the edits are
// reloaded, since reloading reports the values again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/win/wintypes.h"
#include "post/plots/stored_records.h"

namespace qv::ui {
class CControl;
}
class CDoc;
class CQVPostViewSettings;
class CValueEdit;

enum class EPalRange : int32_t { kContours = 0, kIsolines, kVectors, kProfile };

struct SPalRangeIds {
  int32_t minLabel;  // the results' minimum
  int32_t maxLabel;  // the results' maximum
  int32_t minEdit;
  int32_t maxEdit;
};

class CPalRangePair {
 public:
  using FindControl = std::function<qv::ui::CControl*(int32_t id)>;

  CPalRangePair(EPalRange kind, SPalRangeIds ids) : m_kind(kind), m_ids(ids) {}

  // The kind's parameter key in the settings and its two user maps.
  std::wstring& Param(CQVPostViewSettings& s) const;
  CMapStringToValue& MinMap(CQVPostViewSettings& s) const;
  CMapStringToValue& MaxMap(CQVPostViewSettings& s) const;
  // The user value of the kind's parameter, else the results' value.
  double Min(CQVPostViewSettings& s) const;
  double Max(CQVPostViewSettings& s) const;

  // Shows the parameter's range over the results in the labels and loads
  // the edits with the effective range and the parameter's units.
  void Load(const FindControl& find, CQVPostViewSettings& s, CDoc* doc, int32_t category) const;
  // The edits' value notifications: the partner edit's bound follows; the
  // value is stored as the user value only while `initialised`.
  void OnMinChanged(const FindControl& find, CQVPostViewSettings& s, double value, bool initialised) const;
  void OnMaxChanged(const FindControl& find, CQVPostViewSettings& s, double value, bool initialised) const;
  // The reset buttons: back to the automatic value, the other end moved
  // when it would be crossed; no entry is left for the parameter.
  void ResetMin(const FindControl& find, CQVPostViewSettings& s) const;
  void ResetMax(const FindControl& find, CQVPostViewSettings& s) const;
  // Both edits accept their text (a disabled edit accepts at once).
  BOOL Validate(const FindControl& find) const;
  // Commits typed text of both edits (the refresh of the sheet).
  void Commit(const FindControl& find) const;
  void Enable(const FindControl& find, bool on) const;

  const SPalRangeIds& Ids() const { return m_ids; }

 private:
  CValueEdit* Edit(const FindControl& find, int32_t id) const;
  void LoadEdits(const FindControl& find, double min, double max) const;

  EPalRange m_kind;
  SPalRangeIds m_ids;
};
