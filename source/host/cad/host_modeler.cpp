// The host's modelling calls on OpenCASCADE, one mapping in one place:
//   block from centre, direction and sizes   BRepPrimAPI_MakeBox on a gp_Ax2
//   planar sheet clipped to a box            BRepBuilderAPI_MakeFace(gp_Pln, u0, u1, v0, v1)
//                                            over the box's extent, then a common with the box
//   intersect (15901), subtract (15902)      BRepAlgoAPI_Common, BRepAlgoAPI_Cut: serial,
//                                            non-destructive, fuzzy 1e-9 x model size,
//                                            HasErrors() tested
//   body copy                                BRepBuilderAPI_Copy
//   face tag                                 an integer per face in the body's face table
#include "host/cad/host_modeler.h"

#include "host/cad/host_body.h"
#include "host/cad/host_tessellation.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepAlgoAPI_BooleanOperation.hxx>
#include <BRepAlgoAPI_Common.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepExtrema_DistShapeShape.hxx>
#include <BRepGProp.hxx>
#include <BRepLProp_SLProps.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <ElSLib.hxx>
#include <GCPnts_AbscissaPoint.hxx>
#include <GCPnts_TangentialDeflection.hxx>
#include <Precision.hxx>
#include <GProp_GProps.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <GeomAdaptor_Surface.hxx>
#include <GeomLProp_SLProps.hxx>
#include <Geom_Surface.hxx>
#include <ShapeAnalysis_Curve.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Edge.hxx>
#include <gp_Ax2.hxx>
#include <TopLoc_Location.hxx>
#include <gp_Pln.hxx>
#include <gp_Trsf.hxx>

#include "host/cad/com_object.h"
#include "host/cad/host_face.h"

namespace qvhost {

namespace {

// The angular deflection of every curve polyline, as of the body meshes:
// fixed, so that polylines repeat from run to run.
constexpr double kAngularDeflection = 0.5;

// {A0F1C2D3-5E6F-4A7B-8C9D-0E1F2A3B4C5D}: asks a body object of this
// modeler for itself (no reference).
constexpr IID IID_ModelerBodyTag = {0xA0F1C2D3, 0x5E6F, 0x4A7B, {0x8C, 0x9D, 0x0E, 0x1F, 0x2A, 0x3B, 0x4C, 0x5D}};
// {B1E2D3C4-6F70-4B8C-9DAE-1F2A3B4C5D6E}: the same for a face object.
constexpr IID IID_ModelerFaceTag = {0xB1E2D3C4, 0x6F70, 0x4B8C, {0x9D, 0xAE, 0x1F, 0x2A, 0x3B, 0x4C, 0x5D, 0x6E}};

// A host object that automation clients hold as IDispatch (the wrappers'
// GetEntity): it names no methods of its own; callers query it for its
// modelling interface.
template <class I>
class CEntity : public ComObject<I, IDispatch> {
 public:
  // The entity offers no type library, so the count is 0 and GetTypeInfo answers E_NOTIMPL.
  // GetIDsOfNames and Invoke then refuse whatever name or id they are given, which leaves
  // QueryInterface as the way to the modelling interface I.
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  // The out pointer is cleared before failing, so a caller that releases it without looking at the
  // result finds null.
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
};

// Runs a modelling call under the host-wide lock; a kernel exception is a
// failure of the call.
template <class F>
HRESULT Guarded(F&& work) {
  // The lock has to be recursive: work run here may call CreateModelerBody, whose NewBodyData
  // takes the same lock again on the same thread. With a plain mutex that second lock would hang.
  // Exceptions are turned into E_FAIL here because they must not cross a COM call.
  const std::lock_guard<std::recursive_mutex> hold(ModelerLock());
  try {
    return work();
  } catch (const Standard_Failure&) {
    return E_FAIL;
  } catch (const std::exception&) {
    return E_FAIL;
  }
}

// Writes min x, y, z, then max x, y, z. A shape without geometry gives six zeros, which looks the
// same as a box of no size at the origin.
void BoxOf(const TopoDS_Shape& shape, double box[6]) {
  Bnd_Box bounds;
  // The two false flags leave out triangulation and shape tolerance. The box therefore comes from
  // the exact geometry: it does not change once the shape has been meshed, and it is not widened
  // by the tolerances of edges and vertices.
  BRepBndLib::AddOptimal(shape, bounds, Standard_False, Standard_False);
  if (bounds.IsVoid()) {
    std::fill(box, box + 6, 0.0);
    return;
  }
  bounds.Get(box[0], box[1], box[2], box[3], box[4], box[5]);
}

// True as soon as the explorer finds one solid at whatever depth, so a compound that wraps a solid
// counts too. A closed shell that was not made into a solid does not.
bool IsSolid(const TopoDS_Shape& shape) {
  return TopExp_Explorer(shape, TopAbs_SOLID).More();
}

std::vector<TopoDS_Edge> RealEdges(const TopoDS_Shape& shape) { return ModelerEdgesOf(shape); }

// A body's shape and its face table (faces in the body's order, a display
// tag each), shared by the body object and its faces.
struct SBodyData {
  TopoDS_Shape shape;
  // Indexes run from 1 in the order TopExp::MapShapes meets the faces. Face objects store such an
  // index instead of a shape, so this map and `tags` must keep the same order.
  TopTools_IndexedMapOfShape faces;
  std::shared_ptr<std::vector<LONG>> tags;  // by face, shared with the model for a model body
  double modelSize = 0.0;  // 0: not known; the booleans then take the bodies' own size
  std::wstring name;       // a model body's name; empty for the others
};

// Builds the state that a body object and its faces share. A caller's tag table is kept as the
// same vector, not copied, so a tag set through one body shows in the others that hold the table.
// Without one the body gets a table of its own, filled with zeros.
std::shared_ptr<SBodyData> NewBodyData(const TopoDS_Shape& shape, double modelSize,
                                       std::shared_ptr<std::vector<LONG>> tags) {
  auto data = std::make_shared<SBodyData>();
  data->shape = shape;
  TopExp::MapShapes(shape, TopAbs_FACE, data->faces);
  data->tags = tags ? std::move(tags) : std::make_shared<std::vector<LONG>>();
  // The tag table may already be in use by other bodies on other threads, so its size is read and
  // changed under the same lock that GetTag and SetTag take.
  const std::lock_guard<std::recursive_mutex> hold(ModelerLock());
  // The table grows but does not shrink: with 6 faces and 4 tags, two zeros are added and the
  // first four stay. This keeps index - 1 within the table for each face of the map, which GetTag
  // and SetTag rely on without a test.
  if (data->tags->size() < static_cast<size_t>(data->faces.Extent()))
    data->tags->resize(static_cast<size_t>(data->faces.Extent()), 0);
  // The comparison is false for negative sizes and for NaN as well, so both are stored as 0, the
  // mark for an unknown size.
  data->modelSize = modelSize > 0.0 ? modelSize : 0.0;
  return data;
}

IHostModelerFace* NewFace(const std::shared_ptr<SBodyData>& data, int index);
IHostModelerBody* NewBody(const std::shared_ptr<SBodyData>& data);

// ---------------------------------------------------------------- curves

class CHostCurve final : public ComObject<IHostCurve> {
 public:
  explicit CHostCurve(const TopoDS_Edge& edge) : m_edge(edge) {}

