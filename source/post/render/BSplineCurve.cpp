/*
 * Evaluates B-spline curves by turning each basis function into one polynomial per knot span ahead
 * of time. The knot vector finds the non-empty spans, the basis table raises degree-0 steps row by
 * row to the curve's degree, and the curve pairs the top row with its control points and the row
 * below with difference points for the derivative. Both evaluations look up the span first and
 * then sum polynomials. Arc length and chord steps are built on them, and arc length also keeps
 * state between calls.
 */
#include "post/render/BSplineCurve.h"

#include <algorithm>
#include <cmath>

// ---- CMatrixD ----

CMatrixD::CMatrixD(int32_t rows, int32_t columns, const double* data)
    : m_rows(std::max(rows, 0)), m_columns(std::max(columns, 0)),
      m_data(static_cast<size_t>(m_rows) * m_columns, 0.0) {
  if (data != nullptr) std::copy(data, data + m_data.size(), m_data.begin());
}

CMatrixD& CMatrixD::operator=(const CMatrixD& other) {
  m_rows = other.m_rows;
  m_columns = other.m_columns;
  m_data = other.m_data;
  return *this;
}

double CMatrixD::Norm(const double* v) const {
  if (v == nullptr) return 0.0;
  double sum = 0.0;
  for (int32_t i = 0; i < m_columns; ++i) sum += v[i] * v[i];
  return std::sqrt(sum);
}

// ---- CKnotVector ----

CKnotVector::CKnotVector(int32_t count, const double* knots) {
  if (count <= 0 || knots == nullptr) return;
  m_count = count;
  m_knots.assign(knots, knots + count);
  // Only a strict rise opens a span, so repeated knots add none: 0 0 0 1 2 2 2 gives the starts 2
  // and 3.
  for (int32_t i = 0; i + 1 < count; ++i)
    if (m_knots[i] < m_knots[i + 1]) m_starts.push_back(i);
  m_spanCount = static_cast<int32_t>(m_starts.size());
}

CKnotVector& CKnotVector::operator=(const CKnotVector& other) {
  m_count = other.m_count;
  m_spanCount = other.m_spanCount;
  m_knots = other.m_knots;
  m_starts = other.m_starts;
  return *this;
}

int32_t CKnotVector::FindSpan(double t) const {
  if (m_spanCount - 1 < 1) return 0;
  // Into [first knot, last knot) of this vector: at or past the end the
  // search below finds nothing and gives the last span.
  t = std::max(t, m_knots.front());
  // The half-open test sends an inner knot to the span on its right: with knots 0 0 0 1 2 2 2, t =
  // 1 gives span 1, not 0.
  for (int32_t s = 0; s + 1 < m_spanCount; ++s)
    if (Knot(Start(s)) <= t && t < Knot(Start(s + 1))) return s;
  return m_spanCount - 1;
}

// ---- CBasisFunction ----

CBasisFunction::CBasisFunction(int32_t index, int32_t degree, int32_t spanCount, const double* origins)
    : m_index(index), m_degree(std::max(degree, 0)), m_spanCount(std::max(spanCount, 0)),
      m_origins(static_cast<size_t>(m_spanCount), 0.0),
      m_coefficients(static_cast<size_t>(m_spanCount) * (m_degree + 1), 0.0) {
  if (origins != nullptr) std::copy(origins, origins + m_spanCount, m_origins.begin());
}

CBasisFunction& CBasisFunction::operator=(const CBasisFunction& other) {
  m_index = other.m_index;
  m_degree = other.m_degree;
  m_spanCount = other.m_spanCount;
  m_origins = other.m_origins;
  m_coefficients = other.m_coefficients;
  return *this;
}

void CBasisFunction::Scale(double factor) {
  for (double& c : m_coefficients) c *= factor;
}

double CBasisFunction::Value(int32_t span, double t) const {
  if (span < 0 || span >= m_spanCount) return 0.0;
  const double* c = Coefficients(span);
  const double u = t - m_origins[static_cast<size_t>(span)];
  double value = 0.0;
  for (int32_t k = m_degree; k >= 0; --k) value = value * u + c[k];
  return value;
}

// ---- CBasisTable ----

