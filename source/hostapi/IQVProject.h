// The main add-in's project object, through which the solver and the mesh
// generator read the project. IID {7197CC3F-1029-4C78-A279-C9AACBC0BF7D}.
// Each method is commented with its slot number; no code depends on a vtable
// position.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/unknwn.h"

// {7197CC3F-1029-4C78-A279-C9AACBC0BF7D}
inline constexpr IID IID_IQVProject = {0x7197CC3F, 0x1029, 0x4C78,
                                       {0xA2, 0x79, 0xC9, 0xAA, 0xCB, 0xC0, 0xBF, 0x7D}};

struct IMonitor;
struct IGeometryDB;
struct IGeometryService;
struct IRayService;
struct IQVCollection;
struct IQVRefParams;
struct IQVMaterialCondition;
struct VARIANT;
struct IQVInitialConditions;
struct IQVModelObject;
struct IQVDependency;
struct IQVMaterialsBrowser;

// Control planes of one axis (slot 420): n plane coordinates and, for the
// n - 1 intervals between neighbouring planes, the requested cell count, the
// ratio and the fixed switch. n is 0 when the axis has no planes.
struct SControlPlanes {
  std::vector<double> planes;
  std::vector<int32_t> cellCounts;
  std::vector<double> ratios;
  std::vector<uint8_t> fixed;
};

// Run outcome and host-thread job codes of slot 107.
inline constexpr int32_t QV_STATE_CAPTURE_FAILED = 0;
inline constexpr int32_t QV_STATE_CAPTURE_DONE = 1;
inline constexpr int32_t QV_STATE_SOLVER_FAILED = 2;
inline constexpr int32_t QV_STATE_SOLVER_DONE = 3;
inline constexpr int32_t QV_JOB_CONSTRUCT_BODY = 12;
inline constexpr int32_t QV_JOB_COLLECT_FACE_TRIANGLES = 15;

struct IQVProject : IUnknown {
  // --- slots used by the host channel and calculation control ---
  // slot 274: the monitor object; the caller queries it for IMonitor and
  // releases it. S_OK with null when the project has no monitor.
  virtual HRESULT GetMonitorObject(IUnknown** monitor) = 0;
  // slot 275: a pass of preview pictures begins.
  virtual HRESULT PreviewBegin() = 0;
  // slot 276: the run ends (called before the monitor's RunEnd).
  virtual HRESULT RunEnd() = 0;
  // slot 278: nonzero while preview pictures are requested.
  virtual HRESULT HasPreviewRequests(int32_t* pending) = 0;
  // slot 279: rewinds the enumeration of the preview requests.
  virtual HRESULT RewindPreviewRequests() = 0;
  // slot 280: the next 272-byte picture request record; empty when none is left.
  virtual HRESULT NextPreviewRequest(std::vector<uint8_t>* request) = 0;
  // slot 281: the id of the picture asked for with control code 7.
  virtual HRESULT GetRequestedPicture(int32_t* picture) = 0;
  // slot 295: the preview geometry of the view whose 128-byte key is given.
  virtual HRESULT GetPreviewGeometry(const std::vector<uint8_t>& key, IUnknown** geometry) = 0;

  // --- slots used by model intake, mesh capture and the mesh core ---
  // Booleans are 16-bit, nonzero for true. S_OK on success.

  // slot 64: the plane setting: 0 for a three-dimensional task, 1, 2 or 3
  // for a two-dimensional one whose flat direction is x, y or z.
  virtual HRESULT GetPlaneSetting(int32_t* axis) = 0;
  // slot 80: the geometry service (tessellation, face point sets).
  virtual HRESULT GetGeometryService(IGeometryService** service) = 0;
  // slot 101: one switch of the project that its readers know under
  // different names: the mesh generator's thin-walls permission (it decides
  // how I[8] is rewritten), the solver's IntermediateResults ("write
  // intermediate results files") and its support mode flag handed to the
  // results library. The project keeps one switch ("thinWallsPermission"
  // of the mesh settings) and answers every reader from it.
  virtual HRESULT GetThinWallsPermission(int16_t* on) = 0;
  // slot 107: the state method: run outcomes (QV_STATE_*) and host-thread
  // jobs (QV_JOB_*).
  virtual HRESULT SetState(int32_t state) = 0;
  // slot 111: the ray-intersection service.
  virtual HRESULT GetRayService(IRayService** service) = 0;

