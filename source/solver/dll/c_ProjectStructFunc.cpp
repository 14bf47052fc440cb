/*
 * Copies the conditions, sources, goals and devices of a host project into the solver's own
 * records. read_condition_lists runs the readers in a fixed order; most of them fetch VARIANT
 * lists from the project and hand them to read_list, which sizes a record array and lets a
 * callback fill it through the record's Read. Parameters end up in a map by identifier and are
 * evaluated later at a point and the current time. The readers share g_pProjectData, which must be
 * set beforehand, the geometry database and a cached engineering database that is released after
 * the last reader. BuildMaterialDirections is a separate step that works on the cells.
 */
#include "solver/dll/c_ProjectStructFunc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <numbers>

#include "common/geometry/c_triangulated_geometries.h"
#include "common/mesh/3d_brick.h"
#include "common/properties/substance.h"
#include "common/properties/v_frame_utils.h"
#include "hostapi/IQVMaterialCondition.h"
#include "solver/core/loop/b_read_config.h"
#include "common/formula/c_calc_parser.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/formula/c_calc_stck_slv.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "hostapi/IGeometryDB.h"
#include "hostapi/IQVCollection.h"
#include "hostapi/IQVConditionItem.h"
#include "hostapi/IQVDependency.h"
#include "hostapi/IQVProject.h"
#include "hostapi/IQVProjectItem.h"
#include "hostapi/ISubstanceDB.h"
#include "platform/com/safearray.h"
#include "platform/win/wtext.h"
#include "solver/dll/sw_bcscan_volumes.h"
#include "solver/dll/c_ambientpar.h"
#include "solver/dll/s_global.h"
#include "solver/dll/s_util.h"

// The readers write straight into this container, so it has to be set before read_condition_lists
// is called. directions_of_cell accepts null and then reports no directions.
ProjectData* g_pProjectData = nullptr;
// The lists from here to RadiationSurfaces hold the bodies and faces that go with the condition
// records in ProjectData. They live outside the container, so they need free_intake_lists to be
// emptied.
RecordArray<CBodyList> InitialConditionBodies;
RecordArray<CBodyList> VolumeSourceBodies;
RecordArray<CBodyList> VolumeGoalBodies;
RecordArray<CBodyList> PorousBodies;
RecordArray<SPrjItem> BoundaryConditionSurfaces;
RecordArray<SPrjItem> SurfaceSourceSurfaces;
RecordArray<SPrjItem> FanSurfacesA;
RecordArray<SPrjItem> FanSurfacesB;
RecordArray<SPrjItem> ZoomConditionSurfaces;
RecordArray<SPrjItem> ThermalResistanceSurfaces;
RecordArray<SPrjItem> RadiationSurfaces;
RecordArray<SPrjItem> SurfaceGoalSurfaces;
// The position is the kind of goal: 0 plain, 1 surface, 2 volume, 3 equation. Entry i of
// EquationGoalFormulas belongs to entry i of GoalLists[3].
RecordArray<GoalDefinition> GoalLists[4];
RecordArray<EquationGoalFormula> EquationGoalFormulas;

namespace {

const char kModule[] = "source/SOLVER/slv-dll/c_ProjectStructFunc";

// Wall-model parameters asked when the project's slot 408 is set.
constexpr int32_t kSlot408Params[] = {1108, 1106, 1107};

// Copies the elements of a one-dimensional SAFEARRAY as raw values, so T must have the size and
// layout of the VARTYPE passed with it. Interface and BSTR elements are copied as bare pointers
// without a new reference: they are good only while the VARIANT lives. A null, a wrong type and a
// failed lock all give an empty vector, so a caller that must tell an absent list from an empty
// one asks variant_present first.
template <class T>
std::vector<T> array_items(const VARIANT* v, VARTYPE type) {
  std::vector<T> items;
  if (v == nullptr || V_VT(v) != (VT_ARRAY | type) || V_ARRAY(v) == nullptr) return items;
  SAFEARRAY* array = V_ARRAY(v);
  void* data = nullptr;
  if (SafeArrayAccessData(array, &data) != S_OK) return items;
  // An empty array has no data but is locked all the same: a lock left on
  // it would keep the VARIANT's clear from destroying it.
  if (data != nullptr) {
    const T* first = static_cast<const T*>(data);
    items.assign(first, first + array->rgsabound[0].cElements);
  }
  SafeArrayUnaccessData(array);
  return items;
}

// Folds case one character at a time, so the length of the text does not change. It serves
// comparison only; stored names keep their own spelling.
std::wstring upper(const std::wstring& text) {
  std::wstring out(text);
  for (wchar_t& c : out) c = static_cast<wchar_t>(std::towupper(c));
  return out;
}

// The slot is a pointer to a member function, which lets one helper serve all the boolean getters
// of the item. The HRESULT is not looked at: the preset 0 makes a getter that writes nothing read
// as false.
bool ask_flag(IQVBoundaryConditionItem* item, HRESULT (IQVBoundaryConditionItem::*slot)(int16_t*)) {
  int16_t flag = 0;
  (item->*slot)(&flag);
  return flag != 0;
}

int32_t ask_int(IQVBoundaryConditionItem* item, HRESULT (IQVBoundaryConditionItem::*slot)(int32_t*)) {
  int32_t value = 0;
  (item->*slot)(&value);
  return value;
}

// A parameter the item does not have adds nothing to the record, because AddParam ignores a null.
// Callers can therefore list whatever a kind may carry.
void ask_params(CFeatureParams* record, IQVFeatureItem* item, std::initializer_list<int32_t> ids) {
  for (int32_t id : ids) record->AskParam(item, id);
}

}  // namespace

// ======================================================================
// VARIANT lists
// ======================================================================

std::vector<double> variant_doubles(const VARIANT* v) { return array_items<double>(v, VT_R8); }
std::vector<int32_t> variant_ints(const VARIANT* v) { return array_items<int32_t>(v, VT_I4); }
std::vector<IUnknown*> variant_unknowns(const VARIANT* v) { return array_items<IUnknown*>(v, VT_UNKNOWN); }

// The BSTRs still belong to the VARIANT, so they are converted to strings here. The result stays
// valid after the VARIANT is cleared.
std::vector<std::wstring> variant_texts(const VARIANT* v) {
  std::vector<std::wstring> texts;
  for (BSTR text : array_items<BSTR>(v, VT_BSTR)) texts.push_back(qv::bstr_to_wstring(text));
  return texts;
}

// Tests for an array of whatever element type, and one with no elements counts as present. The
// element type is checked separately, by holds_items or inside array_items.
bool variant_present(const VARIANT* v) { return v != nullptr && (V_VT(v) & VT_ARRAY) != 0 && V_ARRAY(v) != nullptr; }

// Compares without regard to case and returns the first match. With the names "Fan A" and "fan a",
// a search for "FAN A" gives 0, not 1. The result is used as an index into the table built from
// the same names, so that table must keep their order.
int32_t find_name_index(const std::vector<std::wstring>& names, const std::wstring& name) {
  const std::wstring key = upper(name);
  for (size_t i = 0; i < names.size(); ++i)
    if (upper(names[i]) == key) return static_cast<int32_t>(i);
  return -1;
}

// ======================================================================
// CFeatureParams and the flow-condition block
// ======================================================================

CFeatureParams::~CFeatureParams() {
  // The map owns its values: AddParam releases its unique_ptr into it and AddZeroParam puts a new
  // object there. Pointers handed out by GetParam end with the record.
  for (auto& [id, value] : params) delete value;
}

// Takes over the caller's reference and releases it, so the parameter must not be used or released
// after the call. Returns 0 for null and 1 otherwise, also when the identifier was already in the
// map.
int CFeatureParams::AddParam(IQVDependency* parameter) {
  if (parameter == nullptr) return 0;
  auto value = std::make_unique<CDependency>();
  value->ReadFromHost(parameter, &timeDependent);
  parameter->Release();
  // The key is the identifier of the copied dependency, not the id that was asked for. On a
  // duplicate the first value stays and the unique_ptr deletes the new one, so pointers obtained
  // earlier from GetParam remain good.
  params.try_emplace(value->identifier, nullptr);
  CDependency*& slot = params[value->identifier];
  if (slot == nullptr) slot = value.release();
  return 1;
}

// The pointer stays null when the host hands out no parameter, and the 0 that AddParam then
// returns tells the caller so. ReadDevelopedProfile uses that answer to choose between a rectangle
// and a diameter.
int CFeatureParams::AskParam(IQVFeatureItem* item, int32_t id) {
  IQVDependency* parameter = nullptr;
  item->GetParameter(id, std::wstring(), &parameter);
  return AddParam(parameter);
}

// Puts a default dependency under the id without asking the host, so that later lookups find an
// entry. An entry that is already there is left as it is.
void CFeatureParams::AddZeroParam(int32_t id) {
  if (params.count(id) != 0) return;
  auto* value = new CDependency();
  value->identifier = id;
  params[id] = value;
}

// On a miss *value is not written, so the caller has to preset it or test the result. The pointer
// stays the property of the record.
int CFeatureParams::GetParam(int32_t id, CDependency** value) const {
  const auto found = params.find(id);
  if (found == params.end()) return 0;
  *value = found->second;
  return 1;
}

// Evaluates at the global PhysicalTime, so a time-dependent parameter can give another value at
// each call. When the id is missing *value keeps what the caller put there, which ParamValue
// relies on.
int CFeatureParams::EvaluateParam(int32_t id, const double* point, double* value) const {
  CDependency* dependency = nullptr;
  if (!GetParam(id, &dependency)) return 0;
  EvaluateDependency(dependency, point, PhysicalTime, value);
  return 1;
}

// A missing parameter gives 0, which cannot be told from a parameter whose value is 0. Use
// EvaluateParam where that difference matters.
double CFeatureParams::ParamValue(int32_t id, const double* point) const {
  double value = 0.0;
  EvaluateParam(id, point, &value);
  return value;
}

void CFeatureParams::ReadIdentity(IQVFeatureItem* item) {
  item->GetIndex(&index);
  item->GetName(&name);
}

CFlowCondition::~CFlowCondition() { ReleaseUsedSubst(); }

// The blocks go back through m_free, not delete. Clearing the vector lets the destructor run after
// an explicit call without freeing a block twice.
void CFlowCondition::ReleaseUsedSubst() {
  for (double*& block : m_ppUsedSubst) m_free(&block);
  m_ppUsedSubst.clear();
}

// The choice picks which pair of parameters is asked, and any other choice asks for none. The
// choice has to be read first, since both tests depend on it.
void CFlowCondition::ReadTurbulence(IQVFeatureItem* item) {
  item->GetChoice(PID_TURBULENCE_CHOICE, &turbulenceChoice);
  if (turbulenceChoice == kTurbulenceIntensityLength) ask_params(this, item, {PID_INTENSITY, PID_LENGTH});
  if (turbulenceChoice == kTurbulenceDissipationEnergy) ask_params(this, item, {PID_DISSIPATION, PID_ENERGY});
}

