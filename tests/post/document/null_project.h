// A project and a geometry database that answer E_NOTIMPL to everything;
// the post document tests derive from them and answer what they test.
#pragma once

#include "hostapi/IGeometryDB.h"
#include "hostapi/IQVProject.h"
#include "platform/com/comobj.h"

// Lets a test implement only the part of a project or geometry database that its path touches: a
// derived class overrides those methods, and a call to any other comes back as a failure with its
// outputs untouched. The two classes are not connected, so a test that needs both has to join them
// itself. The specialization ties IQVProject to its IID and stands ahead of NullProject, because
// it must be declared before anything instantiates the template for that type. Being inline, it
// can be included by several source files without clashing definitions.
template <>
inline constexpr const IID& qv::InterfaceId<IQVProject> = IID_IQVProject;

namespace qvtest {

// The override marks tie this class to IQVProject: a signature changed there stops the build here,
// rather than leaving a method that nobody calls. Derived classes should mark theirs too, since a
// slip in a parameter type would otherwise add a new function while the E_NOTIMPL below went on
// answering.
class NullProject : public qv::ComObject<IQVProject> {
 public:
  HRESULT GetMonitorObject(IUnknown** monitor) override { return E_NOTIMPL; }
  HRESULT PreviewBegin() override { return E_NOTIMPL; }
  HRESULT RunEnd() override { return E_NOTIMPL; }
  // Failing is not the same as reporting nothing pending, because the count is not written. A test
  // of an empty queue has to override this, write 0 and return S_OK.
  HRESULT HasPreviewRequests(int32_t* pending) override { return E_NOTIMPL; }
  HRESULT RewindPreviewRequests() override { return E_NOTIMPL; }
  // The vector is not cleared, so a caller that reuses one buffer still finds the previous request
  // in it. Only the HRESULT tells that nothing was delivered.
  HRESULT NextPreviewRequest(std::vector<uint8_t>* request) override { return E_NOTIMPL; }
  HRESULT GetRequestedPicture(int32_t* picture) override { return E_NOTIMPL; }
  HRESULT GetPreviewGeometry(const std::vector<uint8_t>& key, IUnknown** geometry) override { return E_NOTIMPL; }
  HRESULT GetPlaneSetting(int32_t* axis) override { return E_NOTIMPL; }
  // Interface outputs are not set to null here. A caller that tests or releases the pointer after
  // the failure sees its own start value, so it must have begun with nullptr.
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
  // Switch and value are separate methods, here and for the maximum height. Overriding
  // GetChannelMinHeight alone still leaves the switch failing, so a test that wants the height
  // used normally overrides both.
  HRESULT GetChannelMinHeightOn(int16_t* on) override { return E_NOTIMPL; }
  HRESULT GetChannelMinHeight(double* height) override { return E_NOTIMPL; }
  HRESULT GetChannelMaxHeightOn(int16_t* on) override { return E_NOTIMPL; }
  HRESULT GetChannelMaxHeight(double* height) override { return E_NOTIMPL; }
  HRESULT GetLocalMeshSettings(IQVCollection** settings) override { return E_NOTIMPL; }
  HRESULT GetOpenings(IQVCollection** openings) override { return E_NOTIMPL; }
  HRESULT GetToleranceRefLevel(int32_t* level) override { return E_NOTIMPL; }
  HRESULT GetToleranceCriterion(double* criterion) override { return E_NOTIMPL; }
  // An empty path after this call is merely the caller's own empty string, not an answer. The same
  // goes for the other methods that fill a std::wstring.
  HRESULT GetDocumentPath(std::wstring* path) override { return E_NOTIMPL; }
  HRESULT GetProjectFolder(std::wstring* path) override { return E_NOTIMPL; }
  HRESULT GetIntegerSettings(std::vector<int32_t>* values) override { return E_NOTIMPL; }
  HRESULT GetRunSettings(std::vector<double>* values) override { return E_NOTIMPL; }
  HRESULT GetRealSettings(std::vector<double>* values) override { return E_NOTIMPL; }
  HRESULT GetGeometryName(const std::wstring& idText, std::wstring* name) override { return E_NOTIMPL; }
  // This is where a NullGeometryDB, or a class derived from it, can be joined to a project: an
  // override writes the pointer and returns S_OK. By the usual COM rule it adds a reference for
  // the caller, who releases it later.
  HRESULT GetGeometryDatabase(IGeometryDB** database, int32_t* reserved) override { return E_NOTIMPL; }
  HRESULT GetRefineAllCells(int16_t* on) override { return E_NOTIMPL; }
  HRESULT GetAllCellsLevel(int32_t* level) override { return E_NOTIMPL; }
  HRESULT GetRefineFluidCells(int16_t* on) override { return E_NOTIMPL; }
  HRESULT GetFluidCellsLevel(int32_t* level) override { return E_NOTIMPL; }
  HRESULT GetRefinePartialCells(int16_t* on) override { return E_NOTIMPL; }
  HRESULT GetPartialCellsLevel(int32_t* level) override { return E_NOTIMPL; }
  HRESULT GetRefineSolidCells(int16_t* on) override { return E_NOTIMPL; }
  HRESULT GetSolidCellsLevel(int32_t* level) override { return E_NOTIMPL; }
  // Two outputs describe one result. An override that returns S_OK has to fill both so that they
  // agree, for a caller may trust the count when it reads the records.
  HRESULT GetSubdomainKeys(std::vector<uint8_t>* records, int32_t* count) override { return E_NOTIMPL; }
  HRESULT GetRunFlag(int16_t* on) override { return E_NOTIMPL; }
  HRESULT GetOptimizeThinWalls(int16_t* on) override { return E_NOTIMPL; }
  HRESULT GetControlPlanes(int32_t axis, SControlPlanes* planes) override { return E_NOTIMPL; }
  // The VARIANT outputs are neither initialized nor cleared, here and in the methods further down.
  // A caller that runs VariantClear on them afterwards must have run VariantInit before the call,
  // or it would clear random memory.
  HRESULT GetUnitSettings(VARIANT* codes, VARIANT* digits, VARIANT* names, VARIANT* siToUnit, VARIANT* unitToSi) override { return E_NOTIMPL; }
  HRESULT GetReferenceParams(IQVRefParams** object) override { return E_NOTIMPL; }
  HRESULT GetMaterialCondition(int32_t geometry, IQVMaterialCondition** condition) override { return E_NOTIMPL; }
  // A type of 0 returned with S_OK and this failure are different answers. A test that relies on a
  // particular type should state it in an override and not lean on the variable's start value.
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
  HRESULT GetModelObject(IQVModelObject** model) override { return E_NOTIMPL; }
  HRESULT GetModelText(std::wstring* text) override { return E_NOTIMPL; }
  HRESULT GetDefaultRadiativeSurface(std::wstring* name) override { return E_NOTIMPL; }
  HRESULT GetEquationGoals(IQVCollection** goals) override { return E_NOTIMPL; }
  HRESULT GetBoundaryConditions(VARIANT* conditions, VARIANT* surfaces) override { return E_NOTIMPL; }
  HRESULT GetSurfaceSources(VARIANT* sources, VARIANT* surfaces) override { return E_NOTIMPL; }
  HRESULT GetFans(VARIANT* fans, VARIANT* curveNames, VARIANT* surfacesA, VARIANT* surfacesB) override { return E_NOTIMPL; }
  HRESULT GetSurfaceGoals(VARIANT* goals, VARIANT* surfaces) override { return E_NOTIMPL; }
  HRESULT GetRadiationConditions(VARIANT* typeNames, VARIANT* conditions, VARIANT* defaultCondition, VARIANT* surfaces) override { return E_NOTIMPL; }
  HRESULT GetPlainGoals(VARIANT* goals) override { return E_NOTIMPL; }
  HRESULT GetSolidKeys(VARIANT* keys) override { return E_NOTIMPL; }
  HRESULT GetSolidIds(VARIANT* ids) override { return E_NOTIMPL; }
  HRESULT GetDefaultSolidKey(std::wstring* key) override { return E_NOTIMPL; }
  HRESULT GetInitialConditionItems(VARIANT* conditions, VARIANT* bodies) override { return E_NOTIMPL; }
  HRESULT GetVolumeSources(VARIANT* sources, VARIANT* bodies) override { return E_NOTIMPL; }
  HRESULT GetVolumeGoals(VARIANT* goals, VARIANT* bodies) override { return E_NOTIMPL; }
  HRESULT GetPorousMedia(VARIANT* features, VARIANT* materialNames, VARIANT* bodies) override { return E_NOTIMPL; }
  HRESULT GetTransferResultsFile(std::wstring* path) override { return E_NOTIMPL; }
  HRESULT GetDefaultExternalRadiativeSurface(std::wstring* name) override { return E_NOTIMPL; }
  HRESULT GetCoordinateSystem(const std::wstring& name, VARIANT* block) override { return E_NOTIMPL; }
  // Fails for every name alike, so it cannot stand for "no such item". A test of a missing name
  // needs an override that gives the answer its caller expects in that case.
  HRESULT GetNamedItem(const std::wstring& name, IUnknown** item) override { return E_NOTIMPL; }
  HRESULT GetGoalIndex(const std::wstring& name, int32_t* index) override { return E_NOTIMPL; }
  HRESULT GetThermalResistances(VARIANT* conditions, VARIANT* surfaces) override { return E_NOTIMPL; }
  HRESULT GetZoomConditions(VARIANT* conditions, VARIANT* surfaces) override { return E_NOTIMPL; }
  // One HRESULT covers the switch and all four dependencies. An override that only turns the
  // switch off should still set the pointers to null, so that callers can release them without
  // looking at the switch.
  HRESULT GetSolarRadiation(int16_t* on, IQVDependency** x, IQVDependency** y, IQVDependency** z, IQVDependency** flux) override { return E_NOTIMPL; }
  HRESULT GetSlot371Items(VARIANT* items) override { return E_NOTIMPL; }
  HRESULT GetSubdomainRecords(VARIANT* records, VARIANT* values, int32_t* count) override { return E_NOTIMPL; }
  HRESULT GetSlot380Flag(int16_t* on) override { return E_NOTIMPL; }
  HRESULT GetFluidRegions(VARIANT* regions) override { return E_NOTIMPL; }
  HRESULT GetPeltierDevices(VARIANT* devices) override { return E_NOTIMPL; }
};

// Follows the same pattern as NullProject: no state and no records, so a derived class brings its
// own data along with the methods that read it.
class NullGeometryDB : public qv::ComObject<IGeometryDB> {
 public:
  // Fails on the very first call. A loop that stops at any failure therefore sees an empty
  // database, while one that tells the end from an error sees an error. A test that feeds
  // geometries overrides this and chooses how the sequence ends.
  HRESULT GetNextGeometry(SGeometryRecord* record) override { return E_NOTIMPL; }
  HRESULT GetGeometry(int32_t index, SGeometryRecord* record) override { return E_NOTIMPL; }
  HRESULT GetReferenceFaceId(IModelFace* face, int32_t* id, int16_t* valid) override { return E_NOTIMPL; }
  HRESULT GetReferenceFaces(IModelFace* face, std::vector<IModelFace*>* referenceFaces, int16_t* flag) override { return E_NOTIMPL; }
  HRESULT GetFaceTriangles(IModelFace* face, SFaceTriangles* triangles) override { return E_NOTIMPL; }
  // Success is reported twice, by the HRESULT and through ok. An override that returns S_OK has to
  // write ok as well, or the caller reads whatever it held before.
  HRESULT Serialize(int32_t save, int16_t* ok) override { return E_NOTIMPL; }
  HRESULT Initialize(IMonitor* monitor, int16_t runMode) override { return E_NOTIMPL; }
  HRESULT GetGeometryCount(int32_t* count) override { return E_NOTIMPL; }
  HRESULT GetFaceList(std::vector<IModelFace*>* faces) override { return E_NOTIMPL; }
  HRESULT NeedsSerializing(int16_t* changed) override { return E_NOTIMPL; }
  HRESULT GetReferenceFaceGeometry(int32_t referenceFaceId, int32_t* geometry) override { return E_NOTIMPL; }
  // As found stays unwritten, this is a failure and not the answer "no faces of that name"; the
  // latter needs an override that writes 0 to found.
  HRESULT GetNamedFaces(const std::wstring& name, VARIANT* faces, int16_t* found) override { return E_NOTIMPL; }
};

}  // namespace qvtest
