/*
 * Keeps a list of marker positions on a trackbar and turns user gestures into checked changes of
 * that list. Each User* call first tests that the control is enabled and its arguments are valid,
 * changes m_markers, tells the owner about the marker, and ends in Changed, which repaints and
 * sends the general notice. An edit from the prompt becomes a move, so it passes the same checks.
 */
#include "post/dialogs/CMarkerSlider.h"

#include <cfloat>
#include <cmath>

CMarkerSlider::CMarkerSlider(int32_t id, const RECT& position) : CTrackbar(id, position) {}

void CMarkerSlider::SetRange(double minimum, double maximum) {
  m_minimum = minimum;
  m_maximum = maximum;
  // The bounds are rounded outward: a range of 0.4 to 9.2 gives the trackbar 0 to 10, so its whole
  // steps cover every allowed position.
  Send(qv::ui::TBM_SETRANGEMIN, TRUE, static_cast<LPARAM>(std::floor(minimum)));
  Send(qv::ui::TBM_SETRANGEMAX, TRUE, static_cast<LPARAM>(std::ceil(maximum)));
}

void CMarkerSlider::ClearMarkers() {
  m_markers.clear();
  Invalidate();
}

bool CMarkerSlider::InRange(double position) const {
  return position >= m_minimum - FLT_EPSILON && position <= m_maximum + FLT_EPSILON;
}

bool CMarkerSlider::AddMarker(double position) {
  if (!InRange(position) || static_cast<int32_t>(m_markers.size()) >= m_maxMarkers) return false;
  m_markers.push_back(position);
  Invalidate();
  return true;
}

void CMarkerSlider::Changed() {
  Invalidate();
  if (m_owner != nullptr) m_owner->OnSliderChanged(this);
}

bool CMarkerSlider::UserAddMarker(double position) {
  if (!Enabled() || !AddMarker(position)) return false;
  int32_t index = -1;
  // The index is a local; whatever the owner writes into it is not read back.
  if (m_owner != nullptr) m_owner->OnMarkerMoved(this, position, &index);
  Changed();
  return true;
}

bool CMarkerSlider::UserMoveMarker(int32_t index, double position) {
  if (!Enabled() || index < 0 || index >= static_cast<int32_t>(m_markers.size()) || !InRange(position))
    return false;
  m_markers[static_cast<size_t>(index)] = position;
  if (m_owner != nullptr) m_owner->OnMarkerMoved(this, position, &index);
  Changed();
  return true;
}

bool CMarkerSlider::UserRemoveMarker(int32_t index) {
  if (!Enabled() || index < 0 || index >= static_cast<int32_t>(m_markers.size())) return false;
  m_markers.erase(m_markers.begin() + index);
  if (m_owner != nullptr) m_owner->OnMarkerRemoved(this, index);
  Changed();
  return true;
}

bool CMarkerSlider::UserEditMarker(int32_t index) {
  if (!Enabled() || m_owner == nullptr || index < 0 || index >= static_cast<int32_t>(m_markers.size()))
    return false;
  const double position = m_markers[static_cast<size_t>(index)];
  const std::wstring label = m_owner->GetMarkerLabel(this, position, m_option, 0, index);
  double value = m_owner->PositionToValue(this, position);
  if (!qv::ui::PromptValue(L"Level value", label, &value)) return false;
  // The entered value stays inside the owner's range.
  const double minimum = m_owner->GetMinimum(this);
  const double maximum = m_owner->GetMaximum(this);
  // Written as a negated test so that a NaN, which fails every comparison, also ends up at the
  // minimum.
  if (!(value >= minimum)) value = minimum;
  if (!(value <= maximum)) value = maximum;
  return UserMoveMarker(index, m_owner->ValueToPosition(this, m_owner->ConvertValue(this, value)));
}