// Wraps the item's own getter for the general version below, which takes the source of the
// parameters as a function. The lambda passes its reference on, and the general version releases
// it.
void CFlowCondition::ReadConcentrations(IQVFeatureItem* item, IQVProject* project, bool timeFlag, bool keep) {
  ReadConcentrations(
      [item](const std::wstring& substance) {
        IQVDependency* parameter = nullptr;
        item->GetParameter(PID_CONCENTRATION, substance, &parameter);
        return parameter;
      },
      project, timeFlag, keep);
}

// Entry i of concentrations belongs to substance i of the project. A substance without a parameter
// leaves its entry at the default instead of closing the gap, so the indices stay aligned. With
// keep off the parameters are still fetched and released but not stored, as for two-sided fans.
void CFlowCondition::ReadConcentrations(const SubstanceParameter& ask, IQVProject* project, bool timeFlag,
                                        bool keep) {
  int32_t n = 0;
  project->GetFluidCount(&n);
  std::vector<std::wstring> substances;
  if (n > 0) project->GetSubstanceIds(&substances);
  // The count must not run past the substances the project names.
  if (n > static_cast<int32_t>(substances.size())) {
    slv_printf("%s(%d): %d fluid substances expected, %zu named\n", kModule, __LINE__, n, substances.size());
    n = static_cast<int32_t>(substances.size());
  }
  concentrationCount = n > 0 ? n : 0;
  concentrations.reset(concentrationCount > 0 ? new CDependency[concentrationCount] : nullptr);
  // Takes the time-dependence mark when timeFlag is off, so that a varying concentration does not
  // mark the whole record as time dependent.
  uint8_t unusedFlag = 1;
  for (int32_t i = 0; i < concentrationCount; ++i) {
    IQVDependency* parameter = ask(substances[i]);
    if (parameter == nullptr) continue;
    if (keep) concentrations[i].ReadFromHost(parameter, timeFlag ? &timeDependent : &unusedFlag);
    parameter->Release();
  }
}

// The switch belongs to the project, not to the item: with it off, the three wall-model parameters
// are not asked of any condition or fan.
void ask_slot408_params(CFeatureParams* record, IQVFeatureItem* item, IQVProject* project) {
  int16_t on = 0;
  project->GetEnsureSubstanceSwitch(&on);
  if (on == 0) return;
  for (int32_t id : kSlot408Params) record->AskParam(item, id);
}

void read_coordinate_block(IQVProject* project, const std::wstring& system, double block[kCoordinateBlockSize]) {
  // Zeroing first means the block is defined on every path: an unknown system and one with fewer
  // than 16 values both leave zeros. Of a longer answer the first 16 values are taken. The caller
  // gets no failure code, so an all-zero block is the only sign.
  std::memset(block, 0, sizeof(double) * kCoordinateBlockSize);
  qv::Variant v;
  if (FAILED(project->GetCoordinateSystem(system, v.get()))) return;
  const std::vector<double> values = variant_doubles(v.get());
  if (values.size() < kCoordinateBlockSize) {
    slv_printf("%s(%d): coordinate system \"%s\" has %zu values, not 16: zeros taken\n", kModule, __LINE__,
               qv::to_utf8(system).c_str(), values.size());
    return;
  }
  std::memcpy(block, values.data(), sizeof(double) * kCoordinateBlockSize);
}

namespace {

void read_item_coordinates(IQVFeatureItem* item, IQVProject* project, double block[kCoordinateBlockSize]) {
  std::wstring system;
  item->GetCoordinateSystemName(&system);
  read_coordinate_block(project, system, block);
}

}  // namespace

// ======================================================================
// Boundary conditions
// ======================================================================

namespace {

constexpr int32_t kWall = 301, kWallKind302 = 302, kWallKind303 = 303;
// Modes other than these two mean that the direction is given by components, and ReadKindParams
// then asks for three more or three different parameters.
constexpr int32_t kDirectionNormal = 0, kDirectionSwirl = 2;
constexpr int32_t kAxisFromSystem = 0, kAxisFromEdge = 1;

bool is_pressure_opening(int32_t k) { return k >= 200 && k <= 202; }

bool valid_axis(int32_t a) { return a >= 0 && a <= 2; }

}  // namespace

CBoundaryCondition::~CBoundaryCondition() {
  // RegisterComPointer was given the address of each element, so the loop goes by reference and
  // passes the same addresses on. A copy of the pointer would have another address.
  for (IUnknown*& pointer : axisItems) ReleaseComPointer(&pointer);
}

// Reads the flags and modes first, because the parameter lists below depend on them, and then
// leaves at the point where the kind has nothing more. Kind 303 takes no parameters, 301 and 302
// take their wall sets, and 100 to 103 stop after ReadKindParams. Kind 1, for instance, goes on
// through the developed profile, the turbulence and the concentrations, while 101 does not.
int CBoundaryCondition::Read(IQVBoundaryConditionItem* item, IQVProject* project) {
  ReadIdentity(item);
  item->GetAxis(&cylinderAxis);
  item->GetKind(&bcKind);
  item->GetSlot32Value(&slot32Value);
  item->GetDirectionMode(&directionMode);
  slot50Flag = ask_flag(item, &IQVBoundaryConditionItem::GetSlot50Flag);
  slot51Flag = ask_flag(item, &IQVBoundaryConditionItem::GetSlot51Flag);
  slot52Flag = ask_flag(item, &IQVBoundaryConditionItem::GetSlot52Flag);
  slot53Flag = ask_flag(item, &IQVBoundaryConditionItem::GetSlot53Flag);
  slot65Flag = ask_flag(item, &IQVBoundaryConditionItem::GetSlot65Flag);
  movingWall = ask_int(item, &IQVBoundaryConditionItem::GetMovingWall);
  wallVelocityMode = ask_int(item, &IQVBoundaryConditionItem::GetWallVelocityMode);
  axisSource = ask_int(item, &IQVBoundaryConditionItem::GetAxisSource);
  read_item_coordinates(item, project, coordinates);
  slot79Flag = ask_flag(item, &IQVBoundaryConditionItem::GetSlot79Flag);
  int16_t flag = 0;
  item->GetSlot22Flag(&flag);
  slot22Flag = flag != 0;
  // Reset between the two getters, so that a slot 25 call that writes nothing does not inherit the
  // answer of slot 22.
  flag = 0;
  item->GetSlot25Flag(&flag);
  slot25Flag = flag != 0;
  item->GetSlot69Value(&slot69Value);
  // Only kind 2 is asked for this flag; for the other kinds it keeps its initial value, which the
  // test for the parameters 601, 602, 128 and 404 then sees.
  if (bcKind == 2) slot64Flag = ask_flag(item, &IQVBoundaryConditionItem::GetSlot64Flag);
  if (bcKind == kWallKind303) return 1;
  if (slot64Flag) ask_params(this, item, {601, 602, 128, 404});
  if (bcKind == kWall) return ReadWall(item, project), 1;
  if (bcKind == kWallKind302) return ask_params(this, item, {700, 403, 401}), 1;
  ReadKindParams(item);
  // Kinds 100 to 103 carry no incoming fluid state here: they get neither temperature, turbulence
  // nor concentrations.
  if (bcKind >= 100 && bcKind <= 103) return 1;
  if (bcKind >= 0 && bcKind <= 3) ReadDevelopedProfile(item);
  ReadTurbulence(item);
  ReadConcentrations(item, project, true, true);
  ask_slot408_params(this, item, project);
  return 1;
}

// An inflow's fully developed profile: on with slot 65, its sizes from
// their parameters (a diameter, or a width and a height), none for a duct
// of the faces' own area.
void CBoundaryCondition::ReadDevelopedProfile(IQVBoundaryConditionItem* item) {
  developedProfile = slot65Flag != 0 ? 1 : 0;
  profileLengths[0] = profileLengths[1] = 0.0;
  profileRectangular = 0;
  if (developedProfile == 0) return;
  // The sizes are single numbers for the whole condition. A size that depends on place is taken at
  // the origin, and one that depends on time at the PhysicalTime of this read.
  const double zeros[8] = {};
  // The rectangle needs both parameters. If the width exists but the height does not, the test
  // fails and the diameter is tried; the width then stays in the map without being used as a size.
  if (AskParam(item, kPidProfileWidth) && AskParam(item, kPidProfileHeight)) {
    profileLengths[0] = ParamValue(kPidProfileWidth, zeros);
    profileLengths[1] = ParamValue(kPidProfileHeight, zeros);
    profileRectangular = 1;
  } else if (AskParam(item, kPidProfileDiameter)) {
    profileLengths[0] = ParamValue(kPidProfileDiameter, zeros);
  }
  // Usable sizes leave here. A width of 0.2 with a height of 0 gets the warning and both are reset
  // to 0, which makes ProfileSize fall back to the area. Sizes that are both 0 count as not given
  // and are reset without a message.
  if (profileLengths[0] > 0.0 && (profileRectangular == 0 || profileLengths[1] > 0.0)) return;
  if (profileLengths[0] != 0.0 || profileLengths[1] != 0.0)
    slv_printf("Warning %s(%d): condition %d: the developed profile's sizes are not positive; the faces' area "
               "gives the diameter\n", kModule, __LINE__, static_cast<int>(index));
  profileLengths[0] = profileLengths[1] = 0.0;
  profileRectangular = 0;
}

void CBoundaryCondition::AddProfileFace(const double centre[3], const double normal[3], double area,
                                        double weight, int32_t fid, const double* rimCell) {
  // Seven running sums describe the opening: the area, the centre times area in 1 to 3 and the
  // normal times area in 4 to 6. ProfileRadius and ProfileSize work from these sums, so their
  // results settle once the last face has been added.
  profileFaceSums[0] += area;
  for (int i = 0; i < 3; ++i) {
    profileFaceSums[1 + i] += area * centre[i];
    profileFaceSums[4 + i] += area * normal[i];
  }
  // Four numbers per face go in here and one id into profileFaceIds. Face k is at 4k in the first
  // and at k in the second, so both must grow together.
  profileFaces.insert(profileFaces.end(), {centre[0], centre[1], centre[2], weight});
  profileFaceIds.push_back(fid);
  // The six numbers are copied, so the caller's array may go away. A second call with the same
  // face id replaces the earlier entry.
  if (rimCell != nullptr) std::copy(rimCell, rimCell + 6, profileRimCells[fid].begin());
  // A scale found for fewer faces does not hold for the larger set, so each added face resets it
  // to 0.
  profileFlowScale = 0.0;
}

