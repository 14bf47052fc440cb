// Recording fakes of the host's monitor and project object for the tests of
// the host channel and the solver log. Every call is recorded as one text
// line: "slot<N> <arguments>", in call order.
#pragma once

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "hostapi/IMonitor.h"
#include "hostapi/IQVProject.h"
#include "platform/com/comobj.h"
#include "platform/com/safearray.h"
#include "platform/win/paths.h"
#include "platform/win/wtext.h"

// Ties the interface type to its IID for the qv templates. An explicit specialisation has to be
// declared before the first use that would instantiate the general one, so it must stay above
// Project.
template <>
inline constexpr const IID& qv::InterfaceId<IQVProject> = IID_IQVProject;

namespace fake {

// The bytes of a VT_ARRAY | VT_UI1 variant, or of a VT_ARRAY | VT_R8 one
// as doubles; "empty" for VT_EMPTY.
inline std::string describe(const VARIANT& v) {
  if (v.vt == VT_EMPTY) return "empty";
  if (v.vt == (VT_ARRAY | VT_UI1) || v.vt == (VT_ARRAY | VT_R8)) {
    // Both start at -1, so a bound that could not be read shows up in the text. The bounds are
    // inclusive: 80 elements from 0 read as [0..79].
    LONG lower = -1, upper = -1;
    SafeArrayGetLBound(v.parray, 1, &lower);
    SafeArrayGetUBound(v.parray, 1, &upper);
    std::string out = v.vt == (VT_ARRAY | VT_UI1) ? "bytes" : "doubles";
    out += "[" + std::to_string(lower) + ".." + std::to_string(upper) + "]";
    return out;
  }
  // Any other type is reported by its number rather than touched as an array, so a wrong variant
  // appears as a readable mismatch in the test.
  return "vt" + std::to_string(v.vt);
}

// Copies the bytes out, because the array stays with the caller and the data pointer may be used
// only between the access and unaccess calls. A variant of any other type gives an empty vector.
// Only the first dimension is counted, so the array must have one.
inline std::vector<uint8_t> bytes_of(const VARIANT& v) {
  std::vector<uint8_t> out;
  if (v.vt != (VT_ARRAY | VT_UI1)) return out;
  void* data = nullptr;
  SafeArrayAccessData(v.parray, &data);
  out.assign(static_cast<uint8_t*>(data),
             static_cast<uint8_t*>(data) + v.parray->rgsabound[0].cElements);
  SafeArrayUnaccessData(v.parray);
  return out;
}

// Works like bytes_of, but the pointer is cast to double first, so adding cElements moves by whole
// numbers, not bytes. VT_EMPTY gives an empty vector, which is how a history without points is
// stored.
inline std::vector<double> doubles_of(const VARIANT& v) {
  std::vector<double> out;
  if (v.vt != (VT_ARRAY | VT_R8)) return out;
  void* data = nullptr;
  SafeArrayAccessData(v.parray, &data);
  out.assign(static_cast<double*>(data),
             static_cast<double*>(data) + v.parray->rgsabound[0].cElements);
  SafeArrayUnaccessData(v.parray);
  return out;
}

// Stands in for the host's monitor: a slot turns its arguments into one line of text, and array
// arguments are also copied so that tests can compare the contents. The vectors have no lock, so
// calls must not overlap, and a test should read them only after joining the thread that makes the
// calls.
class Monitor : public qv::ComObject<IMonitor> {
 public:
  std::vector<std::string> calls;          // one line per call
  // Grows only with the slots that take a byte record, so its index is not the index in calls: the
  // second record may belong to the fifth call.
  std::vector<std::vector<uint8_t>> records;  // byte records, in call order
  // Four entries for each call, in the order a, b, c, d, so call n (from 0) starts at 4n. Empty
  // variants take a place too, which keeps this true.
  std::vector<std::vector<double>> arrays;    // double arrays of slot 17
  // The answer of ResultsSaved. A test sets a failure code to see how the channel reports it.
  HRESULT results_saved = S_OK;

  // Release returns the count after its decrement, so the AddRef before it makes the result the
  // current count. The caller must hold a reference of its own, and the number is exact only while
  // no other thread is adding or releasing.
  ULONG references() {
    AddRef();
    return Release();
  }

