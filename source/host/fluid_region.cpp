// Cavities of the model by a boolean cut of the bodies from a box around them.
#include "host/fluid_region.h"

#include <algorithm>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBndLib.hxx>
#include <BRepClass3d_SolidClassifier.hxx>
#include <BRepGProp_Face.hxx>
#include <BRep_Tool.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <Bnd_Box.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom_Surface.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_ListOfShape.hxx>

namespace qvhost {

namespace {

// The box around the bodies grows by this share of the model's diagonal, so
// that the space around the bodies is one piece touching the box.
constexpr double kBoxMargin = 0.1;
// How far off a face its test point lies, relative to the model's diagonal:
// far beyond the kernel's precision, well inside any wall of the model.
constexpr double kProbeOffset = 1e-5;

// The pieces of the box minus the bodies that keep clear of the box's faces.
std::vector<TopoDS_Shape> Cavities(const CHostModel& model, const std::vector<int32_t>& bodies) {
  const auto& box = model.Box();
  const double margin = kBoxMargin * std::max(model.Diagonal(), 1e-9);
  TopoDS_Shape outer = BRepPrimAPI_MakeBox(gp_Pnt(box[0] - margin, box[1] - margin, box[2] - margin),
                                           gp_Pnt(box[3] + margin, box[4] + margin, box[5] + margin))
                           .Shape();
  TopTools_ListOfShape arguments, tools;
  arguments.Append(outer);
  for (int32_t b : bodies) tools.Append(model.Bodies()[static_cast<size_t>(b)].solid);
  BRepAlgoAPI_Cut cut;
  cut.SetArguments(arguments);
  cut.SetTools(tools);
  cut.Build();
  std::vector<TopoDS_Shape> cavities;
  if (!cut.IsDone()) return cavities;
  const double inside = 0.5 * margin;
  for (TopExp_Explorer e(cut.Shape(), TopAbs_SOLID); e.More(); e.Next()) {
    Bnd_Box bound;
    BRepBndLib::Add(e.Current(), bound);
    double x0, y0, z0, x1, y1, z1;
    bound.Get(x0, y0, z0, x1, y1, z1);
    if (x0 > box[0] - inside && y0 > box[1] - inside && z0 > box[2] - inside && x1 < box[3] + inside &&
        y1 < box[4] + inside && z1 < box[5] + inside)
      cavities.push_back(e.Current());
  }
  return cavities;
}

// The point of the face's surface nearest to c, and the surface's normal
// there turned to the side of n; false where the projection fails.
bool OnSurface(const TopoDS_Face& face, const gp_Pnt& c, const gp_Vec& n, gp_Pnt* on, gp_Vec* normal) {
  const Handle(Geom_Surface) surface = BRep_Tool::Surface(face);
  if (surface.IsNull()) return false;
  GeomAPI_ProjectPointOnSurf projection(c, surface);
  if (!projection.IsDone() || projection.NbPoints() < 1) return false;
  double u = 0.0, v = 0.0;
  projection.LowerDistanceParameters(u, v);
  BRepGProp_Face(face).Normal(u, v, *on, *normal);
  if (normal->Magnitude() <= 0.0) return false;
  normal->Normalize();
  if (normal->Dot(n) < 0.0) normal->Reverse();
  return true;
}

// The point just off the face's largest triangle, away from its body;
// false for a face without triangles. The offset is taken from the face's
// own surface: on a convex curved face the triangle's centre lies inside
// the body by up to the tessellation tolerance, far more than the offset.
bool ProbePoint(const CHostModel& model, int32_t face, gp_Pnt* point) {
  const SFaceMesh mesh = model.FaceMesh(face);
  if (mesh.count < 1) return false;
  int32_t best = 0;
  double bestArea = -1.0;
  for (int32_t t = 0; t < mesh.count; ++t) {
    const float* p = &mesh.triangles[static_cast<size_t>(9 * t)];
    gp_Vec e1(p[3] - p[0], p[4] - p[1], p[5] - p[2]), e2(p[6] - p[0], p[7] - p[1], p[8] - p[2]);
    const double area = e1.Crossed(e2).Magnitude();
    if (area > bestArea) bestArea = area, best = t;
  }
  const float* p = &mesh.triangles[static_cast<size_t>(9 * best)];
  const float* n = &mesh.normals[static_cast<size_t>(3 * best)];
  const double offset = kProbeOffset * model.Diagonal();
  gp_Pnt c((p[0] + p[3] + p[6]) / 3.0, (p[1] + p[4] + p[7]) / 3.0, (p[2] + p[5] + p[8]) / 3.0);
  gp_Vec normal(n[0], n[1], n[2]);
  gp_Pnt on;
  gp_Vec exact;
  if (OnSurface(model.FaceAt(face).face, c, normal, &on, &exact)) c = on, normal = exact;
  point->SetCoord(c.X() + offset * normal.X(), c.Y() + offset * normal.Y(), c.Z() + offset * normal.Z());
  return true;
}

bool InAnyCavity(const std::vector<TopoDS_Shape>& cavities, const gp_Pnt& point, double tolerance) {
  for (const TopoDS_Shape& cavity : cavities) {
    BRepClass3d_SolidClassifier classifier(cavity, point, tolerance);
    if (classifier.State() == TopAbs_IN) return true;
  }
  return false;
}

bool InAnyBody(const CHostModel& model, const std::vector<int32_t>& bodies, const gp_Pnt& point, double tolerance) {
  for (int32_t b : bodies) {
    BRepClass3d_SolidClassifier classifier(model.Bodies()[static_cast<size_t>(b)].solid, point, tolerance);
    if (classifier.State() == TopAbs_IN) return true;
  }
  return false;
}

bool Contains(const std::vector<int32_t>& list, int32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

struct SSpaceProbe {
  const CHostModel& model;
  const std::vector<int32_t>& bodies;
  const SClaimedSpace& space;
  std::vector<TopoDS_Shape> cavities;
  double tolerance;

  bool Claimed(const gp_Pnt& point) const {
    if (InAnyBody(model, space.bodies, point, tolerance)) return true;
    const bool inCavity = InAnyCavity(cavities, point, tolerance);
    if (space.cavities && inCavity) return true;
    return space.around && !inCavity && !InAnyBody(model, bodies, point, tolerance);
  }
};

}  // namespace

std::vector<int32_t> ClaimedSpaceFaces(const CHostModel& model, const std::vector<int32_t>& bodies,
                                       const SClaimedSpace& space) {
  std::vector<int32_t> faces;
  try {
    const SSpaceProbe probe{model, bodies, space, Cavities(model, bodies), 0.1 * kProbeOffset * model.Diagonal()};
    for (int32_t b : bodies) {
      const bool insideClaimed = Contains(space.bodies, b);
      for (int32_t f : model.Bodies()[static_cast<size_t>(b)].faces) {
        gp_Pnt outside;
        if (ProbePoint(model, f, &outside) && probe.Claimed(outside) != insideClaimed) faces.push_back(f);
      }
    }
  } catch (const Standard_Failure&) {
    faces.clear();
  }
  std::sort(faces.begin(), faces.end());
  return faces;
}

std::vector<int32_t> EnclosingFaces(const CHostModel& model, const std::vector<int32_t>& bodies) {
  SClaimedSpace cavities;
  cavities.cavities = true;
  return ClaimedSpaceFaces(model, bodies, cavities);
}

}  // namespace qvhost
