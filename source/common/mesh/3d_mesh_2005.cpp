// The cut-record view. See 3d_mesh_2005.h.
//
// The packed record is 39 + 2 * count bytes of header and arrays, then the
// layer records: the older writer stored one record for a two-layer brick
// (123 bytes), the newer one none (43 bytes), taking the record from the
// brick's first cut item instead. Both are read; every read is checked
// against the record's size first.
#include "common/mesh/3d_mesh_2005.h"

#include <cstring>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/mesh/sparse_x_stack.h"

namespace {

const char kModule[] = "3d_mesh_2005";
constexpr int32_t kRecordBytes = CELL_TOPOL_RECORD * 8;
constexpr int32_t kOlderTwoLayerSize = 123;
// Fractions of an edge whose ray is missing, by edge type 2 and 3.
constexpr double kAlmostZeroFraction = 9.53e-07;
constexpr double kAlmostOneFraction = 0.999999047;

void defaults(const BRICK* brick, CELL_TOPOL_DATA* out) {
  std::memset(out, 0, sizeof(CELL_TOPOL_DATA));
  out->format = -1;
  out->nel = 1;
  out->flags[0] = (brick->state == BRICK_SOLID || brick->state == 5) ? 0 : 1;
}

// Copies up to `wanted` records from `bytes`, as many as `available` bytes hold.
void take_records(CELL_TOPOL_DATA* out, const uint8_t* bytes, int32_t available, int32_t wanted) {
  const int32_t fit = available / kRecordBytes;
  out->n_records = wanted < fit ? wanted : fit;
  if (out->n_records > CELL_TOPOL_MAX_LAYERS) out->n_records = CELL_TOPOL_MAX_LAYERS;
  std::memcpy(out->records, bytes, static_cast<size_t>(out->n_records) * kRecordBytes);
}

// The first cut item's leading ten doubles have the layer record layout.
void records_from_item(const BRICK* brick, CELL_TOPOL_DATA* out) {
  const MR_LIST* list = brick->md != nullptr ? brick->md->mr : nullptr;
  if (list == nullptr || list->count <= 0) return;
  const MFW& m = list->items[0];
  std::memcpy(&out->records[0][0], m.side, sizeof m.side);
  std::memcpy(&out->records[0][6], m.normal, sizeof m.normal);
  out->records[0][9] = m.dist;
  out->n_records = 1;
}

int layers_of_state(int8_t state) {
  if (state == 1 || state == 2) return 2;
  return state == 3 ? 3 : 1;
}

}  // namespace

int get_cell_topology(const BRICK* brick, CELL_TOPOL_DATA* out) {
  defaults(brick, out);
  const CTD* ctd = brick->md != nullptr ? brick->md->ctd : nullptr;
  if (ctd == nullptr || ctd->data == nullptr || ctd->size < 1) return 1;
  const uint8_t* d = ctd->data;
  const int32_t size = ctd->size;
  if (d[0] == 1) {
    out->format = 1;
    out->nel = layers_of_state(brick->state);
    take_records(out, d + 1, size - 1, out->nel);
    return 1;
  }
  const int32_t nel = size >= 2 ? d[1] : 0;
  if (d[0] != 0 || nel < 1 || nel > CELL_TOPOL_MAX_LAYERS || size < 39 + 2 * nel) {
    mesh_printf("ERROR: %s(%d): CELL_TOPOL_DATA : nel=%d\n", kModule, __LINE__, nel);
    return 0;
  }
  out->format = 0;
  out->nel = nel;
  std::memcpy(out->flags, d + 2, static_cast<size_t>(nel));
  std::memcpy(out->statuses, d + 2 + nel, static_cast<size_t>(nel));
  out->start_corner = d[2 + 2 * nel];
  std::memcpy(out->remaining, d + 3 + 2 * nel, 12);
  for (int e = 0; e < 12; ++e) {
    const uint8_t* p = d + 15 + 2 * nel + 2 * e;
    out->first[e] = static_cast<int16_t>(p[0] | (p[1] << 8));
  }
  out->has_crossings = true;
  const bool from_item = (brick->state == 1 || brick->state == 2) && size != kOlderTwoLayerSize;
  if (from_item) {
    records_from_item(brick, out);
  } else {
    take_records(out, d + 39 + 2 * nel, size - (39 + 2 * nel), nel - 1 > 0 ? nel - 1 : 1);
  }
  return 1;
}

