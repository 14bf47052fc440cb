// The face momentum of the fluid a-faces: the background pressure
// correction that makes it divergence-free at the start of a step, the
// correction of the face and opening fluxes, the divergence check with its
// face logic, the flux through an opening from the new state, and the
// small services of the pressure update (the tangential projection and
// the pressure filters of partial cells).
#pragma once

#include <cstdint>

#include "common/mesh/3d_hd.h"

// Per fluid a-face (FACE_A::get_index): the mass flux density through the
// face, positive from its low cell to its high cell.
extern double* Mf;
// Per fluid subdomain: the net mass that entered through its openings.
extern double* mass_delta;
// Per fluid cell, for rotating subdomains (null without rotation): the
// rotating-region weight and the divergence of the frame momentum.
extern double* weight_WR;
extern double* div_Mf_WR_BGR;
extern double* div_Mf_WR;

// Fills target (one double per fluid a-face) with the face momentum
// interpolated from the cells' U; with stored_case set the faces' nCase and
// upwind weights are used, else the direction and weight are found here (and
// not stored). The number of cells.
int32_t interpolate_face_momentum(double* target, int stored_case);

// Builds structure B and MatB (when absent) and the background system:
// the face coefficients, the opening terms and the net face and opening
// inflow in rhs. 1, or 0 when an allocation fails.
int assemble_background_pressure_system(double* rhs);
// Assembles, pins the subdomains without a pressure level, solves for dp
// with the pressure multigrid and frees MatB. 1, or 0 on failure.
int solve_background_pressure_correction(double* dp);
// Corrects Mf and the opening fluxes with dp.
void correct_face_momentum(const double* dp);
// Per subdomain the L2 norm and the largest net outflow of the corrected
// fluxes with its cell; logs the face logic of the cells.
void get_div_BG(double* L2, double* C, int32_t* nCell);
// Sets the momentum of the cells of subdomains that are neither LC nor
// rotating to the area average of their faces' momentum, keeping each
// cell's internal energy. 1, or 0 when the work arrays cannot be had.
int define_initial_momentum();
// Recomputes Mf from the new state Us, the net outflow of every cell and
// the opening mass of every subdomain (mass_delta); per subdomain the mean
// |net outflow| L1 and the largest C with its cell; with net_outflow (one
// double per fluid cell) also every cell's net outflow, the mass imbalance
// of the transport rows. The subdomain count.
int32_t calc_face_momentum_and_div(double* L1, double* C, int32_t* nCell, double* net_outflow = nullptr);
// The right-hand side of the divergence-gradient pressure solve in r (one
// double per fluid cell): minus the net outflow of the new state over dtG,
// the openings' mass sources and the rotating-frame divergence.
void calc_dvgr_rhs(double* r);
// The mass flow out of the cell through an opening face from the new
// state; 1 for an opening, else 0 (q = 0).
int get_opening_face_flux(const FACE_W* w, double* q);
// The normal momentum n.U_W of water at rest in the tank's frame, seen
// from the frame of cv, at a ring piece w of a rotating cell (0 for any
// other face or cell). The region's surface turns into itself, so the
// frame carries no water across it; but the cell's momentum is taken
// relative to the frame's velocity at the cell's centre, which does cross
// a cut facet. A piece's mass flux is that of the absolute momentum:
// n.M less this.
double ring_piece_frame_normal_momentum(const FACE_W* w, const CV* cv);
// n.M of cell cv's momentum M at w-face w as the face's mass flux reads it:
// across a ring piece of a rotating cell, the absolute momentum's.
double opening_normal_momentum(const FACE_W* w, const CV* cv, const double M[3]);
// The gradient rows (Gr over jGr) from the a-faces: each cell's high-side
// a-faces add their interpolation stencils to the rows of the cell (minus)
// and of the neighbour (plus), cell by cell, and after_cell(i) (when not
// null) follows cell i's faces. On several threads the stencils are made
// and the rows summed on the threads, each row in the terms' order of the
// cell-by-cell loop, so after_cell(i) may run on any thread and must touch
// only cell i's rows and data; the rows are the same for any count. The
// result is the sum of the stencils' second-row counts, or -1 (nothing
// changed) when the face lists cannot be had.
int64_t build_Gr_rows(void (*after_cell)(int32_t));
// Releases the face lists build_Gr_rows keeps between steps while the
// mesh's structures are kept (MeshStructuresKept).
void drop_kept_gradient_face_lists();
// The w-faces of cell i: walls extrapolate the pressure from the cells
// across the opposite side, openings that fix no pressure take the cell's
// own pressure on the diagonal.
void build_Gr_row_wfaces(int32_t i);
// The new operating point (pressure rise, flux) of fan face w: the point
// where the line through (dp, m) along the change measures g meets the
// chord between the fan curve's points at dp and at m (the curve taken
// mirrored when `forward` is 0), clamped to the chord. Returns p_out.
double* fan_operating_point(const FACE_W* w, uint8_t forward, double dp, double m, const double g[2], double* p_out,
                            double* q_out);
// Removes from v its component along b (along a when b is zero), then
// scales v by s.
void project_tangential(double s, const double a[3], const double b[3], double v[3]);
// Clamps Us[0] of a tiny partial cell between its neighbours; 1 when it
// did.
int filter_partial_cell_dp(const CV* cv, double* Us);
// Undoes the pressure increment x of a partial cell whose absolute
// pressure leaves the band of its neighbours.
void limit_partial_cell_dp(const CV* cv, double x);

// A high-side a-face of a cell: the face with its axis in the address's
// low bits, the cell's number and the number of the cell across. Kept
// from step to step from two threads on, one a face: 16 bytes, where the
// three pointers and the axis took 32.
class SHighFace {
 public:
  SHighFace() = default;
  SHighFace(int32_t cell, const FACE_A* fa, const CV* n, int axis)
      : face_axis_(reinterpret_cast<uintptr_t>(fa) | static_cast<uintptr_t>(axis)), cell_(cell), n_(n->id) {}
  const FACE_A* Face() const { return reinterpret_cast<const FACE_A*>(face_axis_ & ~kAxisBits); }
  int Axis() const { return static_cast<int>(face_axis_ & kAxisBits); }
  int32_t Cell() const { return cell_; }
  int32_t Across() const { return n_; }

 private:
  static constexpr uintptr_t kAxisBits = 3;
  static_assert(alignof(FACE_A) > kAxisBits, "a face's address leaves room for its axis");
  uintptr_t face_axis_;
  int32_t cell_, n_;
};
static_assert(sizeof(SHighFace) == 16);

// The high faces of every fluid cell in cell order (cell i's are start[i]
// .. start[i + 1] - 1) and each cell's faces of other cells that end in it
// in ascending face order (in_face from in_start[i] to in_start[i + 1]).
struct SHighFaceLists {
  const SHighFace* faces;
  const int32_t* start;
  const int32_t* in_start;
  const int32_t* in_face;
  int64_t count;
};
// The gradient rows' face lists kept for the current mesh (listed when
// they are not) while the mesh's structures are kept, when every face is
// its own cell's low side with a fluid cell across: the lists of every
// reader of those faces, which then need none of their own. They hold
// until the mesh changes or the kept structures go. False otherwise.
bool kept_plain_high_faces(SHighFaceLists* out);