  // The text is kept as it came, with its newline, so an expected line ends in \n too. It is
  // converted to UTF-8 to be comparable with narrow literals.
  HRESULT LogText(LONG code, BSTR text) override {
    return add("slot11 " + std::to_string(code) + " " + qv::to_utf8(qv::bstr_to_wstring(text)));
  }
  HRESULT NotifyInt(LONG kind, LONG value) override {
    return add("slot12 " + std::to_string(kind) + " " + std::to_string(value));
  }
  // std::to_string prints a double with six decimals, so 1.5 is recorded as 1.500000; expected
  // texts must be written that way, and smaller differences do not show.
  HRESULT NotifyDouble(LONG kind, double value) override {
    return add("slot13 " + std::to_string(kind) + " " + std::to_string(value));
  }
  HRESULT NotifyFlag(LONG kind, LONG flag) override {
    return add("slot14 " + std::to_string(kind) + " " + std::to_string(flag));
  }
  HRESULT GoalValue(VARIANT r) override { return record("slot15", r); }
  HRESULT GoalHistoryAxis(VARIANT r) override { return record("slot16", r); }
  // A VARIANT passed by value copies the descriptor, not the array behind it. The fake therefore
  // copies the numbers and does not clear the variants, which remain the caller's under the COM
  // rules for input arguments.
  HRESULT GoalHistory(LONG goal, VARIANT a, VARIANT b, VARIANT c, VARIANT d) override {
    for (const VARIANT* v : {&a, &b, &c, &d}) arrays.push_back(doubles_of(*v));
    return add("slot17 " + std::to_string(goal) + " " + describe(a) + " " + describe(b) + " " +
               describe(c) + " " + describe(d));
  }
  // Writes all four numbers in parameter order, the one named zero included, so swapped or missing
  // arguments change the recorded line.
  HRESULT GoalInfo(LONG goal, LONG unit, LONG zero, LONG flag, BSTR name, BSTR text) override {
    return add("slot18 " + std::to_string(goal) + " " + std::to_string(unit) + " " +
               std::to_string(zero) + " " + std::to_string(flag) + " " +
               qv::to_utf8(qv::bstr_to_wstring(name)) + " " + qv::to_utf8(qv::bstr_to_wstring(text)));
  }
  HRESULT IterationRecord(VARIANT r) override { return record("slot19", r); }
  HRESULT EndGoalUpdate() override { return add("slot20"); }
  HRESULT SetBusy(LONG flag) override { return add("slot23 " + std::to_string(flag)); }
  // The id goes into the slot text and record() appends the array, so a picture 5 of ten bytes
  // reads "slot24 5 bytes[0..9]".
  HRESULT PictureReady(LONG id, VARIANT r) override { return record("slot24 " + std::to_string(id), r); }
  HRESULT BeginTextMessage() override { return add("slot25"); }
  HRESULT TextMessage(LONG index, BSTR caption, BSTR text) override {
    return add("slot26 " + std::to_string(index) + " " + qv::to_utf8(qv::bstr_to_wstring(caption)) +
               " " + qv::to_utf8(qv::bstr_to_wstring(text)));
  }
  // On success both strings are newly allocated and belong to the caller, who has to free them.
  // Index 4 answers with caption4 and text4, so a test can tell which message was asked for.
  HRESULT GetTextMessage(LONG index, BSTR* caption, BSTR* text) override {
    add("slot27 " + std::to_string(index));
    // The call has been recorded by now, so failed requests are seen as well. The out parameters
    // are left untouched, and the caller cannot rely on them after a failure.
    if (index < 0) return E_FAIL;
    *caption = qv::bstr_from_wstring(L"caption" + std::to_wstring(index));
    *text = qv::bstr_from_wstring(L"text" + std::to_wstring(index));
    return S_OK;
  }
  HRESULT EndTextMessage() override { return add("slot28"); }
  HRESULT MeshHistoryRecord(VARIANT r) override { return record("slot35", r); }
  HRESULT PreviewTable(VARIANT r) override { return record("slot37", r); }
  // Recorded before answering, so the call is listed even when results_saved holds a failure code.
  HRESULT ResultsSaved() override {
    add("slot38");
    return results_saved;
  }
  HRESULT RunEnd() override { return add("slot39"); }
  HRESULT BeforePicture() override { return add("slot41"); }
  // Succeeds with a null object, so a caller has to test the pointer as well as the result code.
  HRESULT GetConvergenceOptions(IUnknown** options) override {
    *options = nullptr;
    return add("slot43");
  }
  HRESULT MemoryAlarm(LONG code, LONG bytes, LONG zero) override {
    return add("slot45 " + std::to_string(code) + " " + std::to_string(bytes) + " " +
               std::to_string(zero));
  }