  // Gives the number of doubles, not of points: a polyline of 5 points answers 15. The polyline is
  // computed here and once more in GetTessellation, so both calls need the same ends and
  // tolerances for the count to fit.
  HRESULT GetTessellationCount(const double start[3], const double end[3], double chord, double chord2,
                               LONG* count) override {
    if (!start || !end || !count) return E_POINTER;
    std::vector<double> points;
    const HRESULT hr = Points(start, end, chord, chord2, &points);
    if (SUCCEEDED(hr)) *count = static_cast<LONG>(points.size());
    return hr;
  }
  HRESULT GetTessellation(const double start[3], const double end[3], double chord, double chord2, LONG count,
                          double* values) override {
    if (!start || !end || !values) return E_POINTER;
    std::vector<double> points;
    const HRESULT hr = Points(start, end, chord, chord2, &points);
    if (FAILED(hr)) return hr;
    // `count` is the room in `values`, in doubles. A buffer that is too small is refused before
    // anything is written; a larger one is accepted and its tail stays as it was.
    if (count < 0 || static_cast<size_t>(count) < points.size()) return E_INVALIDARG;
    std::copy(points.begin(), points.end(), values);
    return S_OK;
  }
  // The two parameters may come in either order, since the smaller is passed first. The length is
  // measured along the curve, not straight between the ends.
  HRESULT GetLength(double t0, double t1, double* length) override {
    if (!length) return E_POINTER;
    return Guarded([&] {
      BRepAdaptor_Curve curve(m_edge);
      *length = GCPnts_AbscissaPoint::Length(curve, std::min(t0, t1), std::max(t0, t1));
      return S_OK;
    });
  }

 private:
  // Makes the polyline behind both tessellation calls: finds the parameters of the two end points,
  // samples the curve between them, and appends x, y, z per point in the direction from `start` to
  // `end`.
  HRESULT Points(const double start[3], const double end[3], double chord, double chord2,
                 std::vector<double>* out) const {
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!(chord > 0.0)) return E_INVALIDARG;
    // The second tolerance counts when it is positive, and then the tighter one wins: 0.1 and 0.02
    // give 0.02, while 0.1 and 0 give 0.1.
    const double deflection = chord2 > 0.0 ? std::min(chord, chord2) : chord;
    return Guarded([&] {
      BRepAdaptor_Curve curve(m_edge);
      double t0 = ParameterOf(curve, start);
      double t1 = ParameterOf(curve, end);
      // A closed curve asked from its start to its end, one point, is the
      // whole curve (a circle's start and end project to one parameter).
      if (curve.IsClosed() && gp_Pnt(start[0], start[1], start[2]).Distance(gp_Pnt(end[0], end[1], end[2])) <=
                                  Precision::Confusion()) {
        t0 = curve.FirstParameter();
        t1 = curve.LastParameter();
      }
      // The sampler gets a rising parameter range whichever way the caller asked, and `reverse`
      // puts the direction back afterwards. It keeps to both limits, so on a tight arc the fixed
      // angle can add points that the chord tolerance alone would not need.
      GCPnts_TangentialDeflection points(curve, std::min(t0, t1), std::max(t0, t1), kAngularDeflection, deflection);
      if (points.NbPoints() < 1) return E_FAIL;
      const bool reverse = t1 < t0;
      for (int i = 1; i <= points.NbPoints(); ++i) {
        // For a reversed run of 4 points, i = 1 reads point 4 and i = 4 reads point 1. The output
        // thus begins at the end nearest to `start`.
        const gp_Pnt p = points.Value(reverse ? points.NbPoints() + 1 - i : i);
        out->insert(out->end(), {p.X(), p.Y(), p.Z()});
      }
      return S_OK;
    });
  }
  // Projects a point onto the curve and returns the parameter found. The point need not lie
  // exactly on the curve; the distance that Project returns is not looked at, so a point far off
  // still yields a parameter.
  static double ParameterOf(const BRepAdaptor_Curve& curve, const double point[3]) {
    gp_Pnt projected;
    double parameter = curve.FirstParameter();
    ShapeAnalysis_Curve().Project(curve, gp_Pnt(point[0], point[1], point[2]), 1e-9, projected, parameter);
    return parameter;
  }

  TopoDS_Edge m_edge;
};

// ---------------------------------------------------------------- edges

int32_t CurveKindOf(GeomAbs_CurveType type) {
  // Bezier, B-spline, hyperbola, parabola and offset curves fall into the default and are reported
  // as other. Callers then have to work from evaluated or tessellated points.
  switch (type) {
    case GeomAbs_Line: return kHostCurveLine;
    case GeomAbs_Circle: return kHostCurveCircle;
    case GeomAbs_Ellipse: return kHostCurveEllipse;
    default: return kHostCurveOther;
  }
}

class CHostEdge final : public CEntity<IHostEdge> {
 public:
  explicit CHostEdge(const TopoDS_Edge& edge) : m_edge(edge) {}

  // Fills the record in this order: start point (0 to 2), end point (3 to 5), first and last
  // parameter (6, 7), the kind word (8), and zeros in 9 and 10. The ends follow the curve's rising
  // parameter, not the edge's orientation in its face, so a reversed edge gives the same record as
  // a forward one.
  HRESULT GetCurveParams(double record[11]) override {
    if (!record) return E_POINTER;
    return Guarded([&] {
      BRepAdaptor_Curve curve(m_edge);
      const double t0 = curve.FirstParameter();
      const double t1 = curve.LastParameter();
      const gp_Pnt a = curve.Value(t0);
      const gp_Pnt b = curve.Value(t1);
      const double values[kHostCurveRecordSize] = {a.X(), a.Y(), a.Z(), b.X(), b.Y(), b.Z(), t0, t1,
                                                   HostCurveKindWord(CurveKindOf(curve.GetType())), 0.0, 0.0};
      // The values are gathered in a local array first, so a kernel exception on the way leaves
      // the caller's record untouched.
      std::copy(values, values + kHostCurveRecordSize, record);
      return S_OK;
    });
  }
  HRESULT GetCurve(IHostCurve** curve) override {
    if (!curve) return E_POINTER;
    *curve = new CHostCurve(m_edge);
    return S_OK;
  }
  // `t` is in the parameter range that GetCurveParams reports in slots 6 and 7. It is handed to
  // the curve without a range test.
  HRESULT Evaluate(double t, double point[3]) override {
    if (!point) return E_POINTER;
    return Guarded([&] {
      const gp_Pnt p = BRepAdaptor_Curve(m_edge).Value(t);
      point[0] = p.X();
      point[1] = p.Y();
      point[2] = p.Z();
      return S_OK;
    });
  }

