// Solution-adaptive refinement criteria: the criterion of an a-face from
// the states of its two cells, and how a cell and a brick gather the
// criteria of their faces and cells.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Criterion weights, set from the convergence options.
struct SRefinementWeights {
  double rel_velocity = 1.0;
  double rel_density = 1.0;
  double rel_T_compressible = 1.0;
  double rel_T = 1.0;
  double solid_source = 1.0;
  double abs_velocity = 0.0;
  double abs_density = 0.0;
  double abs_T = 0.0;
};

// Spreads of the current field that scale the absolute terms; 0 switches a
// term off.
struct SRefinementScales {
  double T;
  double rho;
  double velocity;
};

// The values of one cell of a face.
struct SRefinementCell {
  double T;
  double rho;
  double mass_flux[3];
  double sound;  // sound speed (transient compressible runs)
};

struct SRefinementRun {
  bool compressible;
  bool transient;
  double region_T_spread;  // temperature spread of the region (ordinary mode)
};

// Criterion of the a-face between cells A and B.
double face_refinement_criterion(const SRefinementCell& A, const SRefinementCell& B,
                                 const SRefinementWeights& w, const SRefinementScales& s,
                                 const SRefinementRun& run);

// Criterion of a fluid cell from the sum of its a-face criteria: l faces,
// m of them towards cells that are not partial, s sides without a-faces
// that border a neighbour brick (4 for a refined one). A partial cell
// scales the sum by the larger of l/(l - m) (conjugate heat transfer, l !=
// m) and l/(l - s) (0 when s reaches l); a whole cell keeps it in external
// or compressible runs and doubles it otherwise.
double fluid_cell_criterion(double sum, int32_t l, int32_t m, int32_t s, bool partial,
                            bool conjugate, bool external_or_compressible);

// Criterion of a solid cell from its heat source q and volume V.
double solid_cell_criterion(double q, double V, double dT, bool conjugate,
                            const SRefinementWeights& w);

// The largest of a brick's cell criteria; -1 without cells, 0 at level 7.
double brick_criterion(const double* cell_criteria, int32_t count, int32_t level);

// ---- criteria of the mesh's faces, cells and bricks ----
struct CV;
struct FACE_A;
struct BRICK;

// The weights in force and the scales of the absolute terms (the mesh
// adaptation sets the scales before each indicator pass).
extern SRefinementWeights RefinementWeights;
extern SRefinementScales RefinementScales;
// The temperature spread of each fluid subdomain, by subdomain index; a
// subdomain without an entry counts as uniform.
extern std::vector<double> RegionTSpread;

// Criterion of the two cells of an a-face; 0 in a solid-only run.
double calc_face_refinement_criterion(const FACE_A* face);
// Criterion of a cell: its a-faces for a fluid cell, its heat source for a
// solid one (0 unless the solid heat source counts, see below).
double calc_cv_refinement_criterion(const CV* cv);
// Whether a solid cell's criterion needs its heat source: conjugate heat
// transfer with a solid temperature spread above 0.001.
bool solid_criterion_needs_heat_source();
// The largest cell criterion of a brick; -1 without cells, 0 at level 7.
double calc_brick_refinement_criterion(const BRICK* brick);
// The largest child criterion over the cells of a parent's eight children;
// -1 when they have no cells.
double calc_children_refinement_criterion(const BRICK* parent);

// ---- refinement history ----
// One adaptation as the host receives it (80 bytes, little-endian): the
// iteration, the travel count, CPU seconds, physical time, I_arr[i_slot::kRefinementLevel], the
// main loop's accumulation count and five mesh counts before and after.
// Every byte the layout does not name is 0.
inline constexpr int REFINEMENT_RECORD_SIZE = 80;
using SRefinementRecord = std::array<uint8_t, REFINEMENT_RECORD_SIZE>;
extern std::vector<SRefinementRecord> RefinementTable;

// Appends a record with the current values and the counts before.
void refinement_table_begin(int32_t accumulation_count, const int32_t counts[5]);
// Fills the counts after into the last record and sends it to the monitor.
void refinement_table_end(const int32_t counts[5]);
void refinement_table_free();
