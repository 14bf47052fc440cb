/*
 * Produces the start points of a point plot and caches them as float triples. GetPoints is the
 * entry: it hands out the cache or fills it from the point items (source mode 1) or from the
 * references (mode 0). For references, one pass binds and measures them, SPointShare splits the
 * points among them, and a second pass lays the points on triangles or lines. Changes to items,
 * references, count, spacing or modes drop the cache through InvalidatePoints, and the next
 * GetPoints computes it again. The point items are owned by the plot, and indices from callers
 * start at 1.
 */
#include "post/plots/CQVPostPointPlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <utility>

#include "common/runtime/m_alloc.h"
#include "hostapi/IHostEntity.h"
#include "hostapi/IHostModeler.h"
#include "common/runtime/qvutil_msg.h"
#include "platform/com/comobj.h"
#include "post/core/FieldLink.h"
#include "post/core/PostJournal.h"
#include "post/core/PostResScope.h"
#include "post/document/cdoc.h"
#include "post/geometry/CFacePointBuffer.h"
#include "post/plots/CVariantArray.h"
#include "post/render/CTessData.h"

namespace {

// These numbers are text resource identifiers, loaded through LoadPostString while a CPostResScope
// is open.
constexpr unsigned kFluidText = 191;
constexpr unsigned kSolidText = 192;
constexpr unsigned kPorousText = 428;
constexpr unsigned kItemPointsText = 684;
constexpr unsigned kReferencePointsText = 683;
constexpr unsigned kReferenceUnusableText = 716;
// Number of points CanPlacePoints asks for in its trial run.
constexpr int32_t kValidationPoints = 10;
// Has to equal CQVPostPointParamsPlot::kKind; PlaceOnArea uses it to leave that plot's points on
// the face.
constexpr int32_t kPointParamsKind = 6;
constexpr const char* kReferenceTrace = "CQVPostPointPlot::GetPointCoordinatesFromReference";

// The box (x min, x max, ...) of a buffer's vertices.
void TessBox(const CTessData& tess, double box[6]) {
  // The box starts from vertex 0, so the buffer must hold at least one vertex. MeasureArea ensures
  // this by rejecting a result without triangles.
  for (int axis = 0; axis < 3; ++axis) {
    box[2 * axis] = tess.X[axis];
    box[2 * axis + 1] = tess.X[axis];
  }
  for (int32_t v = 1; v < tess.nX; ++v)
    for (int axis = 0; axis < 3; ++axis) {
      box[2 * axis] = std::min(box[2 * axis], double(tess.X[3 * v + axis]));
      box[2 * axis + 1] = std::max(box[2 * axis + 1], double(tess.X[3 * v + axis]));
    }
}

// Area types are measured by triangle area and line types by length. A type in neither group is
// skipped by MeasureReferences, which is why PlacePoints can treat whatever is not an area as a
// line.
bool IsAreaReference(int32_t type) {
  return type == qvRefPlane || type == qvRefFace || type == qvRefPlanarFace || type == qvRefEntity27;
}
bool IsLineReference(int32_t type) { return type == qvRefEntity9 || type == qvRefEntity26 || type == qvRefEntity; }

// Elapsed processor time in seconds, as the journal's timing lines give it.
double ElapsedSeconds(std::clock_t start) { return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC; }

}  // namespace

// ------------------------------------------------------------ SPointShare