// Distance of a point from the axis through the area-weighted centre along the summed normal. Two
// faces of area 1 at (0,0,0) and (2,0,0) with normals along z give the centre (1,0,0) and n =
// (0,0,2). For the point (1,3,5) d is (0,3,5), d x n is (6,0,0), and sqrt(36 / 4) = 3.
double CBoundaryCondition::ProfileRadius(const double point[3]) const {
  const double area = profileFaceSums[0];
  double d[3], n[3];
  for (int i = 0; i < 3; ++i) {
    d[i] = point[i] - (area > 0.0 ? profileFaceSums[1 + i] / area : 0.0);
    n[i] = profileFaceSums[4 + i];
  }
  const double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
  // Normals that cancel, or no faces at all, leave no axis. The plain distance from the centre is
  // used then, and without area the centre is the origin.
  if (!(nn > 0.0)) return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // |d x n| / |n|: no cancellation near the axis.
  const double c[3] = {d[1] * n[2] - d[2] * n[1], d[2] * n[0] - d[0] * n[2], d[0] * n[1] - d[1] * n[0]};
  return std::sqrt((c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) / nn);
}

// Sizes given by the user win. Otherwise the result is the diameter of a circle with the area of
// the faces: 0.7854 gives 2 sqrt(0.7854 / pi) = 1. Without faces it is 0, which the caller must be
// ready for.
void CBoundaryCondition::ProfileSize(double lengths[2], bool* rectangular) const {
  lengths[0] = profileLengths[0];
  lengths[1] = profileLengths[1];
  *rectangular = profileRectangular != 0;
  if (lengths[0] > 0.0) return;
  lengths[0] = 2.0 * std::sqrt(std::max(0.0, profileFaceSums[0]) / std::numbers::pi);
  lengths[1] = 0.0;
  *rectangular = false;
}

// The values of the kind (mass or volume flow, velocity, Mach number,
// pressure), the swirl, the temperature and the kind's extras.
void CBoundaryCondition::ReadKindParams(IQVBoundaryConditionItem* item) {
  // For mass and volume flow a given direction adds three components to the magnitude; for kinds
  // ending in 2 and 3 the three components replace the magnitude.
  const bool given = directionMode != kDirectionNormal && directionMode != kDirectionSwirl;
  // The last two digits choose the quantity, so an inflow and its outflow share a case: 1 and 101
  // both ask for 109. The openings 200 to 202 fall into the same cases but ask nothing there;
  // their values 4, 3 and 7 come at the end.
  switch (bcKind % 100) {
    case 0:
      if (bcKind != 200) ask_params(this, item, given ? std::initializer_list<int32_t>{108, 110, 111, 112} : std::initializer_list<int32_t>{108});
      break;
    case 1:
      if (bcKind != 201) ask_params(this, item, given ? std::initializer_list<int32_t>{109, 113, 114, 115} : std::initializer_list<int32_t>{109});
      break;
    case 2:
      if (bcKind != 202) ask_params(this, item, given ? std::initializer_list<int32_t>{100, 101, 102} : std::initializer_list<int32_t>{106});
      break;
    case 3:
      ask_params(this, item, given ? std::initializer_list<int32_t>{103, 104, 105} : std::initializer_list<int32_t>{107});
      break;
    default:
      break;
  }
  // Swirl mode is not a given direction, so the magnitude was asked above and these two come on
  // top of it.
  if (directionMode == kDirectionSwirl) ask_params(this, item, {116, 117});
  const bool carriesFluid = (bcKind >= 0 && bcKind <= 3) || is_pressure_opening(bcKind);
  if (carriesFluid) AskParam(item, PID_TEMPERATURE);
  if (bcKind == 0 || bcKind == 1) {
    // Parameter 1036 is stored only when its kind code is not 0, so it is fetched by hand and not
    // through AskParam. Its reference ends once on either path: AddParam releases it, or the
    // branch below does.
    IQVDependency* parameter = nullptr;
    item->GetParameter(1036, std::wstring(), &parameter);
    int32_t typeCode = 0;
    if (parameter != nullptr) parameter->GetKind(&typeCode);
    if (typeCode != 0) {
      AddParam(parameter);
    } else if (parameter != nullptr) {
      parameter->Release();
    }
  }
  if (bcKind >= 0 && bcKind <= 3) AskParam(item, 6);
  if (bcKind == 201) AskParam(item, 3);
  if (bcKind == 202) AskParam(item, 7);
  if (bcKind == 200) AskParam(item, 4);
}

void CBoundaryCondition::ReadWall(IQVBoundaryConditionItem* item, IQVProject* project) {
  if (slot51Flag) AskParam(item, 600);
  // Parameter 700 goes with a second one that slot 53 selects: 403 when it is set, else 601. The
  // flags 50, 51 and 52 are independent, so a wall may collect several of these sets.
  if (slot50Flag) ask_params(this, item, {700, slot53Flag ? 403 : 601});
  if (slot52Flag) AskParam(item, 401);
  if (movingWall == 0) return;
  ask_params(this, item, {1093, 116});
  ReadWallAxis(item, project);
}

// Finds the axis of a moving wall in one of three ways: as an axis of a coordinate system, from
// the end points of an edge, or as selection items kept for later. Only the first two fill
// axisOrigin and axisDirection here; the third fills axisItems.
void CBoundaryCondition::ReadWallAxis(IQVBoundaryConditionItem* item, IQVProject* project) {
  qv::Variant names;
  item->GetAxisNames(names.get());
  const std::vector<std::wstring> list = variant_texts(names.get());
  const int32_t a = ask_int(item, &IQVBoundaryConditionItem::GetAxisNumber);
  // Without a list of names the global axes are meant whatever axisSource says. With a list, the
  // system way also needs a first name to look up; an empty list falls through and ends without an
  // axis.
  if (!variant_present(names.get()) || (axisSource == kAxisFromSystem && !list.empty())) {
    // The number is an index into axisDirection and into the block below, so it has to be checked
    // before either use.
    if (!valid_axis(a)) {
      slv_printf("%s(%d): wall \"%s\": axis number %d is not 0, 1 or 2\n", kModule, __LINE__,
                 qv::to_utf8(name).c_str(), a);
      return;
    }
    if (!variant_present(names.get())) {
      axisDirection[a] = 1.0;
      return;
    }
    double block[kCoordinateBlockSize];
    read_coordinate_block(project, list[0], block);
    // Component i of axis a is at a + 3i and the origin follows at 9. Axis 2 is thus read from
    // entries 2, 5 and 8, the origin from 9, 10 and 11.
    for (int i = 0; i < 3; ++i) {
      axisOrigin[i] = block[9 + i];
      axisDirection[i] = block[a + 3 * i];
    }
    return;
  }
  if (axisSource == kAxisFromEdge) {
    // Names the project does not resolve are skipped. The first one it does resolve ends the
    // search, whether or not it yields an axis.
    for (const std::wstring& itemName : list) {
      qv::ComPtr<IUnknown> found;
      project->GetNamedItem(itemName, found.out());
      if (!found) continue;
      const qv::ComPtr<IQVEdgeItem> edge = found.as<IQVEdgeItem>();
      qv::Variant points;
      if (edge) edge->GetPoints(points.get());
      const std::vector<double> p = variant_doubles(points.get());
      if (p.size() >= 6) {
        const double d[3] = {p[3] - p[0], p[4] - p[1], p[5] - p[2]};
        const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (length > 0.0) {
          // The first point becomes the origin and the unit vector to the second the direction.
          // Points (1,0,0) and (1,0,4) have length 4 and give the direction (0,0,1). The length
          // test above keeps coinciding points from dividing by zero.
          for (int i = 0; i < 3; ++i) axisOrigin[i] = p[i], axisDirection[i] = d[i] / length;
        } else {
          slv_printf("%s(%d): wall \"%s\": the axis edge has no length\n", kModule, __LINE__,
                     qv::to_utf8(name).c_str());
        }
      }
      return;
    }
    return;
  }
  // The addresses of the stored pointers are registered: no reallocation.
  axisItems.reserve(list.size());
  // Items that do not answer the axis interface are left out, so axisItems may be shorter than the
  // list and its positions need not match the names. Each kept pointer holds the reference from
  // QueryInterface until the destructor.
  for (const std::wstring& itemName : list) {
    qv::ComPtr<IUnknown> found;
    project->GetNamedItem(itemName, found.out());
    IUnknown* selection = nullptr;
    if (!found || found->QueryInterface(IID_IQVAxisSelectionItem, reinterpret_cast<void**>(&selection)) != S_OK)
      continue;
    axisItems.push_back(selection);
    RegisterComPointer(&axisItems.back());
  }
}

// ======================================================================
// Fans and fan curves
// ======================================================================

namespace {

constexpr int32_t kFanInletOnly = 0, kFanOutletOnly = 1, kFanTwoSided = 2;

void ask_side_params(CFeatureParams* fan, IQVFeatureItem* item, int32_t mode, std::initializer_list<int32_t> three,
                     std::initializer_list<int32_t> two) {
  // The mode of a fan side selects its parameter set: 1 takes the three-entry list and 2 the
  // two-entry one. Other modes need no parameters.
  if (mode == 1) ask_params(fan, item, three);
  if (mode == 2) ask_params(fan, item, two);
}

}  // namespace

CFan::~CFan() { m_free(&workArray); }

// Reads the settings common to the fan types, then the inlet side unless the type is 1 and the
// outlet side unless it is 0; a two-sided fan passes through both. For a two-sided fan several
// parameters become placeholders instead of questions to the host. The curve index is not set
// here: read_fans adds it, since it knows the list of curve names.
int CFan::Read(IQVFanItem* item, IQVProject* project, int32_t* twoSidedFan) {
  ReadIdentity(item);
  int32_t value = 0;
  item->GetAxis(&value);
  cylinderAxis = static_cast<uint8_t>(value);
  item->GetSlot48Byte(&value);
  slot48Byte = static_cast<uint8_t>(value);
  item->GetFanType(&fanType);
  const bool twoSided = fanType == kFanTwoSided;
  if (twoSided) {
    slot32Value = 0;
    // Written only when a two-sided fan turns up and not cleared otherwise. One flag passed for a
    // whole list therefore tells whether at least one such fan is in it.
    if (twoSidedFan != nullptr) *twoSidedFan = 1;
  } else {
    item->GetSlot32Value(&slot32Value);
  }
  item->GetInletMode(&inletMode);
  item->GetOutletMode(&outletMode);
  int16_t flag = 0;
  item->GetFixedTemperature(&flag);
  fixedTemperature = flag != 0;
  flag = 0;
  item->GetFixedTurbulence(&flag);
  fixedTurbulence = flag != 0;
  // Preset to 1, unlike the flags before it: a getter that writes nothing leaves slot22Flag on.
  flag = 1;
  item->GetSlot22Flag(&flag);
  slot22Flag = flag != 0;
  read_item_coordinates(item, project, coordinates);
  std::wstring second;
  item->GetSecondCoordinateSystemName(&second);
  read_coordinate_block(project, second, secondCoordinates);
  if (fanType != kFanOutletOnly) {
    ask_side_params(this, item, inletMode, {122, 123, 124}, {118, 119});
    // With a fixed temperature a two-sided fan does not ask the host. The placeholder keeps the id
    // in the map, so code that looks up the temperature finds an entry.
    if (twoSided && fixedTemperature) {
      AddZeroParam(PID_TEMPERATURE);
    } else {
      AskParam(item, PID_TEMPERATURE);
    }
    const bool fixedPair = twoSided && fixedTurbulence;
    if (fixedPair) {
      // The choice is set by hand because ReadTurbulence is skipped on this path. It must match
      // the pair of placeholders that follow.
      turbulenceChoice = kTurbulenceDissipationEnergy;
      AddZeroParam(PID_DISSIPATION);
      AddZeroParam(PID_ENERGY);
    } else {
      ReadTurbulence(item);
    }
    // The fan's concentrations do not mark the record as time dependent, and for a two-sided fan
    // they are not stored at all, though the array still gets one entry per substance.
    ReadConcentrations(item, project, false, !twoSided);
  }
  if (fanType != kFanInletOnly) ask_side_params(this, item, outletMode, {125, 126, 127}, {120, 121});
  if (twoSided) {
    AddZeroParam(5);
  } else {
    AskParam(item, 5);
  }
  ask_slot408_params(this, item, project);
  return 1;
}

