// IPostDoc: the post document's automation interface (dual, over IDispatch),
// called by the command exports, the main add-in, the property-manager
// controls and the post dialogs. Each method is commented with its slot
// number (0 to 2 IUnknown, 3 to 6 IDispatch); no code depends on a vtable
// position.
//
// Rules for every method: out pointers come last; E_POINTER answers a null
// out pointer and E_INVALIDARG a bad argument or index, before anything
// else is done; S_FALSE (1) means a precondition failed and nothing was
// done; booleans are 16-bit. Feature methods take the kind (0 to 15) and
// the feature's key as a BSTR, which they free; state methods answer 0
// (disabled) or 1 (enabled), and 0 at once while the document is busy.
// A BSTR handed out is new and the caller frees it.
#pragma once

#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"

struct IQVProject;
struct IQVExportOptions;
struct IPostFeatureSink;
// The particle study's main interface (postapi/IPostParticleStudy.h).
struct IPostParticleStudy;
using IQVPostParticleStudy = IPostParticleStudy;
struct IQVVariantArray;
struct IVisualizationObject;
class CArchive;
struct CCompDomainProp;

// {4335BBB1-671F-4A8D-A8B2-7DF45B97DED9}
inline constexpr IID IID_IPostDoc = {0x4335BBB1, 0x671F, 0x4A8D, {0xA8, 0xB2, 0x7D, 0xF4, 0x5B, 0x97, 0xDE, 0xD9}};

struct IPostDoc : IDispatch {
  // 0 QueryInterface, 1 AddRef, 2 Release, 3 GetTypeInfoCount,
  // 4 GetTypeInfo, 5 GetIDsOfNames, 6 Invoke: see IUnknown and IDispatch.

  // --- geometry, references, lights ---
  virtual HRESULT TessellateBody(IUnknown* body, LONG count, IUnknown** triangles) = 0;        // slot 7
  virtual HRESULT GetCurrentView(void** view) = 0;                                             // slot 8
  virtual HRESULT DetachFromRecord() = 0;                                                      // slot 9
  virtual HRESULT CreateReference(IUnknown* entity, BSTR* key) = 0;                            // slot 10
  virtual HRESULT DeleteSettingsArchive() = 0;                                                 // slot 11
  virtual HRESULT SelectResults(BSTR path, BSTR* name, VARIANT_BOOL* done) = 0;                // slot 12
  virtual HRESULT AddLight(BSTR name, VARIANT* settings) = 0;                                  // slot 13
  virtual HRESULT SetLightOn(BSTR name, VARIANT_BOOL on) = 0;                                  // slot 14
  virtual HRESULT Reserved15() = 0;                                                            // slot 15
  virtual HRESULT RemoveLight(BSTR name) = 0;                                                  // slot 16
  virtual HRESULT RemoveAllLights() = 0;                                                       // slot 17
  virtual HRESULT SetLightValue(BSTR name, LONG which, double value) = 0;                      // slot 18
  virtual HRESULT SetDomainProperties(const CCompDomainProp* properties, LONG clip) = 0;       // slot 19
  virtual HRESULT ResetDomainBuffers() = 0;                                                    // slot 20
  virtual HRESULT SetDisplayVector(const float* vector) = 0;                                   // slot 21 (3 floats)
  // Answers E_NOTIMPL whatever its argument.
  virtual HRESULT NotImplementedMethod(LONG argument) = 0;                                      // slot 22

