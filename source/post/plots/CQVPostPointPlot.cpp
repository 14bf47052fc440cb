#include "post/plots/CQVPostPointPlot.h"

#include <cmath>
#include <ctime>
#include <utility>

#include "post/core/PostJournal.h"
#include "post/core/PostResScope.h"
#include "post/document/cdoc.h"
#include "post/plots/CVariantArray.h"

namespace {

constexpr unsigned kFluidText = 191;
constexpr unsigned kSolidText = 192;
constexpr unsigned kPorousText = 428;
constexpr unsigned kItemPointsText = 684;
constexpr const char* kReferenceTrace = "CQVPostPointPlot::GetPointCoordinatesFromReference";

// Elapsed processor time in seconds, as the journal's timing lines give it.
double ElapsedSeconds(std::clock_t start) { return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC; }

}  // namespace

// ------------------------------------------------------------ SPointShare

std::vector<int32_t> SPointShare::Distribute(std::span<const double> measures, int32_t pointCount, double spacing,
                                              int32_t mode) {
  double remainingMeasure = 0.0;
  for (double m : measures) remainingMeasure += m;
  double remainingPoints = pointCount;
  std::vector<int32_t> shares;
  shares.reserve(measures.size());
  for (double m : measures) {
    int32_t n = 1;
    if (mode == 0) {
      n = remainingMeasure > 0.0 ? static_cast<int32_t>(std::floor(m / remainingMeasure * remainingPoints + 0.5)) : 0;
      remainingPoints -= n;
      remainingMeasure -= m;
    } else if (mode == 1) {
      n = spacing > 0.0 ? static_cast<int32_t>(m / spacing) : 0;
    }
    shares.push_back(n <= 0 ? 1 : n);
  }
  return shares;
}

// ------------------------------------------------------- CQVPostPointPlot

CQVPostPointPlot::CQVPostPointPlot() {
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
  std::vector<CPointItem*> items = std::move(pointItems);
  pointItems.clear();
  for (CPointItem* item : items)
    if (item != nullptr) item->Release();
}

HRESULT CQVPostPointPlot::RemovePointItem(LONG index) {
  if (!ValidIndex(index)) return S_FALSE;
  CPointItem* item = pointItems[static_cast<size_t>(index - 1)];
  pointItems.erase(pointItems.begin() + (index - 1));
  if (item != nullptr) item->Release();
  InvalidatePoints();
  return S_OK;
}

HRESULT CQVPostPointPlot::ClearPointItems() {
  ReleasePointItems();
  std::vector<CPointItem*>().swap(pointItems);
  InvalidatePoints();
  return S_OK;
}

HRESULT CQVPostPointPlot::GetPointItemInfo(LONG index, BSTR* regionText, BSTR* identifier, IDispatch** coordinates) {
  if (regionText == nullptr || identifier == nullptr || coordinates == nullptr) return E_POINTER;
  if (!ValidIndex(index)) return S_FALSE;
  const CPointItem& item = *pointItems[static_cast<size_t>(index - 1)];
  *regionText = qv::bstr_from_wstring(regionNames[item.regionCode]);
  *identifier = qv::bstr_from_wstring(item.pointName);
  CVariantArray* texts = CVariantArray::CreateObject();
  for (double value : item.position) {
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    if (document != nullptr) document->FormatLength(value, VARIANT_TRUE, VARIANT_FALSE, &text.bstrVal);
    else text.bstrVal = qv::bstr_from_wstring(std::to_wstring(value));
    texts->Add(text);
    VariantClear(&text);
  }
  return texts->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(coordinates));
}

HRESULT CQVPostPointPlot::GetPointItemFlags(LONG index, int16_t flags[3]) {
  if (!ValidIndex(index)) return E_FAIL;
  return ClassifyPoint(pointItems[static_cast<size_t>(index - 1)]->position, flags);
}

// The document's cell classification of a point belongs to the plot
// geometry, which this build does not hold: every bit is clear.
HRESULT CQVPostPointPlot::ClassifyPoint(const double point[3], int16_t flags[3]) {
  if (point == nullptr || flags == nullptr) return E_POINTER;
  const uint32_t cell = 0;
  PostJournal("CQVPostPointPlot::ClassifyPoint: the cell classification is not built\n");
  for (int bit = 0; bit < 3; ++bit) flags[bit] = static_cast<int16_t>((cell >> bit) & 1u);
  VARIANT_BOOL toSolid = VARIANT_FALSE;
  if (document != nullptr) document->GetRealFlag117(&toSolid);
  const int slot = toSolid != 0 ? 1 : 0;
  if (flags[slot] == 0 && (cell & 0x80u) != 0) flags[slot] = 1;
  return S_OK;
}