void CFanCurve::ReadTable(const std::wstring& text) {
  // Surrounding blanks and line ends are cut first, since a trailing blank would hide whether the
  // final backslash is there. A text of blanks only becomes empty and gets no backslash.
  size_t first = text.find_first_not_of(L" \t\r\n");
  size_t last = text.find_last_not_of(L" \t\r\n");
  std::wstring trimmed = first == std::wstring::npos ? std::wstring() : text.substr(first, last - first + 1);
  // The last number may come without its backslash.
  if (!trimmed.empty() && trimmed.back() != L'\\') trimmed += L'\\';
  pointCount = ParseTableText(trimmed, &arguments, &values);
  // A failed parse leaves the negative pointCount as the sign of failure and empties both arrays,
  // so half-read points are not used.
  if (pointCount < 0) arguments.clear(), values.clear();
}

int CFanCurve::Read(IFanCurveItem* element) {
  if (element == nullptr) return 0;
  element->GetName(&curveId);
  int16_t flag = 0;
  element->GetKindFlag(&flag);
  SEngineeringProperty curve;
  // The flag decides which of the element's two curves is read, and curveKind records it: 0 for
  // the first, 1 for the second.
  if (flag != 0) {
    curveKind = 0;
    element->GetFirstCurve(&curve);
  } else {
    curveKind = 1;
    element->GetSecondCurve(&curve);
  }
  // The constant and the table text are both taken, without a look at the curve's table flag. A
  // curve without table text keeps its constant and has no points.
  constant = curve.constant;
  ReadTable(curve.table);
  return 1;
}

// ======================================================================
// The engineering database
// ======================================================================

namespace {

// One reference shared by the readers, fetched on first use and given back by
// release_engineering_database.
IUnknown* EngineeringDatabase = nullptr;

// The element of the named item in one collection of the database; null
// when the database, the collection or the element is missing.
template <class Item>
qv::ComPtr<Item> engineering_item(IQVProject* project, HRESULT (IEngineeringDB::*collection)(ISubstanceCollection**),
                                  const std::wstring& name) {
  // The database pointer is borrowed from the cache and not released here; the interfaces queried
  // from it are held by ComPtr. The member pointer picks the collection, so this lookup serves
  // Peltier modules, resistance materials, fan curves and table pairs alike.
  IUnknown* database = intake_engineering_database(project);
  if (database == nullptr) return {};
  qv::ComPtr<IEngineeringDB> db;
  database->QueryInterface(IID_IEngineeringDB, reinterpret_cast<void**>(db.out()));
  qv::ComPtr<ISubstanceCollection> list;
  if (!db || FAILED(((*db.get()).*collection)(list.out())) || !list) return {};
  qv::ComPtr<IUnknown> element;
  list->GetItem(name, element.out());
  return element.as<Item>();
}

}  // namespace

// Fetches the database at the first call with a project and returns the cached pointer afterwards.
// A failed fetch leaves null, so a later call tries again. The caller gets no reference of its own
// and must not release the result.
IUnknown* intake_engineering_database(IQVProject* project) {
  if (EngineeringDatabase == nullptr && project != nullptr) {
    if (FAILED(project->GetEngineeringDatabase(&EngineeringDatabase))) EngineeringDatabase = nullptr;
    RegisterComPointer(&EngineeringDatabase);
  }
  return EngineeringDatabase;
}

void release_engineering_database() { ReleaseComPointer(&EngineeringDatabase); }

// Returns 0 with empty arrays for a constant property, the number of points for a table, and a
// negative number with empty arrays when the text cannot be parsed. The outputs are cleared first,
// so nothing of an earlier table remains.
int32_t read_property_table(const SEngineeringProperty& property, std::vector<double>* arguments,
                            std::vector<double>* values) {
  arguments->clear();
  values->clear();
  if (property.isTable == 0) return 0;
  // A temporary curve lends its parser, and its arrays are then moved out. Its pointCount is a
  // separate member and still holds the count afterwards.
  CFanCurve table;
  table.ReadTable(property.table);
  *arguments = std::move(table.arguments);
  *values = std::move(table.values);
  return table.pointCount;
}

// ======================================================================
// Sources, zoom conditions, Peltier devices
// ======================================================================

namespace {

// The one parameter of each source kind; 0 for none. Kind 2 carries 501
// when the item's slot 9 reports 9, else 503.
int32_t source_param(int32_t kind, int32_t slot9) {
  switch (kind) {
    case 0: return PID_TEMPERATURE;
    case 1: return 500;
    case 2: return slot9 == 9 ? 501 : 503;
    case 4: return 504;
    case 5: return 505;
    // A kind without a parameter gives -1, and CSource::Read asks the host only for ids from 0 up.
    default: return -1;
  }
}

}  // namespace

int CSource::Read(IQVSourceItem* item, IQVProject* project) {
  item->GetIndex(&index);
  item->GetSlot9Value(&slot9Value);
  item->GetName(&name);
  int32_t axis = 0;
  item->GetAxis(&axis);
  cylinderAxis = static_cast<uint8_t>(axis);
  item->GetSlot32Value(&sourceKind);
  read_item_coordinates(item, project, coordinates);
  // Both arguments must have been read by now: kind 2 needs slot 9 to choose between 501 and 503.
  const int32_t id = source_param(sourceKind, slot9Value);
  if (id >= 0) AskParam(item, id);
  return 1;
}

int CZoomCondition::Read(IQVZoomConditionItem* item) {
  ReadIdentity(item);
  int16_t flag = 0;
  item->GetSlot25Flag(&flag);
  slot25Value = flag;
  flag = 0;
  item->GetSlot22Flag(&flag);
  slot22Value = flag;
  item->GetResultsFile(&resultsFile);
  return 1;
}

int peltier_constants(const SPeltierTables& t, SPeltierConstants* out) {
  // An empty value array means that the property is a constant or that its table did not parse.
  // The formulas need the tables, so either case ends here.
  if (t.aValues.empty() || t.bValues.empty() || t.cValues.empty()) {
    slv_printf("%s(%d): Error parameters of peltier device cannot be constant\n", kModule, 1164);
    return 0;
  }
  // The first point of the temperature-difference table fixes the working state: its argument is
  // the hot-side temperature Th, its value dTmax. Qmax and Imax are then interpolated at the same
  // Th, and later points of this table play no part.
  const double Th = t.bArgs[0], dTmax = t.bValues[0];
  const int32_t na = static_cast<int32_t>(t.aArgs.size()), nc = static_cast<int32_t>(t.cArgs.size());
  const double Qmax = InterpolateTable(Th, t.aArgs.data(), t.aValues.data(), na);
  const double Imax = InterpolateTable(Th, t.cArgs.data(), t.cValues.data(), nc);
  // Th <= dTmax puts the cold side at or below 0 K; the formulas would
  // divide by zero or give a device that pumps no heat.
  if (!(Th > dTmax) || !(Imax > 0.0) || !(Qmax > 0.0)) {
    slv_printf("%s(%d): Error parameters of peltier device: Th = %g K, dTmax = %g K, Imax = %g A, Qmax = %g W\n",
               kModule, __LINE__, Th, dTmax, Imax, Qmax);
    return 0;
  }
  // Worked case with Th = 300, dTmax = 100, Imax = 4 and Qmax = 40: Z = 200 / 200^2 = 0.005 and s
  // = sqrt(1 + 3) - 1 = 1. The resistance is 40 / 16 / (1.5 - 0.5) = 2.5, the Seebeck coefficient
  // 4 * 2.5 * 0.005 / 1 = 0.05 and the conductance 4 * 0.05 / 1 = 0.2. Each line uses the result
  // of the one before, so the order matters.
  const double Z = 2.0 * dTmax / ((Th - dTmax) * (Th - dTmax));
  const double s = std::sqrt(1.0 + 2.0 * Z * Th) - 1.0;
  out->resistance = Qmax / (Imax * Imax) / (Z * Th / s - 0.5);
  out->seebeck = Imax * out->resistance * Z / s;
  out->conductance = Imax * out->seebeck / s;
  out->lastTableValue = t.aValues.back();
  return 1;
}

// The identity and parameter 1109 come from the project, the module's tables from the engineering
// database. A device name the database does not resolve returns 0 with the first part already
// filled and the constants untouched.
int CPeltierDevice::Read(IQVPeltierItem* item, IQVProject* project) {
  ReadIdentity(item);
  AskParam(item, 1109);
  std::wstring device;
  item->GetDeviceName(&device);
  const qv::ComPtr<IPeltierModuleItem> module =
      engineering_item<IPeltierModuleItem>(project, &IEngineeringDB::GetPeltierModules, device);
  if (!module) return 0;
  SEngineeringProperty a, b, c, d;
  module->GetMaxHeat(&a);
  module->GetTemperatureDifference(&b);
  module->GetMaxCurrent(&c);
  module->GetMaxVoltage(&d);
  SPeltierTables t;
  read_property_table(a, &t.aArgs, &t.aValues);
  read_property_table(b, &t.bArgs, &t.bValues);
  read_property_table(c, &t.cArgs, &t.cValues);
  return peltier_constants(t, &constants);
}

int CThermalResistance::Read(IQVThermalResistanceItem* item, IQVProject* project) {
  ReadIdentity(item);
  item->GetSlot32Value(&source);
  item->GetSolidKey(&solidKey);
  // Source 0 takes a plain constant from the host's parameter, source 1 looks the material up in
  // the engineering database, and any other source needs neither.
  if (source == 0) {
    IQVDependency* parameter = nullptr;
    item->GetParameter(1089, std::wstring(), &parameter);
    if (parameter != nullptr) parameter->GetConstant(&resistance), parameter->Release();
    return 1;
  }
  if (source != 1) return 1;
  std::wstring material;
  item->GetMaterialName(&material);
  const qv::ComPtr<IResistanceMaterialItem> element =
      engineering_item<IResistanceMaterialItem>(project, &IEngineeringDB::GetResistanceMaterials, material);
  if (!element) return 0;
  SEngineeringProperty property;
  element->GetResistance(&property);
  constant = property.constant;
  // Holds the number of points of a table, or 0 for a constant property, whose value was stored
  // just above.
  tableFlag = property.isTable != 0 ? read_property_table(property, &arguments, &values) : 0;
  return 1;
}

