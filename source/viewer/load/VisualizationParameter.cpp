// A visualization parameter (see VisualizationParameter.h): its
// description, evaluation at one place, and its values and range over the
// loaded field with their depository files.
#include "viewer/load/VisualizationParameter.h"

#include "common/results/rad_classes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/blockfile/b_IO_utils.h"
#include "common/blockfile/zstream.h"
#include "common/flowpar/fpar_catalogue.h"
#include "common/flowpar/fpar_scan.h"
#include "common/flowpar/v_ub.h"
#include "common/formula/c_calc_stck_slv.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/results/c_depository.h"
#include "common/results/rad_classes.h"
#include "common/services/c_solver_log.h"
#include "platform/win/uuid.h"
#include "platform/win/wtext.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/customparameters.h"
#include "viewer/load/cv_interpolator.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/visualizationparameters.h"
#include "viewer/load/w_main.h"
#include "viewer/paths/ps_params.h"

int32_t StoreComponentValues = 1;
int32_t NonFiniteReports = 0;

const qv::DispatchEntry VisualizationParameterDispatch[12] = {
    {u"GetFlag", qv::DispatchMethod<&IVisualizationParameter::GetFlag>::invoke},
    {u"GetUnitKind", qv::DispatchMethod<&IVisualizationParameter::GetUnitKind>::invoke},
    {u"GetName", qv::DispatchMethod<&IVisualizationParameter::GetName>::invoke},
    {u"GetShortName", qv::DispatchMethod<&IVisualizationParameter::GetShortName>::invoke},
    {u"GetGUID", qv::DispatchMethod<&IVisualizationParameter::GetGUID>::invoke},
    {u"GetID", qv::DispatchMethod<&IVisualizationParameter::GetID>::invoke},
    {u"GetHidden", qv::DispatchMethod<&IVisualizationParameter::GetHidden>::invoke},
    {u"SetHidden", qv::DispatchMethod<&IVisualizationParameter::SetHidden>::invoke},
    {u"GetMinMax", qv::DispatchMethod<&IVisualizationParameter::GetMinMax>::invoke},
    {u"ResetMinMax", qv::DispatchMethod<&IVisualizationParameter::ResetMinMax>::invoke},
    {u"GetMinPlace", qv::DispatchMethod<&IVisualizationParameter::GetMinPlace>::invoke},
    {u"GetMaxPlace", qv::DispatchMethod<&IVisualizationParameter::GetMaxPlace>::invoke},
};

