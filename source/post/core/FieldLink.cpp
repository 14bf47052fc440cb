// The results-library binding of a post document; see FieldLink.h.
#include "post/core/FieldLink.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "platform/win/dynlib.h"
#include "platform/win/tempdir.h"
#include "platform/win/wtext.h"

namespace {

using Assign = void (*)(CFieldLink&, FARPROC);

// Each instantiation is an ordinary function with the Assign signature, so entries of many
// different function types can sit behind one pointer type in the table. The member's own type is
// recovered here, which lets the cast follow its declaration.
template <auto Member>
void assign(CFieldLink& link, FARPROC entry) {
  using Pointer = std::remove_reference_t<decltype(link.*Member)>;
  link.*Member = reinterpret_cast<Pointer>(entry);
}

// Pairs an entry's public part, its name and error code, with the setter that stores the resolved
// address in the matching CFieldLink member.
struct SBindingRow {
  SFieldLinkEntry entry;
  Assign assign;
};

// One name serves as both the exported symbol to look up and the member to fill, so a member must
// be spelled exactly like its export.
#define QV_FIELD_ROW(name, error) {{#name, error}, &assign<&CFieldLink::name>}

// The binding table: resolution order and the error code of a missing name.
const SBindingRow kRows[kFieldLinkEntries] = {
    QV_FIELD_ROW(InitUserDLL3, 2),
    QV_FIELD_ROW(LoadFlowField, 2),
    QV_FIELD_ROW(LoadFlowField_goals, 2),
    QV_FIELD_ROW(get_v_int_arr, 6),
    QV_FIELD_ROW(set_v_int_arr, 7),
    QV_FIELD_ROW(get_v_flt_arr, 8),
    QV_FIELD_ROW(get_v_flt_arr_2, 9),
    QV_FIELD_ROW(set_v_flt_arr, 10),
    QV_FIELD_ROW(get_MESH_DIM, 13),
    QV_FIELD_ROW(get_BASE_MESH, 14),
    QV_FIELD_ROW(fpar, 15),
    QV_FIELD_ROW(FreeMemory, 15),
    QV_FIELD_ROW(Free_Line_List, 15),
    QV_FIELD_ROW(get_from_triangle, 15),
    QV_FIELD_ROW(Free_List, 15),
    QV_FIELD_ROW(set_mode_and_params, 15),
    QV_FIELD_ROW(FlowPath_mt, 15),
    QV_FIELD_ROW(get_FLD_WorkList2, 15),
    QV_FIELD_ROW(free_FLD_WorkList2, 15),
    QV_FIELD_ROW(get_FLD_WorkList4, 15),
    QV_FIELD_ROW(free_FLD_WorkList4, 15),
    QV_FIELD_ROW(get_GOALS_DATA, 15),
    QV_FIELD_ROW(get_brick_is_inflow, 15),
    QV_FIELD_ROW(get_a_arr, 15),
    QV_FIELD_ROW(get_I_arr, 15),
    QV_FIELD_ROW(FREE_FlowPath_mt, 15),
    QV_FIELD_ROW(sw_CollectSurfaceParameters, 15),
    QV_FIELD_ROW(get_FSubst_name, 15),
    QV_FIELD_ROW(SetCoordinates, 15),
    QV_FIELD_ROW(GetPortion, 15),
    QV_FIELD_ROW(FreeCoordinates, 15),
    QV_FIELD_ROW(get_isosurface_prepare, 15),
    QV_FIELD_ROW(get_isosurface_loop, 15),
    QV_FIELD_ROW(FREE_isosurface, 15),
    QV_FIELD_ROW(get_FluidProperties, 15),
    QV_FIELD_ROW(get_SolidProperties, 15),
    QV_FIELD_ROW(get_XY_Plot, 15),
    QV_FIELD_ROW(FREE_XY_Plot, 15),
    QV_FIELD_ROW(get_Point_Value, 15),
    QV_FIELD_ROW(FREE_Point_Value, 15),
    QV_FIELD_ROW(get_brick_is_inflow4, 15),
    QV_FIELD_ROW(SetProjectData, 15),
    QV_FIELD_ROW(set_Progress_CB, 15),
    QV_FIELD_ROW(get_PTK_PARAMETERS, 15),
    QV_FIELD_ROW(set_CoordinateSystem, 15),
    QV_FIELD_ROW(GetWarnings, 15),
    QV_FIELD_ROW(set_QVSUPPORT, 15),
    QV_FIELD_ROW(free_Get_bricks, 15),
    QV_FIELD_ROW(Get_bricks, 15),
    QV_FIELD_ROW(free_bricks_parameters, 15),
    QV_FIELD_ROW(Get_bricks_parameters, 15),
    QV_FIELD_ROW(get_CELL_by_key, 15),
    QV_FIELD_ROW(get_MeshUUIDString, 15),
    QV_FIELD_ROW(get_FLDUUIDString, 15),
    QV_FIELD_ROW(CollectRefParams, 15),
    QV_FIELD_ROW(get_RADIATION, 15),
    QV_FIELD_ROW(IGetVisualizationParameters, 15),
    QV_FIELD_ROW(IGetGoalsManager, 15),
    QV_FIELD_ROW(IGetPostGoals, 15),
    QV_FIELD_ROW(get_Refinement_table, 15),
    QV_FIELD_ROW(FreeFparList, 15),
    QV_FIELD_ROW(KINETICS_free, 15),
    QV_FIELD_ROW(KINETICS_calc_and_save, 15),
    QV_FIELD_ROW(KINETICS_load, 15),
    QV_FIELD_ROW(ConvertFld_2_Cpt, 15),
    QV_FIELD_ROW(GetParticleStudyManager, 15),
    QV_FIELD_ROW(InitParamsList, 15),
    QV_FIELD_ROW(GetAnalysisWindow, 15),
    QV_FIELD_ROW(get_Subdom_info, 15),
    QV_FIELD_ROW(get_CoordSysRegions, 15),
    QV_FIELD_ROW(GetFldFromViewer, 15),
    QV_FIELD_ROW(CheckFLDversion, 15),
    QV_FIELD_ROW(GetRefFacesIndexesAroundPoint, 15),
};

#undef QV_FIELD_ROW

// Copies only the name and error half of the rows, so the setters stay private to this file.
struct SEntryTable {
  SFieldLinkEntry rows[kFieldLinkEntries];
  SEntryTable() {
    for (int i = 0; i < kFieldLinkEntries; ++i) rows[i] = kRows[i].entry;
  }
};

// sysconf returns -1 when the count is unavailable; Bind raises any value below 1 to 1.
int SystemProcessorCount() { return static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)); }

