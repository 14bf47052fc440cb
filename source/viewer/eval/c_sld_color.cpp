/*
 * Tells whether a control volume's whole value range falls into one palette band, and which. The
 * constructor checks the parameter, requests its values if absent and sizes two arrays for the
 * fluid or solid volumes. ClassifyCell then fills them on demand, one volume at a time, and
 * answers -1 where no single band applies.
 */
#include "viewer/eval/c_sld_color.h"

#include <cmath>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"
#include "viewer/load/VisualizationParameter.h"

CSolidColor::CSolidColor(CVisualizationParameter* p, double lo, double hi, double band_density, int32_t band_count,
                         uint8_t switched_off)
    : min(lo), max(hi), density(band_density), levels(band_count), parameter(p), off(switched_off) {
  // Switched off, the object needs no parameter or arrays, and ClassifyCell answers band 0.
  if (off != 0) return;
  if (p == nullptr || (p->m_location != 1 && p->m_location != 2) || levels < 1) {
    failed = 1;
    return;
  }
  if (!p->HasValues() && request_parameter_values(p) != 1) {
    failed = 1;
    return;
  }
  count = p->m_location == 1 ? nCV_fluid : nCV_solid;
  if (count <= 0) {
    failed = 1;
    return;
  }
  index_in_palette =
      static_cast<uint16_t*>(m_malloc(static_cast<uint32_t>(count) * sizeof(uint16_t), mem__c_sld_color__index_in_palette));
  marker = static_cast<uint8_t*>(m_calloc(static_cast<uint32_t>(count), 1, mem__c_sld_color__marker));
  if (index_in_palette == nullptr || marker == nullptr) {
    failed = 1;
    return;
  }
  for (int32_t i = 0; i < count; ++i) index_in_palette[i] = 0xFFFF;
}

CSolidColor::~CSolidColor() {
  m_free(&index_in_palette);
  m_free(&marker);
}

// The band of a value, clamped in floating point; -1 for a value that is
// not finite.
int32_t CSolidColor::Band(double value) const {
  if (!std::isfinite(value)) return -1;
  if (value <= min) return 0;
  if (value >= max) return levels - 1;
  // Clamped as a double before the cast, since converting an out-of-range double to int32_t is
  // undefined. With min 0 and density 2, the value 3.7 gives 7.4 and so band 7, if there are that
  // many levels.
  const double band = std::trunc((value - min) * density);
  if (!std::isfinite(band)) return -1;
  return band >= levels - 1 ? levels - 1 : static_cast<int32_t>(band < 0 ? 0 : band);
}

int32_t CSolidColor::ClassifyCell(const CV* cell) {
  if (failed != 0) return -1;
  if (off != 0) return 0;
  if (cell == nullptr || cell->id < 0) return -1;
  // Solid volumes are numbered after the fluid ones: with 100 fluid volumes, number 120 is entry
  // 20.
  const int32_t i = parameter->m_location == 2 ? cell->number - nCV_fluid : cell->number;
  if (i < 0 || i >= count) return -1;
  // Marker 0 is not yet examined, 1 has one band, 2 has none. The verdict is kept, so later
  // changes to the values go unnoticed.
  if (marker[i] == 0) {
    double lo = 0, hi = 0;
    const int32_t a = parameter->GetCVRange(cell, &lo, &hi) == 1 ? Band(lo) : -1;
    const int32_t b = a >= 0 ? Band(hi) : -1;
    if (a >= 0 && a == b) {
      index_in_palette[i] = static_cast<uint16_t>(a);
      marker[i] = 1;
    } else {
      marker[i] = 2;
    }
  }
  return marker[i] == 1 ? index_in_palette[i] : -1;
}

int32_t CSolidColor::ClassifyFace(const FACE_W*) const { return off != 0 ? 0 : -1; }
