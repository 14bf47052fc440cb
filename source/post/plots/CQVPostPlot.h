// CQVPostPlot: the base of every post feature. It holds what all features
// share: the identity within the document (name, identifier, order, kind),
// the history (author, creation and modification dates), the display
// switches taken from the user's \Results settings, the coordinate-system
// texts, four scale records and the optional export options. Its table is
// IQVPostFeature's followed by the operations below in this order, which
// every feature class keeps; the 22 accessors are also methods 7 to 28 of
// each feature's main interface (level A).
//
// IUnknown and IDispatch are completed by the final object
// (post_automation.h): one count for every pointer of the feature.
#pragma once

#include <cstdint>
#include <string>

#include "platform/framework/archive.h"
#include "platform/framework/oledatetime.h"
#include "post/plots/post_automation.h"
#include "postapi/IQVPostFeature.h"

class CDoc;
class CQVExportOptions;
struct IPostDoc;

// One of the four scale records: a factor and three values the features
// keep without the base interpreting them.
struct SScaleRecord {
  double factor = 1.0;
  double values[3] = {0.0, 0.0, 0.0};
  bool operator==(const SScaleRecord&) const = default;
};

class CQVPostPlot : public CPostDispatch<IQVPostFeature>, public CPostCounted {
 public:
  // The version the base stream writes.
  static constexpr int32_t kStreamVersion = 302;

  CQVPostPlot(const CQVPostPlot&) = delete;

  // --- IQVPostFeature ---
  ULONG AddRef() override { return AddRefCount(); }
  ULONG Release() override;
  // The base has no reference list: E_FAIL.
  HRESULT GetReferences(VARIANT* keys) override;

  // --- the primary table after IQVPostFeature, in slot order ---
  ~CQVPostPlot() override;
  virtual void Serialize(CArchive& ar);
  virtual void SetDoc(CDoc* doc);
  virtual HRESULT GetDocument(IPostDoc** out);
  virtual HRESULT GetName(BSTR* out);
  virtual HRESULT PutName(BSTR value);
  virtual HRESULT GetIdentifier(BSTR* out);
  virtual HRESULT PutIdentifier(BSTR value);
  virtual HRESULT GetKind(LONG* out);
  virtual HRESULT GetUserFlag(VARIANT_BOOL* out);
  virtual HRESULT PutUserFlag(VARIANT_BOOL value);
  virtual HRESULT GetTitle(BSTR* out);
  virtual HRESULT PutTitle(BSTR value);
  virtual HRESULT GetCoordSysName(BSTR* out);
  virtual HRESULT PutCoordSysName(BSTR value);
  virtual HRESULT GetCoordSysId(BSTR* out);
  virtual HRESULT PutCoordSysId(BSTR value);
  virtual HRESULT GetUseSWGeometry(VARIANT_BOOL* out);
  virtual HRESULT PutUseSWGeometry(VARIANT_BOOL value);
  virtual HRESULT GetShowBoundaryLayer(VARIANT_BOOL* out);
  virtual HRESULT PutShowBoundaryLayer(VARIANT_BOOL value);
  virtual HRESULT GetInterpolateResults(VARIANT_BOOL* out);
  virtual HRESULT PutInterpolateResults(VARIANT_BOOL value);
  virtual HRESULT GetHidden(VARIANT_BOOL* out);
  virtual HRESULT PutHidden(VARIANT_BOOL value);

  // --- operations of the module's own code ---
  // A new final object of this object's class (one reference), assigned
  // from this one.
  virtual CQVPostPlot* CreateCopy() const = 0;
  // Drops the host bindings of the feature's references (base: nothing).
  virtual void UnbindReferences() {}
  // Called after the reference list changed (base: nothing).
  virtual void OnReferencesChanged() {}
  // The identity of the feature: its main interface pointer (no reference
  // added).
  virtual IUnknown* GetMainUnknown() = 0;

  // Copies everything but the count (see the .cpp); self-assignment does
  // nothing.
  CQVPostPlot& operator=(const CQVPostPlot& source);
  // Makes export options with their image settings in *out (one
  // reference); with a document, their output path is the project folder,
  // "\" and `name`. 0 with *out null when they cannot be made.
  BOOL CreateExportOptions(CQVExportOptions** out, CDoc* doc);

  // The primary part: the feature's IQVPostFeature pointer.
  IUnknown* PrimaryPartPointer() { return static_cast<IQVPostFeature*>(this); }

  // Fields (refCount comes first, from CPostCounted).
  CDoc* document = nullptr;
  int32_t order = 0;
  std::wstring name;
  std::wstring identifier;
  COleDateTime created;
  COleDateTime modified;
  std::wstring author;
  int32_t hidden = 1;
  int32_t userFlag = 0;
  int32_t kind = 0;  // set by each feature class
  std::wstring title;
  std::wstring outputFile;
  CQVExportOptions* exportOptions = nullptr;
  std::wstring coordSysId;
  std::wstring coordSysName;
  SScaleRecord scaleRecords[4];
  int32_t useSWGeometry = 1;
  int32_t showBoundaryLayer = 0;
  int32_t interpolateResults = 1;

 protected:
  // The defaults, with the three switches from the \Results settings.
  CQVPostPlot();

