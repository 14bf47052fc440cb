// The post-processor's binding of the results library. The library keeps
// its loaded field in module-wide state, so every post document owns a
// private instance: the link copies libfieldviewer.so from the bin folder
// into this process's private temporary folder as "~FIELD" + the smallest
// free number + ".tmp" (created exclusively), loads the copy, resolves the
// 73 exports of its binding table in order, initialises the library and
// hands it the processor count. A link is never shared between documents;
// deleting it unloads the library and deletes the copy.
//
// The accessors read the loaded field's settings (int setting i: entry i
// of get_I_arr, double setting i: entry i of get_a_arr). Flags are 16-bit
// booleans. Every accessor checks its out pointers (E_POINTER) and answers
// E_FAIL when an export it needs is unresolved, so that a link that failed
// to bind never calls through a null entry.
#pragma once

#include <cstdint>
#include <string>

#include "common/geometry/c_tmp_dll.h"
#include "platform/win/wintypes.h"
#include "viewer/fieldviewer_api.h"

struct FPAR_LIST;
struct FPAR_RESULTS;
struct SRefinementRow;
struct SRecord141;
struct SSubdomainSettings;

extern "C" {
using PFN_get_v_flt_arr_2 = int32_t (*)(double* out);
using PFN_get_MESH_DIM = int32_t (*)(int32_t* nx, int32_t* ny, int32_t* nz);
using PFN_get_BASE_MESH = int32_t (*)(double* x, double* y, double* z);
using PFN_sw_CollectSurfaceParameters = int32_t (*)(FPAR_LIST* list);
using PFN_set_CoordinateSystem = int32_t (*)(int32_t kind, const double* frame);
using PFN_get_MeshUUIDString = const char16_t* (*)();
using PFN_get_FLDUUIDString = const char16_t* (*)();
using PFN_CollectRefParams = int32_t (*)(int32_t mask);
using PFN_get_RADIATION = int32_t (*)();
using PFN_get_Refinement_table = SRefinementRow* (*)(int32_t* count);
using PFN_FreeFparList = void (*)(FPAR_RESULTS* results);
using PFN_ConvertFld_2_Cpt = int32_t (*)(const char16_t* source, const char16_t* destination);
using PFN_get_Subdom_info = SSubdomainSettings* (*)(int32_t* count);
using PFN_get_CoordSysRegions = SRecord141* (*)(int32_t* count);
using PFN_GetFldFromViewer = FLD_FROM_SOLVER* (*)(FLD_FROM_SOLVER* record);
}

// One row of the binding table: the export's name and the error code a
// link stores when the library lacks it.
struct SFieldLinkEntry {
  const char* name;
  int32_t error;
};
inline constexpr int kFieldLinkEntries = 73;

// Error codes of a link besides those of the binding table.
inline constexpr int32_t kFieldLinkNoLibrary = 1;  // no copy made, or the copy not loadable

class CFieldLink {
 public:
  CFieldLink();
  virtual ~CFieldLink();
  CFieldLink(const CFieldLink&) = delete;
  CFieldLink& operator=(const CFieldLink&) = delete;

  // The binding table in resolution order.
  static const SFieldLinkEntry* BindingTable();

  // The processor count handed to the library comes from this function
  // (the system's count by default); a count below 1 is handed over as 1.
  // Returns the previous source. Tests use it to stand for a machine that
  // reports 0 processors.
  using ProcessorCountFn = int (*)();
  static ProcessorCountFn SetProcessorCountSource(ProcessorCountFn source);

  // Deletes every "~FIELD*.tmp" file of the private temporary folder that
  // no live link has loaded; folders of that name are left alone.
  static void DeleteStaleCopies();

  // What the document and the JSON report read.
  bool ok() const { return m_library.m_bState != 0; }
  int32_t error() const { return m_library.m_nValue; }
  int bound() const { return m_bound; }  // names resolved, in table order
  // POSIX path of the private copy; empty when none was made.
  std::string copy_path() const { return m_library.IsCopy() ? m_library.Path() : std::string(); }

