// The stand-in main add-in's project object: a project folder holding
// "project.json" and the model it names, opened into the host, with the
// numbered slots that the solver and the mesh generator call.
#pragma once

#include <array>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/cad/com_object.h"
#include "host/cad/geometry_db.h"
#include "host/addin/host_jobs.h"
#include "host/cad/host_model.h"
#include "host/addin/host_previews.h"
#include "host/addin/project_file.h"
#include "hostapi/IMonitor.h"
#include "hostapi/IQVProject.h"

namespace qvhost {

// A feature of the project with its faces and bodies resolved in the model.
struct SResolvedFeature {
  const SFeature* feature = nullptr;
  std::vector<int32_t> faces;   // model face indexes
  std::vector<int32_t> bodies;  // model body indexes
};

class CProjectResultsQueries;

class CQVProject final : public IQVProject {
 public:
  CQVProject(const CQVProject&) = delete;
  CQVProject& operator=(const CQVProject&) = delete;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override;

  // Opens the project in `folder`. Returns null with a message naming the
  // file and the field on any fault of the project file or the model.
  // `monitor` (may be null) is what slot 274 hands out.
  static CQVProject* Open(const std::string& folder, IMonitor* monitor, std::string* error);

  const std::string& Folder() const { return m_folder; }
  const SProjectFile& File() const { return m_file; }
  const std::shared_ptr<CHostModel>& Model() const { return m_model; }
  const std::array<double, 6>& Domain() const { return m_domain; }
  CPreviewHost* Previews() const { return m_previews.get(); }
  // The closed surfaces of the preview groups: the fluid region, the solid
  // bodies and the porous bodies.
  SPreviewSurfaces PreviewSurfaces() const;
  const SSettingsArrays& Settings() const { return m_settings; }
  const std::vector<SGeometryDef>& Geometries() const { return m_geometries; }
  const std::vector<SResolvedFeature>& Conditions() const { return m_conditions; }
  const std::vector<SResolvedFeature>& Sources() const { return m_sources; }
  const std::vector<SResolvedFeature>& Goals() const { return m_goals; }
  // The id the faces database knows a feature by: conditions from 1,
  // sources from kFeatureIdBlock + 1, goals from 2 kFeatureIdBlock + 1,
  // the surfaces of the rotating regions from 3 kFeatureIdBlock + 1.
  static constexpr int32_t kFeatureIdBlock = 100000;
  int32_t FeatureId(const SResolvedFeature& feature) const;
  static int32_t RotatingRegionFeatureId(size_t region) {
    return 3 * kFeatureIdBlock + static_cast<int32_t>(region) + 1;
  }
  // The model-face ids of every feature by its id.
  std::map<int32_t, std::vector<int32_t>> FeatureFaceIds() const;
  // The source and goal faces that the geometry database does not list,
  // by feature id (model-face indexes).
  std::map<int32_t, std::vector<int32_t>> UnlistedFeatureFaces() const;
  // Faces of the conditions that are openings (inlets and outlets).
  const std::vector<int32_t>& OpeningFaces() const { return m_openings; }
  // The model face through `at`, found as a face's "at" in the project
  // file finds it; false with the reason when the model has none there.
  bool FaceThrough(const std::array<double, 3>& at, int32_t* index, std::string* error) const;
  // Last value given to slot 107 (-1 until a run reports; the worker
  // threads of the runs set it).
  int32_t LastState() const { return m_state.load(); }
  // The host-thread jobs that slot 107 takes (codes 12 and 15); the host
  // attaches the run library before the run starts.
  CHostJobs& HostJobs() { return m_jobs; }

  // --- host channel and calculation control ---
  HRESULT GetMonitorObject(IUnknown** monitor) override;
  HRESULT PreviewBegin() override;
  HRESULT RunEnd() override;
  HRESULT HasPreviewRequests(int32_t* pending) override;
  HRESULT RewindPreviewRequests() override;
  HRESULT NextPreviewRequest(std::vector<uint8_t>* request) override;
  HRESULT GetRequestedPicture(int32_t* picture) override;
  HRESULT GetPreviewGeometry(const std::vector<uint8_t>& key, IUnknown** geometry) override;

