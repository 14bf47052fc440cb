// Feature highlighting on a model of the stand-in host: the references
// selected in the host (added to what is selected), the overlay objects
// over every view for cut plots and 3D profiles (type 5, the plot) and
// for point sets (type 13, the point part), taken away by the next call
// without append, and the volume parameters' deselection of the bodies
// their references name.
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <TopoDS_Compound.hxx>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "post/geometry/standin_model_fixture.h"
#include "post/plots/CQVPostPointPlot.h"
#include "post/plots/CQVPostRefPlot.h"
#include "post/render/CVisualizationObject.h"
#include "post/render/ModelView.h"
#include "postapi/IQVPostPlot.h"

namespace {

class Highlight : public qvtest::StandInModel {
 protected:
  void SetUp() override {
    StandInModel::SetUp();
    AddModelView(host_->views().front().get());
  }
  // Views have to be made here to be counted: views_ holds plain pointers beside the document's
  // own registration, and Objects() looks at nothing else. The fixture deletes none of them.
  CModelView* AddModelView(IHostModelView* hostView) {
    auto* view = new CModelView(doc_, hostView);
    doc_->AddView(hostView, view);
    views_.push_back(view);
    return view;
  }
  // A feature of `kind` under `key` in the document's map, referencing
  // face `face` (none for -1).
  CQVPostRefPlot* Feature(int kind, const std::wstring& key, int face) {
    // The factory hands out the base type, and that pointer goes into the map, while references
    // can be added only through the CQVPostRefPlot part.
    CQVPostPlot* made = CDoc::FactoryOfKind(kind)();
    auto* plot = dynamic_cast<CQVPostRefPlot*>(made);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and can't be
    // used in a method that returns a pointer.
    EXPECT_NE(plot, nullptr);
    plot->name = key;
    int32_t isNew = 0;
    if (face >= 0) {
      EXPECT_EQ(doc_->AddFaceReference(plot, Face(face), &isNew), 1);
    }
    doc_->MapOfKind(kind)->SetAt(key, made);
    return plot;
  }
  HRESULT Call(LONG kind, const wchar_t* key, bool append) {
    if (key == nullptr) return doc_->HighlightFeature(kind, nullptr, append ? VARIANT_TRUE : VARIANT_FALSE);
    // A named local keeps the string alive until the call has returned.
    const qv::Bstr name(key);
    return doc_->HighlightFeature(kind, name.get(), append ? VARIANT_TRUE : VARIANT_FALSE);
  }
  size_t Selected() const { return host_->selection().items().size(); }
  size_t Objects() const {
    size_t n = 0;
    for (CModelView* view : views_) n += view->m_overlayObjects.GetCount();
    return n;
  }
  CVisualizationObject* ObjectOf(CModelView* view, const std::wstring& key) {
    // The map gives the address of its slot, or null for an unknown key, hence the second level of
    // pointer.
    CVisualizationObject** found = view->m_overlayObjects.Lookup(key);
    return found != nullptr ? *found : nullptr;
  }