// Shared by all links in the process and read during Bind, so replacing it affects only links
// bound afterwards. It is a plain variable with no locking.
CFieldLink::ProcessorCountFn processor_count_source = &SystemProcessorCount;

constexpr int kProcessorsSetting = 109;
constexpr int kProblemTypeSetting = 65;

// The length test must come first, since otherwise the start of the compared tail would lie before
// the text.
bool ends_with_nocase(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  return ::strncasecmp(text.data() + text.size() - tail.size(), tail.data(), tail.size()) == 0;
}

// "~FIELD*.tmp", matched regardless of case as the Windows file search does.
bool stale_copy_name(std::string_view name) {
  // The minimum of 10 is the 6 characters of the prefix plus the 4 of the extension, so the two
  // cannot overlap: "~FIELD.tmp" is the shortest match.
  return name.size() >= 10 && ::strncasecmp(name.data(), "~FIELD", 6) == 0 && ends_with_nocase(name, ".tmp");
}

int16_t flag_of(bool value) { return value ? 1 : 0; }

// The pair of bits of axis `axis` (0 x, 1 y, 2 z) in int setting 95.
int axis_bits(int32_t setting95, int axis) { return (setting95 >> (2 * axis)) & 3; }

}  // namespace

// The table is built on the first call and lives until the process ends, so the caller must not
// free it. It has kFieldLinkEntries rows and no terminating row.
const SFieldLinkEntry* CFieldLink::BindingTable() {
  static const SEntryTable table;
  return table.rows;
}

