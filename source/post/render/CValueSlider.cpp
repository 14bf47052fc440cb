/*
 * Keeps a list of heap-allocated value markers on a trackbar and turns mouse actions into changes
 * of that list. SetRange only marks the layout as stale; the next paint, button press or AddMarker
 * runs Layout, which derives the track from the trackbar's rectangles and gives every marker its
 * pixel position again. A press either picks a marker to drag or prepares a new one, moves shift
 * the dragged marker, and the release sorts, inserts or deletes. The slider owns its markers, and
 * the owner object, which may be null, snaps and formats values and is told of changes. Painting
 * and band lookup read the markers in list order, so that order has to follow the values.
 */
#include "post/render/CValueSlider.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "platform/gfx/gdi_drawing.h"
#include "platform/ui/timers.h"

using namespace qv::ui;

namespace {

constexpr int kHalfMarker = 6;
constexpr COLORREF kNoBandColour = 0xFFFFFF;

// Rounds to one decimal with halves going up, also below zero: 2.34 gives 2.3 and -0.25 gives
// -0.2.
double RoundTo1(double v) { return std::floor(10.0 * v + 0.5) / 10.0; }

RECT Inflated(RECT r, int dx, int dy) { return RECT{r.left - dx, r.top - dy, r.right + dx, r.bottom + dy}; }

}  // namespace

bool CValueMarker::Hit(int px, int py) const {
  return PointInRect(upper, px, py) || PointInRect(right, px, py) || PointInRect(left, px, py);
}

// The range starts out unlimited, so its width is infinite until SetRange is called; Layout,
// TickPositions and OnPaint each test for that.
CValueSlider::CValueSlider(int32_t id, const RECT& position)
    : CTrackbar(id, position), m_minimum(-DBL_MAX), m_maximum(DBL_MAX) {
  LOGFONTW font{};
  font.lfHeight = 12;
  const wchar_t face[] = L"Arial";
  std::copy(std::begin(face), std::end(face), font.lfFaceName);
  m_font = CreateFontIndirectW(&font);
}

CValueSlider::~CValueSlider() {
  // The timer refers to this window, so it is stopped before the markers its handler reads are
  // deleted.
  KillTimer(Window(), kHoverTimer);
  RemoveAll();
  delete m_newMarker;
  DeleteObject(m_font);
}

bool CValueSlider::SetRange(double minimum, double maximum) {
  m_minimum = minimum;
  m_maximum = maximum;
  // Markers are not touched here. The next Layout places them for the new range and removes those
  // that fall outside it.
  m_layoutValid = 0;
  return true;
}

// With a track from 10 to 210 and a range of 0 to 99 the width is 100, so value 50 lands at 110
// and the maximum at 208, a little before the right end. Layout must have set the track.
int32_t CValueSlider::ValueToX(double value) const {
  const double width = m_maximum - m_minimum + 1.0;
  return static_cast<int32_t>(std::lround(m_track.left + (value - m_minimum) / width * (m_track.right - m_track.left)));
}

// The result can pass the maximum: with the same track and range, x = 210 gives 100. Callers
// therefore test or clamp it. The span is at least 1, so an empty track does not divide by zero.
double CValueSlider::XToValue(int32_t x) const {
  const double span = std::max<LONG>(1, m_track.right - m_track.left);
  return RoundTo1(m_minimum + (x - m_track.left) / span * (m_maximum - m_minimum + 1.0));
}

// The slack accepts values that miss the range only by single-precision rounding. The maximum
// number of markers is not applied here, only to clicks.
bool CValueSlider::AddMarker(double value, int32_t ownerIndex) {
  if (value < m_minimum - kRangeSlack || value > m_maximum + kRangeSlack) return false;
  // PlaceMarker works from the track and thumb rectangles, which a stale layout would supply
  // wrongly.
  if (m_layoutValid == 0) Layout();
  auto* marker = new CValueMarker;
  marker->ownerIndex = ownerIndex;
  PlaceMarker(marker, value);
  InsertMarker(marker);
  Invalidate();
  if (owner != nullptr) owner->Changed();
  return true;
}

// Takes ownership of the marker. A marker of equal value goes in front of the ones already there.
int32_t CValueSlider::InsertMarker(CValueMarker* marker) {
  const auto at = std::find_if(m_markers.begin(), m_markers.end(),
                               [&](const CValueMarker* m) { return m->value >= marker->value; });
  // The owner may fill in the marker's index here. It must not add or remove markers during this
  // call, since the insertion point found above is used afterwards.
  if (owner != nullptr) owner->MarkerSet(this, marker->value, &marker->ownerIndex);
  const auto position = static_cast<int32_t>(at - m_markers.begin());
  m_markers.insert(at, marker);
  if (owner != nullptr) owner->Changed();
  return position;
}

