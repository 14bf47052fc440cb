/*
 * Keeps a page's minimum and maximum edits in step with the settings' user maps for one plot kind.
 * PickByKind selects the settings members of that kind, and controls are looked up by id when
 * needed, so the object holds no window pointers. Load fills labels and edits, the change handlers
 * then move the partner edit's bound and store the value, and the resets drop a stored value and
 * reload both edits. An edit that is not found is passed over.
 */
#include "post/dialogs/PalRangePair.h"

#include <cfloat>

#include "platform/com/bstr.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/tasks/CValueEdit.h"

namespace {

// The one of four members that belongs to the page of `kind` (contours for
// any kind but isolines, vectors and the 3D profile).
template <class T>
T PickByKind(EPalRange kind, T isolines, T vectors, T profile, T contours) {
  switch (kind) {
    case EPalRange::kIsolines: return isolines;
    case EPalRange::kVectors: return vectors;
    case EPalRange::kProfile: return profile;
    default: return contours;
  }
}

using CSettings = CQVPostViewSettings;
using BoundGetter = HRESULT (CSettings::*)(double*);

double ReadBound(CSettings& s, BoundGetter getter) {
  // Starting at 0 gives a defined bound when the getter writes nothing.
  double v = 0.0;
  (s.*getter)(&v);
  return v;
}

}  // namespace

std::wstring& CPalRangePair::Param(CSettings& s) const {
  // Picks a pointer to member and applies it to `s`, so the reference points into the caller's
  // settings and writing through it changes them.
  return s.*PickByKind(m_kind, &CSettings::isolinesParam, &CSettings::vectorsParam, &CSettings::profile3DParam,
                       &CSettings::contoursParam);
}

CMapStringToValue& CPalRangePair::MinMap(CSettings& s) const {
  return s.*PickByKind(m_kind, &CSettings::isolinesMin, &CSettings::vectorsMin, &CSettings::profile3DMin,
                       &CSettings::contoursMin);
}

CMapStringToValue& CPalRangePair::MaxMap(CSettings& s) const {
  return s.*PickByKind(m_kind, &CSettings::isolinesMax, &CSettings::vectorsMax, &CSettings::profile3DMax,
                       &CSettings::contoursMax);
}

double CPalRangePair::Min(CSettings& s) const {
  // The template argument is spelled out so that the four member addresses convert to one pointer
  // type instead of being deduced separately.
  return ReadBound(s, PickByKind<BoundGetter>(m_kind, &CSettings::GetIsolinesMin, &CSettings::GetVectorsMin,
                                              &CSettings::GetProfile3DMin, &CSettings::GetContoursMin));
}

double CPalRangePair::Max(CSettings& s) const {
  return ReadBound(s, PickByKind<BoundGetter>(m_kind, &CSettings::GetIsolinesMax, &CSettings::GetVectorsMax,
                                              &CSettings::GetProfile3DMax, &CSettings::GetContoursMax));
}

CValueEdit* CPalRangePair::Edit(const FindControl& find, int32_t id) const {
  // Gives null both for a missing control and for one of another class, so callers test just the
  // result.
  return dynamic_cast<CValueEdit*>(find(id));
}

// Each edit is limited by the other's value and open at its far end: 2 and 8 let the minimum edit
// run from -DBL_MAX to 8 and the maximum edit from 2 to DBL_MAX.
void CPalRangePair::LoadEdits(const FindControl& find, double min, double max) const {
  if (CValueEdit* low = Edit(find, m_ids.minEdit)) {
    low->SetMin(-DBL_MAX);
    low->SetMax(max);
    low->SetValue(min);
  }
  if (CValueEdit* high = Edit(find, m_ids.maxEdit)) {
    high->SetMin(min);
    high->SetMax(DBL_MAX);
    high->SetValue(max);
  }
}

