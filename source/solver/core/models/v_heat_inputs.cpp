#include "solver/core/models/v_heat_inputs.h"

namespace {

constexpr double kTinyVolume = 2.220446e-16;

double spread(const HeatSourceItem& s) { return s.size > 0.0 ? s.value / s.size : 0.0; }

}  // namespace

double volume_source_density(const HeatSourceItem& s) {
  if (!s.hasParam) return 0.0;
  if (s.kind == 4) return spread(s);
  return s.kind == 2 ? s.value : 0.0;
}

double surface_source_density(const HeatSourceItem& s) {
  if (!s.hasParam) return 0.0;
  if (s.kind == 4) return spread(s);
  return s.kind == 5 ? s.value : 0.0;
}

int32_t cell_heat_source(const CellHeatSources& s, double cT, double* q, double* second) {
  *q = 0.0;
  *second = 0.0;
  if (s.skip || cT == 0.0) return 0;
  double sum = 0.0;
  for (const HeatSourceItem& v : s.volume) sum += v.share * volume_source_density(v);
  if (s.cellVolume > kTinyVolume) {
    for (const HeatSourceItem& f : s.surface) sum += f.share / s.cellVolume * surface_source_density(f);
  }
  *q = sum / cT;
  return *q != 0.0 ? 1 : 0;
}

double source_exchange_term(double c, double a, double b) {
  const double denominator = c * a + b;
  return denominator != 0.0 ? c * a * b / denominator - c * a : 0.0;
}

int32_t face_heat_source(const std::vector<HeatSourceItem>& items, const std::vector<ExchangeValues>& links,
                         double* q, double* h) {
  *q = 0.0;
  *h = 0.0;
  for (const HeatSourceItem& s : items) *q += s.share * surface_source_density(s);
  for (const ExchangeValues& e : links) *h += source_exchange_term(e.c, e.a, e.b);
  return *q != 0.0 || *h != 0.0 ? 1 : 0;
}

int32_t face_radiation_input(const FaceRadiation& r, double T, bool linearised, double* q, double* h) {
  if (!r.on) return 0;
  if (r.area <= 0.0) return 0;
  *q += r.absorbed / r.area;
  if (linearised) {
    *h += r.emissionCoeff / r.area;
  } else if (T > 0.0) {
    *h += r.emitted / T / r.area;
  }
  return *q != 0.0 || *h != 0.0 ? 1 : 0;
}
