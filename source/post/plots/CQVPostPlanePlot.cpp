/*
 * Manages a plane feature: the drawn screen line, stored view and range values, and a reference
 * list that holds the plane. SScreenPlane does the geometry: WindowPoints turns the line into two
 * window points, Build makes a plane item from points in model space, and Align moves the line to
 * a given point. AdoptScreenPlane takes such an item and, if it meets the box, puts it in place of
 * the current references. BackupReference copies the first reference aside and RestoreReference
 * puts that copy back in place of the list; the plot owns the copy in between.
 */
#include "post/plots/CQVPostPlanePlot.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "hostapi/IHostModelDoc.h"
#include "post/document/cdoc.h"
#include "post/geometry/Component.h"
#include "post/plots/CQVExportOptions.h"
#include "postapi/IQVVariantArray.h"

namespace {

// The least change of the line's intercept that moves a sloped line.
constexpr double kInterceptTolerance = 1.1920929e-07;
constexpr int32_t kScreenPlaneType = 7;

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// `v` divided by its length; false (v unchanged) for a zero or non-finite
// length.
bool Normalize(double v[3]) {
  const double length = std::sqrt(Dot(v, v));
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  for (int i = 0; i < 3; ++i) v[i] /= length;
  return true;
}

void Cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// Moves `point` along the unit `direction` to the middle of the box's
// extent measured along it.
void CentreAlong(double point[3], const double direction[3], const double box[6]) {
  // With x from 0 to 2, a point at x 0.5 and direction +x, the range is -0.5 to 1.5, so the point
  // moves by 0.5 to 1.0, the middle.
  double lo = 0.0, hi = 0.0;
  SScreenPlane::BoxDistanceRange(point, direction, box, &lo, &hi);
  for (int i = 0; i < 3; ++i) point[i] += direction[i] * (lo + hi) / 2;
}

// Drops every item of the host model's selection of `doc`.
void ClearHostSelection(CDoc* doc) {
  IHostModelDoc* model = doc != nullptr ? doc->GetModelDoc() : nullptr;
  if (model == nullptr) return;
  IHostSelectionMgr* manager = nullptr;
  if (FAILED(model->GetSelectionManager(&manager)) || manager == nullptr) return;
  LONG count = 0;
  if (SUCCEEDED(manager->GetSelectedObjectCount(&count)) && count > 0) {
    std::vector<LONG> positions(static_cast<size_t>(count));
    std::iota(positions.begin(), positions.end(), 1);
    VARIANT_BOOL done = 0;
    manager->DeSelect(count, positions.data(), &done);
  }
  manager->Release();
}

}  // namespace

// -------------------------------------------------------------- SScreenPlane

bool SScreenPlane::WindowPoints(int32_t lineMode, const int32_t line[4], int32_t height, int32_t first[2],
                                int32_t second[2]) {
  // The line's y runs opposite to that of the window points: with height 600, a line end at y 50
  // becomes 550.
  const int32_t x1 = line[0], y1 = height - line[1];
  first[0] = x1;
  first[1] = y1;
  switch (lineMode) {
    case 1:
      if (line[0] == line[2]) return false;
      second[0] = line[2];
      second[1] = height - line[3];
      break;
    case 2:
      second[0] = x1;
      // Modes 2 and 3 use only the line's first end and halve one coordinate for the second point:
      // y 550 gives 275 at the same x. A coordinate already at 0 gives two equal points, and the
      // result is false.
      second[1] = static_cast<int32_t>(y1 * 0.5);
      break;
    case 3:
      second[0] = static_cast<int32_t>(x1 * 0.5);
      second[1] = y1;
      break;
    default:
      return false;
  }
  return first[0] != second[0] || first[1] != second[1];
}

