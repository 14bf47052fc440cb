// The host's modelling interfaces that the post-processor's plot geometry
// works with: bodies, faces, surfaces, edges and curves of the host's own
// modeler, the modeler that makes boxes and sheets, and the enumerations of
// bodies and faces. Methods carry the number of their slot in the host's
// method table where callers know them by number; nothing depends on the
// position. Every method returns S_OK on success; any other value is a
// failure unless stated.
//
// Arrays: a box is minimum x, y, z, then maximum x, y, z. Outputs of
// interface type carry one reference for the caller.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/stream.h"
#include "platform/com/unknwn.h"

struct IHostModelerBody;
struct IHostModelerFace;
struct IHostSurface;
struct IHostEdge;
struct IHostCurve;
struct IHostBodyTessellation;  // hostapi/IHostTessellation.h

// {3A075BFD-9962-4431-8321-7AF4903C55AD}
inline constexpr IID IID_IHostModelerBody = {0x3A075BFD, 0x9962, 0x4431,
                                             {0x83, 0x21, 0x7A, 0xF4, 0x90, 0x3C, 0x55, 0xAD}};
// {51F362EF-E555-435F-BEC4-4D5461F5EDBD}
inline constexpr IID IID_IHostModelerFace = {0x51F362EF, 0xE555, 0x435F,
                                             {0xBE, 0xC4, 0x4D, 0x54, 0x61, 0xF5, 0xED, 0xBD}};
// {83A33D40-27C5-11CE-BFD4-00400513BB57}
inline constexpr IID IID_IHostSurface = {0x83A33D40, 0x27C5, 0x11CE,
                                         {0xBF, 0xD4, 0x00, 0x40, 0x05, 0x13, 0xBB, 0x57}};
// {96831686-9217-4210-A603-1BB0F2A589A6}
inline constexpr IID IID_IHostEdge = {0x96831686, 0x9217, 0x4210,
                                      {0xA6, 0x03, 0x1B, 0xB0, 0xF2, 0xA5, 0x89, 0xA6}};
// {90AB7CAE-A2EF-4F76-8588-A5F5E57D209B}
inline constexpr IID IID_IHostCurve = {0x90AB7CAE, 0xA2EF, 0x4F76,
                                       {0x85, 0x88, 0xA5, 0xF5, 0xE5, 0x7D, 0x20, 0x9B}};
// {7F7C8773-81D3-4176-A9BD-17EFFAFCA2B8}
inline constexpr IID IID_IHostModeler = {0x7F7C8773, 0x81D3, 0x4176,
                                         {0xA9, 0xBD, 0x17, 0xEF, 0xFA, 0xFC, 0xA2, 0xB8}};
// {EC4502E2-52A3-46F9-8474-F6EBCBC9AB22}
inline constexpr IID IID_IHostBodyEnum = {0xEC4502E2, 0x52A3, 0x46F9,
                                          {0x84, 0x74, 0xF6, 0xEB, 0xCB, 0xC9, 0xAB, 0x22}};
// {D04663D7-A3DE-4071-9BB0-178DE95DE9DD}
inline constexpr IID IID_IHostFaceEnum = {0xD04663D7, 0xA3DE, 0x4071,
                                          {0x9B, 0xB0, 0x17, 0x8D, 0xE9, 0x5D, 0xE9, 0xDD}};

// Boolean operation codes (body method 119).
inline constexpr LONG kHostBooleanIntersect = 15901;
inline constexpr LONG kHostBooleanSubtract = 15902;

// Surface kinds (surface method 15).
inline constexpr LONG kHostSurfacePlane = 4001;
inline constexpr LONG kHostSurfaceCylinder = 4002;
inline constexpr LONG kHostSurfaceCone = 4003;
inline constexpr LONG kHostSurfaceSphere = 4004;
inline constexpr LONG kHostSurfaceTorus = 4005;
inline constexpr LONG kHostSurfaceOther = 4099;

// Curve kinds (the curve record of edge method 31).
inline constexpr int32_t kHostCurveLine = 3001;
inline constexpr int32_t kHostCurveCircle = 3002;
inline constexpr int32_t kHostCurveEllipse = 3003;
inline constexpr int32_t kHostCurveOther = 3099;

// Body kinds (body method 9).
inline constexpr LONG kHostBodySolid = 0;
inline constexpr LONG kHostBodySheet = 1;

// The curve record of edge method 31: start point, end point, start and end
// parameter, the kind word (in the high 32 bits of the ninth value) and two
// zeros.
inline constexpr int kHostCurveRecordSize = 11;
inline int32_t HostCurveKind(const double record[kHostCurveRecordSize]) {
  uint64_t bits = 0;
  std::memcpy(&bits, &record[8], sizeof bits);
  return static_cast<int32_t>(bits >> 32);
}
inline double HostCurveKindWord(int32_t kind) {
  const uint64_t bits = static_cast<uint64_t>(static_cast<uint32_t>(kind)) << 32;
  double word = 0;
  std::memcpy(&word, &bits, sizeof word);
  return word;
}

