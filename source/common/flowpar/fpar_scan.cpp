// The field scan and the face values. See fpar_scan.h.
#include "common/flowpar/fpar_scan.h"

#include <cmath>
#include <cstring>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;

bool is_opening(const FACE_W* f) {
  return fw_WType != nullptr && f->fid >= 0 && f->fid < nFw_total && fw_WType[f->fid] > 0;
}

int8_t face_kind(const FACE_W* f) {
  return (fw_WType != nullptr && f->fid >= 0 && f->fid < nFw_total) ? fw_WType[f->fid] : 0;
}

void set_area(SFpInfo* p, const double S[3], double factor) {
  p->area = p->face->area * factor;
  for (int a = 0; a < 3; ++a) p->S[a] = S[a] * factor;
}

double flow_rate(const SFpInfo* p) {
  if (!p->UsurfValid || !(p->isVolume || is_opening(p->face))) return 0.0;
  return p->Usurf[1] * p->area;
}

// A new place: the caches and pass flags cleared, the place fields given.
// The partial-cell factor of a cell, `absent` without one.
double partial_factor_of(const CV* cv, double absent) {
  if (ScanFlow.partial_factor == nullptr || cv->id < 0 || cv->id >= ScanFlow.n_cells) return absent;
  return ScanFlow.partial_factor[cv->id];
}

// A partial cell's own fluid state: momentum per open volume, and the
// pressure of the open side.
void partial_cell_state(double* U, const CV* cv) {
  const double h = partial_factor_of(cv, 1.0);
  for (int a = 1; a <= 3; ++a) U[a] /= h;
  U[0] = cell_pressure_across(cv);
}

void start_place(SFpInfo* p, BRICK* brick, CV* cv, FACE_W* face) {
  p->Reset();
  p->brick = brick;
  p->cv = cv;
  p->face = face;
  p->onSolid = p->onFluid = p->onFace = p->onNeighbour = 0;
}

void visit(const SFparScan* s, SFpInfo* p, int32_t side) {
  s->list->ApplyWFaceInfo(p, side);
  s->callback(p, side, s->user);
}

void scan_solid_cells(const SFparScan* s, SFpInfo* p) {
  p->onSolid = 1;
  for (int32_t n = nCV_fluid; solid_conduction_flag && n < nCV_fluid + nCV_solid; ++n) {
    CV* cv = CV_arr[n];
    if (cv == nullptr || cv->id < 0) continue;
    start_place(p, cv->brick, cv, nullptr);
    p->onSolid = 1;
    p->get_Usolid();
    p->cvVolume = cv->get_volume();
    visit(s, p, 0);
  }
  p->onSolid = 0;
}

// The fluid part of a cell, or with `partial_pass` the part that the
// partial-cell mode keeps apart (fraction f of the volume).
void visit_fluid_part(const SFparScan* s, SFpInfo* p, CV* cv, double share, bool partial_pass) {
  start_place(p, cv->brick, cv, nullptr);
  p->onFluid = 1;
  p->cvVolume = cv->get_volume();
  p->fluidVolume = p->cvVolume * share;
  if (cv->brick != nullptr) {
    cv->brick->get_center(p->point);
    p->pointValid = 1;
  }
  double* U = p->get_U();
  if (partial_pass && U != nullptr) partial_cell_state(U, cv);
  visit(s, p, 0);
}

// The cells' states were last written by the solver's threads on other
// cores, each state in an allocation of its own: the scan asks for the
// lines of the state of a cell a few places ahead (its first 16 values)
// and for the record of a cell further ahead while it visits the cells
// before, so that the transfers overlap the visits in place of stalling
// each one. Asking changes nothing the scan reads. The requests stay in
// the loop itself: in a function of their own the compiler finds nothing
// done and drops the call.
constexpr int32_t kStateAhead = 8, kRecordAhead = 16;

