/*
 * Gives the post features their shared state: text and flag accessors, display switches with user
 * defaults, copying, a versioned stream and optional export options. A new plot takes its switches
 * from the scope open on its thread, or from the user settings when none is open. Loading and
 * storing run through one Exchange sequence, so the order of those calls is the stream format. A
 * plot owns one reference to its export options, and copying or loading fills a separate object
 * instead of sharing one. The document pointer is only borrowed.
 */
#include "post/plots/CQVPostPlot.h"

#include <utility>

#include "common/runtime/qvutil_reg.h"
#include "platform/com/bstr.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVExportOptions.h"
#include "post/plots/plot_records.h"

namespace {

// Loading compares the stream's version with these two limits: a stream of version 200 has the
// flags but no export options. Storing writes both whatever the limits say.
constexpr int32_t kFlagsVersion = 141;          // items 15 to 17 from here
constexpr int32_t kExportOptionsVersion = 215;  // items 18 and 19 from here
constexpr int32_t kSurfaceParametersKind = 2;
constexpr int32_t kVolumeParametersKind = 3;

HRESULT GetText(const std::wstring& field, BSTR* out) {
  if (!out) return E_POINTER;
  *out = qv::bstr_from_wstring(field);
  return S_OK;
}
HRESULT PutText(std::wstring& field, BSTR value) {
  field = qv::bstr_to_wstring(value);
  return S_OK;
}
// Booleans are served as the low 16 bits and stored sign-extended, so
// VARIANT_TRUE is kept as -1.
HRESULT GetFlag(int32_t field, VARIANT_BOOL* out) {
  // The field is cut to 16 bits but not normalised: a switch the constructor set to 1 goes out as
  // 1, not as VARIANT_TRUE, so callers should test for nonzero.
  if (!out) return E_POINTER;
  *out = static_cast<VARIANT_BOOL>(field);
  return S_OK;
}
HRESULT PutFlag(int32_t& field, VARIANT_BOOL value) {
  field = static_cast<int32_t>(value);
  return S_OK;
}

}  // namespace

int32_t ReadResultsSwitch(const wchar_t* name, int32_t fallback) {
  // Starting at -1 makes a read that leaves the value alone look the same as an absent setting. A
  // stored 5 comes back as 1.
  int32_t value = -1;
  if (!GetUserSetting(name, L"\\Results", &value, QV_SETTING_DWORD) || value == -1) return fallback;
  return value != 0 ? 1 : 0;
}

SPlotSwitches SPlotSwitches::Read() {
  SPlotSwitches s;
  s.useSWGeometry = ReadResultsSwitch(L"UseSWGeometry", 1);
  s.interpolateResults = ReadResultsSwitch(L"InterpolateResults", 1);
  s.boundaryLayer = ReadResultsSwitch(L"DisplayBoundaryLayer", 0);
  return s;
}

namespace {
// Points into the outermost scope object of this thread, so it is valid only while that object
// lives. Other threads have their own pointer and are not affected.
thread_local const SPlotSwitches* t_openSwitches = nullptr;
}  // namespace

CPlotSwitchesScope::CPlotSwitchesScope() {
  // A nested scope reads nothing and leaves m_outermost false, so its destructor keeps the outer
  // scope's pointer in place.
  if (t_openSwitches != nullptr) return;
  m_switches = SPlotSwitches::Read();
  m_outermost = true;
  t_openSwitches = &m_switches;
}

CPlotSwitchesScope::~CPlotSwitchesScope() {
  if (m_outermost) t_openSwitches = nullptr;
}

const SPlotSwitches* CPlotSwitchesScope::Current() { return t_openSwitches; }

// modified is initialised from created, which works because created is declared first in the
// class; a new plot thus has two equal dates.
CQVPostPlot::CQVPostPlot()
    : created(COleDateTime::GetCurrentTime()), modified(created) {
  const SPlotSwitches* open = CPlotSwitchesScope::Current();
  const SPlotSwitches s = open != nullptr ? *open : SPlotSwitches::Read();
  useSWGeometry = s.useSWGeometry;
  interpolateResults = s.interpolateResults;
  // The boundary layer needs both other switches: with geometry 1, boundary layer 1 and
  // interpolation 0 the result is 0. SerializeFlags applies the same rule after loading.
  showBoundaryLayer = (s.boundaryLayer && useSWGeometry && interpolateResults) ? 1 : 0;
}

CQVPostPlot::~CQVPostPlot() {
  // The field is cleared before the release, so code reached from Release finds null instead of a
  // dying object.
  if (exportOptions) std::exchange(exportOptions, nullptr)->Release();
}

ULONG CQVPostPlot::Release() {
  ULONG left = 0;
  // The remaining count is kept in a local because no member may be touched once the object is
  // deleted.
  if (ReleaseCount(&left)) delete this;
  return left;
}