int CRadiationCondition::Read(IQVRadiationConditionItem* item) {
  ReadIdentity(item);
  IQVDependency* parameter = nullptr;
  item->GetParameter(402, std::wstring(), &parameter);
  if (parameter != nullptr) parameter->GetConstant(&value402), parameter->Release();
  // Entry i takes parameter 405 + i, so entry 2 holds 407. A parameter the item lacks leaves its
  // entry at the default without shifting the others.
  for (int32_t i = 0; i < 4; ++i) {
    // Cleared in each pass: the pointer still holds the released parameter of the pass before, and
    // a getter that writes nothing would otherwise lead to its use.
    parameter = nullptr;
    item->GetParameter(405 + i, std::wstring(), &parameter);
    if (parameter == nullptr) continue;
    dependencies[i].ReadFromHost(parameter);
    parameter->Release();
  }
  return 1;
}

int CRadiativeSurfaceType::Read(IRadiativeSurfaceItem* element) {
  if (element == nullptr) return 0;
  SEngineeringProperty emissivity;
  // The present constant is handed in as the preset, so an element that does not write the field
  // leaves it unchanged.
  emissivity.constant = constant;
  element->GetEmissivity(&emissivity);
  constant = emissivity.constant;
  pointCount = read_property_table(emissivity, &arguments, &values);
  element->GetSurfaceKind(&kind);
  return 1;
}

int CFluidRegion::Read(IQVFluidRegionItem* item, IQVProject* project, IGeometryDB** database) {
  item->GetName(&name);
  item->GetFlowRegime(&flowRegime);
  int16_t flag = 0;
  item->GetCavitation(project, &flag);
  cavitation = flag != 0;
  flag = 0;
  item->GetExtraSpecies(project, &flag);
  extra_species = flag != 0;
  // Parameter 1103 is asked only with cavitation on; otherwise cavitationParameter keeps its
  // initial value.
  if (cavitation != 0) {
    IQVDependency* parameter = nullptr;
    item->GetParameter(1103, std::wstring(), &parameter);
    if (parameter != nullptr) parameter->GetConstant(&cavitationParameter), parameter->Release();
  }
  qv::Variant substances, faces;
  item->GetSubstanceNames(substances.get());
  // A region needs both substances and faces. Returning here leaves the flags and the name already
  // read in the record, but no face ids.
  if (!variant_present(substances.get())) return 0;
  substanceNames = variant_texts(substances.get());
  item->GetFaceNames(faces.get());
  if (!variant_present(faces.get())) return 0;
  // The geometry database is loaded by the first region that needs it and stored through the
  // caller's pointer, so the regions after it reuse it.
  if (*database == nullptr) *database = load_geometry_db(project);
  if (*database == nullptr) return 0;
  // The region names face selections, not faces. Each selection is expanded to its ids, and a face
  // that occurs in two selections is kept once. Selections the database does not find are passed
  // over.
  for (const std::wstring& selection : variant_texts(faces.get())) {
    qv::Variant ids;
    int16_t found = 0;
    if (FAILED((*database)->GetNamedFaces(selection, ids.get(), &found)) || found == 0) continue;
    for (int32_t id : variant_ints(ids.get())) faceIds.insert(id);
  }
  return 1;
}

int CSlot371Item::Read(IQVSlot371Item* item, IQVProject* project) {
  ReadIdentity(item);
  IQVDependency* parameter = nullptr;
  item->GetParameter(504, std::wstring(), &parameter);
  if (parameter != nullptr) value504.ReadFromHost(parameter), parameter->Release();
  std::wstring curveName, tablesName;
  item->GetFanCurveName(&curveName);
  item->GetTablesName(&tablesName);
  // The curve is looked up before the table pair, and a miss in either ends the read with 0. An
  // unknown table pair therefore still leaves the curve filled.
  const qv::ComPtr<IFanCurveItem> element = engineering_item<IFanCurveItem>(project, &IEngineeringDB::GetFanCurves, curveName);
  if (!element) return 0;
  curve.Read(element.get());
  const qv::ComPtr<ITablePairItem> pair = engineering_item<ITablePairItem>(project, &IEngineeringDB::GetTablePairs, tablesName);
  if (!pair) return 0;
  SEngineeringProperty properties[2];
  pair->GetFirstTable(&properties[0]);
  pair->GetSecondTable(&properties[1]);
  for (int t = 0; t < 2; ++t) {
    // Without table text this keeps the property's own flag. With text the flag is forced to 1, so
    // that read_property_table does not treat it as a constant, and the count of points replaces
    // the flag.
    tables[t].countOrFlag = properties[t].isTable;
    tables[t].constant = properties[t].constant;
    if (properties[t].table.empty()) continue;
    properties[t].isTable = 1;
    tables[t].countOrFlag = read_property_table(properties[t], &tables[t].arguments, &tables[t].values);
  }
  return 1;
}

CPorousFeature::~CPorousFeature() {
  for (IUnknown*& edge : m_ppEdges) ReleaseComPointer(&edge);
}

int CPorousFeature::Read(IQVPorousFeatureItem* item, IQVProject* project) {
  item->GetName(&name);
  std::wstring system;
  item->GetCoordinateSystemName(&system);
  read_coordinate_block(project, system, coordinates);
  item->GetAxis(&cylinderAxis);
  item->GetSlot37Value(&slot37Value);
  qv::Variant edges, transforms;
  int32_t count = 0;
  item->GetEdges(edges.get(), &count);
  const std::vector<IUnknown*> list = variant_unknowns(edges.get());
  // The host gives the count separately from the array. A smaller count takes the first edges; a
  // larger one would read past the end and is refused.
  if (count < 0 || static_cast<size_t>(count) > list.size()) {
    slv_printf("%s(%d): porous medium \"%s\" counts %d edges but holds %zu\n", kModule, __LINE__,
               qv::to_utf8(name).c_str(), count, list.size());
    return 0;
  }
  edgeCount = count;
  // The addresses of the stored pointers are registered: no reallocation.
  m_ppEdges.assign(static_cast<size_t>(count), nullptr);
  // An edge that is null or lacks the interface leaves null at its place, so entry i still stands
  // for edge i of the host. Users of m_ppEdges must expect nulls.
  for (int32_t i = 0; i < count; ++i) {
    if (list[i] == nullptr ||
        list[i]->QueryInterface(IID_IQVDirectionEdgeItem, reinterpret_cast<void**>(&m_ppEdges[i])) != S_OK)
      continue;
    RegisterComPointer(&m_ppEdges[i]);
  }
  item->GetCurveTransforms(transforms.get());
  m_pCurvesXForm = variant_doubles(transforms.get());
  return 1;
}

CPorousMaterial::~CPorousMaterial() {
  for (STok*& term : terms) DeleteSTok(term), term = nullptr;
}

int CPorousMaterial::Read(IPorousMediumItem* element) {
  if (element == nullptr) return 0;
  element->GetSlot87Value(&slot87Value);
  element->GetSlot85Value(&slot85Value);
  element->GetSlot89Value(&slot89Value);
  element->GetSlot91Value(&slot91Value);
  for (int32_t t = 0; t < 3; ++t) {
    SEngineeringProperty property;
    // The host numbers the tables from 1, the array from 0. The same shift applies to the formulas
    // below.
    element->GetTable(t + 1, &property);
    tables[t].constant = property.constant;
    // Unlike a fan's curve the text is read whatever the flag says.
    property.isTable = 1;
    tables[t].pointCount = read_property_table(property, &tables[t].arguments, &tables[t].values);
  }
  // The nine constants have odd ids from 41 on: entry 0 is 41, entry 1 is 43 and entry 8 is 57.
  for (int32_t i = 0; i < 9; ++i) element->GetConstant(41 + 2 * i, &constants[i]);
  for (int32_t f = 0; f < 3; ++f) {
    std::wstring text;
    element->GetFormula(f + 1, &text);
    if (text.empty()) continue;
    int32_t position = 0;
    CFormulaNode* parsed = ParseFormula(text, &position);
    if (parsed == nullptr) continue;
    // The parsed node is copied into the record and then deleted, so the term tree is built from
    // the member and not from the parser's object. An empty or unparsable formula leaves its term
    // as it was.
    formulas[f] = *parsed;
    delete parsed;
    terms[f] = BuildSTok(formulas[f]);
  }
  element->GetFurtherConstants(furtherConstants);
  element->GetSmallValues(smallValues);
  return 1;
}

// ======================================================================
// Body lists, goals, equation-goal formulas
// ======================================================================

CBodyList::~CBodyList() { ReleaseComPointer(&item); }

int CBodyList::Read(IQVBodyListItem* source) {
  qv::Variant ids;
  int32_t n = 0;
  int16_t flagValue = 0;
  // Without a body the record is of no use, so this failure comes before anything else is read or
  // registered.
  if (FAILED(source->GetBody(&item))) return 0;
  // The address of a member is registered, so the record must not move afterwards. read_list keeps
  // to this by sizing the array before it fills the records.
  RegisterComPointer(&item);
  source->GetFlag(&flagValue);
  source->GetValue(&value);
  source->GetConditionIds(ids.get(), &n);
  const std::vector<int32_t> list = variant_ints(ids.get());
  flag = flagValue != 0;
  // Guards the copy below, which takes the first n ids. With n = 2 and three ids in the list two
  // are kept; with n = 4 the read fails.
  if (n < 0 || static_cast<size_t>(n) > list.size()) {
    slv_printf("%s(%d): a body list counts %d conditions but holds %zu\n", kModule, __LINE__, n, list.size());
    return 0;
  }
  id.assign(list.begin(), list.begin() + n);
  count = n;
  return 1;
}

void read_goal_definition(GoalDefinition* goal, IQVGoalItem* item, IQVProject* project) {
  item->GetName(&goal->name);
  item->GetSecondName(&goal->secondName);
  item->GetParameter(&goal->parameter);
  item->GetSubIndex(&goal->subIndex);
  item->GetConvergenceFlag(&goal->convergenceFlag);
  item->GetProjectFlag(&goal->projectFlag);
  item->GetValueKind(&goal->valueKind);
  item->GetUnitKind(&goal->unitKind);
  std::wstring system;
  item->GetCoordinateSystemName(&system);
  read_coordinate_block(project, system, goal->coordinates);
  // Looks the goal up by its second name, so this has to come after GetSecondName.
  project->GetGoalIndex(goal->secondName, &goal->index);
}

EquationGoalFormula::~EquationGoalFormula() { DeleteSTok(term); }

// ======================================================================
// The container
// ======================================================================

ProjectData::ProjectData() = default;
ProjectData::~ProjectData() = default;

// ======================================================================
// Material directions of anisotropic solid bodies
// ======================================================================