void scan_fluid_cells(const SFparScan* s, SFpInfo* p) {
  for (int32_t n = 0; !solids_only_flag && n < nCV_fluid; ++n) {
    if (n + kRecordAhead < nCV_fluid && CV_arr[n + kRecordAhead] != nullptr) {
      __builtin_prefetch(CV_arr[n + kRecordAhead]);
      __builtin_prefetch(&CV_arr[n + kRecordAhead]->U);
    }
    const CV* ahead = n + kStateAhead < nCV_fluid ? CV_arr[n + kStateAhead] : nullptr;
    if (ahead != nullptr && ahead->U != nullptr) {
      // Addresses, not pointers: a short state ends before the last line asked for.
      const uintptr_t state = reinterpret_cast<uintptr_t>(ahead->U);
      __builtin_prefetch(reinterpret_cast<const void*>(state));
      __builtin_prefetch(reinterpret_cast<const void*>(state + 64));
      __builtin_prefetch(reinterpret_cast<const void*>(state + 120));
    }
    CV* cv = CV_arr[n];
    if (cv == nullptr) continue;
    const double f = ScanFlow.partial_mode ? cv_partial_fraction(cv) : 0.0;
    if (!ScanFlow.partial_mode || f < 1.0 - kEps) visit_fluid_part(s, p, cv, 1.0 - f, false);
    if (ScanFlow.partial_mode && f > kEps) visit_fluid_part(s, p, cv, f, true);
  }
  p->onFluid = 0;
}

void scan_face(const SFparScan* s, SFpInfo* p, FACE_W* f) {
  start_place(p, f->get_brick(), nullptr, f);
  p->ub = nullptr;
  p->onFace = p->onNeighbour = 1;
  double S[3];
  for (int a = 0; a < 3; ++a) S[a] = f->area * f->normal[a];
  set_area(p, S, 1.0);
  if (f->is_type_b()) {
    set_Usurf(p, 0);
    visit(s, p, 0);
    for (int a = 0; a < 3; ++a) p->S[a] = -S[a];
    set_Usurf(p, 1);
    visit(s, p, 1);
    std::memcpy(p->S, S, sizeof S);
  } else {
    set_Usurf(p, 0);
    p->flowRate = flow_rate(p);
    if (f->r_cv != nullptr && fpar_is_fluid_cell(f->r_cv)) p->cv = f->r_cv;
    visit(s, p, 0);
  }
  CV* cells[2] = {f->l_cv, f->r_cv};
  const bool visit_cells = s->faceCells == nullptr || s->faceCells(f, s->user);
  for (int32_t side = 0; visit_cells && side < 2; ++side) {
    if (cells[side] == nullptr) continue;
    start_place(p, f->get_brick(), cells[side], f);
    ScanFaceCell(s, p, S, side);
  }
  if (s->faceDone != nullptr) s->faceDone(p, 0, s->user);
}

// Without the solver's opening fluxes (a loaded results field keeps none)
// the fluxes through an opening come from its fluid cell: the mass flux
// per unit area into the domain and the energy it carries.
void opening_flux_from_cell(const FACE_W* f, double* energy, double* mass) {
  const bool right = fpar_is_fluid_cell(f->r_cv);
  const CV* cv = right ? f->r_cv : f->l_cv;
  if (!fpar_is_fluid_cell(cv) || cv->U == nullptr || cv->U[4] == 0.0) return;
  const double* U = cv->U;
  // The normal runs from the first cell to the second: out of the fluid it
  // is the normal turned when the fluid is the second cell.
  const double out = right ? -1.0 : 1.0;
  const double m = -out * (U[1] * f->normal[0] + U[2] * f->normal[1] + U[3] * f->normal[2]);
  const int32_t e = cv->subdomain != nullptr ? cv->subdomain->slot_energy : 0;
  *mass = m;
  *energy = m * U[e] / U[4];
}

double heat_flux_seen_from(double q, int32_t side) { return side == 1 ? -q : q; }

// The wall heat flux of the face from its own numbering, 0 without one.
double wall_heat_flux(const FACE_W* f, int32_t side) {
  const int32_t n = face_number_in(ScanFlow.wall_q_num, f);
  return (ScanFlow.wall_q != nullptr && n >= 0) ? heat_flux_seen_from(ScanFlow.wall_q[n], side) : 0.0;
}

double interface_heat_flux(const FACE_W* f, int32_t side) {
  const int32_t n = face_number_in(ScanFlow.iface_num, f);
  if (ScanFlow.iface_q == nullptr || n < 0) return 0.0;
  const int32_t stride = ScanFlow.iface_stride > 1 ? 2 : 1;
  const double* q = ScanFlow.iface_q + static_cast<int64_t>(n) * stride;
  if (side == 0) return q[0];
  return -(stride > 1 ? q[1] : q[0]);
}

}  // namespace