HRESULT CQVPostPlot::GetReferences(VARIANT*) { return E_FAIL; }

// No reference is taken, so the document has to outlive the plot or be replaced here first.
void CQVPostPlot::SetDoc(CDoc* doc) { document = doc; }

HRESULT CQVPostPlot::GetDocument(IPostDoc** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // A plot without a document answers S_OK with a null pointer, so callers must test the pointer
  // as well as the result. Otherwise QueryInterface adds a reference that the caller releases.
  if (!document) return S_OK;
  return static_cast<IPostDoc*>(document)->QueryInterface(IID_IPostDoc, reinterpret_cast<void**>(out));
}

HRESULT CQVPostPlot::GetName(BSTR* out) { return GetText(name, out); }
HRESULT CQVPostPlot::PutName(BSTR value) { return PutText(name, value); }
HRESULT CQVPostPlot::GetIdentifier(BSTR* out) { return GetText(identifier, out); }
HRESULT CQVPostPlot::PutIdentifier(BSTR value) { return PutText(identifier, value); }
HRESULT CQVPostPlot::GetKind(LONG* out) {
  if (!out) return E_POINTER;
  *out = kind;
  return S_OK;
}
HRESULT CQVPostPlot::GetUserFlag(VARIANT_BOOL* out) { return GetFlag(userFlag, out); }
HRESULT CQVPostPlot::PutUserFlag(VARIANT_BOOL value) { return PutFlag(userFlag, value); }
HRESULT CQVPostPlot::GetTitle(BSTR* out) { return GetText(title, out); }
HRESULT CQVPostPlot::PutTitle(BSTR value) { return PutText(title, value); }
HRESULT CQVPostPlot::GetCoordSysName(BSTR* out) { return GetText(coordSysName, out); }
HRESULT CQVPostPlot::PutCoordSysName(BSTR value) { return PutText(coordSysName, value); }
HRESULT CQVPostPlot::GetCoordSysId(BSTR* out) { return GetText(coordSysId, out); }
HRESULT CQVPostPlot::PutCoordSysId(BSTR value) { return PutText(coordSysId, value); }
HRESULT CQVPostPlot::GetUseSWGeometry(VARIANT_BOOL* out) { return GetFlag(useSWGeometry, out); }
HRESULT CQVPostPlot::PutUseSWGeometry(VARIANT_BOOL value) { return PutFlag(useSWGeometry, value); }
HRESULT CQVPostPlot::GetShowBoundaryLayer(VARIANT_BOOL* out) { return GetFlag(showBoundaryLayer, out); }
HRESULT CQVPostPlot::PutShowBoundaryLayer(VARIANT_BOOL value) { return PutFlag(showBoundaryLayer, value); }
HRESULT CQVPostPlot::GetInterpolateResults(VARIANT_BOOL* out) { return GetFlag(interpolateResults, out); }
HRESULT CQVPostPlot::PutInterpolateResults(VARIANT_BOOL value) { return PutFlag(interpolateResults, value); }
HRESULT CQVPostPlot::GetHidden(VARIANT_BOOL* out) { return GetFlag(hidden, out); }
HRESULT CQVPostPlot::PutHidden(VARIANT_BOOL value) { return PutFlag(hidden, value); }

CQVPostPlot& CQVPostPlot::operator=(const CQVPostPlot& source) {
  if (this == &source) return *this;
  document = source.document;
  order = source.order;
  name = source.name;
  identifier = source.identifier;
  created = source.created;
  modified = source.modified;
  author = source.author;
  hidden = source.hidden;
  userFlag = source.userFlag;
  kind = source.kind;
  title = source.title;
  outputFile = source.outputFile;
  coordSysId = source.coordSysId;
  coordSysName = source.coordSysName;
  for (int i = 0; i < 4; ++i) scaleRecords[i] = source.scaleRecords[i];
  useSWGeometry = source.useSWGeometry;
  showBoundaryLayer = source.showBoundaryLayer;
  interpolateResults = source.interpolateResults;
  // The contents are copied into this plot's own object, which is made when needed; passing no
  // document means no output path is derived. kind has to be copied before this point, because
  // CreateExportOptions looks at it.
  if (!source.exportOptions) {
    if (exportOptions) std::exchange(exportOptions, nullptr)->Release();
  } else if (exportOptions || CreateExportOptions(&exportOptions, nullptr)) {
    *exportOptions = *source.exportOptions;
  }
  return *this;
}