  // Global mesh settings.
  virtual HRESULT GetCaptureLevel(int32_t* level) = 0;               // slot 121
  virtual HRESULT GetTriangulationLevel(int32_t* level) = 0;         // slot 123
  virtual HRESULT GetTriangulationCriterion(double* criterion) = 0;  // slot 125
  virtual HRESULT GetChannelRefinement(int16_t* on) = 0;             // slot 129
  virtual HRESULT GetChannelCellsPerChannel(int32_t* cells) = 0;     // slot 131
  virtual HRESULT GetChannelLevel(int32_t* level) = 0;               // slot 133
  virtual HRESULT GetChannelMinHeightOn(int16_t* on) = 0;            // slot 135
  virtual HRESULT GetChannelMinHeight(double* height) = 0;           // slot 137
  virtual HRESULT GetChannelMaxHeightOn(int16_t* on) = 0;            // slot 139
  virtual HRESULT GetChannelMaxHeight(double* height) = 0;           // slot 141
  // slot 148: the local mesh settings (ILocalMeshSetting items).
  virtual HRESULT GetLocalMeshSettings(IQVCollection** settings) = 0;
  // slot 165: the openings (IModelFace items).
  virtual HRESULT GetOpenings(IQVCollection** openings) = 0;
  virtual HRESULT GetToleranceRefLevel(int32_t* level) = 0;          // slot 247
  virtual HRESULT GetToleranceCriterion(double* criterion) = 0;      // slot 249
  // slot 257: full path of the model document.
  virtual HRESULT GetDocumentPath(std::wstring* path) = 0;
  // The project's folder in stored form (the folder of the results
  // depository). The add-in reaches it through the chain of methods 80, 91
  // and 7, whose first number collides with slot 80 here, so it is named.
  virtual HRESULT GetProjectFolder(std::wstring* path) = 0;
  // slot 271: the integer settings I (100 values).
  virtual HRESULT GetIntegerSettings(std::vector<int32_t>* values) = 0;
  // slot 272: the run settings D (100 doubles; 0 to 5 the computational
  // domain x min, x max, y min, y max, z min, z max).
  virtual HRESULT GetRunSettings(std::vector<double>* values) = 0;
  // slot 273: the real settings a (320 doubles).
  virtual HRESULT GetRealSettings(std::vector<double>* values) = 0;
  // slot 294: the display name of a geometry, given its identifier as GUID
  // text "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
  virtual HRESULT GetGeometryName(const std::wstring& idText, std::wstring* name) = 0;
  // slot 328: the geometry database; `reserved` is set to 0.
  virtual HRESULT GetGeometryDatabase(IGeometryDB** database, int32_t* reserved) = 0;
  virtual HRESULT GetRefineAllCells(int16_t* on) = 0;                // slot 343
  virtual HRESULT GetAllCellsLevel(int32_t* level) = 0;              // slot 345
  virtual HRESULT GetRefineFluidCells(int16_t* on) = 0;              // slot 347
  virtual HRESULT GetFluidCellsLevel(int32_t* level) = 0;            // slot 349
  virtual HRESULT GetRefinePartialCells(int16_t* on) = 0;            // slot 351
  virtual HRESULT GetPartialCellsLevel(int32_t* level) = 0;          // slot 353
  virtual HRESULT GetRefineSolidCells(int16_t* on) = 0;              // slot 355
  virtual HRESULT GetSolidCellsLevel(int32_t* level) = 0;            // slot 357
  // slot 372: the keys of the fluid subdomains the project defines, 16
  // bytes each (the region's four-word key); `count` records in `records`.
  virtual HRESULT GetSubdomainKeys(std::vector<uint8_t>* records, int32_t* count) = 0;
  // slot 385: the run-mode flag: nonzero when the run converts stored
  // results rather than calculating.
  virtual HRESULT GetRunFlag(int16_t* on) = 0;
  // slot 411: "Optimize thin walls resolution".
  virtual HRESULT GetOptimizeThinWalls(int16_t* on) = 0;
  // slot 420: the control planes of an axis (0, 1, 2 for x, y, z).
  virtual HRESULT GetControlPlanes(int32_t axis, SControlPlanes* planes) = 0;

  // --- units and reference values ---
  // slot 362: the unit settings as five variants: the unit codes and the
  // digits (VT_ARRAY | VT_I4, 100 each) and the unit names, SI-to-unit and
  // unit-to-SI formula texts (VT_ARRAY | VT_BSTR, 100 each). The caller
  // clears the variants.
  virtual HRESULT GetUnitSettings(VARIANT* codes, VARIANT* digits, VARIANT* names,
                                  VARIANT* siToUnit, VARIANT* unitToSi) = 0;
  // The reference-parameter object; S_OK with null when the project has none.
  virtual HRESULT GetReferenceParams(IQVRefParams** object) = 0;
  // slot 402: the material condition of geometry `geometry` (anisotropic
  // directions); null when the geometry has none.
  virtual HRESULT GetMaterialCondition(int32_t geometry, IQVMaterialCondition** condition) = 0;