 private:
  // Returning S_OK lets a slot record itself and answer in a single expression. A slot that must
  // answer otherwise calls it and ignores the result.
  HRESULT add(std::string line) {
    calls.push_back(std::move(line));
    return S_OK;
  }
  // Stores the contents and logs only the bounds, which keeps the text lines short. A variant that
  // is not a byte array still adds an empty entry, so records stays in step with the record slots.
  HRESULT record(const std::string& slot, const VARIANT& v) {
    records.push_back(bytes_of(v));
    return add(slot + " " + describe(v));
  }
};

// Stands in for the host's project. The slots that the channel calls are recorded and answered
// from the public fields; the long list further down just reports that it is not implemented. As
// in Monitor, nothing is locked.
class Project : public qv::ComObject<IQVProject> {
 public:
  // Takes its own reference, so the creator still has to release the one it holds. Null is allowed
  // and makes a project without a monitor.
  explicit Project(IUnknown* monitor_object) : monitor_object_(monitor_object) {
    if (monitor_object_) monitor_object_->AddRef();
  }

  std::vector<std::string> calls;
  // NextPreviewRequest uses this list up, so a test has to fill it again to repeat a pass.
  std::vector<std::vector<uint8_t>> requests;  // handed out by slot 280, in order
  // The answer of HasPreviewRequests, set by hand and not derived from requests: a test may have 3
  // here with two requests queued.
  int32_t pending = 0;
  int32_t picture = 0;

  // Works like the monitor's method of the same name, with the same condition that the caller
  // holds a reference.
  ULONG references() {
    AddRef();
    return Release();
  }

  // The caller receives a reference of its own and must release it. Without a monitor the call
  // still succeeds and hands out null, so success alone does not mean that there is one.
  HRESULT GetMonitorObject(IUnknown** monitor) override {
    calls.push_back("slot274");
    *monitor = monitor_object_;
    if (monitor_object_) monitor_object_->AddRef();
    return S_OK;
  }
  HRESULT PreviewBegin() override { return add("slot275"); }
  HRESULT RunEnd() override { return add("slot276"); }
  HRESULT HasPreviewRequests(int32_t* out) override {
    *out = pending;
    return add("slot278");
  }
  // Only records the call. Requests already handed out do not come back, so a test has to rewind
  // before it takes the first one.
  HRESULT RewindPreviewRequests() override { return add("slot279"); }
  // The list is handed out from the front, one copy at a time. When it is used up the call still
  // succeeds, and the empty vector marks the end: with requests of 272 and 10 bytes the third call
  // gives size 0.
  HRESULT NextPreviewRequest(std::vector<uint8_t>* request) override {
    // Clearing first matters for the end mark: a caller that reuses its vector would otherwise see
    // the previous request again.
    request->clear();
    if (!requests.empty()) {
      *request = requests.front();
      requests.erase(requests.begin());
    }
    return add("slot280");
  }
  HRESULT GetRequestedPicture(int32_t* out) override {
    *out = picture;
    return add("slot281");
  }
  // Success with a null geometry, as with the monitor's convergence options: the pointer has to be
  // tested.
  HRESULT GetPreviewGeometry(const std::vector<uint8_t>&, IUnknown** geometry) override {
    *geometry = nullptr;
    return add("slot295");
  }

