// Faces and surfaces of the stand-in host. Every method catches the
// kernel's exceptions and answers E_FAIL: no exception leaves a host call.
#include "host/cad/host_face.h"
#include "host/cad/host_entities.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <BRepAdaptor_Surface.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepExtrema_DistShapeShape.hxx>
#include <BRepLProp_SLProps.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <Extrema_ExtPS.hxx>
#include <GeomAdaptor_Surface.hxx>
#include <Geom_Surface.hxx>
#include <Standard_Failure.hxx>
#include <gp_Cone.hxx>
#include <gp_Cylinder.hxx>
#include <gp_Pln.hxx>
#include <gp_Sphere.hxx>

#include "host/cad/com_object.h"

namespace qvhost {

namespace {

// Tag that lets FaceIndexOf recognise the host's own face objects.
// {3E0C2D7A-5B61-4F0E-9D1C-7A2B8E4F6C10}
constexpr IID IID_HostFaceTag = {0x3E0C2D7A, 0x5B61, 0x4F0E, {0x9D, 0x1C, 0x7A, 0x2B, 0x8E, 0x4F, 0x6C, 0x10}};

// Tolerance of "a point lies on the surface" for the direct (u, v)
// evaluation, relative to the face's size.
constexpr double kOnSurfaceRelative = 1e-3;

// The diagonal of the face's bounding box, the length that relative tolerances are scaled by: a
// box of 3 by 4 by 12 gives about 13. An empty box gives 1.0, so a tolerance built on the size
// never shrinks to zero.
double FaceSize(const TopoDS_Face& face) {
  Bnd_Box box;
  BRepBndLib::Add(face, box, false);
  if (box.IsVoid()) return 1.0;
  return std::sqrt(box.SquareExtent());
}

// Nearest point of the unbounded surface, starting near the face's
// parameter box. Returns false when the projection fails.
bool Project(const BRepAdaptor_Surface& surface, const gp_Pnt& p, double* u, double* v, gp_Pnt* onSurface) {
  // The kernel returns extrema of the distance, which can be farthest points as well as nearest
  // ones, so the smallest squared distance is picked by hand. Its solutions count from 1: squared
  // distances 9, 4, 25 give best = 2. When there is no solution the outputs stay untouched.
  Extrema_ExtPS extrema(p, surface, 1e-10, 1e-10);
  if (!extrema.IsDone() || extrema.NbExt() == 0) return false;
  int best = 1;
  for (int i = 2; i <= extrema.NbExt(); ++i)
    if (extrema.SquareDistance(i) < extrema.SquareDistance(best)) best = i;
  extrema.Point(best).Parameter(*u, *v);
  *onSurface = extrema.Point(best).Value();
  return true;
}

// Turns the kernel's surface type into the host's code. Types outside the list share 4011, which
// SurfaceTypeOf also returns when the kernel throws.
int32_t TypeCode(GeomAbs_SurfaceType type) {
  switch (type) {
    case GeomAbs_Plane: return QV_SURFACE_PLANE;
    case GeomAbs_Cylinder: return QV_SURFACE_CYLINDER;
    case GeomAbs_Cone: return QV_SURFACE_CONE;
    case GeomAbs_Sphere: return QV_SURFACE_SPHERE;
    case GeomAbs_Torus: return 4005;
    case GeomAbs_BezierSurface: return 4006;
    case GeomAbs_BSplineSurface: return 4007;
    case GeomAbs_SurfaceOfRevolution: return 4008;
    case GeomAbs_SurfaceOfExtrusion: return 4009;
    case GeomAbs_OffsetSurface: return 4010;
    default: return 4011;
  }
}

// A face object is an index into a shared model and a turned flag. It holds the model, so the face
// it looks up on each call stays alive. The flag changes GetReversed and what FaceShapeOf hands
// out; the points, boxes and parameters ignore it.
class CModelFace final : public ComObject<IModelFace> {
 public:
  CModelFace(std::shared_ptr<CHostModel> model, int32_t index, bool turned)
      : m_model(std::move(model)), m_index(index), m_turned(turned) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object && iid == IID_HostFaceTag) {
      *object = static_cast<IModelFace*>(this);  // not a reference: only FaceIndexOf asks, and reads at once
      return S_OK;
    }
    // The face as an entity of the document that has its model open (its
    // attribute instances live there).
    if (object && iid == IID_IHostEntity) return qv::host::EntityOfModelFace(m_model.get(), m_index, object);
    // A null object pointer also ends up here, because both tests above require a non-null one.
    return ComObject::QueryInterface(iid, object);
  }