  // --- the solver's run header and run configuration ---
  // Booleans are 16-bit, nonzero for true.
  // slot 10: 0 external, 1 internal, 2 external with void internal space.
  virtual HRESULT GetProblemType(int32_t* type) = 0;
  virtual HRESULT GetTransient(int16_t* on) = 0;                     // slot 11
  virtual HRESULT GetGravitation(int16_t* on) = 0;                   // slot 13
  virtual HRESULT GetMinimumGapSize(double* size) = 0;               // slot 20
  virtual HRESULT GetGapSizeManual(int16_t* on) = 0;                 // slot 22
  // slot 24: the result resolution less one.
  virtual HRESULT GetResultResolution(int32_t* level) = 0;
  // slot 37: the project's initial conditions; the caller releases it.
  virtual HRESULT GetInitialConditions(IQVInitialConditions** conditions) = 0;
  // slot 38: 0 gas, 100 liquid.
  virtual HRESULT GetFluidType(int32_t* type) = 0;
  // slot 40: heat transfer (conduction in solids) 0 off, 1 on.
  virtual HRESULT GetHeatTransfer(int32_t* on) = 0;
  virtual HRESULT GetCompressibility(int16_t* on) = 0;               // slot 47
  virtual HRESULT GetFluidCount(int32_t* count) = 0;                 // slot 49
  // slot 58: -1 laminar flow only, 1 laminar and turbulent.
  virtual HRESULT GetLaminarFlow(int32_t* mode) = 0;
  virtual HRESULT GetExcludeCavities(int16_t* on) = 0;               // slot 60
  virtual HRESULT GetMinimumWallThickness(double* thickness) = 0;    // slot 70
  virtual HRESULT GetWallThicknessManual(int16_t* on) = 0;           // slot 72
  virtual HRESULT GetManualRefinement(int16_t* on) = 0;              // slot 83
  virtual HRESULT GetAdvancedChannelRefinement(int16_t* on) = 0;     // slot 85
  virtual HRESULT GetSolidRefinement(int16_t* on) = 0;               // slot 87
  virtual HRESULT GetAutomaticCompletion(int16_t* on) = 0;           // slot 102
  virtual HRESULT GetAPD(int16_t* on) = 0;                           // slot 104
  virtual HRESULT GetRadiation(int16_t* on) = 0;                     // slot 179
  // slot 207: the model configuration's name.
  virtual HRESULT GetConfigurationName(std::wstring* name) = 0;
  // slot 233: rotation mode 0 none, 1 global rotating frame, 2 local regions.
  virtual HRESULT GetRotationMode(int32_t* mode) = 0;
  virtual HRESULT GetSolidCount(int32_t* count) = 0;                 // slot 251
  // slot 386: the results file that a detached run converts.
  virtual HRESULT GetConvertedResultsPath(std::wstring* path) = 0;
  // slot 392: true when the host asks the solver to let go of every
  // interface it holds.
  virtual HRESULT GetDropInterfacesRequest(int16_t* drop) = 0;
  // slot 320: the engineering (substance) database object; the caller
  // queries it and releases it.
  virtual HRESULT GetEngineeringDatabase(IUnknown** database) = 0;
  // slot 256: the identifiers of the project's fluid substances.
  virtual HRESULT GetSubstanceIds(std::vector<std::wstring>* ids) = 0;
  // slot 382: the project's flag of the substance with the identifier.
  virtual HRESULT GetSubstanceFlag(const std::wstring& id, int16_t* flag) = 0;
  // slot 403: nonzero puts the humid-air substance first in the list.
  virtual HRESULT GetLeadingSubstanceSwitch(int32_t* on) = 0;
  // slot 408: true adds the humid-air substance when the list lacks it.
  virtual HRESULT GetEnsureSubstanceSwitch(int16_t* on) = 0;
  // slot 91: asked before the solver writes a results file of about `bytes`
  // bytes; *consent 0 declines the store. A project that does not answer
  // leaves *consent as the caller set it.
  virtual HRESULT ConfirmResultsSize(int32_t bytes, int16_t* consent) {
    (void)bytes;
    (void)consent;
    return E_NOTIMPL;
  }

