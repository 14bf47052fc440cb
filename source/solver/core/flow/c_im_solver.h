// Routines of the implicit momentum solve and the pressure update: the
// matrix of the smooth initial pressure and the open fractions of a cell's
// brick sides.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

struct CV;
struct FACE_W;

// Per fluid a-face (FACE_A::get_index), allocated by the per-step driver:
// the upwinding case (1 or -1 by the sign of the face's mass flux, 11 or
// -11 for a spreading face) and the wall mark (axis + 1 when a wall w-face
// lies on the face's brick side, else 255).
extern int8_t* nCase;
extern uint8_t* face_ns;

// The upwind weight of a face: the share of its value taken from the low
// cell. A face led from one side takes it from that side alone (1 from
// the low cell, 0 from the high one), so only the spreading faces keep a
// weight of their own: by face, in rising face order.
struct SSpreadingWeight {
  int32_t face;
  double weight;
};
// The faces and their weights in two arrays side by side: 12 bytes a
// spreading face, where one array of pairs pads each to 16.
class CSpreadingWeights {
 public:
  size_t size() const { return faces_.size(); }
  bool empty() const { return faces_.empty(); }
  size_t capacity() const { return std::min(faces_.capacity(), weights_.capacity()); }
  // May throw std::bad_alloc, leaving the kept entries as they were.
  void reserve(size_t n) {
    faces_.reserve(n);
    weights_.reserve(n);
  }
  // Within the reserved room.
  void push_back(const SSpreadingWeight& w) {
    faces_.push_back(w.face);
    weights_.push_back(w.weight);
  }
  void clear() {
    faces_.clear();
    weights_.clear();
  }
  // Hands the room back to the heap.
  void release() { CSpreadingWeights().swap(*this); }
  void swap(CSpreadingWeights& other) {
    faces_.swap(other.faces_);
    weights_.swap(other.weights_);
  }
  // Copies other's entries (within the reserved room when it suffices).
  void assign(const CSpreadingWeights& other) {
    faces_.assign(other.faces_.begin(), other.faces_.end());
    weights_.assign(other.weights_.begin(), other.weights_.end());
  }
  SSpreadingWeight operator[](size_t k) const { return {faces_[k], weights_[k]}; }
  // The weight of face f, 0 when f is not listed.
  double weight_of(int32_t f) const {
    const auto at = std::lower_bound(faces_.begin(), faces_.end(), f);
    return at != faces_.end() && *at == f ? weights_[static_cast<size_t>(at - faces_.begin())] : 0.0;
  }

 private:
  std::vector<int32_t> faces_;
  std::vector<double> weights_;
};
extern CSpreadingWeights SpreadingWeights;
// The weight of a spreading face f whose case is dir; 0 for a face whose
// case was never set.
double spreading_face_weight(int32_t f, int8_t dir);
// The weight of face f by its case nCase[f] (1: from the low cell, -1:
// from the high cell).
inline double face_upwind_weight(int32_t f) {
  const int8_t dir = nCase[f];
  if (dir == 1) return 1.0;
  if (dir == -1) return 0.0;
  return spreading_face_weight(f, dir);
}
// The largest |net change| of the first transported value seen by
// rel_mass_change since the driver reset it, and the last indicator.
extern double MassChangeLargest;
extern double MassChangeIndicator;
// Per variable 0..3: set to 1 for the momentum (1..3) when the coupled
// momentum solve succeeded; the step driver clears them.
extern uint8_t flowpar_solved[4];

// Sets nCase of every a-face from the signs of the face fluxes Mf, and the
// weights of the spreading faces: faces whose neighbours on the cell's low
// side or the far cell's high side carry the other sign spread. 1, or 0
// when memory runs short (the cases and weights are then not to be used:
// the stage fails).
int detect_spreading_faces(const double* Mf);
// The pressure update from the increment dp in Us[0] of every fluid cell:
// the partial-cell filter of incompressible cells ("dP-inc Filter: ..."),
// the momentum correction Us[1..3] += dtG sum_l Gr_k[i][l] dp_l and the
// velocities of inflowing pressure openings and fans, then the new
// pressure (compressible subdomains: the relative change limited to
// +10 % / -5 %, damped at high Mach numbers, absolute pressure at least
// 800 Pa there), plus shift_values[s] where shift_flags[s] is set (either
// may be null).
void update_pressure_dp(const int32_t* shift_flags, const double* shift_values);

