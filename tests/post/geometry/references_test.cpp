// Plot references from host entities, on a model of the stand-in host: the
// creators, the stamping of identities, binding again after the model was
// opened anew (lost references reported once), and the selection slots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win/prompt.h"
#include "post/document/feature_kinds.h"
#include "post/geometry/PlotReferences.h"
#include "post/geometry/standin_model_fixture.h"
#include "post/plots/CQVPostFlowTrajPlot.h"
#include "post/plots/CQVPostParamsPlot.h"
#include "post/plots/CQVPostPlot.h"
#include "post/tasks/CParticleStudy.h"
#include "post/tasks/particleclasses.h"

namespace {

// Holds the one plot most tests add references to. It is created anew for each test, and the tests
// count on its reference list starting empty, since they address items by position from 0.
class References : public qvtest::StandInModel {
 protected:
  void SetUp() override {
    StandInModel::SetUp();
    // Clears what earlier code put in the prompt log, because a later test expects exactly one
    // entry and another expects none.
    qv::prompt_clear_log();
    plot_ = CreatePostFeature<CQVPostFlowTrajPlot>();
    plot_->name = L"Trajectories 1";
  }
  void TearDown() override {
    // Gives back the fixture's own reference on the plot while the document and host still exist.
    // A test that hands the plot to another owner must therefore add a reference first.
    plot_->Release();
    StandInModel::TearDown();
  }
  CRefItem* Item(int32_t k) const { return plot_->references[k]; }
  // Reads the body name from the current model at each call, so the expected text is also right
  // after Reopen has replaced the model.
  std::wstring Suffix() const { return L" <" + host_->entities().model()->Bodies()[0].name + L">"; }

