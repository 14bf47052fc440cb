// CQVPostPlanePlot: the base of the plots that show results on one plane
// (cut plots and 3D profiles). Beside the plane reference list it keeps
// the line the user drew in the view (window pixels, y measured from the
// window's top), how that line defines the plane, the host view's state
// when it was drawn, and a few plane settings.
//
// The drawn line and the window measure y the same way in both
// directions: the plane is made through (x, H - y) and a restored line is
// compared at H - y of the projected point, so a stored line comes back
// where it was drawn.
//
// The concrete plot supplies its model view (GetModelView, from its
// geometry part) and the rebuild switch (SetNeedRebuild).
#pragma once

#include <cstdint>

#include "platform/framework/archive.h"
#include "post/plots/CQVPostRefList.h"
#include "postapi/IQVPostPlanePlot.h"

class CModelView;

// The plane arithmetic of CreatePlaneFromScreen and RestoreView, apart
// from the view that projects.
struct SScreenPlane {
  // The two window points (GL convention, y from the bottom) that define
  // the plane for `lineMode`: 1 (x1, H - y1) and (x2, H - y2); 2 (x1,
  // H - y1) and (x1, (H - y1) / 2); 3 (x1, H - y1) and (x1 / 2, H - y1).
  // False when the mode defines no line: another mode, mode 1 with
  // x1 == x2, or two equal points.
  static bool WindowPoints(int32_t lineMode, const int32_t line[4], int32_t height, int32_t first[2],
                           int32_t second[2]);
  // Makes `item` the plane through `nearFirst` with the viewing direction
  // farFirst - nearFirst as axis and the direction towards `nearSecond`:
  // normal = axis x d, the origin moved to the centre of the box's extent
  // along both directions, type 7 and the offset range over `box` (x min,
  // x max, y min, y max, z min, z max). False (item unchanged) when the
  // points give no plane.
  static bool Build(const double nearFirst[3], const double farFirst[3], const double nearSecond[3],
                    const double box[6], CRefItemEx* item);
  // True when the plane of `item` meets its offset range's box.
  static bool MeetsBox(const CRefItemEx& item) { return !(item.offsetMin > 0.0 || item.offsetMax < 0.0); }
  // Moves `line` to pass through the projected point (wx, wy), wy in the
  // GL convention of a window of `height`: mode 1 keeps the slope (not
  // for a vertical line), 2 moves x1, 3 moves y1.
  static void Align(int32_t lineMode, int32_t line[4], double wx, double wy, int32_t height);
  // Smallest and largest signed distance of the box's corners from
  // `point` along `direction` (divided by its length; 0, 0 for a zero
  // direction).
  static void BoxDistanceRange(const double point[3], const double direction[3], const double box[6],
                               double* lo, double* hi);
};

class CQVPostPlanePlot : public CQVPostRefList, public CPostDispatch<IQVPostPlanePlot> {
 public:
  // Stream versions from which items are read.
  static constexpr int32_t kViewVersion = 142;     // lineMode, screenLine, view, second version
  static constexpr int32_t kRangeVersion = 227;    // displayOption, rangeMin, rangeMax
  static constexpr int32_t kSpacingVersion = 252;  // spacing

  CQVPostPlanePlot(const CQVPostPlanePlot&) = delete;
  CQVPostPlanePlot& operator=(const CQVPostPlanePlot& source);

  // --- IQVPostPlanePlot, on the one count ---
  ULONG AddRef() override { return CQVPostPlot::AddRef(); }
  ULONG Release() override { return CQVPostPlot::Release(); }
  HRESULT RemoveReferenceByName(BSTR name, VARIANT_BOOL* removed) override;  // 7
  HRESULT GetReferenceNames(IDispatch** names) override;                     // 8
  HRESULT GetFirstReferenceType(LONG* type) override;                        // 9
  HRESULT GetFirstReference(IUnknown** reference) override;                  // 10
  HRESULT GetReferenceCount(LONG* count) override;                           // 11
  HRESULT ClearReferences() override;                                        // 12
  HRESULT GetLineMode(LONG* mode) override;                                  // 13
  HRESULT PutLineMode(LONG mode) override;                                   // 14
  HRESULT GetSpacing(double* value) override;                                // 15
  HRESULT PutSpacing(double value) override;                                 // 16
  HRESULT CreatePlaneFromScreen(VARIANT_BOOL* created) override;             // 17
  HRESULT GetScreenLine(LONG* x1, LONG* y1, LONG* x2, LONG* y2) override;    // 18
  HRESULT PutScreenLine(LONG x1, LONG y1, LONG x2, LONG y2) override;        // 19

  // --- primary table slots of plane plots ---
  // 35: the model view of the plot's geometry part while the document
  // lists it; null otherwise.
  virtual CModelView* GetModelView() = 0;
  virtual HRESULT GetDisplayOption(LONG* value);  // 36
  virtual HRESULT PutDisplayOption(LONG value);   // 37
  // 38: keeps a copy of the first reference (none for an empty list).
  virtual HRESULT BackupReference();
  // 39: the kept copy becomes the only reference; nothing without one.
  virtual HRESULT RestoreReference();
  virtual HRESULT SetRange(double minimum, double maximum);  // 40
  // 41: the export's image settings get the first preset option and the
  // first reference's normal as the view direction.
  virtual HRESULT PrepareExportView();

  // The host view's orientation, scale and translation into the view
  // fields; 0 without a model view or when the host view cannot give them.
  int SaveView();
  // Puts the saved view back and aligns screenLine with the first
  // reference's projected origin; 0 without a model view or when the host
  // view cannot take them.
  int RestoreView();
  // Replaces the references by `item` (taking over the caller's
  // reference) when its plane meets its box, with a new key and offset 0:
  // the last steps of CreatePlaneFromScreen. Else releases it. *created
  // says which; every region is marked for rebuilding either way.
  HRESULT AdoptScreenPlane(CRefItemEx* item, VARIANT_BOOL* created);

  // 302, lineMode, spacing, screenLine, the 20 view doubles,
  // displayOption, rangeMin, rangeMax, 302, the plot base, the
  // references. Loading reads each item from the version that has it.
  void Serialize(CArchive& ar) override;

  IUnknown* OtherPartPointer(PostPart part) {
    return part == PostPart::Plane ? static_cast<IQVPostPlanePlot*>(this) : nullptr;
  }
  IQVPostPlanePlot* GetPlaneInterface() { return this; }

  int32_t lineMode = 0;
  double spacing = 0.01;
  int32_t screenLine[4] = {100, 100, 200, 200};  // x1, y1, x2, y2
  double viewOrientation[16] = {};
  double viewScale = 0.0;
  double viewTranslation[3] = {0.0, 0.0, 0.0};
  int32_t displayOption = 10;
  double rangeMin = 0.0;
  double rangeMax = 1.0;
  CRefItemEx* savedReference = nullptr;  // owned, one reference; never stored or copied

 protected:
  CQVPostPlanePlot() = default;
  ~CQVPostPlanePlot() override;

 private:
  void ReleaseSavedReference();
  // Releases every reference; OnReferencesChanged when there were any.
  void EmptyList();
};
