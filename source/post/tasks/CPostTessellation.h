// CPostTessellation: the tessellation automation object (IPostTessellation).
// It hands automation clients host geometry as number arrays: the
// triangles of its bodies through the body-list tessellation, the triangles
// of each body face by face through the face triangle lists, and the
// polyline of one host edge. It does no geometry of its own.
//
// The bodies and the edge are not counted: they must outlive the object.
// The face lists are built once, at the first face count asked, and kept.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "post/geometry/CFaceTriangleList.h"
#include "post/geometry/c_arrays.h"
#include "post/plots/post_automation.h"
#include "post/render/CTessData.h"
#include "postapi/IPostTessellation.h"

class CComponent;
struct IHostEdge;

class CPostTessellation : public CPostDispatch<IPostTessellation>, public CPostCounted {
 public:
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IPostTessellation, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
  };

  // A new object with a reference count of 0 (the creating QueryInterface
  // gives the first) over the bodies in order, or over one edge. `owner`
  // runs the tessellations and must outlive the object.
  static CPostTessellation* CreateForBodies(CComponent* owner, IHostModelerBody* const* bodies, int32_t count);
  static CPostTessellation* CreateForEdge(CComponent* owner, IHostEdge* edge);

  CPostTessellation(const CPostTessellation&) = delete;
  CPostTessellation& operator=(const CPostTessellation&) = delete;

  // --- IPostTessellation ---
  HRESULT TessellateBodies(LONG* count) override;
  HRESULT SetNormalOptions(VARIANT_BOOL normals, VARIANT_BOOL perTriangle) override;
  HRESULT SetReserved(LONG value) override;
  HRESULT TessellateEdge(LONG* count) override;
  HRESULT GetTriangles(VARIANT* positions, VARIANT* normals) override;
  HRESULT GetEdgePoints(VARIANT* points, LONG* count) override;
  HRESULT GetItemFaceCount(IDispatch* item, LONG* count, double* tolerance) override;
  HRESULT GetItemFaceTriangleCount(IDispatch* item, LONG face, LONG* count) override;
  HRESULT GetItemFaceTriangles(IDispatch* item, LONG face, VARIANT* positions, VARIANT* normals,
                               IDispatch** faceItem, LONG* count) override;
  HRESULT GetBodyFaceCount(IHostModelerBody* body, LONG* count, double* tolerance) override;
  HRESULT GetBodyFaceTriangleCount(IHostModelerBody* body, LONG face, LONG* count) override;

  // The buffer the last TessellateBodies or TessellateEdge filled.
  const CTessData& Buffer() const { return m_buffer; }

 protected:
  CPostTessellation();
  ~CPostTessellation() override;

 private:
  void BuildFaceMap();
  const CFaceTriangleList* ListOf(IHostModelerBody* body) const;

  CTessData m_buffer;
  qvpost::CIndexList m_bodies;
  IHostEdge* m_edge = nullptr;
  int32_t m_normalsRequest = 1;
  int32_t m_normalValues = 3;  // per vertex 3, per triangle 1
  int32_t m_flip = 0;
  CComponent* m_owner = nullptr;
  std::unordered_map<IHostModelerBody*, std::unique_ptr<CFaceTriangleList>> m_faceMap;
};