  // The marked faces of the computational domain: bit k for face k in
  // the box order x-min, x-max, y-min, y-max, z-min, z-max. A project that
  // does not answer marks none.
  virtual HRESULT GetDomainFaceMask(int32_t* mask) {
    (void)mask;
    return E_NOTIMPL;
  }

  // slot 269: the body objects of the porous media (VT_ARRAY | VT_UNKNOWN);
  // VT_EMPTY when the project has none. The caller clears the VARIANT.
  virtual HRESULT GetPorousBodies(VARIANT* bodies) {
    (void)bodies;
    return E_NOTIMPL;
  }

  // --- the run intake's condition lists ---
  // Each list slot fills VARIANTs with arrays of item interfaces
  // (VT_ARRAY | VT_UNKNOWN) or of names (VT_ARRAY | VT_BSTR); a VARIANT
  // left VT_EMPTY means that the project has no such items. The caller
  // clears the VARIANTs.
  // slot 80 of the intake's view: the model object (its slot 91 gives the
  // model details); S_OK with null when there is none.
  virtual HRESULT GetModelObject(IQVModelObject** model) = 0;
  // slot 155: the third text stored with every results file.
  virtual HRESULT GetModelText(std::wstring* text) = 0;
  // slot 184: the name of the default radiative surface.
  virtual HRESULT GetDefaultRadiativeSurface(std::wstring* name) = 0;
  // slot 252: the equation goals (IQVEquationGoalItem items); null: none.
  virtual HRESULT GetEquationGoals(IQVCollection** goals) = 0;
  // slot 255: boundary conditions and their surfaces (IQVProjectItem).
  virtual HRESULT GetBoundaryConditions(VARIANT* conditions, VARIANT* surfaces) = 0;
  // slot 258: surface sources and their surfaces.
  virtual HRESULT GetSurfaceSources(VARIANT* sources, VARIANT* surfaces) = 0;
  // slot 259: fans, the names of their curves, surfaces of side A and B.
  virtual HRESULT GetFans(VARIANT* fans, VARIANT* curveNames, VARIANT* surfacesA, VARIANT* surfacesB) = 0;
  // slot 260: surface goals and their surfaces.
  virtual HRESULT GetSurfaceGoals(VARIANT* goals, VARIANT* surfaces) = 0;
  // slot 261: radiative surface type names, radiation conditions, the
  // default condition, radiation surfaces.
  virtual HRESULT GetRadiationConditions(VARIANT* typeNames, VARIANT* conditions, VARIANT* defaultCondition,
                                         VARIANT* surfaces) = 0;
  // slot 262: goals without geometry.
  virtual HRESULT GetPlainGoals(VARIANT* goals) = 0;
  // slot 263: the keys of the project's solids (VT_ARRAY | VT_BSTR).
  virtual HRESULT GetSolidKeys(VARIANT* keys) = 0;
  // slot 270: the identifier strings of the same solids, in the same order
  // (VT_ARRAY | VT_BSTR; the 36-character form of a GUID).
  virtual HRESULT GetSolidIds(VARIANT* ids) = 0;
  // slot 46 of the intake's view: the key of the default solid.
  virtual HRESULT GetDefaultSolidKey(std::wstring* key) = 0;
  // slot 264: volume initial conditions and their body lists.
  virtual HRESULT GetInitialConditionItems(VARIANT* conditions, VARIANT* bodies) = 0;
  // slot 265: volume sources and their body lists.
  virtual HRESULT GetVolumeSources(VARIANT* sources, VARIANT* bodies) = 0;
  // slot 266: volume goals and their body lists.
  virtual HRESULT GetVolumeGoals(VARIANT* goals, VARIANT* bodies) = 0;
  // slot 267: porous features, the names of their materials, body lists.
  virtual HRESULT GetPorousMedia(VARIANT* features, VARIANT* materialNames, VARIANT* bodies) = 0;
  // slot 268: the file of results to transfer; empty when none.
  virtual HRESULT GetTransferResultsFile(std::wstring* path) = 0;
  // slot 296: the name of the default external radiative surface.
  virtual HRESULT GetDefaultExternalRadiativeSurface(std::wstring* name) = 0;
  // slot 299: the coordinate block of the named coordinate system: a
  // VT_ARRAY | VT_R8 of 16 doubles (3x3 rotation row-major, origin, four
  // further values).
  virtual HRESULT GetCoordinateSystem(const std::wstring& name, VARIANT* block) = 0;
  // slot 301: the item of the model with the name; S_OK with null if none.
  virtual HRESULT GetNamedItem(const std::wstring& name, IUnknown** item) = 0;
  // slot 302: the index of a goal's target by its second name.
  virtual HRESULT GetGoalIndex(const std::wstring& name, int32_t* index) = 0;
  // slot 333: thermal resistances and their surfaces.
  virtual HRESULT GetThermalResistances(VARIANT* conditions, VARIANT* surfaces) = 0;
  // slot 334: zoom conditions and their surfaces.
  virtual HRESULT GetZoomConditions(VARIANT* conditions, VARIANT* surfaces) = 0;
  // slot 363: the solar flag, the sun direction (three dependency
  // objects) and the solar flux; the caller releases the objects.
  virtual HRESULT GetSolarRadiation(int16_t* on, IQVDependency** x, IQVDependency** y, IQVDependency** z,
                                    IQVDependency** flux) = 0;
  // slot 371: the items of slot 371.
  virtual HRESULT GetSlot371Items(VARIANT* items) = 0;
  // slot 372 of the intake's view: n records of four words and 7 n doubles.
  virtual HRESULT GetSubdomainRecords(VARIANT* records, VARIANT* values, int32_t* count) = 0;
  // slot 380: false sets the default radiation condition's parameter 402 to 0.
  virtual HRESULT GetSlot380Flag(int16_t* on) = 0;
  // slot 387: fluid regions.
  virtual HRESULT GetFluidRegions(VARIANT* regions) = 0;
  // slot 410: Peltier devices.
  virtual HRESULT GetPeltierDevices(VARIANT* devices) = 0;
  // slot 393: the ids of the fluid/fluid features, the features whose
  // model faces part two fluid regions (VT_ARRAY | VT_I4; the faces
  // database's slot 10 gives their faces). A project that has none
  // answers E_NOTIMPL and leaves `ids` as it is.
  virtual HRESULT GetFluidFluidFeatureIds(VARIANT* ids) {
    (void)ids;
    return E_NOTIMPL;
  }