  // --- results access ---
  virtual HRESULT LoadLatestGoals(VARIANT_BOOL* done) = 0;                                     // slot 23
  virtual HRESULT SelectPlane(BSTR name) = 0;                                                  // slot 24
  virtual HRESULT LoadLatestResults(LONG mode, VARIANT_BOOL* done) = 0;                        // slot 25
  virtual HRESULT UnloadResults() = 0;                                                         // slot 26
  virtual HRESULT GetGoalsManager(IDispatch** manager) = 0;                                    // slot 27
  virtual HRESULT IsResultsLoaded(VARIANT_BOOL* loaded) = 0;                                   // slot 28
  virtual HRESULT GetResultsKind(LONG* kind) = 0;                                              // slot 29
  virtual HRESULT GetLoadedIteration(LONG* iteration) = 0;                                     // slot 30
  virtual HRESULT GetLoadedTime(double* time) = 0;                                             // slot 31
  virtual HRESULT GetWarningsText(BSTR* text) = 0;                                             // slot 32
  virtual HRESULT GetMeshDims(LONG* nx, LONG* ny, LONG* nz) = 0;                               // slot 33
  virtual HRESULT GetResultsInt81(LONG* value) = 0;                                            // slot 34
  virtual HRESULT GetResultsInt83(LONG* value) = 0;                                            // slot 35
  virtual HRESULT GetResultsInt84(LONG* value) = 0;                                            // slot 36
  virtual HRESULT GetResultsInt82(LONG* value) = 0;                                            // slot 37
  virtual HRESULT GetResultsInt88(LONG* value) = 0;                                            // slot 38
  virtual HRESULT GetResultsInt85(LONG* value) = 0;                                            // slot 39
  virtual HRESULT GetParameterRanges(VARIANT* names, VARIANT* minimums, VARIANT* maximums,
                                     VARIANT_BOOL* done) = 0;                                  // slot 40
  // The current view's pixels as a JPEG file under a new unique name in
  // the project folder; the caller owns *path and the file. On failure
  // *written is 0, *path null and no file is left.
  virtual HRESULT SaveImage(BSTR* path, VARIANT_BOOL* written) = 0;                           // slot 41
  virtual HRESULT ExportGoalsTable(IUnknown* goalsPlot) = 0;                                   // slot 42
  virtual HRESULT GetPostGoals(IDispatch** goals) = 0;                                         // slot 43
  virtual HRESULT BeginBlocking() = 0;                                                         // slot 44
  virtual HRESULT EndBlocking() = 0;                                                           // slot 45
  virtual HRESULT RefreshParameterDisplays(LONG changes) = 0;                                  // slot 46
  virtual HRESULT GetVisualizationParameters(IDispatch** parameters) = 0;                      // slot 47
  virtual HRESULT BeginFeatureEdit(LONG editor) = 0;                                           // slot 48
  virtual HRESULT GetSceneObject(BSTR name, IVisualizationObject** object) = 0;                // slot 49
  virtual HRESULT MakeEntityListFromEntity(IUnknown* object, IUnknown** list) = 0;             // slot 50
  virtual HRESULT MakeEntityListFromObject(IUnknown* object, IUnknown** list) = 0;             // slot 51
  virtual HRESULT CreateSettingsArchive(const void* first, const void* second) = 0;            // slot 52
  virtual HRESULT MakeEntityListFromArray(VARIANT* objects, LONG count, IUnknown** list) = 0;  // slot 53
  // Writes the feature (kinds 0, 1, 9; none for 7) as its options say:
  // S_OK when the file was written, else S_FALSE. Takes over one
  // reference of each non-null argument and releases it on every path.
  virtual HRESULT ExportFeature(LONG kind, IUnknown* feature, IQVExportOptions* options) = 0;  // slot 54
  virtual HRESULT GetIntFlag87(VARIANT_BOOL* flag) = 0;                                        // slot 55
  virtual HRESULT SelectCoordinateSystem(BSTR name) = 0;                                       // slot 56
  virtual HRESULT AddXYPlot(IUnknown* plot) = 0;                                               // slot 57
  virtual HRESULT BindReferences(IUnknown* feature) = 0;                                       // slot 58
  virtual HRESULT TakeSelectionAsEdgesAndCurves(IUnknown* plot) = 0;                           // slot 59
  virtual HRESULT RefreshViews() = 0;                                                          // slot 60
  virtual HRESULT RedrawHostView() = 0;                                                        // slot 61
  virtual HRESULT TakeSelectionAsBodies(IUnknown* plot) = 0;                                   // slot 62
  virtual HRESULT SelectReferences(IUnknown* feature) = 0;                                     // slot 63
  virtual HRESULT GetFluidNames(void** names) = 0;                                             // slot 64
  virtual HRESULT HasCalculationResults(VARIANT_BOOL* has) = 0;                                // slot 65
  virtual HRESULT GetResultsFiles(LONG mode, IUnknown** list) = 0;                             // slot 66
  virtual HRESULT EndFeatureEdit(LONG editor) = 0;                                             // slot 67
  virtual HRESULT CalculateParameters(IUnknown* plot) = 0;                                     // slot 68
  virtual HRESULT ExportParametersTable(IUnknown* plot) = 0;                                   // slot 69
  virtual HRESULT Reserved70() = 0;                                                            // slot 70
  virtual HRESULT SaveHostDisplayToggles() = 0;                                                // slot 71
  virtual HRESULT HideHostDisplayItems(VARIANT_BOOL hide) = 0;                                 // slot 72
  virtual HRESULT TakeSelectionAsReferences(IUnknown* plot) = 0;                               // slot 73
  virtual HRESULT Redraw() = 0;                                                                // slot 74
  virtual HRESULT RunPointTable0(IUnknown* feature) = 0;                                       // slot 75
  virtual HRESULT ExportPointTable(IUnknown* feature) = 0;                                     // slot 76
  virtual HRESULT RunPointTable1(IUnknown* feature) = 0;                                       // slot 77
  virtual HRESULT RunPointTable2(IUnknown* feature) = 0;                                       // slot 78