// Returns the source that was in force so that a caller can put it back later; passing null
// restores the system count.
CFieldLink::ProcessorCountFn CFieldLink::SetProcessorCountSource(ProcessorCountFn source) {
  const ProcessorCountFn previous = processor_count_source;
  processor_count_source = source != nullptr ? source : &SystemProcessorCount;
  return previous;
}

// Only this process's private folder is swept: a copy there belongs to
// this process, and a copy some link still has loaded stays (as a loaded
// library cannot be deleted on the system the design comes from).
void CFieldLink::DeleteStaleCopies() {
  const std::string folder = qv::private_temp_folder();
  if (folder.empty()) return;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (!stale_copy_name(entry->d_name)) continue;
    const std::string path = folder + "/" + entry->d_name;
    struct stat info;
    // lstat looks at a symbolic link itself rather than its target, and an entry that has vanished
    // since it was listed is skipped.
    if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    if (qv::library_still_loaded(path)) continue;
    ::unlink(path.c_str());
  }
  ::closedir(dir);
}

// Construction reports no failure to the caller directly: m_bState stays 0 and m_nValue holds the
// error code.
CFieldLink::CFieldLink() { Bind(); }

CFieldLink::~CFieldLink() = default;  // the holder unloads the library and deletes the copy

void CFieldLink::Bind() {
  m_library.m_nValue = 0;
  m_library.m_bState = 0;
  // The sweep runs before this link loads its own library, so it only meets copies left by earlier
  // links.
  DeleteStaleCopies();
  if (!m_library.Load(L"\\fieldviewer.dll", false, true, L"~FIELD") || m_library.Handle() == nullptr) {
    m_library.m_nValue = kFieldLinkNoLibrary;
    return;
  }
  // ResolveAll has already stored the error code. Pointers bound before the missing name stay set,
  // so one bound entry does not prove that the others are, and the methods below test each pointer
  // they need.
  if (!ResolveAll()) return;
  InitUserDLL3();
  int processors = processor_count_source();
  if (processors < 1) processors = 1;
  set_v_int_arr(kProcessorsSetting, processors);
  // Set last, so a state of 1 means that every entry is bound and the library has been initialised
  // and given its processor count.
  m_library.m_bState = 1;
}

// Walks the table in order and stops at the first missing name. If get_MESH_DIM is missing,
// m_nValue becomes 13 and m_bound has grown by the 8 rows before it. Code 15 is shared by every
// row from fpar on, so there m_bound tells which name failed.
bool CFieldLink::ResolveAll() {
  for (const SBindingRow& row : kRows) {
    const FARPROC entry = GetProcAddress(m_library.Handle(), row.entry.name);
    if (entry == nullptr) {
      m_library.m_nValue = row.entry.error;
      return false;
    }
    row.assign(*this, entry);
    ++m_bound;
  }
  return true;
}

// The array is asked for again on each call and belongs to the library. Null means that the entry
// is unbound or the library returned no array.
const int32_t* CFieldLink::IntSettings() const { return get_I_arr != nullptr ? get_I_arr() : nullptr; }

const double* CFieldLink::RealSettings() const { return get_a_arr != nullptr ? get_a_arr() : nullptr; }

// Only an exact 1.0 gives 1; any other value gives 0. On failure the output is left untouched. The
// index is not range-checked, so it must lie within the library's array.
HRESULT CFieldLink::RealFlag(int index, int16_t* flag) const {
  if (flag == nullptr) return E_POINTER;
  const double* a = RealSettings();
  if (a == nullptr) return E_FAIL;
  *flag = flag_of(a[index] == 1.0);
  return S_OK;
}

HRESULT CFieldLink::GetExcludeCavities(int16_t* flag) {
  if (flag == nullptr) return E_POINTER;
  *flag = 1;
  const int32_t* I = IntSettings();
  // S_FALSE still passes a SUCCEEDED test, so a caller that checks only that goes on with the
  // default of 1 written above.
  if (I == nullptr) return S_FALSE;
  *flag = flag_of(I[12] == 1);
  return S_OK;
}

