#include "solver/core/loop/b_orthmin_solver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "solver/core/flow/c_paged_array.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/dll/solver_warnings.h"

namespace {

constexpr const char* kModule = "source/SOLVER/solver/b_orthmin_solver";
constexpr int32_t kWarningIterationLimit = 9;
constexpr int32_t kWarningEigenAccuracy = 11;
constexpr int kMaxRotations = 50;

// The variable last gathered or scattered, whose exclusion row applies;
// -1 before the first.
int32_t skip_var = -1;

bool excluded(int32_t g) {
  return skip_var >= 0 && skip_domain[skip_var] != nullptr && skip_domain[skip_var][g] != 0;
}

/* ======================== orthomin work storage ======================== */

struct SubdomainSums {
  uint8_t* iter_flags = nullptr;  // 1 while the subdomain iterates (never for excluded ones)
  double* eps2abs = nullptr;
  double* rr_F = nullptr;
  double* rr0_F = nullptr;
  double* wrAp = nullptr;
  double* wApAp = nullptr;
  double* AwAp = nullptr;
  double* an = nullptr;
  double* bn = nullptr;

  int Alloc(uint32_t count) {
    return m_alloc_array_1a(count, &iter_flags, mem__b_orthmin_solver__iter_flags) &&
           m_alloc_array_8(count, &eps2abs, mem__b_orthmin_solver__eps2abs) &&
           m_alloc_array_8(count, &rr_F, mem__b_orthmin_solver__rr_F) &&
           m_alloc_array_8(count, &rr0_F, mem__b_orthmin_solver__rr0_F) &&
           m_alloc_array_8(count, &wrAp, mem__b_orthmin_solver__wrAp) &&
           m_alloc_array_8(count, &wApAp, mem__b_orthmin_solver__wApAp) &&
           m_alloc_array_8(count, &AwAp, mem__b_orthmin_solver__AwAp) &&
           m_alloc_array_8(count, &an, mem__b_orthmin_solver__an) &&
           m_alloc_array_8(count, &bn, mem__b_orthmin_solver__bn);
  }
  ~SubdomainSums() {
    m_free(&iter_flags);
    m_free(&eps2abs);
    m_free(&rr_F);
    m_free(&rr0_F);
    m_free(&wrAp);
    m_free(&wApAp);
    m_free(&AwAp);
    m_free(&an);
    m_free(&bn);
  }
};

struct Vectors {
  int32_t* row_sd = nullptr;  // the subdomain of each row, read once from its cell
  double* Aw = nullptr;       // n + bandwidth: t at bandwidth + i, the product at i
  CPagedArray w{}, p{}, Ap{};

  int AllocRows(uint32_t n) { return m_alloc_array_4a(n, &row_sd, mem__b_orthmin_solver__iA); }
  int Alloc(uint32_t n, int32_t bandwidth) {
    return m_alloc_array_8(n + static_cast<uint32_t>(bandwidth), &Aw, mem__b_orthmin_solver__Aw) &&
           w.Alloc(n, mem__b_orthmin_solver__w) && p.Alloc(n, mem__b_orthmin_solver__p) &&
           Ap.Alloc(n, mem__b_orthmin_solver__Ap);
  }
  ~Vectors() {
    m_free(&row_sd);
    m_free(&Aw);
    free_array2d(&w);
    free_array2d(&p);
    free_array2d(&Ap);
  }
};

// Element access of the vectors: direct for single blocks, through the
// page table otherwise. The solve is instantiated for each.
struct FlatVec {
  double* v;
  double& operator[](uint32_t i) const { return v[i]; }
};
struct PagedVec {
  const CPagedArray* a;
  double& operator[](uint32_t i) const { return *a->At(i); }
};

// A vector whose element last written by a sweep is also held in a
// register. The next row reads that element; taking it from the register
// spares the store-to-load delay in the chain that runs from row to row.
template <class Vec>
struct WithRecent {
  const Vec& v;
  int64_t index = -1;
  double value = 0.0;
  double operator[](int32_t j) const {
    if (__builtin_expect(j == index, 1)) return value;
    return v[static_cast<uint32_t>(j)];
  }
  void set(uint32_t i, double x) {
    v[i] = x;
    index = i;
    value = x;
  }
};

int report_no_memory(int line) {
  slv_printf("\northomin(): ERROR: Can not allocate memory %s (%d)\n", kModule, line);
  return ORTHOMIN_FAILED;
}

enum class State { kIterating, kConverged, kStopped };

// Adds row terms into per-subdomain sums. The sum of the current subdomain
// stays in a register while consecutive rows share it, instead of going
// through memory for every row; each subdomain receives its terms in the
// same order, so the sums come out the same bit for bit.
class RunningSums {
 public:
  explicit RunningSums(double* sums) : sums_(sums) {}
  void add(int32_t g, double term) {
    if (g != g_) {
      flush();
      g_ = g;
      sum_ = sums_[g];
    }
    sum_ += term;
  }
  // Writes the current sum back; call before the sums are read.
  void flush() {
    if (g_ >= 0) sums_[g_] = sum_;
    g_ = -1;
  }