void set_Usurf(SFpInfo* p, int32_t side) {
  const FACE_W* f = p->face;
  if (f == nullptr) return;
  const int8_t k = face_kind(f);
  // Where only the heat flux is known the second value is 0, never the
  // previous face's shear stress.
  double v0 = 0.0, v1 = 0.0;
  if (k < 0) {
    const int32_t w = face_wall_number(f);
    if (f->is_type_b() && cv_valid(f->l_cv) && cv_valid(f->r_cv)) {
      v0 = interface_heat_flux(f, side);
    } else if (!solids_only_flag && ScanFlow.wall_values != nullptr && w >= 0) {
      v0 = ScanFlow.wall_values[2 * static_cast<int64_t>(w)];
      v1 = ScanFlow.wall_values[2 * static_cast<int64_t>(w) + 1];
    } else {
      v0 = wall_heat_flux(f, side);
    }
  } else if (k > 0) {
    const int32_t n = face_number_in(ScanFlow.open_num, f);
    if (ScanFlow.open_values != nullptr && n >= 0) {
      v0 = ScanFlow.open_values[2 * static_cast<int64_t>(n)];
      v1 = ScanFlow.open_values[2 * static_cast<int64_t>(n) + 1];
    } else if (ScanFlow.open_values == nullptr) {
      opening_flux_from_cell(f, &v0, &v1);
    }
  }
  p->Usurf[0] = v0;
  p->Usurf[1] = v1;
  p->UsurfValid = 1;
}

int32_t ScanFaceCell(const SFparScan* s, SFpInfo* p, const double S[3], int32_t side) {
  const int32_t t = p->cv->get_subdom_type();
  if (t == 0 && !solids_only_flag) {
    p->onFluid = 1;
    set_Usurf(p, 0);
    p->LoadUb();
    set_area(p, S, 1.0);
    p->flowRate = flow_rate(p);
    visit(s, p, side);
    p->onFluid = 0;
  } else if (solid_conduction_flag && (t == 1 || t == 3)) {
    p->onSolid = 1;
    const FACE_W* f = p->face;
    const bool shared = f->is_type_b() && f->l_cv != nullptr && f->r_cv != nullptr;
    set_area(p, S, shared ? 0.5 : 1.0);
    p->LoadUb();
    s->list->ApplyWFaceInfo(p, side);
    const int32_t r = s->callback(p, side, s->user);
    p->onSolid = 0;
    return r;
  }
  return t;
}

int32_t ScanField(CFparQueryList* list, fpar_scan_fn callback, int32_t flags, fpar_scan_fn faceDone,
                  void* user, fpar_face_cells_fn faceCells) {
  if (list == nullptr || callback == nullptr || flags == 0) return 0;
  const SFparScan scan{list, callback, faceDone, user, faceCells};
  SFpInfo p;
  if ((flags & SCAN_CELLS) != 0 && CV_arr != nullptr) {
    scan_solid_cells(&scan, &p);
    scan_fluid_cells(&scan, &p);
  }
  for (int32_t i = 0; (flags & SCAN_FACES) != 0 && Fw_total != nullptr && i < nFw_total; ++i)
    scan_face(&scan, &p, &Fw_total[i]);
  return 1;
}

double cell_pressure_across(const CV* cv) {
  const double r = cv->U[0];
  if (ScanFlow.cell_dir == nullptr || cv->id < 0 || cv->id >= ScanFlow.n_cells) return r;
  const double* d = ScanFlow.cell_dir + 3 * static_cast<int64_t>(cv->id);
  int axis = 0;
  for (int a = 1; a < 3; ++a)
    if (std::fabs(d[a]) > std::fabs(d[axis])) axis = a;
  if (d[axis] == 0.0 || cv->fa == nullptr) return r;
  const int side = 2 * axis + (d[axis] > 0.0 ? 1 : 0);
  for (int i = cv->side_start[side]; i < cv->side_start[side + 1]; ++i) {
    const FACE_A* fa = cv->fa[i];
    const CV* other = fa->cv0 == cv ? fa->cv1 : fa->cv0;
    if (other != nullptr && other->U != nullptr && cv_partial_fraction(other) == 0.0) return other->U[0];
  }
  return r;
}

