// The view automation object: the standard views of the host view (the
// frame, the zoom that fits the model, no change when already oriented,
// the flat-model rule) and the PointPicked event to its sinks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "hostapi/IHostModelDoc.h"
#include "hostapi/IHostModelView.h"
#include "post/core/DocMap.h"
#include "post/core/DocProjects.h"
#include "post/document/doc_fixture.h"
#include "post/render/CPostViewAutomation.h"
#include "post/render/ModelView.h"
#include "post/host_stubs.h"

namespace {

using qvtest::DocTest;

// A host view that records the calls of the standard view.
class RecordingView : public qvtest::StubModelView {
 public:
  // Questions end in "?" and changes in "=", so a test can check both the order of the calls and
  // that reads come before writes.
  std::vector<std::string> calls;
  double scale = 2.0;
  double transformScale = 4.0;
  // When false, GetTransformArray answers S_FALSE and leaves the caller's array unwritten.
  bool hasTransform = true;
  double orientation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Kept apart from `scale`, so GetScale2 goes on answering 2.0 after a write and the expected
  // zoom can be worked out from fixed inputs.
  double setScale = 0.0;
  double translation[3] = {0, 0, 0};

  HRESULT GetScale2(double* value) override {
    calls.push_back("scale?");
    *value = scale;
    return S_OK;
  }
  HRESULT GetTransformArray(double* values) override {
    calls.push_back("transform?");
    if (!hasTransform) return S_FALSE;
    for (int i = 0; i < 16; ++i) values[i] = 0.0;
    // The scale sits in element 12 alone; every other element is zero.
    values[12] = transformScale;
    return S_OK;
  }
  HRESULT GetOrientation3(double* matrix) override {
    calls.push_back("orientation?");
    for (int i = 0; i < 16; ++i) matrix[i] = orientation[i];
    return S_OK;
  }
  HRESULT SetOrientation3(const double* matrix) override {
    calls.push_back("orientation=");
    // The written matrix is what GetOrientation3 answers next, which is how a second call for the
    // same standard view finds the view already turned.
    for (int i = 0; i < 16; ++i) orientation[i] = matrix[i];
    return S_OK;
  }
  HRESULT SetScale2(double value) override {
    calls.push_back("scale=");
    setScale = value;
    return S_OK;
  }
  HRESULT SetTranslation3(const double* t) override {
    calls.push_back("translation=");
    for (int i = 0; i < 3; ++i) translation[i] = t[i];
    return S_OK;
  }
};

// A model document that answers its box and counts redraws.
class BoxDocument : public qvtest::StubModelDoc {
 public:
  // Low and high value of each axis in turn: x 0 to 2, y 0 to 1, z 0 to 0.5.
  double box[6] = {0, 2, 0, 1, 0, 0.5};
  int redraws = 0;
  HRESULT GraphicsRedraw() override {
    ++redraws;
    return S_OK;
  }
  HRESULT GetModelBox(double* out) override {
    for (int i = 0; i < 6; ++i) out[i] = box[i];
    return S_OK;
  }
};

// The point a pick reaches the sinks with, and the sink's own answer.
class PickSink : public IDispatch {
 public:
  std::vector<std::array<double, 3>> points;
  HRESULT answer = S_OK;
  HRESULT QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    // The event interface is answered with the plain IDispatch pointer, since events arrive
    // through Invoke.
    if (iid != IID_IUnknown && iid != IID_IDispatch && iid != DIID_DPostViewEvents) return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    return S_OK;
  }
  // Fixed counts: the sinks are locals of the test, so no Release may ever delete them.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    // Invoke arguments are stored last first, so x is in rgvarg[2] and z in rgvarg[0]. Only the
    // last argument's type is checked.
    if (id == kDispidPointPicked && params->cArgs == 3 && params->rgvarg[0].vt == VT_R8)
      points.push_back({params->rgvarg[2].dblVal, params->rgvarg[1].dblVal, params->rgvarg[0].dblVal});
    // The point is stored before the answer is given, so a sink set to fail still shows that it
    // was reached.
    return answer;
  }
};

// A model view whose window pixel (x, y) is the model point (x, y, 7).
class PickView : public CModelView {
 public:
  PickView(CDoc* doc, IHostModelView* host) : CModelView(doc, host) {}
  // The near and far points differ only in the sign of z, so the z a sink receives tells which of
  // the two was reported.
  int ScreenToModel(int x, int y, double nearPoint[3], double farPoint[3]) const override {
    nearPoint[0] = x, nearPoint[1] = y, nearPoint[2] = 7;
    farPoint[0] = x, farPoint[1] = y, farPoint[2] = -7;
    return 1;
  }
};

