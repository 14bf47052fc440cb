// The model-geometry object's whole-model services: the model size, the
// post-controls object, the point-in-domain test, UUIDs and the display
// scales.
#include "post/geometry/Component.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cwctype>
#include <limits>
#include <string>

#include "host/cad/post_controls_server.h"
#include "platform/win/prompt.h"
#include "post/core/DocMap.h"
#include "post/core/DocProjects.h"
#include "post/document/doc_fixture.h"

namespace {

// Every document of the test program gets its post-controls object, as in
// the host, which registers the server before it starts the module.
class PostControlsServer : public ::testing::Environment {
 public:
  // Runs once, before the first test, so documents created in any fixture's SetUp find the server
  // registered.
  void SetUp() override { registered = qv::host::register_post_controls_server(&cookie); }
  void TearDown() override {
    if (registered) qv::host::revoke_post_controls_server(cookie);
    registered = false;
  }
  // Static so that the test that revokes the server can register it again and store the new cookie
  // here; TearDown then revokes the registration that is current.
  static inline DWORD cookie = 0;
  static inline bool registered = false;
};
// The initializer runs before main, which is early enough for GoogleTest to pick the environment
// up. GoogleTest owns and deletes the object, so nothing here may delete it.
[[maybe_unused]] ::testing::Environment* const kPostControlsServer =
    ::testing::AddGlobalTestEnvironment(new PostControlsServer);

class NoBoxProject : public qvtest::FakeProject {
 public:
  // Fails, but still leaves an empty VARIANT, so a caller can clear it whatever the result.
  HRESULT GetBox(int32_t, VARIANT* v) override {
    VariantInit(v);
    return E_FAIL;
  }
};

class ComponentTest : public qvtest::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    // The document is tied to a record because a document without one does not measure its model.
    record_ = new CDocProjects(nullptr, 1);
    doc_ = CDoc::CreateObject();
    doc_->Init(record_, &config_);
  }
  // The test's reference goes first; the record then releases the
  // documents registered with it.
  void TearDown() override {
    DocTest::TearDown();
    CDocMap::DeleteRecord(record_);  // with its event sinks
  }
  // The project of the model box (0, 0, 0) to (3, 4, 12).
  qvtest::FakeProject* BoxProject() {
    qvtest::FakeProject* project = MakeProject();
    const double box[6] = {0, 3, 0, 4, 0, 12};
    std::copy(box, box + 6, project->box);
    return project;
  }

  qvtest::FakeConfiguration other_;  // outlives the documents of the record
  CDocProjects* record_ = nullptr;
};

// The size is the diagonal of the box: sqrt(3*3 + 4*4 + 12*12) = sqrt(169) = 13. The box holds a
// low and high pair per axis, not two corner points.
TEST_F(ComponentTest, TheModelBoxGivesTheModelSize) {
  doc_->SetProject(BoxProject());  // measures while the size is 0
  EXPECT_DOUBLE_EQ(doc_->m_modelSize, 13.0);
  const double pairs[6] = {0, 3, 0, 4, 0, 12};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(doc_->m_modelBox[i], pairs[i]) << i;
  EXPECT_EQ(doc_->UpdateModelSize(), 1);
  EXPECT_DOUBLE_EQ(doc_->m_modelSize, 13.0);
}

// A failed GetBox still answers 1, so the result does not tell whether anything was measured. The
// preset 5.0 and 2.0 would reveal a reset to zero.
TEST_F(ComponentTest, AProjectWithoutAModelBoxKeepsTheEarlierValues) {
  doc_->m_modelSize = 5.0;
  doc_->m_modelBox[1] = 2.0;
  doc_->SetProject(new NoBoxProject);
  EXPECT_EQ(doc_->UpdateModelSize(), 1);
  EXPECT_EQ(doc_->m_modelSize, 5.0);
  EXPECT_EQ(doc_->m_modelBox[1], 2.0);
}

TEST_F(ComponentTest, OnlyTheActiveDocumentOfItsConfigurationMeasures) {
  other_.name = L"Other";
  // The record later releases each document registered with it, and the fixture releases doc_ as
  // well, so doc_ needs a second reference. The other document hands over the one it was created
  // with.
  doc_->AddRef();
  record_->RegisterDoc(doc_, &config_);
  CDoc* active = CDoc::CreateObject();
  active->Init(record_, &other_);
  record_->RegisterDoc(active, &other_);
  ASSERT_EQ(record_->SetActiveConfiguration(&other_, 0), 1);

  doc_->SetProject(BoxProject());
  EXPECT_EQ(doc_->UpdateModelSize(), 1);
  // The call answered 1 but skipped the measurement, because the other configuration is active.
  // After the switch back, the same call gives 13.
  EXPECT_EQ(doc_->m_modelSize, 0.0);
  ASSERT_EQ(record_->SetActiveConfiguration(&config_, 0), 1);
  doc_->UpdateModelSize();
  EXPECT_DOUBLE_EQ(doc_->m_modelSize, 13.0);
}

// Two separate conditions: the bare component has no document, and the loose document has a
// project with a box but no record. Both keep size 0.
TEST_F(ComponentTest, WithoutADocumentOrRecordNothingIsMeasured) {
  CComponent bare;
  EXPECT_EQ(bare.UpdateModelSize(), 1);
  EXPECT_EQ(bare.m_modelSize, 0.0);
  CDoc* loose = MakeDoc();  // no record
  loose->SetProject(BoxProject());
  EXPECT_EQ(loose->m_modelSize, 0.0);
  loose->Release();
}

