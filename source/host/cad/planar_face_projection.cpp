#include "host/cad/planar_face_projection.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <BRepAdaptor_Curve.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <Precision.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Vertex.hxx>

namespace qvhost {

namespace {

// The kernel's search keeps every answer within its confusion distance of
// the least one, the first found first: the edges and vertices, which it
// weighs before the inside, must lie clearly farther than the foot.
const double kTieMargin = 10.0 * Precision::Confusion();
// A foot must lie this far from every edge, and at least this many
// boundary tolerances, for the kernel's classification to put it inside.
const double kEdgeMarginMin = 10.0 * Precision::Confusion();
constexpr double kEdgeMarginTolerances = 100.0;

double SegmentDistance(const std::array<double, 6>& s, const gp_Pnt& q) {
  const double d[3] = {s[3] - s[0], s[4] - s[1], s[5] - s[2]};
  const double w[3] = {q.X() - s[0], q.Y() - s[1], q.Z() - s[2]};
  const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  double t = dd > 0.0 ? (w[0] * d[0] + w[1] * d[1] + w[2] * d[2]) / dd : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(w[0] - t * d[0], w[1] - t * d[1], w[2] - t * d[2]);
}

double Coordinate(const gp_Pnt& p, int axis) { return axis == 0 ? p.X() : axis == 1 ? p.Y() : p.Z(); }

}  // namespace

bool CPlanarFaceProjection::Load(const TopoDS_Face& face) {
  m_loaded = false;
  m_edges.clear();
  if (face.IsNull() || !BRep_Tool::IsGeometric(face)) return false;
  m_surface.Initialize(face, Standard_False);
  if (m_surface.GetType() != GeomAbs_Plane) return false;
  double tolerance = BRep_Tool::Tolerance(face);
  for (TopExp_Explorer it(face, TopAbs_EDGE); it.More(); it.Next()) {
    const TopoDS_Edge& edge = TopoDS::Edge(it.Current());
    if (BRep_Tool::Degenerated(edge) || !BRep_Tool::IsGeometric(edge)) return false;
    const BRepAdaptor_Curve curve(edge);
    if (curve.GetType() != GeomAbs_Line) return false;
    const gp_Pnt a = curve.Value(curve.FirstParameter()), b = curve.Value(curve.LastParameter());
    m_edges.push_back({a.X(), a.Y(), a.Z(), b.X(), b.Y(), b.Z()});
    TopoDS_Vertex first, last;
    TopExp::Vertices(edge, first, last);
    tolerance = std::max(tolerance, BRep_Tool::Tolerance(edge));
    for (const TopoDS_Vertex& v : {first, last})
      if (!v.IsNull()) tolerance = std::max(tolerance, BRep_Tool::Tolerance(v));
  }
  if (m_edges.empty()) return false;
  const gp_Dir n = m_surface.Plane().Axis().Direction();
  const double along[3] = {std::fabs(n.X()), std::fabs(n.Y()), std::fabs(n.Z())};
  m_dropAxis = static_cast<int>(std::max_element(along, along + 3) - along);
  m_margin = std::max(kEdgeMarginMin, kEdgeMarginTolerances * tolerance);
  // The point-to-surface extremum set up as the kernel's face search sets
  // up its own: the same surface, parameter box and search options.
  const double faceTolerance = std::min(BRep_Tool::Tolerance(face), Precision::Confusion());
  const double tolU = std::max(m_surface.UResolution(faceTolerance), Precision::PConfusion());
  const double tolV = std::max(m_surface.VResolution(faceTolerance), Precision::PConfusion());
  double u1 = 0.0, u2 = 0.0, v1 = 0.0, v2 = 0.0;
  BRepTools::UVBounds(face, u1, u2, v1, v2);
  m_projection.SetFlag(Extrema_ExtFlag_MINMAX);
  m_projection.SetAlgo(Extrema_ExtAlgo_Grad);
  m_projection.Initialize(m_surface, u1, u2, v1, v2, tolU, tolV);
  m_loaded = true;
  return true;
}

bool CPlanarFaceProjection::Nearest(const gp_Pnt& p, double* distance, gp_Pnt* foot) {
  if (!m_loaded) return false;
  m_projection.Perform(p);
  if (!m_projection.IsDone() || m_projection.NbExt() != 1) return false;
  // The kernel's distance is the root of the extremum's square distance.
  const double d = std::sqrt(m_projection.SquareDistance(1));
  const gp_Pnt f = m_projection.Point(1).Value();
  if (!ClearlyInside(f, p, d)) return false;
  *distance = d;
  *foot = f;
  return true;
}

bool CPlanarFaceProjection::ClearlyInside(const gp_Pnt& foot, const gp_Pnt& p, double distance) const {
  // Crossings of a ray from the foot along the plane's first kept axis,
  // counted in the plane of the two axes the normal is least along: no
  // foot near an edge reaches the count, so no crossing is in doubt.
  const int i = (m_dropAxis + 1) % 3, j = (m_dropAxis + 2) % 3;
  const double x = Coordinate(foot, i), y = Coordinate(foot, j);
  bool inside = false;
  for (const Segment& s : m_edges) {
    if (SegmentDistance(s, foot) < m_margin) return false;
    if (!(SegmentDistance(s, p) - distance > kTieMargin)) return false;
    const double ax = s[i], ay = s[j], bx = s[3 + i], by = s[3 + j];
    if ((ay > y) != (by > y) && x < ax + (y - ay) * (bx - ax) / (by - ay)) inside = !inside;
  }
  return inside;
}

}  // namespace qvhost
