// Cavities of the model by a boolean cut of the bodies from a box around them.
#include "host/addin/fluid_region.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBndLib.hxx>
#include <BRepClass3d.hxx>
#include <BRepClass3d_SolidClassifier.hxx>
#include <BRepLib.hxx>
#include <BRepGProp_Face.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <Bnd_Box.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom_Surface.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Iterator.hxx>

namespace qvhost {

namespace {

// The box around the bodies grows by this share of the model's diagonal, so
// that the space around the bodies is one piece touching the box.
constexpr double kBoxMargin = 0.1;
// How far off a face its test point lies, relative to the model's diagonal:
// far beyond the kernel's precision, well inside any wall of the model.
constexpr double kProbeOffset = 1e-5;

// The box around the bodies and its margin.
double BoxMargin(const CHostModel& model) { return kBoxMargin * std::max(model.Diagonal(), 1e-9); }

// Whether a piece of the box minus the bodies keeps clear of the box's
// faces, judged by its bounding box.
bool ClearOfTheBox(const CHostModel& model, const TopoDS_Shape& piece) {
  const auto& box = model.Box();
  const double inside = 0.5 * BoxMargin(model);
  Bnd_Box bound;
  BRepBndLib::Add(piece, bound);
  double x0, y0, z0, x1, y1, z1;
  bound.Get(x0, y0, z0, x1, y1, z1);
  return x0 > box[0] - inside && y0 > box[1] - inside && z0 > box[2] - inside && x1 < box[3] + inside &&
         y1 < box[4] + inside && z1 < box[5] + inside;
}

// The pieces of the box minus the bodies that keep clear of the box's faces.
std::vector<TopoDS_Shape> CutPieces(const CHostModel& model, const std::vector<int32_t>& bodies) {
  const auto& box = model.Box();
  const double margin = BoxMargin(model);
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
  for (TopExp_Explorer e(cut.Shape(), TopAbs_SOLID); e.More(); e.Next())
    if (ClearOfTheBox(model, e.Current())) cavities.push_back(e.Current());
  return cavities;
}

// The cavities of one solid without the cut: the box less a solid is the
// space outside its outer shell, which reaches the box, and the voids
// inside its inner shells, which are the cavities. Each inner shell makes a
// solid of its own, turned so that its matter is the void. False, leaving
// the answer to the cut, for anything else: a body that is no single solid,
// an open shell, an inner one that cannot be turned, a void reaching the
// box.
bool SolidVoids(const CHostModel& model, const TopoDS_Shape& body, std::vector<TopoDS_Shape>* voids) {
  if (body.IsNull() || body.ShapeType() != TopAbs_SOLID) return false;
  const TopoDS_Solid& solid = TopoDS::Solid(body);
  const TopoDS_Shell outer = BRepClass3d::OuterShell(solid);
  if (outer.IsNull() || !BRep_Tool::IsClosed(outer)) return false;
  voids->clear();
  BRep_Builder builder;
  for (TopoDS_Iterator it(solid); it.More(); it.Next()) {
    if (it.Value().ShapeType() != TopAbs_SHELL) return false;
    if (it.Value().IsSame(outer)) continue;
    if (!BRep_Tool::IsClosed(it.Value())) return false;
    TopoDS_Solid piece;
    builder.MakeSolid(piece);
    builder.Add(piece, it.Value());
    if (!BRepLib::OrientClosedSolid(piece) || !ClearOfTheBox(model, piece)) return false;
    voids->push_back(piece);
  }
  return true;
}

// The point of the face's surface nearest to c, and the surface's normal
// there turned to the side of n; false where the projection fails.
// `props` is loaded with the face once for all its points: loading is most
// of the cost of one point.
bool OnSurface(const TopoDS_Face& face, const BRepGProp_Face& props, const gp_Pnt& c, const gp_Vec& n, gp_Pnt* on,
               gp_Vec* normal) {
  const Handle(Geom_Surface) surface = BRep_Tool::Surface(face);
  if (surface.IsNull()) return false;
  GeomAPI_ProjectPointOnSurf projection(c, surface);
  if (!projection.IsDone() || projection.NbPoints() < 1) return false;
  double u = 0.0, v = 0.0;
  projection.LowerDistanceParameters(u, v);
  props.Normal(u, v, *on, *normal);
  if (normal->Magnitude() <= 0.0) return false;
  normal->Normalize();
  if (normal->Dot(n) < 0.0) normal->Reverse();
  return true;
}

// Most points tried on one face before it is taken for no boundary of the
// space: a face that does bound it (in part) is found at its first points.
constexpr size_t kMostProbePoints = 16;

// Points just off the face, away from its body: the centre of each
// triangle, largest first, and the points halfway from that centre to the
// triangle's corners; none for a face without triangles. One point is not
// enough where another body covers part of the face: a floor under a block
// of its own bounds the space beside the block, whatever lies at the centre
// of its largest triangle. The offset is taken from the face's own surface:
// on a convex curved face a triangle's point lies inside the body by up to
// the tessellation tolerance, far more than the offset.
std::vector<gp_Pnt> ProbePoints(const CHostModel& model, int32_t face) {
  const SFaceMesh mesh = model.FaceMesh(face);
  std::vector<std::pair<double, int32_t>> triangles;
  for (int32_t t = 0; t < mesh.count; ++t) {
    const float* p = &mesh.triangles[static_cast<size_t>(9 * t)];
    gp_Vec e1(p[3] - p[0], p[4] - p[1], p[5] - p[2]), e2(p[6] - p[0], p[7] - p[1], p[8] - p[2]);
    triangles.emplace_back(-e1.Crossed(e2).Magnitude(), t);
  }
  std::sort(triangles.begin(), triangles.end());
  const double offset = kProbeOffset * model.Diagonal();
  const TopoDS_Face& shape = model.FaceAt(face).face;
  const BRepGProp_Face props(shape);
  std::vector<gp_Pnt> points;
  for (const auto& [area, t] : triangles) {
    const float* p = &mesh.triangles[static_cast<size_t>(9 * t)];
    const float* n = &mesh.normals[static_cast<size_t>(3 * t)];
    const gp_Pnt centre((p[0] + p[3] + p[6]) / 3.0, (p[1] + p[4] + p[7]) / 3.0, (p[2] + p[5] + p[8]) / 3.0);
    std::vector<gp_Pnt> on = {centre};
    for (int k = 0; k < 3; ++k)
      on.emplace_back(0.5 * (centre.X() + p[3 * k]), 0.5 * (centre.Y() + p[3 * k + 1]),
                      0.5 * (centre.Z() + p[3 * k + 2]));
    for (gp_Pnt c : on) {
      gp_Vec normal(n[0], n[1], n[2]);
      gp_Pnt exact;
      gp_Vec exactNormal;
      if (OnSurface(shape, props, c, normal, &exact, &exactNormal)) c = exact, normal = exactNormal;
      points.emplace_back(c.X() + offset * normal.X(), c.Y() + offset * normal.Y(), c.Z() + offset * normal.Z());
      if (points.size() == kMostProbePoints) return points;
    }
  }
  return points;
}

}  // namespace

// A solid's classifier is loaded once, when first asked, and then asked
// for every point: loading builds the solid's face classifiers and
// intersectors, by far the larger part of one answer, and the answer for a
// point does not depend on the points asked before. Each answer is kept
// for the same point and tolerance asked again: the geometries of one
// project judge the same faces' points against the same cavities and
// bodies, and an answer costs the kernel a classification.
class CSolidAnswers {
 public:
  bool Inside(const TopoDS_Shape& solid, const gp_Pnt& point, double tolerance) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    SSolid& s = Entry(solid);
    if (Beyond(&s, point, tolerance)) return false;
    std::array<uint64_t, 4> key{};
    const double asked[4] = {point.X(), point.Y(), point.Z(), tolerance};
    std::memcpy(key.data(), asked, sizeof asked);
    const auto kept = s.answers.find(key);
    if (kept != s.answers.end()) return kept->second;
    if (!s.classifier) s.classifier = std::make_unique<BRepClass3d_SolidClassifier>(s.shape);
    try {
      s.classifier->Perform(point, tolerance);
    } catch (...) {
      s.classifier.reset();  // a classifier the kernel failed in serves no later question
      throw;
    }
    const bool inside = s.classifier->State() == TopAbs_IN;
    s.answers.emplace(key, inside);
    return inside;
  }