namespace {

// 1 / x, or 0 for a zero knot difference (that term contributes nothing).
double InverseOrZero(double x) { return x != 0.0 ? 1.0 / x : 0.0; }

// N(i, d) = (t - t_i) a L + (t_(i+d+1) - t) b U from L = N(i, d - 1) and
// U = N(i + 1, d - 1), on each span in powers of t - origin (the knots
// enter shifted by the origin).
CBasisFunction Raise(const CKnotVector& knots, const std::vector<double>& origins, int32_t i, int32_t d,
                     const CBasisFunction& lower, const CBasisFunction& upper) {
  const int32_t spans = knots.SpanCount();
  CBasisFunction f(i, d, spans, origins.data());
  // With knots 0 0 1 1, i = 0 and d = 1, alpha is 0 and beta is 1, so the coefficients come out as
  // 1 and -1, that is 1 - t.
  const double alpha = InverseOrZero(knots.Knot(i + d) - knots.Knot(i));
  const double beta = InverseOrZero(knots.Knot(i + d + 1) - knots.Knot(i + 1));
  for (int32_t s = 0; s < spans; ++s) {
    const double ti = knots.Knot(i) - origins[s], tid1 = knots.Knot(i + d + 1) - origins[s];
    const double* l = lower.Coefficients(s);
    const double* u = upper.Coefficients(s);
    double* c = f.Coefficients(s);
    for (int32_t k = 0; k <= d; ++k) {
      double v = 0.0;
      // The lower functions have only d coefficients per span, so reading index d would run past
      // this span's share.
      if (k < d) v += u[k] * tid1 * beta - l[k] * ti * alpha;
      if (k > 0) v += alpha * l[k - 1] - beta * u[k - 1];
      c[k] = v;
    }
  }
  return f;
}

}  // namespace

CBasisTable::CBasisTable(const CKnotVector& knots, int32_t degree)
    : m_lastKnot(knots.Count() - 1), m_degree(std::max(degree, 0)) {
  const int32_t n = knots.Count();
  const int32_t spans = knots.SpanCount();
  std::vector<double> origins(static_cast<size_t>(spans));
  for (int32_t s = 0; s < spans; ++s) origins[s] = knots.Knot(knots.Start(s));
  m_rows.resize(static_cast<size_t>(m_degree) + 1);
  for (int32_t i = 0; i <= n - 2; ++i) {
    CBasisFunction f(i, 0, spans, origins.data());
    // A zero-length knot interval starts no span, so its function stays zero on every span.
    for (int32_t s = 0; s < spans; ++s) f.Coefficients(s)[0] = knots.Start(s) == i ? 1.0 : 0.0;
    m_rows[0].push_back(std::move(f));
  }
  // Each function needs its neighbour i + 1 from the row below, so a row is one shorter than the
  // one before it. Going up by degree means row d - 1 is complete and no longer grows while
  // references into it are in use.
  for (int32_t d = 1; d <= m_degree; ++d)
    for (int32_t i = 0; i <= n - 2 - d; ++i)
      m_rows[d].push_back(Raise(knots, origins, i, d, m_rows[d - 1][i], m_rows[d - 1][i + 1]));
}

CBasisTable& CBasisTable::operator=(const CBasisTable& other) {
  m_lastKnot = other.m_lastKnot;
  m_degree = other.m_degree;
  m_rows = other.m_rows;
  return *this;
}

const CBasisFunction* CBasisTable::Function(int32_t degree, int32_t index) const {
  if (degree < 0 || degree > m_degree || index < 0) return nullptr;
  const auto& row = m_rows[static_cast<size_t>(degree)];
  return static_cast<size_t>(index) < row.size() ? &row[static_cast<size_t>(index)] : nullptr;
}

// ---- CBSplineCurve ----