void CPalRangePair::Load(const FindControl& find, CQVPostViewSettings& s, CDoc* doc, int32_t category) const {
  double low = 0.0, high = 0.0;
  const qv::Bstr name(Param(s));
  // This range feeds just the labels; the edits below take Min and Max, which prefer the user's
  // values.
  s.GetParameterRange(name.get(), &low, &high);
  if (doc != nullptr) {
    if (qv::ui::CControl* label = find(m_ids.maxLabel)) label->SetCaption(doc->FormatValueText(high, category, true));
    if (qv::ui::CControl* label = find(m_ids.minLabel)) label->SetCaption(doc->FormatValueText(low, category, true));
  }
  LoadEdits(find, Min(s), Max(s));
  // Going by way of IPostDoc fixes which IUnknown base of the document is passed on.
  IUnknown* units = doc != nullptr ? static_cast<IPostDoc*>(doc) : nullptr;
  for (int32_t id : {m_ids.minEdit, m_ids.maxEdit})
    if (CValueEdit* edit = Edit(find, id)) edit->SetUnits(units, category);
}

void CPalRangePair::OnMinChanged(const FindControl& find, CQVPostViewSettings& s, double value,
                                 bool initialised) const {
  if (CValueEdit* high = Edit(find, m_ids.maxEdit)) high->SetMin(value);
  // The key is read from the settings at this moment, so they must already name the parameter that
  // the edits show.
  if (initialised) MinMap(s).SetAt(Param(s), value);
}

void CPalRangePair::OnMaxChanged(const FindControl& find, CQVPostViewSettings& s, double value,
                                 bool initialised) const {
  if (CValueEdit* low = Edit(find, m_ids.minEdit)) low->SetMax(value);
  if (initialised) MaxMap(s).SetAt(Param(s), value);
}

// The edits take the bounds first, then the values, so that neither value
// is clamped by the bound it is about to replace.
void CPalRangePair::ResetMin(const FindControl& find, CQVPostViewSettings& s) const {
  // Has to come before Min, which would otherwise read the user value back instead of the results'
  // value.
  MinMap(s).RemoveKey(Param(s));
  const double min = Min(s);
  double max = Max(s);
  // With an automatic minimum of 10 and a user maximum of 5, the maximum is raised and both edits
  // show 10.
  if (min > max) max = min;
  CValueEdit* low = Edit(find, m_ids.minEdit);
  CValueEdit* high = Edit(find, m_ids.maxEdit);
  if (low != nullptr) low->SetMax(max);
  if (high != nullptr) high->SetMin(min);
  if (low != nullptr) low->SetValue(min);
  if (high != nullptr) high->SetValue(max);
  // Clears the minimum's map alone; an entry of the maximum stays.
  MinMap(s).RemoveKey(Param(s));
}

// Mirrors ResetMin, with the minimum giving way: an automatic maximum of 12 against a user minimum
// of 20 puts both edits at 12.
void CPalRangePair::ResetMax(const FindControl& find, CQVPostViewSettings& s) const {
  MaxMap(s).RemoveKey(Param(s));
  double min = Min(s);
  const double max = Max(s);
  if (max < min) min = max;
  CValueEdit* low = Edit(find, m_ids.minEdit);
  CValueEdit* high = Edit(find, m_ids.maxEdit);
  if (low != nullptr) low->SetMax(max);
  if (high != nullptr) high->SetMin(min);
  if (low != nullptr) low->SetValue(min);
  if (high != nullptr) high->SetValue(max);
  MaxMap(s).RemoveKey(Param(s));
}

BOOL CPalRangePair::Validate(const FindControl& find) const {
  // The minimum is asked first, and a refusal there ends the check before the maximum is asked. A
  // missing edit counts as accepted.
  for (int32_t id : {m_ids.minEdit, m_ids.maxEdit})
    if (CValueEdit* edit = Edit(find, id); edit != nullptr && edit->Validate() == FALSE) return FALSE;
  return TRUE;
}

void CPalRangePair::Commit(const FindControl& find) const {
  // Unlike Validate, this does not stop early: the second edit is committed whatever became of the
  // first.
  for (int32_t id : {m_ids.minEdit, m_ids.maxEdit})
    if (CValueEdit* edit = Edit(find, id)) edit->CommitIfModified();
}

void CPalRangePair::Enable(const FindControl& find, bool on) const {
  for (int32_t id : {m_ids.minEdit, m_ids.maxEdit})
    if (CValueEdit* edit = Edit(find, id)) edit->Enable(on ? TRUE : FALSE);
}
