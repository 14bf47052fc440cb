// Porous media of the solver's physical model: the resistance of one
// principal direction from the porous material's model, the resistance
// tensor of one porous part of a cell, the averages over the porous parts of
// a cell, and the split of a surface's radiation into reflected and absorbed
// shares.
//
// The routines work on records the caller fills from the project model, so
// that the flow numerics can call them per cell without allocating.
#pragma once

#include <cstdint>

// One principal direction of a porous material.
struct SPorousDirection {
  int32_t table_over_mass_flux;  // the table runs over rho V instead of V
  double length;                 // L_d, multiplies the table argument
  double A;                      // quadratic coefficient (model 1)
  double B;                      // linear coefficient (model 1)
  double pore_size;              // D_d (models 2 and 3)
  double reference;              // C_d (model 0)
  int32_t n_table;               // points of the pressure-drop table
  const double* table_x;         // velocity or mass flux
  const double* table_dp;        // pressure drop
};

struct SPorousMaterial {
  int32_t direction_kind;    // 0 isotropic, 1 unidirectional, 2 axisymmetric, 3 orthotropic
  int32_t model;             // 0 table, 1 linear-plus-quadratic, 2 pore size, 3 pore size with a dependency
  double porosity;
  double reference_viscosity;  // 0 = none
  SPorousDirection direction[3];
};

// The cell values a resistance depends on. `dependency` holds, per
// direction, the value of the direction's dependency at the cell (model 3).
struct SPorousCellValues {
  double rho;
  double mass_flux[3];
  double mu;
  double dependency[3];
};

// Resistance coefficient of direction 1 to 3. Inputs that would divide by
// zero (porosity, pore size, reference value, viscosity or first table
// argument of 0, or a zero density) give 0 and log a warning once per run.
double porous_resistance(const SPorousMaterial& material, int32_t direction,
                         const SPorousCellValues& cell);

// Resets the once-per-run warning of degenerate porous data.
void reset_porous_warning();

// The three principal resistances of a part by the direction kind and the
// main-axis choice (0 to 2; the geometry-taken axes count as 0); k holds the
// resistances of directions 1, 2 and 3. Unknown kinds or axes give zeros.
void porous_principal_values(int32_t direction_kind, int32_t main_axis, const double k[3],
                             double values[3]);

// R^T diag(values) R, R the axes as rows (row-major 3x3).
void porous_tensor_from_axes(const double axes[9], const double values[3], double tensor[9]);

// The resistance tensor of one porous part: resistances of the three
// directions, principal values and the axes (identity for isotropic media).
void porous_tensor(const SPorousMaterial& material, int32_t main_axis, const double axes[9],
                   const SPorousCellValues& cell, double tensor[9]);

// One porous part of a cell: its volume fraction, its material's porosity
// and its resistance tensor.
struct SPorousPart {
  double fraction;
  double porosity;
  double tensor[9];
};

// Porosity averaged over the parts by their fractions; 1.0 outside porous
// media (no parts or a zero fraction sum).
double cell_porosity(const SPorousPart* parts, int32_t count);

// Component (row, column) of the fraction-weighted mean tensor; 0 outside
// porous media.
double cell_resistance(const SPorousPart* parts, int32_t count, int32_t row, int32_t column);

// The identity axes that every part starts with; a part whose axes the curve
// walk does not reach keeps them.
void porous_identity_axes(double axes[9]);

// Reflected and absorbed shares of a surface kind: kind 0 gives
// (1 - emissivity, emissivity), kinds 1 and 2 (0, 1), others (0, 0).
// Either output may be null.
void surface_radiation_split(int32_t kind, double emissivity, double* reflected, double* absorbed);

// A curve of a porous body that gives the local axes, through the host's
// curve interface.
struct SPorousCurve {
  void* context;
  // Parameter of the curve point closest to p, and its distance.
  double (*closest)(void* context, const double p[3], double* distance);
  void (*point)(void* context, double t, double out[3]);
  void (*tangent)(void* context, double t, double out[3]);  // first derivative
  double t0, t1;     // parameter range
  int32_t straight;  // the curve reports itself as straight
};

// The axes (tangent, normal, binormal as rows) at `centre` from the nearest
// of the curves (the later one on equal distance). 0 when the curve's
// second derivative cannot be estimated, which stops the build.
int32_t porous_curve_axes(const SPorousCurve* curves, int32_t n_curves, const double centre[3],
                          double axes[9]);

// Axes of `count` porous parts at their centres (3 doubles each), 9 doubles
// per part. Every part starts with the identity; the build stops at the
// first part whose curve fails and the parts not reached keep it. Returns
// the number of parts done.
int32_t build_porous_xforms(const SPorousCurve* curves, int32_t n_curves, const double* centres,
                            int32_t count, double* axes);

// The report of the first iteration: for `count` porous cells with their
// resistance tensors (9 doubles each) and time steps, the largest and the
// smallest of (smallest eigenvalue times time step), logged as "Maximum
// K*dT=%g\nMinimum K*dT=%g\n". Nothing without porous cells, when the
// porous-media setting is 0 or at another iteration.
void report_porous_k_dt(double porous_setting, int32_t iteration, const double* tensors,
                        const double* dt, int32_t count);

// ---- the porous media of the run's mesh ----
struct CV;
class CPorousMaterial;

// The kernel's record of a porous material of the intake (field meanings
// at CPorousMaterial); the table pointers point into `in`.
void porous_material_from_intake(const CPorousMaterial& in, SPorousMaterial* out);

// The resistance tensor of a cell from the state vector `state` (momentum
// in slots 1-3, density in 4): the tensors of the porous features whose
// bodies cover the cell, averaged by the covered volume fractions. 1, or 0
// with a zero tensor for a cell outside porous media.
int32_t cell_porous_tensor(const CV* cv, const double* state, double tensor[9]);

// The porosity of a cell averaged over its porous parts by their covered
// shares; 1.0 outside porous media.
double cell_porosity_of(const CV* cv);

// out[cv id] = cell_porosity_of for the n fluid cells; 0 when n is not
// their count. Bound as the flow service cell_porosities.
int fill_cell_porosities(double* out, int32_t n);

// Component (row, column) of cell_porous_tensor; 0 outside porous media.
double cell_resistance(const CV* cv, const double* state, int32_t row, int32_t column);

// The report of the first iteration over the porous fluid cells of the
// mesh: their tensors with the time steps dt (one per fluid cell, in
// pFCV order) handed to report_porous_k_dt.
void report_cells_porous_k_dt(double porous_setting, int32_t iteration, const double* dt);