  int32_t Index() const { return m_index; }
  bool Turned() const { return m_turned; }
  const TopoDS_Face& ShapeFace() const { return Face(); }

  // Measures against the trimmed face, so a point beyond its border lands on an edge or a vertex.
  // CQVSurface::GetClosestPointOn projects onto the surface instead and knows nothing of the
  // trimming.
  HRESULT GetClosestPoint(const double point[3], SFaceClosestPoint* result) override {
    if (!point || !result) return E_POINTER;
    try {
      // The distance tool compares two shapes, so the point is wrapped as a vertex and becomes
      // shape 1; the face is shape 2.
      TopoDS_Shape vertex = BRepBuilderAPI_MakeVertex(gp_Pnt(point[0], point[1], point[2])).Shape();
      BRepExtrema_DistShapeShape extrema(vertex, Face());
      // Several points may be equally near; the first solution is the one used.
      if (!extrema.IsDone() || extrema.NbSolution() < 1) return E_FAIL;
      gp_Pnt p = extrema.PointOnShape2(1);
      double u = 0.0, v = 0.0;
      // The kernel has face parameters for a solution only when it lies in the face's interior.
      // Status 0 marks that case and 1 marks a solution on the border.
      if (extrema.SupportTypeShape2(1) == BRepExtrema_IsInFace) {
        extrema.ParOnFaceS2(1, u, v);
        result->status = 0;
      } else {
        // on an edge or a vertex: the surface parameters of that point
        BRepAdaptor_Surface surface(Face());
        gp_Pnt onSurface;
        // The projection supplies only u and v; the point reported below remains the one found on
        // the edge or vertex. If the projection fails, the caller's result has not been written to
        // yet.
        if (!Project(surface, p, &u, &v, &onSurface)) return E_FAIL;
        result->status = 1;
      }
      result->point[0] = p.X();
      result->point[1] = p.Y();
      result->point[2] = p.Z();
      result->u = u;
      result->v = v;
      return S_OK;
    } catch (const Standard_Failure&) {
      return E_FAIL;
    }
  }

  // The two reversals cancel out: a REVERSED face that is turned answers 0, and a FORWARD face
  // that is turned answers 1.
  HRESULT GetReversed(int16_t* flag) override {
    if (!flag) return E_POINTER;
    *flag = (Face().Orientation() == TopAbs_REVERSED) != m_turned ? 1 : 0;
    return S_OK;
  }

  HRESULT GetBox(SFaceBox* box) override {
    if (!box) return E_POINTER;
    try {
      Bnd_Box b;
      // The optimal box is fitted to the exact geometry, without triangulation and without the
      // shape's tolerances. FaceSize takes the cheaper, looser box because it needs only a scale.
      BRepBndLib::AddOptimal(Face(), b, false, false);
      if (b.IsVoid()) return E_FAIL;
      b.Get(box->min[0], box->min[1], box->min[2], box->max[0], box->max[1], box->max[2]);
      return S_OK;
    } catch (const Standard_Failure&) {
      return E_FAIL;
    }
  }

  // Each call makes a new surface object, whose reference goes to the caller. CreateSurface
  // answers null when the kernel throws, and that becomes E_FAIL here.
  HRESULT GetSurface(IQVSurface** surface) override {
    if (!surface) return E_POINTER;
    *surface = CreateSurface(m_model, m_index);
    return *surface ? S_OK : E_FAIL;
  }