 private:
  TopoDS_Edge m_edge;
};

// Shared by the edge lists of faces and bodies. The whole list must fit: with 12 edges and room
// for 10 nothing is created, so the caller has no partial list to release. Slots beyond the last
// edge are not written.
HRESULT EdgesInto(const std::vector<TopoDS_Edge>& edges, LONG count, IHostEdge** out) {
  if (!out) return E_POINTER;
  if (count < 0 || static_cast<size_t>(count) < edges.size()) return E_INVALIDARG;
  for (size_t i = 0; i < edges.size(); ++i) out[i] = new CHostEdge(edges[i]);
  return S_OK;
}

// ---------------------------------------------------------------- surfaces

LONG SurfaceKindOf(GeomAbs_SurfaceType type) {
  // Swept, offset, Bezier and B-spline surfaces are reported as other, and the five parameter
  // getters below then answer E_FAIL for them.
  switch (type) {
    case GeomAbs_Plane: return kHostSurfacePlane;
    case GeomAbs_Cylinder: return kHostSurfaceCylinder;
    case GeomAbs_Cone: return kHostSurfaceCone;
    case GeomAbs_Sphere: return kHostSurfaceSphere;
    case GeomAbs_Torus: return kHostSurfaceTorus;
    default: return kHostSurfaceOther;
  }
}

void Put(double* out, const gp_XYZ& v) {
  out[0] = v.X();
  out[1] = v.Y();
  out[2] = v.Z();
}

// Wraps the whole underlying surface, without the face's trimming or orientation. Projections can
// therefore land outside the face the surface came from, and normals follow the surface's own
// parametrisation. CModelerFace::GetNormal and GetSense supply the orientation.
class CHostSurface final : public CEntity<IHostSurface> {
 public:
  explicit CHostSurface(Handle(Geom_Surface) surface) : m_surface(std::move(surface)) {}

  HRESULT GetKind(LONG* kind) override {
    if (!kind) return E_POINTER;
    return Guarded([&] {
      *kind = SurfaceKindOf(GeomAdaptor_Surface(m_surface).GetType());
      return S_OK;
    });
  }
  // The normal comes first and the point second, the reverse of the cylinder, cone, sphere and
  // torus records, which begin with the location.
  HRESULT GetPlaneParams(double values[6]) override {
    return Shape(values, GeomAbs_Plane, [&](const GeomAdaptor_Surface& s) {
      const gp_Ax3 axis = s.Plane().Position();
      Put(values, axis.Direction().XYZ());
      Put(values + 3, axis.Location().XYZ());
    });
  }
  HRESULT GetCylinderParams(double values[7]) override {
    return Shape(values, GeomAbs_Cylinder, [&](const GeomAdaptor_Surface& s) {
      const gp_Cylinder c = s.Cylinder();
      Put(values, c.Location().XYZ());
      Put(values + 3, c.Axis().Direction().XYZ());
      values[6] = c.Radius();
    });
  }
  // Slot 6 is the radius at the reported location, not at the base or the apex, and slot 7 is the
  // half angle in radians. The two belong together with the location when the cone is rebuilt.
  HRESULT GetConeParams(double values[8]) override {
    return Shape(values, GeomAbs_Cone, [&](const GeomAdaptor_Surface& s) {
      const gp_Cone c = s.Cone();
      Put(values, c.Location().XYZ());
      Put(values + 3, c.Axis().Direction().XYZ());
      values[6] = c.RefRadius();
      values[7] = c.SemiAngle();
    });
  }
  HRESULT GetSphereParams(double values[4]) override {
    return Shape(values, GeomAbs_Sphere, [&](const GeomAdaptor_Surface& s) {
      const gp_Sphere c = s.Sphere();
      Put(values, c.Location().XYZ());
      values[3] = c.Radius();
    });
  }
  // Slots 8 to 10 hold the x axis direction, which fixes where the angle around the torus starts;
  // the axis in slots 3 to 5 leaves that open.
  HRESULT GetTorusParams(double values[11]) override {
    return Shape(values, GeomAbs_Torus, [&](const GeomAdaptor_Surface& s) {
      const gp_Torus c = s.Torus();
      Put(values, c.Location().XYZ());
      Put(values + 3, c.Axis().Direction().XYZ());
      values[6] = c.MajorRadius();
      values[7] = c.MinorRadius();
      Put(values + 8, c.XAxis().Direction().XYZ());
    });
  }
  HRESULT GetParameters(double x, double y, double z, double* u, double* v) override {
    if (!u || !v) return E_POINTER;
    return Guarded([&] {
      GeomAPI_ProjectPointOnSurf project(gp_Pnt(x, y, z), m_surface);
      if (!project.IsDone() || project.NbPoints() < 1) return E_FAIL;
      // A point can have several projections, such as the near and the far side of a cylinder. The
      // parameters of the closest one are taken.
      project.LowerDistanceParameters(*u, *v);
      return S_OK;
    });
  }
  // Writes (nu + 1) x (nv + 1) vectors of three doubles, the v order running fastest, then the
  // unit normal. With nu = nv = 1 that is the point, the v derivative, the u derivative and the
  // mixed one, then the normal: 15 doubles. The largest request, 2 and 2, needs 30, and the caller
  // must provide that room.
  HRESULT Evaluate(double u, double v, LONG nu, LONG nv, double* values) override {
    if (!values) return E_POINTER;
    if (nu < 0 || nv < 0 || nu > 2 || nv > 2) return E_INVALIDARG;
    return Guarded([&] {
      double* out = values;
      for (LONG i = 0; i <= nu; ++i)
        for (LONG j = 0; j <= nv; ++j, out += 3) {
          // The point itself needs its own branch because DN takes derivative orders whose sum is
          // at least 1 and raises an exception for 0, 0.
          if (i == 0 && j == 0) Put(out, m_surface->Value(u, v).XYZ());
          else Put(out, m_surface->DN(u, v, i, j).XYZ());
        }
      gp_Pnt p;
      gp_Vec du, dv;
      m_surface->D1(u, v, p, du, dv);
      gp_Vec n = du.Crossed(dv);
      // At a pole or an apex the two first derivatives can be parallel or zero. The cross product
      // then has no length, and the normal is written as zeros instead of being divided by zero.
      if (n.Magnitude() > 0.0) n.Normalize();
      Put(out, n.XYZ());
      return S_OK;
    });
  }
  // Projects the point onto the surface and fills the record there: surface point (0 to 2), u and
  // v (3, 4), normal (5 to 7), largest and smallest curvature (8, 9) and a constant 1.0 (10). The
  // normal and the signs of the curvatures belong to the surface, not to a face lying on it.
  HRESULT GetCurvature(double x, double y, double z, double values[11]) override {
    if (!values) return E_POINTER;
    return Guarded([&] {
      double u = 0, v = 0;
      if (!Project(x, y, z, &u, &v)) return E_FAIL;
      GeomLProp_SLProps props(m_surface, u, v, 2, 1e-9);
      // Tested before the first write, so a point without a normal fails with the record
      // unchanged. Where the normal exists but the curvature does not, the call succeeds and both
      // curvatures are 0.
      if (!props.IsNormalDefined()) return E_FAIL;
      Put(values, props.Value().XYZ());
      values[3] = u;
      values[4] = v;
      Put(values + 5, props.Normal().XYZ());
      const bool curved = props.IsCurvatureDefined();
      values[8] = curved ? props.MaxCurvature() : 0.0;
      values[9] = curved ? props.MinCurvature() : 0.0;
      values[10] = 1.0;
      return S_OK;
    });
  }
  // The nearest point on the untrimmed surface, followed by its u and v.
  // CModelerFace::GetClosestPoint is the call that stays inside the face's boundary.
  HRESULT GetClosestPoint(double x, double y, double z, double values[5]) override {
    if (!values) return E_POINTER;
    return Guarded([&] {
      double u = 0, v = 0;
      if (!Project(x, y, z, &u, &v)) return E_FAIL;
      Put(values, m_surface->Value(u, v).XYZ());
      values[3] = u;
      values[4] = v;
      return S_OK;
    });
  }

