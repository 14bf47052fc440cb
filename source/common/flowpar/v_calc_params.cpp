// The query point's accessors. See v_calc_params.h.
#include "common/flowpar/v_calc_params.h"

#include <cmath>
#include <cstring>

#include "common/flowpar/v_flow_data.h"
#include "common/flowpar/v_ub.h"
#include "common/mesh/3d_brick.h"
#include "common/properties/substance.h"

// Serves the state, solid temperature and position of one query place, loading each on first use
// and reusing it until Reset. Umode decides what get_U returns: LoadUb switches it to boundary
// values, otherwise the cell state is copied. A place moved without Reset keeps answering for the
// old one.
double Vec3::length() const { return std::sqrt(x * x + y * y + z * z); }

bool fpar_is_fluid_cell(const CV* cv) {
  return cv != nullptr && !cv->is_solid() && cv->subdomain != nullptr;
}

const SUBDOMAIN* fpar_region(const SFpInfo* p) { return p->cv != nullptr ? p->cv->subdomain : nullptr; }

namespace {

// Copies n state values of a cell, clamped to the room of the target.
void copy_state(double* to, const double* from, int32_t n, int32_t room) {
  // A state of 30 values going into 25 places is cut to 25.
  if (from == nullptr || n <= 0) return;
  std::memcpy(to, from, sizeof(double) * static_cast<size_t>(n < room ? n : room));
}

}  // namespace

double* SFpInfo::get_U() {
  // The cell taken from the face is stored in the place, so later calls see it too.
  if (cv == nullptr && face != nullptr && fpar_is_fluid_cell(face->r_cv)) cv = face->r_cv;
  if (Umode == 1) return U;
  if (Umode == 2) {
    const int32_t type = cv != nullptr ? cv->get_subdom_type() : 0;
    return (type == 1 || type == 3 || ub == nullptr) ? Ub : ub;
  }
  if (cv == nullptr || cv->U == nullptr) return nullptr;
  if (fpar_is_fluid_cell(cv)) {
    copy_state(U, cv->U, cv->subdomain->state_size, FPAR_U_SIZE);
  } else if (cv->id >= 0 && FlowSwitches.solid_state_size > 0) {
    copy_state(U, cv->U, FlowSwitches.solid_state_size, FPAR_U_SIZE);
  } else {
    return nullptr;
  }
  Umode = 1;
  return U;
}

void SFpInfo::LoadUb() {
  if (face == nullptr) return;
  ub = get_cv_Ub(face->fid);
  const CV* second = face->r_cv;
  const bool fluid_second = second != nullptr && !second->is_solid() && second->subdomain != nullptr;
  // Umode stays untouched here, so get_U goes on to the cell state.
  if (ub == nullptr && fluid_second) return;
  const int side = (cv != face->l_cv) ? 1 : 0;
  std::memset(Ub, 0, sizeof(Ub));
  if (UbData.GetWallT(face, side, &Ub[0])) {
    Umode = 2;
  } else {
    ub = nullptr;
  }
}

double SFpInfo::get_Usolid() {
  // A wrong cell is logged, yet the call goes on and may still return a value.
  if (cv == nullptr || cv->id < 0 || !cv->is_solid()) subst_log("ERROR double *SFpInfo::get_Usolid(void)\n");
  if (Umode == 2) return Ub[0];
  if (UsolidLoaded) return Usolid[0];
  if (cv == nullptr || cv->U == nullptr) return 0.0;
  copy_state(Usolid, cv->U, FlowSwitches.solid_state_size, FPAR_USOLID_SIZE);
  UsolidLoaded = 1;
  return Usolid[0];
}

double* SFpInfo::GetPoint() {
  if (pointValid) return point;
  if (brick == nullptr && cv == nullptr && face == nullptr) return nullptr;
  // A face takes precedence over the brick, and the brick over the cell's own.
  if (face != nullptr) {
    std::memcpy(point, face->crd, sizeof(point));
  } else {
    const BRICK* b = brick != nullptr ? brick : cv->brick;
    if (b == nullptr) return nullptr;
    b->get_center(point);
  }
  pointValid = 1;
  return point;
}

void SFpInfo::Reset() {
  // Only flags and ub are cleared; old numbers remain in the arrays until reloaded.
  Umode = 0;
  UsolidLoaded = 0;
  UsurfValid = 0;
  pointValid = 0;
  dirValid = 0;
  ub = nullptr;
}