void SScreenPlane::BoxDistanceRange(const double point[3], const double direction[3], const double box[6],
                                    double* lo, double* hi) {
  // Dividing by the length gives true signed distances for a direction that is not of unit length;
  // a zero or NaN length gives the range 0 to 0.
  const double length = std::sqrt(Dot(direction, direction));
  if (!(length > 0.0)) {
    *lo = *hi = 0.0;
    return;
  }
  *lo = std::numeric_limits<double>::max();
  *hi = -*lo;
  for (int corner = 0; corner < 8; ++corner) {
    // The three bits of corner pick the low or high side in x, y and z: corner 5, binary 101,
    // takes box[1], box[2] and box[5]. Distance along a direction has its extremes at corners of a
    // box, so eight tests are enough.
    const double p[3] = {box[corner & 1], box[2 + ((corner >> 1) & 1)], box[4 + ((corner >> 2) & 1)]};
    const double d[3] = {p[0] - point[0], p[1] - point[1], p[2] - point[2]};
    const double distance = Dot(d, direction) / length;
    *lo = std::min(*lo, distance);
    *hi = std::max(*hi, distance);
  }
}

bool SScreenPlane::Build(const double nearFirst[3], const double farFirst[3], const double nearSecond[3],
                         const double box[6], CRefItemEx* item) {
  if (item == nullptr) return false;
  double axis[3], d[3], normal[3];
  for (int i = 0; i < 3; ++i) {
    axis[i] = farFirst[i] - nearFirst[i];
    d[i] = nearSecond[i] - nearFirst[i];
  }
  if (!Normalize(axis) || !Normalize(d)) return false;
  Cross(axis, d, normal);
  // A parallel axis and d span no plane. The item is written only after this last check, so a
  // false result leaves it untouched.
  if (!(Dot(normal, normal) > 0.0)) return false;
  double origin[3] = {nearFirst[0], nearFirst[1], nearFirst[2]};
  // Both moves follow directions that lie in the plane, so they shift the origin within it and
  // leave the plane where it is.
  CentreAlong(origin, axis, box);
  CentreAlong(origin, d, box);
  std::copy(origin, origin + 3, item->origin);
  std::copy(axis, axis + 3, item->axis);
  std::copy(normal, normal + 3, item->normal);
  item->refType = kScreenPlaneType;
  BoxDistanceRange(origin, normal, box, &item->offsetMin, &item->offsetMax);
  return true;
}

void SScreenPlane::Align(int32_t lineMode, int32_t line[4], double wx, double wy, int32_t height) {
  wy = height - wy;
  switch (lineMode) {
    case 1: {
      if (line[0] == line[2]) return;
      const double k = static_cast<double>(line[3] - line[1]) / (line[2] - line[0]);
      // The line keeps its slope and both x ends and moves to pass through the point. For a line
      // from 0,0 to 100,50 and a point that is 50,35 after the y flip, k is 0.5 and b is 10, so
      // the ends get y 10 and 60.
      const double b = wy - k * wx;
      if (std::fabs(b - (line[1] - k * line[0])) < kInterceptTolerance) return;
      line[1] = static_cast<int32_t>(std::floor(k * line[0] + b + 0.5));
      line[3] = static_cast<int32_t>(std::floor(k * line[2] + b + 0.5));
      return;
    }
    case 2:
      // A step of one pixel or less is ignored and a larger one is rounded to the nearest pixel:
      // from 100, a wx of 101 changes nothing and 101.6 gives 102.
      if (std::fabs(wx - line[0]) > 1.0) line[0] = static_cast<int32_t>(std::floor(wx + 0.5));
      return;
    case 3:
      if (std::fabs(wy - line[1]) > 1.0) line[1] = static_cast<int32_t>(std::floor(wy + 0.5));
      return;
    default:
      return;
  }
}

// ---------------------------------------------------------- CQVPostPlanePlot

CQVPostPlanePlot::~CQVPostPlanePlot() { ReleaseSavedReference(); }

void CQVPostPlanePlot::ReleaseSavedReference() {
  if (savedReference != nullptr) savedReference->Release();
  savedReference = nullptr;
}

void CQVPostPlanePlot::EmptyList() { RemoveAllReferences(); }