HRESULT CFieldLink::GetRealFlag117(int16_t* flag) { return RealFlag(117, flag); }

// The sense is inverted: a setting of 1 gives 0 and anything else gives -1. Missing settings also
// leave -1, so only the return code tells the two apart.
HRESULT CFieldLink::GetIntFlag88(int16_t* flag) {
  if (flag == nullptr) return E_POINTER;
  *flag = -1;
  const int32_t* I = IntSettings();
  if (I == nullptr) return S_FALSE;
  *flag = I[88] == 1 ? 0 : -1;
  return S_OK;
}

HRESULT CFieldLink::GetRadiation(int16_t* flag) {
  if (flag == nullptr) return E_POINTER;
  if (get_RADIATION == nullptr) return E_FAIL;
  *flag = flag_of(get_RADIATION() == 1);
  return S_OK;
}

// A subdomain's flag is its own copy of int setting 87.
HRESULT CFieldLink::GetIntFlag87(int16_t* flag) {
  if (flag == nullptr) return E_POINTER;
  const int32_t* I = IntSettings();
  if (I == nullptr) return E_FAIL;
  *flag = I[87] == 1 ? -1 : 0;
  // The result has three values: -1 when only the global setting is 1, 0 when no setting is, and 1
  // as soon as any subdomain has it, whatever the global setting says.
  int32_t count = 0;
  const SSubdomainSettings* subdomains = get_Subdom_info != nullptr ? get_Subdom_info(&count) : nullptr;
  for (int32_t i = 0; subdomains != nullptr && i < count; ++i)
    if (subdomains[i].I[87] == 1) *flag = 1;
  return S_FALSE;
}

HRESULT CFieldLink::GetRealFlag111(int16_t* flag) { return RealFlag(111, flag); }

HRESULT CFieldLink::HasFlaggedFaces(int16_t* flag) {
  if (flag == nullptr) return E_POINTER;
  const int32_t* I = IntSettings();
  int32_t n[3] = {0, 0, 0};
  if (I == nullptr || get_MESH_DIM == nullptr) return E_FAIL;
  get_MESH_DIM(&n[0], &n[1], &n[2]);
  *flag = 0;
  // Setting 95 packs two bits per axis, x lowest. A value of 48 gives (48 >> 4) & 3 = 3 for z and
  // 0 for x and y. An axis with a single cell is passed over, so 48 sets the flag only if the mesh
  // has other than one cell along z.
  for (int axis = 0; axis < 3; ++axis)
    if (n[axis] != 1 && axis_bits(I[95], axis) != 0) {
      *flag = 1;
      break;
    }
  return S_OK;
}

HRESULT CFieldLink::GetGravity(int16_t* flag) {
  if (flag == nullptr) return E_POINTER;
  const int32_t* I = IntSettings();
  if (I == nullptr) return E_FAIL;
  *flag = flag_of(I[98] == 1);
  return S_OK;
}

HRESULT CFieldLink::GetRealFlag252(int16_t* flag) { return RealFlag(252, flag); }

// Truncation is toward zero, so 2.9 gives 2 and -0.5 gives 0.
HRESULT CFieldLink::GetFlowRegime(int32_t* regime) {
  if (regime == nullptr) return E_POINTER;
  const double* a = RealSettings();
  if (a == nullptr) return E_FAIL;
  *regime = static_cast<int32_t>(std::trunc(a[115]));
  return S_OK;
}

HRESULT CFieldLink::GetPlaneAxis(int32_t* axis) {
  if (axis == nullptr) return E_POINTER;
  const int32_t* I = IntSettings();
  int32_t n[3] = {0, 0, 0};
  if (I == nullptr || get_MESH_DIM == nullptr) return E_FAIL;
  get_MESH_DIM(&n[0], &n[1], &n[2]);
  *axis = 0;
  // The axis is reported from 1, leaving 0 for none. It must have exactly one cell and both of its
  // bits set: 48 with one cell along z gives 3. The first match wins.
  for (int k = 0; k < 3; ++k)
    if (n[k] == 1 && axis_bits(I[95], k) == 3) {
      *axis = k + 1;
      break;
    }
  return S_OK;
}

