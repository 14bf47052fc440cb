// Body objects of the stand-in host and the collections it hands out.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "host/cad/host_model.h"
#include "hostapi/IHostAppearance.h"
#include "hostapi/IHostBody.h"
#include "hostapi/IQVCollection.h"

namespace qvhost {

// A new body object for body `index` (one reference), or null.
IHostBody* CreateHostBody(const std::shared_ptr<CHostModel>& model, int32_t index);
// The model body index behind a body object of this host, or -1.
int32_t BodyIndexOf(IUnknown* body);

// The fluid side of a geometry handed to the capture as one body: the space
// that `boundary` (faces of `bodies`, in model face order) divides from the
// rest, such as the fluid of an internal problem or the space that the
// geometries up to a solid one have claimed. Everything else is its solid
// side, which the bound faces `bound`, when there are any, close far off.
// Its faces are the boundary and the bound faces.
struct SEnclosedRegion {
  std::vector<int32_t> bodies;
  std::vector<int32_t> boundary;
  std::vector<int32_t> bound;
  // bodies whose inside lies in the region (on the fluid side of the
  // boundary); the far bound is left out when `bound` is empty
  std::vector<int32_t> claimed;
  // The bound faces face into their box: the solid side lies beyond it,
  // out of reach of every line the mesh casts (the region of a solid that
  // comes after the solids of an external problem have claimed every body).
  bool beyondBound = false;
};
// A new region object (one reference), or null for a body index outside
// the model.
IHostBody* CreateEnclosedRegion(const std::shared_ptr<CHostModel>& model, SEnclosedRegion region);
// The region behind a region object of this host, or null.
const SEnclosedRegion* EnclosedRegionOf(IUnknown* body);
// The model faces of a body or region object of this host; false for any
// other object.
bool FacesOfBodyObject(const CHostModel& model, IUnknown* body, std::vector<int32_t>* faces);

// A collection over the given items; takes over one reference of each.
IQVCollection* CreateCollection(std::vector<IUnknown*> items);

// ---- the model's look (pictures with the model, the 3-D viewer document) ----
// The material values of the stand-in's parts, their bodies and their
// documents: a light grey (red, green, blue), then the ambient, diffuse,
// specular, shininess, transparency and emission factors.
inline constexpr std::array<double, 9> kPartLook = {0.75, 0.75, 0.75, 1.0, 1.0, 0.3, 0.3, 0.0, 0.0};
// A new object answering `values` as its appearance, without an owner (one
// reference): what the model's bodies and documents hand out when asked
// for IHostAppearance.
IHostAppearance* CreateHostLook(const std::array<double, 9>& values);

}  // namespace qvhost
