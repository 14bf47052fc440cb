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

namespace {

const char kModule[] = "3d_mesh_2005";
constexpr int32_t kRecordBytes = CELL_TOPOL_RECORD * 8;
constexpr int32_t kOlderTwoLayerSize = 123;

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