 private:
  double* sums_;
  int32_t g_ = -1;
  double sum_ = 0.0;
};

bool reached_tolerance(const SubdomainSums& s, int32_t g, double eps_rel2) {
  return !(s.rr_F[g] > eps_rel2 * s.rr0_F[g] && s.rr_F[g] > s.eps2abs[g]);
}

bool stagnates(double total, double total0, double prev, int32_t it, double stag) {
  if (total == total0) return true;
  return (total - prev) / (total - total0) < stag / (it + 1) && (prev - total) / prev < stag;
}

// The matrix, the per-row subdomains and the work vectors of one call.
template <class Vec>
struct Solve {
  uint32_t n;
  int32_t bandwidth;
  double** A;
  int32_t** jA;
  const uint16_t* kA;
  const uint16_t* kD;
  const int32_t* sd;
  SubdomainSums& s;
  Vec D, w, p, Ap;
  double* Aw;
  uint32_t ns;
  double eps_rel2;
  bool stalled = false;  // a subdomain lost its direction before its tolerance

  double& diag(uint32_t i) const { return A[i][kD[i]]; }
  bool active(uint32_t i) const { return s.iter_flags[sd[i]] != 0; }

  template <class Y>
  double lower_sum(uint32_t i, const Y& y) const {
    const double* a = A[i];
    const int32_t* col = jA[i];
    const uint16_t end = kD[i];
    if (end == 0) return 0.0;
    double sum = a[0] * y[col[0]];
    for (uint16_t k = 1; k < end; ++k) sum += a[k] * y[col[k]];
    return sum;
  }
  template <class Y>
  double upper_sum(uint32_t i, const Y& y) const {
    const double* a = A[i];
    const int32_t* col = jA[i];
    const uint16_t first = kD[i] + 1, end = kA[i];
    if (first >= end) return 0.0;
    double sum = a[first] * y[col[first]];
    for (uint16_t k = first + 1; k < end; ++k) sum += a[k] * y[col[k]];
    return sum;
  }

  // Preconditioned initial residual rho, (D^-1 - L) rho = b - A x, into r;
  // sums its squares per subdomain and turns the diagonal into a_ii d_i - 2.
  void initial_residual(double* x, double* r) {
    const FlatVec xv{x};
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t g = sd[i];
      if (excluded(g)) continue;
      const double rho = (r[i] + upper_sum(i, xv) + lower_sum(i, w) - diag(i) * x[i]) * D[i];
      w[i] = x[i] + rho;
      s.rr_F[g] += rho * rho;
      r[i] = rho;
      diag(i) = diag(i) * D[i] - 2.0;
    }
  }

  // The preconditioned product of y (with residual r): backward sweep
  // y_i = r_i + d_i sum_upper a_ij y_j, then forward sweep
  // t_i = d_i sum_lower a_ij t_j + a~_ii y_i + r_i; the product is t + y.
  // store(i, g, product) receives the product of each active row.
  template <class Store>
  void precond_product(const Vec& y, const double* r, Store store) {
    WithRecent<Vec> yr{y};
    for (uint32_t i = n; i-- > 0;)
      if (active(i)) yr.set(i, r[i] + D[i] * upper_sum(i, yr));
    const FlatVec tv{Aw + bandwidth};
    WithRecent<FlatVec> tr{tv};
    for (uint32_t i = 0; i < n; ++i) {
      if (!active(i)) continue;
      const double yi = y[i];
      const double ti = D[i] * lower_sum(i, tr) + diag(i) * yi + r[i];
      tr.set(i, ti);
      store(i, sd[i], ti + yi);
    }
  }

