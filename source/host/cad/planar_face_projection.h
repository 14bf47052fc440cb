// The nearest point of a flat face bounded by straight edges, for points
// whose foot lies clearly inside the face.
#pragma once

#include <array>
#include <vector>

#include <BRepAdaptor_Surface.hxx>
#include <Extrema_ExtPS.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Pnt.hxx>

namespace qvhost {

// The kernel's point-to-face distance search weighs the face's vertices,
// its edges and its inside, and classifies the foot point against the
// face's boundary twice, re-projecting every edge each time. For a flat
// face with straight edges, a point whose foot lies inside the face,
// clearly away from every edge, and whose edges all lie clearly farther
// than the foot, has the foot as its answer: the same projection the
// search makes (the kernel's own point-to-surface extremum, made the same
// way), without the classifications. Any other point is left to the
// search.
class CPlanarFaceProjection {
 public:
  CPlanarFaceProjection() = default;
  // The extremum keeps the address of the surface.
  CPlanarFaceProjection(const CPlanarFaceProjection&) = delete;
  CPlanarFaceProjection& operator=(const CPlanarFaceProjection&) = delete;

  // Reads the face; false (and no quick answers) unless it is a plane
  // bounded by straight edges.
  bool Load(const TopoDS_Face& face);
  bool Loaded() const { return m_loaded; }

  // The foot of `p` on the face and its distance, when the point is one
  // whose answer is the foot (see above); false leaves the point to the
  // kernel's search.
  bool Nearest(const gp_Pnt& p, double* distance, gp_Pnt* foot);

 private:
  using Segment = std::array<double, 6>;  // the two ends
  bool ClearlyInside(const gp_Pnt& foot, const gp_Pnt& p, double distance) const;

  bool m_loaded = false;
  BRepAdaptor_Surface m_surface;
  Extrema_ExtPS m_projection;
  std::vector<Segment> m_edges;  // every wire's edges
  int m_dropAxis = 2;            // the axis the plane's normal is most along
  double m_margin = 0.0;         // the least distance of a foot from an edge
};

}  // namespace qvhost