 private:
  // Frame of the five parameter getters: checks the pointer, takes the lock and compares the
  // surface type before `fill` runs. The order matters, because the adaptor raises an exception
  // when asked for a cylinder of a plane, and because `fill` writes to `values` without a test of
  // its own.
  template <class F>
  HRESULT Shape(double* values, GeomAbs_SurfaceType type, F&& fill) {
    if (!values) return E_POINTER;
    return Guarded([&] {
      GeomAdaptor_Surface surface(m_surface);
      if (surface.GetType() != type) return E_FAIL;
      fill(surface);
      return S_OK;
    });
  }
  bool Project(double x, double y, double z, double* u, double* v) const {
    GeomAPI_ProjectPointOnSurf project(gp_Pnt(x, y, z), m_surface);
    if (!project.IsDone() || project.NbPoints() < 1) return false;
    project.LowerDistanceParameters(*u, *v);
    return true;
  }

  Handle(Geom_Surface) m_surface;
};

// ---------------------------------------------------------------- faces

class CModelerFace final : public CEntity<IHostModelerFace> {
 public:
  CModelerFace(std::shared_ptr<SBodyData> data, int index) : m_data(std::move(data)), m_index(index) {}

  // The private tag is answered here without AddRef, so the pointer is good just as long as the
  // caller holds its own reference, and it must not be released. Other interfaces go the usual
  // counted way.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object && iid == IID_ModelerFaceTag) {
      *object = static_cast<IHostModelerFace*>(this);
      return S_OK;
    }
    return CEntity::QueryInterface(iid, object);
  }
  // Looks the face up on each call instead of storing it. After the body's ApplyTransform refills
  // the map, face objects handed out earlier return the moved face under the same index.
  const TopoDS_Face& Face() const { return TopoDS::Face(m_data->faces(m_index)); }

  HRESULT GetNormal(double normal[3]) override {
    if (!normal) return E_POINTER;
    return Guarded([&] {
      double u0, u1, v0, v1;
      BRepTools::UVBounds(Face(), u0, u1, v0, v1);
      BRepAdaptor_Surface surface(Face());
      // The normal is taken at the middle of the face's parameter box: for u from 0 to 2 and v
      // from 0 to 6, at (1, 3). It is evaluated on the surface, so the spot need not lie inside
      // the face's boundary. For a curved face this is the normal of one spot, not of the whole
      // face.
      BRepLProp_SLProps props(surface, (u0 + u1) / 2, (v0 + v1) / 2, 1, 1e-9);
      if (!props.IsNormalDefined()) return E_FAIL;
      gp_Dir n = props.Normal();
      // The surface knows nothing of the side the face bounds. On a reversed face its normal is
      // turned, which agrees with GetSense answering 0 there.
      if (Face().Orientation() == TopAbs_REVERSED) n.Reverse();
      Put(normal, n.XYZ());
      return S_OK;
    });
  }
  // Walks the body's face table by index: the last face sets null and answers S_FALSE. Together
  // with GetFirstFace it visits the faces in the same order as EnumFaces.
  HRESULT GetNextFace(IHostModelerFace** next) override {
    if (!next) return E_POINTER;
    *next = m_index < m_data->faces.Extent() ? NewFace(m_data, m_index + 1) : nullptr;
    return *next ? S_OK : S_FALSE;
  }
  HRESULT GetSurface(IHostSurface** surface) override {
    if (!surface) return E_POINTER;
    *surface = nullptr;
    return Guarded([&] {
      // The surface comes with the face's location already applied. A surface object got before an
      // ApplyTransform therefore keeps the old place, unlike a face object, which follows its
      // body.
      Handle(Geom_Surface) geometry = BRep_Tool::Surface(Face());
      if (geometry.IsNull()) return E_FAIL;
      *surface = new CHostSurface(geometry);
      return S_OK;
    });
  }
  HRESULT GetEdgeCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(RealEdges(Face()).size());
    return S_OK;
  }
  HRESULT GetEdges(LONG count, IHostEdge** edges) override { return EdgesInto(RealEdges(Face()), count, edges); }
  // Counts the boundary wires of the face, the outer one and one per hole: a plate's top with two
  // drilled holes gives 3. A face without a boundary wire gives 0.
  HRESULT GetLoopCount(LONG* count) override {
    if (!count) return E_POINTER;
    TopTools_IndexedMapOfShape wires;
    TopExp::MapShapes(Face(), TopAbs_WIRE, wires);
    *count = wires.Extent();
    return S_OK;
  }
  // The order is u min, u max, v min, v max, so the two u values stand side by side.
  HRESULT GetUVRange(double range[4]) override {
    if (!range) return E_POINTER;
    return Guarded([&] {
      BRepTools::UVBounds(Face(), range[0], range[1], range[2], range[3]);
      return S_OK;
    });
  }
  HRESULT GetClosestPoint(double x, double y, double z, double result[5]) override {
    if (!result) return E_POINTER;
    return Guarded([&] {
      const gp_Pnt point(x, y, z);
      // The distance is measured to the trimmed face, so a point beside it gets a spot on its
      // boundary, not on the surface's extension. When several spots are equally near, the first
      // solution is used.
      BRepExtrema_DistShapeShape distance(BRepBuilderAPI_MakeVertex(point).Vertex(), Face());
      if (!distance.IsDone() || distance.NbSolution() < 1) return E_FAIL;
      const gp_Pnt nearest = distance.PointOnShape2(1);
      Put(result, nearest.XYZ());
      // The second projection finds u and v of the spot, since the distance search may end on an
      // edge or a vertex, where it has no surface parameters to give. `result` already holds the
      // point by then, so a failure here leaves slots 3 and 4 unset.
      GeomAPI_ProjectPointOnSurf project(nearest, BRep_Tool::Surface(Face()));
      if (!project.IsDone() || project.NbPoints() < 1) return E_FAIL;
      project.LowerDistanceParameters(result[3], result[4]);
      return S_OK;
    });
  }
  HRESULT GetSense(LONG* same) override {
    if (!same) return E_POINTER;
    *same = Face().Orientation() == TopAbs_REVERSED ? 0 : 1;
    return S_OK;
  }
  HRESULT GetFaceBox(double box[6]) override {
    if (!box) return E_POINTER;
    return Guarded([&] {
      BoxOf(Face(), box);
      return S_OK;
    });
  }
  // The new body object shares this face's data instead of copying it. Tags set or a transform
  // applied through it show in the body the face came from and in its other faces.
  HRESULT GetBody(IHostModelerBody** body) override {
    if (!body) return E_POINTER;
    *body = NewBody(m_data);
    return S_OK;
  }
  HRESULT CreateSheetBody(IHostModelerBody** sheet) override {
    if (!sheet) return E_POINTER;
    *sheet = nullptr;
    return Guarded([&] {
      // The sheet gets copied geometry and a data block of its own, so moving it leaves this body
      // alone. Neither the tags nor the name is handed on, but the model size is, which keeps
      // later booleans at the same fuzzy value.
      BRepBuilderAPI_Copy copy(Face());
      if (!copy.IsDone()) return E_FAIL;
      *sheet = CreateModelerBody(copy.Shape(), m_data->modelSize);
      return *sheet ? S_OK : E_FAIL;
    });
  }
  HRESULT GetArea(double* area) override {
    if (!area) return E_POINTER;
    return Guarded([&] {
      GProp_GProps props;
      // The kernel integrates with unit density, so the mass of the surface properties is the
      // area.
      BRepGProp::SurfaceProperties(Face(), props);
      *area = props.Mass();
      return S_OK;
    });
  }
  HRESULT GetTag(LONG* tag) override {
    if (!tag) return E_POINTER;
    const std::lock_guard<std::recursive_mutex> hold(ModelerLock());
    *tag = (*m_data->tags)[static_cast<size_t>(m_index - 1)];
    return S_OK;
  }
  // Writes into the table that may be shared with the model and with other bodies made of the same
  // model body, so the tag shows through each of them.
  HRESULT SetTag(LONG tag) override {
    const std::lock_guard<std::recursive_mutex> hold(ModelerLock());
    (*m_data->tags)[static_cast<size_t>(m_index - 1)] = tag;
    return S_OK;
  }

 private:
  std::shared_ptr<SBodyData> m_data;
  int m_index;  // 1-based in the body's face table
};