  // The parameter box of the face itself, not of the whole surface. GetSurfaceData differs in a
  // periodic direction, where it reports a full period.
  HRESULT GetUVRange(SFaceUVRange* range) override {
    if (!range) return E_POINTER;
    try {
      BRepTools::UVBounds(Face(), range->uMin, range->uMax, range->vMin, range->vMax);
      return S_OK;
    } catch (const Standard_Failure&) {
      return E_FAIL;
    }
  }

  HRESULT GetId(int32_t* id) override {
    if (!id) return E_POINTER;
    *id = m_model->FaceAt(m_index).id;
    return S_OK;
  }

 private:
  // Returns a reference into the model, valid as long as m_model is held. The index was checked by
  // CreateModelFace.
  const TopoDS_Face& Face() const { return m_model->FaceAt(m_index).face; }

  std::shared_ptr<CHostModel> m_model;
  int32_t m_index;
  bool m_turned;
};

// The surface under one face. The adaptor, the parameter box and the size are worked out once in
// the constructor, and the methods then only read them. Its normals and curvatures follow the
// surface's own parametrisation, whatever the orientation of the face.
class CQVSurface final : public ComObject<IQVSurface> {
 public:
  // The initialisers after m_model read the member, because the parameter has already been moved
  // from. The kernel may throw in here, which is why CreateSurface wraps the construction in a try
  // block.
  CQVSurface(std::shared_ptr<CHostModel> model, int32_t index)
      : m_model(std::move(model)), m_face(m_model->FaceAt(index).face), m_surface(m_face) {
    BRepTools::UVBounds(m_face, m_uMin, m_uMax, m_vMin, m_vMax);
    m_size = FaceSize(m_face);
  }

  // Without derivatives the result is 6 values: point, then normal. With a nonzero flag it is 15:
  // point, first derivatives in u and v, three second-order terms, then the normal, which
  // therefore moves from slot 3 to slot 12.
  HRESULT Evaluate(double u, double v, int32_t derivatives, SSurfaceEvaluation* result) override {
    if (!result) return E_POINTER;
    try {
      // The normal needs first derivatives, so order 1 is the minimum; order 2 is computed only
      // when the second derivatives are going to be read.
      BRepLProp_SLProps props(m_surface, u, v, derivatives ? 2 : 1, 1e-12);
      gp_Dir normal;
      if (!NormalAt(props, u, v, &normal)) return E_FAIL;
      const gp_Pnt& p = props.Value();
      double* out = result->values;
      std::memset(result->values, 0, sizeof result->values);
      out[0] = p.X(), out[1] = p.Y(), out[2] = p.Z();
      if (!derivatives) {
        result->count = 6;
        out[3] = normal.X(), out[4] = normal.Y(), out[5] = normal.Z();
        return S_OK;
      }
      const gp_Vec& du = props.D1U();
      const gp_Vec& dv = props.D1V();
      gp_Vec n(normal);
      result->count = 15;
      out[3] = du.X(), out[4] = du.Y(), out[5] = du.Z();
      out[6] = dv.X(), out[7] = dv.Y(), out[8] = dv.Z();
      // Second derivatives are reduced to their components along the unit normal. On a cylinder of
      // radius 2 whose normal points outward, the second u derivative has length 2 and points to
      // the axis, so out[9] is -2 while out[10] and out[11] are 0.
      out[9] = props.D2U().Dot(n);
      out[10] = props.DUV().Dot(n);
      out[11] = props.D2V().Dot(n);
      out[12] = normal.X(), out[13] = normal.Y(), out[14] = normal.Z();
      return S_OK;
    } catch (const Standard_Failure&) {
      return E_FAIL;
    }
  }

  HRESULT GetUV(const double point[3], double* u, double* v) override {
    if (!point || !u || !v) return E_POINTER;
    try {
      gp_Pnt p(point[0], point[1], point[2]), onSurface;
      if (!Project(m_surface, p, u, v, &onSurface)) return E_FAIL;
      // The allowed distance grows with the face: a size of 200 accepts points up to 0.2 away. u
      // and v are already written when a point is rejected as too far, so the return code decides
      // whether they count.
      return p.Distance(onSurface) <= kOnSurfaceRelative * m_size ? S_OK : E_FAIL;
    } catch (const Standard_Failure&) {
      return E_FAIL;
    }
  }

