/*
 * Maps between positions in space and the length travelled along a polyline. The factory at the
 * end checks the points and builds the edge; the constructor sums the piece lengths into a table
 * of start parameters, which does not change afterwards. Evaluate and GetClosestPoint share the
 * same piece lookup and interpolation, so a parameter found by one can be passed to the other.
 */
#include "host/cad/direction_edge.h"
#include <cmath>
#include "host/cad/com_object.h"

namespace qvhost {
namespace {

using Point = std::array<double, 3>;

double distance(const Point& a, const Point& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

class CDirectionEdge final : public ComObject<IQVDirectionEdgeItem> {
 public:
  explicit CDirectionEdge(const std::vector<Point>& points) : m_points(points), m_start(points.size(), 0.0) {
    // A running sum: the points (0,0,0), (3,0,0), (3,4,0) give 0, 3, 7, so the last entry is the
    // whole length.
    for (size_t i = 1; i < m_points.size(); ++i) m_start[i] = m_start[i - 1] + distance(m_points[i - 1], m_points[i]);
  }

  HRESULT GetParameterRange(double* t0, double* t1) override {
    if (t0 == nullptr || t1 == nullptr) return E_POINTER;
    *t0 = 0.0;
    *t1 = m_start.back();
    return S_OK;
  }

  HRESULT GetClosestPoint(const double p[3], double* t, double* gap) override {
    if (p == nullptr || t == nullptr || gap == nullptr) return E_POINTER;
    const Point q{p[0], p[1], p[2]};
    for (size_t i = 0; i + 1 < m_points.size(); ++i) {
      const double s = m_start[i] + along(i, q);
      const double d = distance(at(s), q);
      // The first piece sets both results whatever they held before; on a tie the earlier piece
      // stays.
      if (i == 0 || d < *gap) *gap = d, *t = s;
    }
    return S_OK;
  }

  HRESULT Evaluate(double t, double point[3], double derivative[3]) override {
    if (point == nullptr || derivative == nullptr) return E_POINTER;
    const size_t i = piece(t);
    const Point p = at(t);
    const double length = m_start[i + 1] - m_start[i];
    // Dividing by the piece's length gives a unit direction, constant along the piece; at a joint
    // it is the later piece's.
    for (int k = 0; k < 3; ++k) {
      point[k] = p[k];
      derivative[k] = (m_points[i + 1][k] - m_points[i][k]) / length;
    }
    return S_OK;
  }

  HRESULT IsStraight(int16_t* straight) override {
    if (straight == nullptr) return E_POINTER;
    *straight = m_points.size() == 2 ? 1 : 0;
    return S_OK;
  }

 private:
  // The piece that holds parameter t (the later one at a joint); the
  // parameter range's ends extend the first and the last piece.
  size_t piece(double t) const {
    // Stopping at the last piece keeps i + 1 a valid point index: with starts 0, 3, 7, both t = 3
    // and t = 9 give piece 1.
    size_t i = 0;
    while (i + 2 < m_points.size() && t >= m_start[i + 1]) ++i;
    return i;
  }
  // The point at parameter t, on the extended pieces outside the range.
  Point at(double t) const {
    const size_t i = piece(t);
    // Outside the range w leaves 0..1 and extrapolates: starts 0, 3, 7 and t = 9 give w = 6 / 4 =
    // 1.5.
    const double w = (t - m_start[i]) / (m_start[i + 1] - m_start[i]);
    Point p;
    for (int k = 0; k < 3; ++k) p[k] = m_points[i][k] + w * (m_points[i + 1][k] - m_points[i][k]);
    return p;
  }
  // The length along piece i of q's foot, kept on the piece.
  double along(size_t i, const Point& q) const {
    const double length = m_start[i + 1] - m_start[i];
    double dot = 0.0;
    for (int k = 0; k < 3; ++k) dot += (q[k] - m_points[i][k]) * (m_points[i + 1][k] - m_points[i][k]);
    // The dot product still carries the piece's length as a factor, so one division gives a
    // length, not a fraction.
    return std::fmin(std::fmax(dot / length, 0.0), length);
  }

  std::vector<Point> m_points;
  std::vector<double> m_start;  // the parameter at each point
};

}  // namespace

IQVDirectionEdgeItem* CreateDirectionEdge(const std::vector<std::array<double, 3>>& points) {
  if (points.size() < 2) return nullptr;
  // Evaluate, at and along divide by the piece lengths, so a zero length is refused here; the
  // negated test refuses NaN too.
  for (size_t i = 1; i < points.size(); ++i)
    if (!(distance(points[i - 1], points[i]) > 0.0)) return nullptr;
  return new CDirectionEdge(points);
}

}  // namespace qvhost