std::vector<int32_t> SPointShare::Distribute(std::span<const double> measures, int32_t pointCount, double spacing,
                                              int32_t mode) {
  // Mode 0 rounds each share against what is still left, so rounding errors do not add up. Three
  // equal measures and 10 points give 3 (3.33), then 4 (7 / 2 = 3.5), then 3. Dividing by the full
  // total each time would give 3, 3, 3 and lose a point.
  double remainingMeasure = 0.0;
  for (double m : measures) remainingMeasure += m;
  double remainingPoints = pointCount;
  std::vector<int32_t> shares;
  shares.reserve(measures.size());
  for (double m : measures) {
    int32_t n = 1;
    // Modes other than 0 and 1 keep the starting value, one point per reference.
    if (mode == 0) {
      n = remainingMeasure > 0.0 ? static_cast<int32_t>(std::floor(m / remainingMeasure * remainingPoints + 0.5)) : 0;
      remainingPoints -= n;
      remainingMeasure -= m;
    } else if (mode == 1) {
      // The spacing acts as the measure per point, and the fraction is cut off: a length of 10 at
      // spacing 3 gives 3 points.
      n = spacing > 0.0 ? static_cast<int32_t>(m / spacing) : 0;
    }
    // Each reference gets at least one point, so the sum can exceed the request: measures 100, 1,
    // 1 with 2 points give 2, 1, 1.
    shares.push_back(n <= 0 ? 1 : n);
  }
  return shares;
}

// ------------------------------------------------------- CQVPostPointPlot

CQVPostPointPlot::CQVPostPointPlot() {
  // The scope must stay open while the three texts load. GetPointItemInfo later looks them up by
  // an item's region code.
  CPostResScope scope;
  regionNames[qvRegionFluid] = LoadPostString(kFluidText);
  regionNames[qvRegionSolid] = LoadPostString(kSolidText);
  regionNames[qvRegionPorous] = LoadPostString(kPorousText);
}

CQVPostPointPlot::~CQVPostPointPlot() {
  InvalidatePoints();
  ReleasePointItems();
}

void CQVPostPointPlot::ReleasePointItems() {
  // The list is moved out first, so code reached from a Release finds no half-released items. The
  // point cache is not dropped here; that is left to the callers.
  std::vector<CPointItem*> items = std::move(pointItems);
  pointItems.clear();
  for (CPointItem* item : items)
    if (item != nullptr) item->Release();
}

HRESULT CQVPostPointPlot::RemovePointItem(LONG index) {
  // An index out of range changes nothing and gives S_FALSE. After a removal the following items
  // move down by one, so indices a caller kept for them are no longer right.
  if (!ValidIndex(index)) return S_FALSE;
  CPointItem* item = pointItems[static_cast<size_t>(index - 1)];
  pointItems.erase(pointItems.begin() + (index - 1));
  if (item != nullptr) item->Release();
  InvalidatePoints();
  return S_OK;
}

HRESULT CQVPostPointPlot::ClearPointItems() {
  ReleasePointItems();
  // Swapping with an empty vector also gives back the memory, which clear alone would not do.
  std::vector<CPointItem*>().swap(pointItems);
  InvalidatePoints();
  return S_OK;
}

HRESULT CQVPostPointPlot::GetPointItemInfo(LONG index, BSTR* regionText, BSTR* identifier, IDispatch** coordinates) {
  if (regionText == nullptr || identifier == nullptr || coordinates == nullptr) return E_POINTER;
  // On S_FALSE the three outputs are left as the caller passed them.
  if (!ValidIndex(index)) return S_FALSE;
  const CPointItem& item = *pointItems[static_cast<size_t>(index - 1)];
  *regionText = qv::bstr_from_wstring(regionNames[item.regionCode]);
  *identifier = qv::bstr_from_wstring(item.pointName);
  CVariantArray* texts = CVariantArray::CreateObject();
  for (double value : item.position) {
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    // With a document the coordinate is formatted by it; without one the plain number is used, so
    // 0.5 becomes 0.500000.
    if (document != nullptr) document->FormatLength(value, VARIANT_TRUE, VARIANT_FALSE, &text.bstrVal);
    else text.bstrVal = qv::bstr_from_wstring(std::to_wstring(value));
    texts->Add(text);
    VariantClear(&text);
  }
  return texts->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(coordinates));
}

HRESULT CQVPostPointPlot::GetPointItemFlags(LONG index, int16_t flags[3]) {
  // A bad index is E_FAIL here, whereas the other item methods answer S_FALSE.
  if (!ValidIndex(index)) return E_FAIL;
  return ClassifyPoint(pointItems[static_cast<size_t>(index - 1)]->position, flags);
}