TEST_F(ComponentTest, TheDocumentGetsItsPostControlsOnce) {
  ASSERT_TRUE(PostControlsServer::registered);
  ASSERT_NE(doc_->m_postControls, nullptr);
  IQVPostControls* first = doc_->m_postControls;
  qv::host::clear_post_controls_calls();
  EXPECT_EQ(doc_->CreatePostControls(), 1);
  EXPECT_EQ(doc_->m_postControls, first);
  // An empty log shows that the second call returned early, without even passing the document to
  // the existing object again.
  EXPECT_TRUE(qv::host::post_controls_calls().empty());
}

TEST_F(ComponentTest, APostControlsServerThatIsMissingIsReported) {
  qv::host::revoke_post_controls_server(PostControlsServer::cookie);
  qv::prompt_clear_log();
  CComponent bare;
  EXPECT_EQ(bare.CreatePostControls(), 0);
  EXPECT_EQ(bare.m_postControls, nullptr);
  // Registered again before any assertion that can end the test; otherwise a failure at the log
  // size would leave later tests without the server.
  PostControlsServer::registered = qv::host::register_post_controls_server(&PostControlsServer::cookie);
  const auto log = qv::prompt_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].text, L"CoCreateInstance CLSID_QVPostControls FAILED");
  qv::host::clear_post_controls_calls();
  // An earlier failure is not remembered: the same component succeeds once the server is back. It
  // has no document, hence the null in the log.
  EXPECT_EQ(bare.CreatePostControls(), 1);
  EXPECT_EQ(qv::host::post_controls_calls(), std::vector<std::string>{"SetPostDoc null"});
}

// The domain box of the fake project is x -1..1, y -2..2, z -3..3.
struct PointCase {
  double p[3];
  int inside;
};

class PointInDomain : public ComponentTest, public ::testing::WithParamInterface<PointCase> {};

TEST_P(PointInDomain, BoundsAreInside) {
  doc_->SetProject(MakeProject());
  EXPECT_EQ(doc_->IsPointInDomain(GetParam().p), GetParam().inside);
}

// The closest doubles outside the bounds, so the cases fail if the test allows even the smallest
// tolerance. The corners (1, 2, 3) and (-1, -2, -3) show that the bounds themselves count as
// inside.
const double kAbove1 = std::nextafter(1.0, 2.0);
const double kBelowMinus3 = std::nextafter(-3.0, -4.0);

INSTANTIATE_TEST_SUITE_P(Points, PointInDomain,
                         ::testing::Values(PointCase{{0, 0, 0}, 1}, PointCase{{1, 2, 3}, 1}, PointCase{{-1, -2, -3}, 1},
                                           PointCase{{kAbove1, 0, 0}, 0}, PointCase{{0, 0, kBelowMinus3}, 0},
                                           PointCase{{0, 2.5, 0}, 0}));

// The preset "kept" must be replaced, not appended to. The 36 characters are groups of 8, 4, 4, 4
// and 12 digits plus four hyphens, which puts the hyphens at 8, 13, 18 and 23.
TEST(Component, UuidsAreLowerCaseGroupsWithoutBraces) {
  std::wstring first = L"kept", second;
  ASSERT_EQ(CComponent::CreateUuid(first), 1);
  ASSERT_EQ(CComponent::CreateUuid(second), 1);
  EXPECT_NE(first, second);
  ASSERT_EQ(first.size(), 36u);
  for (size_t i = 0; i < first.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(first[i], L'-') << i;
    } else {
      EXPECT_TRUE(std::iswxdigit(first[i]) && !std::iswupper(first[i])) << i;
    }
  }
}

TEST(Component, NewObjectState) {
  CComponent c;
  // Starting at 100 lets an operation's first position through, since any percent below 100 counts
  // as a step down.
  EXPECT_EQ(c.m_lastProgress, 100);
  EXPECT_FLOAT_EQ(c.m_cellSizeScale, 0.1f);
  EXPECT_FLOAT_EQ(c.m_defaultVectorLength, 0.1f);
  for (intptr_t word : c.m_commandState) EXPECT_EQ(word, 0);
  EXPECT_EQ(c.m_postControls, nullptr);
  EXPECT_FALSE(c.IsProgressShown());
  EXPECT_EQ(c.RegenerateViews(), 1);  // no document, so no view to regenerate
}

// Without results the cell scale is 0; the vector scale is then held at
// 0.04 of the smallest domain extent (the domain is 2 x 4 x 6).
TEST_F(ComponentTest, TheVectorScaleIsAtLeastAFractionOfTheSmallestExtent) {
  doc_->SetProject(MakeProject());
  EXPECT_EQ(doc_->ComputeDisplayScales(), 1);
  EXPECT_FLOAT_EQ(doc_->m_cellSizeScale, 0.0f);
  // The smallest extent is 2, so the floor is 0.04 * 2 = 0.08, which replaces the initial 0.1. The
  // diagonal is sqrt(56), about 7.48.
  EXPECT_FLOAT_EQ(doc_->m_defaultVectorLength, static_cast<float>(0.04 * 2.0));
  EXPECT_FLOAT_EQ(doc_->m_boxDiagonal, static_cast<float>(std::sqrt(4.0 + 16.0 + 36.0)));
}

}  // namespace