namespace {

// The medium code and the solid material of body i: its geometry's, the
// last index standing for the default solid.
int32_t body_medium(int32_t i) {
  // The loop in BuildMaterialDirections runs one past the last geometry. That index has no entry
  // here, and the values kept for the default solid answer instead.
  const SGeomEntry* e = geometry_entry(i);
  return e != nullptr ? e->type : Geometries.last_type;
}
int32_t body_solid(int32_t i) {
  const SGeomEntry* e = geometry_entry(i);
  return e != nullptr ? e->solid_material : Geometries.last_solid_material;
}
bool anisotropic_solid(int32_t m) { return SSubst != nullptr && m >= 0 && m < nSSubst && SSubst[m].anisotropy != 0; }

// A plain function, so that it can be installed as the source of directions. It goes through the
// global at each call and so follows a change of the container.
const SAnisotropicSolidProp* directions_of_cell(const CV* cv) {
  return g_pProjectData != nullptr ? g_pProjectData->GetAnisotropicSolidMaterialsProp(cv) : nullptr;
}

// The doubles of a VT_ARRAY | VT_R8 answer, at most `count`.
std::vector<double> answer_doubles(const VARIANT* v, int64_t count) {
  // Takes the smaller of the announced count and the real length, so a count that is too large
  // cannot read past the array. With 12 announced and 9 present it returns 9 values.
  if (V_VT(v) != (VT_ARRAY | VT_R8) || V_ARRAY(v) == nullptr || V_ARRAY(v)->pvData == nullptr || count <= 0) return {};
  const auto* data = static_cast<const double*>(V_ARRAY(v)->pvData);
  return std::vector<double>(data, data + std::min<int64_t>(count, V_ARRAY(v)->rgsabound[0].cElements));
}

// Entry k of a VT_ARRAY | VT_UI1 answer; 0 when it has none.
uint8_t answer_byte(const VARIANT* v, size_t k) {
  // An index past the end reads as 0. ReadPerCell takes 0 for a failed cell, so a short answer is
  // reported cell by cell.
  if (V_VT(v) != (VT_ARRAY | VT_UI1) || V_ARRAY(v) == nullptr || k >= V_ARRAY(v)->rgsabound[0].cElements) return 0;
  return static_cast<const uint8_t*>(V_ARRAY(v)->pvData)[k];
}

}  // namespace

// Follows the order the host object is used in: get the condition, InitDirectionData,
// EvaluateDirections through one of the two helpers, then EndDirectionData. The per-cell flag is
// cleared first, so an early return leaves the record in its uniform state.
void CMaterialDirections::Read(IQVProject* project, int32_t body) {
  perCellDirections = 0;
  IQVMaterialCondition* found = nullptr;
  if (project == nullptr || FAILED(project->GetMaterialCondition(body, &found)) || found == nullptr) {
    slv_printf("Error %s(%d): cannot get material condition, geometry index = %d\n", kModule, 1609, body);
    return;
  }
  // Takes over the reference that the getter returned, so it is released on every path out of this
  // method.
  const auto condition = qv::ComPtr<IQVMaterialCondition>::attach(found);
  int32_t count = 0;
  double weights[3] = {};
  int16_t hasDirections = 0;
  if (FAILED(condition->InitDirectionData(project, &count, &weights[0], &weights[1], &weights[2], &hasDirections))) {
    slv_printf("Error %s(%d): material condition->InitDirectionData failed\n", kModule, 1617);
  } else if (hasDirections == 0) {
    return;
  }
  int16_t varying = 0;
  condition->GetVarying(&varying);
  perCellDirections = varying != 0 ? 1 : 0;
  if (!(perCellDirections ? ReadPerCell(condition.get(), body) : ReadUniform(condition.get()))) return;
  condition->EndDirectionData();
}

// The cells of the body in their order, their centres in one call.
bool CMaterialDirections::ReadPerCell(IQVMaterialCondition* condition, int32_t body) {
  std::vector<const CV*> cells;
  // The solid cells follow the fluid ones in CV_arr, hence the offset nCV_fluid. Empty places and
  // cells of other bodies are passed over.
  for (int32_t s = 0; CV_arr != nullptr && s < nCV_solid; ++s) {
    const CV* cv = CV_arr[nCV_fluid + s];
    if (cv == nullptr || cv_subdomain_index(cv) != body) continue;
    // The number stored is the cell's position in this batch: the third cell found gets 2. The
    // same position selects its centre and its validity byte, so this line must stay ahead of the
    // push_back that raises the size.
    m_mapCVsDirspos[cv->id].values[4] = static_cast<int32_t>(cells.size());
    cells.push_back(cv);
  }
  // A body without cells is no failure; leaving here avoids asking the host with an empty array.
  if (cells.empty()) return true;
  qv::Variant points, values, valid;
  SAFEARRAY* centres = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(3 * cells.size()));
  if (centres == nullptr) return false;
  // Centre k fills the three doubles from 3k on, in the order of the cells vector, so one call to
  // the host covers the whole body.
  for (size_t k = 0; k < cells.size(); ++k) cells[k]->get_center(static_cast<double*>(centres->pvData) + 3 * k);
  // From here on the VARIANT owns the array and destroys it when it is cleared; there must be no
  // separate destroy.
  V_VT(points.get()) = VT_ARRAY | VT_R8;
  V_ARRAY(points.get()) = centres;
  int32_t total = 0;
  const auto n = static_cast<int32_t>(cells.size());
  if (FAILED(condition->EvaluateDirections(*points.get(), n, values.get(), valid.get(), &total))) {
    slv_printf("Error %s(%d): material condition->EvaluateDirections failed\n", kModule, 1657);
    return false;
  }
  directions = answer_doubles(values.get(), total);
  // Cells the host could not answer are reported one by one but keep their position in the map,
  // since removing one would shift the cells after it.
  for (size_t k = 0; k < cells.size(); ++k)
    if (answer_byte(valid.get(), k) == 0)
      slv_printf("Error %s(%d): material condition->EvaluateDirections failed cvid = %d\n", kModule, 1667,
                 cells[k]->number);
  return true;
}

// The body's own directions: one completed to a basis, or up to three.
bool CMaterialDirections::ReadUniform(IQVMaterialCondition* condition) {
  qv::Variant none, values, valid;
  int32_t count = 0;
  // The empty VARIANT and the count 0 ask for directions that hold for the whole body, in contrast
  // to the list of centres in ReadPerCell.
  if (FAILED(condition->EvaluateDirections(*none.get(), 0, values.get(), valid.get(), &count))) {
    slv_printf("Error %s(%d): material condition->GetDirection failed\n", kModule, 1630);
    return false;
  }
  // Nine is what the three vectors of bodyDirections hold, so the copy below cannot run past them.
  const std::vector<double> given = answer_doubles(values.get(), std::min(count, 9));
  std::copy(given.begin(), given.end(), &bodyDirections[0][0]);
  // Three values are a single direction; the other two vectors are made from it. Six or nine
  // values are taken as the host gave them.
  if (given.size() == 3) make_orthonormal_basis(bodyDirections[0], bodyDirections[1], bodyDirections[2], 1);
  return true;
}

// Rebuilds the list from the start, so pointers from GetMaterialDirections do not outlive a second
// call. The cells and geometries must exist by then, since the per-cell read walks CV_arr.
void ProjectData::BuildMaterialDirections() {
  materialDirections.clear();
  // Installed before the test of CHTRun: without heat conduction in solids the list is empty and
  // the lookup simply answers null.
  set_anisotropic_solid_source(directions_of_cell);
  if (CHTRun == 0) return;
  IQVProject* project = g_pThreadProject != nullptr ? g_pThreadProject : g_pProject;
  // The bound is inclusive because the index Geometries.count stands for the default solid. With 3
  // geometries the list gets 4 entries.
  for (int32_t body = 0; body <= Geometries.count; ++body) {
    std::unique_ptr<CMaterialDirections> record;
    const int32_t medium = body_medium(body);
    if (medium != 0 && medium != 2 && anisotropic_solid(body_solid(body))) {
      record = std::make_unique<CMaterialDirections>();
      record->Read(project, body);
    }
    // A body without anisotropic material still gets an entry, a null one, so that the position in
    // the list equals the body index.
    materialDirections.push_back(std::move(record));
  }
}

// Null means either an index outside the list or a body without its own directions. The list keeps
// ownership of the record.
const CMaterialDirections* ProjectData::GetMaterialDirections(int32_t body) const {
  if (body < 0 || static_cast<size_t>(body) >= materialDirections.size()) return nullptr;
  return materialDirections[static_cast<size_t>(body)].get();
}

const SAnisotropicSolidProp* ProjectData::GetAnisotropicSolidMaterialsProp(const CV* cv) const {
  return cv != nullptr ? GetMaterialDirections(cv_subdomain_index(cv)) : nullptr;
}

// Empties only the global lists of this unit; the records inside ProjectData end with the
// container. A new global list has to be added here as well.
void free_intake_lists() {
  for (auto* lists : {&InitialConditionBodies, &VolumeSourceBodies, &VolumeGoalBodies, &PorousBodies})
    lists->Create(0);
  for (auto* lists : {&BoundaryConditionSurfaces, &SurfaceSourceSurfaces, &FanSurfacesA, &FanSurfacesB,
                      &ZoomConditionSurfaces, &SurfaceGoalSurfaces, &ThermalResistanceSurfaces,
                      &RadiationSurfaces})
    lists->Create(0);
  for (auto& goals : GoalLists) goals.Create(0);
  EquationGoalFormulas.Create(0);
}

// ======================================================================
// The readers of the run intake
// ======================================================================

int32_t ResultResolution = 0;
bool ReserveBoundaryRefinementLevels = false;

namespace {

// A list VARIANT that holds anything but interfaces cannot be read.
bool holds_items(const VARIANT* v) { return V_VT(v) == (VT_ARRAY | VT_UNKNOWN); }

// One record per element of the list; each element that answers the
// list's interface fills its record. 0 when the list cannot be read.
template <class Interface, class Record, class Fill>
int read_list(const VARIANT* v, RecordArray<Record>* out, Fill fill) {
  // The output is emptied before the checks, so a missing or unreadable list leaves no old
  // records. A missing list is a success with no records, while an array of another element type
  // is a failure.
  out->Create(0);
  if (!variant_present(v)) return 1;
  if (!holds_items(v)) return 0;
  const std::vector<IUnknown*> elements = variant_unknowns(v);
  // Sized once for all elements before the first fill, because some records register the addresses
  // of their members. Record i stays paired with element i, and an element without the interface
  // leaves a default record.
  out->Create(static_cast<int32_t>(elements.size()));
  for (size_t i = 0; i < elements.size(); ++i) {
    Interface* element = nullptr;
    if (elements[i] == nullptr ||
        elements[i]->QueryInterface(qv::InterfaceId<Interface>, reinterpret_cast<void**>(&element)) != S_OK)
      continue;
    // What the record's Read returns is not passed on: a record that could not be read in full
    // stays in the list, and the reader still succeeds. The element is released right after, so a
    // record that keeps it needs its own reference.
    fill(&(*out)[static_cast<int32_t>(i)], element);
    element->Release();
  }
  return 1;
}

int read_surfaces(const VARIANT* v, RecordArray<SPrjItem>* out) {
  return read_list<IQVProjectItem>(v, out, [](SPrjItem* record, IQVProjectItem* item) { record->ReadFromHost(item); });
}

int read_bodies(const VARIANT* v, RecordArray<CBodyList>* out) {
  return read_list<IQVBodyListItem>(v, out, [](CBodyList* record, IQVBodyListItem* item) { record->Read(item); });
}

int read_goals(const VARIANT* v, RecordArray<GoalDefinition>* out, IQVProject* project) {
  return read_list<IQVGoalItem>(
      v, out, [project](GoalDefinition* goal, IQVGoalItem* item) { read_goal_definition(goal, item, project); });
}

}  // namespace