IHostModelerFace* NewFace(const std::shared_ptr<SBodyData>& data, int index) {
  return new CModelerFace(data, index);
}

// ---------------------------------------------------------------- enumerations

template <class I, class Item>
class CEnum final : public ComObject<I> {
 public:
  // Takes over one reference per item. The destructor releases them, and Next adds a reference for
  // each item it hands out, so items got from the enumerator outlive it.
  explicit CEnum(std::vector<Item*> items) : m_items(std::move(items)) {}

  HRESULT Next(ULONG count, Item** out, ULONG* fetched) override {
    if (!out) return E_POINTER;
    ULONG n = 0;
    // Hands out what is left when fewer than `count` items remain. With 5 items and two requests
    // for 3, the first returns 3 and S_OK, the second 2 and S_FALSE.
    for (; n < count && m_next < m_items.size(); ++n, ++m_next) {
      out[n] = m_items[m_next];
      out[n]->AddRef();
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    m_next = std::min(m_items.size(), m_next + count);
    return m_next < m_items.size() ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    m_next = 0;
    return S_OK;
  }

 protected:
  ~CEnum() override {
    for (Item* item : m_items) item->Release();
  }

 private:
  std::vector<Item*> m_items;
  size_t m_next = 0;
};

using CFaceEnum = CEnum<IHostFaceEnum, IHostModelerFace>;
using CBodyEnum = CEnum<IHostBodyEnum, IHostModelerBody>;

// ---------------------------------------------------------------- bodies

// The connected pieces of a boolean's result: each solid, and the faces
// outside solids grouped by the edges they share (the pieces of a sheet).
std::vector<TopoDS_Shape> Pieces(const TopoDS_Shape& result) {
  std::vector<TopoDS_Shape> pieces;
  TopTools_IndexedMapOfShape inSolids;
  for (TopExp_Explorer solid(result, TopAbs_SOLID); solid.More(); solid.Next()) {
    pieces.push_back(solid.Current());
    // Remembers the faces that solids already own, so that the search below keeps just the loose
    // ones. Without this the skin of a solid would come out a second time as a sheet.
    TopExp::MapShapes(solid.Current(), TopAbs_FACE, inSolids);
  }
  TopTools_IndexedMapOfShape faces;
  for (TopExp_Explorer face(result, TopAbs_FACE); face.More(); face.Next())
    if (!inSolids.Contains(face.Current())) faces.Add(face.Current());
  const int n = faces.Extent();
  if (n == 0) return pieces;
  // A union-find table over the loose faces: each starts as its own group, and `root` follows the
  // links to the group's representative. Faces count from 0 here and from 1 in the map, hence the
  // - 1 and + 1 below.
  std::vector<int> group(static_cast<size_t>(n));
  std::iota(group.begin(), group.end(), 0);
  auto root = [&](int i) {
    while (group[static_cast<size_t>(i)] != i) i = group[static_cast<size_t>(i)];
    return i;
  };
  TopTools_IndexedDataMapOfShapeListOfShape edgeFaces;
  for (int i = 1; i <= n; ++i) TopExp::MapShapesAndAncestors(faces(i), TopAbs_EDGE, TopAbs_FACE, edgeFaces);
  // Joins the faces at each edge. If faces 0 and 1 share one edge and 1 and 2 another, the first
  // sets group[1] = 0 and the second finds root(1) = 0 and sets group[2] = 0, so the three form
  // one piece. Faces that touch at a vertex alone stay apart.
  for (int e = 1; e <= edgeFaces.Extent(); ++e) {
    int first = -1;
    for (const TopoDS_Shape& face : edgeFaces(e)) {
      const int i = faces.FindIndex(face) - 1;
      if (i < 0) continue;
      // `first` is a root when it is stored and remains one during the loop, as the other roots
      // are linked to it. A seam edge that lists the same face twice links the root to itself,
      // which changes nothing.
      if (first < 0) first = root(i);
      else group[static_cast<size_t>(root(i))] = first;
    }
  }
  BRep_Builder builder;
  std::vector<int> compoundOf(static_cast<size_t>(n), -1);
  for (int i = 0; i < n; ++i) {
    const int r = root(i);
    // The first face of a group creates its compound, and later ones are added to it. The sheets
    // therefore follow the solids in the result, in the order of their lowest face index.
    if (compoundOf[static_cast<size_t>(r)] < 0) {
      TopoDS_Compound compound;
      builder.MakeCompound(compound);
      compoundOf[static_cast<size_t>(r)] = static_cast<int>(pieces.size());
      pieces.push_back(compound);
    }
    builder.Add(pieces[static_cast<size_t>(compoundOf[static_cast<size_t>(r)])], faces(i + 1));
  }
  return pieces;
}

class CModelerBody final : public CEntity<IHostModelerBody> {
 public:
  explicit CModelerBody(std::shared_ptr<SBodyData> data) : m_data(std::move(data)) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    // Answered without AddRef, as for faces. Objects that do not know this id refuse it, which is
    // how Of tells this modeler's bodies from foreign ones.
    if (object && iid == IID_ModelerBodyTag) {
      *object = static_cast<IHostModelerBody*>(this);
      return S_OK;
    }
    // A model body has the look of the model's parts; copies and the
    // bodies the modeller makes have none of their own.
    if (object && iid == IID_IHostAppearance && !m_data->name.empty()) {
      *object = CreateHostLook(kPartLook);
      return S_OK;
    }
    return CEntity::QueryInterface(iid, object);
  }
  const SBodyData& Data() const { return *m_data; }
  // The body object of this modeler behind `body`, or null.
  static CModelerBody* Of(IUnknown* body) {
    void* object = nullptr;
    if (!body || FAILED(body->QueryInterface(IID_ModelerBodyTag, &object)) || !object) return nullptr;
    // The void pointer was stored as an IHostModelerBody pointer, so it has to go back through
    // exactly that type before the step down to the class. A direct cast from void could give a
    // wrong address, because the object has several bases.
    return static_cast<CModelerBody*>(static_cast<IHostModelerBody*>(object));
  }