  // --- units, domain ---
  virtual HRESULT LengthFromSI(double value, double* out) = 0;                                 // slot 79
  virtual HRESULT GetLengthStep(double* step) = 0;                                             // slot 80
  virtual HRESULT FormatLength(double value, VARIANT_BOOL byProject, VARIANT_BOOL extra,
                               BSTR* text) = 0;                                                // slot 81
  virtual HRESULT ParseLength(BSTR text, double* value) = 0;                                   // slot 82
  virtual HRESULT HostDocumentCommand() = 0;                                                   // slot 83
  virtual HRESULT LengthToSI(double value, double* out) = 0;                                   // slot 84
  virtual HRESULT ClampToDomain(double* x, double* y, double* z, VARIANT_BOOL* inside) = 0;    // slot 85
  virtual HRESULT ParseValue(BSTR* text, LONG category, double* value) = 0;                    // slot 86
  virtual HRESULT GetUnitName(LONG category, BSTR* name) = 0;                                  // slot 87
  virtual HRESULT GetLengthUnitName(BSTR* name) = 0;                                           // slot 88
  virtual HRESULT GetDomainBox(double* box) = 0;                                               // slot 89 (6 doubles)
  virtual HRESULT CreateSurfacePlot(IUnknown* plot) = 0;                                       // slot 90
  virtual HRESULT GetProjectFiles(void** files) = 0;                                           // slot 91
  virtual HRESULT GetUnitStep(LONG category, double* step) = 0;                                // slot 92
  virtual HRESULT FormatValueNoCheck(double value, LONG category, VARIANT_BOOL byProject, VARIANT_BOOL extra,
                                     BSTR* text) = 0;                                          // slot 93
  virtual HRESULT ParseValueByValue(BSTR text, LONG category, double* value) = 0;              // slot 94
  virtual HRESULT AddParticleStudy(IUnknown* study) = 0;                                       // slot 95
  virtual HRESULT TakeSelectionAsFaces(IUnknown* plot) = 0;                                    // slot 96

  // --- project ---
  virtual HRESULT GetProject(void** project) = 0;                                              // slot 97
  // Takes over the caller's reference on `project` (no AddRef): a caller
  // that keeps its own pointer adds a reference first.
  virtual HRESULT SetProject(IQVProject* project) = 0;                                         // slot 98
  virtual HRESULT SelectMaterial(BSTR* name, LONG* type, LONG arg) = 0;                        // slot 99
  virtual HRESULT SetActiveDocBlocking() = 0;                                                  // slot 100
  virtual HRESULT ResetActiveDocBlocking() = 0;                                                // slot 101
  virtual HRESULT GetReport(IUnknown** report) = 0;                                            // slot 102
  virtual HRESULT TakeSelectionForSection(IUnknown* feature, VARIANT_BOOL* changed) = 0;       // slot 103
  virtual HRESULT CreateCutPlot(IUnknown* plot) = 0;                                           // slot 104
  virtual HRESULT ForwardToPostDialogs(VARIANT* first, VARIANT* second) = 0;                   // slot 105
  virtual HRESULT GetLastCPUTime(double* seconds) = 0;                                         // slot 106
  virtual HRESULT Reserved107() = 0;                                                           // slot 107
  virtual HRESULT ProjectCall(VARIANT* arguments, LONG count) = 0;                             // slot 108
  virtual HRESULT GetParticleParameterCount(LONG* count) = 0;                                  // slot 109
  virtual HRESULT GetParticleParameterName(LONG index, BSTR* name) = 0;                        // slot 110
  virtual HRESULT RunBRP() = 0;                                                                // slot 111

