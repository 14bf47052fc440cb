// CQVPostPointPlot: the base of the point-based features (flow
// trajectories, point parameters, particle injections). It obtains a set
// of points either from its references, spreading a number of points over
// them by measure or placing them at a density, or from its point items,
// which the user placed one by one. The computed points are kept as
// floats until something that affects them changes.
//
// The point part (IQVPostPointPlot) follows the reference list; the
// feature class adds its main interface after it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "post/plots/CPointItem.h"
#include "post/plots/CQVPostRefPlot.h"
#include "post/render/CTessData.h"
#include "postapi/IQVPostPointPlot.h"

// A reference of the measuring pass: its measure (area or length) and, for
// faces and planes, its triangles.
struct SMeasuredReference {
  CRefItem* reference = nullptr;  // borrowed from the list
  double measure = 0.0;
  CTessData tess;
};

// How the placing pass shares points among measured references.
struct SPointShare {
  // Points per reference, in the order of `measures`. Mode 0 spreads
  // `pointCount` by measure (the last reference gets what is left), mode
  // 1 gives measure / `spacing` each, any other mode 1 each; a share of
  // 0 or less becomes 1.
  static std::vector<int32_t> Distribute(std::span<const double> measures, int32_t pointCount, double spacing,
                                         int32_t mode);
};

class CQVPostPointPlot : public CQVPostRefPlot, public CPostDispatch<IQVPostPointPlot> {
 public:
  // Stream versions: pointCount and pointSpacing from the first, the
  // modes, the second version, the plot base and the references from the
  // second.
  static constexpr int32_t kCountVersion = 224;
  static constexpr int32_t kModesVersion = 254;
  // PutPointSpacing keeps the value when it moves by no more than this.
  static constexpr double kSpacingTolerance = 2.220446049250313e-16;

  CQVPostPointPlot(const CQVPostPointPlot&) = delete;

  // --- IQVPostPointPlot, on the one count ---
  ULONG AddRef() override { return CQVPostPlot::AddRef(); }
  ULONG Release() override { return CQVPostPlot::Release(); }
  HRESULT RemovePointItem(LONG index) override;
  HRESULT ClearPointItems() override;
  HRESULT GetPointItemInfo(LONG index, BSTR* regionText, BSTR* identifier, IDispatch** coordinates) override;
  HRESULT GetPointItemFlags(LONG index, int16_t flags[3]) override;
  HRESULT ClassifyPoint(const double point[3], int16_t flags[3]) override;
  HRESULT GetPointItem(LONG index, IUnknown** item) override;
  HRESULT AddPointItem(const double point[3], LONG regionCode, LONG* index) override;
  HRESULT GetPointItemCount(LONG* count) override;
  HRESULT GetPointCount(LONG* count) override;
  HRESULT PutPointCount(LONG count) override;
  HRESULT GetPointSpacing(double* spacing) override;
  HRESULT PutPointSpacing(double spacing) override;
  HRESULT GetDirection(double out[3]) override;
  HRESULT PutDirection(const double in[3]) override;
  HRESULT GetSourceMode(LONG* mode) override;
  HRESULT PutSourceMode(LONG mode) override;
  HRESULT GetDistributionMode(LONG* mode) override;
  HRESULT PutDistributionMode(LONG mode) override;
  HRESULT InvalidatePoints() override;

  // The cached points (the caller does not own them) and 1; computed
  // first when there are none, by sourceMode, with that computation's
  // result (0 for an unknown mode).
  int GetPoints(int* count, float** points);
  int GetPointsFromItems(int* count, float** points);
  int GetPointCoordinatesFromReference(int* count, float** points);
  int32_t CountPointItemsInRegion(LONG regionCode) const;
  // 1 when the references can give points (always with sourceMode 1).
  int ValidateReferences();
  void OnReferencesChanged() override;

  // The point part's interface pointer.
  IUnknown* OtherPartPointer(PostPart part) {
    return part == PostPart::Point ? static_cast<IQVPostPointPlot*>(this) : nullptr;
  }
  IQVPostPointPlot* GetPointInterface() { return this; }

  // The version-254 stream: the counts, the modes, the point items, the
  // second version, the plot base and the references. Older streams stop
  // after the point items; their feature reads base and references.
  void Serialize(CArchive& ar) override;
  // The version read by the last load (kStreamVersion after a store).
  int32_t LoadedVersion() const { return m_loadedVersion; }
  CQVPostPointPlot& operator=(const CQVPostPointPlot& source);

  std::vector<CPointItem*> pointItems;  // one reference each
  std::map<int32_t, std::wstring> regionNames;
  double direction[3] = {0.0, 0.0, 0.0};  // not copied, not stored
  int32_t pointCount = 20;
  double pointSpacing = 0.001;
  int32_t sourceMode = 0;
  int32_t distributionMode = 0;
  std::vector<float> cachedPoints;  // x, y, z per point
  int32_t cachedCount = 0;

 protected:
  CQVPostPointPlot();
  ~CQVPostPointPlot() override;
  // The point items' stored form: the 32-bit count, then each item's
  // stream (the items held are released before a load).
  void SerializePointItems(CArchive& ar);

 private:
  bool ValidIndex(LONG index) const { return index >= 1 && index <= static_cast<LONG>(pointItems.size()); }
  void ReleasePointItems();
  // The passes of GetPointCoordinatesFromReference.
  void MeasureReferences(std::vector<std::unique_ptr<SMeasuredReference>>* measured);
  bool MeasureArea(SMeasuredReference* item);
  void PlacePoints(const std::vector<std::unique_ptr<SMeasuredReference>>& measured);
  void PlaceOnArea(SMeasuredReference& item, int32_t n, std::vector<float>* placed);
  void PlaceOnLine(SMeasuredReference& item, int32_t n, std::vector<float>* placed);
  // Binds an unbound reference by its key; false when that fails.
  bool Bind(CRefItem* reference);
  // The checks of ValidateReferences.
  bool FaceOutsideDomain(CRefItem* reference);
  bool CanPlacePoints(CRefItem* reference);
  int32_t m_loadedVersion = kStreamVersion;
};
