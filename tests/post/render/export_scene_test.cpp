// The export scene passes: the background from the host's preference 99,
// the host's lights (the eighth reused), no lights when lighting is off,
// and the back-to-front order of transparent triangles.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cfloat>
#include <vector>

#include "hostapi/IHostModelDoc.h"
#include "post/core/App.h"
#include "post/core/DocMap.h"
#include "post/core/DocProjects.h"
#include "post/core/fake_host_app.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/COpenGL.h"
#include "post/render/CTessData.h"
#include "post/render/gl_recorder.h"
#include "post/render/gl_view_fixture.h"

namespace {

// A host application whose background preference is a given colour.
class BackgroundApp : public post_test::FakeHostApp {
 public:
  LONG background = 0;
  HRESULT GetUserPreferenceIntegerValue(LONG preference, LONG* value) override {
    // Any other number fails, so a test sees its colour only when the code under test asks for
    // preference 99.
    if (preference != 99) return E_INVALIDARG;
    *value = background;
    return S_OK;
  }
};

// A model document with a list of lights.
class LitDocument : public post_test::FakeModelDoc {
 public:
  LitDocument() : FakeModelDoc(1, L"/models/part.step") {}
  std::vector<SHostLightProperties> lights;
  HRESULT GetLightSourceCount(LONG* count) override {
    *count = static_cast<LONG>(lights.size());
    return S_OK;
  }
  HRESULT GetLightSourceProperties(LONG index, SHostLightProperties* light) override {
    // An index outside the list fails and leaves *light untouched, as a caller running past
    // GetLightSourceCount would find.
    if (index < 0 || index >= static_cast<LONG>(lights.size())) return E_INVALIDARG;
    *light = lights[static_cast<size_t>(index)];
    return S_OK;
  }
};

SHostLightProperties Directional(double x, double y, double z) {
  SHostLightProperties light;
  light.type = 4;
  light.diffuse = 0.5;
  // With every colour component at 1, the light's diffuse red is 1.0 * 0.5 = 0.5, the value the
  // light test reads back.
  for (double& c : light.colour) c = 1.0;
  light.position[0] = x, light.position[1] = y, light.position[2] = z;
  return light;
}

class ExportScene : public qvtest::GLViewTest {
 protected:
  void SetUp() override {
    GLViewTest::SetUp();
    model_ = new LitDocument;
    record_ = new CDocProjects(model_, 1);
    lit_ = CDoc::CreateObject();
    lit_->Init(record_, &config_);
    // The view is made on lit_, so the document has to be initialised with its record first.
    litView_ = std::make_unique<CModelView>(lit_, nullptr);
    // The tests read GL state directly, which needs a current context; the surface and context are
    // the ones the base SetUp made.
    ASSERT_TRUE(wglMakeCurrent(dc_, context_));
  }
  void TearDown() override {
    // Teardown runs against the order of construction: the view before its document, the document
    // before the record and the model. The base class comes last because it unbinds and deletes
    // the GL context.
    litView_.reset();
    lit_->Release();
    CDocMap::DeleteRecord(record_);
    model_->Release();
    theApp.SetHostApp(nullptr);
    GLViewTest::TearDown();
  }
  std::array<float, 4> Light(GLenum light, GLenum what) {
    // Both queries made here, GL_POSITION and GL_DIFFUSE, write four floats. GL returns a position
    // in eye coordinates, so the exact comparisons hold only if the modelview matrix in force when
    // the light was set left the vector unchanged.
    std::array<float, 4> v{};
    glGetLightfv(light, what, v.data());
    return v;
  }