 private:
  struct SSolid {
    TopoDS_Shape shape;
    std::unique_ptr<BRepClass3d_SolidClassifier> classifier;
    std::unique_ptr<Bnd_Box> bounds;
    std::map<std::array<uint64_t, 4>, bool> answers;  // by the bits of x, y, z and the tolerance
  };

  // A project has few solids: they are looked up one by one.
  SSolid& Entry(const TopoDS_Shape& solid) {
    for (const auto& s : m_solids)
      if (s->shape.IsEqual(solid)) return *s;
    m_solids.push_back(std::make_unique<SSolid>());
    m_solids.back()->shape = solid;
    return *m_solids.back();
  }

  // True when the point lies outside the solid's box grown by this call's
  // tolerance, where no classifier finds it inside. The box is taken from
  // the exact geometry, not from a tessellation that may cut inside curved
  // faces, and kept bare: callers ask with tolerances of their own.
  static bool Beyond(SSolid* s, const gp_Pnt& point, double tolerance) {
    if (!s->bounds) {
      s->bounds = std::make_unique<Bnd_Box>();
      BRepBndLib::Add(s->shape, *s->bounds, false);
    }
    if (s->bounds->IsVoid()) return true;
    double lo[3], hi[3];
    s->bounds->Get(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
    const double c[3] = {point.X(), point.Y(), point.Z()}, grow = 2.0 * tolerance;
    for (int a = 0; a < 3; ++a)
      if (c[a] < lo[a] - grow || c[a] > hi[a] + grow) return true;
    return false;
  }

  std::vector<std::unique_ptr<SSolid>> m_solids;
  std::mutex m_mutex;
};

namespace {

// The answers of the cavities' questions, or else a set of this call's own.
class CAnswersOf {
 public:
  explicit CAnswersOf(const SCavities& cavities) : m_answers(cavities.answers) {
    if (!m_answers) m_answers = std::make_shared<CSolidAnswers>();
  }
  CSolidAnswers& operator*() const { return *m_answers; }