int read_initial_conditions(IQVProject* project) {
  qv::Variant conditions, bodies;
  if (FAILED(project->GetInitialConditionItems(conditions.get(), bodies.get()))) return 0;
  // Conditions without bodies, or bodies without conditions, count as nothing to read. That is a
  // success, so the chain goes on.
  if (!variant_present(conditions.get()) || !variant_present(bodies.get())) return 1;
  const int read =
      read_list<IQVInitialConditionItem>(conditions.get(), &g_pProjectData->initialConditions,
                                         [project](CInitialCondition* record, IQVInitialConditionItem* item) {
                                           record->Read(item, project);
                                         }) &&
      read_bodies(bodies.get(), &InitialConditionBodies);
  if (!read) return 0;
  // Runs last, when both the conditions and their bodies are in place. Its result becomes the
  // result of the reader.
  return CollectVolumeInitialData(&g_pGeometryDb);
}

int read_fluid_regions(IQVProject* project) {
  qv::Variant regions;
  if (FAILED(project->GetFluidRegions(regions.get()))) return 0;
  return read_list<IQVFluidRegionItem>(regions.get(), &g_pProjectData->fluidRegions,
                                       [project](CFluidRegion* record, IQVFluidRegionItem* item) {
                                         // The address of the global pointer is passed, so the
                                         // database loaded for one region is there for the next
                                         // ones and for the collect steps of the volume readers.
                                         record->Read(item, project, &g_pGeometryDb);
                                       });
}

int read_boundary_conditions(IQVProject* project) {
  qv::Variant conditions, surfaces;
  if (FAILED(project->GetBoundaryConditions(conditions.get(), surfaces.get()))) return 0;
  if (!variant_present(conditions.get()) || !variant_present(surfaces.get())) return 1;
  // The && makes the faces wait for the conditions: if the condition list has the wrong type, the
  // surfaces are not read and the reader fails.
  return read_list<IQVBoundaryConditionItem>(conditions.get(), &g_pProjectData->boundaryConditions,
                                             [project](CBoundaryCondition* record, IQVBoundaryConditionItem* item) {
                                               record->Read(item, project);
                                             }) &&
         read_surfaces(surfaces.get(), &BoundaryConditionSurfaces);
}

int read_thermal_resistances(IQVProject* project) {
  qv::Variant conditions, surfaces;
  if (FAILED(project->GetThermalResistances(conditions.get(), surfaces.get()))) return 0;
  if (!variant_present(conditions.get()) || !variant_present(surfaces.get())) return 1;
  return read_list<IQVThermalResistanceItem>(conditions.get(), &g_pProjectData->thermalResistances,
                                             [project](CThermalResistance* record, IQVThermalResistanceItem* item) {
                                               record->Read(item, project);
                                             }) &&
         read_surfaces(surfaces.get(), &ThermalResistanceSurfaces);
}

namespace {

int read_sources(IQVProject* project, const VARIANT* sources, RecordArray<CSource>* out) {
  return read_list<IQVSourceItem>(
      sources, out, [project](CSource* record, IQVSourceItem* item) { record->Read(item, project); });
}

}  // namespace

int read_surface_sources(IQVProject* project) {
  qv::Variant sources, surfaces;
  if (FAILED(project->GetSurfaceSources(sources.get(), surfaces.get()))) return 0;
  if (!variant_present(sources.get()) || !variant_present(surfaces.get())) return 1;
  return read_sources(project, sources.get(), &g_pProjectData->surfaceSources) &&
         read_surfaces(surfaces.get(), &SurfaceSourceSurfaces);
}

int read_volume_sources(IQVProject* project) {
  qv::Variant sources, bodies;
  if (FAILED(project->GetVolumeSources(sources.get(), bodies.get()))) return 0;
  if (!variant_present(sources.get()) || !variant_present(bodies.get())) return 1;
  if (!read_sources(project, sources.get(), &g_pProjectData->volumeSources) ||
      !read_bodies(bodies.get(), &VolumeSourceBodies))
    return 0;
  // Needs the sources and their bodies together, so a failure of either list returns before it.
  return CollectVolumeSources(&g_pGeometryDb);
}

int read_fans(IQVProject* project) {
  qv::Variant fans, names, surfacesA, surfacesB;
  if (FAILED(project->GetFans(fans.get(), names.get(), surfacesA.get(), surfacesB.get()))) return 0;
  // Emptied ahead of the early return, so a project without fans does not keep the faces of an
  // earlier read.
  FanSurfacesA.Create(0);
  FanSurfacesB.Create(0);
  if (!variant_present(fans.get()) || !variant_present(names.get())) return 1;
  IUnknown* database = intake_engineering_database(project);
  qv::ComPtr<IEngineeringDB> db;
  if (database != nullptr) database->QueryInterface(IID_IEngineeringDB, reinterpret_cast<void**>(db.out()));
  qv::ComPtr<ISubstanceCollection> curves;
  // The engineering database is needed only once there are fans to read; from here on its absence
  // fails the reader.
  if (!db || FAILED(db->GetFanCurves(curves.out())) || !curves) return 0;
  const std::vector<std::wstring> curveNames = variant_texts(names.get());
  RecordArray<CFanCurve>& table = g_pProjectData->fanCurves;
  table.Create(static_cast<int32_t>(curveNames.size()));
  // Curve i belongs to name i. A curve the database lacks is read as null, which leaves the entry
  // at its defaults but keeps the places of the others.
  for (int32_t i = 0; i < table.count; ++i) {
    qv::ComPtr<IUnknown> element;
    curves->GetItem(curveNames[i], element.out());
    table[i].Read(element.as<IFanCurveItem>().get());
  }
  const int read = read_list<IQVFanItem>(fans.get(), &g_pProjectData->fans, [project, &curveNames](CFan* fan, IQVFanItem* item) {
    fan->Read(item, project, &g_pProjectData->hasTwoSidedFan);
    std::wstring curve;
    item->GetCurveName(&curve);
    // The position among the names is also the position in fanCurves. With the names A and B a fan
    // on B gets 1, and a name outside the list gives -1.
    fan->curveIndex = find_name_index(curveNames, curve);
  });
  return read && read_surfaces(surfacesA.get(), &FanSurfacesA) && read_surfaces(surfacesB.get(), &FanSurfacesB);
}

bool porous_axes_follow_curves(const ProjectData& data, const CPorousFeature& feature) {
  const int32_t m = feature.materialIndex;
  // The index is -1 for a medium that was not found, so the bounds are tested before the material
  // is looked at.
  if (feature.edgeCount <= 0 || m < 0 || m >= data.porousMaterials.count) return false;
  const int32_t kind = data.porousMaterials[m].slot91Value;
  return kind == 1 || kind == 2;
}

int read_porous_media(IQVProject* project) {
  qv::Variant features, names, bodies;
  if (FAILED(project->GetPorousMedia(features.get(), names.get(), bodies.get()))) return 0;
  if (!variant_present(features.get()) || !variant_present(names.get()) || !variant_present(bodies.get())) return 1;
  IUnknown* database = intake_engineering_database(project);
  qv::ComPtr<IEngineeringDB> db;
  if (database != nullptr) database->QueryInterface(IID_IEngineeringDB, reinterpret_cast<void**>(db.out()));
  qv::ComPtr<ISubstanceCollection> media;
  if (!db || FAILED(db->GetPorousMedia(media.out())) || !media) return 0;
  std::vector<std::wstring> mediumNames = variant_texts(names.get());
  RecordArray<CPorousMaterial>& table = g_pProjectData->porousMaterials;
  // The materials take the order of the names, which is what makes materialIndex valid for this
  // table. A name is therefore blanked and not erased when its medium is missing.
  table.Create(static_cast<int32_t>(mediumNames.size()));
  for (int32_t i = 0; i < table.count; ++i) {
    qv::ComPtr<IUnknown> element;
    media->GetItem(mediumNames[i], element.out());
    const qv::ComPtr<IPorousMediumItem> item = element.as<IPorousMediumItem>();
    // A name the database does not hold matches no feature below, which
    // then says so and is skipped, instead of a medium of no resistance.
    if (item) table[i].Read(item.get());
    else mediumNames[i].clear();
  }
  const int read = read_list<IQVPorousFeatureItem>(
      features.get(), &g_pProjectData->porousFeatures, [project, &mediumNames](CPorousFeature* feature, IQVPorousFeatureItem* item) {
        feature->Read(item, project);
        std::wstring medium;
        item->GetMaterialName(&medium);
        feature->materialIndex = find_name_index(mediumNames, medium);
        if (feature->materialIndex < 0)
          slv_printf("%s(%d): porous medium \"%s\" is not in the engineering database; its region is skipped\n",
                     kModule, __LINE__, qv::to_utf8(medium).c_str());
      });
  return read && read_bodies(bodies.get(), &PorousBodies);
}

int read_plain_goals(IQVProject* project) {
  qv::Variant goals;
  if (FAILED(project->GetPlainGoals(goals.get()))) return 0;
  return read_goals(goals.get(), &GoalLists[0], project);
}

int read_surface_goals(IQVProject* project) {
  qv::Variant goals, surfaces;
  if (FAILED(project->GetSurfaceGoals(goals.get(), surfaces.get()))) return 0;
  if (!variant_present(goals.get()) || !variant_present(surfaces.get())) return 1;
  return read_goals(goals.get(), &GoalLists[1], project) && read_surfaces(surfaces.get(), &SurfaceGoalSurfaces);
}

int read_volume_goals(IQVProject* project) {
  qv::Variant goals, bodies;
  if (FAILED(project->GetVolumeGoals(goals.get(), bodies.get()))) return 0;
  if (!variant_present(goals.get()) || !variant_present(bodies.get())) return 1;
  // The bodies are read only after the goals succeeded, and the collect step below only after
  // both.
  if (!read_goals(goals.get(), &GoalLists[2], project) || !read_bodies(bodies.get(), &VolumeGoalBodies)) return 0;
  return CollectVolumeGoals(&g_pGeometryDb);
}