// The results library's classification of the point (bits: 0 fluid, 1
// solid, 2 fluid fraction, 7 on a surface); 0 while no results are loaded.
HRESULT CQVPostPointPlot::ClassifyPoint(const double point[3], int16_t flags[3]) {
  if (point == nullptr || flags == nullptr) return E_POINTER;
  // Stays 0 without a document, loaded results or the library function, so the flags are then 0
  // and the call still returns S_OK.
  uint32_t cell = 0;
  CFieldLink* link = document != nullptr && document->AreResultsLoaded() ? document->GetFieldLink() : nullptr;
  if (link != nullptr && link->get_brick_is_inflow4 != nullptr)
    cell = static_cast<uint32_t>(
        link->get_brick_is_inflow4(point, document->m_boxDiagonal, useSWGeometry != 0 ? 0 : 1));
  // The three lowest bits become the three flags: a cell value of 5 gives 1, 0, 1.
  for (int bit = 0; bit < 3; ++bit) flags[bit] = static_cast<int16_t>((cell >> bit) & 1u);
  VARIANT_BOOL toSolid = VARIANT_FALSE;
  if (document != nullptr) document->GetRealFlag117(&toSolid);
  // A point on a surface (bit 7) is counted to the solid or to the fluid, depending on the
  // document's flag. With the flag off, 0x80 gives 1, 0, 0 and 0x82 gives 1, 1, 0, because the
  // solid bit already set stays.
  const int slot = toSolid != 0 ? 1 : 0;
  if (flags[slot] == 0 && (cell & 0x80u) != 0) flags[slot] = 1;
  return S_OK;
}

HRESULT CQVPostPointPlot::GetPointItem(LONG index, IUnknown** item) {
  if (item == nullptr) return E_POINTER;
  *item = nullptr;
  if (!ValidIndex(index)) return S_FALSE;
  // QueryInterface adds a reference, which the caller has to release.
  return pointItems[static_cast<size_t>(index - 1)]->QueryInterface(IID_IQVPointItem, reinterpret_cast<void**>(item));
}

HRESULT CQVPostPointPlot::AddPointItem(const double point[3], LONG regionCode, LONG* index) {
  if (index == nullptr) return E_POINTER;
  if (point == nullptr) return E_POINTER;
  CPointItem* item = CPointItem::CreateObject();
  for (int i = 0; i < 3; ++i) item->position[i] = point[i];
  item->regionCode = regionCode;
  // The generated identifier is the name that GetPointItemInfo hands out, and it tells items at
  // equal positions apart. The returned index is the new list size, because the item goes to the
  // end and counting starts at 1.
  CComponent::CreateUuid(item->pointName);
  pointItems.push_back(item);
  *index = static_cast<LONG>(pointItems.size());
  InvalidatePoints();
  return S_OK;
}

HRESULT CQVPostPointPlot::GetPointItemCount(LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<LONG>(pointItems.size());
  return S_OK;
}

// This is the requested number, used when points are shared by measure. The number really placed
// comes from GetPoints and can differ.
HRESULT CQVPostPointPlot::GetPointCount(LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = pointCount;
  return S_OK;
}

HRESULT CQVPostPointPlot::PutPointCount(LONG count) {
  // Setting the same value again keeps the cached points, which can be costly to compute.
  if (count != pointCount) InvalidatePoints();
  pointCount = count;
  return S_OK;
}

HRESULT CQVPostPointPlot::GetPointSpacing(double* spacing) {
  if (spacing == nullptr) return E_POINTER;
  *spacing = pointSpacing;
  return S_OK;
}