  // ---- virtual accessors, in slot order (slot 0 is the destructor) ----
  virtual HRESULT GetExcludeCavities(int16_t* flag);                    // 1
  virtual HRESULT GetRealFlag117(int16_t* flag);                        // 2
  virtual HRESULT GetIntFlag88(int16_t* flag);                          // 3
  virtual HRESULT GetRadiation(int16_t* flag);                          // 4
  virtual HRESULT GetIntFlag87(int16_t* flag);                          // 5
  virtual HRESULT GetRealFlag111(int16_t* flag);                        // 6
  virtual HRESULT HasFlaggedFaces(int16_t* flag);                       // 7
  virtual HRESULT GetGravity(int16_t* flag);                            // 8
  virtual HRESULT GetRealFlag252(int16_t* flag);                        // 9
  virtual HRESULT GetFlowRegime(int32_t* regime);                       // 10
  virtual HRESULT GetPlaneAxis(int32_t* axis);                          // 11
  virtual HRESULT GetProblemType(int32_t* type);                        // 12
  virtual HRESULT GetCompressible(int16_t* flag);                       // 13
  virtual HRESULT GetDomainBox(double box[6]);                          // 14
  virtual HRESULT GetGravityVector(double* gx, double* gy, double* gz);  // 15

  // ---- non-virtual queries of the loaded field ----
  double GetLastCPUTime() const;
  int32_t GetIterationsInAnalysisWindow() const;
  double GetMinSubdomainValue() const;
  double GetDistanceToAxis(const double point[3]) const;
  double GetDistanceToAxisF(const float point[3]) const;
  // The path of the results file with the largest iteration in `folder`;
  // empty when there is none.
  std::wstring GetLatestResultsFile(const std::wstring& folder) const;
  // The smallest extent of the cell at `point` (or, with no point or a
  // point outside every cell, of a base-mesh cell). Always 1.
  int32_t GetMinCellSize(const double* point, double* size);

  // ---- kinetics of the loaded field (the library's KINETICS_* exports) ----
  // Loads a kinetics file as parameters of the field, or calculates the
  // kinetics along trajectories and saves them to `path` (with its ".log"
  // table): the library's answer, 0 when it refuses or the export is
  // unresolved. The release does nothing without the export.
  int32_t LoadKinetics(const std::wstring& path);
  int32_t CalculateKinetics(const std::wstring& path);
  void FreeKinetics();

  // ---- what the results loader records after every load attempt ----
  std::wstring loadedFile;
  int32_t loadedIteration = 0;
  double loadedTime = 0.0;
  std::wstring meshUuid;

