// IPostTessellation: host geometry as plain number arrays for automation
// clients: the triangles of a set of host bodies (all at once, or face by
// face with the face's automation item) and the polyline of one host edge.
// Dual interface of the post type library; each method is commented with
// its slot number (0 to 2 IUnknown, 3 to 6 IDispatch), which is its DISPID.
// An item is an automation item of a body (IPostEntity: slot 7 gives its
// host entity, which answers the host body interface).
#pragma once

#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"

// {77483AF2-82A8-4D28-B4F7-881C58DE1FE5}
inline constexpr IID IID_IPostTessellation = {0x77483AF2, 0x82A8, 0x4D28,
                                              {0xB4, 0xF7, 0x88, 0x1C, 0x58, 0xDE, 0x1F, 0xE5}};

struct IHostModelerBody;

struct IPostTessellation : IDispatch {
  // The triangles of every body into the object's buffer; *count their
  // number. S_FALSE when the tessellation answers 0.
  virtual HRESULT TessellateBodies(LONG* count) = 0;  // slot 7
  // Normals asked (nonzero) and one normal per triangle (nonzero) or per
  // vertex.
  virtual HRESULT SetNormalOptions(VARIANT_BOOL normals, VARIANT_BOOL perTriangle) = 0;  // slot 8
  virtual HRESULT SetReserved(LONG value) = 0;  // slot 9: no effect
  // The edge's polyline into the buffer; *count its points. S_FALSE without
  // an edge or a curve.
  virtual HRESULT TessellateEdge(LONG* count) = 0;  // slot 10
  // Positions (VT_ARRAY | VT_R4, x, y, z per vertex) and, when `normals` is
  // given and normals are asked, the normals (per vertex or per triangle).
  virtual HRESULT GetTriangles(VARIANT* positions, VARIANT* normals) = 0;  // slot 11
  // The edge's points (VT_ARRAY | VT_R8) and their number.
  virtual HRESULT GetEdgePoints(VARIANT* points, LONG* count) = 0;  // slot 12
  // Face count and tolerance of an item's body.
  virtual HRESULT GetItemFaceCount(IDispatch* item, LONG* count, double* tolerance) = 0;  // slot 13
  // Triangles of face `face` (from 1) of an item's body.
  virtual HRESULT GetItemFaceTriangleCount(IDispatch* item, LONG face, LONG* count) = 0;  // slot 14
  virtual HRESULT GetItemFaceTriangles(IDispatch* item, LONG face, VARIANT* positions, VARIANT* normals,
                                       IDispatch** faceItem, LONG* count) = 0;  // slot 15
  // The same by host body (the interface given at creation).
  virtual HRESULT GetBodyFaceCount(IHostModelerBody* body, LONG* count, double* tolerance) = 0;  // slot 16
  virtual HRESULT GetBodyFaceTriangleCount(IHostModelerBody* body, LONG face, LONG* count) = 0;  // slot 17
};

template <>
inline constexpr const IID& qv::InterfaceId<IPostTessellation> = IID_IPostTessellation;