namespace {

constexpr const char* kSource = "source/viewer/VisualizationParameter";
constexpr int kInitMinMaxLine = 891;
// Marker of a cv without a range in the per-cv ranges.
constexpr double kNoRange = std::numeric_limits<double>::max();

HRESULT put_text(const std::wstring& text, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = qv::bstr_from_wstring(text);
  return S_OK;
}

bool field_loaded() { return FlowFileType >= 1 && CV_arr != nullptr; }

// Flag bits of the object from the catalogue word: 0-13 as they are, 14-22
// one higher, 24 to 25, 25 and 26 both to 26.
int flag_of_bit(int bit) {
  if (bit <= 13) return bit;
  if (bit <= 22) return bit + 1;
  if (bit == 24) return 25;
  if (bit == 25 || bit == 26) return 26;
  return -1;
}

double magnitude(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Takes a buffer of `count` doubles for the owner; false when the cache gives none.
bool take(CVisualizationParameter* p, int slot, int32_t count) {
  if (VisParams == nullptr) return false;
  p->m_values[slot] = VisParams->TakeBuffer(p, count);
  p->m_counts[slot] = p->m_values[slot] != nullptr ? count : 0;
  return p->m_values[slot] != nullptr;
}

bool place_in_range(int32_t index, int32_t count) { return index >= 0 && index < count; }

}  // namespace

/* ============================ description ============================ */

CVisualizationParameter::~CVisualizationParameter() {
  if (VisParams != nullptr) VisParams->ReleaseBuffers(this);
}

void CVisualizationParameter::SetFlagsFromWord(uint32_t word) {
  for (int bit = 0; bit <= 26; ++bit) {
    const int flag = flag_of_bit(bit);
    if ((word & (1u << bit)) != 0 && flag >= 0) m_flags[flag] = 1;
  }
}

void CVisualizationParameter::UpdateLocationKind(bool temperature_rule) {
  const bool solid = m_flags[VF_SOLID] != 0, fluid = m_flags[VF_FLUID] != 0;
  if (m_flags[VF_WALL]) {
    m_location = m_flags[VF_RADIATION] ? 6 : (m_flags[VF_WALL_FLUID_SIDE] ? 5 : 4);
  } else if (!fluid) {
    m_location = 2;
  } else if (!solid) {
    m_location = 1;
  } else {
    m_location = temperature_rule && m_id == VP_ID_TEMPERATURE ? 0 : 3;
  }
}

int CVisualizationParameter::InitFromRow(const SFparDesc& row, bool with_evaluator) {
  // The localized names live in the resource library, which this build
  // does not bundle: the row's built-in texts are the names.
  m_name = row.name != nullptr ? row.name : L"";
  m_shortName = row.shortName != nullptr ? row.shortName : L"";
  m_eval = with_evaluator ? library_row_evaluator(row) : nullptr;
  m_guidText = row.guid != nullptr ? row.guid : L"";
  if (!qv::guid_from_string(m_guidText, m_uuid)) m_uuid = GUID_NULL;
  m_index = -1;
  m_id = row.slot;
  m_unitKind = row.unitKind;
  m_vector = 0;
  SetFlagsFromWord(row.flags);
  UpdateLocationKind(true);
  return 1;
}

void CVisualizationParameter::CopyFrom(const CVisualizationParameter& o) {
  m_name = o.m_name;
  m_shortName = o.m_shortName;
  m_id = o.m_id;
  m_eval = o.m_eval;
  m_formula = o.m_formula;
  m_unitKind = o.m_unitKind;
  std::memcpy(m_flags, o.m_flags, sizeof m_flags);
  m_hidden = o.m_hidden;
  m_vector = o.m_vector;
  m_location = o.m_location;
  m_uuid = o.m_uuid;
  m_index = o.m_index;
  m_guidText = o.m_guidText;
  m_formulaText = o.m_formulaText;
  m_min = o.m_min;
  m_max = o.m_max;
  std::memcpy(m_places, o.m_places, sizeof m_places);
  m_rangeValid = o.m_rangeValid;
  m_localPresent = o.m_localPresent;
  std::memcpy(m_local, o.m_local, sizeof m_local);
}

bool CVisualizationParameter::IsSame(const CVisualizationParameter& o) const {
  if (this == &o) return true;
  if (m_uuid != o.m_uuid || m_index != o.m_index || m_localPresent != o.m_localPresent || m_vector != o.m_vector)
    return false;
  return !m_localPresent || std::memcmp(m_local, o.m_local, sizeof m_local) == 0;
}

void CVisualizationParameter::SetLocalSystem(const int32_t* present, const int32_t words[6]) {
  if (present == nullptr || *present == 0 || words == nullptr) {
    m_localPresent = 0;
    return;
  }
  m_localPresent = 1;
  std::memcpy(m_local, words, sizeof m_local);
}

/* ============================ evaluation ============================ */

void CVisualizationParameter::FillQuery(SFpInfo* q, const double* U, BRICK* cell, const double* point, CV* cv,
                                        FACE_W* face) {
  q->brick = cell;
  q->cv = cv;
  if (U != nullptr && cv != nullptr && cv->subdomain != nullptr) {
    const int32_t n = std::min(cv->subdomain->state_size, FPAR_U_SIZE);
    for (int32_t i = 0; i < n; ++i) q->U[i] = U[i];
    q->Umode = 1;
  }
  if (point != nullptr) {
    std::memcpy(q->point, point, sizeof q->point);
    q->pointValid = 1;
  }
  // The local system's first three words are the direction, as floats.
  if (m_flags[VF_LOCAL_SYSTEM] && m_localPresent) {
    for (int i = 0; i < 3; ++i) {
      float d;
      std::memcpy(&d, &m_local[i], sizeof d);
      q->dir[i] = d;
    }
    q->dirValid = 1;
  }
  if (m_location == 1 || m_location == 2) {
    const bool solid = m_location == 2;
    if (cv != nullptr) {
      q->brick = cv->brick;
    } else if (cell != nullptr) {
      const int32_t first = solid ? cell->n_fluid : 0;
      const int32_t available = solid ? cell->n_cv - cell->n_fluid : cell->n_fluid;
      if (available > 0 && cell->cv != nullptr) q->cv = &cell->cv[first];
    }
  } else if (m_location >= 4) {
    q->face = face;
    if (m_location != 6) q->LoadUb();
    // The face's heat flux and shear stress as the solver stored them.
    if (face != nullptr && m_location != 6) set_Usurf(q, 0);
  }
  q->component = m_index;
}

double CVisualizationParameter::EvaluateQuery(SFpInfo* q) {
  if (m_flags[VF_FORMULA]) return evaluate_formula(this, q, 0);
  return m_eval != nullptr ? m_eval(q) : 0.0;
}

double CVisualizationParameter::Evaluate(const double* U, BRICK* cell, const double* point, CV* cv, FACE_W* face) {
  if (m_location == 0) return 0.0;
  SFpInfo q;
  FillQuery(&q, U, cell, point, cv, face);
  return EvaluateQuery(&q);
}

int CVisualizationParameter::EvaluateVector(double result[3], const double* U, BRICK* cell, const double* point,
                                            CV* cv, FACE_W* face) {
  result[0] = result[1] = result[2] = 0.0;
  // Vapour vectors come from a gradient routine this build does not have.
  if (m_location == 0 || m_flags[VF_VAPOUR]) return 0;
  SFpInfo q;
  FillQuery(&q, U, cell, point, cv, face);
  if (m_flags[VF_FORMULA]) {
    for (int c = 0; c < 3; ++c) result[c] = evaluate_formula(this, &q, c);
    return 1;
  }
  if (m_eval == nullptr || m_eval(&q) == 0.0) return 0;
  std::memcpy(result, q.vector, 3 * sizeof(double));
  return 1;
}

/* ============================ COM methods ============================ */

HRESULT CVisualizationParameter::GetFlag(LONG index, VARIANT_BOOL* value) {
  if (value == nullptr) return E_POINTER;
  if (index < 0 || index >= VP_FLAG_COUNT) {
    *value = 0;
    return S_FALSE;
  }
  *value = m_flags[index] ? 1 : 0;
  return S_OK;
}

HRESULT CVisualizationParameter::GetUnitKind(LONG* kind) {
  if (kind == nullptr) return E_POINTER;
  *kind = m_unitKind;
  return S_OK;
}

HRESULT CVisualizationParameter::GetName(BSTR* name) { return put_text(m_name, name); }
HRESULT CVisualizationParameter::GetShortName(BSTR* name) { return put_text(m_shortName, name); }
HRESULT CVisualizationParameter::GetGUID(BSTR* identifier) { return put_text(m_guidText, identifier); }

HRESULT CVisualizationParameter::GetID(LONG* id) {
  if (id == nullptr) return E_POINTER;
  *id = m_id;
  return S_OK;
}

HRESULT CVisualizationParameter::GetHidden(VARIANT_BOOL* hidden) {
  if (hidden == nullptr) return E_POINTER;
  *hidden = m_hidden ? 1 : 0;
  return S_OK;
}

HRESULT CVisualizationParameter::SetHidden(VARIANT_BOOL hidden) {
  m_hidden = (hidden & 0xFF) != 0 ? 1 : 0;
  return S_OK;
}

HRESULT CVisualizationParameter::GetMinMax(double* minimum, double* maximum) {
  if (minimum == nullptr || maximum == nullptr) return E_POINTER;
  const bool valid = GetRange(minimum, maximum) == 1;
  return valid ? S_OK : S_FALSE;
}

HRESULT CVisualizationParameter::ResetMinMax() {
  m_rangeValid = 0;
  if (VisParams != nullptr) VisParams->ReleaseBuffers(this);
  return S_OK;
}

HRESULT CVisualizationParameter::Place(int extreme, double* x, double* y, double* z, LONG* kind) {
  if (x == nullptr || y == nullptr || z == nullptr || kind == nullptr) return E_POINTER;
  if (!m_rangeValid && init_MinMax() != 1) return S_FALSE;
  if (!m_rangeValid) return S_FALSE;
  double p[3];
  const int32_t cell = m_places[VP_MIN_CELL + extreme], cv = m_places[VP_MIN_CV + extreme],
                face = m_places[VP_MIN_FACE + extreme];
  if (place_in_range(cell, nCells) && Cells != nullptr) {
    get_brick_center_vec(Cells[cell], p);
    *kind = 0;
  } else if (place_in_range(cv, nCV_fluid + nCV_solid) && CV_arr != nullptr) {
    CV_arr[cv]->get_center(p);
    *kind = 1;
  } else if (place_in_range(face, nFw_total) && Fw_total != nullptr) {
    std::memcpy(p, Fw_total[face].crd, sizeof p);
    *kind = 2;
  } else {
    return S_FALSE;
  }
  *x = p[0];
  *y = p[1];
  *z = p[2];
  return S_OK;
}

HRESULT CVisualizationParameter::GetMinPlace(double* x, double* y, double* z, LONG* kind) {
  return Place(0, x, y, z, kind);
}
HRESULT CVisualizationParameter::GetMaxPlace(double* x, double* y, double* z, LONG* kind) {
  return Place(1, x, y, z, kind);
}

/* ============================ range ============================ */

void CVisualizationParameter::ResetRange() {
  m_rangeValid = 0;
  m_min = m_max = 0.0;
  for (int32_t& p : m_places) p = -1;
}

void CVisualizationParameter::assign_min_max(double value, int32_t cell, int32_t cv, int32_t face) {
  if (!std::isfinite(value)) {
    if (NonFiniteReports < 10) {
      ++NonFiniteReports;
      slv_printf("ERROR CVisualizationParameter::assign_min_max INFINITE value. ParamName %s; cid %d; cvid %d; fid %d\n",
                 qv::to_utf8(m_name).c_str(), cell, cv, face);
    }
    return;
  }
  if (!m_rangeValid) {
    m_rangeValid = 1;
    m_min = m_max = value;
    m_places[VP_MIN_CELL] = m_places[VP_MAX_CELL] = cell;
    m_places[VP_MIN_CV] = m_places[VP_MAX_CV] = cv;
    m_places[VP_MIN_FACE] = m_places[VP_MAX_FACE] = face;
  } else if (value > m_max) {
    m_max = value;
    m_places[VP_MAX_CELL] = cell;
    m_places[VP_MAX_CV] = cv;
    m_places[VP_MAX_FACE] = face;
  } else if (value < m_min) {
    m_min = value;
    m_places[VP_MIN_CELL] = cell;
    m_places[VP_MIN_CV] = cv;
    m_places[VP_MIN_FACE] = face;
  }
}

int CVisualizationParameter::GetRange(double* minimum, double* maximum) {
  if (!m_rangeValid) init_MinMax();
  *minimum = m_rangeValid ? m_min : 0.0;
  *maximum = m_rangeValid ? m_max : 0.0;
  return m_rangeValid ? 1 : 0;
}

// The normal and tangential velocities take the range of the set's
// Velocity; the normal one is symmetric.
int CVisualizationParameter::RangeOfVelocity(bool symmetric) {
  CVisualizationParameter* other = VisParams != nullptr ? VisParams->Special(SP_VELOCITY) : nullptr;
  double lo, hi;
  if (other == nullptr || other->GetRange(&lo, &hi) != 1) return 0;
  ResetRange();
  m_min = symmetric ? -hi : lo;
  m_max = hi;
  m_rangeValid = 1;
  return 1;
}

int CVisualizationParameter::ComputeWallVectorRange() {
  const bool fluid = m_flags[VF_FLUID] != 0;
  for (int32_t f = 0; f < nFw_total; ++f) {
    FACE_W* face = &Fw_total[f];
    bool taken;
    if (fluid) {
      taken = face->is_type_a() && (!m_flags[VF_WALL_FLUID_SIDE] || fw_WType == nullptr || fw_WType[f] <= 0);
    } else {
      taken = face->is_type_a() || face->is_type_b_two_cv();
    }
    double v[3];
    if (taken && EvaluateVector(v, nullptr, nullptr, nullptr, nullptr, face) == 1)
      assign_min_max(magnitude(v), -1, -1, f);
  }
  return 1;
}

// Requests kind 9 of this object; without a depository the values are computed here.
int request_parameter_values(CVisualizationParameter* p) {
  // Present values are used as they are: a request clears the kind before
  // it loads or computes, which would free every buffer of the parameter,
  // its cv ranges included, under a caller that is filling them.
  if (p->HasValues()) return 1;
  if (FieldDepository != nullptr) return FieldDepository->GetResult(9, p);
  return p->ComputeValues();
}

// The radiating faces' range of the net (54) or leaving (55) flux, with
// the wall faces that hold the extremes.
int CVisualizationParameter::RangeOfRadiantFlux(bool net) {
  ResetRange();
  (net ? rad_net_flux_range : rad_leaving_flux_range)(&m_min, &m_max, &m_places[VP_MIN_FACE], &m_places[VP_MAX_FACE]);
  m_rangeValid = 1;
  return 1;
}

int CVisualizationParameter::init_MinMax() {
  if (!field_loaded()) return 0;
  try {
    if (m_flags[VF_PARTICLE] && !m_flags[VF_WALL]) {
      // The particle values' ranges are those of the active particle study.
      ResetRange();
      ActiveStudyValueRange(m_guidText, &m_min, &m_max);
      m_rangeValid = 1;
      return 1;
    }
    switch (m_id) {
      case 54:
      case 55:
        return RangeOfRadiantFlux(m_id == 54);
      case 58:
      case 99:
        ResetRange();
        m_max = m_id == 99 ? 1.0 : 0.0;
        m_rangeValid = 1;
        return 1;
      case 105:
      case 106:
        return RangeOfVelocity(m_id == 105);
      default:
        break;
    }
    if (!m_flags[VF_WALL]) {
      if (m_id == VP_ID_TEMPERATURE) return request_parameter_values(this);
      // Values defined nowhere, and vectors defined in both media, have no
      // range: the answer says so rather than leaving a stale one valid.
      const bool fluid = m_flags[VF_FLUID] != 0, solid = m_flags[VF_SOLID] != 0;
      if ((!fluid && !solid) || (m_vector && fluid && solid)) return 0;
      return request_parameter_values(this);
    }
    if (m_vector) return ComputeWallVectorRange();
    return request_parameter_values(this);
  } catch (...) {
    slv_printf("Error in CVisualizationParameter::init_MinMax() %s(%d)\n", kSource, kInitMinMaxLine);
    return 0;
  }
}

/* ============================ values ============================ */

void CVisualizationParameter::AssignTemperatureRange() {
  if (VisParams == nullptr) return;
  const ESpecialParam parts[2] = {SP_SOLID_TEMPERATURE, SP_FLUID_TEMPERATURE};
  const int32_t counts[2] = {nCV_solid, nCV_fluid};
  for (int i = 0; i < 2; ++i) {
    CVisualizationParameter* p = VisParams->Special(parts[i]);
    double lo, hi;
    if (counts[i] <= 0 || p == nullptr || p->GetRange(&lo, &hi) != 1) continue;
    assign_min_max(lo, -1, p->m_places[VP_MIN_CV], p->m_places[VP_MIN_FACE]);
    assign_min_max(hi, -1, p->m_places[VP_MAX_CV], p->m_places[VP_MAX_FACE]);
  }
}

// Values over the fluid or the solid cvs (location kinds 1 and 2), with
// the wall faces of each cv that carry a value of their own.
int CVisualizationParameter::ComputeCvValues(bool solid) {
  const int32_t first = solid ? nCV_fluid : 0, count = solid ? nCV_solid : nCV_fluid;
  const int slot = solid ? 1 : 0;
  if (m_vector) {
    for (int c = 0; c < 3; ++c)
      if (!take(this, c, count)) return 0;
  } else if (!take(this, slot, count)) {
    return 0;
  }
  for (int32_t i = 0; i < count; ++i) {
    CV* cv = CV_arr[first + i];
    double value;
    if (m_vector) {
      double v[3];
      EvaluateVector(v, nullptr, nullptr, nullptr, cv, nullptr);
      for (int c = 0; c < 3; ++c) m_values[c][i] = v[c];
      value = magnitude(v);
    } else {
      value = m_values[slot][i] = Evaluate(nullptr, nullptr, nullptr, cv, nullptr);
    }
    // A cv that the solver left out (negative id: a solid sliver that
    // conducts nothing, a fluid cv of a solids-only run) holds no solution;
    // its value and those of its wall faces stand for no temperature or
    // flow and stay out of the range.
    if (cv->id < 0) continue;
    assign_min_max(value, -1, cv->number, -1);
    for (int k = 0; k < cv->n_fw && cv->fw != nullptr; ++k) {
      FACE_W* face = cv->fw[k];
      if (solid && m_id == VP_ID_SOLID_TEMPERATURE) {
        double T;
        if (UbData.GetWallT(face, cv == face->l_cv ? 0 : 1, &T)) assign_min_max(T, -1, -1, face->fid);
      } else if (!solid && !m_vector) {
        if (double* ub = get_cv_Ub(face->fid)) assign_min_max(Evaluate(ub, nullptr, face->crd, cv, nullptr), -1, -1, face->fid);
      }
    }
  }
  return 1;
}

int CVisualizationParameter::ComputeCellValues() {
  if (!take(this, 0, nCells)) return 0;
  for (int32_t c = 0; c < nCells; ++c) {
    m_values[0][c] = Evaluate(nullptr, Cells[c], nullptr, nullptr, nullptr);
    assign_min_max(m_values[0][c], c, -1, -1);
  }
  return 1;
}

// Whether wall face `f` has a value of this wall parameter: a radiation
// quantity on the faces that radiate in the loaded radiation data; any
// other on the faces of its medium, and on the fluid side only on real
// walls (negative wall-type byte).
bool CVisualizationParameter::FaceHasValue(int32_t f) const {
  const FACE_W& face = Fw_total[f];
  if (m_location == 6) {
    const int32_t id = face.fid;
    return RadData.valid && RadData.fid_rad != nullptr && id >= 0 && id < RadData.n_fid && RadData.fid_rad[id] >= 0;
  }
  const bool fluid = m_flags[VF_FLUID] != 0, solid = m_flags[VF_SOLID] != 0;
  if (fluid ? !face.is_type_a() : (solid && !face.is_type_a() && !face.is_type_b())) return false;
  return m_location != 5 || (fw_WType != nullptr && fw_WType[f] < 0);
}

int CVisualizationParameter::ComputeFaceValues() {
  const int arrays = m_vector ? 3 : 1;
  for (int c = 0; c < arrays; ++c)
    if (!take(this, c, nFw_total)) return 0;
  for (int32_t f = 0; f < nFw_total; ++f) {
    FACE_W* face = &Fw_total[f];
    for (int c = 0; c < arrays; ++c) m_values[c][f] = 0.0;
    if (!FaceHasValue(f)) continue;
    if (m_vector) {
      double v[3];
      EvaluateVector(v, nullptr, nullptr, nullptr, nullptr, face);
      for (int c = 0; c < 3; ++c) m_values[c][f] = v[c];
      assign_min_max(magnitude(v), -1, -1, f);
    } else {
      m_values[0][f] = Evaluate(nullptr, nullptr, nullptr, nullptr, face);
      assign_min_max(m_values[0][f], -1, -1, f);
    }
  }
  return 1;
}

int CVisualizationParameter::ComputeValues() {
  if (HasValues()) return 1;
  if (m_id == VP_ID_TEMPERATURE) {
    AssignTemperatureRange();
    return 1;
  }
  switch (m_location) {
    case 1:
    case 2: {
      const bool solid_part = m_flags[VF_SOLID] && nCV_solid > 0;
      const bool fluid_part = m_flags[VF_FLUID] && nCV_fluid > 0;
      if (solid_part && !ComputeCvValues(true)) return 0;
      if (fluid_part && !(m_vector && solid_part) && !ComputeCvValues(false)) return 0;
      return 1;
    }
    case 3:
      return ComputeCellValues();
    case 4:
    case 5:
    case 6:
      return ComputeFaceValues();
    default:
      return 0;
  }
}

// The range inside each cv of the parameter's medium: the cv's own value
// and the values of its tops in the interpolator cache. A wall quantity
// keeps one range per row of the wall cv list: over the cv's real-wall
// faces and their tops.
int CVisualizationParameter::ComputeCellRanges() {
  const bool walls = m_location == 5;
  const cv_interpolator* cache =
      m_location == 1 ? cv_cache_fluid() : (m_location == 2 ? cv_cache_solid() : (walls ? cv_cache_walls() : nullptr));
  if (cache == nullptr || cache->invalid || cache->itemCount <= 0 || VisParams == nullptr) return 0;
  const int32_t items = walls ? wall_cv_count() : cache->itemCount;
  if (items <= 0) return 0;
  // The values first: taking the range buffer must not evict them.
  if (request_parameter_values(this) != 1) return 0;
  const int32_t n = 2 * items;
  double* ranges = VisParams->TakeBuffer(this, n);
  // A full buffer cache may have given up this parameter's own values for
  // the new buffer; computing them again would clear its buffers.
  if (ranges == nullptr || !HasValues()) return 0;
  SPointParameter param;
  param.object = this;
  param.location = m_location;
  param.vector = m_vector;
  CItemScalars scalars(*cache, *this);
  for (int32_t i = 0; i < items; ++i) {
    const int got = walls ? cv_interp_wall_cv_range(cache, i, &ranges[2 * i], &ranges[2 * i + 1], &param, &scalars)
                          : cv_interp_range(cache, i, &ranges[2 * i], &ranges[2 * i + 1], &param, &scalars);
    if (got != 1) ranges[2 * i] = ranges[2 * i + 1] = kNoRange;
  }
  m_cvRanges = ranges;
  m_cvRangesLength = n;
  return 1;
}

int CVisualizationParameter::GetCVRange(const CV* cv, double* minimum, double* maximum) {
  if (cv == nullptr || (m_location != 1 && m_location != 2)) return 0;
  if (m_cvRanges == nullptr && (FieldDepository == nullptr || FieldDepository->GetResult(10, this) != 1)) return 0;
  // The ranges are kept per interpolator item, that is by the cv's unknown
  // id in its medium, which need not follow the cv numbers.
  const int32_t i = cv->id;
  if (i < 0 || 2 * int64_t{i} + 1 >= m_cvRangesLength || m_cvRanges[2 * i] == kNoRange) return 0;
  *minimum = m_cvRanges[2 * i];
  *maximum = m_cvRanges[2 * i + 1];
  return 1;
}

int CVisualizationParameter::GetWallCVRange(const CV* cv, double* minimum, double* maximum) {
  if (cv == nullptr || m_location != 5) return 0;
  const int32_t row = wall_cv_row(cv);
  if (row < 0) return 0;
  if (m_cvRanges == nullptr && (FieldDepository == nullptr || FieldDepository->GetResult(10, this) != 1)) return 0;
  if (2 * int64_t{row} + 1 >= m_cvRangesLength || m_cvRanges[2 * row] == kNoRange) return 0;
  *minimum = m_cvRanges[2 * row];
  *maximum = m_cvRanges[2 * row + 1];
  return 1;
}

void CVisualizationParameter::DropBuffers() {
  for (int c = 0; c < 3; ++c) {
    m_values[c] = nullptr;
    m_counts[c] = 0;
  }
  m_cvRanges = nullptr;
  m_cvRangesLength = 0;
}

/* ============================ depository kinds 9 and 10 ============================ */

bool CVisualizationParameter::Storable() const {
  if (m_flags[VF_NEVER_STORED]) return false;
  return !m_flags[VF_COMPONENT] || StoreComponentValues != 0;
}

// The length of value array `slot` over the loaded field: one value per
// fluid or solid cv, cell or wall face by the location kind.
int32_t CVisualizationParameter::ExpectedCount(int slot) const {
  switch (m_location) {
    case 1:
    case 2:
      if (m_vector) return m_flags[VF_SOLID] && nCV_solid > 0 ? nCV_solid : nCV_fluid;
      return slot == 0 ? nCV_fluid : (slot == 1 ? nCV_solid : 0);
    case 3:
      return slot == 0 ? nCells : 0;
    case 4:
    case 5:
    case 6:
      return slot == 0 || m_vector ? nFw_total : 0;
    default:
      return 0;
  }
}

int CVisualizationParameter::SaveValues(CFldFile* file) {
  if (!Storable() || !m_rangeValid || stream_open_write2(file->file) == nullptr) return 0;
  bool ok = true;
  for (int c = 0; c < 3 && ok; ++c) {
    ok = int_write2(&m_counts[c], 1) == 1;
    if (ok && m_counts[c] > 0) ok = dbl_write2(m_values[c], m_counts[c]) == m_counts[c];
  }
  ok = stream_close2() == 1 && ok;
  return ok && file->dbl_write(&m_min, 1) && file->dbl_write(&m_max, 1) && file->int_write(m_places, 6) ? 1 : 0;
}

int CVisualizationParameter::LoadValues(CFldFile* file) {
  if (!Storable() || VisParams == nullptr || stream_open_read2(file->file) == nullptr) return 0;
  VisParams->ReleaseBuffers(this);
  bool ok = true;
  for (int c = 0; c < 3 && ok; ++c) {
    int32_t n = 0;
    ok = int_read2(&n, 1) == 1 && (n == 0 || n == ExpectedCount(c));
    if (ok && n > 0) ok = take(this, c, n) && dbl_read2(m_values[c], n) == n;
  }
  stream_close2();
  if (!ok) {
    VisParams->ReleaseBuffers(this);
    return 0;
  }
  double lo, hi;
  int32_t places[6];
  ResetRange();
  if (file->dbl_read(&lo, 1) && file->dbl_read(&hi, 1) && file->int_read(places, 6)) {
    assign_min_max(lo, places[VP_MIN_CELL], places[VP_MIN_CV], places[VP_MIN_FACE]);
    assign_min_max(hi, places[VP_MAX_CELL], places[VP_MAX_CV], places[VP_MAX_FACE]);
  }
  return 1;
}

int CVisualizationParameter::SaveCellRanges(CFldFile* file) {
  if (!Storable() || m_cvRanges == nullptr || stream_open_write2(file->file) == nullptr) return 0;
  bool ok = int_write2(&m_cvRangesLength, 1) == 1 && dbl_write2(m_cvRanges, m_cvRangesLength) == m_cvRangesLength;
  return stream_close2() == 1 && ok ? 1 : 0;
}

int CVisualizationParameter::LoadCellRanges(CFldFile* file) {
  if (!Storable() || VisParams == nullptr || stream_open_read2(file->file) == nullptr) return 0;
  int32_t n = 0;
  const int32_t limit = 2 * (nCV_fluid + nCV_solid);
  bool ok = int_read2(&n, 1) == 1 && n > 0 && n <= limit;
  if (ok) {
    m_cvRanges = VisParams->TakeBuffer(this, n);
    ok = m_cvRanges != nullptr && dbl_read2(m_cvRanges, n) == n;
  }
  stream_close2();
  m_cvRangesLength = ok ? n : 0;
  return ok ? 1 : 0;
}

namespace {

CVisualizationParameter* owner_of(SDepositKey* key) { return static_cast<CVisualizationParameter*>(key->argument); }

void fill_extension(SDepositKey* key) {
  const CVisualizationParameter* p = owner_of(key);
  key->extension = 1;
  std::memcpy(key->extIdentifier, &p->m_uuid, 16);
  key->extNumber = p->m_index;
  key->extText = qv::to_utf8(p->m_formulaText);
}

int compute_values(SDepositKey* key) {
  if (owner_of(key) == nullptr) return 0;
  fill_extension(key);
  return owner_of(key)->ComputeValues();
}
int compute_cell_ranges(SDepositKey* key) {
  if (owner_of(key) == nullptr) return 0;
  fill_extension(key);
  return owner_of(key)->ComputeCellRanges();
}
int save_values(CFldFile* file, SDepositKey* key) { return owner_of(key)->SaveValues(file); }
int load_values(CFldFile* file, SDepositKey* key) {
  return owner_of(key) != nullptr ? owner_of(key)->LoadValues(file) : 0;
}
int save_cell_ranges(CFldFile* file, SDepositKey* key) { return owner_of(key)->SaveCellRanges(file); }
int load_cell_ranges(CFldFile* file, SDepositKey* key) {
  return owner_of(key) != nullptr ? owner_of(key)->LoadCellRanges(file) : 0;
}
// The values belong to the parameter object, which frees them itself.
void keep_values(SDepositKey*) {}

bool accept_parameter(const SDepositHeader& stored, const SDepositKey& key) {
  const CVisualizationParameter* p = static_cast<const CVisualizationParameter*>(key.argument);
  if (p == nullptr || stored.extension == 0) return false;
  const std::wstring text = qv::from_utf8(stored.extText);
  return std::memcmp(stored.extIdentifier, &p->m_uuid, 16) == 0 && stored.extNumber == p->m_index &&
         qv::wcsicmp_qv(text, p->m_formulaText) == 0;
}

// kind, compute, write, read, clear, accept, suffix, tied to the mesh, version
const SDepositKind kParameterKinds[] = {
    {9, compute_values, save_values, load_values, keep_values, accept_parameter, L".par_val", 0, 1},
    {10, compute_cell_ranges, save_cell_ranges, load_cell_ranges, keep_values, accept_parameter, L".cv_mm", 0, 1},
    {-1, nullptr, nullptr, nullptr, nullptr, nullptr, L"", 0, 0}};

}  // namespace

void register_parameter_deposit_kinds() { RegisterDepositKinds(kParameterKinds); }
