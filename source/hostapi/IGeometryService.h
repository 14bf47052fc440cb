// The host's geometry service (project slot 80): tessellation of bodies and
// faces, and point sets of faces. Methods carry their slot number in the
// host's method table. S_OK on success; any other value is a failure.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/comobj.h"
#include "platform/com/unknwn.h"

// {29974E48-1911-4A6B-B791-A29FADCBAA0F}
inline constexpr IID IID_IGeometryService = {0x29974E48, 0x1911, 0x4A6B,
                                             {0xB7, 0x91, 0xA2, 0x9F, 0xAD, 0xCB, 0xAA, 0x0F}};
// {FA48D9CE-B986-4EFB-9A96-9F5C603D35DD}
inline constexpr IID IID_IPointSet = {0xFA48D9CE, 0xB986, 0x4EFB,
                                      {0x9A, 0x96, 0x9F, 0x5C, 0x60, 0x3D, 0x35, 0xDD}};
// {E6FAB8BD-1A6B-48CB-9B8F-5D91BE54B49B}
inline constexpr IID IID_IHostTessellation = {0xE6FAB8BD, 0x1A6B, 0x48CB,
                                              {0x9B, 0x8F, 0x5D, 0x91, 0xBE, 0x54, 0xB4, 0x9B}};

// Points that describe a face (its tessellation nodes), three doubles each.
struct IPointSet : IUnknown {
  // slot 10: number of points.
  virtual HRESULT GetCount(int32_t* count) = 0;
  // slot 12: the points, x, y, z each, and their count.
  virtual HRESULT GetPoints(std::vector<double>* points, int32_t* count) = 0;
};

// The tessellation of a set of bodies or faces, outward-oriented, in 32-bit
// floats as the host keeps it.
struct IHostTessellation : IUnknown {
  // slot 7: number of triangles (after slot 8).
  virtual HRESULT GetTriangleCount(int32_t* count) = 0;
  // slot 8: options; (1, 1) asks for triangles and normals of every face,
  // (0, 1) prepares per-face queries (slots 13 and 15).
  virtual HRESULT SetOptions(int32_t triangles, int32_t normals) = 0;
  // slot 11: every triangle (9 floats: three corners) and its unit normal (3
  // floats).
  virtual HRESULT GetTriangles(std::vector<float>* triangles, std::vector<float>* normals) = 0;
  // slot 13: the number of triangles and of nodes of one face of the set.
  virtual HRESULT GetFaceCounts(IUnknown* face, int32_t* triangles, int32_t* nodes) = 0;
  // slot 15: the triangles of one face of the set (9 floats each). `parameter`
  // is reserved (0); `reserved` and `flags` are set to 0.
  virtual HRESULT GetFaceTriangles(IUnknown* face, int32_t parameter, std::vector<float>* triangles,
                                   int32_t reserved, int32_t* flags, int32_t* count) = 0;
};

struct IHostBody;

struct IGeometryService : IUnknown {
  // slot 50: the tessellation of a body or of a face part handed out as a
  // body (every face of it); one reference for the caller. A host that
  // cannot tessellate such objects answers E_NOTIMPL.
  virtual HRESULT TessellateBody(IHostBody* body, IHostTessellation** tessellation) {
    if (tessellation != nullptr) *tessellation = nullptr;
    (void)body;
    return E_NOTIMPL;
  }
  // slot 51: the point set of a face.
  virtual HRESULT GetFacePoints(IUnknown* face, IPointSet** points) = 0;
  // slot 53: the tessellation of bodies, components or faces (each given as
  // IUnknown); one reference for the caller.
  virtual HRESULT Tessellate(const std::vector<IUnknown*>& objects, int32_t count,
                             IHostTessellation** tessellation) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IPointSet> = IID_IPointSet;
template <>
inline constexpr const IID& qv::InterfaceId<IHostTessellation> = IID_IHostTessellation;
template <>
inline constexpr const IID& qv::InterfaceId<IGeometryService> = IID_IGeometryService;