  // --- model intake, mesh capture and the mesh core ---
  HRESULT GetPlaneSetting(int32_t* axis) override;
  HRESULT GetGeometryService(IGeometryService** service) override;
  HRESULT GetThinWallsPermission(int16_t* on) override;
  HRESULT SetState(int32_t state) override;
  HRESULT GetRayService(IRayService** service) override;
  HRESULT GetCaptureLevel(int32_t* level) override;
  HRESULT GetTriangulationLevel(int32_t* level) override;
  HRESULT GetTriangulationCriterion(double* criterion) override;
  HRESULT GetChannelRefinement(int16_t* on) override;
  HRESULT GetChannelCellsPerChannel(int32_t* cells) override;
  HRESULT GetChannelLevel(int32_t* level) override;
  HRESULT GetChannelMinHeightOn(int16_t* on) override;
  HRESULT GetChannelMinHeight(double* height) override;
  HRESULT GetChannelMaxHeightOn(int16_t* on) override;
  HRESULT GetChannelMaxHeight(double* height) override;
  HRESULT GetLocalMeshSettings(IQVCollection** settings) override;
  HRESULT GetOpenings(IQVCollection** openings) override;
  HRESULT GetToleranceRefLevel(int32_t* level) override;
  HRESULT GetToleranceCriterion(double* criterion) override;
  HRESULT GetDocumentPath(std::wstring* path) override;
  HRESULT GetProjectFolder(std::wstring* path) override;
  HRESULT GetIntegerSettings(std::vector<int32_t>* values) override;
  HRESULT GetRunSettings(std::vector<double>* values) override;
  HRESULT GetRealSettings(std::vector<double>* values) override;
  HRESULT GetGeometryName(const std::wstring& idText, std::wstring* name) override;
  HRESULT GetGeometryDatabase(IGeometryDB** database, int32_t* reserved) override;
  HRESULT GetRefineAllCells(int16_t* on) override;
  HRESULT GetAllCellsLevel(int32_t* level) override;
  HRESULT GetRefineFluidCells(int16_t* on) override;
  HRESULT GetFluidCellsLevel(int32_t* level) override;
  HRESULT GetRefinePartialCells(int16_t* on) override;
  HRESULT GetPartialCellsLevel(int32_t* level) override;
  HRESULT GetRefineSolidCells(int16_t* on) override;
  HRESULT GetSolidCellsLevel(int32_t* level) override;
  HRESULT GetSubdomainKeys(std::vector<uint8_t>* records, int32_t* count) override;
  HRESULT GetRunFlag(int16_t* on) override;
  HRESULT GetOptimizeThinWalls(int16_t* on) override;
  HRESULT GetControlPlanes(int32_t axis, SControlPlanes* planes) override;

  // --- units and reference values ---
  HRESULT GetUnitSettings(VARIANT* codes, VARIANT* digits, VARIANT* names, VARIANT* siToUnit,
                          VARIANT* unitToSi) override;
  HRESULT GetReferenceParams(IQVRefParams** object) override;
  HRESULT GetMaterialCondition(int32_t geometry, IQVMaterialCondition** condition) override;