  CQVPostFlowTrajPlot* plot_ = nullptr;
};

TEST_F(References, TheSameFaceTwiceIsOneReference) {
  // Starts at -1, a value the call does not report, so the checks for 1 and 0 prove that the flag
  // was really written.
  int32_t isNew = -1;
  ASSERT_EQ(doc_->AddFaceReferenceEx(plot_, Face(0), 0, 1, &isNew), 1);
  EXPECT_EQ(isNew, 1);
  const std::wstring id = Item(0)->entityKey;
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(Item(0)->refType, qvRefPlanarFace);
  EXPECT_EQ(Item(0)->displayName, L"Face<1>" + Suffix());
  // Nothing stamped the face in between, so the second call finds the item by its bound entity.
  // The key stays, but the number is drawn again and goes from 1 to 2.
  ASSERT_EQ(doc_->AddFaceReferenceEx(plot_, Face(0), 0, 1, &isNew), 1);
  EXPECT_EQ(isNew, 0) << "found through its bound entity, the frame unchanged";
  ASSERT_EQ(plot_->references.GetSize(), 1);
  EXPECT_EQ(Item(0)->entityKey, id);
  EXPECT_EQ(Item(0)->number, 2) << "an unstamped face takes the next free index again";
}

TEST_F(References, UnstampedFacesAfterIndexFourGetFiveAndSix) {
  // Stamps a face the plot does not refer to. The numbering looks at the stamps in the model, not
  // just at the plot's list: with 4 taken, the next two faces get 5 and 6.
  ASSERT_EQ(doc_->CreateReferenceAttribute(Face(5), L"elsewhere", 4.0, 0), 1);
  int32_t isNew = 0;
  ASSERT_EQ(doc_->AddFaceReference(plot_, Face(0), &isNew), 1);
  ASSERT_EQ(doc_->AddFaceReference(plot_, Face(1), &isNew), 1);
  EXPECT_EQ(Item(0)->number, 5);
  EXPECT_EQ(Item(1)->number, 6);
  EXPECT_EQ(Item(1)->displayName, L"Face<6>" + Suffix());
  // The type depends on the face: Face(0) gives qvRefPlanarFace in the test above, while Face(1)
  // gives the plain qvRefFace.
  EXPECT_EQ(Item(1)->refType, qvRefFace);
}

TEST_F(References, AStampedFaceKeepsItsIdAndIndex) {
  // The stamp is made before the reference, so both key and number come from it. The key need not
  // look like a generated id: "X" is taken as it stands.
  ASSERT_EQ(doc_->CreateReferenceAttribute(Face(3), L"X", 12.0, 0), 1);
  int32_t isNew = 0;
  ASSERT_EQ(doc_->AddFaceReference(plot_, Face(1), &isNew), 1);
  ASSERT_EQ(doc_->AddFaceReference(plot_, Face(3), &isNew), 1);
  EXPECT_EQ(Item(1)->entityKey, L"X");
  EXPECT_EQ(Item(1)->number, 12);
  EXPECT_EQ(Item(1)->displayName, L"Face<12>" + Suffix());
}

TEST_F(References, StampedReferencesBindAgainAfterTheModelOpensAnew) {
  int32_t isNew = 0;
  ASSERT_EQ(doc_->AddFaceReference(plot_, Face(2), &isNew), 1);
  ASSERT_EQ(doc_->AddFaceReference(plot_, Face(4), &isNew), 1);
  plot_->coordSysName = doc_->GetGlobalCoordSysName();
  // Writes the references' keys onto the faces. Without this step the keys would exist only in the
  // plot, and nothing in the reopened model could be matched to them. The global coordinate system
  // gets no id, so coordSysId stays empty.
  doc_->SetReferenceAttributes(plot_);
  EXPECT_TRUE(plot_->coordSysId.empty());
  const std::wstring first = Item(0)->entityKey, second = Item(1)->entityKey;
  // Drops the bound entities before the model they belong to is replaced; from here on the key is
  // the link to a face.
  plot_->references.UnbindAll();
  Reopen();
  EXPECT_EQ(CRefList::BindReferences(doc_, plot_, 0), 1);
  ASSERT_TRUE(Item(0)->IsBound());
  ASSERT_TRUE(Item(1)->IsBound());
  // Face(2) is asked for after Reopen, so this is the new model's entity. The cast goes through
  // IHostEntity to reach one definite IUnknown base, because the comparison is between plain
  // addresses.
  EXPECT_EQ(Item(0)->boundEntity, static_cast<IUnknown*>(static_cast<IHostEntity*>(Face(2))));
  EXPECT_EQ(Item(0)->displayName, Suffix()) << "the binder names a face by its suffix";
  EXPECT_EQ(Item(0)->entityKey, first);
  EXPECT_EQ(Item(1)->entityKey, second);
  EXPECT_TRUE(qv::prompt_log().empty());
  // Both are selected in the host.
  qv::ComPtr<IHostSelectionMgr> selection;
  // Binding works by selecting in the host, and RebindAllReferences later reads the references
  // back from that selection. Both faces must therefore be selected together, not one replacing
  // the other.
  host_->GetSelectionManager(selection.out());
  LONG count = 0;
  selection->GetSelectedObjectCount(&count);
  EXPECT_EQ(count, 2);
}

TEST_F(References, ALostReferenceIsReportedOnceAndTheOthersStillBind) {
  int32_t isNew = 0;
  ASSERT_EQ(doc_->AddFaceReference(plot_, Face(2), &isNew), 1);
  doc_->SetReferenceAttributes(plot_);
  // Builds two items by hand with keys that no face was stamped with, so neither can be found. Two
  // are needed to show that losses are gathered into one prompt.
  CRefItem* gone = CRefItem::CreateObject();
  gone->entityKey = L"00000000-0000-4000-8000-00000000dead";
  gone->refType = qvRefFace;
  CRefItem* alsoGone = CRefItem::CreateObject();
  alsoGone->entityKey = L"00000000-0000-4000-8000-00000000beef";
  alsoGone->refType = qvRefPlane;
  plot_->references.Add(gone);
  plot_->references.Add(alsoGone);
  plot_->references.UnbindAll();
  // The result is 0 as soon as a reference is lost, even though the first item was bound. Callers
  // can't read it as "nothing was bound".
  EXPECT_EQ(CRefList::BindReferences(doc_, plot_, 0), 0);
  EXPECT_TRUE(Item(0)->IsBound());
  EXPECT_FALSE(Item(1)->IsBound());
  EXPECT_EQ(plot_->references.GetSize(), 3) << "the plot keeps its references";
  ASSERT_EQ(qv::prompt_log().size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this tests that the
  // message opens with the plot's name, as set in SetUp.
  EXPECT_EQ(qv::prompt_log()[0].text.rfind(L"Trajectories 1:\n", 0), 0u);
}

TEST_F(References, OnlyBodyAndComponentItemsAreSelectedByName) {
  int32_t isNew = 0;
  IDispatch* body = host_->entities().body(0);
  CRefItem* item = doc_->AddBodyReference(plot_, body, &isNew);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->refType, qvRefSolidBody);
  // A body is identified by its name instead of a stamped id, which is why adding it a second time
  // returns the very same item.
  EXPECT_EQ(item->entityKey, host_->entities().model()->Bodies()[0].name);
  EXPECT_EQ(doc_->AddBodyReference(plot_, body, &isNew), item);
  EXPECT_EQ(isNew, 0);
  // Success here means that the body was selected, not that the item holds an entity, so the
  // result and IsBound differ for bodies.
  EXPECT_EQ(CRefList::BindReferences(doc_, plot_, 0), 1);
  EXPECT_FALSE(item->IsBound()) << "a body is selected by its name, never bound";
  qv::ComPtr<IHostSelectionMgr> selection;
  host_->GetSelectionManager(selection.out());
  LONG type = 0;
  // The host counts selected objects from 1, unlike the plot's reference list.
  selection->GetSelectedObjectType(1, &type);
  EXPECT_EQ(type, kHostSelSolidBody);
}

TEST_F(References, AnEntityOfAnUnknownTypeIsRefused) {
  int32_t isNew = -1;
  // A plane is refused on this path, although AddPlaneReference accepts one. The refusal also
  // writes isNew, from -1 to 0, and leaves the list untouched.
  EXPECT_EQ(doc_->AddSelectedReference(plot_, host_->entities().plane(0), &isNew), 0);
  EXPECT_EQ(isNew, 0);
  EXPECT_EQ(plot_->references.GetSize(), 0);
}

TEST_F(References, APlaneBecomesAFramedReference) {
  int32_t isNew = 0;
  ASSERT_EQ(doc_->AddPlaneReference(plot_, host_->entities().plane(1), &isNew), 1);
  EXPECT_EQ(isNew, 1);
  // The normal and axis live in the derived CRefItemEx, so the cast checks that the plane creator
  // made that class and not a plain item.
  auto* item = dynamic_cast<CRefItemEx*>(Item(0));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->refType, qvRefPlane);
  EXPECT_EQ(item->normal[1], 1.0);
  EXPECT_EQ(item->axis[0], 1.0);
  EXPECT_EQ(item->displayName, L"Top Plane");
  ASSERT_EQ(doc_->AddPlaneReference(plot_, host_->entities().plane(1), &isNew), 1);
  EXPECT_EQ(isNew, 0);
}