// A spacing of 0 or less (or not a number) would ask for unbounded points.
HRESULT CQVPostPointPlot::PutPointSpacing(double spacing) {
  if (!(spacing > 0.0) || !std::isfinite(spacing)) return E_INVALIDARG;
  // A change within the tolerance is neither stored nor allowed to drop the cache.
  if (std::fabs(spacing - pointSpacing) > kSpacingTolerance) {
    pointSpacing = spacing;
    InvalidatePoints();
  }
  return S_OK;
}

HRESULT CQVPostPointPlot::GetDirection(double out[3]) {
  if (out == nullptr) return E_POINTER;
  for (int i = 0; i < 3; ++i) out[i] = direction[i];
  return S_OK;
}

// The cache is kept, because placing the points does not read this direction.
HRESULT CQVPostPointPlot::PutDirection(const double in[3]) {
  if (in == nullptr) return E_POINTER;
  for (int i = 0; i < 3; ++i) direction[i] = in[i];
  return S_OK;
}

HRESULT CQVPostPointPlot::GetSourceMode(LONG* mode) {
  if (mode == nullptr) return E_POINTER;
  *mode = sourceMode;
  return S_OK;
}

// 0 takes the points from the references and 1 from the point items. Other values are stored too,
// and GetPoints then gives no points and returns 0.
HRESULT CQVPostPointPlot::PutSourceMode(LONG mode) {
  if (mode != sourceMode) InvalidatePoints();
  sourceMode = mode;
  return S_OK;
}

HRESULT CQVPostPointPlot::GetDistributionMode(LONG* mode) {
  if (mode == nullptr) return E_POINTER;
  *mode = distributionMode;
  return S_OK;
}

// 0 shares the point count by measure and 1 places points at the spacing; another value gives each
// reference a share of one.
HRESULT CQVPostPointPlot::PutDistributionMode(LONG mode) {
  if (mode != distributionMode) InvalidatePoints();
  distributionMode = mode;
  return S_OK;
}

HRESULT CQVPostPointPlot::InvalidatePoints() {
  // The swap frees the buffer, so a pointer obtained earlier from GetPoints must not be used after
  // this call.
  std::vector<float>().swap(cachedPoints);
  cachedCount = 0;
  return S_OK;
}

// Points computed from the former references would otherwise still be served from the cache.
void CQVPostPointPlot::OnReferencesChanged() { InvalidatePoints(); }

// The returned array belongs to the plot, holds three floats per point and lasts until the cache
// is next changed. The caller must not free it.
int CQVPostPointPlot::GetPoints(int* count, float** points) {
  if (count == nullptr || points == nullptr) return 0;
  *count = 0;
  *points = nullptr;
  // Only a result with points counts as cached; an empty one is computed again on the next call.
  if (cachedCount > 0 && !cachedPoints.empty()) {
    *count = cachedCount;
    *points = cachedPoints.data();
    return 1;
  }
  // The helpers' own outputs are ignored and the answer is read from the cache.
  // GetPointsFromItems, for one, reports the item count even when it fails for lack of a document.
  int made = 0;
  float* computed = nullptr;
  int result = 0;
  if (sourceMode == 0) result = GetPointCoordinatesFromReference(&made, &computed);
  else if (sourceMode == 1) result = GetPointsFromItems(&made, &computed);
  *count = cachedCount;
  *points = cachedPoints.empty() ? nullptr : cachedPoints.data();
  return result;
}

int CQVPostPointPlot::GetPointsFromItems(int* count, float** points) {
  *count = static_cast<int>(pointItems.size());
  *points = nullptr;
  if (*count <= 0 || document == nullptr) return 0;
  cachedPoints.clear();
  // Three floats per item are reserved; the positions are narrowed to float here, while the items
  // keep their doubles.
  cachedPoints.reserve(pointItems.size() * 3);
  for (const CPointItem* item : pointItems)
    for (double coordinate : item->position) cachedPoints.push_back(static_cast<float>(coordinate));
  cachedCount = *count;
  *points = cachedPoints.data();
  std::wstring text;
  {
    CPostResScope scope;
    text = std::to_wstring(*count) + L" " + LoadPostString(kItemPointsText);
  }
  static_cast<CComponent*>(document)->SetProgressText(text, 0);
  return 1;
}

