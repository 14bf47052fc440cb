// Heat put into solid cells and wall faces by the project's heat sources
// and by radiation, for the energy equations. The caller gathers the
// sources that cover a cell or sit on a face (with their evaluated values);
// these routines turn them into the inputs and say whether any is present,
// so that cells and faces without heat input can be skipped.
#pragma once

#include <cstdint>
#include <vector>

// One source as seen from a cell or a face: its kind, whether its heat
// parameter (504 for kind 4, 503 or 505 for kinds 2 and 5) is present, the
// evaluated value, and the source's volume or area.
struct HeatSourceItem {
  int32_t kind = 0;
  bool hasParam = false;
  double value = 0.0;
  double size = 0.0;   // the source's volume (volume sources) or area (surface sources)
  // The cell's fraction inside it; of a surface source, its part of the
  // source's faces in the cell, or the fraction of a wall face it covers.
  double share = 0.0;
};

// Volume heat density of a volume source: kind 4 spreads the value over the
// source's volume, kind 2 gives it directly; others 0.
double volume_source_density(const HeatSourceItem& s);
// Surface heat density of a surface source: kind 4 spreads the value over
// the source's area, kind 5 gives it directly; others 0.
double surface_source_density(const HeatSourceItem& s);

struct CellHeatSources {
  std::vector<HeatSourceItem> volume, surface;
  double cellVolume = 0.0;
  bool skip = false;  // iteration 0 of a steady run outside the no-flow mode
};
// q = the cell's volumetric heat input divided by the body's property
// factor cT; the second output is 0. Returns 1 when q is not 0. A cell
// whose factor is 0 (no body) takes no input.
int32_t cell_heat_source(const CellHeatSources& s, double cT, double* q, double* second);

// The exchange term of a boundary condition linked to a face source, with
// c its parameter 1109 and a, b its stored values: c a b / (c a + b) - c a;
// 0 when c a + b is 0 (no series combination exists).
double source_exchange_term(double c, double a, double b);

struct ExchangeValues {
  double c = 0.0, a = 0.0, b = 0.0;
};
// q = the heat of the face's source items per unit of the face's area
// (each item's density times its share, the part of the face it covers),
// h = the exchange terms of the conditions linked to them. Returns 1 when
// q or h is not 0.
int32_t face_heat_source(const std::vector<HeatSourceItem>& items, const std::vector<ExchangeValues>& links,
                         double* q, double* h);

// Radiation on a face: q += absorbed / area, h += (linearised ? emission
// coefficient : emitted / T) / area. Returns 1 when either is not 0; 0 and
// both outputs untouched when radiation is off.
struct FaceRadiation {
  bool on = false;
  double absorbed = 0.0, emitted = 0.0, emissionCoeff = 0.0, area = 0.0;
};
int32_t face_radiation_input(const FaceRadiation& r, double T, bool linearised, double* q, double* h);