void CValueSlider::RemoveMarker(CValueMarker* marker) {
  const auto at = std::find(m_markers.begin(), m_markers.end(), marker);
  if (at == m_markers.end()) return;
  // The index is kept in a local because it is needed after the marker has been deleted.
  const int32_t removed = marker->ownerIndex;
  // The owner hears of the removal while the marker is still in the list, so the position it gets
  // is the one the marker had.
  if (owner != nullptr) owner->MarkerRemoved(this, static_cast<int32_t>(at - m_markers.begin()), removed);
  m_markers.erase(at);
  // Pointers to the marker held for dragging, editing and hovering are cleared first, or a later
  // mouse move or timer would use freed memory.
  for (CValueMarker** held : {&m_dragMarker, &m_editMarker, &m_hoverMarker})
    if (*held == marker) *held = nullptr;
  delete marker;
  Invalidate();
  // Owner indices stay without gaps: after index 1 of 0, 1, 2 is removed, the marker with 2
  // becomes 1.
  for (CValueMarker* m : m_markers)
    if (m->ownerIndex > removed) --m->ownerIndex;
}

// Unlike RemoveMarker this does not tell the owner, and it drops the band colours too.
void CValueSlider::RemoveAll() {
  for (CValueMarker* m : m_markers) delete m;
  m_markers.clear();
  delete m_newMarker;
  m_newMarker = m_dragMarker = m_editMarker = m_hoverMarker = nullptr;
  colours.clear();
}

int32_t CValueSlider::GetValues(std::vector<double>* values) const {
  values->clear();
  for (const CValueMarker* m : m_markers) values->push_back(m->value);
  return static_cast<int32_t>(values->size());
}

void CValueSlider::Layout() {
  m_client = ClientRect();
  m_channel = ChannelRect();
  m_thumb = ThumbRect();
  // The right inset is taken from the width that is left after the left one: a channel from 0 to
  // 200 becomes 20 to 182.
  m_channel.left += static_cast<LONG>(0.1 * (m_channel.right - m_channel.left));
  m_channel.right -= static_cast<LONG>(0.1 * (m_channel.right - m_channel.left));
  m_tickCount = TickCount();
  // Adding 0.5 before the cut to an integer rounds to nearest: a range of 100 with 11 ticks gives
  // a step of 10.
  const double step = (m_maximum - m_minimum) / std::max(1, m_tickCount - 1) + 0.5;
  // The step is a value distance of at least 1 (a range below the tick
  // count would give 0 and a tick loop that never moves on).
  m_tickStep = std::isfinite(step) && step < INT32_MAX ? std::max(1, static_cast<int32_t>(step)) : 1;
  m_track = Inflated(m_channel, -2, 0);
  // The loop runs over a copy because RemoveMarker erases from m_markers.
  const std::vector<CValueMarker*> markers = m_markers;
  for (CValueMarker* m : markers) {
    if (m->value >= m_minimum && m->value <= m_maximum)
      PlaceMarker(m, m->value);
    else
      RemoveMarker(m);
  }
  m_layoutValid = 1;
}

// Sets value, x and the three rectangles together, so that hit tests and painting agree. It does
// not move the marker within the list; keeping the order is up to the caller.
void CValueSlider::PlaceMarker(CValueMarker* marker, double value) {
  marker->value = value;
  const int32_t x = ValueToX(value);
  marker->x = x;
  marker->upper = RECT{x - kHalfMarker, m_thumb.top, x + kHalfMarker, m_channel.bottom};
  marker->right = RECT{x, m_channel.bottom, x + kHalfMarker, m_thumb.bottom};
  marker->left = RECT{x - kHalfMarker, m_channel.bottom, x, m_thumb.bottom};
}

std::vector<int32_t> CValueSlider::TickPositions() const {
  std::vector<int32_t> positions;
  if (!std::isfinite(m_maximum - m_minimum + 1.0) || m_maximum < m_minimum) return positions;
  // The count stays a double until it has been compared with the pixels, since a wide range can
  // give more ticks than an integer holds. A range of 0 to 10 with step 3 gives four ticks, at 0,
  // 3, 6 and 9; OnPaint draws the one at the maximum itself.
  const double ticks = std::floor((m_maximum - m_minimum) / m_tickStep) + 1.0;
  const int32_t first = ValueToX(m_minimum), last = ValueToX(m_maximum);
  if (ticks > last - first + 1) {
    // Closer than a pixel apart: one tick on every pixel of the range.
    for (int32_t x = first; x <= last; ++x) positions.push_back(x);
    return positions;
  }
  for (int64_t k = 0; k < static_cast<int64_t>(ticks); ++k) {
    const int32_t x = ValueToX(m_minimum + static_cast<double>(k) * m_tickStep);
    // Rounding can put neighbouring ticks on the same pixel, which is then listed once.
    if (positions.empty() || positions.back() != x) positions.push_back(x);
  }
  return positions;
}