  HRESULT GetFirstFace(IHostModelerFace** face) override {
    if (!face) return E_POINTER;
    *face = m_data->faces.Extent() > 0 ? NewFace(m_data, 1) : nullptr;
    return *face ? S_OK : S_FALSE;
  }
  HRESULT GetBodyType(LONG* kind) override {
    if (!kind) return E_POINTER;
    *kind = IsSolid(m_data->shape) ? kHostBodySolid : kHostBodySheet;
    return S_OK;
  }
  HRESULT GetName(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    if (m_data->name.empty()) return E_NOTIMPL;
    *name = qv::bstr_from_wstring(m_data->name);
    return S_OK;
  }
  HRESULT Copy(IHostModelerBody** copy) override {
    if (!copy) return E_POINTER;
    *copy = nullptr;
    return Guarded([&] {
      BRepBuilderAPI_Copy copied(m_data->shape);
      if (!copied.IsDone()) return E_FAIL;
      *copy = CreateModelerBody(copied.Shape(), m_data->modelSize);
      return *copy ? S_OK : E_FAIL;
    });
  }
  // Moves the body in place. The first nine values hold the images of the x, y and z axes, three
  // each, and t[9] to t[11] the shift; t[12] to t[15] are not read. A matrix with just a shift of
  // 5 along x has ones at 0, 4 and 8 and t[9] = 5.
  HRESULT ApplyTransform(const double t[16], int16_t* done) override {
    if (!t || !done) return E_POINTER;
    *done = 0;
    return Guarded([&] {
      gp_Trsf move;
      // SetValues takes the matrix row by row, while `t` holds it column by column, hence the
      // steps of three. It raises an exception for a singular matrix; the shape has not been
      // touched by then, and `done` stays 0.
      move.SetValues(t[0], t[3], t[6], t[9], t[1], t[4], t[7], t[10], t[2], t[5], t[8], t[11]);
      // Moved changes the shape's location and leaves the geometry shared and unchanged, so other
      // bodies made of the same shape stay where they are.
      m_data->shape = m_data->shape.Moved(TopLoc_Location(move));
      // The old map holds faces at the old place and must be refilled. The topology is the same,
      // so the faces come back in the same order, and both the tags and the indexes in existing
      // face objects still fit.
      m_data->faces.Clear();
      TopExp::MapShapes(m_data->shape, TopAbs_FACE, m_data->faces);
      *done = 1;
      return S_OK;
    });
  }
  HRESULT EnumFaces(IHostFaceEnum** faces) override {
    if (!faces) return E_POINTER;
    std::vector<IHostModelerFace*> list;
    // The face objects are created for the enumerator, which owns their references from here on.
    for (int i = 1; i <= m_data->faces.Extent(); ++i) list.push_back(NewFace(m_data, i));
    *faces = new CFaceEnum(std::move(list));
    return S_OK;
  }
  HRESULT GetBodyBox(double box[6]) override {
    if (!box) return E_POINTER;
    return Guarded([&] {
      BoxOf(m_data->shape, box);
      return S_OK;
    });
  }
  HRESULT GetMassProperties(double density, double values[12]) override {
    if (!values) return E_POINTER;
    return Guarded([&] { return MassProperties(density, values); });
  }
  HRESULT Operations(LONG code, IHostModelerBody* tool, LONG* error, IHostBodyEnum** pieces) override {
    if (!error || !pieces) return E_POINTER;
    *pieces = nullptr;
    *error = 1;
    if (code != kHostBooleanIntersect && code != kHostBooleanSubtract) return E_INVALIDARG;
    // The tool must be a body of this modeler, because its kernel shape is read directly. Null and
    // foreign objects give E_INVALIDARG.
    const CModelerBody* other = Of(tool);
    if (!other) return E_INVALIDARG;
    return Guarded([&] { return Boolean(code, other->Data(), error, pieces); });
  }
  HRESULT GetEdgeCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(RealEdges(m_data->shape).size());
    return S_OK;
  }
  HRESULT GetEdges(LONG count, IHostEdge** edges) override {
    return EdgesInto(RealEdges(m_data->shape), count, edges);
  }
  // Passes ModelerFaceShapeOf along so that the tessellation, which is handed a bare shape, can
  // find the kernel face behind a face object.
  HRESULT CreateTessellation(IHostBodyTessellation** tessellation) override {
    if (!tessellation) return E_POINTER;
    *tessellation = nullptr;
    return NewHostTessellation(m_data->shape, ModelerFaceShapeOf, tessellation);
  }

 private:
  // Fills centre of mass (0 to 2), volume (3), area (4), mass (5) and the moments xx, yy, zz, xy,
  // yz, zx (6 to 11). For a sheet the volume is 0 and the centre, mass and moments come from the
  // area, with `density` meaning mass per area. A solid of volume 3 at density 2 has mass 6.
  HRESULT MassProperties(double density, double values[12]) const {
    GProp_GProps volume, surface;
    BRepGProp::SurfaceProperties(m_data->shape, surface);
    const bool solid = IsSolid(m_data->shape);
    if (solid) BRepGProp::VolumeProperties(m_data->shape, volume);
    const GProp_GProps& mass = solid ? volume : surface;
    Put(values, mass.CentreOfMass().XYZ());
    values[3] = solid ? volume.Mass() : 0.0;
    values[4] = surface.Mass();
    values[5] = mass.Mass() * density;
    const gp_Mat inertia = mass.MatrixOfInertia();
    const double moments[6] = {inertia(1, 1), inertia(2, 2), inertia(3, 3),
                               inertia(1, 2), inertia(2, 3), inertia(3, 1)};
    for (int i = 0; i < 6; ++i) values[6 + i] = moments[i] * density;
    return S_OK;
  }
  // The fuzzy value follows the larger model size of the two bodies, or,
  // when neither knows its model, the diagonal of their common box.
  HRESULT Boolean(LONG code, const SBodyData& tool, LONG* error, IHostBodyEnum** out) const {
    // A size of 0 means unknown and loses against a known one. Two unknown bodies fall back to the
    // diagonal of their common box, and 1.0 keeps the fuzzy value above zero when that box is
    // empty too. A size of 2 gives a fuzzy value of 2e-9.
    double modelSize = std::max(m_data->modelSize, tool.modelSize);
    if (!(modelSize > 0.0)) {
      Bnd_Box both;
      BRepBndLib::Add(m_data->shape, both);
      BRepBndLib::Add(tool.shape, both);
      modelSize = both.IsVoid() ? 1.0 : std::sqrt(both.SquareExtent());
    }
    std::unique_ptr<BRepAlgoAPI_BooleanOperation> operation;
    if (code == kHostBooleanIntersect) operation = std::make_unique<BRepAlgoAPI_Common>();
    else operation = std::make_unique<BRepAlgoAPI_Cut>();
    TopTools_ListOfShape arguments, tools;
    // This body is the argument and the other the tool. For a subtraction the order matters: the
    // tool is taken away from this body.
    arguments.Append(m_data->shape);
    tools.Append(tool.shape);
    operation->SetArguments(arguments);
    operation->SetTools(tools);
    operation->SetRunParallel(Standard_False);
    // The shapes are shared with live body and face objects, so the operation must not alter the
    // tolerances of its inputs. In this mode it works on copies where it needs changes.
    operation->SetNonDestructive(Standard_True);
    operation->SetFuzzyValue(1e-9 * modelSize);
    operation->Build();
    if (operation->HasErrors() || !operation->IsDone()) return E_FAIL;
    std::vector<IHostModelerBody*> bodies;
    // A result without pieces, such as the intersection of two bodies that lie apart, is a success
    // with an empty enumeration. The pieces inherit the size used here, so a chain of booleans
    // keeps one fuzzy value.
    for (const TopoDS_Shape& piece : Pieces(operation->Shape()))
      bodies.push_back(CreateModelerBody(piece, modelSize));
    *out = new CBodyEnum(std::move(bodies));
    *error = 0;
    return S_OK;
  }

  std::shared_ptr<SBodyData> m_data;
};