CQVPostPlanePlot& CQVPostPlanePlot::operator=(const CQVPostPlanePlot& source) {
  if (&source == this) return *this;
  CQVPostRefList::operator=(source);
  lineMode = source.lineMode;
  spacing = source.spacing;
  displayOption = source.displayOption;
  std::copy(source.screenLine, source.screenLine + 4, screenLine);
  std::copy(source.viewOrientation, source.viewOrientation + 16, viewOrientation);
  viewScale = source.viewScale;
  std::copy(source.viewTranslation, source.viewTranslation + 3, viewTranslation);
  rangeMin = source.rangeMin;
  rangeMax = source.rangeMax;
  return *this;
}

HRESULT CQVPostPlanePlot::RemoveReferenceByName(BSTR name, VARIANT_BOOL* removed) {
  return CQVPostRefPlot::RemoveReferenceByName(name, removed);
}

HRESULT CQVPostPlanePlot::GetReferenceNames(IDispatch** names) {
  if (names == nullptr) return E_POINTER;
  *names = nullptr;
  IUnknown* list = nullptr;
  const HRESULT hr = get_ReferenceNames(&list);
  // The list was handed out through its IQVVariantArray, a dual interface.
  if (SUCCEEDED(hr)) *names = static_cast<IDispatch*>(reinterpret_cast<IQVVariantArray*>(list));
  return hr;
}

HRESULT CQVPostPlanePlot::GetFirstReferenceType(LONG* type) { return get_FirstReferenceType(type); }
HRESULT CQVPostPlanePlot::GetFirstReference(IUnknown** reference) { return get_FirstReference(reference); }
HRESULT CQVPostPlanePlot::GetReferenceCount(LONG* count) { return get_ReferenceCount(count); }
HRESULT CQVPostPlanePlot::ClearReferences() { return RemoveAllReferences(); }

HRESULT CQVPostPlanePlot::GetLineMode(LONG* mode) {
  if (mode == nullptr) return E_POINTER;
  *mode = lineMode;
  return S_OK;
}

HRESULT CQVPostPlanePlot::PutLineMode(LONG mode) {
  // Stored unchecked; with a mode other than 1, 2 or 3, WindowPoints returns false and Align
  // leaves the line alone.
  lineMode = mode;
  return S_OK;
}

HRESULT CQVPostPlanePlot::GetSpacing(double* value) {
  if (value == nullptr) return E_POINTER;
  *value = spacing;
  return S_OK;
}

HRESULT CQVPostPlanePlot::PutSpacing(double value) {
  spacing = value;
  return S_OK;
}

HRESULT CQVPostPlanePlot::GetScreenLine(LONG* x1, LONG* y1, LONG* x2, LONG* y2) {
  if (x1 == nullptr || y1 == nullptr || x2 == nullptr || y2 == nullptr) return E_POINTER;
  *x1 = screenLine[0];
  *y1 = screenLine[1];
  *x2 = screenLine[2];
  *y2 = screenLine[3];
  return S_OK;
}

HRESULT CQVPostPlanePlot::PutScreenLine(LONG x1, LONG y1, LONG x2, LONG y2) {
  screenLine[0] = x1;
  screenLine[1] = y1;
  screenLine[2] = x2;
  screenLine[3] = y2;
  return S_OK;
}

// Unprojecting the drawn line needs the view's scene (its projection and
// viewport), which the rendering layer owns and this build does not have:
// with a view as without one, nothing is made.
HRESULT CQVPostPlanePlot::CreatePlaneFromScreen(VARIANT_BOOL* created) {
  if (created == nullptr) return E_POINTER;
  *created = 0;
  GetModelView();  // journals a view the document no longer lists
  return S_FALSE;
}