  // The same projection as GetUV but with no limit on the distance. The result is x, y, z, u, v in
  // that order.
  HRESULT GetClosestPointOn(const double point[3], double result[5]) override {
    if (!point || !result) return E_POINTER;
    try {
      double u, v;
      gp_Pnt onSurface;
      if (!Project(m_surface, gp_Pnt(point[0], point[1], point[2]), &u, &v, &onSurface)) return E_FAIL;
      result[0] = onSurface.X(), result[1] = onSurface.Y(), result[2] = onSurface.Z();
      result[3] = u, result[4] = v;
      return S_OK;
    } catch (const Standard_Failure&) {
      return E_FAIL;
    }
  }

  HRESULT GetType(int32_t* type) override {
    if (!type) return E_POINTER;
    *type = TypeCode(m_surface.GetType());
    return S_OK;
  }

  HRESULT GetSurfaceData(SSurfaceData* data) override {
    if (!data) return E_POINTER;
    try {
      std::memset(data->values, 0, sizeof data->values);
      // A periodic direction is reported as one full period from the adaptor's first parameter,
      // even if the face covers less. With a first u of 1 and a period of 2*pi the range is 1 to
      // about 7.283. Other directions give the face's own box.
      const bool uPeriodic = m_surface.IsUPeriodic(), vPeriodic = m_surface.IsVPeriodic();
      data->values[0] = uPeriodic ? m_surface.FirstUParameter() : m_uMin;
      data->values[1] = uPeriodic ? m_surface.FirstUParameter() + m_surface.UPeriod() : m_uMax;
      data->values[2] = vPeriodic ? m_surface.FirstVParameter() : m_vMin;
      data->values[3] = vPeriodic ? m_surface.FirstVParameter() + m_surface.VPeriod() : m_vMax;
      // sides: u start, u end, v start, v end
      const bool degenerate[4] = {SideIsPoint(true, m_uMin), SideIsPoint(true, m_uMax), SideIsPoint(false, m_vMin),
                                  SideIsPoint(false, m_vMax)};
      for (int k = 0; k < 4; ++k) SetSurfaceCode(*data, 4, k, degenerate[k] ? QV_SIDE_DEGENERATE : 0);
      SetSurfaceCode(*data, 6, 0, uPeriodic ? QV_DIRECTION_PERIODIC : 0);
      SetSurfaceCode(*data, 8, 0, vPeriodic ? QV_DIRECTION_PERIODIC : 0);
      int32_t counts[2] = {1, 1};
      // Two 32-bit integers fill the eight bytes of one double slot. They are copied as bytes,
      // since an assignment would convert them to a floating-point number.
      std::memcpy(&data->values[10], counts, sizeof counts);
      return S_OK;
    } catch (const Standard_Failure&) {
      return E_FAIL;
    }
  }

