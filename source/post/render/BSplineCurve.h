// Non-rational B-spline curves (degree, knot vector, control points):
// points, first derivatives, arc length over an interval and the parameter
// step that reaches a chord length. The basis functions are turned into
// one power-basis polynomial per knot span when the curve is made, so an
// evaluation is a sum of polynomials. Value classes: each owns its arrays
// and copies them deeply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A dense row-major matrix of doubles.
class CMatrixD {
 public:
  CMatrixD() = default;
  // Copies rows x columns values (none when data is null: zeros).
  CMatrixD(int32_t rows, int32_t columns, const double* data);
  CMatrixD(const CMatrixD& other) = default;
  virtual ~CMatrixD() = default;
  virtual CMatrixD& operator=(const CMatrixD& other);

  // sqrt(sum v[i]^2) over the first Columns() values of v; 0 without
  // columns or for a null vector.
  double Norm(const double* v) const;

  int32_t Rows() const { return m_rows; }
  int32_t Columns() const { return m_columns; }
  const double* Row(int32_t r) const { return m_data.data() + static_cast<std::size_t>(r) * m_columns; }
  double* Row(int32_t r) { return m_data.data() + static_cast<std::size_t>(r) * m_columns; }

 private:
  int32_t m_rows = 0;
  int32_t m_columns = 0;
  std::vector<double> m_data;
};

// The knots of a curve and the spans between distinct knots: span s starts
// at knot index Start(s), the last of a run of equal knots.
class CKnotVector {
 public:
  CKnotVector() = default;
  CKnotVector(int32_t count, const double* knots);
  CKnotVector(const CKnotVector& other) = default;
  virtual ~CKnotVector() = default;
  virtual CKnotVector& operator=(const CKnotVector& other);

  // The span holding t, with t clamped into [first knot, last knot): below
  // the first knot gives span 0, at or above the last knot the last span.
  // Zero-length spans are never returned. 0 with fewer than two spans.
  int32_t FindSpan(double t) const;

  int32_t Count() const { return m_count; }
  int32_t SpanCount() const { return m_spanCount; }
  double Knot(int32_t i) const { return m_knots[static_cast<std::size_t>(i)]; }
  int32_t Start(int32_t s) const { return m_starts[static_cast<std::size_t>(s)]; }

 private:
  int32_t m_count = 0;
  int32_t m_spanCount = 0;
  std::vector<double> m_knots;
  std::vector<int32_t> m_starts;
};

// N(i, d): one polynomial of d + 1 power-basis coefficients per span, in
// powers of (t - the span's origin). Origins at the spans' first knots keep
// the sums well conditioned on knot domains far from 0 (a cubic on [2, 5]
// in powers of t loses three more digits).
class CBasisFunction {
 public:
  CBasisFunction() = default;
  // Origins 0 unless given (spanCount values).
  CBasisFunction(int32_t index, int32_t degree, int32_t spanCount, const double* origins = nullptr);
  CBasisFunction(const CBasisFunction& other) = default;
  virtual ~CBasisFunction() = default;
  virtual CBasisFunction& operator=(const CBasisFunction& other);
  // Multiplies every coefficient by `factor`.
  virtual void Scale(double factor);

  // The polynomial of `span` at t (Horner in t - origin).
  double Value(int32_t span, double t) const;
  double Origin(int32_t span) const { return m_origins[static_cast<std::size_t>(span)]; }
  double* Coefficients(int32_t span) { return m_coefficients.data() + static_cast<std::size_t>(span) * (m_degree + 1); }
  const double* Coefficients(int32_t span) const {
    return m_coefficients.data() + static_cast<std::size_t>(span) * (m_degree + 1);
  }
  int32_t Index() const { return m_index; }
  int32_t Degree() const { return m_degree; }
  int32_t SpanCount() const { return m_spanCount; }

 private:
  int32_t m_index = 0;
  int32_t m_degree = 0;
  int32_t m_spanCount = 0;
  std::vector<double> m_origins;
  std::vector<double> m_coefficients;
};

// Rows 0 .. p of basis functions: row d holds N(i, d) for i = 0 .. n - 2 - d
// (n knots), built by the Cox-de Boor recursion on the polynomials.
class CBasisTable {
 public:
  CBasisTable() = default;
  CBasisTable(const CKnotVector& knots, int32_t degree);
  CBasisTable(const CBasisTable& other) = default;
  virtual ~CBasisTable() = default;
  virtual CBasisTable& operator=(const CBasisTable& other);

  // N(i, d), or null outside the table.
  const CBasisFunction* Function(int32_t degree, int32_t index) const;
  int32_t Degree() const { return m_degree; }

 private:
  int32_t m_lastKnot = 0;  // knot count - 1
  int32_t m_degree = 0;
  std::vector<std::vector<CBasisFunction>> m_rows;
};

class CBSplineCurve {
 public:
  // One control point per row of `points`, one column per dimension. The
  // curve is usable when the knot count is rows + degree + 1 and the knots
  // have at least one span; otherwise every evaluation gives zeros.
  CBSplineCurve(int32_t degree, const CKnotVector& knots, const CMatrixD& points);
  CBSplineCurve(const CBSplineCurve& other) = default;
  virtual ~CBSplineCurve() = default;
  CBSplineCurve& operator=(const CBSplineCurve& other) = default;

  // C(t) into point[Dimension()]; false (zeros) for an unusable curve.
  virtual bool Evaluate(double t, double* point) const;
  // C'(t) into vector[Dimension()]; false (zeros) for an unusable curve or
  // degree 0.
  virtual bool Derivative(double t, double* vector) const;
  // The parameter step from t0 whose chord |C(t0 + step) - C(t0)| is
  // `distance` (bisection toward the last knot); last knot - t0 when no
  // point of the rest of the curve is that far.
  virtual double ChordStep(double t0, double distance) const;
  // The arc length from t0 to t1 by Simpson's rule; the derivative at the
  // previous call's t1 is reused when t0 equals it.
  virtual double ArcLength(double t0, double t1);

  bool IsUsable() const { return m_usable; }
  int32_t Dimension() const { return m_points.Columns(); }
  int32_t Degree() const { return m_degree; }
  const CKnotVector& Knots() const { return m_knots; }

 private:
  double SpeedAt(double t) const;

  int32_t m_degree = 0;
  CKnotVector m_knots;
  CMatrixD m_points;
  CMatrixD m_derivativePoints;
  CBasisTable m_basis;
  bool m_usable = false;
  double m_lastEnd = -1.0;   // t1 of the last ArcLength
  double m_lastSpeed = 0.0;  // |C'| there
  bool m_haveLastEnd = false;
};
