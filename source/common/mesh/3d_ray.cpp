// Packing of a brick's cut work record into its `ctd`.
#include "common/mesh/3d_ray.h"

#include <cstring>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/runtime/m_alloc.h"

namespace {

// Turns a brick's cut work record into a compact byte string. The fit check runs first, so the
// narrowing casts of the count and the edge fields lose nothing. The header, edge and layer parts
// are then written in sequence through one moving pointer, so the size computed beforehand has to
// match the writes exactly.
const char kModule[] = "3d_ray";

// Largest values of the packed fields.
constexpr int32_t kMaxFirstIndex = 32767;  // 16-bit signed first-crossing index
constexpr int32_t kMaxRemaining = 255;     // one byte per edge

// Counts 1 and 2 both give no record, while count 3 gives 2.
int32_t layer_records(int32_t count) { return count == 2 ? 0 : count - 1; }

}  // namespace

bool brick_cut_fits_record(const BRICK_CUT& cut) {
  if (cut.count < 1 || cut.count > BRICK_CUT_LAYER_ROOM) return false;
  for (int e = 0; e < 12; ++e) {
    if (cut.first[e] < 0 || cut.first[e] > kMaxFirstIndex) return false;
    if (cut.remaining[e] < 0 || cut.remaining[e] > kMaxRemaining) return false;
  }
  return true;
}

// On failure *ctd stays null and nothing remains allocated; on success the caller gets the record
// and its separate data block.
int pack_brick_cut_data(const BRICK_CUT& cut, int32_t kind, CTD** ctd) {
  (void)kind;
  *ctd = nullptr;
  if (!brick_cut_fits_record(cut)) {
    mesh_printf("WARNING: %s(%d): cut data do not fit the packed record\n", kModule, __LINE__);
    return 0;
  }
  const int32_t records = layer_records(cut.count);
  // The 39 bytes are 3 single ones, 12 remaining counts and 24 index bytes. Count 3 gives 39 + 6 +
  // 160 = 205.
  const int32_t size = 39 + 2 * cut.count + 80 * records;
  CTD* record = static_cast<CTD*>(m_calloc(1, sizeof(CTD), mem__3d_ray__ctd));
  if (record == nullptr) {
    mesh_printf("ERROR: %s(%d): memory allocation failed\n", kModule, 503);
    return 0;
  }
  record->data = static_cast<uint8_t*>(m_malloc(static_cast<uint32_t>(size), mem__3d_ray__ctd_data));
  if (record->data == nullptr) {
    mesh_printf("ERROR: %s(%d): memory allocation failed\n", kModule, 512);
    m_free(&record);
    return 0;
  }
  record->size = size;
  uint8_t* p = record->data;
  *p++ = 0;
  *p++ = static_cast<uint8_t>(cut.count);
  for (int32_t l = 0; l < cut.count; ++l) *p++ = static_cast<uint8_t>(cut.layer_flag[l]);
  for (int32_t l = 0; l < cut.count; ++l) *p++ = static_cast<uint8_t>(cut.layer_status[l]);
  *p++ = static_cast<uint8_t>(cut.start_corner);
  for (int e = 0; e < 12; ++e) {
    // Only a warning: values from 129 to 255 are still stored in full.
    if (cut.remaining[e] > 128)
      mesh_printf("WARNING: %s(%d): too many brick - surface intersections\n", kModule, 534);
    *p++ = static_cast<uint8_t>(cut.remaining[e] & 0xFF);
  }
  for (int e = 0; e < 12; ++e) {
    // Low byte first: 300 becomes 44, then 1.
    const uint16_t v = static_cast<uint16_t>(cut.first[e]);
    *p++ = static_cast<uint8_t>(v & 0xFF);
    *p++ = static_cast<uint8_t>(v >> 8);
  }
  for (int32_t l = 0; l < records; ++l) {
    for (int i = 0; i < BRICK_CUT_RECORD; ++i) {
      uint64_t bits;
      // Shifting the copied bit pattern gives the same byte order on any host.
      std::memcpy(&bits, &cut.layer_record[l][i], 8);
      for (int b = 0; b < 8; ++b) *p++ = static_cast<uint8_t>(bits >> (8 * b));
    }
  }
  *ctd = record;
  return 1;
}