  HRESULT GetCurvature(const double point[3], SSurfaceCurvature* result) override {
    if (!point || !result) return E_POINTER;
    try {
      double u, v;
      gp_Pnt onSurface;
      if (!Project(m_surface, gp_Pnt(point[0], point[1], point[2]), &u, &v, &onSurface)) return E_FAIL;
      // Curvature depends on second derivatives, hence order 2.
      BRepLProp_SLProps props(m_surface, u, v, 2, 1e-12);
      if (!props.IsCurvatureDefined()) {
        // at a pole the derivatives vanish: the curvature is the limit from
        // just inside the parameter box
        const double du = 1e-6 * (m_uMax - m_uMin), dv = 1e-6 * (m_vMax - m_vMin);
        // Both parameters are held a millionth of the span away from the box's sides. For v from
        // -pi/2 to pi/2, a pole at pi/2 is read about 3.1e-6 below it. The same props object is
        // moved, so the curvatures and directions that follow all belong to the new place.
        props.SetParameters(std::clamp(u, m_uMin + du, m_uMax - du), std::clamp(v, m_vMin + dv, m_vMax - dv));
        if (!props.IsCurvatureDefined()) return E_FAIL;
      }
      // The kernel counts a curvature positive where the surface bends
      // towards its normal; the host's convention is the opposite (a sphere
      // with outward normal has +1/R).
      double k1 = -props.MinCurvature(), k2 = -props.MaxCurvature();
      // Negation swaps the order, so k1 is never less than k2. An outward cylinder of radius 2 has
      // kernel curvatures -0.5 and 0, which gives k1 = 0.5 and k2 = 0.
      gp_Dir d1;
      // At an umbilic point, as everywhere on a sphere, the curvature is equal in all directions
      // and no principal direction stands out. The u tangent serves as one.
      if (props.IsUmbilic()) {
        d1 = gp_Dir(props.D1U());
      } else {
        gp_Dir maxDirection, minDirection;
        props.CurvatureDirections(maxDirection, minDirection);
        // k1 was made from the kernel's minimum curvature, so its direction is the minimum one.
        d1 = minDirection;
      }
      // Direction, k1 and k2 are stored twice, in slots 0 to 4 and 6 to 10, with the mean
      // curvature between them in slot 5.
      double* out = result->values;
      out[0] = out[6] = d1.X();
      out[1] = out[7] = d1.Y();
      out[2] = out[8] = d1.Z();
      out[3] = out[9] = k1;
      out[4] = out[10] = k2;
      out[5] = 0.5 * (k1 + k2);
      return S_OK;
    } catch (const Standard_Failure&) {
      return E_FAIL;
    }
  }

  // The layout depends on the type, and count tells how many slots are in use. A plane stores its
  // direction before its location, while a cylinder and a cone store the location first. A sphere
  // has only a centre and a radius.
  HRESULT GetAnalyticDefinition(SAnalyticSurface* definition) override {
    if (!definition) return E_POINTER;
    try {
      double* out = definition->values;
      std::memset(definition->values, 0, sizeof definition->values);
      auto put3 = [](double* at, const gp_XYZ& xyz) { at[0] = xyz.X(), at[1] = xyz.Y(), at[2] = xyz.Z(); };
      switch (m_surface.GetType()) {
        case GeomAbs_Plane: {
          gp_Pln plane = m_surface.Plane();
          put3(out, plane.Axis().Direction().XYZ());
          put3(out + 3, plane.Location().XYZ());
          definition->count = 6;
          return S_OK;
        }
        case GeomAbs_Cylinder: {
          gp_Cylinder c = m_surface.Cylinder();
          put3(out, c.Location().XYZ());
          put3(out + 3, c.Axis().Direction().XYZ());
          out[6] = c.Radius();
          definition->count = 7;
          return S_OK;
        }
        case GeomAbs_Cone: {
          gp_Cone c = m_surface.Cone();
          put3(out, c.Location().XYZ());
          put3(out + 3, c.Axis().Direction().XYZ());
          // The reference radius is the cone's radius at the location stored above, and the half
          // angle that follows is in radians. The two belong together with that location.
          out[6] = c.RefRadius();
          out[7] = c.SemiAngle();
          definition->count = 8;
          return S_OK;
        }
        case GeomAbs_Sphere: {
          gp_Sphere s = m_surface.Sphere();
          put3(out, s.Location().XYZ());
          out[3] = s.Radius();
          definition->count = 4;
          return S_OK;
        }
        // Other surface types leave the values zeroed and the count 0 along with the failure.
        default:
          definition->count = 0;
          return E_FAIL;
      }
    } catch (const Standard_Failure&) {
      return E_FAIL;
    }
  }

 private:
  // The unit normal of the surface (not of the face); at a pole the kernel
  // has no normal from the first derivatives, so it is taken a little inside
  // the parameter box.
  bool NormalAt(BRepLProp_SLProps& props, double u, double v, gp_Dir* normal) const {
    if (props.IsNormalDefined()) {
      *normal = props.Normal();
      return true;
    }
    // The step is one ten-millionth of each span. A second props object is used so that the
    // caller's own stays at (u, v): Evaluate still reads its point and derivatives there and
    // borrows only the normal from nearby.
    const double du = 1e-7 * (m_uMax - m_uMin), dv = 1e-7 * (m_vMax - m_vMin);
    BRepLProp_SLProps nearby(m_surface, std::clamp(u, m_uMin + du, m_uMax - du), std::clamp(v, m_vMin + dv, m_vMax - dv),
                             1, 1e-12);
    if (!nearby.IsNormalDefined()) return false;
    *normal = nearby.Normal();
    return true;
  }