// The measuring pass measures every usable reference (the area of a face's
// or plane's triangles, the length of a sketch, curve or edge); the placing
// pass shares the points among them by measure (or places them at the
// density) and lays them on each.
int CQVPostPointPlot::GetPointCoordinatesFromReference(int* count, float** points) {
  const std::clock_t start = std::clock();
  *count = 0;
  *points = nullptr;
  if (references.IsEmpty() || document == nullptr) {
    PostJournal("%s %.2f\n", kReferenceTrace, ElapsedSeconds(start));
    return 0;
  }
  // Each entry keeps its triangles from measuring to placing, so the bodies are cut and
  // tessellated only once. Its reference pointer is borrowed, so the reference list must not
  // change in between.
  std::vector<std::unique_ptr<SMeasuredReference>> measured;
  // PlacePoints sets cachedCount last. An exception before that leaves the former count, which is
  // 0 after InvalidatePoints, so partly placed points are not reported as a result.
  try {
    MeasureReferences(&measured);
    PlacePoints(measured);
  } catch (...) {
    PostJournal("ERROR in CQVPostPointPlot::GetPointCoordinatesFromReference\n");
  }
  std::wstring text;
  {
    CPostResScope scope;
    text = std::to_wstring(cachedCount) + L" " + LoadPostString(kReferencePointsText);
  }
  static_cast<CComponent*>(document)->SetProgressText(text, 0);
  PostJournal("%s %.2f\n", kReferenceTrace, ElapsedSeconds(start));
  *count = cachedCount;
  *points = cachedPoints.empty() ? nullptr : cachedPoints.data();
  return cachedCount > 0 ? 1 : 0;
}

void CQVPostPointPlot::MeasureReferences(std::vector<std::unique_ptr<SMeasuredReference>>* measured) {
  for (int32_t i = 0; i < references.GetSize(); ++i) {
    // Cancelling ends the pass but keeps the references measured so far.
    if (document->IsCancelled()) return;
    CRefItem* reference = references[i];
    // A reference whose entity cannot be found is passed over and takes no share of the points.
    if (!Bind(reference)) continue;
    auto item = std::make_unique<SMeasuredReference>();
    item->reference = reference;
    if (IsAreaReference(reference->refType)) {
      if (!MeasureArea(item.get())) continue;
    } else if (IsLineReference(reference->refType)) {
      item->measure = document->GetReferenceLength(reference);
    } else {
      continue;
    }
    measured->push_back(std::move(item));
  }
}

bool CQVPostPointPlot::MeasureArea(SMeasuredReference* item) {
  static_cast<CComponent*>(document)->SetProgressText(L"\tFlow trajectories from face/plane", 0);
  static_cast<CComponent*>(document)->SetProgressText(L"\tBoolean operations...", 0);
  CHostBodyList bodies;
  // The returned bodies have to be released on every way out of this method, including failure and
  // cancelling.
  if (!document->CutReferenceBody(item->reference, &bodies)) {
    CTess::ReleaseList(&bodies);
    static_cast<CComponent*>(document)->SetProgressText(L"\tBoolean operations...  failed.", 0);
    return false;
  }
  if (document->IsCancelled()) {
    CTess::ReleaseList(&bodies);
    return false;
  }
  const std::wstring geometry = L"\tGet geometry...";
  static_cast<CComponent*>(document)->SetProgressText(geometry, 0);
  CIndexList list;
  // The list receives pointers to the same bodies, so they may be released only after both
  // tessellation attempts.
  for (IHostModelerBody* body : bodies) list.AddTailPointer(body);
  // Normals must be asked for before the geometry is fetched: PlaceOnArea needs them for the grid
  // frame and for moving points off a planar face.
  item->tess.normalsSwitch = CTessData::kComputeNormals;
  document->GetBodyListGeometry2(list, &item->tess, 0);
  // No triangles from the body list: the faces are tessellated directly.
  if (item->tess.nX / 3 < 1) document->m_tess.TessellateFaces(bodies, &item->tess);
  CTess::ReleaseList(&bodies);
  // nX counts vertices, three to a triangle: 36 vertices are 12 triangles.
  const int32_t triangles = item->tess.nX / 3;
  if (triangles < 1 || item->tess.X == nullptr || item->tess.N == nullptr) {
    static_cast<CComponent*>(document)->SetProgressText(geometry + L"   failed.", 0);
    return false;
  }
  wchar_t done[64];
  std::swprintf(done, 64, L"   done. %d triangles.", static_cast<int>(triangles));
  static_cast<CComponent*>(document)->SetProgressText(geometry + done, 0);
  item->measure = CTess::TrianglesArea(item->tess.X, triangles);
  return true;
}