 private:
  std::shared_ptr<CSolidAnswers> m_answers;
};

// Points classified against a list of solids.
class CSolidSet {
 public:
  CSolidSet(std::vector<TopoDS_Shape> solids, CSolidAnswers& answers)
      : m_solids(std::move(solids)), m_answers(answers) {}
  CSolidSet(const CHostModel& model, const std::vector<int32_t>& bodies, CSolidAnswers& answers)
      : CSolidSet(SolidsOf(model, bodies), answers) {}

  bool Contains(const gp_Pnt& point, double tolerance) {
    for (const TopoDS_Shape& solid : m_solids)
      if (m_answers.Inside(solid, point, tolerance)) return true;
    return false;
  }

 private:
  static std::vector<TopoDS_Shape> SolidsOf(const CHostModel& model, const std::vector<int32_t>& bodies) {
    std::vector<TopoDS_Shape> solids;
    for (int32_t b : bodies) solids.push_back(model.Bodies()[static_cast<size_t>(b)].solid);
    return solids;
  }

  std::vector<TopoDS_Shape> m_solids;
  CSolidAnswers& m_answers;
};

bool Contains(const std::vector<int32_t>& list, int32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool OutsideBox(const std::array<double, 6>& box, const gp_Pnt& point) {
  const double c[3] = {point.X(), point.Y(), point.Z()};
  for (int a = 0; a < 3; ++a)
    if (c[a] < box[size_t(2 * a)] || c[a] > box[size_t(2 * a + 1)]) return true;
  return false;
}

class CSpaceProbe {
 public:
  CSpaceProbe(const CHostModel& model, const std::vector<int32_t>& bodies, const SClaimedSpace& space,
              const std::vector<TopoDS_Shape>& cavities, CSolidAnswers& answers)
      : m_space(space),
        m_cavities(cavities, answers),
        m_claimedBodies(model, space.bodies, answers),
        m_bodies(model, bodies, answers),
        m_tolerance(0.1 * kProbeOffset * model.Diagonal()) {}

  bool Claimed(const gp_Pnt& point) {
    if (m_space.beyondBox && OutsideBox(m_space.box, point)) return true;
    if (m_claimedBodies.Contains(point, m_tolerance)) return true;
    const bool inCavity = m_cavities.Contains(point, m_tolerance);
    if (m_space.cavities && inCavity) return true;
    return m_space.around && !inCavity && !m_bodies.Contains(point, m_tolerance);
  }

 private:
  const SClaimedSpace& m_space;
  CSolidSet m_cavities;
  CSolidSet m_claimedBodies;
  CSolidSet m_bodies;
  double m_tolerance;
};

}  // namespace

SCavities FindCavities(const CHostModel& model, const std::vector<int32_t>& bodies) {
  try {
    SCavities cavities;
    if (bodies.size() == 1 && SolidVoids(model, model.Bodies()[static_cast<size_t>(bodies[0])].solid, &cavities.solids)) {
      cavities.answers = std::make_shared<CSolidAnswers>();
      return cavities;
    }
  } catch (const Standard_Failure&) {
  }
  return CutCavities(model, bodies);
}

SCavities CutCavities(const CHostModel& model, const std::vector<int32_t>& bodies) {
  SCavities cavities;
  cavities.answers = std::make_shared<CSolidAnswers>();
  try {
    cavities.solids = CutPieces(model, bodies);
  } catch (const Standard_Failure&) {
    cavities.solids.clear();
    cavities.failed = true;
  }
  return cavities;
}

std::vector<TopoDS_Shape> SpaceAroundBodies(const CHostModel& model, const std::vector<int32_t>& bodies,
                                            const std::array<double, 6>& box) {
  std::vector<TopoDS_Shape> pieces;
  try {
    TopTools_ListOfShape arguments, tools;
    arguments.Append(BRepPrimAPI_MakeBox(gp_Pnt(box[0], box[2], box[4]), gp_Pnt(box[1], box[3], box[5])).Shape());
    for (int32_t b : bodies) tools.Append(model.Bodies()[static_cast<size_t>(b)].solid);
    BRepAlgoAPI_Cut cut;
    cut.SetArguments(arguments);
    cut.SetTools(tools);
    cut.Build();
    if (!cut.IsDone()) return pieces;
    for (TopExp_Explorer e(cut.Shape(), TopAbs_SOLID); e.More(); e.Next()) pieces.push_back(e.Current());
  } catch (const Standard_Failure&) {
    pieces.clear();
  }
  return pieces;
}

std::vector<int32_t> ClaimedSpaceFaces(const CHostModel& model, const std::vector<int32_t>& bodies,
                                       const SClaimedSpace& space) {
  return ClaimedSpaceFaces(model, bodies, space, FindCavities(model, bodies));
}

std::vector<int32_t> ClaimedSpaceFaces(const CHostModel& model, const std::vector<int32_t>& bodies,
                                       const SClaimedSpace& space, const SCavities& cavities) {
  std::vector<int32_t> faces;
  if (cavities.failed) return faces;
  try {
    const CAnswersOf answers(cavities);
    CSpaceProbe probe(model, bodies, space, cavities.solids, *answers);
    for (int32_t b : bodies) {
      const bool insideClaimed = Contains(space.bodies, b);
      for (int32_t f : model.Bodies()[static_cast<size_t>(b)].faces) {
        for (const gp_Pnt& outside : ProbePoints(model, f)) {
          if (probe.Claimed(outside) != insideClaimed) {
            faces.push_back(f);
            break;
          }
        }
      }
    }
  } catch (const Standard_Failure&) {
    faces.clear();
  }
  std::sort(faces.begin(), faces.end());
  return faces;
}

bool BodiesFillBox(const CHostModel& model, const std::vector<int32_t>& bodies, const std::array<double, 6>& box) {
  return BodiesFillBox(model, bodies, box, FindCavities(model, bodies));
}

bool BodiesFillBox(const CHostModel& model, const std::vector<int32_t>& bodies, const std::array<double, 6>& box,
                   const SCavities& cavities) {
  const auto& extent = model.Box();
  const double slack = 0.1 * kProbeOffset * model.Diagonal();
  for (int a = 0; a < 3; ++a)
    if (extent[size_t(a)] < box[size_t(2 * a)] - slack || extent[size_t(a + 3)] > box[size_t(2 * a + 1)] + slack)
      return false;
  if (cavities.failed || cavities.solids.empty()) return false;
  try {
    const CAnswersOf answers(cavities);
    CSolidSet inCavities(cavities.solids, *answers), inBodies(model, bodies, *answers);
    for (int32_t b : bodies)
      for (int32_t f : model.Bodies()[static_cast<size_t>(b)].faces)
        for (const gp_Pnt& point : ProbePoints(model, f))
          if (!OutsideBox(box, point) && !inCavities.Contains(point, slack) && !inBodies.Contains(point, slack))
            return false;
  } catch (const Standard_Failure&) {
    return false;
  }
  return true;
}

std::vector<int32_t> EnclosingFaces(const CHostModel& model, const std::vector<int32_t>& bodies) {
  return EnclosingFaces(model, bodies, FindCavities(model, bodies));
}

std::vector<int32_t> EnclosingFaces(const CHostModel& model, const std::vector<int32_t>& bodies,
                                    const SCavities& cavities) {
  SClaimedSpace space;
  space.cavities = true;
  return ClaimedSpaceFaces(model, bodies, space, cavities);
}

}  // namespace qvhost
