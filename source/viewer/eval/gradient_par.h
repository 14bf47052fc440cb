// Gradients of a parameter's cell values and the vorticity of an element.
//
// A gradient is a least-squares fit of a linear function to the values of
// the cells that share interpolation tops with the cell; axes along which
// those cells lie flat get no component. The vorticity of an element is
// read from the field's vorticity vectors (depository kind 5), with twice
// the frame rotation added in rotating frames.
#pragma once

#include <cstdint>
#include <vector>

#include "common/geometry/c_arrays.h"

struct CV;
struct SFpInfo;

// What one gradient evaluation needs: the fluid connectivity (rows and
// entries are cv ids), the cvs by id, and per axis the length below which
// the neighbour centres count as flat. A context serves one thread at a
// time (the connectivity's buffers are its own). The centres of the cells
// met are kept in the context, each read from its cell once, until
// free_gradient_context or a change of `cellCount`: free it when the cells
// move.
struct SGradientContext {
  RowConnectivity* connectivity = nullptr;
  int32_t rowCount = 0;            // rows of the connectivity
  CV* const* cells = nullptr;      // cvs by id
  int32_t cellCount = 0;
  double flatLength[3] = {0, 0, 0};  // per axis; times 0.0001 gives the flat test
  // Per cv id: x, y, z and 1.0 once the centre has been read (all 0 before).
  std::vector<double> centres;
};

// The gradient of `values` (one double per cv id) at `cv`: 1 when computed
// (undetermined components 0), 0 for no cell, a solid cell, fewer than two
// connected cells, a failed fit or exhausted memory; the gradient is zero
// then.
int calc_gradient_par(SGradientContext* context, CV* cv, double gradient[3], const double* values);

// Least squares for the first n columns of m rows stored four doubles apart
// (modified Gram-Schmidt with back substitution). 0 when m < 1, n < 1 or n
// > 4, when a column becomes exactly zero, or when the work area cannot be
// had.
int solve_least_squares(int32_t m, int32_t n, const double (*rows)[4], const double* b, double* x);

// The fits run in the widest build the processor has: four lanes with the
// registers of AVX-512VL, four lanes in AVX2, or two lanes; all make the
// same sums in the same order. `widest` caps the build taken (tests compare
// them). Not to be switched while fits run.
enum class EFitBuild { kTwoLanes, kAvx2, kAvx512 };
void cap_fit_build(EFitBuild widest);

// Releases the work buffers of the context's connectivity and the kept
// centres.
void free_gradient_context(SGradientContext* context);

class CVisualizationParameter;

// The gradients of one parameter's cell values over the loaded field: the
// fluid cvs that share the tops of the fluid interpolator (depository
// kinds 7 and 11) as the connectivity, the parameter's value in every
// fluid cv, and the smallest base-cell size per axis as the length below
// whose 0.0001 the neighbours count as flat. Serves one thread.
class CFieldGradients {
 public:
  CFieldGradients() = default;
  CFieldGradients(const CFieldGradients&) = delete;
  CFieldGradients& operator=(const CFieldGradients&) = delete;
  ~CFieldGradients() { free_gradient_context(&m_context); }
  // False when the field has no fluid cvs or no fluid interpolator.
  bool Start(CVisualizationParameter* parameter);
  // calc_gradient_par at a fluid cv.
  int At(CV* cv, double gradient[3]) { return calc_gradient_par(&m_context, cv, gradient, m_values.data()); }

 private:
  bool MakeConnectivity();
  std::vector<SConnectivityRow> m_rows;
  std::vector<int32_t> m_elements;  // every row's tops that have cvs
  std::vector<uint8_t> m_counts;
  std::vector<const int32_t*> m_lists;
  std::vector<CV*> m_cells;     // fluid cvs by id
  std::vector<double> m_values;  // by fluid cv id
  RowConnectivity m_connectivity;
  SGradientContext m_context;
};

// The element's vorticity vector into its vector value and its length into
// its value: 1.0, or 0.0 when it has no fluid cell or the vorticity field
// cannot be had. The catalogue's Vorticity evaluates through it.
double element_vorticity(SFpInfo* element);

// Depository kind 5: the vorticity vector of every fluid cv by id.
inline constexpr int32_t kVorticityKind = 5;
void register_vorticity_deposit_kind();
// The vectors (3 doubles per fluid cv id) and their count, or null.
const double* field_vorticity_vectors(int32_t* count);
void free_field_vorticity();
