// CDoc: the post document, one per host model document and configuration.
// It binds a private results-library instance (CFieldLink) and the main
// add-in's project, holds the loaded results' state, the post features by
// kind, the display settings its views share and its model views, and
// answers IPostDoc. While no results are loaded every flow setting is asked
// of the project; once results are loaded, of the results binding.
//
// Bases in order: CModelViewMap (its table: the destructor, then the
// settings queries below), CComponent (the model geometry), IPostDoc
// (followed by the reference count).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/dispatch_table.h"
#include "post/core/ModelViewMap.h"
#include "post/document/IPostDoc.h"
#include "post/document/feature_kinds.h"
#include "post/document/cdoc_tables.h"
#include "post/geometry/Component.h"
#include "post/plots/feature_map.h"
#include "post/plots/stored_records.h"
#include "post/render/PlaneMarkers.h"

class CDoc;
class CDocProjects;
class CFieldLink;
class CQVPostPlot;
class CPostViewAutomation;
class CAnimationPlot;
class CAnimationEditor;
struct CPlotRanges;
struct IQVImageSettings;
class CBRPBatch;
struct IQVPostDialogs;
class CReportLib;
class CParticleStudy;
class CQVPostMeshPlot;
class CQVPostWallTref;
class CQVPostXYPlot;
class CProjectFiles;
struct IHostConfiguration;
struct IMonitor;
struct IHostModelDoc;
struct IHostModelView;
struct IGeometryDB;
struct IVisualizationParameters;
struct IParticleStudyManager;
struct IParticleStudy;
struct IPostFeatureEditor;
struct IPostFeatureSink;
struct GOALS_DATA;
struct BRICKS_PARAMETERS;
struct SPostCellTableRequest;
class CTableThread;
class CAnimationPlayer;

// The saved blocking states of the host model document. Host operations:
// get the current state (document slot 611), set one (slot 389), reset it
// (slot 390).
class CBlockingStateStack {
 public:
  explicit CBlockingStateStack(CDoc* owner) : m_owner(owner) {}
  CBlockingStateStack(const CBlockingStateStack&) = delete;
  CBlockingStateStack& operator=(const CBlockingStateStack&) = delete;
  // Pops once when states are still saved.
  ~CBlockingStateStack();

  // Saves the host's state and sets `state`; 0 when there is no document
  // or `state` is 0, else 1.
  int Push(int32_t state);
  // Restores the state saved by the matching push; 0 when there is no
  // document or nothing is saved, else 1.
  int Pop();
  std::size_t GetCount() const { return m_saved.size(); }
  void SetOwner(CDoc* owner) { m_owner = owner; }

 private:
  CDoc* m_owner;
  std::vector<int32_t> m_saved;
};

// The host interface calls the blocking stack makes, routed through the
// document so that tests can stand in for the host.
struct BlockingHost {
  virtual ~BlockingHost() = default;
  virtual int32_t GetState() = 0;          // document slot 611
  virtual void SetState(int32_t state) = 0;  // document slot 389
  virtual void ResetState() = 0;           // document slot 390
};

// A particle-parameter entry copied from the results library.
struct SParticleParameter {
  int32_t unitCategory = 0;
  int32_t flags = 0;
  std::wstring name;
  std::wstring shortName;
  std::wstring identifier;  // a GUID's text without braces
};

// The table-driven dispatch of the document: every method of this build by
// name, with its parameter kinds.
extern const qv::DispatchEntry PostDocDispatch[];
extern const std::size_t PostDocDispatchRows;

// Prints a picture of a window: 20 without a window, 21 when it cannot be
// captured, else the printer's code.
int16_t PrintWindowImage(HWND window, int32_t area, int32_t option, double xScale, double yScale);

class CDoc : public CModelViewMap, public CComponent, public IPostDoc {
 public:
  // A new document with a reference count of 0; the creator's
  // QueryInterface gives the first reference.
  static CDoc* CreateObject();
  // Documents alive in this module.
  static long GetObjectCount();

  CDoc(const CDoc&) = delete;
  CDoc& operator=(const CDoc&) = delete;
  ~CDoc() override;

  // --- the table of the first base, after its destructor ---
  virtual HRESULT GetCompressible(VARIANT_BOOL* flag);                          // 1: project 47
  virtual HRESULT GetGravity(VARIANT_BOOL* flag);                               // 2: project 13
  virtual HRESULT GetFlowRegime(LONG* regime);                                  // 3: project 58
  virtual HRESULT GetRealFlag111(VARIANT_BOOL* flag);                           // 4: project 154
  virtual HRESULT GetRadiation(VARIANT_BOOL* flag);                             // 5: project 179
  virtual HRESULT GetGravityVector(double* vector);                             // 6: project 34 (3 doubles)
  virtual HRESULT GetExcludeCavities(VARIANT_BOOL* flag);                       // 7: project 60
  virtual HRESULT GetPlaneAxis(LONG* axis);                                     // 8: project 64
  virtual HRESULT GetProblemType(LONG* type);                                   // 9: project 10
  virtual HRESULT MakeEntityList(IUnknown** entities, LONG count, IUnknown** list);  // 10
  virtual HRESULT MakeEntityListOne(IUnknown* entity, IUnknown** list);         // 11
  virtual HRESULT ExportXYPlot(IUnknown* plot);                                 // 12
  // 13: CreateFlowTrajectories, which IPostDoc slot 200 shares.