class ViewAutomation : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    record_ = new CDocProjects(&model_, 1);
    doc_ = CDoc::CreateObject();
    doc_->Init(record_, &config_);
    view_ = new PickView(doc_, &host_);
    // The 500 by 500 window is the 500 in the expected zooms below.
    view_->m_viewport = {0, 0, 500, 500};
    doc_->AddView(&host_, view_);
    doc_->SelectView(&host_);
    automation_ = CPostViewAutomation::Create(doc_);
  }
  void TearDown() override {
    // The automation object goes first. The record was given to the document in Init, so it is
    // deleted only after the base class has torn down.
    if (automation_ != nullptr) automation_->Release();
    DocTest::TearDown();
    CDocMap::DeleteRecord(record_);
  }

  BoxDocument model_;
  RecordingView host_;
  CDocProjects* record_ = nullptr;
  PickView* view_ = nullptr;
  CPostViewAutomation* automation_ = nullptr;
};

TEST(StandardViewFrame, TheThreeCodesGiveTheirFrames) {
  struct Row {
    int code;
    double x[3], z[3];
  };
  // Each row is the code, the x axis and the z axis; y is computed but not compared.
  const Row rows[] = {{0, {1, 0, 0}, {0, 0, 1}}, {1, {0, 1, 0}, {1, 0, 0}}, {2, {0, 0, 1}, {0, 1, 0}}};
  for (const Row& row : rows) {
    double x[3], y[3], z[3];
    ASSERT_TRUE(StandardViewFrame(row.code, x, y, z));
    for (int i = 0; i < 3; ++i) {
      EXPECT_DOUBLE_EQ(x[i], row.x[i]) << row.code;
      EXPECT_DOUBLE_EQ(z[i], row.z[i]) << row.code;
    }
  }
  double x[3], y[3], z[3];
  EXPECT_FALSE(StandardViewFrame(3, x, y, z));
  EXPECT_FALSE(StandardViewFrame(-1, x, y, z));
}

TEST(StandardViewZoom, TheLimitingSideAndTheFlatModel) {
  // Width 2 allows 0.9 * 500 / 2 = 225 and height 1 would allow 450; the smaller wins, so the
  // whole model fits.
  EXPECT_DOUBLE_EQ(StandardViewZoom(2.0, 1.0, 500, 500), 0.9 * 500 / 2.0) << "twice as wide: width-limited";
  EXPECT_DOUBLE_EQ(StandardViewZoom(1.0, 2.0, 500, 500), 0.9 * 500 / 2.0) << "height-limited";
  EXPECT_DOUBLE_EQ(StandardViewZoom(0.0, 2.0, 500, 500), 0.9 * 500 / 2.0) << "no width: the height fits";
  EXPECT_DOUBLE_EQ(StandardViewZoom(2.0, 0.0, 500, 500), 0.9 * 500 / 2.0) << "no height: the width fits";
  // Zero stands for "no zoom": with a point-sized box SetStandardView leaves out the scale write,
  // as the flat-model test shows.
  EXPECT_DOUBLE_EQ(StandardViewZoom(0.0, 0.0, 500, 500), 0.0) << "a point keeps the scale";
}

TEST_F(ViewAutomation, AStandardViewTurnsZoomsAndCentresTheView) {
  // The host starts with the identity, which is already the frame of code 0; without this the call
  // would stop after its three reads.
  host_.orientation[0] = 0.5;  // not yet in the orientation
  ASSERT_EQ(automation_->SetStandardView(0), S_OK);
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"scale?", "transform?", "orientation?", "orientation=", "scale=",
                                                   "translation="}));
  // The box is 2 wide and 1 high across x and y: width-limited.
  EXPECT_DOUBLE_EQ(host_.setScale, 0.9 * 500 / 2.0 / 4.0 * 2.0);
  // The translation is the negated centre of the box: x (0 + 2) / 2 = 1 gives -1, y (0 + 1) / 2 =
  // 0.5 gives -0.5.
  EXPECT_DOUBLE_EQ(host_.translation[0], -1.0);
  EXPECT_DOUBLE_EQ(host_.translation[1], -0.5);
  EXPECT_DOUBLE_EQ(host_.orientation[0], 1.0);
  EXPECT_EQ(model_.redraws, 1);
}

