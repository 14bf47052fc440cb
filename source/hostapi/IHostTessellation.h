// The tessellation object of one host body, as a body hands it out: facets
// (triangles) read face by face, each facet through its three fins (directed
// edges), each fin through the vertex at which it starts. Every facet faces
// out of its body. S_OK on success; any other value is a failure.
//
// The name IHostTessellation already belongs to the geometry service's
// tessellation (IGeometryService.h), a different interface with its own
// vtable; this one is the body's own tessellation, hence its own name and IID.
// {C30195B9-72A4-4E54-87A7-CE430906C7BE}
#pragma once

#include <cstdint>

#include "platform/com/comobj.h"
#include "platform/com/unknwn.h"

inline constexpr IID IID_IHostBodyTessellation = {0xC30195B9, 0x72A4, 0x4E54,
                                                  {0x87, 0xA7, 0xCE, 0x43, 0x09, 0x06, 0xC7, 0xBE}};

struct IHostModelerFace;

// The request switches of SetSwitch.
enum EHostTessellationSwitch : int {
  kTessSwitchNormals = 1,  // vertex normals
  kTessSwitchFaceIds = 2,  // facets by face
  kTessSwitchFins = 3,     // fins of facets
};

struct IHostBodyTessellation : IUnknown {
  // Request switch `which` (EHostTessellationSwitch) on (nonzero) or off.
  // E_INVALIDARG for an unknown switch.
  virtual HRESULT SetSwitch(int which, int on) = 0;
  // Tolerance `which`: 1 the chord deflection, 2 the angular-step length
  // (both in model units; the tessellation uses the smaller positive one).
  // E_INVALIDARG for another `which` or a value that is not positive.
  virtual HRESULT SetTolerance(int which, double value) = 0;
  // Makes the facets. `*ok` is nonzero when the body was tessellated.
  virtual HRESULT Tessellate(int16_t* ok) = 0;
  // Facets of the whole body (0 before Tessellate).
  virtual HRESULT GetFacetCount(LONG* count) = 0;
  // Facets of one face of the body; E_INVALIDARG for a face of another body.
  virtual HRESULT GetFaceFacetCount(IHostModelerFace* face, LONG* count) = 0;
  // The first `count` facet identifiers of the face, written into `ids`.
  virtual HRESULT GetFaceFacets(IHostModelerFace* face, LONG count, LONG* ids) = 0;
  // The number of fins of a facet (3 for a triangle).
  virtual HRESULT GetFinCount(LONG facet, LONG* count) = 0;
  // The three fins of a facet, in the facet's outward (counter-clockwise) turn.
  virtual HRESULT GetFins(LONG facet, LONG fins[3]) = 0;
  // The vertex at which a fin starts.
  virtual HRESULT GetFinVertex(LONG fin, LONG* vertex) = 0;
  // The point of a vertex.
  virtual HRESULT GetVertexPoint(LONG vertex, double point[3]) = 0;
  // The unit outward normal at a vertex (needs the normals switch).
  virtual HRESULT GetVertexNormal(LONG vertex, double normal[3]) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IHostBodyTessellation> = IID_IHostBodyTessellation;