  // --- the solver's run header and run configuration (qv_project_run.cpp) ---
  HRESULT GetProblemType(int32_t* type) override;
  HRESULT GetTransient(int16_t* on) override;
  HRESULT GetGravitation(int16_t* on) override;
  HRESULT GetMinimumGapSize(double* size) override;
  HRESULT GetGapSizeManual(int16_t* on) override;
  HRESULT GetResultResolution(int32_t* level) override;
  HRESULT GetInitialConditions(IQVInitialConditions** conditions) override;
  HRESULT GetFluidType(int32_t* type) override;
  HRESULT GetHeatTransfer(int32_t* on) override;
  HRESULT GetCompressibility(int16_t* on) override;
  HRESULT GetFluidCount(int32_t* count) override;
  HRESULT GetLaminarFlow(int32_t* mode) override;
  HRESULT GetExcludeCavities(int16_t* on) override;
  HRESULT GetMinimumWallThickness(double* thickness) override;
  HRESULT GetWallThicknessManual(int16_t* on) override;
  HRESULT GetManualRefinement(int16_t* on) override;
  HRESULT GetAdvancedChannelRefinement(int16_t* on) override;
  HRESULT GetSolidRefinement(int16_t* on) override;
  HRESULT GetAutomaticCompletion(int16_t* on) override;
  HRESULT GetAPD(int16_t* on) override;
  HRESULT GetRadiation(int16_t* on) override;
  // What the post document asks while no results are loaded, answered as
  // a results file of this project would: gravity vector, real setting 111
  // and (negated by the reader) integer setting 88.
  HRESULT GetGravityVector(double* vector) override;
  HRESULT GetFlag154(int16_t* on) override;
  HRESULT GetFlag283(int16_t* on) override;
  HRESULT GetConfigurationName(std::wstring* name) override;
  HRESULT GetRotationMode(int32_t* mode) override;
  HRESULT GetSolidCount(int32_t* count) override;
  HRESULT GetConvertedResultsPath(std::wstring* path) override;
  HRESULT GetDropInterfacesRequest(int16_t* drop) override;
  HRESULT GetEngineeringDatabase(IUnknown** database) override;
  // The materials browser (materials_browser.h) and the choice it made,
  // which the project does not keep.
  HRESULT GetMaterialsBrowser(IQVMaterialsBrowser** browser) override;
  HRESULT SetMaterial(int32_t arg, BSTR name) override;
  HRESULT GetSubstanceIds(std::vector<std::wstring>* ids) override;
  HRESULT GetSubstanceFlag(const std::wstring& id, int16_t* flag) override;
  HRESULT GetLeadingSubstanceSwitch(int32_t* on) override;
  HRESULT GetEnsureSubstanceSwitch(int16_t* on) override;
  // Consents when the project folder's file system has room for the file.
  HRESULT ConfirmResultsSize(int32_t bytes, int16_t* consent) override;