  // --- feature commands ---
  virtual HRESULT GetInsertFeatureState(LONG kind, LONG* state) = 0;                           // slot 112
  virtual HRESULT InsertFeature(LONG kind) = 0;                                                // slot 113
  virtual HRESULT On_EditFeature(LONG kind, BSTR key, LONG* state) = 0;                        // slot 114
  virtual HRESULT OnEditFeature(LONG kind, BSTR key) = 0;                                      // slot 115
  virtual HRESULT On_ClearFeature(LONG kind, BSTR key, LONG* state) = 0;                       // slot 116
  virtual HRESULT OnClearFeature(LONG kind, BSTR key) = 0;                                     // slot 117
  virtual HRESULT On_CopyFeature(LONG kind, BSTR key, LONG* state) = 0;                        // slot 118
  virtual HRESULT OnCopyFeature(LONG kind, BSTR key) = 0;                                      // slot 119
  virtual HRESULT On_DeleteFeature(LONG kind, BSTR key, LONG* state) = 0;                      // slot 120
  virtual HRESULT OnDeleteFeature(LONG kind, BSTR key) = 0;                                    // slot 121
  virtual HRESULT On_HideFeature(LONG kind, BSTR key, LONG* state) = 0;                        // slot 122
  virtual HRESULT OnHideFeature(LONG kind, BSTR key) = 0;                                      // slot 123
  virtual HRESULT On_ShowFeature(LONG kind, BSTR key, LONG* state) = 0;                        // slot 124
  virtual HRESULT OnShowFeature(LONG kind, BSTR key) = 0;                                      // slot 125
  virtual HRESULT GetExportFeatureState(LONG kind, BSTR key, LONG* state) = 0;                 // slot 126
  virtual HRESULT ShowExportDialog(LONG kind, BSTR key, IUnknown* feature) = 0;                // slot 127
  virtual HRESULT On_ShowAllFeatures(LONG kind, LONG* state) = 0;                              // slot 128
  virtual HRESULT OnShowAllFeatures(LONG kind) = 0;                                            // slot 129
  virtual HRESULT On_HideAllFeatures(LONG kind, LONG* state) = 0;                              // slot 130
  virtual HRESULT OnHideAllFeatures(LONG kind) = 0;                                            // slot 131
  virtual HRESULT On_DeleteAllFeatures(LONG kind, LONG* state) = 0;                            // slot 132
  virtual HRESULT OnDeleteAllFeatures(LONG kind) = 0;                                          // slot 133
  virtual HRESULT On_ClearAllFeatures(LONG kind, LONG* state) = 0;                             // slot 134
  virtual HRESULT OnClearAllFeatures(LONG kind) = 0;                                           // slot 135
  virtual HRESULT On_RunFeature(LONG kind, BSTR key, VARIANT_BOOL* state) = 0;                 // slot 136
  virtual HRESULT OnRunFeature(LONG kind, BSTR key) = 0;                                       // slot 137
  virtual HRESULT GetFeatureProperties(LONG kind, BSTR key, VARIANT* created, VARIANT* modified, BSTR* name,
                                       BSTR* author) = 0;                                      // slot 138
  virtual HRESULT PutFeatureName(LONG kind, BSTR key, BSTR name) = 0;                          // slot 139
  // Consumes the caller's reference on `sink`.
  virtual HRESULT EnumFeatures(IPostFeatureSink* sink) = 0;                                    // slot 140
  virtual HRESULT SerializeFeatures(CArchive* archive, LONG version) = 0;                      // slot 141
  virtual HRESULT CopyFeatures(IPostDoc* source) = 0;                                          // slot 142
  virtual HRESULT ReleaseAllFeatures() = 0;                                                    // slot 143
  virtual HRESULT SetConfiguration(IUnknown* configuration) = 0;                               // slot 144
  virtual HRESULT SerializeViewSettings(CArchive* archive, LONG version) = 0;                  // slot 145
  virtual HRESULT SerializeViewSettings2(CArchive* archive, LONG version) = 0;                 // slot 146
  virtual HRESULT IsNameUsedByStudies(BSTR name, VARIANT_BOOL* used) = 0;                      // slot 147
  virtual HRESULT RenameInStudies(BSTR oldName, BSTR newName) = 0;                             // slot 148
  virtual HRESULT CreateResultsInfo(IUnknown** info) = 0;                                      // slot 149
  virtual HRESULT FormatValue(double value, LONG category, VARIANT_BOOL byProject, VARIANT_BOOL extra,
                              BSTR* text) = 0;                                                 // slot 150
  virtual HRESULT LoadResults(BSTR* path) = 0;                                                 // slot 151
  virtual HRESULT LoadGoalsResults(BSTR* path) = 0;                                            // slot 152
  virtual HRESULT SelectResultsFile(BSTR* path) = 0;                                           // slot 153
  virtual HRESULT CreateBatchJobSet(IUnknown** jobs) = 0;                                      // slot 154
  virtual HRESULT GetBatchTaskList(void** tasks) = 0;                                          // slot 155
  virtual HRESULT GetRecordFlag(VARIANT_BOOL* flag) = 0;                                       // slot 156
  virtual HRESULT SetRecordFlag(VARIANT_BOOL flag) = 0;                                        // slot 157
  virtual HRESULT GetDefaultVectorLength(double* length) = 0;                                  // slot 158
  virtual HRESULT Create3DProfile(IUnknown* plot) = 0;                                         // slot 159
  virtual HRESULT SaveParameterNamesA() = 0;                                                   // slot 160
  virtual HRESULT GetModelDiagonal(double* diagonal) = 0;                                      // slot 161
  virtual HRESULT RefreshPalSheet() = 0;                                                       // slot 162
  virtual HRESULT GetOverlayObject(BSTR name, IVisualizationObject** object) = 0;              // slot 163
  virtual HRESULT ReleaseProject() = 0;                                                        // slot 164
  virtual HRESULT ShowBRPDialog(VARIANT_BOOL flag) = 0;                                        // slot 165
  virtual HRESULT GetFeatureMenu(LONG kind, BSTR key, VARIANT* ids, IQVVariantArray** texts) = 0;  // slot 166
  virtual HRESULT RunCommand(LONG command, LONG kind, BSTR key, VARIANT_BOOL* handled) = 0;    // slot 167
  virtual HRESULT On_ActivateFeature(LONG kind, BSTR key, VARIANT_BOOL* state) = 0;            // slot 168
  virtual HRESULT OnActivateFeature(LONG kind, BSTR key) = 0;                                  // slot 169
  virtual HRESULT GetSelectionFilter(void** filter) = 0;                                       // slot 170
  virtual HRESULT GetFeatureFolderMenu(LONG kind, VARIANT* ids, IQVVariantArray** texts) = 0;  // slot 171
  virtual HRESULT GetEntityFaces(IUnknown* entity, VARIANT* faces) = 0;                        // slot 172
  virtual HRESULT HasResultsItem(BSTR name, VARIANT_BOOL* has) = 0;                            // slot 173
  virtual HRESULT FormatDifference(double value, LONG category, VARIANT_BOOL withUnit, VARIANT_BOOL extra,
                                   BSTR* text) = 0;                                            // slot 174
  virtual HRESULT RefreshSurfaceDisplays(LONG mode) = 0;                                       // slot 175
  virtual HRESULT DuplicateFeature(IUnknown* feature) = 0;                                     // slot 176
  virtual HRESULT GetFeature(LONG kind, BSTR uid, IUnknown** feature) = 0;                     // slot 177
  virtual HRESULT FindFeatureByUid(BSTR uid, IUnknown** feature, VARIANT_BOOL* found) = 0;     // slot 178
  virtual HRESULT GetEntityByName(BSTR name, IUnknown** entity) = 0;                           // slot 179
  virtual HRESULT GetBatchMode(VARIANT_BOOL* quiet) = 0;                                       // slot 180
  virtual HRESULT SetBatchMode(VARIANT_BOOL quiet) = 0;                                        // slot 181
  virtual HRESULT GetReferencePlanes(IUnknown** names) = 0;                                    // slot 182
  virtual HRESULT SelectPlaneByName(BSTR* name) = 0;                                           // slot 183
  virtual HRESULT GetFacesDB(void** database) = 0;                                             // slot 184
  virtual HRESULT ShowPlotManager() = 0;                                                       // slot 185
  virtual HRESULT SaveParameterNamesB() = 0;                                                   // slot 186
  virtual HRESULT ValidateViewParameters() = 0;                                                // slot 187
  virtual HRESULT StartProgress() = 0;                                                         // slot 188
  virtual HRESULT SetProgressPos(LONG position) = 0;                                           // slot 189
  virtual HRESULT SetProgressText(BSTR text, int16_t flag) = 0;                                // slot 190
  virtual HRESULT IsProgressCancelled(VARIANT_BOOL* cancelled) = 0;                            // slot 191
  virtual HRESULT SetProgressState(int16_t state) = 0;                                         // slot 192
  virtual HRESULT EndProgress() = 0;                                                           // slot 193
  virtual HRESULT GetStatusSink(void** sink) = 0;                                              // slot 194
  virtual HRESULT NotifyPostDialogs(LONG first, LONG second) = 0;                              // slot 195
  virtual HRESULT IsResultsFileVersionOK(BSTR path, VARIANT_BOOL* ok) = 0;                     // slot 196
  virtual HRESULT SetTessellationCounting(LONG counting) = 0;                                  // slot 197
  virtual HRESULT GetFeatureList(LONG kind, IUnknown** list) = 0;                              // slot 198
  virtual HRESULT SerializeMeshSettings(CArchive* archive, LONG version) = 0;                  // slot 199
  virtual HRESULT CreateFlowTrajectories(IUnknown* plot) = 0;                                  // slot 200
  virtual HRESULT GetRealFlag117(VARIANT_BOOL* flag) = 0;                                      // slot 201
  virtual HRESULT GetIntFlag88(VARIANT_BOOL* flag) = 0;                                        // slot 202
  virtual HRESULT ClampBoxToDomain(double* x, double* y, double* z) = 0;                       // slot 203
  virtual HRESULT GetClipboardText(BSTR* text) = 0;                                            // slot 204
  virtual HRESULT ShowPalSheet() = 0;                                                          // slot 205
  virtual HRESULT ResetPlotParameter(LONG kind, VARIANT_BOOL* ok) = 0;                         // slot 206
  virtual HRESULT UpdateWallTref(IUnknown* settings) = 0;                                      // slot 207
  virtual HRESULT GetWallTrefRecord(LONG parameter, IUnknown** record) = 0;                    // slot 208
  virtual HRESULT SerializeWallTrefs(CArchive* archive, LONG version) = 0;                     // slot 209
  virtual HRESULT ResetWallTrefDefaults() = 0;                                                 // slot 210
  virtual HRESULT GetPlotSelectionState(LONG query, LONG* state) = 0;                          // slot 211
  virtual HRESULT GetFeatureCounts(LONG* counts) = 0;                                          // slot 212 (20 ints)
  virtual HRESULT CreateBoundaryObject(IUnknown** object) = 0;                                 // slot 213
  virtual HRESULT HasFlaggedFaces(VARIANT_BOOL* flagged) = 0;                                  // slot 214
  virtual HRESULT CreateModelBodies(void** bodies) = 0;                                        // slot 215
  virtual HRESULT AddAnimationFeature(IUnknown* feature) = 0;                                  // slot 216
  virtual HRESULT On_AnimateFeature(LONG kind, BSTR key, VARIANT_BOOL* state) = 0;             // slot 217
  virtual HRESULT OnAnimateFeature(LONG kind, BSTR key) = 0;                                   // slot 218
  virtual HRESULT FromSI(double value, LONG category, double* out) = 0;                        // slot 219
  virtual HRESULT SelectComponent(BSTR* name) = 0;                                             // slot 220
  virtual HRESULT IsFeatureEditOpen(LONG editor, VARIANT_BOOL* open) = 0;                      // slot 221
  virtual HRESULT GetViewFrameWindow(LONG* window) = 0;                                        // slot 222
  virtual HRESULT GetApplication(void** application) = 0;                                      // slot 223
  virtual HRESULT ShowCustomParametersDialog() = 0;                                            // slot 224
  virtual HRESULT ImportProjectParameters() = 0;                                               // slot 225