  // The scalar products (r, Ap) and (Ap, Ap) of the next iteration.
  struct Products {
    RunningSums rAp, ApAp;
    void add(int32_t g, double ri, double api) {
      rAp.add(g, ri * api);
      ApAp.add(g, api * api);
    }
    void flush() {
      rAp.flush();
      ApAp.flush();
    }
  };
  Products clear_products() {
    for (uint32_t g = 0; g < ns; ++g) s.wrAp[g] = s.wApAp[g] = 0.0;
    return {RunningSums{s.wrAp}, RunningSums{s.wApAp}};
  }

  void first_direction(const double* r) {
    Products sums = clear_products();
    precond_product(p, r, [&](uint32_t i, int32_t g, double product) {
      Ap[i] = product;
      sums.add(g, r[i], product);
    });
    sums.flush();
  }

  // Step lengths; a subdomain without a search direction stops.
  void step_lengths() {
    for (uint32_t g = 0; g < ns; ++g) {
      if (!s.iter_flags[g]) continue;
      if (s.wApAp[g] == 0.0) {
        s.iter_flags[g] = 0;
        if (!reached_tolerance(s, static_cast<int32_t>(g), eps_rel2)) stalled = true;
        continue;
      }
      s.an[g] = s.wrAp[g] / s.wApAp[g];
    }
  }

  // x += an p, r -= an Ap; returns the state after the convergence test.
  State update(double* x, double* r, double* total) {
    step_lengths();
    for (uint32_t g = 0; g < ns; ++g) s.rr_F[g] = 0.0;
    RunningSums rr{s.rr_F};
    for (uint32_t i = 0; i < n; ++i) {
      if (!active(i)) continue;
      const int32_t g = sd[i];
      const double an = s.an[g];
      x[i] += an * p[i];
      const double ri = r[i] - an * Ap[i];
      r[i] = ri;
      rr.add(g, ri * ri);
    }
    rr.flush();
    *total = 0.0;
    bool any_active = false;
    for (uint32_t g = 0; g < ns; ++g) {
      if (excluded(static_cast<int32_t>(g))) continue;
      *total += s.rr_F[g];
      if (!s.iter_flags[g]) continue;
      if (reached_tolerance(s, static_cast<int32_t>(g), eps_rel2))
        s.iter_flags[g] = 0;
      else
        any_active = true;
    }
    return any_active ? State::kIterating : State::kConverged;
  }

  // The next direction: w = preconditioned residual image, p = w - bn p,
  // and the products of the next iteration.
  void next_direction(const double* r) {
    for (uint32_t g = 0; g < ns; ++g) s.AwAp[g] = 0.0;
    RunningSums AwAp{s.AwAp};
    precond_product(w, r, [&](uint32_t i, int32_t g, double product) {
      Aw[i] = product;
      AwAp.add(g, product * Ap[i]);
    });
    AwAp.flush();
    for (uint32_t g = 0; g < ns; ++g)
      if (s.iter_flags[g]) s.bn[g] = s.AwAp[g] / s.wApAp[g];
    Products sums = clear_products();
    for (uint32_t i = 0; i < n; ++i) {
      if (!active(i)) continue;
      const int32_t g = sd[i];
      const double bn = s.bn[g];
      p[i] = w[i] - bn * p[i];
      const double api = Aw[i] - bn * Ap[i];
      Ap[i] = api;
      sums.add(g, r[i], api);
    }
    sums.flush();
  }

  void restore_diagonal() {
    for (uint32_t i = 0; i < n; ++i)
      if (!excluded(sd[i])) diag(i) = (diag(i) + 2.0) / D[i];
  }
};

// D-ILU: d_i = 1 / (a_ii - what earlier rows added), and each upper
// coefficient a_ij adds a_ji a_ij d_i to d_j. A zero pivot leaves no
// usable preconditioner.
template <class Vec>
int factorise(const Solve<Vec>& m) {
  uint16_t* lA = nullptr;
  if (!m_alloc_array_2a(m.n, &lA, mem__b_orthmin_solver__lA)) return report_no_memory(__LINE__);
  for (uint32_t i = 0; i < m.n; ++i) m.D[i] = 0.0;
  for (uint32_t i = 0; i < m.n; ++i) {
    if (excluded(m.sd[i])) continue;
    const double pivot = m.diag(i) - m.D[i];
    if (pivot == 0.0) {
      m_free(&lA);
      slv_printf("\northomin(): ERROR: zero pivot in row %u %s (%d)\n", i, kModule, __LINE__);
      return ORTHOMIN_FAILED;
    }
    const double di = 1.0 / pivot;
    m.D[i] = di;
    for (uint16_t k = m.kD[i] + 1; k < m.kA[i]; ++k) {
      const int32_t j = m.jA[i][k];
      for (uint16_t l = 0; l < m.kD[j]; ++l) lA[m.jA[j][l]] = l;
      m.D[j] += m.A[j][lA[i]] * m.A[i][k] * di;
    }
  }
  m_free(&lA);
  return ORTHOMIN_CONVERGED;
}