namespace {

// The cell's share of the volume of the brick's cells of its kind (fluid
// cells first in the brick, solid cells after them).
double brick_share(const CV* cv, bool solid) {
  const BRICK* b = cv->brick;
  if (b == nullptr || b->cv == nullptr) return 1.0;
  const int first = solid ? b->n_fluid : 0;
  const int last = solid ? b->n_cv : b->n_fluid;
  if (last - first <= 1) return 1.0;
  double sum = 0.0;
  for (int i = first; i < last; ++i) sum += b->cv[i].get_volume();
  return sum > 0.0 ? cv->get_volume() / sum : 1.0;
}

void point_solid_values(SFpInfo* p, const CV* cv) {
  p->get_Usolid();
  p->cellShare = brick_share(cv, true);
  const double* vectors = cv->id >= 0 ? cell_solid_heat_flux() : nullptr;
  if (vectors == nullptr) return;
  const double* q = vectors + 3 * static_cast<int64_t>(cv->id);
  p->Usurf[0] = (q[0] * p->S[0] + q[1] * p->S[1] + q[2] * p->S[2]) / p->area;
  p->Usurf[1] = 0.0;
  p->UsurfValid = 1;
}

// The values of the solid cell's wall face under the point, seen from the
// cell's side. The face's heat flux passes the face's own area; through the
// point's area it passes as much as that area faces the same way (the
// cosine between the two, with the face's normal turned out of the cell),
// so that pieces of a corner's faces under one planar wall face carry
// together the face's heat, not more.
void point_face_values(SFpInfo* p, FACE_W* face) {
  const int32_t side = face->l_cv == p->cv ? 0 : 1;
  p->face = face;
  p->isVolume = 0;
  set_Usurf(p, side);
  const double* n = face->normal;
  const double facing = (p->S[0] * n[0] + p->S[1] * n[1] + p->S[2] * n[2]) / p->area;
  p->Usurf[0] *= side == 0 ? facing : -facing;
}

// The convective fluxes through the point's area: energy and mass.
void point_fluid_values(SFpInfo* p, const CV* cv, int32_t kind) {
  double* U = p->U;
  const double m = (U[1] * p->S[0] + U[2] * p->S[1] + U[3] * p->S[2]) / p->area;
  double scale = 1.0;
  if (kind == 2) {
    const BRICK* b = cv->brick;
    const CV* first = (b != nullptr && b->cv != nullptr) ? &b->cv[0] : cv;
    scale = partial_factor_of(first, 0.0);
    if (!(scale > kEps)) scale = 0.0;
  }
  const int32_t energy = cv->subdomain != nullptr ? cv->subdomain->slot_energy : 0;
  p->Usurf[0] = -m * scale * U[energy] / U[4];
  p->Usurf[1] = -m * scale;
  p->UsurfValid = 1;
}

}  // namespace

int32_t init_fpinfo_for_point(const SFparPointRecord* rec, SFpInfo* p) {
  const double* S = rec->S;
  const double area = std::sqrt(S[0] * S[0] + S[1] * S[1] + S[2] * S[2]);
  if (area < kEps) return 0;
  start_place(p, rec->brick, rec->cv, nullptr);
  p->area = area;
  std::memcpy(p->S, S, sizeof p->S);
  if (rec->point != nullptr) {
    std::memcpy(p->point, rec->point, sizeof p->point);
    p->pointValid = 1;
  }
  p->cellShare = 1.0;
  p->cvVolume = p->fluidVolume = 0.0;
  p->isVolume = 1;
  CV* cv = rec->cv;
  const int32_t kind = rec->kind;
  if (kind == 1) {
    if (!solid_conduction_flag) return 0;
    point_solid_values(p, cv);
    if (rec->face != nullptr) point_face_values(p, rec->face);
  }
  if ((kind == 0 || kind == 2) && cv != nullptr && p->get_U() != nullptr) {
    if (kind == 2) partial_cell_state(p->U, cv);
    p->cellShare = brick_share(cv, false);
    point_fluid_values(p, cv, kind);
    p->flowRate = p->Usurf[1] * p->area;
  }
  rec->list->ApplyPointInfo(p, kind);
  return 1;
}
