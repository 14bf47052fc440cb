// The model bodies of the loaded field; see field_bodies.h.
#include "viewer/eval/field_bodies.h"

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"

// Derives bodies from the geometry table: the first identifier word is the body index, and the
// cell and kind lookups both go through this one check.
int32_t field_geometry_body(int32_t g, int32_t bodies) {
  const SGeomEntry* e = geometry_entry(g);
  if (e == nullptr) return -1;
  int32_t key[4];
  e->get_key(key);
  // A file that names no identifier names no body either.
  if ((key[0] | key[1] | key[2] | key[3]) == 0) return -1;
  if (key[0] < 0 || (bodies >= 0 && key[0] >= bodies)) return -1;
  return key[0];
}

int32_t field_cell_body_index(const CV* cv, int32_t bodies) {
  // Failures return the count itself, one past the last body index, so callers can use it as a
  // separate slot.
  if (cv == nullptr || CV_geom == nullptr || cv->number < 0 || cv->number >= nCV_fluid + nCV_solid) return bodies;
  const int32_t body = field_geometry_body(CV_geom[cv->number], bodies);
  return body >= 0 ? body : bodies;
}

int32_t field_body_kind(int32_t body) {
  if (body < 0) return 0;
  // The first geometry in table order made from the body decides the kind.
  for (int32_t g = 0; g < Geometries.count; ++g) {
    if (field_geometry_body(g) != body) continue;
    switch (Geometries.pGeom[g].type) {
      case 1:
      case 3: return 1;
      case 2: return 2;
      default: return 0;
    }
  }
  return 0;
}