 private:
  void SerializeFlags(CArchive& ar);
  void SerializeExportOptions(CArchive& ar, int32_t version);
};

// The 22 accessors of a main interface's level A, forwarded to the plot
// base, so that both the primary table and the main interface reach one
// implementation, and the main interface's AddRef and Release on the one
// count (also while the class's destructor runs). A feature class whose
// main interface derives from IQVPostPlot places it in its public section.
#define QV_POST_PLOT_LEVEL_A \
  ULONG AddRef() override { return CQVPostPlot::AddRef(); } \
  ULONG Release() override { return CQVPostPlot::Release(); } \
  HRESULT GetDocument(IPostDoc** a) override { return CQVPostPlot::GetDocument(a); } \
  HRESULT GetName(BSTR* a) override { return CQVPostPlot::GetName(a); } \
  HRESULT PutName(BSTR a) override { return CQVPostPlot::PutName(a); } \
  HRESULT GetIdentifier(BSTR* a) override { return CQVPostPlot::GetIdentifier(a); } \
  HRESULT PutIdentifier(BSTR a) override { return CQVPostPlot::PutIdentifier(a); } \
  HRESULT GetKind(LONG* a) override { return CQVPostPlot::GetKind(a); } \
  HRESULT GetUserFlag(VARIANT_BOOL* a) override { return CQVPostPlot::GetUserFlag(a); } \
  HRESULT PutUserFlag(VARIANT_BOOL a) override { return CQVPostPlot::PutUserFlag(a); } \
  HRESULT GetTitle(BSTR* a) override { return CQVPostPlot::GetTitle(a); } \
  HRESULT PutTitle(BSTR a) override { return CQVPostPlot::PutTitle(a); } \
  HRESULT GetCoordSysName(BSTR* a) override { return CQVPostPlot::GetCoordSysName(a); } \
  HRESULT PutCoordSysName(BSTR a) override { return CQVPostPlot::PutCoordSysName(a); } \
  HRESULT GetCoordSysId(BSTR* a) override { return CQVPostPlot::GetCoordSysId(a); } \
  HRESULT PutCoordSysId(BSTR a) override { return CQVPostPlot::PutCoordSysId(a); } \
  HRESULT GetUseSWGeometry(VARIANT_BOOL* a) override { return CQVPostPlot::GetUseSWGeometry(a); } \
  HRESULT PutUseSWGeometry(VARIANT_BOOL a) override { return CQVPostPlot::PutUseSWGeometry(a); } \
  HRESULT GetShowBoundaryLayer(VARIANT_BOOL* a) override { return CQVPostPlot::GetShowBoundaryLayer(a); } \
  HRESULT PutShowBoundaryLayer(VARIANT_BOOL a) override { return CQVPostPlot::PutShowBoundaryLayer(a); } \
  HRESULT GetInterpolateResults(VARIANT_BOOL* a) override { return CQVPostPlot::GetInterpolateResults(a); } \
  HRESULT PutInterpolateResults(VARIANT_BOOL a) override { return CQVPostPlot::PutInterpolateResults(a); } \
  HRESULT GetHidden(VARIANT_BOOL* a) override { return CQVPostPlot::GetHidden(a); } \
  HRESULT PutHidden(VARIANT_BOOL a) override { return CQVPostPlot::PutHidden(a); }

// --- conversions from the stored plot records ---
struct TPlotRecordHeader;
struct TPlotRecordScales;
// The header's order number, name, dates and author, and `title`.
void AssignPlotBaseFromRecord(CQVPostPlot& plot, const TPlotRecordHeader& header, const std::wstring& title);
// The coordinate-system identifier and name and the four scale records
// (factor and three values each, in stored order).
void AssignPlotScalesFromRecord(CQVPostPlot& plot, const TPlotRecordScales& scales);

// The factory of feature class T in the form the feature maps take
// (CQVPostPlot* (*)()): a new final object with one reference.
template <class T>
CQVPostPlot* NewPostFeature() {
  return CreatePostFeature<T>();
}

// A switch the constructor reads: the DWORD `name` under \Results as
// (value != 0); `fallback` when it is absent, cannot be read or is -1.
int32_t ReadResultsSwitch(const wchar_t* name, int32_t fallback);

// The plot base's three switches from the user settings (UseSWGeometry,
// InterpolateResults, DisplayBoundaryLayer under \Results). A plot reads
// them when it is made; while a scope lives on this thread, every plot made
// takes the values the outermost scope read at its start, so that loading
// a document's thousands of features reads the settings once.
struct SPlotSwitches {
  int32_t useSWGeometry = 1;
  int32_t interpolateResults = 1;
  int32_t boundaryLayer = 0;
  static SPlotSwitches Read();
};
class CPlotSwitchesScope {
 public:
  CPlotSwitchesScope();
  ~CPlotSwitchesScope();
  CPlotSwitchesScope(const CPlotSwitchesScope&) = delete;
  CPlotSwitchesScope& operator=(const CPlotSwitchesScope&) = delete;
  // The switches of the open scope, or null when none is open.
  static const SPlotSwitches* Current();

 private:
  SPlotSwitches m_switches;
  bool m_outermost = false;
};