  HRESULT GetModelObject(IQVModelObject** model) override;
  HRESULT GetModelText(std::wstring* text) override;
  HRESULT GetDefaultRadiativeSurface(std::wstring* name) override;
  HRESULT GetEquationGoals(IQVCollection** goals) override;
  // The goals workbook's and the goals dialog's reading of the goals.
  HRESULT GetGoalCollection(int32_t slot, IQVCollection** goals) override;
  HRESULT GetGoalKindName(int32_t kind, std::wstring* name) override;
  HRESULT GetGoalIndexOf(const std::wstring& identifier, int32_t* index) override;
  HRESULT GetBoundaryConditions(VARIANT* conditions, VARIANT* surfaces) override;
  HRESULT GetSurfaceSources(VARIANT* sources, VARIANT* surfaces) override;
  HRESULT GetFans(VARIANT* fans, VARIANT* curveNames, VARIANT* surfacesA, VARIANT* surfacesB) override;
  HRESULT GetSurfaceGoals(VARIANT* goals, VARIANT* surfaces) override;
  HRESULT GetRadiationConditions(VARIANT* typeNames, VARIANT* conditions, VARIANT* defaultCondition,
                                 VARIANT* surfaces) override;
  HRESULT GetPlainGoals(VARIANT* goals) override;
  HRESULT GetSolidKeys(VARIANT* keys) override;
  HRESULT GetSolidIds(VARIANT* ids) override;
  HRESULT GetDefaultSolidKey(std::wstring* key) override;
  HRESULT GetInitialConditionItems(VARIANT* conditions, VARIANT* bodies) override;
  HRESULT GetVolumeSources(VARIANT* sources, VARIANT* bodies) override;
  HRESULT GetVolumeGoals(VARIANT* goals, VARIANT* bodies) override;
  HRESULT GetPorousMedia(VARIANT* features, VARIANT* materialNames, VARIANT* bodies) override;
  HRESULT GetPorousBodies(VARIANT* bodies) override;
  HRESULT GetTransferResultsFile(std::wstring* path) override;
  HRESULT GetDefaultExternalRadiativeSurface(std::wstring* name) override;
  HRESULT GetCoordinateSystem(const std::wstring& name, VARIANT* block) override;
  HRESULT GetNamedItem(const std::wstring& name, IUnknown** item) override;
  HRESULT GetGoalIndex(const std::wstring& name, int32_t* index) override;
  HRESULT GetThermalResistances(VARIANT* conditions, VARIANT* surfaces) override;
  HRESULT GetZoomConditions(VARIANT* conditions, VARIANT* surfaces) override;
  HRESULT GetSolarRadiation(int16_t* on, IQVDependency** x, IQVDependency** y, IQVDependency** z,
                            IQVDependency** flux) override;
  HRESULT GetSlot371Items(VARIANT* items) override;
  HRESULT GetSubdomainRecords(VARIANT* records, VARIANT* values, int32_t* count) override;
  HRESULT GetSlot380Flag(int16_t* on) override;
  HRESULT GetFluidFluidFeatureIds(VARIANT* ids) override;
  HRESULT GetFluidRegions(VARIANT* regions) override;
  HRESULT GetPeltierDevices(VARIANT* devices) override;

  // --- what the results library asks during a particle study
  // (qv_project_particles.cpp) ---
  // The key of a face group is the JSON text of its face references, as a
  // "faces" list of the project file gives them.
  HRESULT GetFaceGroupFaces(const std::wstring& key, std::vector<int32_t>* faceIds) override;
  HRESULT SiToProjectUnits(int32_t quantity, double* value) override;
  HRESULT ProjectUnitsToSi(int32_t quantity, double* value) override;
  // The post document's unit slots (qv_project_units.cpp).
  HRESULT ParseProjectValue(int32_t quantity, BSTR text, double* siValue, int16_t* parsed) override;
  HRESULT FormatProjectValue(int32_t quantity, double siValue, BSTR* text, int16_t* done) override;
  HRESULT GetUnitPrecision(int32_t quantity, int32_t* digits) override;
  HRESULT GetProjectUnitName(int32_t quantity, BSTR* name) override;
  // --- what the post-processor's plot geometry reads (qv_project_post.cpp) ---
  HRESULT GetBox(int32_t which, VARIANT* box) override;
  HRESULT GetFluidRegionFlag(int16_t* on) override;
  HRESULT GetPorousRegionFlag(int16_t* on) override;
  HRESULT GetSolidRegionFlag(int16_t* on) override;
  // The largest extent of the model box.
  HRESULT GetReferenceLength(double* length) override;
  // The project leaves no component or body out.
  HRESULT IsExcluded(BSTR name, int16_t* excluded) override;
  // A face's identifier is its id as decimal text; a body's, its name.
  HRESULT ResolveIdentifier(BSTR id, IUnknown** entity) override;
  HRESULT GetListedBodies(IQVCollection** bodies) override;
  HRESULT GetConditionCollection(int32_t which, IQVCollection** conditions) override;
  HRESULT GetPostBodies(const VARIANT* faceIds, VARIANT* bodies) override;
  HRESULT GetBodyService(IUnknown** service) override;
  // ---- plot references from the host selection ----
  HRESULT PrepareSurfaceSelection() override;
  // The "Uuid" of the entity's reference attribute ("pubCutPlotRefDef")
  // when it carries one; otherwise an identifier the project makes for the
  // entity at its first question and answers for the rest of the session.
  HRESULT GetEntityIdentifier(IUnknown* entity, BSTR* id) override;
  // ---- the feature context menus ----
  // The host's selection as a collection whose count is the number of
  // selected feature-tree items (1 when none is selected).
  HRESULT GetSelectedItems(IUnknown** selection) override;
  // The model face ids of a face group's key, each once, in the order of
  // the references; false with "LABEL[i].FIELD: what is wrong" when the key
  // is no list of face references or one of them meets no face.
  bool FaceGroupFaces(const std::string& key, const std::string& label, std::vector<int32_t>* faceIds,
                      std::string* error) const;
  // Analysis setting `q` (0 for Q1) for the results library: the project
  // file's value, else the project's own (qv_project_results.cpp).
  int32_t AnalysisSetting(int q) const;
  // The run's laminar-and-turbulent setting: settings entry a[115] (1 laminar
  // and turbulent, -1 laminar only).
  int32_t FlowRegime() const;

