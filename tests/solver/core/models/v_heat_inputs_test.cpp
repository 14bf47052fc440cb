// Heat inputs of solid cells and wall faces from sources and radiation.
#include <gtest/gtest.h>

#include "solver/core/models/v_heat_inputs.h"

namespace {

TEST(HeatInputs, SourceDensitiesByKind) {
  const struct {
    HeatSourceItem s;
    double volume, surface;
  } cases[] = {
      {{4, true, 100.0, 0.1, 1.0}, 1000.0, 1000.0},  // total heat spread over the source
      {{2, true, 50.0, 0.1, 1.0}, 50.0, 0.0},        // volume density
      {{5, true, 30.0, 0.1, 1.0}, 0.0, 30.0},        // surface density
      {{4, false, 100.0, 0.1, 1.0}, 0.0, 0.0},       // parameter missing
      {{7, true, 100.0, 0.1, 1.0}, 0.0, 0.0},        // other kinds
      {{4, true, 100.0, 0.0, 1.0}, 0.0, 0.0},        // a source without size carries nothing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(volume_source_density(c.s), c.volume) << c.s.kind;
    EXPECT_EQ(surface_source_density(c.s), c.surface) << c.s.kind;
  }
}

TEST(HeatInputs, CellInputOverThePropertyFactor) {
  CellHeatSources s;
  s.volume.push_back({4, true, 100.0, 0.1, 1.0});  // 1000 W/m^3, cell fully inside
  s.surface.push_back({5, true, 30.0, 0.0, 0.02}); // 0.02 m^2 of its faces touch the cell
  s.cellVolume = 0.001;
  double q = -1.0, second = -1.0;
  EXPECT_EQ(cell_heat_source(s, 2.0, &q, &second), 1);
  EXPECT_DOUBLE_EQ(q, (1000.0 + 0.02 / 0.001 * 30.0) / 2.0);
  EXPECT_EQ(second, 0.0);
  // No body (factor 0), the skipped first iteration, no sources: no input.
  EXPECT_EQ(cell_heat_source(s, 0.0, &q, &second), 0);
  EXPECT_EQ(q, 0.0);
  CellHeatSources skipped = s;
  skipped.skip = true;
  EXPECT_EQ(cell_heat_source(skipped, 2.0, &q, &second), 0);
  EXPECT_EQ(cell_heat_source(CellHeatSources{}, 2.0, &q, &second), 0);
  EXPECT_EQ(q, 0.0);
  // A cell of no volume takes nothing from surface sources.
  CellHeatSources flat;
  flat.surface = s.surface;
  EXPECT_EQ(cell_heat_source(flat, 1.0, &q, &second), 0);
}

// Each source heats the part of the face it covers: a total over its area
// on the whole face, a flux on half of it.
TEST(HeatInputs, FaceSourceAndExchange) {
  double q = 0.0, h = 0.0;
  EXPECT_EQ(face_heat_source({{4, true, 10.0, 2.0, 1.0}, {5, true, 3.0, 0.0, 0.5}}, {{2.0, 3.0, 4.0}}, &q, &h), 1);
  EXPECT_EQ(q, 6.5);
  EXPECT_DOUBLE_EQ(h, 6.0 * 4.0 / 10.0 - 6.0);
  EXPECT_EQ(source_exchange_term(0.0, 3.0, 4.0), 0.0);
  EXPECT_EQ(source_exchange_term(2.0, 3.0, -6.0), 0.0);
  EXPECT_EQ(face_heat_source({}, {}, &q, &h), 0);
}

TEST(HeatInputs, RadiationOfAFace) {
  FaceRadiation r;
  r.absorbed = 20.0, r.emitted = 600.0, r.emissionCoeff = 4.0, r.area = 2.0;
  double q = 0.0, h = 0.0;
  EXPECT_EQ(face_radiation_input(r, 300.0, false, &q, &h), 0);
  EXPECT_EQ(q, 0.0);
  EXPECT_EQ(h, 0.0);
  r.on = true;
  EXPECT_EQ(face_radiation_input(r, 300.0, false, &q, &h), 1);
  EXPECT_EQ(q, 10.0);
  EXPECT_EQ(h, 1.0);
  q = h = 0.0;
  EXPECT_EQ(face_radiation_input(r, 300.0, true, &q, &h), 1);
  EXPECT_EQ(h, 2.0);
}

}  // namespace