  // --- goals and the manual time step; a project without them answers as
  // these defaults do ---
  // slot 230: the manual-time-step switch.
  virtual HRESULT GetManualTimeStep(int16_t* on) {
    if (on == nullptr) return E_POINTER;
    *on = 0;
    return S_OK;
  }
  // slot 339: the object that an equation goal's name in braces stands
  // for (the caller releases it); null when the project knows no such name.
  virtual HRESULT GetGoalLinkedObject(BSTR name, IQVDependency** object) {
    (void)name;
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    return S_OK;
  }
  // slot 340: a data object by identifier (1077: the manual time step's
  // description); the caller releases it; null when there is none.
  virtual HRESULT GetDataObject(int32_t identifier, IQVDependency** object) {
    (void)identifier;
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    return S_OK;
  }
  // --- unit conversions of the project; a project without them keeps
  // values as they are ---
  // slot 171: the SI value of a unit quantity (0..99, the slots of slot
  // 362) converted in place to the project's unit of that quantity.
  virtual HRESULT SiToProjectUnits(int32_t quantity, double* value) {
    (void)quantity;
    return value == nullptr ? E_POINTER : S_OK;
  }
  // slot 174: a value in the project's unit of a unit quantity converted in
  // place to SI.
  virtual HRESULT ProjectUnitsToSi(int32_t quantity, double* value) {
    (void)quantity;
    return value == nullptr ? E_POINTER : S_OK;
  }
  // slot 170: the SI value of a text typed in the project's unit of the
  // quantity (a unit name may follow the number); *parsed 0 when the text
  // is no value.
  virtual HRESULT ParseProjectValue(int32_t quantity, BSTR text, double* siValue, int16_t* parsed) {
    (void)quantity;
    (void)text;
    if (siValue == nullptr || parsed == nullptr) return E_POINTER;
    *parsed = 0;
    return E_NOTIMPL;
  }
  // slot 172: the project's own text of an SI value (a new BSTR for the
  // caller); *done 0 when it gave none.
  virtual HRESULT FormatProjectValue(int32_t quantity, double siValue, BSTR* text, int16_t* done) {
    (void)quantity;
    (void)siValue;
    if (text == nullptr || done == nullptr) return E_POINTER;
    *text = nullptr;
    *done = 0;
    return E_NOTIMPL;
  }
  // slot 175: the number of decimals the project shows for the quantity.
  virtual HRESULT GetUnitPrecision(int32_t quantity, int32_t* digits) {
    (void)quantity;
    if (digits == nullptr) return E_POINTER;
    *digits = 0;
    return E_NOTIMPL;
  }
  // slot 178: the name of the project's unit of the quantity (a new BSTR).
  virtual HRESULT GetProjectUnitName(int32_t quantity, BSTR* name) {
    (void)quantity;
    if (name == nullptr) return E_POINTER;
    *name = nullptr;
    return E_NOTIMPL;
  }
  // --- the particle study's face groups ---
  // Slot 10 of the interface derived from the project interface (its
  // number collides with slot 10 here, so it is named): the model face ids
  // (1-based, as the model numbers them) of the face group whose key is
  // given. E_INVALIDARG when the project cannot resolve the key; E_NOTIMPL
  // from a project without face groups.
  virtual HRESULT GetFaceGroupFaces(const std::wstring& key, std::vector<int32_t>* faceIds) {
    (void)key;
    (void)faceIds;
    return E_NOTIMPL;
  }