TEST_F(ViewAutomation, AViewAlreadyOrientedKeepsItsZoomAndPan) {
  host_.orientation[0] = 0.5;
  ASSERT_EQ(automation_->SetStandardView(1), S_OK);
  host_.calls.clear();
  ASSERT_EQ(automation_->SetStandardView(1), S_OK);
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"scale?", "transform?", "orientation?"}));
  // The one redraw is from the first call; the second adds none.
  EXPECT_EQ(model_.redraws, 1);
}

TEST_F(ViewAutomation, AFlatModelUsesItsOtherSideAndAPointKeepsTheScale) {
  host_.orientation[0] = 0.5;
  model_.box[3] = 0.0;  // no height across the front frame
  ASSERT_EQ(automation_->SetStandardView(0), S_OK);
  // 225 divided by the transform scale 4 and multiplied by the current scale 2 gives 112.5, the
  // same as for the full box, because the width of 2 sets the zoom in both.
  EXPECT_DOUBLE_EQ(host_.setScale, 0.9 * 500 / 2.0 / 4.0 * 2.0);
  // The first call stored the exact frame, so the orientation is disturbed again or the second
  // call would change nothing.
  host_.orientation[0] = 0.5;
  host_.calls.clear();
  // All six values equal make the box a single point at (1, 1, 1), which still has a centre to
  // move to.
  for (double& b : model_.box) b = 1.0;
  ASSERT_EQ(automation_->SetStandardView(0), S_OK);
  EXPECT_EQ(std::count(host_.calls.begin(), host_.calls.end(), "scale="), 0);
  EXPECT_EQ(host_.calls.back(), "translation=");
}

TEST_F(ViewAutomation, BadCodesAndAMissingTransformChangeNothing) {
  EXPECT_EQ(automation_->SetStandardView(3), E_INVALIDARG);
  // The code is checked before the host view is asked anything.
  EXPECT_TRUE(host_.calls.empty());
  host_.hasTransform = false;
  host_.orientation[0] = 0.5;
  // The host's S_FALSE for the transform comes back as E_POINTER, before any turn or redraw.
  EXPECT_EQ(automation_->SetStandardView(2), E_POINTER);
  EXPECT_EQ(std::count(host_.calls.begin(), host_.calls.end(), "orientation="), 0);
  EXPECT_EQ(model_.redraws, 0);
}

TEST_F(ViewAutomation, APickReachesEverySinkEvenWhenOneFails) {
  PickSink first, second;
  // The failing sink is advised first, so stopping at its error would leave the second without the
  // point.
  first.answer = E_FAIL;
  IConnectionPoint* point = nullptr;
  ASSERT_EQ(automation_->FindConnectionPoint(DIID_DPostViewEvents, &point), S_OK);
  DWORD a = 0, b = 0;
  ASSERT_EQ(point->Advise(&first, &a), S_OK);
  ASSERT_EQ(point->Advise(&second, &b), S_OK);
  automation_->FirePointPicked(12, 34);
  ASSERT_EQ(first.points.size(), 1u);
  ASSERT_EQ(second.points.size(), 1u);
  EXPECT_EQ(second.points[0], (std::array<double, 3>{12, 34, 7}));
  // Both sinks live on this test's stack, so they are disconnected before it returns.
  point->Unadvise(a);
  point->Unadvise(b);
  point->Release();
  automation_->FirePointPicked(1, 1);
  EXPECT_EQ(second.points.size(), 1u) << "no sink, nothing raised";
}

TEST_F(ViewAutomation, TheDocumentForgetsTheObjectAndTheObjectTheDocument) {
  EXPECT_EQ(doc_->m_viewAutomation, automation_);
  CPostViewAutomation* second = CPostViewAutomation::Create(doc_);
  EXPECT_EQ(doc_->m_viewAutomation, second) << "the one handed out last";
  second->Release();
  // Releasing the current object clears the pointer; it does not fall back to the first one, which
  // is still alive.
  EXPECT_EQ(doc_->m_viewAutomation, nullptr);
  // A client that keeps the first one past the document: it answers
  // without it.
  doc_->Release();
  // The reference is given up here, so the fixture must not keep the pointer for its tear-down.
  doc_ = nullptr;
  EXPECT_EQ(automation_->SetStandardView(0), S_FALSE);
  // There is no result to compare; the call only has to return with the document gone.
  automation_->FirePointPicked(1, 1);
}

}  // namespace