// The result of one call, for the log line and the caller.
struct Outcome {
  State state;
  int32_t it;
  double total;
  double ratio;
  bool stalled;
};

template <class Vec>
Outcome iterate(Solve<Vec>& m, double* x, double* r, int32_t maxit, double stag) {
  m.initial_residual(x, r);
  double total0 = 0.0;
  State state = State::kConverged;
  for (uint32_t g = 0; g < m.ns; ++g) {
    if (excluded(static_cast<int32_t>(g))) continue;
    m.s.iter_flags[g] = m.s.eps2abs[g] < m.s.rr_F[g];
    m.s.rr0_F[g] = m.s.rr_F[g];
    total0 += m.s.rr_F[g];
    if (m.s.iter_flags[g]) state = State::kIterating;
  }
  double prev = total0, total = total0, ratio = 1.0;
  if (state == State::kIterating) m.first_direction(r);
  int32_t it = 0;
  while (it < maxit && state == State::kIterating) {
    state = m.update(x, r, &total);
    ratio = total / total0;
    // A converged iteration ends the solve whatever the stagnation test says.
    if (state == State::kIterating) {
      if (stagnates(total, total0, prev, it, stag))
        state = State::kStopped;
      else
        prev = total;
    }
    if (state == State::kIterating) m.next_direction(r);
    ++it;
  }
  return {state, it, total, ratio, m.stalled};
}

// Factorises, allocates the vectors and iterates with the vector access
// that their layout allows; -1 on failure.
template <class Vec, class MakeVec>
int solve_with(Solve<Vec>& m, Vectors& v, CPagedArray* D, double* x, double* r, int32_t maxit, double stag,
               int32_t restore, Outcome* out, MakeVec make) {
  const int factorised = factorise(m);
  if (factorised != ORTHOMIN_CONVERGED) return factorised;
  if (!v.Alloc(m.n, m.bandwidth)) return report_no_memory(__LINE__);
  if (nflowpar == 1) m_mem_status(kModule, __LINE__);
  m.w = make(&v.w);
  m.p = make(&v.p);
  m.Ap = make(&v.Ap);
  m.Aw = v.Aw;
  *out = iterate(m, x, r, maxit, stag);
  if (restore) m.restore_diagonal();
  return ORTHOMIN_CONVERGED;
}

/* ============================ Jacobi kernels ============================ */

double& at(double* M, int row, int col) { return M[3 * row + col]; }

void rotate_rows(double* M, int p, int q, double c, double s) {
  for (int k = 0; k < 3; ++k) {
    const double mp = at(M, p, k), mq = at(M, q, k);
    at(M, p, k) = c * mp - s * mq;
    at(M, q, k) = s * mp + c * mq;
  }
}

void rotate_columns(double* M, int p, int q, double c, double s) {
  for (int k = 0; k < 3; ++k) {
    const double mp = at(M, k, p), mq = at(M, k, q);
    at(M, k, p) = c * mp - s * mq;
    at(M, k, q) = s * mp + c * mq;
  }
}

// The off-diagonal element to annihilate: the largest, (1,2) on ties.
void choose_pivot(const double* M, int* p, int* q) {
  *p = 1;
  *q = 2;
  double best = std::fabs(M[5]);
  if (std::fabs(M[1]) > best) {
    *p = 0;
    *q = 1;
    best = std::fabs(M[1]);
  }
  if (std::fabs(M[2]) > best) {
    *p = 0;
    *q = 2;
  }
}

}  // namespace


/* ============================== orthomin ============================== */