// The twelve values of body method 85: centre of mass (x, y, z), volume,
// surface area, mass, then the moments of inertia about the centre of mass
// Ixx, Iyy, Izz, Ixy, Iyz, Izx (for the density given).
inline constexpr int kHostMassPropertyCount = 12;

// Bodies, one at a time.
struct IHostBodyEnum : IUnknown {
  // slot 3: up to `count` bodies into `bodies`; `fetched` their number.
  // S_FALSE when fewer than `count` were left.
  virtual HRESULT Next(ULONG count, IHostModelerBody** bodies, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
};

// Faces of a body, one at a time.
struct IHostFaceEnum : IUnknown {
  virtual HRESULT Next(ULONG count, IHostModelerFace** faces, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
};

// A solid or sheet body of the host's modeler.
struct IHostModelerBody : IUnknown {
  // slot 8: the body's first face (null without faces: S_FALSE).
  virtual HRESULT GetFirstFace(IHostModelerFace** face) = 0;
  // slot 9: the body's kind (kHostBodySolid, kHostBodySheet).
  virtual HRESULT GetBodyType(LONG* kind) = 0;
  // slot 37: a new copy of the body, independent of it.
  virtual HRESULT Copy(IHostModelerBody** copy) = 0;
  // slot 38: an enumeration of the body's faces in the body's order.
  virtual HRESULT EnumFaces(IHostFaceEnum** faces) = 0;
  // slot 56: the body's bounding box.
  virtual HRESULT GetBodyBox(double box[6]) = 0;
  // slot 85: mass properties for `density` into twelve values.
  virtual HRESULT GetMassProperties(double density, double values[12]) = 0;
  // slot 119: boolean operation `code` of this body with `tool`
  // (kHostBooleanIntersect, kHostBooleanSubtract: the tool taken from this
  // body). Neither body changes. `error` 0 on success; the pieces come as an
  // enumeration (possibly empty). A failed operation answers E_FAIL with a
  // nonzero error and no enumeration.
  virtual HRESULT Operations(LONG code, IHostModelerBody* tool, LONG* error, IHostBodyEnum** pieces) = 0;
  // The body's edges: their number, then that many into caller storage.
  virtual HRESULT GetEdgeCount(LONG* count) = 0;
  virtual HRESULT GetEdges(LONG count, IHostEdge** edges) = 0;
  // A new tessellation object over this body.
  virtual HRESULT CreateTessellation(IHostBodyTessellation** tessellation) = 0;
  // Moves the body by a component's transform (16 doubles: a 3x3 rotation
  // by rows, applied as row vector times matrix, then the translation);
  // `done` the host's 16-bit flag. Hosts that cannot answer E_NOTIMPL.
  virtual HRESULT ApplyTransform(const double transform[16], int16_t* done) {
    (void)transform;
    if (done != nullptr) *done = 0;
    return E_NOTIMPL;
  }
  // slot 147: the body's name in the model (a new BSTR the caller frees);
  // bodies without one answer E_NOTIMPL with null.
  virtual HRESULT GetName(BSTR* name) {
    if (name != nullptr) *name = nullptr;
    return E_NOTIMPL;
  }
};

// A face of a modeler body.
struct IHostModelerFace : IUnknown {
  // slot 15: the face's outward normal at the middle of its parameter range.
  virtual HRESULT GetNormal(double normal[3]) = 0;
  // slot 18: the next face of the same body (null after the last: S_FALSE).
  virtual HRESULT GetNextFace(IHostModelerFace** next) = 0;
  // slot 20: the face's surface.
  virtual HRESULT GetSurface(IHostSurface** surface) = 0;
  // slot 21: the number of the face's edges.
  virtual HRESULT GetEdgeCount(LONG* count) = 0;
  // slot 23: the face's edges into caller storage of `count` entries.
  virtual HRESULT GetEdges(LONG count, IHostEdge** edges) = 0;
  // slot 29: the number of the face's loops (wires).
  virtual HRESULT GetLoopCount(LONG* count) = 0;
  // slot 52: the face's parameter range: u min, u max, v min, v max.
  virtual HRESULT GetUVRange(double range[4]) = 0;
  // slot 54: the point of the face nearest to (x, y, z): x, y, z, u, v.
  virtual HRESULT GetClosestPoint(double x, double y, double z, double result[5]) = 0;
  // slot 65: 1 when the face's normal is its surface's, 0 when opposite.
  virtual HRESULT GetSense(LONG* same) = 0;
  // slot 67: the face's bounding box.
  virtual HRESULT GetFaceBox(double box[6]) = 0;
  // slot 71: the body the face belongs to.
  virtual HRESULT GetBody(IHostModelerBody** body) = 0;
  // A new sheet body made of this face alone (the plane sections use it).
  virtual HRESULT CreateSheetBody(IHostModelerBody** sheet) = 0;
  // The face's area.
  virtual HRESULT GetArea(double* area) = 0;
  // The display tag: an integer kept for the face in the host's face table
  // (0 until set); the same face reached again answers the same tag.
  virtual HRESULT GetTag(LONG* tag) = 0;
  virtual HRESULT SetTag(LONG tag) = 0;
};

// The surface a face lies on.
struct IHostSurface : IUnknown {
  // slot 15: the surface kind (kHostSurface...).
  virtual HRESULT GetKind(LONG* kind) = 0;
  // slot 35: plane: normal (3), root point (3).
  virtual HRESULT GetPlaneParams(double values[6]) = 0;
  // slot 36: cylinder: origin (3), axis (3), radius.
  virtual HRESULT GetCylinderParams(double values[7]) = 0;
  // slot 37: cone: origin (3), axis (3), radius at the origin, half angle.
  virtual HRESULT GetConeParams(double values[8]) = 0;
  // slot 38: sphere: centre (3), radius.
  virtual HRESULT GetSphereParams(double values[4]) = 0;
  // slot 40: the parameters (u, v) of the surface point nearest (x, y, z).
  virtual HRESULT GetParameters(double x, double y, double z, double* u, double* v) = 0;
  // slot 43: torus: centre (3), axis (3), major radius, minor radius,
  // reference direction (3).
  virtual HRESULT GetTorusParams(double values[11]) = 0;
  // slot 44: the point at (u, v) and its partial derivatives d^(i+j) /
  // du^i dv^j for i <= nu, j <= nv (i outer, j inner; the point is i = j
  // = 0), then the unit normal: ((nu + 1)(nv + 1) + 1) x 3 values.
  // nu and nv are 0 to 2.
  virtual HRESULT Evaluate(double u, double v, LONG nu, LONG nv, double* values) = 0;
  // slot 49: at the surface point nearest (x, y, z): the point (3), u, v,
  // the unit normal (3), the principal curvatures k1, k2 and 1 (11 values).
  virtual HRESULT GetCurvature(double x, double y, double z, double values[11]) = 0;
  // slot 61: the surface point nearest (x, y, z) and its u, v (5 values).
  virtual HRESULT GetClosestPoint(double x, double y, double z, double values[5]) = 0;
};

// An edge of a body.
struct IHostEdge : IUnknown {
  // slot 31: the curve record (kHostCurveRecordSize values).
  virtual HRESULT GetCurveParams(double record[11]) = 0;
  // The edge's curve.
  virtual HRESULT GetCurve(IHostCurve** curve) = 0;
  // The edge's point at parameter t (the parameters of GetCurveParams).
  virtual HRESULT Evaluate(double t, double point[3]) {
    (void)t;
    (void)point;
    return E_NOTIMPL;
  }
};

// The curve under an edge.
struct IHostCurve : IUnknown {
  // The number of values (x, y, z per point) of the curve's polyline from
  // `start` to `end` under the two length tolerances (the plots pass one
  // value for both): the polyline keeps within the smaller of them of the
  // curve, turning at most 0.5 rad from point to point.
  virtual HRESULT GetTessellationCount(const double start[3], const double end[3], double chord, double chord2,
                                       LONG* count) = 0;
  // Those values into caller storage of `count` values.
  virtual HRESULT GetTessellation(const double start[3], const double end[3], double chord, double chord2,
                                  LONG count, double* values) = 0;
  // The curve's length between two parameters.
  virtual HRESULT GetLength(double t0, double t1, double* length) = 0;
};

// The modeler: bodies made from numbers. The host application object answers
// it through QueryInterface (the application's method 43).
struct IHostModeler : IUnknown {
  // slot 77: a box body from nine values: the centre of its base face
  // (x, y, z), its axis (x, y, z; any length), width (along the base's
  // first direction), length and height (along the axis).
  virtual HRESULT CreateBox(const double values[9], IHostModelerBody** body) = 0;
  // A planar sheet through `origin` with normal `normal`, clipped to the box
  // (minimum x, y, z, maximum x, y, z). S_FALSE with null when the plane
  // misses the box.
  virtual HRESULT CreatePlanarSheet(const double origin[3], const double normal[3], const double box[6],
                                    IHostModelerBody** sheet) = 0;
  // A body read back from `stream` at its current position (the form a
  // body's SaveBody writes).
  virtual HRESULT RestoreBody(IStream* stream, IHostModelerBody** body) = 0;
  // The body written to `stream` at its current position.
  virtual HRESULT SaveBody(IHostModelerBody* body, IStream* stream) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IHostModelerBody> = IID_IHostModelerBody;
template <>
inline constexpr const IID& qv::InterfaceId<IHostModelerFace> = IID_IHostModelerFace;
template <>
inline constexpr const IID& qv::InterfaceId<IHostSurface> = IID_IHostSurface;
template <>
inline constexpr const IID& qv::InterfaceId<IHostEdge> = IID_IHostEdge;
template <>
inline constexpr const IID& qv::InterfaceId<IHostCurve> = IID_IHostCurve;
template <>
inline constexpr const IID& qv::InterfaceId<IHostModeler> = IID_IHostModeler;
template <>
inline constexpr const IID& qv::InterfaceId<IHostBodyEnum> = IID_IHostBodyEnum;
template <>
inline constexpr const IID& qv::InterfaceId<IHostFaceEnum> = IID_IHostFaceEnum;