  // --- what the post document asks while no results are loaded; a
  // project without them answers E_NOTIMPL ---
  // slot 397: a call whose arguments and result are the project's own;
  // the post document passes its caller's arguments through unchanged.
  virtual HRESULT ProjectCall397(VARIANT* arguments, LONG count) {
    (void)arguments;
    (void)count;
    return E_NOTIMPL;
  }
  // slot 34: the gravity vector (three doubles).
  virtual HRESULT GetGravityVector(double* vector) {
    (void)vector;
    return E_NOTIMPL;
  }

  // --- what the post-processor's plot geometry reads; a project without
  // them answers E_NOTIMPL, which the readers take as "none" ---
  // slot 77: the model box (`which` 0) or the computational domain
  // (`which` 1): a VT_ARRAY | VT_R8 of six doubles, minimum x, y, z, then
  // maximum x, y, z. The caller clears the VARIANT.
  virtual HRESULT GetBox(int32_t which, VARIANT* box) {
    (void)which;
    (void)box;
    return E_NOTIMPL;
  }
  // Nonzero when the analysis has a fluid region, porous media, or solids
  // in which heat is conducted.
  virtual HRESULT GetFluidRegionFlag(int16_t* on) { return NoFlag(on); }
  virtual HRESULT GetPorousRegionFlag(int16_t* on) { return NoFlag(on); }
  virtual HRESULT GetSolidRegionFlag(int16_t* on) { return NoFlag(on); }
  // The reference length of the model (its absolute value is used).
  virtual HRESULT GetReferenceLength(double* length) {
    (void)length;
    return E_NOTIMPL;
  }
  // True (nonzero) in *excluded when the component or body of that name is left out
  // of the analysis.
  virtual HRESULT IsExcluded(BSTR name, int16_t* excluded) {
    (void)name;
    (void)excluded;
    return E_NOTIMPL;
  }
  // The host entity (a face or a body) an identifier stands for, or null;
  // one reference for the caller.
  virtual HRESULT ResolveIdentifier(BSTR id, IUnknown** entity) {
    (void)id;
    if (entity != nullptr) *entity = nullptr;
    return E_NOTIMPL;
  }
  // The bodies the project lists separately (IHostBody items, from 1).
  virtual HRESULT GetListedBodies(IQVCollection** bodies) {
    if (bodies != nullptr) *bodies = nullptr;
    return E_NOTIMPL;
  }
  // Condition collection `which` (1 the boundary conditions, 2 the
  // sources), items from 1, each answering IQVFaceCondition.
  virtual HRESULT GetConditionCollection(int32_t which, IQVCollection** conditions) {
    (void)which;
    if (conditions != nullptr) *conditions = nullptr;
    return E_NOTIMPL;
  }
  // The bodies (IHostBody, VT_ARRAY | VT_UNKNOWN, each once) of the faces
  // whose identifiers `faceIds` lists (VT_ARRAY | VT_BSTR); VT_EMPTY for
  // none. The caller clears `bodies`.
  virtual HRESULT GetPostBodies(const VARIANT* faceIds, VARIANT* bodies) {
    (void)faceIds;
    (void)bodies;
    return E_NOTIMPL;
  }
  // The body service (IQVBodyService) that the renewal of face attributes
  // asks; one reference for the caller.
  virtual HRESULT GetBodyService(IUnknown** service) {
    if (service != nullptr) *service = nullptr;
    return E_NOTIMPL;
  }
  // slot 154: the project's flag that the loaded results keep as real
  // setting 111.
  virtual HRESULT GetFlag154(int16_t* on) {
    (void)on;
    return E_NOTIMPL;
  }
  // slot 283: nonzero when the analysis has no flow (heat conduction in
  // solids only): flow trajectories and particle studies are then
  // unavailable; the loaded results keep it as solver setting 88.
  virtual HRESULT GetFlag283(int16_t* on) {
    (void)on;
    return E_NOTIMPL;
  }
  // slot 95: the materials browser; the caller releases it.
  virtual HRESULT GetMaterialsBrowser(IQVMaterialsBrowser** browser) {
    if (browser != nullptr) *browser = nullptr;
    return E_NOTIMPL;
  }
  // slot 164: the material chosen for the caller's item `arg`.
  virtual HRESULT SetMaterial(int32_t arg, BSTR name) {
    (void)arg;
    (void)name;
    return E_NOTIMPL;
  }
  // ---- plot references from the host selection ----
  // slot 67: prepares the selection for a plot on surfaces (no arguments;
  // the post-processor does not read the answer).
  virtual HRESULT PrepareSurfaceSelection() { return E_NOTIMPL; }
  // slot 317: the project's identifier of a selected entity (a new BSTR);
  // S_FALSE with null when the project gives none.
  virtual HRESULT GetEntityIdentifier(IUnknown* entity, BSTR* id) {
    (void)entity;
    if (id != nullptr) *id = nullptr;
    return E_NOTIMPL;
  }
  // ---- the feature context menus ----
  // slot 216: the host's current selection as a collection object
  // (answering IPostItemCollection, whose count is the number of selected
  // items); one reference for the caller.
  virtual HRESULT GetSelectedItems(IUnknown** selection) {
    if (selection != nullptr) *selection = nullptr;
    return E_NOTIMPL;
  }
  // ---- goals: what the goals workbook and the goals dialog ask; a
  // project without them answers E_NOTIMPL ----
  // slots 190, 191, 192 and 193 (`slot` names which): the four goal
  // collections of the project, items from 1 answering IQVGoalItem; one
  // reference for the caller; null for an empty collection.
  virtual HRESULT GetGoalCollection(int32_t slot, IQVCollection** goals) {
    (void)slot;
    if (goals != nullptr) *goals = nullptr;
    return E_NOTIMPL;
  }
  // slot 314: the name of the quantity of a goal kind (the goal record's
  // word 0, the goal item's slot 21).
  virtual HRESULT GetGoalKindName(int32_t kind, std::wstring* name) {
    (void)kind;
    if (name != nullptr) name->clear();
    return E_NOTIMPL;
  }
  // slot 253: the project's index of the goal of that identifier (the goal
  // item's slot 8); -1 when the project has none of that identifier.
  virtual HRESULT GetGoalIndexOf(const std::wstring& identifier, int32_t* index) {
    (void)identifier;
    if (index != nullptr) *index = -1;
    return E_NOTIMPL;
  }