// |M1 - M0| / M0 of the fluid mass of the new and old states (0 without
// fluid mass); refreshes the change indicator.
double rel_mass_change();
// The new values start from the old pressure and momentum; openings of
// code 5 and inflowing code 4 restore their flux.
void reset_new_values();
int32_t mark_face_ns();
// The velocity through every inflowing pressure opening (V_AP_fo).
int calc_opening_velocity();

// Results of ImplSolvConvDiff.
inline constexpr int IMPL_SOLVED = 1;
inline constexpr int IMPL_NOT_CONVERGED = -1;
inline constexpr int IMPL_FAILED = 0;

// The implicit solve of the momentum components: the unsteady term into
// D_MatAC, the right-hand sides taken from Us slots 1..3 (which restart
// from U), the tolerances, the diagonals into the blocks add_3, then the
// coupled momentum multigrid over the fluid levels in colF order. The
// solution is left in Us slots 1..3 and the diagonals are released.
// IMPL_SOLVED, IMPL_NOT_CONVERGED (the solve diverged) or IMPL_FAILED.
int ImplSolvConvDiff();

// Adds the convection of the momentum of every a-face (the two-cell
// biased weights with the face's mass flux and case) to the rows on
// structure (cols, lengths): each coefficient leaves the low cell's row
// and enters the high cell's; flux and pressure openings that are not
// inlets add Uwn_fo A / rho to the diagonal.
void add_mom_convection(double* const* rows, int32_t* const* cols, const uint16_t* lengths,
                        const uint16_t* diagpos);

// Conv[1] <- the diffusion of the kinetic energy |m|^2 / (2 rho) (m the
// momentum, relative to the frame in rotating subdomains) through every
// a-face with the heat variable's face diffusion coefficients. 1, or 0
// when the work array cannot be had (Conv[1] is then left at zero).
int add_ke_diffusion();

// Per real wall (slot in Face_frw): 1 minus the wall weight of the wall
// functions, the share of the explicit wall stress in the momentum rows
// and of the cell's own sources in the turbulence rows; null: none.
extern double* sigma_frw;

// The implicit wall and boundary terms of a fluid cell's momentum rows:
// the 3-vector rhs3 and the diagonal and lower entries of the row-major
// block9, both zeroed first; *fixed = 3 when a face fixes the momentum
// while the coupled blocks are not in use, else 0. Real walls store their
// shear for separation detection in slot 1 of their FlowU_frw row.
void wall_block_terms(const CV* cell, double rhs3[3], double block9[9], uint8_t* fixed);

// The wall-friction terms of a w-face of `cell` (unit normal n into the
// fluid, area A), added into the 3-vector rhs3 and the row-major 3x3
// block9. Tangential: b = mu A / delta (delta from the cell's centre to
// the face), g_j = b (1 - n_j^2); rhs3_j += g_j ub_j - b n_j sum_{l!=j}
// (ub_l - uc_l) n_l, block9[j][j] += g_j / rho. Sizes: s = mu A sum_j
// |n_j| / D_j (D the brick sizes); rhs3 += s u, each diagonal += s / rho.
void wall_shear_tangential(const FACE_W* face, const CV* cell, const double ub[3], const double uc[3],
                           double rhs3[3], double block9[9]);
void wall_shear_sizes(const FACE_W* face, const CV* cell, const double u[3], double rhs3[3], double block9[9]);

// For each side (x-, x+, y-, y+, z-, z+): the cell's a-face area on that
// side over the brick's side area.
void open_area_fractions(const CV* cell, double out[6]);

// Builds structure B and MatB (when absent) with the pressure Laplacian of
// the initial pressure: S/d per a-face, A sum |n_j|/D_j per opening whose
// set-up code is 4, 5, 11 or 111 (with its pressure into rhs), the
// diagonal at least the sum of the other magnitudes; cells of compressible
// subdomains and of subdomains whose exclude flag is set get unit rows.
// 1, or 0 when structure B or MatB cannot be made.
int build_init_pressure_matrix(const int32_t* exclude_flags);

// True for the set-up codes of openings that fix the pressure level.
bool is_pressure_fixing_setup(int32_t code);