// Reselecting keeps references and names; a face no longer selected loses
// its reference.
TEST_F(References, TakingTheSelectionAsFacesFollowsTheSelection) {
  host_->entities().select(Face(0), false);
  // The second argument adds to the selection; with false the new face replaces what was selected,
  // as used further down.
  host_->entities().select(Face(1), true);
  ASSERT_EQ(doc_->TakeSelectionAsFaces(plot_->GetMainUnknown()), S_OK);
  ASSERT_EQ(plot_->references.GetSize(), 2);
  const std::wstring kept = Item(1)->entityKey, name = Item(1)->displayName;
  EXPECT_EQ(name, L"Face<2>" + Suffix());
  // Only the second face stays selected, so its item moves from position 1 to 0. Its name remains
  // Face<2>, since a kept reference is not numbered again.
  host_->entities().select(Face(1), false);
  ASSERT_EQ(doc_->TakeSelectionAsFaces(plot_->GetMainUnknown()), S_OK);
  ASSERT_EQ(plot_->references.GetSize(), 1);
  EXPECT_EQ(Item(0)->entityKey, kept);
  EXPECT_EQ(Item(0)->displayName, name);
  doc_->m_busy = 1;
  host_->entities().select(Face(3), false);
  EXPECT_EQ(doc_->TakeSelectionAsFaces(plot_->GetMainUnknown()), S_OK);
  EXPECT_EQ(Item(0)->entityKey, kept) << "nothing is taken while busy";
  doc_->m_busy = 0;
}

TEST_F(References, WithNothingSelectedTheCoordinateSystemIsTheGlobalOne) {
  std::wstring name = L"before";
  double transform[16];
  // Fills the matrix with a value that the identity lacks, so an entry left unwritten shows up.
  std::fill(transform, transform + 16, 7.0);
  doc_->GetSelectedCoordSys(name, transform);
  EXPECT_EQ(name, doc_->GetGlobalCoordSysName());
  // The layout is nine rotation values, three of translation, the scale at index 12 and three
  // zeros, so it is not a 4 by 4 identity with ones on the diagonal.
  const double identity[16] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(transform[i], identity[i]) << i;
  EXPECT_EQ(doc_->m_busy, 0);
}

TEST_F(References, TheDocumentFindsNamedItemsOfTheModel) {
  qv::ComPtr<IUnknown> found;
  const qv::Bstr plane(L"Front Plane"), nothing(L"No Such Plane");
  ASSERT_EQ(doc_->GetEntityByName(plane.get(), found.out()), S_OK);
  EXPECT_EQ(found.get(), static_cast<IUnknown*>(static_cast<IHostEntity*>(host_->entities().plane(0))));
  // A miss gives S_FALSE, which is a success code: SUCCEEDED would let it pass, so a caller has to
  // compare with S_OK or look at the pointer.
  EXPECT_EQ(doc_->GetEntityByName(nothing.get(), found.out()), S_FALSE);
  EXPECT_EQ(found.get(), nullptr);
  EXPECT_EQ(doc_->GetEntityByName(plane.get(), nullptr), E_POINTER);
}