void CQVPostPointPlot::PlacePoints(const std::vector<std::unique_ptr<SMeasuredReference>>& measured) {
  std::vector<double> measures;
  for (const auto& item : measured) measures.push_back(item->measure);
  // shares[i] belongs to measured[i], because the measures are collected in the same order.
  const std::vector<int32_t> shares = SPointShare::Distribute(measures, pointCount, pointSpacing, distributionMode);
  cachedPoints.clear();
  for (size_t i = 0; i < measured.size(); ++i) {
    // After a cancel the points already placed are kept and counted below.
    if (document->IsCancelled()) break;
    // Each reference fills its own vector, so the shift at the end of PlaceOnArea moves only that
    // reference's points.
    std::vector<float> placed;
    SMeasuredReference& item = *measured[i];
    if (IsAreaReference(item.reference->refType)) PlaceOnArea(item, shares[i], &placed);
    else PlaceOnLine(item, shares[i], &placed);
    cachedPoints.insert(cachedPoints.end(), placed.begin(), placed.end());
  }
  cachedCount = static_cast<int32_t>(cachedPoints.size() / 3);
}

void CQVPostPointPlot::PlaceOnArea(SMeasuredReference& item, int32_t n, std::vector<float>* placed) {
  CTessData& tess = item.tess;
  const int32_t type = item.reference->refType;
  const bool planar = type == qvRefPlane || type == qvRefPlanarFace;
  // The share n is not used in this mode; the number of points follows from the spacing and the
  // size of the area.
  if (distributionMode == 1) {
    // A grid (planes, planar faces) or median points (faces) at the
    // spacing whose square is the area per point.
    float o[3], d[3];
    // Without a frame from the triangles no points are placed on this reference.
    if (!document->GetTriangleFrame(tess.X, tess.N, o, d)) return;
    // A spacing of 0.04 is the area per point and gives a grid step of 0.2.
    const float spacing = static_cast<float>(std::sqrt(pointSpacing));
    CFacePointBuffer buffer;
    if (planar) {
      double box[6];
      TessBox(tess, box);
      document->GetPlanarFacePoints2(&buffer, tess.nX, tess.X, tess.N, box, spacing, o, d);
    } else {
      document->ProcessFaceTriangles(&buffer, tess.nX, tess.X, tess.N, spacing);
    }
    for (int32_t k = 0; k < buffer.GetCount(); ++k)
      placed->insert(placed->end(), buffer.At(k).position, buffer.At(k).position + 3);
  } else {
    CTess::SpreadPointsOverTriangles(tess.X, tess.nX / 3, n, placed);
  }
  // Points on a planar face start off the face, into the flow (not for
  // point parameters, which read the face itself).
  if (type == qvRefPlanarFace && kind != kPointParamsKind) {
    // The first vertex normal is enough, because the face is planar.
    const float* normal = tess.N;
    const double length = std::sqrt(double(normal[0]) * normal[0] + double(normal[1]) * normal[1] +
                                    double(normal[2]) * normal[2]);
    if (length > 0.0) {
      // Dividing by the length makes the shift independent of the normal's scale. With a model
      // size of 2 and the normal (0, 0, 2), step is 0.15 and the points move 0.3 along z, which is
      // 0.15 of the model size.
      const double step = 0.15 * document->m_modelSize / length;
      // The coordinates lie in triples, so k % 3 picks the matching component of the normal.
      for (size_t k = 0; k < placed->size(); ++k) (*placed)[k] += static_cast<float>(step * normal[k % 3]);
    }
  }
}