// ---- edge data of a cut brick's layers ----
namespace {

// Bounds the re-reading of the record after a repaired first crossing: one
// repair per edge and layer at most.
constexpr int kMaxRestarts = 12 * CELL_TOPOL_MAX_LAYERS;

struct SEdgeRays {
  xs* ray[12];
  double lo[12], hi[12];
};

void edge_rays(const BRICK* brick, SEdgeRays* r) {
  double b[6];
  brick->get_bounds(b);
  const int32_t pos[3] = {brick->ix, brick->iy, brick->iz};
  const int32_t size = brick->extent();
  for (int e = 0; e < 12; ++e) {
    const int a = kEdgeAxis[e], c0 = kEdgeCorners[e][0];
    int32_t idx[3];
    for (int k = 0; k < 3; ++k) idx[k] = pos[k] + size * ((c0 >> k) & 1);
    r->ray[e] = nullptr;
    xsl_get_line(idx, a, &r->ray[e]);
    r->lo[e] = b[2 * a];
    r->hi[e] = b[2 * a + 1];
  }
}

// Layers 0 .. layer peeled off the topology: the type of each edge and the
// crossing that bounds the requested layer (-1 for none). False when a layer
// finds no edge with crossings left.
bool peel_layers(const CELL_TOPOL_DATA& t, int layer, int types[12], int32_t chosen[12]) {
  int32_t remaining[12], first[12];
  for (int e = 0; e < 12; ++e) {
    remaining[e] = t.remaining[e];
    first[e] = t.first[e];
  }
  for (int l = 0; l <= layer; ++l) {
    bool left = false;
    for (int e = 0; e < 12; ++e) left = left || remaining[e] > 0;
    if (!left) return false;
    int32_t marks[8] = {};
    mark_connected_vertices(t.start_corner, marks, remaining);
    for (int e = 0; e < 12; ++e) {
      const bool m0 = marks[kEdgeCorners[e][0]] != 0, m1 = marks[kEdgeCorners[e][1]] != 0;
      types[e] = 1 + (m0 ? 1 : 0) + (m1 ? 2 : 0);
      chosen[e] = -1;
      if (remaining[e] <= 0) continue;
      if (m0 && !m1) {
        chosen[e] = first[e]++;
        --remaining[e];
      } else if (m1 && !m0) {
        chosen[e] = first[e] + remaining[e] - 1;
        --remaining[e];
      } else if (m0 && m1) {
        ++first[e];
        remaining[e] -= remaining[e] >= 2 ? 2 : 1;
      }
    }
  }
  return true;
}

double edge_fraction(const SEdgeRays& r, int e, int type, int32_t index) {
  if (type == 1) return 1.0;
  if (type == 4) return 0.0;
  const xs* ray = r.ray[e];
  if (ray == nullptr || index < 0 || index >= ray->n) return type == 2 ? kAlmostZeroFraction : kAlmostOneFraction;
  const double x = ray->x[index];
  return type == 2 ? (r.hi[e] - x) / (r.hi[e] - r.lo[e]) : (x - r.lo[e]) / (r.hi[e] - r.lo[e]);
}

// The index of a crossing of the edge's ray inside the edge, or -1.
int32_t crossing_inside(const SEdgeRays& r, int e) {
  const xs* ray = r.ray[e];
  for (int32_t i = 0; ray != nullptr && i < ray->n; ++i) {
    if (ray->x[i] >= r.lo[e] && ray->x[i] <= r.hi[e]) return i;
  }
  return -1;
}

// Writes a repaired first crossing of edge e into the brick's packed record.
void store_first(BRICK* brick, int nel, int e, int32_t index) {
  uint8_t* p = brick->md->ctd->data + 15 + 2 * nel + 2 * e;
  p[0] = static_cast<uint8_t>(index & 0xFF);
  p[1] = static_cast<uint8_t>((index >> 8) & 0xFF);
}

}  // namespace

int calc_cell_edge_data(BRICK* brick, int layer, double fractions[12], int types[12]) {
  if (brick->state <= 0 || brick->state == 5 || brick->md == nullptr || brick->md->mr == nullptr) return 0;
  SEdgeRays rays;
  edge_rays(brick, &rays);
  for (int attempt = 0; attempt <= kMaxRestarts; ++attempt) {
    CELL_TOPOL_DATA t;
    if (!get_cell_topology(brick, &t) || t.format != 0 || layer < 0 || t.nel - 1 < layer) return 0;
    int32_t chosen[12];
    if (!peel_layers(t, layer, types, chosen)) return 0;
    int repaired = -1;
    for (int e = 0; e < 12 && repaired < 0; ++e) {
      fractions[e] = edge_fraction(rays, e, types[e], chosen[e]);
      if (fractions[e] >= 0.0 && fractions[e] <= 1.0) continue;
      const int32_t inside = crossing_inside(rays, e);
      if (inside >= 0 && inside != t.first[e] && attempt < kMaxRestarts) {
        store_first(brick, t.nel, e, inside);
        repaired = e;
      } else {
        mesh_printf("WARNING: %s(%d): s[]=%g\n", kModule, __LINE__, fractions[e]);
      }
    }
    if (repaired < 0) return 1;
  }
  return 1;
}

int calc_brick_edge_data(BRICK* brick, double fractions[12], int types[12]) {
  if (!calc_cell_edge_data(brick, 0, fractions, types)) {
    for (int e = 0; e < 12; ++e) {
      fractions[e] = 1.0;
      types[e] = 1;
    }
    return 0;
  }
  CELL_TOPOL_DATA t;
  get_cell_topology(brick, &t);
  const bool fluid = t.format == -1 ? brick->state != BRICK_SOLID : t.flags[0] != 0;
  if (fluid) {
    for (int e = 0; e < 12; ++e) {
      fractions[e] = 1.0 - fractions[e];
      types[e] = 5 - types[e];
    }
  }
  return 1;
}

namespace {

int fill_leaf(BRICK* brick, void*) {
  if (brick->state <= 0 || brick->md == nullptr || brick->md->mr == nullptr || brick->md->mr->count <= 0) return 1;
  double fractions[12];
  int types[12];
  if (!calc_brick_edge_data(brick, fractions, types)) return 1;
  MFW& m = brick->md->mr->items[0];
  m.refresh = MFW_REFRESH_UNKNOWN;
  for (int e = 0; e < 12; ++e) {
    m.edge[e] = fractions[e];
    m.edge_state[e] = static_cast<int8_t>(types[e]);
  }
  return 1;
}

}  // namespace

void fill_mr_edge_data() {
  for (int32_t g = 0; g < Geometries.count; ++g) {
    switch_mesh_geometry(g);
    scan_mesh(fill_leaf, nullptr, SCAN_LEAVES);
  }
  switch_mesh_geometry(0);
}