IHostModelerBody* NewBody(const std::shared_ptr<SBodyData>& data) {
  return new CModelerBody(data);
}

// ---------------------------------------------------------------- the modeler

// A unit direction perpendicular to `axis`: global x made perpendicular,
// or global y when x lies along the axis.
gp_Dir BaseDirection(const gp_Dir& axis) {
  gp_Vec x(1, 0, 0);
  // Takes the part of x along the axis away. For the axis (0.6, 0, 0.8) the dot product is 0.6,
  // which leaves (0.64, 0, -0.48) and, made a unit vector, (0.8, 0, -0.6).
  gp_Vec base = x - gp_Vec(axis) * x.Dot(gp_Vec(axis));
  // Close to the x axis almost nothing is left, and making it a unit vector would amplify rounding
  // or raise an exception. Global y is then nearly perpendicular to the axis and gives a sound
  // base.
  if (base.Magnitude() < 1e-6) {
    const gp_Vec y(0, 1, 0);
    base = y - gp_Vec(axis) * y.Dot(gp_Vec(axis));
  }
  return gp_Dir(base);
}

// A stream may report success after moving fewer bytes than asked. Here and in ReadAll that
// becomes E_FAIL, so callers have one result to test.
HRESULT WriteAll(IStream* stream, const void* data, ULONG bytes) {
  ULONG done = 0;
  const HRESULT hr = stream->Write(data, bytes, &done);
  return FAILED(hr) ? hr : (done == bytes ? S_OK : E_FAIL);
}

HRESULT ReadAll(IStream* stream, void* data, ULONG bytes) {
  ULONG done = 0;
  const HRESULT hr = stream->Read(data, bytes, &done);
  return FAILED(hr) ? hr : (done == bytes ? S_OK : E_FAIL);
}

class CHostModeler final : public ComObject<IHostModeler> {
 public:
  explicit CHostModeler(double modelSize) : m_modelSize(modelSize > 0.0 ? modelSize : 0.0) {}