int orthomin(uint32_t n, int32_t bandwidth, double** A, int32_t** jA, const uint16_t* kA,
             const uint16_t* kD, double* x, double* r, CPagedArray* D, const double* eps_abs,
             double eps_rel, int32_t maxit, double* R_out, double* ratio_out, int32_t* it_out,
             double stag, int32_t restore) {
  if (n > 0 && (pFCV == nullptr || n > static_cast<uint32_t>(nFCV))) {
    slv_printf("\northomin(): ERROR: %u rows but %d numbered fluid cells %s (%d)\n", n, nFCV,
               kModule, __LINE__);
    return ORTHOMIN_FAILED;
  }
  const auto ns = static_cast<uint32_t>(nSubdom > 0 ? nSubdom : 0);
  SubdomainSums sums;
  if (!sums.Alloc(ns)) return report_no_memory(__LINE__);
  for (uint32_t g = 0; g < ns; ++g)
    if (!excluded(static_cast<int32_t>(g))) sums.eps2abs[g] = eps_abs[g] * eps_abs[g];
  Vectors v;
  if (!v.AllocRows(n)) return report_no_memory(__LINE__);
  for (uint32_t i = 0; i < n; ++i) v.row_sd[i] = pFCV[i]->subdomain->index;

  Outcome out{State::kConverged, 0, 0.0, 1.0, false};
  int rc = ORTHOMIN_CONVERGED;
  if (flat_storage != 0 && (n == 0 || D->flat != nullptr)) {
    Solve<FlatVec> m{n, bandwidth, A, jA, kA, kD, v.row_sd, sums, {D->flat}, {}, {}, {}, nullptr, ns,
                     eps_rel * eps_rel};
    rc = solve_with(m, v, D, x, r, maxit, stag, restore, &out, [](CPagedArray* a) { return FlatVec{a->flat}; });
  } else {
    Solve<PagedVec> m{n, bandwidth, A, jA, kA, kD, v.row_sd, sums, {D}, {}, {}, {}, nullptr, ns,
                      eps_rel * eps_rel};
    rc = solve_with(m, v, D, x, r, maxit, stag, restore, &out, [](CPagedArray* a) { return PagedVec{a}; });
  }
  if (rc != ORTHOMIN_CONVERGED) return rc;

  *R_out = std::sqrt(out.total);
  *ratio_out = std::sqrt(out.ratio);
  *it_out = out.it;
  slv_printf("  orthomin: it=%ld  R(it)/R(0)= %-12.6g  R(it)= %-12.6g\n", static_cast<long>(out.it),
             *ratio_out, *R_out);
  if (out.state == State::kConverged) return out.stalled ? ORTHOMIN_NOT_CONVERGED : ORTHOMIN_CONVERGED;
  if (out.state == State::kIterating) {
    slv_printf("Warning: 1005\n");
    register_solver_warning(kWarningIterationLimit);
  }
  return ORTHOMIN_NOT_CONVERGED;
}

/* ============================ matrix kernels ============================ */

int32_t get_matrix_bandwidth(uint32_t n, int32_t** jA, const uint16_t* kA) {
  int64_t width = 0;
  for (uint32_t i = 0; i < n; ++i)
    for (uint16_t k = 0; k < kA[i]; ++k) width = std::max<int64_t>(width, std::llabs(int64_t{jA[i][k]} - i));
  return static_cast<int32_t>(width);
}

namespace {

// The value array and slot of variable k in fluid cell i, or null when the
// cell's subdomain does not solve it.
double* flowpar_slot(int32_t new_values, int32_t k, int32_t i) {
  const CV* cv = pFCV[i];
  const int32_t g = cv->subdomain->index;
  if (excluded(g)) return nullptr;
  const int32_t shift = glob_to_loc[k] != nullptr ? glob_to_loc[k][g] : 0;
  double* values = new_values ? cv->Us : cv->U;
  return values + (k - shift);
}

}  // namespace

void gather_flowpar(int32_t new_values, int32_t k, double* vec) {
  skip_var = k;
  for (int32_t i = 0; i < nFCV; ++i)
    if (double* slot = flowpar_slot(new_values, k, i)) vec[i] = *slot;
}

void scatter_flowpar(int32_t new_values, int32_t k, const double* vec) {
  skip_var = k;
  for (int32_t i = 0; i < nFCV; ++i)
    if (double* slot = flowpar_slot(new_values, k, i)) *slot = vec[i];
}

void scatter_solid_par(int32_t new_values, int32_t k, const double* vec) {
  for (int32_t i = 0; i < nSCV; ++i) (new_values ? pSCV[i]->Us : pSCV[i]->U)[k] = vec[i];
}