HRESULT CQVPostPointPlot::GetPointItem(LONG index, IUnknown** item) {
  if (item == nullptr) return E_POINTER;
  *item = nullptr;
  if (!ValidIndex(index)) return S_FALSE;
  return pointItems[static_cast<size_t>(index - 1)]->QueryInterface(IID_IQVPointItem, reinterpret_cast<void**>(item));
}

HRESULT CQVPostPointPlot::AddPointItem(const double point[3], LONG regionCode, LONG* index) {
  if (index == nullptr) return E_POINTER;
  if (point == nullptr) return E_POINTER;
  CPointItem* item = CPointItem::CreateObject();
  for (int i = 0; i < 3; ++i) item->position[i] = point[i];
  item->regionCode = regionCode;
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

HRESULT CQVPostPointPlot::GetPointCount(LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = pointCount;
  return S_OK;
}

HRESULT CQVPostPointPlot::PutPointCount(LONG count) {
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

HRESULT CQVPostPointPlot::PutDistributionMode(LONG mode) {
  if (mode != distributionMode) InvalidatePoints();
  distributionMode = mode;
  return S_OK;
}

HRESULT CQVPostPointPlot::InvalidatePoints() {
  std::vector<float>().swap(cachedPoints);
  cachedCount = 0;
  return S_OK;
}

void CQVPostPointPlot::OnReferencesChanged() { InvalidatePoints(); }

int CQVPostPointPlot::GetPoints(int* count, float** points) {
  if (count == nullptr || points == nullptr) return 0;
  *count = 0;
  *points = nullptr;
  if (cachedCount > 0 && !cachedPoints.empty()) {
    *count = cachedCount;
    *points = cachedPoints.data();
    return 1;
  }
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

// The measuring and placing passes cut, tessellate and sample the
// references through the plot geometry's point samplers, which this build
// does not hold: the journal says so and no point is made.
int CQVPostPointPlot::GetPointCoordinatesFromReference(int* count, float** points) {
  const std::clock_t start = std::clock();
  *count = 0;
  *points = nullptr;
  if (!references.IsEmpty() && document != nullptr)
    PostJournal("%s: the point samplers of the plot geometry are not built\n", kReferenceTrace);
  PostJournal("%s %.2f\n", kReferenceTrace, ElapsedSeconds(start));
  return 0;
}

int32_t CQVPostPointPlot::CountPointItemsInRegion(LONG regionCode) const {
  int32_t n = 0;
  for (const CPointItem* item : pointItems)
    if (item->regionCode == regionCode) ++n;
  return n;
}

int CQVPostPointPlot::ValidateReferences() {
  if (sourceMode == 1) return 1;
  if (references.IsEmpty() || document == nullptr) return 0;
  PostJournal("CQVPostPointPlot::ValidateReferences: the point samplers of the plot geometry are not built\n");
  return 0;
}

void CQVPostPointPlot::SerializePointItems(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << static_cast<int32_t>(pointItems.size());
    for (CPointItem* item : pointItems) item->Serialize(ar);
    return;
  }
  int32_t count = 0;
  ar >> count;
  ReleasePointItems();
  if (count <= 0) return;
  ar.CheckCount(static_cast<uint64_t>(count), 4 + 4 + 24 + 4 + 1);
  for (int32_t i = 0; i < count; ++i) {
    CPointItem* item = CPointItem::CreateObject();
    pointItems.push_back(item);
    item->Serialize(ar);
  }
}

void CQVPostPointPlot::Serialize(CArchive& ar) {
  int32_t version = kStreamVersion;
  ar.Exchange(version);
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
  if (all || version >= kModesVersion) {
    int32_t second = kStreamVersion;
    ar.Exchange(second);
    CQVPostPlot::Serialize(ar);
    references.Serialize(ar);
  }
  m_loadedVersion = version;
  if (ar.IsLoading()) InvalidatePoints();
}

CQVPostPointPlot& CQVPostPointPlot::operator=(const CQVPostPointPlot& source) {
  if (this == &source) return *this;
  CQVPostRefPlot::operator=(source);
  ReleasePointItems();
  for (const CPointItem* from : source.pointItems) {
    CPointItem* item = CPointItem::CreateObject();
    *item = *from;
    pointItems.push_back(item);
  }
  pointCount = source.pointCount;
  pointSpacing = source.pointSpacing;
  sourceMode = source.sourceMode;
  distributionMode = source.distributionMode;
  InvalidatePoints();
  if (source.cachedCount > 0 && !source.cachedPoints.empty()) {
    cachedPoints = source.cachedPoints;
    cachedCount = source.cachedCount;
  }
  return *this;
}