CBSplineCurve::CBSplineCurve(int32_t degree, const CKnotVector& knots, const CMatrixD& points)
    : m_degree(std::max(degree, 0)), m_knots(knots), m_points(points), m_basis(knots, m_degree) {
  const int32_t m = points.Rows();
  // This knot count makes the top row hold exactly m functions, so once the flag is true Evaluate
  // and Derivative can use Function's result without a null test.
  m_usable = degree >= 0 && m >= 1 && points.Columns() >= 1 && knots.Count() == m + m_degree + 1 &&
             knots.SpanCount() >= 1;
  if (!m_usable || m < 2) return;
  const int32_t dim = points.Columns();
  m_derivativePoints = CMatrixD(m - 1, dim, nullptr);
  for (int32_t i = 0; i + 1 < m; ++i) {
    // A zero knot difference belongs to a basis function that is zero
    // everywhere: its point is left at zero rather than made infinite.
    const double f = InverseOrZero(knots.Knot(i + m_degree + 1) - knots.Knot(i + 1)) * m_degree;
    for (int32_t c = 0; c < dim; ++c)
      m_derivativePoints.Row(i)[c] = f * (points.Row(i + 1)[c] - points.Row(i)[c]);
  }
}

bool CBSplineCurve::Evaluate(double t, double* point) const {
  if (point == nullptr) return false;
  const int32_t dim = Dimension();
  std::fill(point, point + dim, 0.0);
  if (!m_usable) return false;
  // FindSpan limits the span, but t is passed on as it is, so outside the knot range the first or
  // last span's polynomial is continued.
  const int32_t span = m_knots.FindSpan(t);
  for (int32_t i = 0; i < m_points.Rows(); ++i) {
    const double n = m_basis.Function(m_degree, i)->Value(span, t);
    for (int32_t c = 0; c < dim; ++c) point[c] += n * m_points.Row(i)[c];
  }
  return true;
}

bool CBSplineCurve::Derivative(double t, double* vector) const {
  if (vector == nullptr) return false;
  const int32_t dim = Dimension();
  std::fill(vector, vector + dim, 0.0);
  if (!m_usable || m_degree < 1) return false;
  const int32_t span = m_knots.FindSpan(t);
  for (int32_t i = 0; i < m_derivativePoints.Rows(); ++i) {
    // Point i goes with function i + 1 of the lower degree, the one whose support runs between the
    // two knots that scaled the point in the constructor.
    const double n = m_basis.Function(m_degree - 1, i + 1)->Value(span, t);
    for (int32_t c = 0; c < dim; ++c) vector[c] += n * m_derivativePoints.Row(i)[c];
  }
  return true;
}

double CBSplineCurve::SpeedAt(double t) const {
  std::vector<double> d(static_cast<size_t>(Dimension()));
  Derivative(t, d.data());
  return m_points.Norm(d.data());
}

double CBSplineCurve::ArcLength(double t0, double t1) {
  // Walking the curve in adjoining intervals saves one derivative per step, but only when t0 is
  // exactly the previous t1. At a constant speed of 3 from 0 to 2 the rule gives 2 / 6 * (3 + 12 +
  // 3) = 6.
  const double start = m_haveLastEnd && t0 == m_lastEnd ? m_lastSpeed : SpeedAt(t0);
  const double end = SpeedAt(t1);
  const double length = (t1 - t0) / 6.0 * (start + 4.0 * SpeedAt(0.5 * (t0 + t1)) + end);
  m_lastEnd = t1;
  m_lastSpeed = end;
  m_haveLastEnd = true;
  return length;
}

double CBSplineCurve::ChordStep(double t0, double distance) const {
  const int32_t dim = Dimension();
  if (!m_usable || !std::isfinite(t0)) return 0.0;
  std::vector<double> origin(static_cast<size_t>(dim)), p(static_cast<size_t>(dim));
  Evaluate(t0, origin.data());
  const double target = distance * distance;
  // The halving treats the chord as growing with t, and compares squared lengths. For C(t) = t
  // with last knot 8, t0 = 0 and distance 2, mid 4 is too far and mid 2 fits, so the step is 2.
  double lo = t0, hi = m_knots.Knot(m_knots.Count() - 1);
  // Halving a finite interval reaches 1e-6 in far fewer steps.
  for (int step = 0; step < 2100; ++step) {
    const double mid = 0.5 * (lo + hi);
    Evaluate(mid, p.data());
    double q = 0.0;
    for (int32_t c = 0; c < dim; ++c) q += (p[c] - origin[c]) * (p[c] - origin[c]);
    if (std::fabs(q - target) < 1e-6) return mid - t0;
    if (q >= target)
      hi = mid;
    else
      lo = mid;
    if (hi - lo < 1e-6) break;
  }
  // hi is still the last knot when no tried point was far enough, which gives the step to the
  // curve's end.
  return hi - t0;
}