  std::vector<CModelView*> views_;
};

TEST_F(Highlight, ASurfacePlotWithoutAppendTakesTheCutPlotsHighlightsAndKeepsTheSelections) {
  // Each plot references a face of its own, so every highlighted plot adds exactly one to the
  // selection count: 2 after the cut plots, 3 after the surface plot.
  Feature(qvPostFeatureCutPlot, L"C1", 0);
  Feature(qvPostFeatureCutPlot, L"C2", 1);
  Feature(qvPostFeatureSurfPlot, L"S1", 2);
  ASSERT_EQ(Call(qvPostFeatureCutPlot, L"C1", true), S_OK);
  ASSERT_EQ(Call(qvPostFeatureCutPlot, L"C2", true), S_OK);
  EXPECT_EQ(Objects(), 2u) << "both cut plots highlighted";
  EXPECT_EQ(doc_->m_highlightedFeatures.GetCount(), 2u);
  EXPECT_EQ(Selected(), 2u);
  ASSERT_EQ(Call(qvPostFeatureSurfPlot, L"S1", false), S_OK);
  EXPECT_EQ(Objects(), 0u) << "no overlay object remains; a surface plot gets none";
  EXPECT_TRUE(doc_->m_highlightedFeatures.IsEmpty());
  EXPECT_EQ(Selected(), 3u) << "the host keeps the selections of all three";
}

TEST_F(Highlight, TwoViewsGiveTwoObjectsPerPlotHoldingThePlot) {
  // The second view must exist before the highlight, since one object per registered view is
  // expected from that single call.
  CModelView* second = AddModelView(host_->add_view());
  CQVPostRefPlot* plot = Feature(qvPostFeatureProfile3D, L"P1", 3);
  ASSERT_EQ(Call(qvPostFeatureProfile3D, L"P1", false), S_OK);
  ASSERT_EQ(Objects(), 2u);
  // Kept to compare addresses later: a count of 2 alone would not tell reused objects from
  // replaced ones.
  CVisualizationObject* first = ObjectOf(views_[0], L"P1");
  for (CModelView* view : views_) {
    SCOPED_TRACE(view == second ? "second view" : "first view");
    CVisualizationObject* object = ObjectOf(view, L"P1");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetKind(), 5);
    EXPECT_EQ(object->GetView(), view);
    EXPECT_FALSE(object->IsHidden());
    IQVPostPlot* held = object->Query<IQVPostPlot>(IID_IQVPostPlot);
    ASSERT_NE(held, nullptr);
    IQVPostPlot* own = nullptr;
    // Both pointers are asked for by the same interface id, so they can be compared; the address
    // of the plot itself may differ from that of its interface part. Each query hands out a
    // reference, released below.
    plot->QueryInterface(IID_IQVPostPlot, reinterpret_cast<void**>(&own));
    EXPECT_EQ(held, own) << "the object draws the plot";
    held->Release();
    own->Release();
  }
  // Again for the same plot: its objects are reused, it is recorded once.
  ASSERT_EQ(Call(qvPostFeatureProfile3D, L"P1", true), S_OK);
  EXPECT_EQ(ObjectOf(views_[0], L"P1"), first);
  EXPECT_EQ(Objects(), 2u);
  EXPECT_EQ(doc_->m_highlightedFeatures.GetCount(), 1u);
  // A null name without append only takes the highlights away.
  const size_t selected = Selected();
  // Compared with the count taken just before, so the check doesn't depend on what the repeated
  // highlight did to the selection.
  ASSERT_EQ(Call(qvPostFeatureCutPlot, nullptr, false), S_OK);
  EXPECT_EQ(Objects(), 0u);
  EXPECT_EQ(Selected(), selected);
}

TEST_F(Highlight, WhatIsMissingOrUnknown) {
  Feature(qvPostFeatureCutPlot, L"C1", 0);
  ASSERT_EQ(Call(qvPostFeatureCutPlot, L"C1", false), S_OK);
  struct Case {
    const char* what;
    LONG kind;
    const wchar_t* key;
    HRESULT expected;
  };
  // S_FALSE is a success code too, so the values are compared exactly. The last four rows use the
  // name of an existing cut plot, which shows that the kind decides and not the name.
  const Case cases[] = {
      {"a missing cut plot", qvPostFeatureCutPlot, L"none", S_FALSE},
      {"a missing 3D profile", qvPostFeatureProfile3D, L"none", S_FALSE},
      {"a missing surface plot", qvPostFeatureSurfPlot, L"none", S_OK},
      {"a missing trajectory", qvPostFeatureFlowTraj, L"none", S_OK},
      {"kind 13 without its owner", qvPostFeatureParticleStudyItem, L"C1", S_OK},
      {"a kind without highlighting", qvPostFeatureIsosurface, L"C1", S_OK},
      {"an unknown kind", 42, L"C1", S_OK},
      {"a negative kind", -1, L"C1", S_OK},
  };
  // The cases run on the same document without a reset. C1's object is the witness: 0 would mean
  // that a call cleared it, 2 that a call added one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Call(c.kind, c.key, true), c.expected);
    EXPECT_EQ(Objects(), 1u) << "with append the cut plot keeps its highlight";
  }
}

TEST_F(Highlight, PointSetsGetAnObjectOnlyWithPoints) {
  auto* none = dynamic_cast<CQVPostPointPlot*>(Feature(qvPostFeatureFlowTraj, L"T0", 0));
  ASSERT_NE(none, nullptr);
  // Set before highlighting, because the plots in the loop below get an object without any count
  // being set.
  none->PutPointCount(0);
  ASSERT_EQ(Call(qvPostFeatureFlowTraj, L"T0", false), S_OK);
  EXPECT_EQ(Selected(), 1u) << "selected in the host";
  EXPECT_EQ(Objects(), 0u);
  EXPECT_TRUE(doc_->m_highlightedFeatures.IsEmpty()) << "not recorded";
  for (int kind : {qvPostFeatureFlowTraj, qvPostFeaturePointParams}) {
    SCOPED_TRACE(kind);
    auto* points = dynamic_cast<CQVPostPointPlot*>(Feature(kind, L"T" + std::to_wstring(kind), 1));
    ASSERT_NE(points, nullptr);
    ASSERT_EQ(Call(kind, (L"T" + std::to_wstring(kind)).c_str(), false), S_OK);
    CVisualizationObject* object = ObjectOf(views_[0], L"T" + std::to_wstring(kind));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetKind(), 13);
    IQVPostPointPlot* held = object->Query<IQVPostPointPlot>(IID_IQVPostPointPlot);
    // The cast moves to the interface part of the plot, the address that the query returns.
    EXPECT_EQ(held, static_cast<IQVPostPointPlot*>(points)) << "the point part";
    if (held != nullptr) held->Release();
    // Without append, the second pass drops the first pass's object, so the count stays 1 instead
    // of reaching 2.
    EXPECT_EQ(Objects(), 1u) << "the earlier point set's object went";
  }
}