void CQVPostPointPlot::PlaceOnLine(SMeasuredReference& item, int32_t n, std::vector<float>* placed) {
  // Passes in the wanted number and comes back with the number placed, which is the one used for
  // copying.
  int32_t made = n;
  float* points = nullptr;
  if (document->PlacePointsOnEntity(item.reference, &made, &points) && points != nullptr)
    placed->insert(placed->end(), points, points + 3 * made);
  // The buffer comes from the document call and is released here whether or not the placing
  // succeeded.
  m_free(&points);
}

int32_t CQVPostPointPlot::CountPointItemsInRegion(LONG regionCode) const {
  int32_t n = 0;
  for (const CPointItem* item : pointItems)
    if (item->regionCode == regionCode) ++n;
  return n;
}

int CQVPostPointPlot::ValidateReferences() {
  // Point items need no references, so there is nothing to check.
  if (sourceMode == 1) return 1;
  if (references.IsEmpty() || document == nullptr) return 0;
  int result = 1;
  for (int32_t i = 0; i < references.GetSize(); ++i) {
    if (document->IsCancelled()) break;
    CRefItem* reference = references[i];
    // A reference that cannot be bound is passed over without a message and does not make the
    // check fail.
    if (!Bind(reference)) continue;
    const int32_t type = reference->refType;
    // The first bound reference of one of these types settles the answer as usable, and those
    // after it are not tested.
    if (type == qvRefPlane || type == qvRefEntity9 || type == qvRefEntity27) return 1;
    bool failed = false;
    if (type == qvRefFace || type == qvRefPlanarFace) failed = FaceOutsideDomain(reference);
    else if (type == qvRefEntity26 || type == qvRefEntity) failed = !CanPlacePoints(reference);
    // The loop goes on after a failure, so the user gets a message for each unusable reference it
    // reaches.
    if (!failed) continue;
    std::wstring text;
    {
      CPostResScope scope;
      text = LoadPostString(kReferenceUnusableText);
    }
    const std::wstring message = (text.empty() ? std::wstring() : text + L" ") + reference->displayName;
    // The message goes in as an argument, not as the format, so a percent sign in a reference name
    // is shown as it is.
    MessageBoxFW(L"%ls", message.c_str());
    result = 0;
  }
  return result;
}

// An unbound reference is looked up by its key first.
bool CQVPostPointPlot::Bind(CRefItem* reference) {
  if (reference == nullptr) return false;
  // A binding made here stays on the reference, so later passes do not look it up again.
  if (reference->IsBound()) return true;
  IUnknown* entity = nullptr;
  if (!document->BindReferenceById(reference->entityKey, &entity, nullptr) || entity == nullptr) return false;
  reference->SetBoundEntity(entity);
  return true;
}

// A face whose box lies wholly below or above the domain on some axis (a
// modeler face, or a face of the host's selection).
bool CQVPostPointPlot::FaceOutsideDomain(CRefItem* reference) {
  qv::ComPtr<IHostModelerFace> face;
  qv::ComPtr<IHostFace> selected;
  double host[6], domain[6];
  IUnknown* entity = reference->boundEntity;
  // The modeler interface is tried first. The selection's interface is asked only when the entity
  // does not offer the first, not when reading the box fails.
  const bool boxed =
      SUCCEEDED(entity->QueryInterface(IID_IHostModelerFace, reinterpret_cast<void**>(face.out()))) && face
          ? face->GetFaceBox(host) == S_OK
          : SUCCEEDED(entity->QueryInterface(IID_IHostFace, reinterpret_cast<void**>(selected.out()))) && selected &&
                selected->GetBox(host) == S_OK;
  // When one of the boxes cannot be read the face is not reported as outside, so
  // ValidateReferences accepts it.
  if (!boxed || document->GetDomainBox(domain) != S_OK) return false;
  // The two boxes are laid out differently: the host gives three minima and then three maxima, the
  // domain a minimum and maximum per axis. A face from x = 5 to 6 against a domain from 0 to 4 is
  // outside, since 5 > 4; a face that only touches the domain is not.
  for (int axis = 0; axis < 3; ++axis)
    if (host[3 + axis] < domain[2 * axis] || host[axis] > domain[2 * axis + 1]) return true;
  return false;
}