  // --- document archive ---
  // Two Parts give slot 170 to GetSelectionFilter and to
  // GetActiveParticleStudy, and slot 199 to SerializeMeshSettings and to
  // SerializeImageAttributes; no code depends on the positions, so both
  // methods of each pair exist by name.
  virtual HRESULT GetActiveParticleStudy(IQVPostParticleStudy** study) = 0;                    // slot 170 (clash)
  virtual HRESULT SerializeImageAttributes(CArchive* archive, LONG version) = 0;               // slot 199 (clash)

  // --- feature highlighting, plane markers, preview plane, mesh lines ---
  // Another description gives slots 10, 11, 13, 14, 16 to 21 and 52 to
  // the methods above; these methods of the same slots exist by name.
  // Names stay the caller's.
  // Selects the feature's references in the host and puts a highlight
  // object over every view for planar plots (5) and point sets (13);
  // without `append` the earlier highlights go first.
  virtual HRESULT HighlightFeature(LONG kind, BSTR name, VARIANT_BOOL append) = 0;             // slot 10 (clash)
  virtual HRESULT ClearCutPlanePreview() = 0;                                                  // slot 11 (clash)
  // Kind 14, 15 or 16: the plane normal to x, y or z at `offset`.
  virtual HRESULT AddPlaneMarker(BSTR name, LONG kind, double offset, VARIANT_BOOL* done) = 0;  // slot 13 (clash)
  virtual HRESULT ShowPlaneMarkerArrow(BSTR name, int16_t show, VARIANT_BOOL* done) = 0;       // slot 14 (clash)
  virtual HRESULT RemovePlaneMarker(BSTR name) = 0;                                            // slot 16 (clash)
  virtual HRESULT RemoveAllPlaneMarkers() = 0;                                                 // slot 17 (clash)
  virtual HRESULT SetPlaneMarkerOffset(BSTR name, double offset, VARIANT_BOOL* done) = 0;      // slot 18 (clash)
  // `source` answers IQVMeshLineSource (hostapi/IQVMeshLines.h).
  virtual HRESULT SetMeshLines(IUnknown* source) = 0;                                          // slot 19 (clash)
  virtual HRESULT ClearMeshLines() = 0;                                                        // slot 20 (clash)
  virtual HRESULT SetMeshLineColor(float* rgb) = 0;                                            // slot 21 (clash, 3 floats)
  // One-dimensional VT_R8 arrays: a 3 x 3 frame by rows (at least 9
  // values) and an origin (at least 3).
  virtual HRESULT SetCutPlanePreview(VARIANT* frame, VARIANT* origin) = 0;                     // slot 52 (clash)

  // --- document services, visualization objects ---
  // Two Parts give slot 172 to GetEntityFaces and to SectionBody, and
  // slot 211 to GetPlotSelectionState and to RenderColorBarObject; the
  // second of each pair exists by name.
  // The tessellation object's section of a host body (one answering the
  // host's body interface): S_OK when it succeeded, S_FALSE otherwise.
  virtual HRESULT SectionBody(IUnknown* body, LONG first, LONG second) = 0;                  // slot 172 (clash)
  // Renders the current view's colour-bar overlay object, when it has one.
  virtual HRESULT RenderColorBarObject() = 0;                                                // slot 211 (clash)
};

template <>
inline constexpr const IID& qv::InterfaceId<IPostDoc> = IID_IPostDoc;