void CQVPostPlot::Serialize(CArchive& ar) {
  // Storing writes 302; loading replaces it with the stream's version, which decides about the
  // later items. hidden, outputFile and document are not in the stream, so a loaded plot keeps the
  // values it had.
  int32_t version = kStreamVersion;
  ar.Exchange(version);
  ar.Exchange(identifier);
  ar.Exchange(created);
  ar.Exchange(order);
  ar.Exchange(modified);
  ar.Exchange(name);
  ar.Exchange(title);
  ar.Exchange(author);
  ar.Exchange(coordSysId);
  ar.Exchange(coordSysName);
  for (SScaleRecord& record : scaleRecords) {
    ar.Exchange(record.factor);
    ar.Exchange(record.values);
  }
  // Written as 0; on loading it is read and dropped so that the items after it stay aligned.
  int32_t reserved = 0;
  ar.Exchange(reserved);
  ar.Exchange(userFlag);
  int32_t storedKind = kind;
  ar.Exchange(storedKind);
  // Surface and volume parameters share one class: the stored kind tells
  // them apart. Every other class keeps the kind its constructor set.
  if (ar.IsLoading() && (storedKind == kSurfaceParametersKind || storedKind == kVolumeParametersKind))
    kind = storedKind;
  if (ar.IsStoring() || version >= kFlagsVersion) SerializeFlags(ar);
  if (ar.IsStoring() || version >= kExportOptionsVersion) SerializeExportOptions(ar, version);
}

void CQVPostPlot::SerializeFlags(CArchive& ar) {
  ar.Exchange(useSWGeometry);
  ar.Exchange(showBoundaryLayer);
  ar.Exchange(interpolateResults);
  if (ar.IsLoading() && (!useSWGeometry || !interpolateResults)) showBoundaryLayer = 0;
}

void CQVPostPlot::SerializeExportOptions(CArchive& ar, int32_t version) {
  uint8_t present = exportOptions ? 1 : 0;
  ar.Exchange(present);
  if (ar.IsStoring()) {
    if (present) exportOptions->Serialize(ar, kStreamVersion);
    return;
  }
  // A stream without export options leaves those the plot already has untouched.
  if (!present) return;
  CQVExportOptions* loaded = nullptr;
  if (!CreateExportOptions(&loaded, nullptr)) return;
  // The old options go only after the new ones exist. The new ones are then read with the stream's
  // version, not the current one.
  if (exportOptions) std::exchange(exportOptions, nullptr)->Release();
  exportOptions = loaded;
  exportOptions->Serialize(ar, version);
}

BOOL CQVPostPlot::CreateExportOptions(CQVExportOptions** out, CDoc* doc) {
  if (!out) return FALSE;
  *out = CQVExportOptions::Create();
  CPlotViewRecord* settings = CPlotViewRecord::Create();
  // Both objects are needed; when one is missing the other is released and *out ends up null.
  if (!*out || !settings) {
    if (*out) std::exchange(*out, nullptr)->Release();
    if (settings) settings->Release();
    return FALSE;
  }
  if (doc) {
    // A project folder C:\Work and a plot named Cut 1 give C:\Work\Cut 1.
    const qv::Bstr path(doc->GetProjectFolder() + L"\\" + name);
    IPostDoc* docInterface = nullptr;
    const HRESULT hr =
        static_cast<IPostDoc*>(doc)->QueryInterface(IID_IPostDoc, reinterpret_cast<void**>(&docInterface));
    // A document that lacks the interface is accepted, and a null pointer is passed on. Other
    // failures are thrown, after both objects are released and *out is null again.
    if (FAILED(hr) && hr != E_NOINTERFACE) {
      std::exchange(*out, nullptr)->Release();
      settings->Release();
      throw CPostComError(hr);
    }
    (*out)->SetOutputPath(path.get(), docInterface);
    (*out)->GetExportFileExt();
    if (docInterface) docInterface->Release();
  }
  (*out)->SetImageSettings(settings);
  if (kind == 0 || kind == 9) {
    settings->flag = 1;
    settings->orientation = 0;
  }
  // Drops the reference obtained from Create, which the two failure paths above also do.
  settings->Release();
  return TRUE;
}

void AssignPlotBaseFromRecord(CQVPostPlot& plot, const TPlotRecordHeader& header, const std::wstring& title) {
  // identifier, kind and the display switches are not taken from the record. The title comes
  // separately from the caller.
  plot.order = header.order;
  plot.name = header.name;
  plot.created = header.created;
  plot.modified = header.modified;
  plot.author = header.author;
  plot.title = title;
}

void AssignPlotScalesFromRecord(CQVPostPlot& plot, const TPlotRecordScales& scales) {
  plot.coordSysId = scales.coordSysId;
  plot.coordSysName = scales.coordSysName;
  for (int i = 0; i < 4; ++i) {
    // The stored array is flat with four numbers per record: record 2 takes its factor from index
    // 8 and its values from 9, 10 and 11.
    plot.scaleRecords[i].factor = scales.scaleRecords[4 * i];
    for (int j = 0; j < 3; ++j) plot.scaleRecords[i].values[j] = scales.scaleRecords[4 * i + 1 + j];
  }
}