int read_equation_goals(IQVProject* project) {
  IQVCollection* collection = nullptr;
  if (FAILED(project->GetEquationGoals(&collection))) return 0;
  if (collection == nullptr) return 1;
  // Takes over the reference from GetEquationGoals, so the collection is released at each return
  // that follows.
  const qv::ComPtr<IQVCollection> goals = qv::ComPtr<IQVCollection>::attach(collection);
  int32_t n = 0;
  goals->GetCount(&n);
  n = n > 0 ? n : 0;
  GoalLists[3].Create(n);
  // Both arrays get the same length before the loop, so goal i and formula i stay paired. An
  // element that is no equation goal leaves both at their defaults.
  EquationGoalFormulas.Create(n);
  for (int32_t i = 0; i < n; ++i) {
    qv::ComPtr<IUnknown> element;
    // The collection counts from 1, the arrays from 0.
    goals->GetItem(i + 1, element.out());
    const qv::ComPtr<IQVEquationGoalItem> goal = element.as<IQVEquationGoalItem>();
    if (!goal) continue;
    read_goal_definition(&GoalLists[3][i], goal.get(), project);
    // Only the text is stored at this stage; the term of the formula is not built in this reader.
    goal->GetFormula(&EquationGoalFormulas[i].text);
  }
  return 1;
}

namespace {

const char kIntakeModule[] = "source/SOLVER/slv-dll/s_cb_run";
constexpr int kDefaultSurfaceLine = 1137, kDefaultExternalSurfaceLine = 1149;

// The default radiative surface of a slot among the type names; 0 with a
// message when the name is not among them.
void default_surface_index(HRESULT (IQVProject::*slot)(std::wstring*), IQVProject* project,
                           const std::vector<std::wstring>& names, int32_t* index, const char* what, int line) {
  std::wstring name;
  (project->*slot)(&name);
  // A name that is found sets the index. One that is not found leaves an index set earlier alone,
  // and only the value -1, meaning not set, is replaced by 0 with a message.
  const int32_t found = find_name_index(names, name);
  if (found >= 0) *index = found;
  if (found < 0 && *index == -1) {
    slv_printf("%s(%d) Default %s surface was not initialized: reset it to 0\n", kIntakeModule, line, what);
    *index = 0;
  }
}

int read_radiation_conditions(const VARIANT* conditions, const std::vector<std::wstring>& names) {
  return read_list<IQVRadiationConditionItem>(
      conditions, &g_pProjectData->radiationConditions, [&names](CRadiationCondition* record, IQVRadiationConditionItem* item) {
        record->Read(item);
        std::wstring type;
        item->GetSurfaceTypeName(&type);
        const int32_t index = find_name_index(names, type);
        // An unknown type name keeps the record's initial index instead of storing -1.
        if (index >= 0) record->surfaceTypeIndex = index;
      });
}

int read_default_radiation(IQVProject* project, const VARIANT* defaults, const std::vector<std::wstring>& names) {
  RecordArray<CRadiationCondition>& one = g_pProjectData->defaultRadiation;
  // There is one default record. If the host lists several items, each is read into the same
  // record, so values of the later ones replace those of the earlier.
  one.Create(1);
  if (!variant_present(defaults) || !holds_items(defaults)) return 0;
  int16_t keep402 = 1;
  project->GetSlot380Flag(&keep402);
  for (IUnknown* element : variant_unknowns(defaults)) {
    qv::ComPtr<IQVRadiationConditionItem> item;
    if (element == nullptr ||
        element->QueryInterface(IID_IQVRadiationConditionItem, reinterpret_cast<void**>(item.out())) != S_OK)
      continue;
    one[0].Read(item.get());
    std::wstring type;
    item->GetSurfaceTypeName(&type);
    const int32_t index = find_name_index(names, type);
    if (index >= 0) one[0].surfaceTypeIndex = index;
    one[0].count = 1;
    // Comes after Read, which would otherwise put the host's value back. The preset 1 keeps the
    // value when the project does not answer.
    if (keep402 == 0) one[0].value402 = 0.0;
  }
  return 1;
}

void read_solar_radiation(IQVProject* project) {
  int16_t on = 0;
  IQVDependency* parts[4] = {};
  project->GetSolarRadiation(&on, &parts[0], &parts[1], &parts[2], &parts[3]);
  g_pProjectData->solarOn = on != 0;
  CDependency* targets[4] = {&g_pProjectData->solarDirection[0], &g_pProjectData->solarDirection[1],
                             &g_pProjectData->solarDirection[2], &g_pProjectData->solarFlux};
  for (int i = 0; i < 4; ++i) {
    if (parts[i] == nullptr) continue;
    // The parts are copied only with the sun on, but released either way, since the project handed
    // out a reference for each. Parts 0 to 2 are the direction and part 3 is the flux.
    if (on != 0) targets[i]->ReadFromHost(parts[i]);
    parts[i]->Release();
  }
}

}  // namespace

int read_radiation(IQVProject* project) {
  int16_t on = 0;
  project->GetRadiation(&on);
  // With radiation off nothing below runs, the solar settings included, and the chain goes on.
  if (on == 0) return 1;
  qv::Variant typeNames, conditions, defaults, surfaces;
  if (FAILED(project->GetRadiationConditions(typeNames.get(), conditions.get(), defaults.get(), surfaces.get())))
    return 0;
  if (!variant_present(typeNames.get())) return 1;
  IUnknown* database = intake_engineering_database(project);
  qv::ComPtr<IEngineeringDB> db;
  if (database != nullptr) database->QueryInterface(IID_IEngineeringDB, reinterpret_cast<void**>(db.out()));
  qv::ComPtr<ISubstanceCollection> types;
  if (!db || FAILED(db->GetRadiativeSurfaces(types.out())) || !types) return 0;
  const std::vector<std::wstring> names = variant_texts(typeNames.get());
  // initialData must exist by now: the two default indices are written into it.
  CInitialData& initial = *g_pProjectData->initialData;
  default_surface_index(&IQVProject::GetDefaultRadiativeSurface, project, names, &initial.defaultRadiativeSurface,
                        "radiation", kDefaultSurfaceLine);
  default_surface_index(&IQVProject::GetDefaultExternalRadiativeSurface, project, names,
                        &initial.defaultExternalRadiativeSurface, "external radiation", kDefaultExternalSurfaceLine);
  if (!read_radiation_conditions(conditions.get(), names)) return 0;
  if (!read_default_radiation(project, defaults.get(), names)) return 0;
  RecordArray<CRadiativeSurfaceType>& table = g_pProjectData->radiativeSurfaceTypes;
  // The types take the order of the names, so the indices found above for the defaults and the
  // conditions point into this table.
  table.Create(static_cast<int32_t>(names.size()));
  for (int32_t i = 0; i < table.count; ++i) {
    qv::ComPtr<IUnknown> element;
    types->GetItem(names[i], element.out());
    table[i].Read(element.as<IRadiativeSurfaceItem>().get());
  }
  // The faces are optional: without a list the reader goes on, while a list of the wrong type
  // fails it.
  if (variant_present(surfaces.get()) && !read_surfaces(surfaces.get(), &RadiationSurfaces)) return 0;
  read_solar_radiation(project);
  return 1;
}

int read_slot371_items(IQVProject* project) {
  qv::Variant items;
  if (FAILED(project->GetSlot371Items(items.get()))) return 0;
  return read_list<IQVSlot371Item>(items.get(), &g_pProjectData->slot371Items,
                                   [project](CSlot371Item* record, IQVSlot371Item* item) { record->Read(item, project); });
}

int read_slot372_records(IQVProject* project) {
  qv::Variant records, values;
  int32_t n = 0;
  if (FAILED(project->GetSubdomainRecords(records.get(), values.get(), &n))) return 0;
  // No records is a success and is settled before the arrays are examined, as they may then be
  // empty.
  if (n == 0) return 1;
  const std::vector<int32_t> words = variant_ints(records.get());
  const std::vector<double> doubles = variant_doubles(values.get());
  // The count must fit both arrays before anything is appended.
  if (n < 0 || words.size() < 4 * static_cast<size_t>(n) || doubles.size() < 7 * static_cast<size_t>(n)) {
    slv_printf("%s(%d): slot 372 counts %d records; the arrays hold %zu words and %zu values\n", kModule,
               __LINE__, n, words.size(), doubles.size());
    return 0;
  }
  for (int32_t i = 0; i < n; ++i) {
    // Record i takes four words from 4i and seven values from 7i: for i = 2 these are words 8 to
    // 11 and values 14 to 20. Both vectors get one entry per record and so stay paired. They are
    // appended to, not emptied first.
    g_pProjectData->slot372Quads.push_back({words[4 * i], words[4 * i + 1], words[4 * i + 2], words[4 * i + 3]});
    std::array<double, 7> row{};
    std::copy(doubles.begin() + 7 * i, doubles.begin() + 7 * i + 7, row.begin());
    g_pProjectData->slot372Values.push_back(row);
  }
  return 1;
}

int read_zoom_conditions(IQVProject* project) {
  qv::Variant conditions, surfaces;
  if (FAILED(project->GetZoomConditions(conditions.get(), surfaces.get()))) return 0;
  if (!variant_present(conditions.get())) return 1;
  // Only the conditions are required here. A missing surface list makes read_surfaces empty its
  // array and succeed.
  return read_list<IQVZoomConditionItem>(conditions.get(), &g_pProjectData->zoomConditions,
                                         [](CZoomCondition* record, IQVZoomConditionItem* item) { record->Read(item); }) &&
         read_surfaces(surfaces.get(), &ZoomConditionSurfaces);
}

int read_peltier_devices(IQVProject* project) {
  qv::Variant devices;
  if (FAILED(project->GetPeltierDevices(devices.get()))) return 0;
  return read_list<IQVPeltierItem>(devices.get(), &g_pProjectData->peltierDevices,
                                   [project](CPeltierDevice* record, IQVPeltierItem* item) { record->Read(item, project); });
}

int read_condition_lists(IQVProject* project) {
  using Reader = int (*)(IQVProject*);
  // The order of the calls. A new reader that uses the engineering database must be in this chain,
  // so that it runs before the release below.
  static constexpr Reader kChain[] = {
      read_initial_conditions, read_fluid_regions,  read_boundary_conditions, read_thermal_resistances,
      read_surface_sources,    read_volume_sources, read_fans,                read_porous_media,
      read_plain_goals,        read_surface_goals,  read_volume_goals,        read_equation_goals,
      read_radiation,          read_slot371_items,  read_slot372_records,     read_zoom_conditions,
      read_peltier_devices};
  int result = 1;
  for (Reader reader : kChain) {
    // The first failure ends the chain. What the earlier readers stored stays in place, so the
    // caller has to discard it if it gives up the run.
    if (reader(project) == 0) {
      result = 0;
      break;
    }
  }
  // Placed after the loop so that it runs on failure as well as on success. The readers share the
  // one cached reference and do not release it themselves.
  release_engineering_database();
  return result;
}