  // --- IUnknown and IDispatch ---
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID reserved, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID reserved, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* bad_argument) override;

  // --- IPostDoc ---
  HRESULT TessellateBody(IUnknown* body, LONG count, IUnknown** triangles) override;  // slot 7
  HRESULT GetCurrentView(void** view) override;  // slot 8
  HRESULT DetachFromRecord() override;  // slot 9
  HRESULT CreateReference(IUnknown* entity, BSTR* key) override;  // slot 10
  HRESULT DeleteSettingsArchive() override;  // slot 11
  HRESULT SelectResults(BSTR path, BSTR* name, VARIANT_BOOL* done) override;  // slot 12
  HRESULT AddLight(BSTR name, VARIANT* settings) override;  // slot 13
  HRESULT SetLightOn(BSTR name, VARIANT_BOOL on) override;  // slot 14
  HRESULT Reserved15() override;  // slot 15
  HRESULT RemoveLight(BSTR name) override;  // slot 16
  HRESULT RemoveAllLights() override;  // slot 17
  HRESULT SetLightValue(BSTR name, LONG which, double value) override;  // slot 18
  HRESULT SetDomainProperties(const CCompDomainProp* properties, LONG clip) override;  // slot 19
  HRESULT ResetDomainBuffers() override;  // slot 20
  HRESULT SetDisplayVector(const float* vector) override;  // slot 21
  HRESULT NotImplementedMethod(LONG argument) override;  // slot 22 (cdoc_services.cpp)
  HRESULT LoadLatestGoals(VARIANT_BOOL* done) override;  // slot 23
  HRESULT SelectPlane(BSTR name) override;  // slot 24
  HRESULT LoadLatestResults(LONG mode, VARIANT_BOOL* done) override;  // slot 25
  HRESULT UnloadResults() override;  // slot 26
  HRESULT GetGoalsManager(IDispatch** manager) override;  // slot 27
  HRESULT IsResultsLoaded(VARIANT_BOOL* loaded) override;  // slot 28
  HRESULT GetResultsKind(LONG* kind) override;  // slot 29
  HRESULT GetLoadedIteration(LONG* iteration) override;  // slot 30
  HRESULT GetLoadedTime(double* time) override;  // slot 31
  HRESULT GetWarningsText(BSTR* text) override;  // slot 32
  HRESULT GetMeshDims(LONG* nx, LONG* ny, LONG* nz) override;  // slot 33
  HRESULT GetResultsInt81(LONG* value) override;  // slot 34
  HRESULT GetResultsInt83(LONG* value) override;  // slot 35
  HRESULT GetResultsInt84(LONG* value) override;  // slot 36
  HRESULT GetResultsInt82(LONG* value) override;  // slot 37
  HRESULT GetResultsInt88(LONG* value) override;  // slot 38
  HRESULT GetResultsInt85(LONG* value) override;  // slot 39
  HRESULT GetParameterRanges(VARIANT* names, VARIANT* minimums, VARIANT* maximums, VARIANT_BOOL* done) override;  // slot 40
  HRESULT SaveImage(BSTR* path, VARIANT_BOOL* written) override;  // slot 41 (cdoc_picture.cpp)
  HRESULT ExportGoalsTable(IUnknown* goalsPlot) override;  // slot 42
  HRESULT GetPostGoals(IDispatch** goals) override;  // slot 43
  HRESULT BeginBlocking() override;  // slot 44
  HRESULT EndBlocking() override;  // slot 45
  HRESULT RefreshParameterDisplays(LONG changes) override;  // slot 46
  HRESULT GetVisualizationParameters(IDispatch** parameters) override;  // slot 47
  HRESULT BeginFeatureEdit(LONG editor) override;  // slot 48
  HRESULT GetSceneObject(BSTR name, IVisualizationObject** object) override;  // slot 49 (cdoc_vobj.cpp)
  HRESULT MakeEntityListFromEntity(IUnknown* object, IUnknown** list) override;  // slot 50
  HRESULT MakeEntityListFromObject(IUnknown* object, IUnknown** list) override;  // slot 51
  HRESULT CreateSettingsArchive(const void* first, const void* second) override;  // slot 52
  HRESULT MakeEntityListFromArray(VARIANT* objects, LONG count, IUnknown** list) override;  // slot 53
  HRESULT ExportFeature(LONG kind, IUnknown* feature, IQVExportOptions* options) override;  // slot 54 (cdoc_export.cpp)
  HRESULT GetIntFlag87(VARIANT_BOOL* flag) override;  // slot 55
  HRESULT SelectCoordinateSystem(BSTR name) override;  // slot 56
  HRESULT AddXYPlot(IUnknown* plot) override;  // slot 57
  HRESULT BindReferences(IUnknown* feature) override;  // slot 58
  HRESULT TakeSelectionAsEdgesAndCurves(IUnknown* plot) override;  // slot 59
  HRESULT RefreshViews() override;  // slot 60
  HRESULT RedrawHostView() override;  // slot 61
  HRESULT TakeSelectionAsBodies(IUnknown* plot) override;  // slot 62
  HRESULT SelectReferences(IUnknown* feature) override;  // slot 63
  HRESULT GetFluidNames(void** names) override;  // slot 64
  HRESULT HasCalculationResults(VARIANT_BOOL* has) override;  // slot 65
  HRESULT GetResultsFiles(LONG mode, IUnknown** list) override;  // slot 66
  HRESULT EndFeatureEdit(LONG editor) override;  // slot 67
  HRESULT CalculateParameters(IUnknown* plot) override;  // slot 68
  HRESULT ExportParametersTable(IUnknown* plot) override;  // slot 69
  HRESULT Reserved70() override;  // slot 70
  HRESULT SaveHostDisplayToggles() override;  // slot 71
  HRESULT HideHostDisplayItems(VARIANT_BOOL hide) override;  // slot 72
  HRESULT TakeSelectionAsReferences(IUnknown* plot) override;  // slot 73
  HRESULT Redraw() override;  // slot 74
  HRESULT RunPointTable0(IUnknown* feature) override;  // slot 75
  HRESULT ExportPointTable(IUnknown* feature) override;  // slot 76
  HRESULT RunPointTable1(IUnknown* feature) override;  // slot 77
  HRESULT RunPointTable2(IUnknown* feature) override;  // slot 78
  HRESULT LengthFromSI(double value, double* out) override;  // slot 79
  HRESULT GetLengthStep(double* step) override;  // slot 80
  HRESULT FormatLength(double value, VARIANT_BOOL byProject, VARIANT_BOOL extra, BSTR* text) override;  // slot 81
  HRESULT ParseLength(BSTR text, double* value) override;  // slot 82
  HRESULT HostDocumentCommand() override;  // slot 83
  HRESULT LengthToSI(double value, double* out) override;  // slot 84
  HRESULT ClampToDomain(double* x, double* y, double* z, VARIANT_BOOL* inside) override;  // slot 85
  HRESULT ParseValue(BSTR* text, LONG category, double* value) override;  // slot 86
  HRESULT GetUnitName(LONG category, BSTR* name) override;  // slot 87
  HRESULT GetLengthUnitName(BSTR* name) override;  // slot 88
  HRESULT GetDomainBox(double* box) override;  // slot 89
  HRESULT CreateSurfacePlot(IUnknown* plot) override;  // slot 90
  HRESULT GetProjectFiles(void** files) override;  // slot 91
  HRESULT GetUnitStep(LONG category, double* step) override;  // slot 92
  HRESULT FormatValueNoCheck(double value, LONG category, VARIANT_BOOL byProject, VARIANT_BOOL extra, BSTR* text) override;  // slot 93
  HRESULT ParseValueByValue(BSTR text, LONG category, double* value) override;  // slot 94
  HRESULT AddParticleStudy(IUnknown* study) override;  // slot 95
  HRESULT TakeSelectionAsFaces(IUnknown* plot) override;  // slot 96
  HRESULT GetProject(void** project) override;  // slot 97
  HRESULT SetProject(IQVProject* project) override;  // slot 98
  HRESULT SelectMaterial(BSTR* name, LONG* type, LONG arg) override;  // slot 99
  HRESULT SetActiveDocBlocking() override;  // slot 100
  HRESULT ResetActiveDocBlocking() override;  // slot 101
  HRESULT GetReport(IUnknown** report) override;  // slot 102
  HRESULT TakeSelectionForSection(IUnknown* feature, VARIANT_BOOL* changed) override;  // slot 103
  HRESULT CreateCutPlot(IUnknown* plot) override;  // slot 104
  HRESULT ForwardToPostDialogs(VARIANT* first, VARIANT* second) override;  // slot 105
  HRESULT GetLastCPUTime(double* seconds) override;  // slot 106
  HRESULT Reserved107() override;  // slot 107
  HRESULT ProjectCall(VARIANT* arguments, LONG count) override;  // slot 108
  HRESULT GetParticleParameterCount(LONG* count) override;  // slot 109
  HRESULT GetParticleParameterName(LONG index, BSTR* name) override;  // slot 110
  HRESULT RunBRP() override;  // slot 111
  HRESULT GetInsertFeatureState(LONG kind, LONG* state) override;  // slot 112
  HRESULT InsertFeature(LONG kind) override;  // slot 113
  HRESULT On_EditFeature(LONG kind, BSTR key, LONG* state) override;  // slot 114
  HRESULT OnEditFeature(LONG kind, BSTR key) override;  // slot 115
  HRESULT On_ClearFeature(LONG kind, BSTR key, LONG* state) override;  // slot 116
  HRESULT OnClearFeature(LONG kind, BSTR key) override;  // slot 117
  HRESULT On_CopyFeature(LONG kind, BSTR key, LONG* state) override;  // slot 118
  HRESULT OnCopyFeature(LONG kind, BSTR key) override;  // slot 119
  HRESULT On_DeleteFeature(LONG kind, BSTR key, LONG* state) override;  // slot 120
  HRESULT OnDeleteFeature(LONG kind, BSTR key) override;  // slot 121
  HRESULT On_HideFeature(LONG kind, BSTR key, LONG* state) override;  // slot 122
  HRESULT OnHideFeature(LONG kind, BSTR key) override;  // slot 123
  HRESULT On_ShowFeature(LONG kind, BSTR key, LONG* state) override;  // slot 124
  HRESULT OnShowFeature(LONG kind, BSTR key) override;  // slot 125
  HRESULT GetExportFeatureState(LONG kind, BSTR key, LONG* state) override;  // slot 126 (cdoc_export.cpp)
  HRESULT ShowExportDialog(LONG kind, BSTR key, IUnknown* feature) override;  // slot 127 (cdoc_export.cpp)
  HRESULT On_ShowAllFeatures(LONG kind, LONG* state) override;  // slot 128
  HRESULT OnShowAllFeatures(LONG kind) override;  // slot 129
  HRESULT On_HideAllFeatures(LONG kind, LONG* state) override;  // slot 130
  HRESULT OnHideAllFeatures(LONG kind) override;  // slot 131
  HRESULT On_DeleteAllFeatures(LONG kind, LONG* state) override;  // slot 132
  HRESULT OnDeleteAllFeatures(LONG kind) override;  // slot 133
  HRESULT On_ClearAllFeatures(LONG kind, LONG* state) override;  // slot 134
  HRESULT OnClearAllFeatures(LONG kind) override;  // slot 135
  HRESULT On_RunFeature(LONG kind, BSTR key, VARIANT_BOOL* state) override;  // slot 136
  HRESULT OnRunFeature(LONG kind, BSTR key) override;  // slot 137
  HRESULT GetFeatureProperties(LONG kind, BSTR key, VARIANT* created, VARIANT* modified, BSTR* name,
                               BSTR* author) override;  // slot 138 (cdoc_enum.cpp)
  HRESULT PutFeatureName(LONG kind, BSTR key, BSTR name) override;  // slot 139
  HRESULT EnumFeatures(IPostFeatureSink* sink) override;  // slot 140
  HRESULT SerializeFeatures(CArchive* archive, LONG version) override;  // slot 141
  HRESULT CopyFeatures(IPostDoc* source) override;  // slot 142
  HRESULT ReleaseAllFeatures() override;  // slot 143
  HRESULT SetConfiguration(IUnknown* configuration) override;  // slot 144
  HRESULT SerializeViewSettings(CArchive* archive, LONG version) override;  // slot 145
  HRESULT SerializeViewSettings2(CArchive* archive, LONG version) override;  // slot 146
  HRESULT IsNameUsedByStudies(BSTR name, VARIANT_BOOL* used) override;  // slot 147
  HRESULT RenameInStudies(BSTR oldName, BSTR newName) override;  // slot 148
  HRESULT CreateResultsInfo(IUnknown** info) override;  // slot 149
  HRESULT FormatValue(double value, LONG category, VARIANT_BOOL byProject, VARIANT_BOOL extra, BSTR* text) override;  // slot 150
  HRESULT LoadResults(BSTR* path) override;  // slot 151
  HRESULT LoadGoalsResults(BSTR* path) override;  // slot 152
  HRESULT SelectResultsFile(BSTR* path) override;  // slot 153
  HRESULT CreateBatchJobSet(IUnknown** jobs) override;  // slot 154
  HRESULT GetBatchTaskList(void** tasks) override;  // slot 155
  HRESULT GetRecordFlag(VARIANT_BOOL* flag) override;  // slot 156
  HRESULT SetRecordFlag(VARIANT_BOOL flag) override;  // slot 157
  HRESULT GetDefaultVectorLength(double* length) override;  // slot 158
  HRESULT Create3DProfile(IUnknown* plot) override;  // slot 159
  HRESULT SaveParameterNamesA() override;  // slot 160
  HRESULT GetModelDiagonal(double* diagonal) override;  // slot 161
  HRESULT RefreshPalSheet() override;  // slot 162
  HRESULT GetOverlayObject(BSTR name, IVisualizationObject** object) override;  // slot 163 (cdoc_vobj.cpp)
  HRESULT ReleaseProject() override;  // slot 164
  HRESULT ShowBRPDialog(VARIANT_BOOL flag) override;  // slot 165
  HRESULT GetFeatureMenu(LONG kind, BSTR key, VARIANT* ids, IQVVariantArray** texts) override;  // slot 166 (cdoc_menus.cpp)
  HRESULT RunCommand(LONG command, LONG kind, BSTR key, VARIANT_BOOL* handled) override;  // slot 167 (cdoc_run_command.cpp)
  HRESULT On_ActivateFeature(LONG kind, BSTR key, VARIANT_BOOL* state) override;  // slot 168
  HRESULT OnActivateFeature(LONG kind, BSTR key) override;  // slot 169
  HRESULT GetSelectionFilter(void** filter) override;  // slot 170
  HRESULT GetFeatureFolderMenu(LONG kind, VARIANT* ids, IQVVariantArray** texts) override;  // slot 171 (cdoc_menus.cpp)
  HRESULT GetEntityFaces(IUnknown* entity, VARIANT* faces) override;  // slot 172
  HRESULT HasResultsItem(BSTR name, VARIANT_BOOL* has) override;  // slot 173
  HRESULT FormatDifference(double value, LONG category, VARIANT_BOOL withUnit, VARIANT_BOOL extra, BSTR* text) override;  // slot 174
  HRESULT RefreshSurfaceDisplays(LONG mode) override;  // slot 175
  HRESULT DuplicateFeature(IUnknown* feature) override;  // slot 176
  HRESULT GetFeature(LONG kind, BSTR uid, IUnknown** feature) override;  // slot 177
  HRESULT FindFeatureByUid(BSTR uid, IUnknown** feature, VARIANT_BOOL* found) override;  // slot 178
  HRESULT GetEntityByName(BSTR name, IUnknown** entity) override;  // slot 179
  HRESULT GetBatchMode(VARIANT_BOOL* quiet) override;  // slot 180
  HRESULT SetBatchMode(VARIANT_BOOL quiet) override;  // slot 181
  HRESULT GetReferencePlanes(IUnknown** names) override;  // slot 182
  HRESULT SelectPlaneByName(BSTR* name) override;  // slot 183
  HRESULT GetFacesDB(void** database) override;  // slot 184
  HRESULT ShowPlotManager() override;  // slot 185
  HRESULT SaveParameterNamesB() override;  // slot 186
  HRESULT ValidateViewParameters() override;  // slot 187
  HRESULT StartProgress() override;  // slot 188
  HRESULT SetProgressPos(LONG position) override;  // slot 189
  HRESULT SetProgressText(BSTR text, int16_t flag) override;  // slot 190
  HRESULT IsProgressCancelled(VARIANT_BOOL* cancelled) override;  // slot 191
  HRESULT SetProgressState(int16_t state) override;  // slot 192
  HRESULT EndProgress() override;  // slot 193
  HRESULT GetStatusSink(void** sink) override;  // slot 194
  HRESULT NotifyPostDialogs(LONG first, LONG second) override;  // slot 195
  HRESULT IsResultsFileVersionOK(BSTR path, VARIANT_BOOL* ok) override;  // slot 196
  HRESULT SetTessellationCounting(LONG counting) override;  // slot 197
  HRESULT GetFeatureList(LONG kind, IUnknown** list) override;  // slot 198
  HRESULT SerializeMeshSettings(CArchive* archive, LONG version) override;  // slot 199
  HRESULT CreateFlowTrajectories(IUnknown* plot) override;  // slot 200
  HRESULT GetRealFlag117(VARIANT_BOOL* flag) override;  // slot 201
  HRESULT GetIntFlag88(VARIANT_BOOL* flag) override;  // slot 202
  HRESULT ClampBoxToDomain(double* x, double* y, double* z) override;  // slot 203
  HRESULT GetClipboardText(BSTR* text) override;  // slot 204
  HRESULT ShowPalSheet() override;  // slot 205
  HRESULT ResetPlotParameter(LONG kind, VARIANT_BOOL* ok) override;  // slot 206
  HRESULT UpdateWallTref(IUnknown* settings) override;  // slot 207
  HRESULT GetWallTrefRecord(LONG parameter, IUnknown** record) override;  // slot 208
  HRESULT SerializeWallTrefs(CArchive* archive, LONG version) override;  // slot 209
  HRESULT ResetWallTrefDefaults() override;  // slot 210
  HRESULT GetPlotSelectionState(LONG query, LONG* state) override;  // slot 211
  HRESULT GetFeatureCounts(LONG* counts) override;  // slot 212
  HRESULT CreateBoundaryObject(IUnknown** object) override;  // slot 213
  HRESULT HasFlaggedFaces(VARIANT_BOOL* flagged) override;  // slot 214
  HRESULT CreateModelBodies(void** bodies) override;  // slot 215
  HRESULT AddAnimationFeature(IUnknown* feature) override;  // slot 216
  HRESULT On_AnimateFeature(LONG kind, BSTR key, VARIANT_BOOL* state) override;  // slot 217
  HRESULT OnAnimateFeature(LONG kind, BSTR key) override;  // slot 218
  HRESULT FromSI(double value, LONG category, double* out) override;  // slot 219
  HRESULT SelectComponent(BSTR* name) override;  // slot 220
  HRESULT IsFeatureEditOpen(LONG editor, VARIANT_BOOL* open) override;  // slot 221
  HRESULT GetViewFrameWindow(LONG* window) override;  // slot 222
  HRESULT GetApplication(void** application) override;  // slot 223
  HRESULT ShowCustomParametersDialog() override;  // slot 224
  HRESULT ImportProjectParameters() override;  // slot 225
  HRESULT GetActiveParticleStudy(IQVPostParticleStudy** study) override;  // slot 170 (clash)
  HRESULT SerializeImageAttributes(CArchive* archive, LONG version) override;  // slot 199 (clash)

  // --- the document's own operations ---
  // Stores the record and the configuration (one reference taken), takes a
  // reference on the document and sets every field to its default.
  void Init(CDocProjects* record, IHostConfiguration* configuration);
  // Binds the results library: 1 when a link exists or was made, 0 when the
  // library cannot be bound (the document stays usable from the project).
  int CreateFieldLink();
  // The binding as the host reports it: made or not, the binding's error
  // code (that of the last failed attempt when none was made), the names
  // bound and the private copy's path. An automation name of the document
  // for the host's report; no interface slot.
  HRESULT GetFieldLinkState(LONG* ok, LONG* error, LONG* bound, BSTR* copy);
  // Lets go of everything of the host and the project; runs once per
  // document (again only after a new Init).
  void Close();

  // Keeps the domain's display properties; with results loaded the domain
  // box stays the loaded one.
  void TakeDomainProperties(const CCompDomainProp& record);
  const CCompDomainProp& GetDomainProperties() const { return m_domainProperties; }

  bool IsLimitedResults() const { return m_resultsLoaded != 0 && m_resultsKind == 1; }
  bool HasCalculationResultsFlag();
  // Asks the host to redraw the document's views (a document operation,
  // no journal line).
  void RedrawViews() {}
  double GetDomainScale();
  // Busy while a long operation runs or a progress dialog is shown.
  int32_t QueryBusy();

  // The host model document valid in the calling thread; null without a
  // record.
  IHostModelDoc* GetModelDoc() const;
  CDocProjects* GetRecord() const { return m_docRecord; }
  IHostConfiguration* GetConfiguration() const { return m_configuration; }
  IQVProject* GetProjectInterface() const { return m_project; }
  CFieldLink* GetFieldLink() const { return m_fieldLink; }
  CBlockingStateStack& GetBlockingStates() { return m_blockingStates; }
  // Where the blocking stack reaches the host (tests set their own).
  void SetBlockingHost(BlockingHost* host) { m_blockingHost = host; }
  BlockingHost* GetBlockingHost();

  // Units (values inside are SI; the project's units for display and input).
  double FromSIValue(double value, int32_t category);
  double ToSIValue(double value, int32_t category);
  std::wstring FormatValueText(double value, int32_t category, bool byProject);
  std::wstring FormatDifferenceText(double value, int32_t category, bool withUnit);
  std::wstring GetUnitNameText(int32_t category);
  bool ParseValueText(const std::wstring& text, int32_t category, double* value);
  double GetUnitStepValue(int32_t category);
  double ChooseLengthStep(double length, int32_t count);
  // The step of `value` among `n` steps from `minimum` to `maximum`: n at
  // or above the maximum, 0 at or below the minimum and in a range too
  // narrow to divide (below 5.684341886080801e-13 of its larger end),
  // otherwise the fraction of the range times n truncated toward zero.
  static int32_t ValueToStep(double minimum, double maximum, double value, int32_t n);

  // The per-project journal "qvpost.txt" (only while QVPOSTJOURNAL is set).
  int Journal(const std::string& text);
  int ResetJournal();
  // The project's faces database (cached, not AddRef'ed), or null.
  IGeometryDB* GetFacesDatabase();
  void ReleaseFacesDB();
  std::wstring GetModelDisplayName(const std::wstring& name);
  std::wstring GetEntitySelectionName(const std::wstring& prefix, const std::wstring& name);

  // The project-files object: made for the host model document.
  void CreateProjectFiles();
  void ReleaseProjectFiles();
  // The project folder of the project-files object; empty when none.
  std::wstring GetProjectFolder() const;

  // Forwards the results library's progress to the geometry base.
  static void ProgressCallback(intptr_t context, double fraction, int32_t* cancel);
  void ReleaseResultsObjects();
  void FreeDomainBuffers();

  // The state fields the other Parts of the document read and write.
  int32_t m_busy = 0;
  int32_t m_resultsLoaded = 0;
  int32_t m_resultsDataLoaded = 0;
  int32_t m_resultsKind = 1;
  int16_t m_quiet = 0;
  int32_t m_hostEventState = 0;
  int32_t m_referencesStale = 1;
  int32_t m_capturingImage = 0;
  int32_t m_attributesUpdating = 0;
  int32_t m_kineticsLoaded = 0;
  int32_t m_tessellationCounting = 0;
  int32_t m_tessellationCounts[2] = {0, 0};

  // --- describing the loaded results: summary, table output, batch and
  //     dialog services, kinetics, the host's display toggles ---
  // The results summary text, one line per item; an automation name of the
  // document for the host's results-summary command (no interface slot).
  HRESULT GetResultsSummary(BSTR* text);
  std::wstring GetResultsSummaryText();
  // The caption of exported pictures: "" without results, "IT=%d" for
  // steady results, else "T=" and the formatted time.
  std::wstring GetResultsTitle();
  // Table output: one text file, or one per results file of `list` (may be
  // null); 1 when at least one table was written. Each file is written
  // under a temporary name in its folder and renamed when whole.
  int WriteTablesToText(const STableSettings& settings, const std::vector<CListItem>* list);
  // The spreadsheet route (the table thread); 0 in this build.
  int WriteTablesToSpreadsheet(const STableSettings& settings);
  // The table operations of the document's other share (through the table
  // source; 0 while none is built).
  int PrepareTable(int32_t kind, int32_t flag, const STableSource& a, const STableSource& b, CTableRecord* table);
  int WriteTableText(int32_t option, bool aboveOne, const std::array<std::wstring, 3>& headings,
                     const CTableRecord& table, std::FILE* file);
  // Where table preparation and list loads go (tests set their own; null:
  // the document's own).
  void SetTableSource(CTableSource* source) { m_tableSource = source; }
  // The document's own load of a results file of a list; nonzero when
  // loaded.
  int LoadTableListEntry(const CListItem& entry);
  // The document's file dialog (an open or save dialog for one extension,
  // starting in the project folder); false when nothing was chosen.
  bool BrowseFile(std::wstring* path, const std::wstring& extension, bool open);
  // Kinetics of the results library behind the file dialog: 1 (the load
  // and the calculation), nothing for the release.
  int LoadKinetics();
  int CalculateKinetics();
  void FreeKinetics();
  // Whether a hide keeps the host's display toggles saved for the restore.
  bool HoldsHostDisplayToggles() const { return m_hostTogglesHeld; }
  const int16_t* GetSavedHostDisplayToggles() const { return m_savedToggles; }

 protected:
  CDoc();
  // The destruction rule of the created object (see CreateObject).
  void ForceReferenceCount(ULONG count);

 private:
  // IDispatchSignatures as a part of the document (its identity and count
  // are the document's).
  class Signatures final : public qv::IDispatchSignatures {
   public:
    explicit Signatures(CDoc* doc) : m_doc(doc) {}
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetSignature(DISPID id, const qv::DispParamKind** kinds, UINT* count) override;

   private:
    CDoc* m_doc;
  };
  HRESULT NotAvailable(const char* method);
  HRESULT ClampPointToDomain(double* x, double* y, double* z, bool* moved);
  void ResetState();
  void LoadTexts();

  ULONG m_refCount = 0;  // right behind the interface; not interlocked (host thread only)

  // Fields in declaration order.
  std::recursive_mutex m_lock;
  CParticleStudy* m_currentParticleStudy = nullptr;
  CBRPBatch* m_batchProcessor = nullptr;  // the batch (its task list), bound to the document by Init
  CFieldLink* m_fieldLink = nullptr;
  int32_t m_fieldLinkError = 0;  // the error of the last failed binding
  IVisualizationParameters* m_visualizationParameters = nullptr;
  IParticleStudyManager* m_particleStudyManager = nullptr;
  CReportLib* m_reportLibrary = nullptr;
  IQVProject* m_project = nullptr;
  IGeometryDB* m_facesDB = nullptr;
  CProjectFiles* m_projectFiles = nullptr;
  std::wstring m_texts[6];
  std::wstring m_globalCoordSysName;
  BlockingHost* m_blockingHost = nullptr;  // a test's stand-in for the host
  std::unique_ptr<BlockingHost> m_hostBlocking;
  CBlockingStateStack m_blockingStates{this};
  int16_t m_savedToggles[17] = {};
  // Display properties of the computational domain (SetCompDomainProp).
  CCompDomainProp m_domainProperties;
  CDocProjects* m_docRecord = nullptr;
  IHostConfiguration* m_configuration = nullptr;
  int32_t m_conversionRequested = 0;
  std::wstring m_conversionPath;
  IUnknown* m_statusSink = nullptr;
  CMapStringToFeature m_particleStudies;      // kind 8
  CMapStringToFeature m_flowTrajectories;     // kind 4
  CMapStringToFeature m_xyPlots;              // kind 5
  CMapStringToFeature m_surfaceParameters;    // kind 2
  CMapStringToFeature m_volumeParameters;     // kind 3
  CMapStringToFeature m_surfacePlots;         // kind 1
  CMapStringToFeature m_cutPlots;             // kind 0
  CMapStringToFeature m_profiles3D;           // kind 9
  CMapStringToFeature m_pointParameters;      // kind 6
  CMapStringToFeature m_viewSettings;         // no kind: the view settings
  CMapStringToFeature m_goals;                // kind 12
  CMapStringToFeature m_wallTrefs;            // kind 11
  CMapStringToFeature m_transientAnimations;  // kind 15
  CMapStringToVolumePointRecord m_volumePointRecords;
  std::vector<std::wstring> m_parameterNamesA;
  std::vector<std::wstring> m_parameterNamesB;
  void* m_dialogParent = nullptr;
  void* m_domainBuffers[3] = {nullptr, nullptr, nullptr};
  int32_t m_domainBufferSizes[3] = {0, 0, 0};
  float m_displayVector[3] = {0.0f, 0.0f, 1.0f};
  int32_t m_particleParameterCount = 0;
  std::vector<SParticleParameter> m_particleParameters;  // sized by the library's table
  TImageAttributesData m_imageAttributes;

  std::unique_ptr<Signatures> m_signatures;
  bool m_closed = true;

 public:
  // The picture settings the save-picture command fills its dialog from
  // and stores back (stored with the document).
  TImageAttributesData& ImageAttributes() { return m_imageAttributes; }
  // --- post features: records and kinds, the maps, the factories ---
  // Adds the feature of `record` (the caller's) or updates the stored one
  // of its identifier; the host tree item of a new feature; then
  // OnActivateFeature. A null record does nothing.
  void AddFeature(int kind, CQVPostPlot* record);
  // The document's feature of that kind and identifier; null when none and
  // for kinds without a map (7, 10, 11, 14, and numbers outside 0..15).
  CQVPostPlot* FindFeature(int kind, const wchar_t* uid);
  // The map of a kind that has one (0 to 6, 8, 9, 11, 12, 15), else null.
  CMapStringToFeature* MapOfKind(int kind);
  // The maker of a new feature of the kind's class; null while the class
  // is not in this build (every map kind's, so far).
  static FeatureFactory FactoryOfKind(int kind);

  // Stores the caller's record into the map (its class's assignment; new
  // objects as copies of the record's class): 1 when the feature is new,
  // 0 when the stored one was updated. Stamps modified, and for a new
  // feature created, author and (unless quiet) the next id on the record.
  // Defined in cdoc_features.h.
  template <class T>
  BOOL StoreFeature(T& record, CMapStringToFeature& map);
  // Stores a copy of `source` under a new key (when the map holds the
  // source's key) with new times, author, id and the name "prefix id". The
  // map owns the copy's only reference. Null, with nothing stored, when no
  // new key can be made.
  CQVPostPlot* DuplicateFeature(CMapStringToFeature& map, CQVPostPlot* source, const std::wstring& prefix);
  // One more than the largest id (order) of the map's features; 1 when none.
  static int32_t NextFeatureId(const CMapStringToFeature& map);
  // callback(feature, context) in ascending id; each id once.
  static void ForEachFeatureInIdOrder(const CMapStringToFeature& map, CMapStringToFeature::Callback callback,
                                      void* context);
  // The document's view-control object (no slot number is known): a new
  // view automation object (CPostViewAutomation), the caller holding its
  // only reference.
  HRESULT CreateViewControl(IUnknown** control);
  // The outside editor's interface (editor 11); the document takes one
  // reference and releases the one it held. Null forgets it.
  void SetFeatureEditor(IPostFeatureEditor* editor);
  IPostFeatureEditor* GetFeatureEditor() const { return m_featureEditor; }
  // Where new feature keys come from (tests stand in for a failing source).
  static std::wstring (*s_makeFeatureKey)();

  CMapStringToLight m_lights;

 private:
  void RebuildPlotInViews(const std::wstring& uid);
  static std::wstring DuplicatePrefix(int kind);
  void EndFeatureEditSteps(LONG editor);
  void RedrawHostDocument();
  void SkipNotBuilt(const char* method, const char* step);

  int32_t m_editorOpen[kFeatureKindCount] = {};  // editors 0 to 10 and 12 to 14
  IPostFeatureEditor* m_featureEditor = nullptr;
  // --- document archive (cdoc_archive.cpp) ---
 public:
  // The mesh display settings of the document and those of the mesh
  // output to a spreadsheet and to text files: final objects the document
  // owns (one reference each), made with it and released with it.
  CQVPostMeshPlot* m_meshViewPlot = nullptr;
  CQVPostMeshPlot* m_meshExcelPlot = nullptr;
  CQVPostMeshPlot* m_meshTextPlot = nullptr;
  // Parameter names kept out of the document's two parameter selections.
  std::vector<std::wstring> m_excludedParamNames;
  std::vector<std::wstring> m_excludedParamNames2;
  // Set while the model geometry has to rebuild its reference tables.
  int32_t m_referenceTablesOutdated = 1;
  // Why the last SerializeFeatures load failed (empty after a good one):
  // the host's prompt names it.
  std::wstring m_lastLoadFailure;
  // The records of the "Default" wall reference-temperature feature that
  // loading older documents refreshed (UpdateDefaultWallTref), in order.
  std::vector<int16_t> m_pendingWallTrefItems;

  // Makes and releases the three mesh features (construction, teardown).
  void CreateArchiveMembers();
  void ReleaseArchiveMembers();
  // The document's batch (its task list of slot 155), made with the
  // document; null only when memory ran out.
  CBRPBatch& GetBatchTasks();

 private:
  // Puts every section of the feature archive back to a new document's
  // state: the failed-load path.
  void ResetArchivedState();
  void SerializeFeatureSections(CArchive& ar, int32_t version);
  void SerializeFeatureMapSections(CArchive& ar, int32_t version);
  void SerializeKindMap(CArchive& ar, int kind);
  void SaveFacesDatabase();
  void FixComponentReferenceNames();
  void UpdateDefaultWallTref(int16_t item, int32_t value);
  // fn(map) for the maps of the feature archive and kind 11, in the order
  // ReleaseAllFeatures empties them.
  template <class Fn>
  void ForEachArchivedMap(Fn&& fn);
  // The view-settings class's factory.
  static FeatureFactory ViewSettingsFactory();
  // ---- results loading, results access and the refresh after a load ----
 public:
  // Loads the field of `path` and records what was loaded (the common
  // core of the results loader's routes); with `refresh` the views follow
  // the new results state. 1 loaded, 0 failed (both loaded flags clear).
  int LoadFlowFieldResults(const std::wstring& path, int32_t iteration, double time, int refresh);
  // The document's own results file: the model's name with ".fld" in the
  // project folder (stored form); empty without a project folder.
  std::wstring GetResultsFilePath() const;
  // The results lock around every evaluation of loaded results for a
  // plot; the plot's coordinate system is current in the library between
  // the two calls.
  void BeginPlotEvaluation(CQVPostPlot* plot);
  void EndPlotEvaluation(CQVPostPlot* plot);
  bool UsesOwnCoordinateSystem(const CQVPostPlot* plot) const;

  // What is loaded, for the describing and table code: field results
  // loaded, results data (at least goals) loaded, the kind (0 nothing,
  // 1 a mesh file, 2 results), and what the link recorded of the last load.
  bool AreResultsLoaded() const { return m_resultsLoaded != 0; }
  bool AreResultsDataLoaded() const { return m_resultsDataLoaded != 0; }
  int32_t GetLoadedKind() const { return m_resultsLoaded == 0 ? 0 : (IsLimitedResults() ? 1 : 2); }
  int32_t GetLoadedIterationValue() const;
  double GetLoadedTimeValue() const;
  std::wstring GetLoadedPath() const;
  std::wstring GetLoadedMeshUuid() const;
  // The solver warnings of the loaded results as one text (title, tab,
  // then newline, two tabs and each detail line, then a newline per
  // warning); empty without warnings or results.
  std::wstring GetWarningsTextValue() const;
  // The listed parameters of the loaded results with their ranges in the
  // project's units ("name [unit]", minimum, maximum); false when the
  // results have no parameter set.
  struct SParameterRange {
    std::wstring name, minimum, maximum;
  };
  bool CollectParameterRanges(std::vector<SParameterRange>* ranges);
  // The number of visualization parameters of the loaded results (0
  // without results or a parameter set).
  int32_t GetParameterCount() const;
  // Pending conversion of an older-format results file (set when the user
  // or batch mode agreed to it).
  int32_t GetConversionRequested() const { return m_conversionRequested; }
  // The loaded state for the host's report (an automation name, no slot):
  // loaded, data loaded, kind (0 without results data), iteration, time,
  // path, mesh identifier and the number of parameters.
  HRESULT GetResultsState(LONG* loaded, LONG* dataLoaded, LONG* kind, LONG* iteration, double* time, BSTR* path,
                          BSTR* meshUuid, LONG* parameters);
  const std::wstring& GetConversionPath() const { return m_conversionPath; }
  // Takes the pending conversion (the results selection acts on it):
  // true when one was pending, its path into `path` (may be null).
  bool TakeConversionRequest(std::wstring* path);
  // Set when the user stopped the progress display of a load; the loading
  // steps read it (the results library's progress callback sets it too).
  int32_t m_progressCancelled = 0;

  // Visualization parameters (their queries, the two saved name lists)
  // and the refresh of features and views after a load.
  int16_t GetParameterProperty9(const std::wstring& name);
  bool GetListedParameterFlag(int32_t position);
  int32_t GetListedParameterIndex(const std::wstring& name);
  std::wstring GetListedParameterName(int32_t position);
  std::wstring GetListedParameterNameEx(int32_t position);
  std::wstring GetParameterTextA(int32_t number);
  std::wstring GetParameterTextB(int32_t number);
  int32_t FindParameter(const std::wstring& name);
  bool IsParameterEnabled(const std::wstring& identifier);
  void UpdateViewParameters();
  void SaveDefaultViewSettings();
  void ResetViewDisplayLists(int32_t reapply, int32_t mode);
  void ApplyParameterLists();
  void PrepareFeaturesAfterLoad();
  const std::vector<std::wstring>& GetParameterNamesA() const { return m_parameterNamesA; }
  const std::vector<std::wstring>& GetParameterNamesB() const { return m_parameterNamesB; }

 private:
  // The steps of LoadResults after the library's answer.
  HRESULT FinishFailedLoad(const std::wstring& path);
  HRESULT FinishOlderFormat(const std::wstring& path, void* owner);
  void RefreshAfterLoad(int32_t wasLoaded, int32_t previousKind);
  void MarkLoaded();
  // --- describing the loaded results ---
  CTableSource* m_tableSource = nullptr;  // a test's stand-in for the table operations
  std::unique_ptr<CTableSource> m_ownTableSource;
  CTableSource* GetTableSource();
  // One pass of the table output into `target`; true when a table was
  // written. `entry` is the list's results file, or null.
  bool WriteTablePass(const STableSettings& settings, const CListItem* entry, const std::wstring& target,
                      const std::array<std::wstring, 5>& titles, const std::array<std::wstring, 2>& headings);
  std::wstring ParameterRangeLine(LONG number);
  bool m_hostTogglesHeld = false;         // a hide saved the toggles that the restore gives back

 public:
  // ---- Progress displays of the geometry base ----
  // Set by the display-palette sheet around its own updates: no progress
  // bar is started meanwhile.
  int32_t m_progressSuppressed = 0;
  // The main add-in's monitor while the document works for it (not owned
  // here; null otherwise): it then receives every position and text.
  IMonitor* m_documentMonitor = nullptr;
  // --- plot geometry: the region bodies walk the feature maps ---
  friend class CComponent;
  // --- wall reference-temperature settings (cdoc_wall_tref.cpp) ---
 public:
  // (Re)initialises record `param` of the "Default" kind-11 feature from
  // the project's settings (item `item` of the initial conditions; the
  // velocity magnitudes for 1099), creating the feature and the record
  // when missing.
  void ResetDefaultWallTref(int param, int item);
  // The "Default" feature; null when there is none.
  CQVPostWallTref* GetDefaultWallTref();
  // StoreFeature with the record's own class where it is built.
  BOOL StoreOfOwnClass(CQVPostPlot& record, CMapStringToFeature& map);
  // The change mask UpdateWallTref passes on (15 without a stored copy).
  int32_t WallTrefChangeMask(CQVPostWallTref& settings);
  // The loaded results' visualization parameters (no reference added);
  // null while none are bound.
  IVisualizationParameters* GetResultsParameters() const { return m_visualizationParameters; }
  // The results' parameter set held in place of the binding's (one
  // reference taken, the earlier one released): for callers that stand in
  // for the results library, as the palette pages' tests do.
  void SetResultsParameters(IVisualizationParameters* set);
  // The mask of the last UpdateWallTref (tests; -1 before the first).
  int32_t m_lastWallTrefMask = -1;
  // --- geometry plots: cut plots, 3D profiles, surface plots (cdoc_features.cpp) ---
 public:
  // After results are loaded or unloaded: every cut plot's and 3D
  // profile's display data, then every surface plot's, are dropped; their
  // plot modes stay.
  void ResetGeometryPlotMedias();
  // --- reference geometry and host selection (cdoc_selection.cpp,
  //     PlotReferences.cpp) ---
 public:
  // The last coordinate system of the host selection (name and the host's
  // 16 doubles), else the global one with the identity; nothing while busy.
  void GetSelectedCoordSys(std::wstring& name, double transform[16]);
  // True for an assembly document; false for a part or without a model.
  bool IsAssembly() const;
  bool IsPartDocument() const { return !IsAssembly(); }
  // Stamps the plot's bound entities and its coordinate system with their
  // kind-0 attributes and copies the identities into the plot.
  void SetReferenceAttributes(CQVPostRefPlot* plot);
  // Binds (as type 1) or selects the plot's references of that name.
  void SelectReferenceByName(CQVPostRefPlot* plot, const std::wstring& name);
  // Set while references are stamped in batch (no stamping meanwhile).
  int32_t m_batchUpdate = 0;
  const std::wstring& GetGlobalCoordSysName() const { return m_globalCoordSysName; }
  // Re-reads a cut plot's, surface plot's or 3D profile's references from
  // the host selection (faces, and planes but for surface plots, type-27
  // features for surface plots only; one object for a cut plot or
  // profile; nothing for a surface plot over a whole region): 1 when
  // references that are no longer selected were removed. *madeNew tells
  // whether a reference was new.
  int32_t RereadSectionReferences(CQVPostRefPlot* plot, bool* madeNew = nullptr);
  // The same re-reads for the other plots that keep references: point
  // plots and flow trajectories (edges, faces, planes, sketches and
  // curves), XY plots (edges, sketches and curves), surface parameters
  // (faces) and volume
  // parameters (bodies and components, selected again by identifier).
  // Each answers 1 when it removed references; 0 while busy.
  int32_t RereadPointReferences(CQVPostRefPlot* plot);
  int32_t RereadCurveReferences(CQVPostRefPlot* plot);
  int32_t RereadBodyReferences(CQVPostRefPlot* plot);

 private:
  CQVPostRefPlot* BeginTakeSelection(IUnknown* plot, bool noCoordSys);
  // The project's preparation of a selection for a plot on surfaces, with
  // the busy flag set around it.
  void PrepareSurfaceSelection();

 public:
  // --- the model views' settings (render/ModelViewSettings.cpp) ---
  // The document's named view settings.
  CMapStringToFeature& ViewSettingsMap() { return m_viewSettings; }

  // --- scene decorations (render/SceneDecorations.cpp) ---
  // The document's coordinate-plane lists (x, y and z coordinates) that
  // the scene outlines across the domain box, and their colour; the
  // outlines are drawn only while all three lists are present.
  struct SPlaneLists {
    std::vector<double> coordinates[3];
    bool present[3] = {false, false, false};
    float colour[3] = {0.0f, 0.0f, 1.0f};  // the mesh-line colour, blue in a new document
  };
  SPlaneLists m_planeLists;
  // The display options the visualization-object passes read: [0] hides
  // plot objects of kinds 5 to 8, [1] keeps kind 13 from drawing itself.
  uint8_t m_displayOptions[2] = {0, 0};
  // --- plot creation and update (cdoc_create.cpp) ---
 public:
  // Lets every model view rebuild all its display lists (the views of the
  // moment of the call).
  void RebuildAllViews();
  // The first plane of a cut plot or 3D profile moved into the domain as
  // the clamp after a load moves it (to the middle of its offset range):
  // 1 when it lay inside, 0 when it moved or the plot has no plane.
  int32_t CenterPlotPlane(CQVPostPlot* plot);

 private:
  // How one creation method differs from the common steps.
  struct SCreateRules {
    int kind;
    const char* method;      // "CreateCutPlot", ...: the refusal's journal line names it
    bool journalsRefusal;    // only the cut plot journals a foreign view
    bool removesEmptyMedias; // the cut plot drops its empty records first
    bool refreshesPlots;     // the surface plot refreshes the current view's plots
  };
  // The common steps of the geometry plots' creation: S_OK when built,
  // 1 when refused or the regeneration failed.
  HRESULT CreateGeometryPlot(IUnknown* plot, const SCreateRules& rules);
  // Step 4: the plot's record in its view's map of the kind, new or
  // marked for compiling.
  static void RegisterDisplayRecord(CModelView* view, int kind, const std::wstring& key);
  // Steps 3 to 7 once the plot is accepted: 1 when every view regenerated.
  int BuildInViews(CQVPostPlot* plot, int kind, CModelView* view);
  // --- a view that goes (cdoc_view.cpp) ---
 protected:
  void OnViewDeleting(CModelView* view) override;
  // --- cmd: what the command and update exports read of the document ---
 public:
  // The editor flag of an editor code 0 to 10 or 12 to 14 (false for
  // others), read without the interface call of slot 221.
  bool IsEditorFlagSet(int editor) const {
    return editor >= 0 && editor < kFeatureKindCount && editor != 11 && m_editorOpen[editor] != 0;
  }
  // Keeps the progress interface of a status display as the document's
  // status sink (its reference taken over), releasing the one held.
  void KeepStatusSink(IUnknown* sink) {
    if (m_statusSink != nullptr) m_statusSink->Release();
    m_statusSink = sink;
  }
  // --- post-feature creation and editing (cdoc_edit.cpp) ---
 public:
  // Each prepares a feature of its kind (with `edit` 0 a new one under a
  // new key; else a copy of the stored feature of `id`, or a new one that
  // keeps `id` when none is stored) and hands it to the kind's editor of
  // the post dialogs, which commits it through IPostDoc. Nothing happens
  // while the kind's editor is open, and for the plot kinds without a
  // current model view.
  void EditCutPlot(int edit, std::wstring id);
  void EditSurfacePlot(int edit, std::wstring id);
  // Kinds 2 (surface parameters) and 3 (volume parameters) only.
  void EditParamsPlot(int edit, std::wstring id, int kind);
  void EditFlowTrajectories(int edit, std::wstring id);
  void EditXYPlot(int edit, std::wstring id);
  void EditPointParams(int edit, std::wstring id);
  void EditParticleStudy(int edit, std::wstring id);
  void EditParticleStudySimple(int edit, std::wstring id);
  // Prepares a new study or a copy of the stored one (with a new study's
  // defaults or not) and hands it to one of the post dialogs' editors.
  void HandStudyToEditor(int edit, std::wstring id, bool defaults,
                         HRESULT (IQVPostDialogs::*editor)(IDispatch*, IUnknown*), const char* caller);
  void Edit3DProfile(int edit, std::wstring id);
  // The goals dialog (kind 12 and the goals command).
  void ShowGoalsDialog(int edit, const std::wstring& id = std::wstring());
  // A copy of the "Default" wall reference-temperature feature to its
  // editor; nothing without that feature.
  void EditDefaultWallTref(int edit = 0, std::wstring id = std::wstring());
  // How one kind's routine differs from the common steps.
  struct SEditKind;
  // Where the routines ask which parameters are available: the loaded
  // results' parameters unless a test set its own (not owned; null: the
  // results').
  void SetEditParameterSource(IVisualizationParameters* parameters) { m_editParameters = parameters; }

 private:
  IVisualizationParameters* m_editParameters = nullptr;
  // The common steps of the editing routines for one kind.
  void EditFeature(const SEditKind& rules, int edit, std::wstring id);
  CQVPostPlot* PrepareFeature(const SEditKind& rules, int edit, const std::wstring& id, bool* isCopy);
  void SetNewFeatureDefaults(const SEditKind& rules, CQVPostPlot* feature);
  bool SetCopyExtras(const SEditKind& rules, CQVPostPlot* feature);
  void AddCutPlotRecords(CQVPostPlot* feature);
  bool IsShownInCurrentView(int kind, const std::wstring& id);
  // --- document dialogs and model commands: plot display records
  //     (geometry/ComponentDialogs.cpp) ---
 public:
  // Every cut plot and 3D profile, then every surface plot, takes `view`
  // and the document and rebuilds its display records from what the view
  // allows (cut plots also drop their empty records).
  void UpdatePlotMedias(CModelView* view);
  // --- feature commands: kinds and insertion, show, clear, hide and delete
  //     (cdoc_insert.cpp, cdoc_show.cpp, cdoc_hide.cpp) ---
 public:
  // What the feature commands know of a kind.
  struct SFeatureKindInfo {
    const char* name;     // "qvPostFeatureCutPlot", ...
    bool hasMap;          // the document keeps the kind in a feature map
    int32_t displayMap;   // the views' display-record map (DisplayMapIndex), -1 for none
    int32_t editorCode;   // the kind's editor flag, -1 for none
  };
  // The row of a kind 0 to 15; null for any other number.
  static const SFeatureKindInfo* KindInfo(int kind);
  // The plot gate, tested in this order: results loaded; a current model
  // view; the host not blocking, or editor 10 raised, or the view's
  // display sheet open; none of editors 0, 1, 2, 3 and 12 raised; the
  // view's colour bar not editing its range.
  bool IsPlotGateOpen();
  // Nonzero while the main add-in blocks user commands; without its link
  // the host counts as blocking.
  bool IsHostBlocking() const;
  // Whether the editor flag of code 0 to 14 is raised.
  bool IsEditorOpen(int code) const { return code >= 0 && code < kFeatureKindCount && m_editorOpen[code] != 0; }
  // With results loaded: true unless the results' solver setting 88 is 1;
  // without: true while the project's particle flag (slot 283) is off.
  // E_POINTER for a null pointer.
  HRESULT GetParticleStudyAvailable(VARIANT_BOOL* available);
  // The report: its object from the report library (GetReport, slot 102)
  // runs; without one nothing is run.
  void RunReport();

 private:
  bool InsertStateOf(int kind);
  void InsertIsosurfaces();
  // The goals, second goals and mesh windows, and the animation editor.
  bool IsGoalsEditorOpen();
  bool IsGoals2EditorOpen();
  bool IsMeshEditorOpen();
  bool IsAnimationEditorOpen();
  // The state rule of each command for a kind and id.
  bool ShowStateOf(int kind, const std::wstring& id);
  bool ClearStateOf(int kind, const std::wstring& id);
  bool HideStateOf(int kind, const std::wstring& id);
  bool DeleteStateOf(int kind, const std::wstring& id);
  // The show steps: the record of the key shown in the view's map of the
  // kind, regenerating when it has no list or needs a rebuild.
  void ShowRecord(CModelView* view, int kind, const std::wstring& key);
  void ShowGeometryPlot(int kind, const std::wstring& id);
  bool ShowTrajectories(const std::wstring& id);
  void ShowInjection(const std::wstring& id);
  void ShowSingleRecord(int kind);
  // The two hidden-everywhere rules.
  bool HiddenEverywhereByFeature(int kind, const std::wstring& id) const;
  bool HiddenEverywhereByKind(int kind) const;
  void ClearPlot(int kind, const std::wstring& id);
  void HidePlot(int kind, const std::wstring& id);
  void DeletePlot(int kind, const std::wstring& id);
  void DeleteParticleStudy(const std::wstring& id);

  // --- edit and copy, whole-kind commands, feature properties and listing
  //     (cdoc_copy.cpp, cdoc_kind_commands.cpp, cdoc_enum.cpp) ---
 public:
  // The features the feature commands address by kind and identifier: the
  // kind's map (0 to 6, 8, 9, 12, 15) or, for kind 13, the injections of
  // the active particle study; null for every other kind and for kind 13
  // without an active study.
  CMapStringToFeature* CommandFeatures(int kind);

 private:
  // The state rules of slots 114 and 118 and the actions of 115 and 119.
  bool EditBlockingTestHolds();
  bool EditState(int kind, const std::wstring& id);
  void EditExisting(int kind, const std::wstring& id);
  bool CopyState(int kind, const std::wstring& id);
  // A state method's common frame: the key taken over, E_POINTER for no
  // state, 0 while busy, else `test`'s answer; E_OUTOFMEMORY when a copy
  // of the key cannot be made.
  HRESULT AnswerFeatureState(bool (CDoc::*test)(int, const std::wstring&), LONG kind, BSTR key, LONG* state);
  HRESULT CopyExisting(int kind, const std::wstring& id);
  // Steps 2 to 8 of a copy; E_OUTOFMEMORY with nothing stored when an
  // allocation fails.
  HRESULT StoreCopy(int kind, CMapStringToFeature& map, CQVPostPlot* source);
  void RefreshCurrentViewResults();
  // The whole-kind commands' shared gate: not busy, the add-in not
  // blocking (or editor 14, and editor 10 when `editor10Counts`), results
  // loaded and a current view.
  bool KindCommandGate(bool editor10Counts);
  // The identifiers of the kind's features in map order (walks that call
  // other methods work on this list, not on the live map).
  std::vector<std::wstring> CommandFeatureIds(int kind);
  void DeleteAllOfKind(int kind);
  void DeleteAllOfMap(int kind, bool clearViews);
  void DeleteAllInjections();
  void DeleteAllParticleStudies();

  // --- feature context menus and their commands (cdoc_menus.cpp,
  //     cdoc_run_command.cpp) ---
 public:
  // The particle-study operations the menus and their commands use: 1 in
  // `has` when `identifier` is the active study and it has results; the
  // particle-study editor on the active study. Both free the identifier.
  HRESULT HasParticleStudyResults(LONG kind, BSTR identifier, VARIANT_BOOL* has);
  HRESULT EditParticleStudy(LONG kind, BSTR identifier);
  // Where the menus' texts become BSTRs (tests stand in for a failing
  // allocation); null when memory runs out.
  static BSTR (*s_allocMenuText)(const std::wstring& text);

 private:
  // True while no context menu is offered: the host blocks (unless the
  // mesh display editor is open or the view's display sheet is), a plot
  // editor or the animation editor is open, or the document is busy.
  bool RefusesContextMenu();
  // What the menus read of the document beside its state methods: the
  // mesh display editor's flag and the active post document's results.
  struct SMenuState;
  SMenuState ReadMenuState(bool withSelection);
  // --- feature highlighting (cdoc_highlight.cpp) ---
 public:
  HRESULT HighlightFeature(LONG kind, BSTR name, VARIANT_BOOL append) override;  // slot 10 (clash)
  // The features that carry highlight objects, key to kind.
  CMap<std::wstring, int32_t> m_highlightedFeatures;

 private:
  // Releases the highlight objects of every recorded feature in every
  // view, then forgets the features.
  void RemoveHighlights();
  // Gives every view the overlay object `name` of `type` that draws
  // `source` (the object keeps its own reference), shown.
  void PutHighlightObjects(const std::wstring& name, int32_t type, IUnknown* source);
  // Drops from the host selection the components and bodies that the
  // feature's references name.
  void DeselectNamedReferences(CQVPostRefPlot* plot);
  // --- plane markers, preview plane and mesh lines (cdoc_markers.cpp) ---
 public:
  HRESULT ClearCutPlanePreview() override;  // slot 11 (clash)
  HRESULT AddPlaneMarker(BSTR name, LONG kind, double offset, VARIANT_BOOL* done) override;  // slot 13 (clash)
  HRESULT ShowPlaneMarkerArrow(BSTR name, int16_t show, VARIANT_BOOL* done) override;  // slot 14 (clash)
  HRESULT RemovePlaneMarker(BSTR name) override;  // slot 16 (clash)
  HRESULT RemoveAllPlaneMarkers() override;  // slot 17 (clash)
  HRESULT SetPlaneMarkerOffset(BSTR name, double offset, VARIANT_BOOL* done) override;  // slot 18 (clash)
  HRESULT SetMeshLines(IUnknown* source) override;  // slot 19 (clash)
  HRESULT ClearMeshLines() override;  // slot 20 (clash)
  HRESULT SetMeshLineColor(float* rgb) override;  // slot 21 (clash)
  HRESULT SetCutPlanePreview(VARIANT* frame, VARIANT* origin) override;  // slot 52 (clash)

  // The named plane markers; the mesh lines are the plane lists above
  // (m_planeLists, their colour the mesh-line colour).
  CMapStringToPlaneMarker m_planeMarkers;
  // The preview plane: origin, normal, axis, offset and scale set; null
  // while none is shown.
  std::unique_ptr<TCutPlaneData> m_cutPlanePreview;
  // The animation object an animation plot attaches while an animation is
  // shown (not owned); the preview plane is not drawn meanwhile.
  IUnknown* m_animationPlayer = nullptr;
  // The document's animation player (at most one; made by an animation's
  // Play on the current model view, destroyed when the document closes).
  CAnimationPlayer* m_player = nullptr;
  // Frees the three mesh-line lists (no mesh line is drawn).
  void FreeMeshLines();

 private:
  // Applies `change` to the marker of that name and stores it back:
  // E_POINTER without `done`, S_FALSE for an empty name, S_OK with done 0
  // for an unknown name.
  template <class Change>
  HRESULT ChangePlaneMarker(BSTR name, VARIANT_BOOL* done, Change&& change);
  // --- reports and spreadsheet exports (cdoc_reports.cpp) ---
 public:
  // The report library's report object of the project (one reference in
  // *report): 0 when got, 1 without a project, without the library (the
  // message "Failed to load report.dll!") or when it gave none.
  HRESULT GetReportObject(IUnknown** report);
  // Unloads the report library; the next request loads it again.
  void ReleaseReportLibrary();
  bool HoldsReportLibrary() const { return m_reportLibrary != nullptr; }
  // The goals workbook of a goals plot (kind 12, stored or updated first),
  // written by the goals thread while the document waits, busy: 0, or 1
  // when the thread ended with a nonzero code. E_POINTER for none.
  HRESULT PlotGoals(IUnknown* goalsPlot);
  // The goals data of the loaded results, or null.
  const GOALS_DATA* GetGoalsData() const;
  // Whether the post dialogs' method 26 answered 0 at the last forward.
  bool m_postDialogsForwardOk = false;

  // --- the goals dialogs and the length dialog (dialogs/) ---
 public:
  // The message of the length dialog for a value it cannot take.
  const std::wstring& GetInvalidValueText() const { return m_texts[1]; }
  // --- picture: feature export, plot pictures and the view automation
  //     object (cdoc_export.cpp, cdoc_picture.cpp) ---
 public:
  // Writes one plot as the options say (type 0 BMP, 1 JPEG, 2 VRML, 3 the
  // 3-D viewer document): nonzero when the file was written. `plot` is the
  // cut plot, surface plot or 3D profile of kinds 0, 1 and 9 and is
  // ignored for kind 7. 0 for missing options or ranges, and when a query
  // of the document fails.
  int ExportPlot(IQVExportOptions* options, int kind, CQVPostPlot* plot, CPlotRanges* ranges);
  // What the picture branch draws and writes.
  struct SPictureRequest {
    int32_t type = 0;  // 0 BMP, 1 JPEG
    int32_t width = 0, height = 0;
    int32_t bitCount = 24;  // BMP: 8 x (depth index + 1); JPEG: 24
    int32_t quality = 75;
    bool includeCAD = false;
    std::wstring file;
    IQVImageSettings* imageSettings = nullptr;  // borrowed; null: the standard orientation 7
  };
  // Renders the plot off screen and writes the picture through a temporary
  // file renamed over the target: 1 when written, 0 otherwise (the old
  // target untouched, no temporary file left).
  int ExportPicture(const SPictureRequest& request, int kind, CQVPostPlot* plot, CPlotRanges* ranges);
  // A new view automation object (one reference for the caller); the
  // document keeps a pointer to the one handed out last. An automation
  // name of the document (no interface slot).
  HRESULT GetViewAutomation(IDispatch** automation);
  CPostViewAutomation* m_viewAutomation = nullptr;  // not owned
  // Every view automation object of the document still alive (a client
  // may keep one past the document): each forgets the document when it
  // goes.
  std::vector<CPostViewAutomation*> m_liveViewAutomations;
  // --- XY plots: the workbook of the values along their references
  //     (cdoc_xyplot.cpp) ---
 private:
  // One reference's task (a CParamTableThread or a CXYPlotThread): its
  // curves, their requests evaluated, and when all were, its blocks in the
  // plot's workbook; false when a step failed.
  template <class Task>
  bool ExportXYReference(CQVPostXYPlot* plot, Task& task, bool last, std::wstring& workbook);

  // --- mesh cell tables (cdoc_celltables.cpp) ---
 public:
  // The results library's cell-listing request of one cell category (0 to
  // 4) and choice (1 to 5) over `box` (copied as given), with the names of
  // `names` that the category takes (categories 0 and 1 by the parameter
  // set's flags, 2 to 4 all). The record is cleared first; 1 when it was
  // prepared, 0 for a choice below 1. A prepared record owns its name
  // texts until FreeCellQuery. E_OUTOFMEMORY when a text cannot be made.
  int BuildCellQuery(int category, int choice, const double box[6], const std::vector<std::wstring>* names,
                     BRICKS_PARAMETERS* record);
  // Frees what BuildCellQuery and the library's filling put into the
  // record; the record is cleared.
  void FreeCellQuery(BRICKS_PARAMETERS* record);
  // Lets the library fill the record and writes one text block: the title
  // line, the column titles, one row per cell (values right-aligned in 12
  // characters, in the project's units). `titles`: the block title, the
  // cell-size title, the second cell column's title. 1 when written, 0
  // when the library could not fill the record.
  int WriteCellTableText(int withCellSize, BOOL secondCellColumn, const std::wstring titles[3],
                         BRICKS_PARAMETERS* record, std::FILE* file);
  // The same as one block of the spreadsheet table (section *sectionNumber,
  // which then grows by one).
  int FillCellTableSheet(int withCellSize, BOOL secondCellColumn, const std::wstring titles[3],
                         BRICKS_PARAMETERS* record, CTableThread* table, int* sectionNumber);
  // The mesh feature's export of its cell tables: one block per chosen
  // category (post_cell_calls.h), into the request's text file or a new
  // workbook. The number of blocks written, 0 when none was, -1 for a
  // request that is not valid.
  int32_t WriteCellTables(const SPostCellTableRequest& request);

  // --- visualization objects and parameter lists (cdoc_vobj.cpp) ---
 public:
  HRESULT RenderColorBarObject() override;  // slot 211 (clash)
  // The results library's particle parameter table copied (every record
  // up to the one with a null name); always 1.
  int LoadParticleParameters();
  const std::vector<SParticleParameter>& GetParticleParameters() const { return m_particleParameters; }

  // --- document services (cdoc_services.cpp) ---
 public:
  HRESULT SectionBody(IUnknown* body, LONG first, LONG second) override;  // slot 172 (clash)
  // The shading switch of the host model (the command and its update
  // state): the negation of the scene's shaded flag with toggle 1, unless
  // the document is busy.
  void ToggleShaded();
  // 0 busy or an animation playing, 3 shaded, 1 otherwise.
  int ShadedUpdateState();

  // --- the particle-study classes ---
 public:
  // The results library's particle-study manager (no reference added), or
  // null while no results library is bound.
  IParticleStudyManager* ParticleStudyManager() const { return m_particleStudyManager; }
  // --- particle studies: the active study, its commands and the study's
  //     services (cdoc_particles.cpp) ---
 public:
  // The study whose injections the feature tree lists (no reference), or
  // null.
  CParticleStudy* ActiveParticleStudy() const { return m_currentParticleStudy; }
  // The active study's injections by ascending order number (none without
  // an active study).
  std::vector<CQVPostPlot*> ActiveInjectionsByOrder() const;
  // Set while the injection dialog must not open.
  bool DialogLocked() const { return m_dialogLock != 0; }
  int32_t m_dialogLock = 0;
  // Binds the results library's particle-study manager (one reference
  // taken, the one held before released); null unbinds it.
  void SetParticleStudyManager(IParticleStudyManager* manager);
  // The study of the kind-8 map under `id` (exact key), or null.
  CParticleStudy* FindParticleStudy(const std::wstring& id);
  // The particle-study manager's study of `id` as IParticleStudy (one
  // reference for the caller), or null; the lookup makes it the manager's
  // current study.
  IParticleStudy* SelectManagerStudy(const std::wstring& id);

  // --- the display palette sheet: parameter names checked against the
  //     loaded results, the open-dialog notices (cdoc_palette.cpp) ---
 public:
  // Nonzero when the results' parameters hold `name` (an identifier text)
  // and list it.
  BOOL IsParameterAvailable(const std::wstring& name);
  // The first listed parameter, empty when none; the isosurface variant
  // also skips parameters whose flag 3 is set.
  std::wstring GetDefaultParameter();
  std::wstring GetDefaultIsoSurfaceParameter();
  // A post dialog of `kind` opened or closed (the display palette sheet is
  // kind 15): kept per kind and told to the post-dialogs object.
  void OnDialogOpened(int32_t kind);
  void OnDialogClosed(int32_t kind);
  bool IsDialogKindOpen(int32_t kind) const;
  // Takes the coordinate system of that name out of the host's selection:
  // true when one was selected.
  bool DeselectCoordSys(const std::wstring& name);
  uint32_t m_openDialogKinds = 0;  // bit k: a dialog of kind k (0..31) is open

  // --- the animation feature's insertion (cdoc_animation.cpp) ---
 public:
  // Prepares an animation for editing and binds the host's animation
  // control to it with its editor: a new animation (edit 0: a new
  // identifier, named "<text 49> N" with N one more than the largest
  // number of the document's animations, one span per plot the current
  // view shows) or a copy of the stored one under *identifier (edit
  // nonzero). Null when the control is bound already, without a view,
  // when the host gives no control or the binding fails (then the control
  // is unbound again, with a journal line). Otherwise the animation while
  // its editor holds it (no reference for the caller), or null once the
  // editor has already closed. *identifier (may be null) gets the
  // animation's identifier.
  CAnimationPlot* InsertAnimation(IUnknown* hostWindow, LONG binding, int32_t edit, std::wstring* identifier);
  // The open animation editor, or null.
  CAnimationEditor* GetAnimationEditor() const;
  // Closes the editor: the model part drops the animation control and the
  // editor; the editor releases its animation. Nothing when none is open.
  void CloseAnimationEditor();

 private:
  // The animation's rows of the plots the view shows.
  void SeedAnimationPlots(CAnimationPlot* animation, CModelView* view);
  // Step 8: the control made by the host document's view-control service,
  // kept by the model part, handed the editor and bound; false when no
  // control came or the binding failed.
  bool BindAnimationControl(IUnknown* hostWindow, LONG binding, CAnimationPlot* animation, CModelView* view);
};