HRESULT CFieldLink::GetProblemType(int32_t* type) {
  if (type == nullptr) return E_POINTER;
  if (get_v_int_arr == nullptr) return E_FAIL;
  *type = get_v_int_arr(kProblemTypeSetting);
  return S_OK;
}

HRESULT CFieldLink::GetCompressible(int16_t* flag) { return RealFlag(116, flag); }

// The values are low and high bounds in pairs, x then y then z, as GetMinCellSize reads them. On
// failure the box keeps its contents.
HRESULT CFieldLink::GetDomainBox(double box[6]) {
  if (box == nullptr) return E_POINTER;
  const double* a = RealSettings();
  if (a == nullptr) return E_FAIL;
  for (int i = 0; i < 6; ++i) box[i] = a[i];
  return S_OK;
}

HRESULT CFieldLink::GetGravityVector(double* gx, double* gy, double* gz) {
  // All three pointers are checked before anything is written, so a failure never leaves a partly
  // filled vector.
  if (gx == nullptr || gy == nullptr || gz == nullptr) return E_POINTER;
  const double* a = RealSettings();
  if (a == nullptr) return E_FAIL;
  *gx = a[234];
  *gy = a[235];
  *gz = a[236];
  return S_OK;
}

// Takes the entry of the last iteration. Without a goal history the result is 0.0, which looks the
// same as a recorded time of zero.
double CFieldLink::GetLastCPUTime() const {
  const GOALS_DATA* goals = get_GOALS_DATA != nullptr ? get_GOALS_DATA() : nullptr;
  if (goals == nullptr || goals->n_iterations <= 0 || goals->Goals_CPUTimes == nullptr) return 0.0;
  return static_cast<double>(goals->Goals_CPUTimes[goals->n_iterations - 1]);
}

int32_t CFieldLink::GetIterationsInAnalysisWindow() const {
  if (GetAnalysisWindow == nullptr || get_GOALS_DATA == nullptr) return 0;
  const double window = GetAnalysisWindow();
  const GOALS_DATA* goals = get_GOALS_DATA();
  if (goals == nullptr || goals->n_iterations <= 0 || goals->Goals_Volumes == nullptr ||
      goals->Goals_Iterations == nullptr)
    return 0;
  const int32_t n = goals->n_iterations;
  const double* V = goals->Goals_Volumes;
  const int32_t* I = goals->Goals_Iterations;
  // Scans back from the newest entry for the first one more than a window away. With volumes 0, 1,
  // 2, 3, iterations 10, 20, 30, 40 and a window of 1.5, the differences run 0, 1, 2, so it stops
  // at the second entry and returns 40 - 20 = 20. A difference equal to the window does not count,
  // and a history too short gives 0.
  for (int32_t i = n - 1; i >= 0; --i)
    if (V[n - 1] - V[i] > window) return I[n - 1] - I[i];
  return 0;
}

// A subdomain's reference value is its own copy of double setting 171.
double CFieldLink::GetMinSubdomainValue() const {
  int32_t count = 0;
  const SSubdomainSettings* subdomains = get_Subdom_info != nullptr ? get_Subdom_info(&count) : nullptr;
  if (subdomains == nullptr || count <= 0) {
    const double* a = RealSettings();
    return a != nullptr ? a[171] : 0.0;
  }
  // Starting from the first subdomain rather than from zero keeps the minimum right when all
  // values are positive.
  double smallest = subdomains[0].a[171];
  for (int32_t i = 1; i < count; ++i)
    if (subdomains[i].a[171] < smallest) smallest = subdomains[i].a[171];
  return smallest;
}

// Elements 192 to 194 are a point on the axis and 195 to 197 its direction, which must have unit
// length because it is not normalised here. The part of the offset along the axis is removed and
// the rest measured: for the z axis through the origin, point (3, 4, 7) gives t = 7, remainder (3,
// 4, 0) and distance 5.
double CFieldLink::GetDistanceToAxis(const double point[3]) const {
  const double* a = RealSettings();
  if (a == nullptr || point == nullptr) return 0.0;
  double v[3], t = 0.0;
  for (int k = 0; k < 3; ++k) {
    v[k] = point[k] - a[192 + k];
    t += v[k] * a[195 + k];
  }
  double sum = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double r = v[k] - t * a[195 + k];
    sum += r * r;
  }
  return std::sqrt(sum);
}