 private:
  static HRESULT NoFlag(int16_t* on) {
    if (on != nullptr) *on = 0;
    return E_NOTIMPL;
  }
};

// The materials browser of project slot 95: the user picks a material of
// a category, starting at the current name.
// {2B6E4F10-7C3A-4D85-9E61-0A4B8C2D5F73}
inline constexpr IID IID_IQVMaterialsBrowser = {0x2B6E4F10, 0x7C3A, 0x4D85,
                                                {0x9E, 0x61, 0x0A, 0x4B, 0x8C, 0x2D, 0x5F, 0x73}};
struct IQVMaterialsBrowser : IUnknown {
  // The chosen name (new BSTR), its type (4: an item of the engineering
  // database) and whether the user accepted.
  virtual HRESULT Browse(int32_t category, BSTR current, BSTR* chosen, int32_t* type, int16_t* accepted) = 0;
};

// A condition or source of the project as the plot geometry reads it:
// whether it is enabled and the identifiers of its faces (each resolved by
// the project's ResolveIdentifier). The items of the project's condition
// collections are objects of their own, not the condition items that the
// solver reads, so they answer an interface of their own: under the
// condition items' identifier ({B24ED7DD-...}) a caller would reach this
// vtable where it expects the solver's. {25F6F77B-928A-4BE2-90EB-CC931FE800E3}
inline constexpr IID IID_IQVFaceCondition = {0x25F6F77B, 0x928A, 0x4BE2,
                                             {0x90, 0xEB, 0xCC, 0x93, 0x1F, 0xE8, 0x00, 0xE3}};

struct IQVFaceCondition : IUnknown {
  virtual HRESULT GetEnabled(int16_t* enabled) = 0;
  // VT_ARRAY | VT_BSTR; the caller clears the VARIANT.
  virtual HRESULT GetFaceReferences(VARIANT* ids) = 0;
};