std::wstring CValueSlider::FormatMarkerText(double value, int withName, int withUnit, int32_t ownerIndex) {
  if (owner != nullptr) return owner->FormatText(this, value, withName, withUnit, ownerIndex);
  wchar_t text[32];
  std::swprintf(text, 32, L"%g", value);
  return text;
}

// --- painting ---

void CValueSlider::DrawTick(HDC dc, int32_t x, const std::wstring& label) const {
  const int32_t yMid = (m_channel.bottom + m_client.bottom) / 2;
  MoveToEx(dc, x, m_channel.bottom, nullptr);
  LineTo(dc, x, yMid);
  if (!label.empty()) TextOutW(dc, x, m_client.bottom, label.c_str(), static_cast<int>(label.size()));
}

void CValueSlider::DrawBands(HDC dc) const {
  const RECT inside = Inflated(m_channel, -2, -2);
  LONG from = inside.left;
  // n markers bound n + 1 bands: band i ends at marker i, and the last one at the right end of the
  // channel.
  for (size_t band = 0; band <= m_markers.size(); ++band) {
    const LONG to = band < m_markers.size() ? std::clamp<LONG>(m_markers[band]->x, inside.left, inside.right) : inside.right;
    // A band the owner gave no colour keeps the channel's.
    if (band < colours.size() && to > from) {
      const RECT r{from, inside.top, to, inside.bottom};
      FillSolidRect(dc, &r, colours[band]);
    }
    // While a marker is dragged past a neighbour the list is out of order for a time. Keeping the
    // larger x makes the crossed band empty instead of painting backwards.
    from = std::max(from, to);
  }
}

void CValueSlider::OnPaint(HDC target) {
  if (m_layoutValid == 0) Layout();
  const int w = std::max<int>(1, m_client.right), h = std::max<int>(1, m_client.bottom);
  HDC dc = CreateCompatibleDC(target);
  // The bitmap is made from the target: a new memory context holds a monochrome bitmap, and one
  // compatible with that would have no colours.
  HBITMAP bitmap = CreateCompatibleBitmap(target, w, h);
  HGDIOBJ previousBitmap = SelectObject(dc, bitmap);
  FillSolidRect(dc, &m_client, GetSysColor(COLOR_3DFACE));
  FillSolidRect(dc, &m_channel, GetSysColor(COLOR_WINDOW));
  RECT channel = m_channel;
  DrawEdge(dc, &channel, EDGE_SUNKEN, BF_RECT);
  if (HasFocus()) DrawFocusRect(dc, &m_client);
  SelectObject(dc, m_font);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DDKSHADOW));
  SelectObject(dc, pen);
  SetTextAlign(dc, TA_BOTTOM | TA_CENTER);
  if (std::isfinite(m_maximum - m_minimum)) {
    for (int32_t x : TickPositions()) DrawTick(dc, x, std::wstring());
    // Index -1 tells the owner that the text is for an end of the range and not for a marker.
    DrawTick(dc, ValueToX(m_minimum), FormatMarkerText(m_minimum, 0, 0, -1));
    DrawTick(dc, ValueToX(m_maximum), FormatMarkerText(m_maximum, 0, 0, -1));
  }
  for (CValueMarker* m : m_markers)
    if (m != m_dragMarker) DrawTick(dc, m->x, FormatMarkerText(m->value, 0, 0, m->ownerIndex));
  // The bands come before the markers, which would otherwise be painted over.
  if (bandsOn != 0) DrawBands(dc);
  for (CValueMarker* m : m_markers) {
    DrawEdge(dc, &m->upper, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT | BF_MIDDLE);
    DrawEdge(dc, &m->right, EDGE_RAISED, BF_DIAGONAL_ENDTOPLEFT | BF_MIDDLE);
    DrawEdge(dc, &m->left, EDGE_RAISED, BF_DIAGONAL_ENDBOTTOMLEFT | BF_MIDDLE);
  }
  BitBlt(target, 0, 0, w, h, dc, 0, 0, SRCCOPY);
  SelectObject(dc, previousBitmap);
  // The context is deleted before the pen, because a pen still selected into a context cannot be
  // deleted. The font stays, as the next paint uses it again.
  DeleteDC(dc);
  DeleteObject(bitmap);
  DeleteObject(pen);
}