double CFieldLink::GetDistanceToAxisF(const float point[3]) const {
  // Null must be caught here, because the point is read before GetDistanceToAxis could test it.
  if (point == nullptr) return 0.0;
  const double p[3] = {point[0], point[1], point[2]};
  return GetDistanceToAxis(p);
}

std::wstring CFieldLink::GetLatestResultsFile(const std::wstring& folder) const {
  // Both entries are required up front, since a list obtained without the means to free it would
  // leak.
  if (get_FLD_WorkList2 == nullptr || free_FLD_WorkList2 == nullptr) return std::wstring();
  const std::u16string wide = qv::to_utf16(folder);
  int32_t count = 0;
  FLD_WORK_LIST* list = get_FLD_WorkList2(wide.c_str(), &count, 1);
  if (list == nullptr) return std::wstring();
  std::wstring path;
  if (count > 0) {
    // Iterations below 1 never win: an all-zero list gives the first entry.
    int32_t best = 0, largest = 0;
    // The strict comparison keeps the earliest of equal entries: iterations 50, 120, 120 select
    // the second.
    for (int32_t i = 0; i < count; ++i)
      if (list[i].iteration > largest) {
        largest = list[i].iteration;
        best = i;
      }
    if (list[best].path != nullptr) path = qv::from_utf16(list[best].path);
  }
  // The list is freed even when its count is zero, and only after the chosen path has been
  // converted into a string of its own.
  free_FLD_WorkList2(count, list);
  return path;
}

int32_t CFieldLink::GetMinCellSize(const double* point, double* size) {
  double extent[3] = {0.0, 0.0, 0.0};
  SPointLookup cell{};
  // A null point, an unbound lookup or a result of -1 falls back to the average cell of the whole
  // domain.
  if (point != nullptr && get_brick_is_inflow != nullptr && get_brick_is_inflow(point, &cell) != -1) {
    for (int k = 0; k < 3; ++k) extent[k] = std::fabs(cell.bounds[2 * k + 1] - cell.bounds[2 * k]);
  } else {
    int32_t n[3] = {1, 1, 1};
    double box[6] = {0, 0, 0, 0, 0, 0};
    if (get_MESH_DIM != nullptr) get_MESH_DIM(&n[0], &n[1], &n[2]);
    // The result can be ignored because the box starts as zeros and is left alone on failure,
    // which makes the extents 0.
    GetDomainBox(box);
    // Domain length over cell count: 0 to 10 with 20 cells gives 0.5. An axis reporting no cells
    // gets 0 instead of a division by zero, and that 0 then becomes the smallest size.
    for (int k = 0; k < 3; ++k) extent[k] = n[k] != 0 ? std::fabs(box[2 * k + 1] - box[2 * k]) / n[k] : 0.0;
  }
  double smallest = extent[0];
  if (extent[1] < smallest) smallest = extent[1];
  if (extent[2] < smallest) smallest = extent[2];
  if (size != nullptr) *size = smallest;
  return 1;
}

// ---- kinetics ----

int32_t CFieldLink::LoadKinetics(const std::wstring& path) {
  if (KINETICS_load == nullptr) return 0;
  // The converted path is a temporary that lives until the call returns, so the pointer is valid
  // only during the call. The library's result is passed on unchanged.
  return KINETICS_load(qv::to_utf16(path).c_str());
}

int32_t CFieldLink::CalculateKinetics(const std::wstring& path) {
  if (KINETICS_calc_and_save == nullptr) return 0;
  return KINETICS_calc_and_save(qv::to_utf16(path).c_str());
}

void CFieldLink::FreeKinetics() {
  // Does nothing when the entry was never bound, so it can also be called on a link whose binding
  // failed.
  if (KINETICS_free != nullptr) KINETICS_free();
}