bool CQVPostPointPlot::CanPlacePoints(CRefItem* reference) {
  int32_t count = kValidationPoints;
  float* points = nullptr;
  // A trial run whose points are thrown away; only whether any could be placed matters.
  const int32_t placed = document->PlacePointsOnEntity(reference, &count, &points);
  m_free(&points);
  return placed != 0 && count > 0;
}

void CQVPostPointPlot::SerializePointItems(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << static_cast<int32_t>(pointItems.size());
    for (CPointItem* item : pointItems) item->Serialize(ar);
    return;
  }
  int32_t count = 0;
  ar >> count;
  // The old items go before the count is tested, so a stored count of 0 empties the list.
  ReleasePointItems();
  if (count <= 0) return;
  // The count is checked, at 37 bytes per item, before any item is made.
  ar.CheckCount(static_cast<uint64_t>(count), 4 + 4 + 24 + 4 + 1);
  for (int32_t i = 0; i < count; ++i) {
    CPointItem* item = CPointItem::CreateObject();
    // The item joins the list before it is read, so if reading throws, the list still owns it and
    // releases it later.
    pointItems.push_back(item);
    item->Serialize(ar);
  }
}

void CQVPostPointPlot::Serialize(CArchive& ar) {
  int32_t version = kStreamVersion;
  ar.Exchange(version);
  // Storing writes every part; loading takes only those the stream's version has.
  const bool all = ar.IsStoring();
  if (all || version >= kCountVersion) {
    ar.Exchange(pointCount);
    ar.Exchange(pointSpacing);
  }
  if (all || version >= kModesVersion) {
    ar.Exchange(sourceMode);
    ar.Exchange(distributionMode);
  }
  SerializePointItems(ar);
  // Streams below this version do not have the plot base and the references in this part, so a
  // derived class has to read them itself.
  if (all || version >= kModesVersion) {
    // This second number is read to keep the position in the stream, but the first one decides the
    // layout.
    int32_t second = kStreamVersion;
    ar.Exchange(second);
    CQVPostPlot::Serialize(ar);
    references.Serialize(ar);
  }
  m_loadedVersion = version;
  // The cache is not stored, and points from before the loading no longer fit the new items and
  // references.
  if (ar.IsLoading()) InvalidatePoints();
}

CQVPostPointPlot& CQVPostPointPlot::operator=(const CQVPostPointPlot& source) {
  if (this == &source) return *this;
  CQVPostRefPlot::operator=(source);
  ReleasePointItems();
  for (const CPointItem* from : source.pointItems) {
    // Each item is copied into a new object, so changing or releasing one in either plot leaves
    // the other plot's items alone.
    CPointItem* item = CPointItem::CreateObject();
    *item = *from;
    pointItems.push_back(item);
  }
  pointCount = source.pointCount;
  pointSpacing = source.pointSpacing;
  sourceMode = source.sourceMode;
  distributionMode = source.distributionMode;
  // Has to come before the source's points are taken over, or it would drop them again. Copying
  // them spares the new plot the cutting and tessellation.
  InvalidatePoints();
  if (source.cachedCount > 0 && !source.cachedPoints.empty()) {
    cachedPoints = source.cachedPoints;
    cachedCount = source.cachedCount;
  }
  return *this;
}