// The body service of the project: the bodies of faces by identifier, as
// IQVProject::GetPostBodies answers. {5E0B7C2A-4D19-4F8E-9B3C-2A61D7E48F05}
inline constexpr IID IID_IQVBodyService = {0x5E0B7C2A, 0x4D19, 0x4F8E,
                                           {0x9B, 0x3C, 0x2A, 0x61, 0xD7, 0xE4, 0x8F, 0x05}};

struct IQVBodyService : IUnknown {
  virtual HRESULT GetPostBodies(const VARIANT* faceIds, VARIANT* bodies) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVFaceCondition> = IID_IQVFaceCondition;
template <>
inline constexpr const IID& qv::InterfaceId<IQVBodyService> = IID_IQVBodyService;

// The project's initial conditions (project slot 37).
// {3C1E6A52-8F0D-4B7E-9A43-5D2B7C61E0F4}
inline constexpr IID IID_IQVInitialConditions = {0x3C1E6A52, 0x8F0D, 0x4B7E,
                                                 {0x9A, 0x43, 0x5D, 0x2B, 0x7C, 0x61, 0xE0, 0xF4}};

struct IQVInitialConditions : IUnknown {
  // slot 42: the default wall condition: 0 adiabatic, 100 temperature,
  // 200 total heat flow, 300 specific heat flow.
  virtual HRESULT GetDefaultWallCondition(int32_t* kind) = 0;
  // Slot 24 with a parameter id, then the parameter's slot 15: the value
  // of the parameter (600 the wall roughness).
  virtual HRESULT GetParameterValue(int32_t id, double* value) = 0;
  // Slot 24: parameter `id` (qualified by a substance name for id 300) as
  // the add-in's dependency object; S_OK with null when the project has no
  // such parameter. One reference for the caller.
  virtual HRESULT GetParameter(int32_t id, const std::wstring& qualifier, IQVDependency** parameter) = 0;
  // Slot 22: false adds the rotating frame's velocity to the default state.
  virtual HRESULT GetSlot22Flag(int16_t* flag) = 0;
  // Slot 25: the gravity term joins the pressure of the initial state.
  virtual HRESULT GetSlot25Flag(int16_t* flag) = 0;
  // Slot 30: the axis (0 x, 1 y, 2 z) of radius and angle arguments.
  virtual HRESULT GetAxis(int32_t* axis) = 0;
  virtual HRESULT GetSlot32Value(int32_t* value) = 0;  // slot 32
  // Slot 37: the choice among the parameters of group `id` (0
  // thermodynamic, 100 velocity, 200 turbulence).
  virtual HRESULT GetChoice(int32_t id, int32_t* choice) = 0;
  // Slot 44: the wall condition when heat conduction in solids is on
  // (codes of slot 42, and 400 for a heat transfer coefficient).
  virtual HRESULT GetSolidWallCondition(int32_t* kind) = 0;
  virtual HRESULT GetSlot46Flag(int32_t* flag) = 0;  // slot 46
  // Slots 57 and 59, given the project: the cavitation and extra-species
  // switches of fluid outside every fluid region.
  virtual HRESULT GetCavitation(IUnknown* project, int16_t* on) = 0;
  virtual HRESULT GetExtraSpecies(IUnknown* project, int16_t* on) = 0;
  // Slot 24 with id 999: the initial field's results file; empty when the
  // run starts from the parameters.
  virtual HRESULT GetInitialFieldFile(std::wstring* path) = 0;
};

// The model object of project slot 80 (the run intake's view).
// {5B7E2C14-3A9D-4F61-8C20-7D1E9B4A6C33}
inline constexpr IID IID_IQVModelObject = {0x5B7E2C14, 0x3A9D, 0x4F61, {0x8C, 0x20, 0x7D, 0x1E, 0x9B, 0x4A, 0x6C, 0x33}};

struct IQVModelObject : IUnknown {
  // slot 91: the model's details; S_OK with null when there are none.
  virtual HRESULT GetDetails(IQVModelObject** details) = 0;
  virtual HRESULT GetFirstText(std::wstring* text) = 0;   // slot 9 of the details
  virtual HRESULT GetSecondText(std::wstring* text) = 0;  // slot 11 of the details
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVModelObject> = IID_IQVModelObject;

template <>
inline constexpr const IID& qv::InterfaceId<IQVInitialConditions> = IID_IQVInitialConditions;

template <>
inline constexpr const IID& qv::InterfaceId<IQVMaterialsBrowser> = IID_IQVMaterialsBrowser;