  // ---- the 73 entry points, in binding order; null while unresolved ----
  PFN_InitUserDLL3 InitUserDLL3 = nullptr;
  PFN_LoadFlowField LoadFlowField = nullptr;
  PFN_LoadFlowField_goals LoadFlowField_goals = nullptr;
  PFN_get_v_int_arr get_v_int_arr = nullptr;
  PFN_set_v_int_arr set_v_int_arr = nullptr;
  PFN_get_v_flt_arr get_v_flt_arr = nullptr;
  PFN_get_v_flt_arr_2 get_v_flt_arr_2 = nullptr;
  PFN_set_v_flt_arr set_v_flt_arr = nullptr;
  PFN_get_MESH_DIM get_MESH_DIM = nullptr;
  PFN_get_BASE_MESH get_BASE_MESH = nullptr;
  PFN_fpar fpar = nullptr;
  PFN_FreeMemory FreeMemory = nullptr;
  PFN_Free_Line_List Free_Line_List = nullptr;
  PFN_get_from_triangle get_from_triangle = nullptr;
  PFN_Free_List Free_List = nullptr;
  PFN_set_mode_and_params set_mode_and_params = nullptr;
  PFN_FlowPath_mt FlowPath_mt = nullptr;
  PFN_get_FLD_WorkList2 get_FLD_WorkList2 = nullptr;
  PFN_free_FLD_WorkList2 free_FLD_WorkList2 = nullptr;
  PFN_get_FLD_WorkList4 get_FLD_WorkList4 = nullptr;
  PFN_free_FLD_WorkList4 free_FLD_WorkList4 = nullptr;
  PFN_get_GOALS_DATA get_GOALS_DATA = nullptr;
  PFN_get_brick_is_inflow get_brick_is_inflow = nullptr;
  PFN_get_a_arr get_a_arr = nullptr;
  PFN_get_I_arr get_I_arr = nullptr;
  PFN_FREE_FlowPath_mt FREE_FlowPath_mt = nullptr;
  PFN_sw_CollectSurfaceParameters sw_CollectSurfaceParameters = nullptr;
  PFN_get_FSubst_name get_FSubst_name = nullptr;
  PFN_SetCoordinates SetCoordinates = nullptr;
  PFN_GetPortion GetPortion = nullptr;
  PFN_FreeCoordinates FreeCoordinates = nullptr;
  PFN_get_isosurface_prepare get_isosurface_prepare = nullptr;
  PFN_get_isosurface_loop get_isosurface_loop = nullptr;
  PFN_FREE_isosurface FREE_isosurface = nullptr;
  PFN_get_FluidProperties get_FluidProperties = nullptr;
  PFN_get_SolidProperties get_SolidProperties = nullptr;
  PFN_get_XY_Plot get_XY_Plot = nullptr;
  PFN_FREE_XY_Plot FREE_XY_Plot = nullptr;
  PFN_get_Point_Value get_Point_Value = nullptr;
  PFN_FREE_Point_Value FREE_Point_Value = nullptr;
  PFN_get_brick_is_inflow4 get_brick_is_inflow4 = nullptr;
  PFN_SetProjectData SetProjectData = nullptr;
  PFN_set_Progress_CB set_Progress_CB = nullptr;
  PFN_get_PTK_PARAMETERS get_PTK_PARAMETERS = nullptr;
  PFN_set_CoordinateSystem set_CoordinateSystem = nullptr;
  PFN_GetWarnings GetWarnings = nullptr;
  PFN_set_QVSUPPORT set_QVSUPPORT = nullptr;
  PFN_free_Get_bricks free_Get_bricks = nullptr;
  PFN_Get_bricks Get_bricks = nullptr;
  PFN_free_bricks_parameters free_bricks_parameters = nullptr;
  PFN_Get_bricks_parameters Get_bricks_parameters = nullptr;
  PFN_get_CELL_by_key get_CELL_by_key = nullptr;
  PFN_get_MeshUUIDString get_MeshUUIDString = nullptr;
  PFN_get_FLDUUIDString get_FLDUUIDString = nullptr;
  PFN_CollectRefParams CollectRefParams = nullptr;
  PFN_get_RADIATION get_RADIATION = nullptr;
  PFN_IGetVisualizationParameters IGetVisualizationParameters = nullptr;
  PFN_IGetGoalsManager IGetGoalsManager = nullptr;
  PFN_IGetPostGoals IGetPostGoals = nullptr;
  PFN_get_Refinement_table get_Refinement_table = nullptr;
  PFN_FreeFparList FreeFparList = nullptr;
  PFN_KINETICS_free KINETICS_free = nullptr;
  PFN_KINETICS_calc_and_save KINETICS_calc_and_save = nullptr;
  PFN_KINETICS_load KINETICS_load = nullptr;
  PFN_ConvertFld_2_Cpt ConvertFld_2_Cpt = nullptr;
  PFN_GetParticleStudyManager GetParticleStudyManager = nullptr;
  PFN_InitParamsList InitParamsList = nullptr;
  PFN_GetAnalysisWindow GetAnalysisWindow = nullptr;
  PFN_get_Subdom_info get_Subdom_info = nullptr;
  PFN_get_CoordSysRegions get_CoordSysRegions = nullptr;
  PFN_GetFldFromViewer GetFldFromViewer = nullptr;
  PFN_CheckFLDversion CheckFLDversion = nullptr;
  PFN_GetRefFacesIndexesAroundPoint GetRefFacesIndexesAroundPoint = nullptr;

 private:
  void Bind();
  bool ResolveAll();
  const int32_t* IntSettings() const;
  const double* RealSettings() const;
  HRESULT RealFlag(int index, int16_t* flag) const;

  CTmpDll m_library;  // ok flag (m_bState), error code (m_nValue), the copy, the module
  int m_bound = 0;
};