// --- the mouse ---

CValueMarker* CValueSlider::MarkerAt(int x, int y) const {
  // Where markers overlap, the first in the list wins.
  for (CValueMarker* m : m_markers)
    if (m->Hit(x, y)) return m;
  return nullptr;
}

RECT CValueSlider::Column(const CValueMarker* marker) const {
  return RECT{marker->upper.left, m_thumb.top, marker->upper.right, m_client.bottom};
}

void CValueSlider::ShowTip(const std::wstring& text) {
  m_tipText = text;
  m_tipShown = true;
}

void CValueSlider::HideTip() { m_tipShown = false; }

bool CValueSlider::OverTrack(int x, int y, const RECT& columns) const {
  return x >= columns.left && x <= columns.right && y >= m_thumb.top && y < m_thumb.bottom;
}

// Starts one of two actions that OnButtonUp finishes: m_dragMarker for a marker under the mouse,
// m_newMarker for a free place while the maximum is not reached. The new marker is not in the list
// yet, so it is neither painted nor counted.
void CValueSlider::OnButtonDown(int x, int y) {
  if (m_layoutValid == 0) Layout();
  HideTip();
  m_hoverRect = RECT{};
  if (!OverTrack(x, y, m_track)) return;
  m_dragMarker = MarkerAt(x, y);
  if (m_dragMarker != nullptr) {
    // With the mouse captured, the moves and the release still arrive outside the control, which
    // deleting by dragging off depends on.
    SetCapture();
  } else if (static_cast<int32_t>(m_markers.size()) < maximumMarkers && m_newMarker == nullptr) {
    const double value = XToValue(x);
    m_newMarker = new CValueMarker;
    PlaceMarker(m_newMarker, owner != nullptr ? owner->Snap(value) : value);
  }
  ShowTip(m_dragMarker != nullptr
              ? FormatMarkerText(m_dragMarker->value, 1, 1, m_dragMarker->ownerIndex)
              : std::wstring());
}

void CValueSlider::OnMouseMove(int x, int y) {
  if (m_dragMarker == nullptr) {
    // Within the column of the marker already hovered nothing is done; otherwise each small move
    // would restart the timer and the tip would not appear.
    if (PointInRect(m_hoverRect, x, y)) return;
    m_hoverMarker = MarkerAt(x, y);
    if (m_hoverMarker != nullptr) {
      m_hoverRect = Column(m_hoverMarker);
      SetTimer(Window(), kHoverTimer, kHoverInterval, nullptr);
      // Capturing while hovering lets the control see the mouse leave, so that the tip can be
      // hidden.
      SetCapture();
    } else {
      m_hoverRect = RECT{};
      ReleaseCapture();
      HideTip();
      KillTimer(Window(), kHoverTimer);
    }
    return;
  }
  if (!PointInRect(m_client, x, y)) {
    HideTip();
    // Only the cursor state changes here; the marker is removed when the button is released
    // outside.
    m_deleteCursor = deleteByDrag != 0 && static_cast<int32_t>(m_markers.size()) > minimumMarkers;
    if (m_deleteCursor) return;
  } else {
    m_deleteCursor = false;
  }
  if (!OverTrack(x, y, m_track)) return;
  const double value = XToValue(x);
  if (value < m_minimum || value > m_maximum) return;
  const int32_t before = m_dragMarker->x;
  PlaceMarker(m_dragMarker, owner != nullptr ? owner->Snap(value) : value);
  // A move that leaves the marker on the same pixel needs no repaint.
  if (m_dragMarker->x == before) return;
  Send(WM_PAINT);
  if (m_tipShown) ShowTip(FormatMarkerText(m_dragMarker->value, 1, 1, m_dragMarker->ownerIndex));
}

