// Surface plots over a whole region's solid/fluid interface, on the
// stand-in host's unit box: one face record per interface face, each the
// sheet of its host face, clipped to the plot's box; a model without solids
// has no interface and builds nothing.
#include <gtest/gtest.h>

#include <cmath>

#include "cut_fixture.h"
#include "post/geometry/standin_model_fixture.h"

namespace {

using cutfake::Plot;

// The summed area of a buffer's faces' triangles.
double FacesArea(const CTessData* buffer) {
  double area = 0.0;
  for (int32_t f = 0; f < buffer->GetFaceCount(); ++f) {
    const CFaceGeometry* face = buffer->GetFace(f);
    for (int32_t t = 0; t + 2 < face->nVertices; t += 3) {
      const float* p = face->positions + 3 * t;
      const double a[3] = {p[3] - p[0], p[4] - p[1], p[5] - p[2]}, b[3] = {p[6] - p[0], p[7] - p[1], p[8] - p[2]};
      const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
      area += 0.5 * std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    }
  }
  return area;
}

constexpr int32_t kFluid = 0;
constexpr int32_t kSolid = 1;

class SolidFluidFaces : public qvtest::StandInModel {
 protected:
  void UseProject(const char* text) {
    model_.Write("project.json", text);
    Reopen();
  }
  // The whole region's surface plot: its face count and area, or -1 when
  // the build failed.
  struct SBuilt {
    int32_t result = 0;
    int32_t faces = -1;
    double area = 0.0;
  };
  SBuilt Build(Plot& plot, int32_t region) {
    plot.AddRegions({region});
    SBuilt built;
    built.result = doc_->LoadSurfPlotGeometry(plot.plot, 1);
    const CMediaData* media = plot->GetMedia(region);
    const CTessData* buffer = media != nullptr && media->GetItemCount() > 0 ? media->GetItem(0) : nullptr;
    if (buffer != nullptr) {
      built.faces = buffer->GetFaceCount();
      built.area = FacesArea(buffer);
    }
    return built;
  }
};

constexpr const char* kSolidBox =
    R"({"version": 1, "model": "box.brep", "problem": "external", "heat_conduction_in_solids": true,
        "solids": [{"body": "Body1", "material": "Aluminum"}]})";

TEST_F(SolidFluidFaces, EveryFaceOfASolidIsOneRecordOfBothRegions) {
  UseProject(kSolidBox);
  for (int32_t region : {kFluid, kSolid}) {
    SCOPED_TRACE(region);
    Plot plot;
    plot.SetBox(-1, 2, -1, 2, -1, 2);
    const SBuilt built = Build(plot, region);
    EXPECT_EQ(built.result, 1);
    EXPECT_EQ(built.faces, 6);
    EXPECT_NEAR(built.area, 6.0, 1e-5);
  }
}

TEST_F(SolidFluidFaces, TheInterfaceIsClippedToThePlotsBox) {
  UseProject(kSolidBox);
  Plot plot;
  plot.SetBox(-1, 0.5, -1, 2, -1, 2);
  const SBuilt built = Build(plot, kSolid);
  EXPECT_EQ(built.result, 1);
  // Half of four faces, the face at x = 0 whole, the face at x = 1 gone.
  EXPECT_NEAR(built.area, 4 * 0.5 + 1.0, 2e-3);
}

TEST_F(SolidFluidFaces, AModelWithoutSolidsHasNoInterfaceToDraw) {
  UseProject(R"({"version": 1, "model": "box.brep", "problem": "external"})");
  Plot plot;
  const SBuilt built = Build(plot, kFluid);
  EXPECT_EQ(built.result, 0);
  EXPECT_LE(built.faces, 0);
}

}  // namespace