// A model of two separate unit boxes: two bodies.
class HighlightTwoBodies : public Highlight {
 protected:
  void SetUp() override {
    // Skips Highlight::SetUp on purpose: it would register a view before the model is replaced,
    // and views_ would keep it. The view is added after Reopen() instead.
    qvtest::StandInModel::SetUp();
    TopoDS_Compound both;
    BRep_Builder builder;
    builder.MakeCompound(both);
    builder.Add(both, BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(1, 1, 1)).Shape());
    builder.Add(both, BRepPrimAPI_MakeBox(gp_Pnt(2, 0, 0), gp_Pnt(3, 1, 1)).Shape());
    // Overwrites the model's geometry file, so it has to come before Reopen().
    BRepTools::Write(both, (model_.Path() / "box.brep").string().c_str());
    Reopen();
    AddModelView(host_->views().front().get());
  }
  std::vector<std::string> SelectedNames() const {
    std::vector<std::string> names;
    for (const auto& item : host_->selection().items()) names.push_back(item.name);
    return names;
  }
};

TEST_F(HighlightTwoBodies, VolumeParametersOfTwoSelectedBodiesEndWithBoth) {
  ASSERT_EQ(host_->entities().model()->Bodies().size(), 2u);
  CQVPostRefPlot* plot = Feature(qvPostFeatureVolumeParams, L"V1", -1);
  int32_t isNew = 0;
  for (int32_t body : {0, 1}) ASSERT_NE(doc_->AddBodyReference(plot, host_->entities().body(body), &isNew), nullptr);
  // A face first, then both bodies, in the references' order.
  ASSERT_TRUE(host_->entities().select(Face(0), false));
  for (int32_t body : {0, 1}) ASSERT_TRUE(host_->entities().select(host_->entities().body(body), true));
  const std::vector<std::string> before = SelectedNames();
  ASSERT_EQ(before.size(), 3u);
  // The selection goes from face, body 0, body 1 to the face alone and back. Had body 1 been
  // skipped after body 0 was removed, it would have kept its place and body 0 would have ended
  // last.
  ASSERT_EQ(Call(qvPostFeatureVolumeParams, L"V1", false), S_OK);
  // Both bodies were deselected (the second examined after the first went)
  // and selected again by the references, in their order; the face stays.
  EXPECT_EQ(SelectedNames(), before);
  for (const auto& item : host_->selection().items()) {
    if (item.name != before[0]) {
      EXPECT_EQ(item.type, kHostSelSolidBody);
    }
  }
  EXPECT_EQ(Objects(), 0u) << "volume parameters get no highlight object";
}

TEST_F(HighlightTwoBodies, AReferencedBodyIsDeselectedBeforeItIsSelectedAgain) {
  // Only the second body is referenced; selected second, it moves behind
  // the first body when the references select it again.
  CQVPostRefPlot* plot = Feature(qvPostFeatureVolumeParams, L"V1", -1);
  int32_t isNew = 0;
  ASSERT_NE(doc_->AddBodyReference(plot, host_->entities().body(1), &isNew), nullptr);
  ASSERT_TRUE(host_->entities().select(host_->entities().body(1), false));
  ASSERT_TRUE(host_->entities().select(host_->entities().body(0), true));
  const std::vector<std::string> before = SelectedNames();
  ASSERT_EQ(Call(qvPostFeatureVolumeParams, L"V1", false), S_OK);
  // before holds body 1, then body 0. Deselecting body 1 leaves body 0, and selecting it again
  // puts it last, so the two names swap.
  EXPECT_EQ(SelectedNames(), (std::vector<std::string>{before[1], before[0]}));
  // Other kinds add to the selection and deselect nothing.
  CQVPostRefPlot* surface = Feature(qvPostFeatureSurfParams, L"S1", -1);
  ASSERT_NE(doc_->AddBodyReference(surface, host_->entities().body(1), &isNew), nullptr);
  ASSERT_EQ(Call(qvPostFeatureSurfParams, L"S1", false), S_OK);
  // Body 1 is already selected, and adding it again makes no third entry.
  EXPECT_EQ(SelectedNames(), (std::vector<std::string>{before[1], before[0]}));
}

}  // namespace