TEST_F(References, PointRunsEndWhereTheNextPointDoesNotGoOn) {
  const float points[12] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0};
  // A 0 means that the point does not continue from the one before. Point 2 has it, so the runs
  // are points 0 and 1, then 2 and 3, and the second run begins at x = 2.
  const uint8_t flags[4] = {1, 1, 0, 1};
  ASSERT_EQ(doc_->SendPointSequences(4, points, flags), 1);
  auto& runs = host_->point_sequences();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].size(), 2u);
  EXPECT_EQ(runs[1].size(), 2u);
  EXPECT_EQ(runs[1][0][0], 2.0);
  EXPECT_EQ(doc_->m_attributesUpdating, 0);
  EXPECT_EQ(doc_->SendPointSequences(0, points, flags), 1);
  EXPECT_EQ(runs.size(), 2u) << "no points, no run";
}

TEST_F(References, AFeatureOtherThanASectionIsRefusedForASection) {
  VARIANT_BOOL changed = VARIANT_FALSE;
  EXPECT_EQ(doc_->TakeSelectionForSection(plot_->GetMainUnknown(), &changed), E_INVALIDARG);
}

// After the host model was rebuilt every plot binds its references again
// and re-reads them from the selection the binding made: the trajectories,
// a surface-parameter plot and a particle study's injection and face
// condition keep the faces that are still there and lose the ones that are
// gone.
TEST_F(References, ARebindKeepsTheFacesStillThereAndDropsTheLostOnes) {
  auto* parameters = CreatePostFeature<CQVPostParamsPlot>();
  parameters->kind = qvPostFeatureSurfParams;
  auto* study = CreatePostFeature<CParticleStudy>();
  study->SetDoc(doc_);
  CParticleInjection* injection = CParticleInjection::CreateObject();
  study->injections().SetAt(L"I", injection);
  CParticleWallCondition* condition = CParticleWallCondition::CreateObject();
  study->faceConditions().Add(condition);
  // The injection and the condition are entered in no map themselves; the rebind can reach them
  // only through the study.
  doc_->MapOfKind(qvPostFeatureParticleStudy)->SetAt(L"P", study);
  const std::vector<CQVPostRefPlot*> plots = {plot_, parameters, injection, condition};
  int32_t isNew = 0;
  for (CQVPostRefPlot* plot : plots) {
    ASSERT_EQ(doc_->AddFaceReference(plot, Face(2), &isNew), 1);
    // Stamps Face(2) in the first round, so the later plots take over the same key. That is why
    // one kept key can be compared for all four.
    doc_->SetReferenceAttributes(plot);
    CRefItem* gone = CRefItem::CreateObject();
    gone->entityKey = L"00000000-0000-4000-8000-00000000dead";
    gone->refType = qvRefFace;
    plot->references.Add(gone);
  }
  // The map takes over one reference and drops it in RemoveAll, while TearDown releases the
  // fixture's. Without this extra one the plot would be released twice for a single reference.
  plot_->AddRef();
  doc_->MapOfKind(qvPostFeatureFlowTraj)->SetAt(L"T", plot_);
  doc_->MapOfKind(qvPostFeatureSurfParams)->SetAt(L"S", parameters);
  const std::wstring kept = Item(0)->entityKey;
  // The flag is what makes the rebind do its work, and a finished rebind clears it.
  doc_->m_rebindPending = 1;
  EXPECT_EQ(doc_->RebindAllReferences(), 1);
  EXPECT_EQ(doc_->m_rebindPending, 0);
  for (CQVPostRefPlot* plot : plots) {
    // Two items became one. BindReferences alone keeps lost items in the list; here they go
    // because the list is read again from the selection.
    ASSERT_EQ(plot->references.GetSize(), 1);
    EXPECT_EQ(plot->references[0]->entityKey, kept);
    EXPECT_TRUE(plot->references[0]->IsBound());
  }
  // Nothing pending: nothing done.
  EXPECT_EQ(doc_->RebindAllReferences(), 1);
  doc_->MapOfKind(qvPostFeatureFlowTraj)->RemoveAll();
  doc_->MapOfKind(qvPostFeatureSurfParams)->RemoveAll();
  doc_->MapOfKind(qvPostFeatureParticleStudy)->RemoveAll();
}

}  // namespace