  // Slots of other parts of the system: not used by these tests.
  HRESULT GetPlaneSetting(int32_t* axis) override { return E_NOTIMPL; }
  // E_NOTIMPL is a failure code, and the out parameter is not written. Code under test that
  // reaches one of these slots must check the result and must not read the variable it passed.
  HRESULT GetGeometryService(IGeometryService** service) override { return E_NOTIMPL; }
  HRESULT GetThinWallsPermission(int16_t* on) override { return E_NOTIMPL; }
  HRESULT SetState(int32_t state) override { return E_NOTIMPL; }
  HRESULT GetRayService(IRayService** service) override { return E_NOTIMPL; }
  HRESULT GetCaptureLevel(int32_t* level) override { return E_NOTIMPL; }
  HRESULT GetTriangulationLevel(int32_t* level) override { return E_NOTIMPL; }
  HRESULT GetTriangulationCriterion(double* criterion) override { return E_NOTIMPL; }
  HRESULT GetChannelRefinement(int16_t* on) override { return E_NOTIMPL; }
  HRESULT GetChannelCellsPerChannel(int32_t* cells) override { return E_NOTIMPL; }
  HRESULT GetChannelLevel(int32_t* level) override { return E_NOTIMPL; }
  HRESULT GetChannelMinHeightOn(int16_t* on) override { return E_NOTIMPL; }
  HRESULT GetChannelMinHeight(double* height) override { return E_NOTIMPL; }
  HRESULT GetChannelMaxHeightOn(int16_t* on) override { return E_NOTIMPL; }
  HRESULT GetChannelMaxHeight(double* height) override { return E_NOTIMPL; }
  HRESULT GetLocalMeshSettings(IQVCollection** settings) override { return E_NOTIMPL; }
  HRESULT GetOpenings(IQVCollection** openings) override { return E_NOTIMPL; }
  HRESULT GetToleranceRefLevel(int32_t* level) override { return E_NOTIMPL; }
  HRESULT GetToleranceCriterion(double* criterion) override { return E_NOTIMPL; }
  HRESULT GetDocumentPath(std::wstring* path) override { return E_NOTIMPL; }
  HRESULT GetProjectFolder(std::wstring* path) override { return E_NOTIMPL; }
  // Differs from its neighbours in setting the pointer to null before it fails, so a caller that
  // looks only at the pointer finds no object.
  HRESULT GetMaterialCondition(int32_t, IQVMaterialCondition** condition) override {
    *condition = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIntegerSettings(std::vector<int32_t>* values) override { return E_NOTIMPL; }
  HRESULT GetRunSettings(std::vector<double>* values) override { return E_NOTIMPL; }
  HRESULT GetRealSettings(std::vector<double>* values) override { return E_NOTIMPL; }
  HRESULT GetGeometryName(const std::wstring& idText, std::wstring* name) override { return E_NOTIMPL; }
  HRESULT GetGeometryDatabase(IGeometryDB** database, int32_t* reserved) override { return E_NOTIMPL; }
  HRESULT GetRefineAllCells(int16_t* on) override { return E_NOTIMPL; }
  HRESULT GetAllCellsLevel(int32_t* level) override { return E_NOTIMPL; }
  HRESULT GetRefineFluidCells(int16_t* on) override { return E_NOTIMPL; }
  HRESULT GetFluidCellsLevel(int32_t* level) override { return E_NOTIMPL; }
  HRESULT GetRefinePartialCells(int16_t* on) override { return E_NOTIMPL; }
  HRESULT GetPartialCellsLevel(int32_t* level) override { return E_NOTIMPL; }
  HRESULT GetRefineSolidCells(int16_t* on) override { return E_NOTIMPL; }
  HRESULT GetSolidCellsLevel(int32_t* level) override { return E_NOTIMPL; }
  // Neither the vector nor the count is changed, so the two still agree only if the caller set
  // them so beforehand.
  HRESULT GetSubdomainKeys(std::vector<uint8_t>* records, int32_t* count) override { return E_NOTIMPL; }
  HRESULT GetRunFlag(int16_t* on) override { return E_NOTIMPL; }
  HRESULT GetOptimizeThinWalls(int16_t* on) override { return E_NOTIMPL; }
  HRESULT GetControlPlanes(int32_t axis, SControlPlanes* planes) override { return E_NOTIMPL; }
  HRESULT GetUnitSettings(VARIANT*, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetReferenceParams(IQVRefParams** object) override { return E_NOTIMPL; }
  HRESULT GetProblemType(int32_t* type) override { return E_NOTIMPL; }
  HRESULT GetTransient(int16_t* on) override { return E_NOTIMPL; }
  HRESULT GetGravitation(int16_t* on) override { return E_NOTIMPL; }
  HRESULT GetMinimumGapSize(double* size) override { return E_NOTIMPL; }
  HRESULT GetGapSizeManual(int16_t* on) override { return E_NOTIMPL; }
  HRESULT GetResultResolution(int32_t* level) override { return E_NOTIMPL; }
  HRESULT GetInitialConditions(IQVInitialConditions** conditions) override { return E_NOTIMPL; }
  HRESULT GetFluidType(int32_t* type) override { return E_NOTIMPL; }
  HRESULT GetHeatTransfer(int32_t* on) override { return E_NOTIMPL; }
  HRESULT GetCompressibility(int16_t* on) override { return E_NOTIMPL; }
  HRESULT GetFluidCount(int32_t* count) override { return E_NOTIMPL; }
  HRESULT GetLaminarFlow(int32_t* mode) override { return E_NOTIMPL; }
  HRESULT GetExcludeCavities(int16_t* on) override { return E_NOTIMPL; }
  HRESULT GetMinimumWallThickness(double* thickness) override { return E_NOTIMPL; }
  HRESULT GetWallThicknessManual(int16_t* on) override { return E_NOTIMPL; }
  HRESULT GetManualRefinement(int16_t* on) override { return E_NOTIMPL; }
  HRESULT GetAdvancedChannelRefinement(int16_t* on) override { return E_NOTIMPL; }
  HRESULT GetSolidRefinement(int16_t* on) override { return E_NOTIMPL; }
  HRESULT GetAutomaticCompletion(int16_t* on) override { return E_NOTIMPL; }
  HRESULT GetAPD(int16_t* on) override { return E_NOTIMPL; }
  HRESULT GetRadiation(int16_t* on) override { return E_NOTIMPL; }
  HRESULT GetConfigurationName(std::wstring* name) override { return E_NOTIMPL; }
  HRESULT GetRotationMode(int32_t* mode) override { return E_NOTIMPL; }
  HRESULT GetSolidCount(int32_t* count) override { return E_NOTIMPL; }
  HRESULT GetConvertedResultsPath(std::wstring* path) override { return E_NOTIMPL; }
  HRESULT GetDropInterfacesRequest(int16_t* drop) override { return E_NOTIMPL; }
  HRESULT GetEngineeringDatabase(IUnknown** database) override { return E_NOTIMPL; }
  HRESULT GetSubstanceIds(std::vector<std::wstring>* ids) override { return E_NOTIMPL; }
  HRESULT GetSubstanceFlag(const std::wstring& id, int16_t* flag) override { return E_NOTIMPL; }
  HRESULT GetLeadingSubstanceSwitch(int32_t* on) override { return E_NOTIMPL; }
  HRESULT GetEnsureSubstanceSwitch(int16_t* on) override { return E_NOTIMPL; }
  // The parameters are unnamed because the body neither reads nor writes them. VARIANTs passed to
  // these slots stay as the caller initialised them, so they must be initialised before the call.
  HRESULT GetModelObject(IQVModelObject**) override { return E_NOTIMPL; }
  HRESULT GetModelText(std::wstring*) override { return E_NOTIMPL; }
  HRESULT GetDefaultRadiativeSurface(std::wstring*) override { return E_NOTIMPL; }
  HRESULT GetEquationGoals(IQVCollection**) override { return E_NOTIMPL; }
  HRESULT GetBoundaryConditions(VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetSurfaceSources(VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetFans(VARIANT*, VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetSurfaceGoals(VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetRadiationConditions(VARIANT*, VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetPlainGoals(VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetSolidKeys(VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetSolidIds(VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetDefaultSolidKey(std::wstring*) override { return E_NOTIMPL; }
  HRESULT GetInitialConditionItems(VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetVolumeSources(VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetVolumeGoals(VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetPorousMedia(VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetTransferResultsFile(std::wstring*) override { return E_NOTIMPL; }
  HRESULT GetDefaultExternalRadiativeSurface(std::wstring*) override { return E_NOTIMPL; }
  HRESULT GetCoordinateSystem(const std::wstring&, VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetNamedItem(const std::wstring&, IUnknown**) override { return E_NOTIMPL; }
  HRESULT GetGoalIndex(const std::wstring&, int32_t*) override { return E_NOTIMPL; }
  HRESULT GetThermalResistances(VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetZoomConditions(VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetSolarRadiation(int16_t*, IQVDependency**, IQVDependency**, IQVDependency**, IQVDependency**) override { return E_NOTIMPL; }
  HRESULT GetSlot371Items(VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetSubdomainRecords(VARIANT*, VARIANT*, int32_t*) override { return E_NOTIMPL; }
  HRESULT GetSlot380Flag(int16_t*) override { return E_NOTIMPL; }
  HRESULT GetFluidRegions(VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetPeltierDevices(VARIANT*) override { return E_NOTIMPL; }

 protected:
  // Being protected, it rules out local objects and a plain delete by a test: create the fake with
  // new and let the last Release destroy it. It gives back the monitor reference that the
  // constructor took.
  ~Project() override {
    if (monitor_object_) monitor_object_->Release();
  }

 private:
  // Same role as in Monitor: records the line and supplies the S_OK that the slot returns.
  HRESULT add(std::string line) {
    calls.push_back(std::move(line));
    return S_OK;
  }
  // A counted reference or null, set once in the constructor and not changed afterwards.
  IUnknown* monitor_object_;
};

// A host project whose folder is a scratch folder.
class FolderProject : public Project {
 public:
  // Passes no monitor, so GetMonitorObject hands out null and the solver channel cannot connect
  // through this project. The folder is only named here: creating and removing it is up to the
  // test.
  explicit FolderProject(std::string folder) : Project(nullptr), m_folder(std::move(folder)) {}
  // Replaces the base class's E_NOTIMPL, so code that asks the project for its folder can run
  // against real files. The other slots behave as in Project.
  HRESULT GetProjectFolder(std::wstring* path) override {
    *path = qv::to_stored_path(m_folder);
    return S_OK;
  }

 private:
  // Kept as a narrow string and converted to the stored form again at each request.
  std::string m_folder;
};

}  // namespace fake