  LitDocument* model_ = nullptr;
  CDocProjects* record_ = nullptr;
  CDoc* lit_ = nullptr;
  std::unique_ptr<CModelView> litView_;
};

TEST_F(ExportScene, TheBackgroundIsTheHostsPreferenceOneStepUp) {
  struct Case {
    LONG colour;
    float red, green, blue;
  };
  // Each byte c is expected as (c + 1) / 256: 0 gives 1/256 and 255 gives exactly 1, so black
  // never becomes a pure zero.
  const Case cases[] = {{0x000000, 1 / 256.0f, 1 / 256.0f, 1 / 256.0f},
                        {0xFFFFFF, 1.0f, 1.0f, 1.0f},
                        {0x0000FF, 1.0f, 1 / 256.0f, 1 / 256.0f}};  // red in the low byte
  for (const Case& c : cases) {
    auto* app = new BackgroundApp;  // the module takes its one reference
    app->background = c.colour;
    theApp.SetHostApp(app);
    lit_->m_scene.SetupExportLighting(litView_.get(), 1);
    float clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_NEAR(clear[0], c.red, 1e-6) << std::hex << c.colour;
    EXPECT_NEAR(clear[1], c.green, 1e-6);
    EXPECT_NEAR(clear[2], c.blue, 1e-6);
    EXPECT_EQ(clear[3], 1.0f);
    theApp.SetHostApp(nullptr);
  }
}

TEST_F(ExportScene, TheHostsLightsAreSetAndTheNinthReusesTheEighth) {
  SHostLightProperties ambient;
  ambient.type = 1;
  ambient.ambient = 0.2;
  for (double& c : ambient.colour) c = 1.0;
  model_->lights.push_back(ambient);
  // The x coordinate identifies each light: 1 for the first, 9 for the ninth. The ambient entry
  // ahead of them takes no GL light, so x = 1 belongs in GL_LIGHT0 and x = 8 would sit in
  // GL_LIGHT7 until x = 9 overwrites it.
  for (int i = 0; i < 9; ++i) model_->lights.push_back(Directional(i + 1, 0, 0));
  lit_->m_scene.SetupExportLighting(litView_.get(), 1);
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  float modelAmbient[4];
  glGetFloatv(GL_LIGHT_MODEL_AMBIENT, modelAmbient);
  EXPECT_NEAR(modelAmbient[0], 0.2f, 1e-6);
  EXPECT_EQ(Light(GL_LIGHT0, GL_POSITION), (std::array<float, 4>{1, 0, 0, 0})) << "directional: w 0";
  EXPECT_EQ(Light(GL_LIGHT6, GL_POSITION), (std::array<float, 4>{7, 0, 0, 0}));
  EXPECT_EQ(Light(GL_LIGHT7, GL_POSITION), (std::array<float, 4>{9, 0, 0, 0})) << "the ninth replaced the eighth";
  EXPECT_NEAR(Light(GL_LIGHT0, GL_DIFFUSE)[0], 0.5f, 1e-6);
}

TEST_F(ExportScene, AnOffAmbientLightIsBlackAndOffLightsAreSkipped) {
  SHostLightProperties ambient;
  ambient.type = 1;
  ambient.ambient = 0.5;
  ambient.off = 1;
  // The list ends up as an off ambient light, an off light at x = 5 and a lit one at x = 3, so the
  // x found in GL_LIGHT0 tells which directional light was numbered first.
  model_->lights = {ambient, Directional(5, 0, 0)};
  model_->lights[1].off = 1;
  model_->lights.push_back(Directional(3, 0, 0));
  glDisable(GL_LIGHT0);
  lit_->m_scene.SetupExportLighting(litView_.get(), 1);
  float modelAmbient[4];
  glGetFloatv(GL_LIGHT_MODEL_AMBIENT, modelAmbient);
  EXPECT_EQ(modelAmbient[0], 0.0f);
  EXPECT_EQ(Light(GL_LIGHT0, GL_POSITION), (std::array<float, 4>{3, 0, 0, 0})) << "the off light took no number";
}

TEST_F(ExportScene, WithoutTheModelAndWithLightingOffNoLightIsSet) {
  model_->lights = {Directional(1, 1, 1)};
  litView_->Settings().applyLighting = 0;
  // Both states are cleared beforehand, so finding either enabled afterwards could only be the
  // work of the call.
  glDisable(GL_LIGHTING);
  glDisable(GL_LIGHT0);
  lit_->m_scene.SetupExportLighting(litView_.get(), 0);
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
}

// Three triangles whose centroids lie at z = 3, 1 and 2.
CTessData ThreeTriangles() {
  // The array is static because the returned buffer only points at it. Each row of nine floats is
  // one triangle with a constant z, which is therefore also its centroid's z.
  static float vertices[27] = {0, 0, 3, 1, 0, 3, 0, 1, 3, 0, 0, 1, 1, 0, 1, 0, 1, 1, 0, 0, 2, 1, 0, 2, 0, 1, 2};
  CTessData buffer;
  // The count is in vertices, not floats or triangles: 9 vertices are 27 floats and 3 triangles.
  buffer.nX = 9;
  buffer.X = vertices;
  return buffer;
}

TEST(ExportSceneOrder, TransparentTrianglesGoBackToFrontAlongTheViewDirection) {
  CTessData buffer = ThreeTriangles();
  const float towards[3] = {0, 0, 1}, away[3] = {0, 0, -1};
  // The order is by rising centroid projection on the direction. Along +z the projections are 3, 1
  // and 2, giving 1, 2, 0; along -z they are -3, -1 and -2, giving 0, 2, 1.
  EXPECT_EQ(COpenGL::SortTrianglesAlong(buffer, towards), (std::vector<int32_t>{1, 2, 0}));
  EXPECT_EQ(COpenGL::SortTrianglesAlong(buffer, away), (std::vector<int32_t>{0, 2, 1}));
  // The vertices are static storage that the buffer does not own, so they are detached before it
  // goes out of scope.
  buffer.X = nullptr;
  buffer.nX = 0;
}

TEST_F(ExportScene, ATransparencyOfEpsilonCountsAsTransparent) {
  CTessData buffer = ThreeTriangles();
  const float towards[3] = {0, 0, 1};
  // Slot 7 holds the transparency. DBL_EPSILON is a power of two that a float represents exactly,
  // so it stays above zero after the conversion.
  float material[9] = {1, 0, 0, 1, 1, 0, 0, DBL_EPSILON, 0};
  GLRecorder recorder;
  COpenGL::DrawTessellation(buffer, material, towards);
  const auto sorted = recorder.Vertices();
  ASSERT_EQ(sorted.size(), 9u);
  EXPECT_EQ(sorted[0][2], 1.0) << "the nearest-to-back triangle first";
  // Without this, index 0 would still be the first vertex of the sorted draw rather than of the
  // opaque one.
  recorder.Clear();
  material[7] = 0.0f;
  COpenGL::DrawTessellation(buffer, material, towards);
  EXPECT_EQ(recorder.Vertices()[0][2], 3.0) << "opaque: stored order";
  buffer.X = nullptr;
  buffer.nX = 0;
}

}  // namespace