void CValueSlider::OnButtonUp(int x, int y) {
  Send(WM_SETFOCUS);
  HideTip();
  m_deleteCursor = false;
  if (m_dragMarker != nullptr) ReleaseCapture();
  if (m_newMarker != nullptr) {
    CValueMarker* marker = m_newMarker;
    // The member is cleared before the owner is called, and from here the marker is either handed
    // to the list or deleted. It keeps the value it got at the press; the place of release only
    // decides whether it is accepted.
    m_newMarker = nullptr;
    const double value = XToValue(x);
    if (OverTrack(x, y, m_channel) && value >= m_minimum && value <= m_maximum) {
      InsertMarker(marker);
      Invalidate();
    } else {
      delete marker;
    }
  } else if (m_dragMarker != nullptr) {
    CValueMarker* marker = m_dragMarker;
    m_dragMarker = nullptr;
    if (PointInRect(m_client, x, y)) {
      // The release may be left or right of the track, so the value is clamped to the range where
      // OnMouseMove would have ignored it.
      const double value = std::clamp(XToValue(x), m_minimum, m_maximum);
      PlaceMarker(marker, owner != nullptr ? owner->Snap(value) : value);
      // A marker moved past its neighbours takes its place among them.
      std::stable_sort(m_markers.begin(), m_markers.end(),
                       [](const CValueMarker* a, const CValueMarker* b) { return a->value < b->value; });
      if (owner != nullptr) {
        owner->MarkerSet(this, marker->value, &marker->ownerIndex);
        owner->Changed();
      }
      Invalidate();
      ShowTip(FormatMarkerText(marker->value, 1, 1, marker->ownerIndex));
    } else if (deleteByDrag != 0 && static_cast<int32_t>(m_markers.size()) > minimumMarkers) {
      RemoveMarker(marker);
    }
  }
  if (owner != nullptr) owner->ActionEnded(this);
}

// Counts the markers below the value; a value equal to a marker belongs to the band on its left.
// With markers at 10 and 20, the value 10 gives band 0, 15 gives 1 and 25 gives 2.
int32_t CValueSlider::BandAt(double value) const {
  int32_t band = 0;
  while (band < static_cast<int32_t>(m_markers.size()) && value > m_markers[static_cast<size_t>(band)]->value) ++band;
  return band;
}

void CValueSlider::OnRightButtonUp(int x, int y) {
  if (!OverTrack(x, y, m_track)) return;
  if (CValueMarker* marker = MarkerAt(x, y)) {
    m_editMarker = marker;
    const std::wstring text =
        owner != nullptr ? owner->FormatText(this, marker->value, 1, 0, marker->ownerIndex) : std::wstring();
    double shown = owner != nullptr ? owner->ToDisplay(this, marker->value) : marker->value;
    if (PromptValue(text, text, &shown)) {
      if (owner != nullptr) {
        // The dialog works in display values, and so do these bounds. A conversion can reverse
        // their order, so they are sorted before the clamp; only then is the value converted back.
        const double bound1 = owner->GetEditBound1(this), bound2 = owner->GetEditBound2(this);
        shown = std::clamp(shown, std::min(bound1, bound2), std::max(bound1, bound2));
      }
      const double value = owner != nullptr ? owner->FromDisplay(this, shown) : shown;
      if (owner != nullptr) owner->MarkerSet(this, value, &marker->ownerIndex);
      PlaceMarker(marker, value);
      Invalidate();
      ShowTip(FormatMarkerText(marker->value, 1, 1, marker->ownerIndex));
    }
    m_editMarker = nullptr;
    if (owner != nullptr) owner->Changed();
    return;
  }
  if (bandsOn == 0) return;
  const auto band = static_cast<size_t>(BandAt(RoundTo1(XToValue(x))));
  COLORREF colour = band < colours.size() ? colours[band] : kNoBandColour;
  if (!PromptColor(&colour)) return;
  // Bands skipped by the growth become white: with one colour stored, recolouring band 2 makes
  // three entries, and entry 1 is white.
  if (colours.size() <= band) colours.resize(band + 1, kNoBandColour);
  colours[band] = colour;
  Invalidate();
}

// Works as a one-shot: the timer is stopped on every path, and OnMouseMove starts it again for the
// next marker.
void CValueSlider::OnHoverTimer() {
  if (m_hoverMarker != nullptr) {
    ShowTip(FormatMarkerText(m_hoverMarker->value, 1, 1, m_hoverMarker->ownerIndex));
    SetCapture();
  } else {
    HideTip();
    m_hoverRect = RECT{};
  }
  KillTimer(Window(), kHoverTimer);
}

LRESULT CValueSlider::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  const int x = PointX(lparam), y = PointY(lparam);
  switch (message) {
    case WM_LBUTTONDOWN: OnButtonDown(x, y); break;
    case WM_MOUSEMOVE: OnMouseMove(x, y); break;
    case WM_LBUTTONUP: OnButtonUp(x, y); break;
    case WM_RBUTTONUP: OnRightButtonUp(x, y); break;
    case WM_TIMER:
      if (wparam == kHoverTimer) OnHoverTimer();
      break;
    default: break;
  }
  return CTrackbar::OnMessage(message, wparam, lparam);
}