 private:
  CQVProject() = default;
  ~CQVProject() override;
  bool Resolve(std::string* error);
  bool ResolveFeatures(const std::vector<SFeature>& list, const std::string& key,
                       std::vector<SResolvedFeature>* out, std::string* error);
  bool CheckFaceClaims(std::string* error) const;
  bool ResolveFace(const SFaceRef& ref, const std::string& field, int32_t* index, std::string* error) const;
  bool ResolveBody(const std::string& name, const std::string& field, int32_t* index, std::string* error) const;
  void BuildGeometries();
  // True when a solid geometry holds the model body `body`.
  bool IsSolidBody(int32_t body) const;
  // The model bodies of the porous media, each once.
  std::vector<int32_t> PorousBodies() const;
  // One item per wanted feature of `list` with bodies and one body list per
  // body (the run intake's volume lists).
  template <class MakeItem>
  HRESULT GiveVolumeFeatures(const std::vector<SResolvedFeature>& list, bool (*wanted)(const SFeature&),
                             MakeItem make, VARIANT* features, VARIANT* bodies);

  std::string m_folder;
  std::string m_fileLabel;
  SProjectFile m_file;
  std::shared_ptr<CHostModel> m_model;
  std::array<double, 6> m_domain{};
  SSettingsArrays m_settings;
  std::vector<SGeometryDef> m_geometries;
  // Per rotating region of the project file: its model body and the index
  // of its fluid geometry in m_geometries.
  std::vector<int32_t> m_rotatingBodies, m_rotatingGeometries;
  std::vector<SResolvedFeature> m_conditions, m_sources, m_goals;
  std::vector<int32_t> m_openings;
  // per local mesh setting: bodies of its volume and surface, and its faces
  struct SLocalResolved {
    std::vector<int32_t> volumeBodies, surfaceBodies, faces;
  };
  std::vector<SLocalResolved> m_local;
  IMonitor* m_monitor = nullptr;
  std::atomic<int32_t> m_state{-1};
  CHostJobs m_jobs;
  std::atomic<ULONG> m_refs{1};
  // The identifiers GetEntityIdentifier made, by entity ("kind:body:face").
  std::map<std::string, std::wstring> m_entityIds;
  // The results library's queries, answered by a part of this object.
  std::unique_ptr<CProjectResultsQueries> m_results;
  // The project's preview pictures; null without "previews".
  std::unique_ptr<CPreviewHost> m_previews;
  void BuildPreviews();
  // Converts in place between SI and the project's unit of a quantity.
  HRESULT ConvertUnits(int32_t quantity, double* value, bool toUnit);
  // The formulas of user-defined units are evaluated one at a time: their
  // argument is module state of the formula evaluator.
  std::mutex m_unitFormulas;
};

// True for condition types that open the domain to flow ("inlet_...",
// "outlet_...", "..._pressure").
bool IsOpeningType(const std::string& type);

}  // namespace qvhost