int relax_matrix(uint32_t n, double w, double** A1, int32_t** jA1, const uint16_t* kA1,
                 double** A2, int32_t** jA2, const uint16_t* kA2) {
  double* values = nullptr;
  if (!m_alloc_array_8(n, &values, mem__b_orthmin_solver__values)) return 0;
  for (uint32_t i = 0; i < n; ++i) {
    for (uint16_t k = 0; k < kA1[i]; ++k) values[jA1[i][k]] = (1.0 - w) * A1[i][k];
    for (uint16_t k = 0; k < kA2[i]; ++k) values[jA2[i][k]] += w * A2[i][k];
    for (uint16_t k = 0; k < kA1[i]; ++k) A1[i][k] = values[jA1[i][k]];
  }
  m_free(&values);
  return 1;
}

void flip_offdiag_sign(uint32_t n, double** A, const uint16_t* kA, const uint16_t* kD) {
  for (uint32_t i = 0; i < n; ++i)
    for (uint16_t k = 0; k < kA[i]; ++k)
      if (k != kD[i]) A[i][k] = -A[i][k];
}

/* ============================ dense kernels ============================ */

int solve_3x3(const double M_in[9], const double b_in[3], double x[3]) {
  double M[9], b[3];
  for (int k = 0; k < 9; ++k) M[k] = M_in[k];
  for (int k = 0; k < 3; ++k) b[k] = b_in[k];
  x[0] = x[1] = x[2] = 0.0;

  int c1 = 0;
  for (int j = 1; j < 3; ++j)
    if (std::fabs(at(M, 0, j)) > std::fabs(at(M, 0, c1))) c1 = j;
  const double p1 = at(M, 0, c1);
  if (p1 == 0.0) return 0;
  for (int j = 0; j < 3; ++j) at(M, 0, j) /= p1;
  b[0] /= p1;
  for (int row = 1; row < 3; ++row) {
    const double f = at(M, row, c1);
    for (int j = 0; j < 3; ++j) at(M, row, j) -= f * at(M, 0, j);
    b[row] -= f * b[0];
  }

  const int g = c1 == 0 ? 1 : 0;
  const int h = c1 == 2 ? 1 : 2;
  const int c2 = std::fabs(at(M, 1, h)) >= std::fabs(at(M, 1, g)) ? h : g;
  const int c3 = c2 == h ? g : h;
  const double p2 = at(M, 1, c2);
  if (p2 == 0.0) return 0;
  const double f = at(M, 2, c2) / p2;
  const double p3 = at(M, 2, c3) - f * at(M, 1, c3);
  if (p3 == 0.0) return 0;
  x[c3] = (b[2] - f * b[1]) / p3;
  x[c2] = (b[1] - at(M, 1, c3) * x[c3]) / p2;
  x[c1] = b[0] - at(M, 0, c2) * x[c2] - at(M, 0, c3) * x[c3];
  return 1;
}

void jacobi_rotation_3x3(const double M[9], int p, int q, double* c_out, double* s_out) {
  const double a = M[3 * p + q];
  if (a == 0.0) {
    *c_out = 1.0;
    *s_out = 0.0;
    return;
  }
  // The smaller root of t^2 + 2 theta t - 1 = 0, written so that no
  // difference of near-equal numbers is taken when |theta| is large.
  const double theta = (M[3 * q + q] - M[3 * p + p]) / (2.0 * a);
  const double sign = theta < 0.0 ? -1.0 : 1.0;
  const double t = sign / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
  *c_out = 1.0 / std::sqrt(t * t + 1.0);
  *s_out = t * *c_out;
}

int eign_Jackob_3x3(const double M_in[9], double eig[3], double V[9]) {
  double M[9];
  double norm2 = 0.0;
  for (int k = 0; k < 9; ++k) {
    M[k] = M_in[k];
    V[k] = k % 4 == 0 ? 1.0 : 0.0;
    norm2 += M_in[k] * M_in[k];
  }
  const double threshold = 1e-8 * 1e-8 * norm2;
  int count = 0;
  for (;;) {
    ++count;
    int p = 0, q = 0;
    choose_pivot(M, &p, &q);
    double c = 1.0, s = 0.0;
    jacobi_rotation_3x3(M, p, q, &c, &s);
    rotate_rows(M, p, q, c, s);
    rotate_columns(M, p, q, c, s);
    rotate_columns(V, p, q, c, s);
    if (count > kMaxRotations) {
      slv_printf("Warning: required accuracy was not achived in eign_Jackob_3x3()\n");
      register_solver_warning(kWarningEigenAccuracy);
      break;
    }
    if (2.0 * (M[1] * M[1] + M[2] * M[2] + M[5] * M[5]) <= threshold) break;
  }
  for (int k = 0; k < 3; ++k) eig[k] = M[4 * k];
  return count;
}
