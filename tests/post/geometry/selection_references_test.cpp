// The selection slots of the post document over the stand-in host's
// selection: edges and features become curve references of their own
// kinds, a section plot takes faces, planes and (surface plots) features,
// and tells the host once when it took a new one; a surface plot over a
// whole region takes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "hostapi/IHostEntity.h"
#include "hostapi/IHostModeler.h"
#include "hostapi/IHostModelTree.h"
#include "post/document/feature_kinds.h"
#include "post/geometry/PlotReferences.h"
#include "post/geometry/standin_model_fixture.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostFlowTrajPlot.h"
#include "post/plots/CQVPostSurfacePlot.h"
#include "post/plots/CQVPostXYPlot.h"

namespace {

using qv::ComPtr;

// A feature of the host's selection (a sketch, a curve, ...): a named
// feature whose entity answers the type code it was made with and has no
// attribute.
class CFakeFeature final : public qv::ComObject<IHostEntity, IHostFeature> {
 public:
  CFakeFeature(LONG code, bool excluded) : m_code(code), m_excluded(excluded) {}
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
  HRESULT GetComponent(IHostComponent** component) override {
    *component = nullptr;
    return S_FALSE;
  }
  HRESULT FindAttribute(IHostAttributeDef*, LONG, IHostAttribute** instance) override {
    *instance = nullptr;
    return S_FALSE;
  }
  HRESULT GetEntityType(LONG* type) override {
    *type = m_code;
    return S_OK;
  }
  HRESULT Select(VARIANT_BOOL, VARIANT_BOOL* selected) override {
    *selected = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT GetTypeName(BSTR* type) override {
    *type = qv::bstr_from_wstring(L"Feature");
    return S_OK;
  }
  HRESULT GetName(BSTR* name) override {
    *name = qv::bstr_from_wstring(L"Curve" + std::to_wstring(m_code));
    return S_OK;
  }
  HRESULT GetDefinition(IUnknown** definition) override {
    *definition = nullptr;
    return E_FAIL;
  }
  HRESULT GetSuppressed(VARIANT_BOOL* suppressed) override {
    *suppressed = m_excluded ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

 private:
  LONG m_code;
  bool m_excluded;
};

class SelectionReferences : public qvtest::StandInModel {
 protected:
  template <class Plot>
  Plot* MakePlot(int32_t kind) {
    Plot* plot = CreatePostFeature<Plot>();
    plot->kind = kind;
    plot->SetDoc(doc_);
    plots_.push_back(plot);
    return plot;
  }
  void TearDown() override {
    for (CQVPostPlot* plot : plots_) plot->Release();
    StandInModel::TearDown();
  }
  // A feature of selection type `type` whose entity has the code `code`.
  qv::host::SelectionItem Feature(LONG type, LONG code, bool excluded = false) {
    ComPtr<CFakeFeature> feature = ComPtr<CFakeFeature>::attach(new CFakeFeature(code, excluded));
    return {type, "Curve" + std::to_string(code), ComPtr<IDispatch>::share(static_cast<IHostEntity*>(feature.get()))};
  }
  qv::host::SelectionItem Entity(IDispatch* entity, LONG type, const char* name) {
    return {type, name, ComPtr<IDispatch>::share(entity)};
  }
  // The edge of the unit box from (0, 0, 0) along x.
  IDispatch* EdgeAlongX() {
    const double at[3] = {0.5, 0.0, 0.0};
    double distance = -1.0;
    IDispatch* edge = host_->entities().nearest_edge(at, &distance);
    EXPECT_NEAR(distance, 0.0, 1e-12);
    return edge;
  }
  LONG SelectedCount() {
    ComPtr<IHostSelectionMgr> selection;
    host_->GetSelectionManager(selection.out());
    LONG count = -1;
    selection->GetSelectedObjectCount(&count);
    return count;
  }

  std::vector<CQVPostPlot*> plots_;
};

// Slot 59 takes edges through the edge interface (type 9, sampled along
// the edge) and sketches and curves through the feature interface (their
// kinds by the entity's code); faces and planes are ignored.
TEST_F(SelectionReferences, EdgesAndCurvesBecomeReferencesOfTheirOwnKinds) {
  auto* plot = MakePlot<CQVPostXYPlot>(qvPostFeatureXYPlot);
  IDispatch* edge = EdgeAlongX();
  ASSERT_NE(edge, nullptr);
  host_->select_items({Entity(edge, kHostSelEdge, "edge"), Feature(kHostSelSketch, 9), Feature(26, 20),
                       Entity(Face(0), kHostSelFace, "face"), Feature(kHostSelSketch, 20, true)},
                      false);
  ASSERT_EQ(doc_->TakeSelectionAsEdgesAndCurves(plot->GetMainUnknown()), S_OK);
  ASSERT_EQ(plot->references.GetSize(), 3) << "the face and the excluded feature are no curves";
  EXPECT_EQ(plot->references[0]->refType, qvRefEntity);
  EXPECT_EQ(plot->references[0]->boundEntity, static_cast<IUnknown*>(static_cast<IHostEntity*>(edge)));
  EXPECT_EQ(plot->references[1]->refType, qvRefEntity9) << "a sketch is sampled as a sketch";
  EXPECT_EQ(plot->references[1]->displayName, L"Curve9");
  EXPECT_EQ(plot->references[2]->refType, qvRefEntity26);
  // The edge's points lie along it, inside the unit box's domain.
  int32_t count = 8;
  float* points = nullptr;
  ASSERT_EQ(doc_->PlacePointsOnEntity(plot->references[0], &count, &points), 1);
  ASSERT_EQ(count, 8);
  for (int32_t k = 0; k < count; ++k) {
    EXPECT_GE(points[3 * k], 0.0f);
    EXPECT_LE(points[3 * k], 1.0f);
    EXPECT_EQ(points[3 * k + 1], 0.0f);
    EXPECT_EQ(points[3 * k + 2], 0.0f);
  }
  m_free(&points);
  // Taken again with the edge alone: the same reference, the others go.
  const std::wstring id = plot->references[0]->entityKey;
  host_->entities().select(edge, false);
  ASSERT_EQ(doc_->TakeSelectionAsEdgesAndCurves(plot->GetMainUnknown()), S_OK);
  ASSERT_EQ(plot->references.GetSize(), 1);
  EXPECT_EQ(plot->references[0]->entityKey, id);
}

// An edge reference, once stamped, is found again after the model was
// opened anew and selected in the host as the edge.
TEST_F(SelectionReferences, AStampedEdgeBindsAgainAfterTheModelOpensAnew) {
  auto* plot = MakePlot<CQVPostXYPlot>(qvPostFeatureXYPlot);
  host_->entities().select(EdgeAlongX(), false);
  ASSERT_EQ(doc_->TakeSelectionAsEdgesAndCurves(plot->GetMainUnknown()), S_OK);
  ASSERT_EQ(plot->references.GetSize(), 1);
  doc_->SetReferenceAttributes(plot);
  const std::wstring id = plot->references[0]->entityKey;
  plot->references.UnbindAll();
  plot->SetDoc(nullptr);
  Reopen();
  plot->SetDoc(doc_);
  EXPECT_EQ(CRefList::BindReferences(doc_, plot, 0), 1);
  ASSERT_TRUE(plot->references[0]->IsBound());
  EXPECT_EQ(plot->references[0]->entityKey, id);
  EXPECT_EQ(plot->references[0]->boundEntity, static_cast<IUnknown*>(static_cast<IHostEntity*>(EdgeAlongX())));
  ComPtr<IHostSelectionMgr> selection;
  host_->GetSelectionManager(selection.out());
  LONG type = 0;
  selection->GetSelectedObjectType(1, &type);
  EXPECT_EQ(type, kHostSelEdge);
}

// Slot 103 for a surface plot: faces and type-27 features (extended
// references, their kind by the entity's code), planes left in the
// selection's dropped part; the host told once per take that made a new
// reference.
TEST_F(SelectionReferences, ASurfacePlotTakesFacesAndFeaturesAndTellsTheHostOfNewOnes) {
  auto* plot = MakePlot<CQVPostSurfacePlot>(qvPostFeatureSurfPlot);
  const std::vector<qv::host::SelectionItem> items = {Entity(Face(0), kHostSelFace, "face"), Feature(27, 21),
                                                       Entity(host_->entities().plane(0), kHostSelPlane, "plane"),
                                                       Feature(27, 9, true)};
  host_->select_items(items, false);
  VARIANT_BOOL changed = VARIANT_FALSE;
  EXPECT_EQ(doc_->TakeSelectionForSection(plot->GetMainUnknown(), &changed), S_OK);
  EXPECT_EQ(changed, VARIANT_TRUE);
  ASSERT_EQ(plot->references.GetSize(), 2);
  EXPECT_EQ(plot->references[0]->refType, qvRefFace);
  ASSERT_NE(dynamic_cast<CRefItemEx*>(plot->references[1]), nullptr) << "a surface plot's list holds extended items";
  EXPECT_EQ(plot->references[1]->refType, qvRefEntity27);
  EXPECT_TRUE(plot->references[1]->IsBound());
  ASSERT_EQ(host_->host_call46_calls().size(), 1u);
  EXPECT_EQ(host_->host_call46_calls()[0], std::make_pair(LONG{3}, LONG{1}));
  EXPECT_EQ(SelectedCount(), 2) << "the plane and the excluded feature are dropped from the selection";
  // The same two again: nothing new, the host not told again.
  const std::wstring id = plot->references[1]->entityKey;
  host_->select_items({items[0], items[1]}, false);
  EXPECT_EQ(doc_->TakeSelectionForSection(plot->GetMainUnknown(), &changed), S_OK);
  ASSERT_EQ(plot->references.GetSize(), 2);
  EXPECT_EQ(plot->references[1]->entityKey, id) << "the unstamped feature keeps its key";
  EXPECT_EQ(host_->host_call46_calls().size(), 1u);
  // The face alone: the feature's reference goes.
  host_->select_items({items[0]}, false);
  EXPECT_EQ(doc_->TakeSelectionForSection(plot->GetMainUnknown(), &changed), S_FALSE);
  EXPECT_EQ(plot->references.GetSize(), 1);
  EXPECT_EQ(host_->host_call46_calls().size(), 1u);
}

// A surface plot over a whole region takes nothing: its references go and
// the whole selection is dropped.
TEST_F(SelectionReferences, ASurfacePlotOverAWholeRegionTakesNothing) {
  auto* plot = MakePlot<CQVPostSurfacePlot>(qvPostFeatureSurfPlot);
  host_->entities().select(Face(0), false);
  VARIANT_BOOL changed = VARIANT_FALSE;
  ASSERT_EQ(doc_->TakeSelectionForSection(plot->GetMainUnknown(), &changed), S_OK);
  ASSERT_EQ(plot->references.GetSize(), 1);
  plot->surfaceOption = 1;
  host_->select_items({Entity(Face(1), kHostSelFace, "face"), Feature(27, 21)}, false);
  EXPECT_EQ(doc_->TakeSelectionForSection(plot->GetMainUnknown(), &changed), S_FALSE) << "references removed";
  EXPECT_EQ(plot->references.GetSize(), 0);
  EXPECT_EQ(SelectedCount(), 0);
  EXPECT_EQ(host_->host_call46_calls().size(), 1u) << "only the first take made a new reference";
}

// A cut plot takes one object, a face or a plane, never a feature; the
// rest of the selection is dropped.
TEST_F(SelectionReferences, ACutPlotTakesOnePlaneAndNoFeature) {
  auto* plot = MakePlot<CQVPostCutPlot>(qvPostFeatureCutPlot);
  host_->select_items({Feature(27, 21), Entity(host_->entities().plane(1), kHostSelPlane, "plane"),
                       Entity(Face(0), kHostSelFace, "face")},
                      false);
  VARIANT_BOOL changed = VARIANT_FALSE;
  EXPECT_EQ(doc_->TakeSelectionForSection(plot->GetMainUnknown(), &changed), S_OK);
  ASSERT_EQ(plot->references.GetSize(), 1);
  EXPECT_EQ(plot->references[0]->refType, qvRefPlane);
  EXPECT_EQ(SelectedCount(), 1) << "the feature and the face after the plane are dropped";
}

// Faces of the host's selection (face entities, not modeler faces) give a
// point plot its points, shared by area; planar faces are taken with their
// frames, so the points start off each face into the flow.
TEST_F(SelectionReferences, FacesOfTheSelectionCarryAPointPlotsPoints) {
  auto* plot = MakePlot<CQVPostFlowTrajPlot>(qvPostFeatureFlowTraj);
  host_->select_items({Entity(Face(0), kHostSelFace, "face"), Entity(Face(1), kHostSelFace, "face")}, false);
  ASSERT_EQ(doc_->TakeSelectionAsReferences(plot->GetMainUnknown()), S_OK);
  ASSERT_EQ(plot->references.GetSize(), 2);
  for (int f = 0; f < 2; ++f) EXPECT_EQ(plot->references[f]->refType, qvRefPlanarFace) << f;
  plot->pointCount = 20;
  int count = 0;
  float* points = nullptr;
  ASSERT_EQ(plot->GetPoints(&count, &points), 1);
  ASSERT_EQ(count, 20);
  // Ten points stand off each face of the unit box, by 0.15 x the model size.
  const double off = 0.15 * doc_->m_modelSize;
  EXPECT_GT(off, 0.0);
  ComPtr<IHostFace> faces[2];
  for (int f = 0; f < 2; ++f) ASSERT_EQ(Face(f)->QueryInterface(IID_IHostFace, reinterpret_cast<void**>(faces[f].out())), S_OK);
  int onFace[2] = {0, 0};  // points at the offset from the face
  for (int k = 0; k < count; ++k) {
    for (int f = 0; f < 2; ++f) {
      double nearest[5];
      const float* p = points + 3 * k;
      ASSERT_EQ(faces[f]->GetClosestPoint(p[0], p[1], p[2], nearest), S_OK);
      const double d = std::hypot(nearest[0] - p[0], nearest[1] - p[1], nearest[2] - p[2]);
      if (std::fabs(d - off) < 1e-5) ++onFace[f];
    }
  }
  EXPECT_EQ(onFace[0], 10);
  EXPECT_EQ(onFace[1], 10);
}

}  // namespace