// Takes over the caller's reference to item: it is released when created is null or the plane
// misses the box, and otherwise passed to AddReference. A plane that misses the box also returns
// S_OK and leaves the old references in place, so callers must read created to learn the outcome.
HRESULT CQVPostPlanePlot::AdoptScreenPlane(CRefItemEx* item, VARIANT_BOOL* created) {
  if (created == nullptr) {
    if (item != nullptr) item->Release();
    return E_POINTER;
  }
  *created = 0;
  if (item == nullptr) return E_POINTER;
  if (!SScreenPlane::MeetsBox(*item)) {
    item->Release();
  } else {
    *created = -1;
    EmptyList();
    ClearHostSelection(document);
    CComponent::CreateUuid(item->entityKey);
    item->offset = 0.0;
    AddReference(item);
  }
  SetNeedRebuild(3, -1);
  return S_OK;
}

HRESULT CQVPostPlanePlot::GetDisplayOption(LONG* value) {
  if (value == nullptr) return E_POINTER;
  *value = displayOption;
  return S_OK;
}

HRESULT CQVPostPlanePlot::PutDisplayOption(LONG value) {
  displayOption = value;
  return S_OK;
}

HRESULT CQVPostPlanePlot::BackupReference() {
  // An older backup goes first, so after a call with an empty list no copy is left and
  // RestoreReference does nothing.
  ReleaseSavedReference();
  if (references.IsEmpty()) return S_OK;
  // A separate item holds the copy, so later edits to the listed reference do not reach it. When
  // GetPlaneReference gives null for the first reference, only its CRefItem part is copied.
  savedReference = CRefItemEx::CreateObject();
  if (CRefItemEx* first = GetPlaneReference(0))
    *savedReference = *first;
  else
    static_cast<CRefItem&>(*savedReference) = *references[0];
  return S_OK;
}

HRESULT CQVPostPlanePlot::RestoreReference() {
  if (savedReference == nullptr) return S_OK;
  EmptyList();
  CRefItemEx* item = savedReference;
  // The pointer is handed to AddReference and forgotten here, so the destructor does not release
  // it and a second restore does nothing.
  savedReference = nullptr;
  AddReference(item);
  return S_OK;
}

HRESULT CQVPostPlanePlot::SetRange(double minimum, double maximum) {
  rangeMin = minimum;
  rangeMax = maximum;
  return S_OK;
}

HRESULT CQVPostPlanePlot::PrepareExportView() {
  if (exportOptions == nullptr || exportOptions->imageSettings == nullptr) return S_OK;
  CPlotViewRecord* settings = exportOptions->imageSettings;
  // The extra reference keeps the settings alive while they are written. Their point receives the
  // first plane's normal, and stays as it was when there is no plane.
  settings->AddRef();
  settings->flag = 1;
  if (CRefItemEx* first = GetPlaneReference(0)) std::copy(first->normal, first->normal + 3, settings->point);
  settings->Release();
  return S_OK;
}

// The host view's orientation, scale and translation are asked of the
// rendering layer's view, which this build does not have: the calls fail.
int CQVPostPlanePlot::SaveView() {
  GetModelView();
  return 0;
}

int CQVPostPlanePlot::RestoreView() {
  GetModelView();
  return 0;
}

// The kViewVersion test is repeated because spacing and the range fields lie between its blocks in
// the stream. Fields that an older stream lacks keep their values; the plot base and then the
// references follow for every version.
void CQVPostPlanePlot::Serialize(CArchive& ar) {
  int32_t version = kStreamVersion;
  ar.Exchange(version);
  const bool storing = ar.IsStoring();
  if (storing || version >= kViewVersion) ar.Exchange(lineMode);
  if (storing || version >= kSpacingVersion) ar.Exchange(spacing);
  if (storing || version >= kViewVersion) {
    ar.Exchange(screenLine).Exchange(viewOrientation).Exchange(viewScale).Exchange(viewTranslation);
  }
  if (storing || version >= kRangeVersion) ar.Exchange(displayOption).Exchange(rangeMin).Exchange(rangeMax);
  if (storing || version >= kViewVersion) {
    int32_t second = kStreamVersion;
    ar.Exchange(second);
  }
  CQVPostPlot::Serialize(ar);
  SerializeReferences(ar);
}