  // The record holds a point, an axis direction and width, length and height. The point is the
  // centre of the base, not of the block: the height rises from it along the axis. The axis may
  // have another length than 1.
  HRESULT CreateBox(const double values[9], IHostModelerBody** body) override {
    if (!values || !body) return E_POINTER;
    *body = nullptr;
    const gp_Vec axis(values[3], values[4], values[5]);
    const double width = values[6], length = values[7], height = values[8];
    if (axis.Magnitude() <= 0.0 || !(width > 0.0) || !(length > 0.0) || !(height > 0.0)) return E_INVALIDARG;
    return Guarded([&] {
      const gp_Dir z(axis);
      const gp_Dir x = BaseDirection(z);
      const gp_Dir y = z.Crossed(x);
      // Moves from the base centre to the corner that the kernel starts at. For the origin, axis z
      // and sizes 2, 4, 6 the corner is (-1, -2, 0), and the block spans x -1 to 1, y -2 to 2, z 0
      // to 6.
      const gp_Pnt corner = gp_Pnt(values[0], values[1], values[2])
                                .Translated(-gp_Vec(x) * (width / 2) - gp_Vec(y) * (length / 2));
      BRepPrimAPI_MakeBox box(gp_Ax2(corner, z, x), width, length, height);
      box.Build();
      if (!box.IsDone()) return E_FAIL;
      *body = CreateModelerBody(box.Shape(), m_modelSize);
      return S_OK;
    });
  }
  HRESULT CreatePlanarSheet(const double origin[3], const double normal[3], const double box[6],
                            IHostModelerBody** sheet) override {
    if (!origin || !normal || !box || !sheet) return E_POINTER;
    *sheet = nullptr;
    const gp_Vec n(normal[0], normal[1], normal[2]);
    // The box must have a positive size along x, y and z, since a flat one could not be built as a
    // solid for clipping. The negated comparisons refuse NaN as well.
    if (n.Magnitude() <= 0.0 || !(box[3] > box[0]) || !(box[4] > box[1]) || !(box[5] > box[2]))
      return E_INVALIDARG;
    return Guarded([&] { return Sheet(gp_Pln(gp_Pnt(origin[0], origin[1], origin[2]), gp_Dir(n)), box, sheet); });
  }
  HRESULT RestoreBody(IStream* stream, IHostModelerBody** body) override {
    if (!stream || !body) return E_POINTER;
    *body = nullptr;
    uint32_t bytes = 0;
    HRESULT hr = ReadAll(stream, &bytes, sizeof bytes);
    if (FAILED(hr)) return hr;
    // The length is checked before memory is taken for it, so a damaged prefix cannot ask for more
    // than 2^30 bytes. Zero is refused because no shape can be read from it.
    if (bytes == 0 || bytes > (1u << 30)) return E_FAIL;
    std::string text(bytes, '\0');
    hr = ReadAll(stream, text.data(), bytes);
    if (FAILED(hr)) return hr;
    return Guarded([&] {
      std::istringstream in(text);
      TopoDS_Shape shape;
      BRep_Builder builder;
      BRepTools::Read(shape, in, builder);
      // The reader reports unusable text by leaving the shape null, so this test decides whether
      // the call succeeded.
      if (shape.IsNull()) return E_FAIL;
      *body = CreateModelerBody(shape, m_modelSize);
      return S_OK;
    });
  }
  // Writes a 4-byte length and then the shape as BREP text, the form RestoreBody reads. Face tags,
  // name and model size are not part of it.
  HRESULT SaveBody(IHostModelerBody* body, IStream* stream) override {
    if (!body || !stream) return E_POINTER;
    TopoDS_Shape shape;
    if (!ModelerBodyShapeOf(body, &shape)) return E_INVALIDARG;
    std::string text;
    // The text is made under the lock, but the stream is written after it is released, so a slow
    // stream does not hold up other modelling calls.
    const HRESULT written = Guarded([&] {
      std::ostringstream out;
      BRepTools::Write(shape, out);
      text = out.str();
      return S_OK;
    });
    if (FAILED(written)) return written;
    const uint32_t bytes = static_cast<uint32_t>(text.size());
    const HRESULT hr = WriteAll(stream, &bytes, sizeof bytes);
    return FAILED(hr) ? hr : WriteAll(stream, text.data(), bytes);
  }

 private:
  HRESULT Sheet(const gp_Pln& plane, const double box[6], IHostModelerBody** sheet) const {
    const gp_Pnt lo(box[0], box[1], box[2]), hi(box[3], box[4], box[5]);
    const double extent = lo.Distance(hi);
    double uc = 0, vc = 0;
    // The plane's origin may lie far from the box, so the face is centred on the box centre's
    // projection onto the plane. Half a diagonal around it would cover the box; the full diagonal
    // leaves room. A box of 3 x 4 x 12 has the diagonal 13 and gets a face 26 wide each way.
    ElSLib::Parameters(plane, gp_Pnt((lo.XYZ() + hi.XYZ()) / 2), uc, vc);
    BRepBuilderAPI_MakeFace face(plane, uc - extent, uc + extent, vc - extent, vc + extent);
    if (!face.IsDone()) return E_FAIL;
    BRepPrimAPI_MakeBox solid(lo, hi);
    solid.Build();
    if (!solid.IsDone()) return E_FAIL;
    TopTools_ListOfShape arguments, tools;
    arguments.Append(face.Face());
    tools.Append(solid.Shape());
    BRepAlgoAPI_Common common;
    common.SetArguments(arguments);
    common.SetTools(tools);
    common.SetRunParallel(Standard_False);
    common.SetNonDestructive(Standard_True);
    common.SetFuzzyValue(1e-9 * (m_modelSize > 0.0 ? m_modelSize : extent));
    common.Build();
    if (common.HasErrors() || !common.IsDone()) return E_FAIL;
    // A plane that misses the box is no error: the call answers S_FALSE and the sheet stays null,
    // so a caller has to test the pointer and not just for failure.
    if (!TopExp_Explorer(common.Shape(), TopAbs_FACE).More()) return S_FALSE;
    *sheet = CreateModelerBody(common.Shape(), m_modelSize);
    return S_OK;
  }

  double m_modelSize;
};

}  // namespace

std::recursive_mutex& ModelerLock() {
  // Created at the first call, which the language makes safe between threads, so it is ready even
  // for static objects of other source files.
  static std::recursive_mutex lock;
  return lock;
}

IHostModeler* CreateHostModeler(double modelSize) {
  return new CHostModeler(modelSize);
}

// An edge shared by two faces is listed once: a box gives 12 edges, not 24. The order is the same
// for the same shape, so a count followed by a list agrees.
std::vector<TopoDS_Edge> ModelerEdgesOf(const TopoDS_Shape& shape) {
  TopTools_IndexedMapOfShape map;
  TopExp::MapShapes(shape, TopAbs_EDGE, map);
  std::vector<TopoDS_Edge> edges;
  for (int i = 1; i <= map.Extent(); ++i) {
    const TopoDS_Edge& edge = TopoDS::Edge(map(i));
    // Degenerated edges, such as the pole of a sphere or the tip of a cone, are points without a
    // 3D curve. An edge object made of one could not answer for length, ends or tessellation.
    if (!BRep_Tool::Degenerated(edge)) edges.push_back(edge);
  }
  return edges;
}

IHostEdge* CreateModelerEdge(const TopoDS_Edge& edge) { return new CHostEdge(edge); }

IHostModelerBody* CreateModelerBody(const TopoDS_Shape& shape, double modelSize,
                                    std::shared_ptr<std::vector<int32_t>> faceTags, const std::wstring& name) {
  // A null shape gives a null body, which Copy and CreateSheetBody turn into E_FAIL.
  if (shape.IsNull()) return nullptr;
  std::shared_ptr<SBodyData> data = NewBodyData(shape, modelSize, std::move(faceTags));
  // The name is set before the body object exists. It decides both whether GetName answers and
  // whether the object offers an appearance.
  data->name = name;
  return NewBody(std::move(data));
}

// Gives the shape at its present location, sharing the geometry with the body. A later
// ApplyTransform replaces the body's shape and leaves the one returned here where it was.
bool ModelerBodyShapeOf(IUnknown* body, TopoDS_Shape* shape) {
  const CModelerBody* object = CModelerBody::Of(body);
  if (!object || !shape) return false;
  *shape = object->Data().shape;
  return true;
}

// The face counterpart of ModelerBodyShapeOf. The tag query comes last in the test, after the null
// checks, and the cast back goes through the interface type that CModelerFace stored.
bool ModelerFaceShapeOf(IUnknown* face, TopoDS_Face* shape) {
  void* object = nullptr;
  if (!face || !shape || FAILED(face->QueryInterface(IID_ModelerFaceTag, &object)) || !object) return false;
  *shape = static_cast<CModelerFace*>(static_cast<IHostModelerFace*>(object))->Face();
  return true;
}

}  // namespace qvhost