  // True when the side u = value (or v = value) of the face's box maps to
  // one point.
  bool SideIsPoint(bool uSide, double value) const {
    gp_Pnt first;
    // Five evenly spaced samples are compared with the first. The inner ones matter on a closed
    // side: a full circle starts and ends at the same point, but its sample at t = 0.25 lies
    // elsewhere and gives false. For a size of 100 the tolerance is 1e-7.
    for (int k = 0; k <= 4; ++k) {
      double t = k / 4.0;
      gp_Pnt p = uSide ? m_surface.Value(value, m_vMin + t * (m_vMax - m_vMin))
                       : m_surface.Value(m_uMin + t * (m_uMax - m_uMin), value);
      if (k == 0)
        first = p;
      else if (p.Distance(first) > 1e-9 * m_size)
        return false;
    }
    return true;
  }

  // Members are initialised in this order: the face is taken from the model, and the adaptor is
  // then built on the face. Reordering them would read members that are not yet constructed.
  std::shared_ptr<CHostModel> m_model;
  TopoDS_Face m_face;
  BRepAdaptor_Surface m_surface;
  double m_uMin = 0, m_uMax = 0, m_vMin = 0, m_vMax = 0;
  double m_size = 1.0;
};

}  // namespace

// The range check is made here because CModelFace uses its index without testing it again.
IModelFace* CreateModelFace(const std::shared_ptr<CHostModel>& model, int32_t index, bool turned) {
  if (!model || index < 0 || index >= model->FaceCount()) return nullptr;
  return new CModelFace(model, index, turned);
}

IQVSurface* CreateSurface(const std::shared_ptr<CHostModel>& model, int32_t index) {
  if (!model || index < 0 || index >= model->FaceCount()) return nullptr;
  try {
    return new CQVSurface(model, index);
  } catch (const Standard_Failure&) {
    return nullptr;
  }
}

int32_t FaceIndexOf(IUnknown* face) {
  if (!face) return -1;
  void* object = nullptr;
  // The tag answers a plain pointer without adding a reference, so it must not be released and is
  // good only while the caller holds the face. Another object's refusal gives -1.
  if (face->QueryInterface(IID_HostFaceTag, &object) != S_OK || !object) return -1;
  // The void pointer was stored as an IModelFace, so it must be cast back to exactly that type
  // before going down to the class.
  return static_cast<CModelFace*>(static_cast<IModelFace*>(object))->Index();
}

bool FaceIsTurned(IUnknown* face) {
  // This first query proves that the object is one of the host's, so the second one needs no check
  // of its own.
  if (FaceIndexOf(face) < 0) return false;
  void* object = nullptr;
  face->QueryInterface(IID_HostFaceTag, &object);
  return static_cast<CModelFace*>(static_cast<IModelFace*>(object))->Turned();
}

bool FaceShapeOf(IUnknown* face, TopoDS_Face* shape) {
  if (!shape || FaceIndexOf(face) < 0) return false;
  void* object = nullptr;
  face->QueryInterface(IID_HostFaceTag, &object);
  const auto* host = static_cast<CModelFace*>(static_cast<IModelFace*>(object));
  *shape = host->ShapeFace();
  // The caller's shape is a copy of the handle, so reversing it flips the orientation there and
  // leaves the model's face as it was.
  if (host->Turned()) shape->Reverse();
  return true;
}

// Needs only an adaptor, so no surface object is created to learn the type.
int32_t SurfaceTypeOf(const CHostModel& model, int32_t index) {
  try {
    BRepAdaptor_Surface surface(model.FaceAt(index).face);
    return TypeCode(surface.GetType());
  } catch (const Standard_Failure&) {
    return 4011;
  }
}

}  // namespace qvhost
