// The document's small services: the reserved slot, the plot manager, the
// body section, the progress query's pointer check, the shading switch,
// the particle parameters copied from the results library, the record
// detach, and the lookups of bodies by name on a stand-in model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <utility>
#include <vector>

#include "host/cad/post_dialogs_server.h"
#include "hostapi/IHostBody.h"
#include "hostapi/IHostModelTree.h"
#include "post/core/App.h"
#include "post/core/DocProjects.h"
#include "post/core/FieldLink.h"
#include "post/document/results_fixture.h"
#include "post/render/ModelView.h"
#include "viewer/paths/ptk_parameters.h"
// The modeller's headers last: they define a macro that the results
// binding's headers use as a name.
#include <BRepPrimAPI_MakeBox.hxx>
#include "host/cad/host_document.h"
#include "host/cad/host_modeler.h"
#include "post/geometry/standin_model_fixture.h"

namespace {

using qv::ComPtr;

// Keeps the last state the document set, so a test can read host_.state to see whether the host
// was blocked.
class Host : public BlockingHost {
 public:
  int32_t state = 0;
  int32_t GetState() override { return state; }
  void SetState(int32_t s) override { state = s; }
  void ResetState() override { state = 0; }
};

// The document holds a pointer to host_, a member of the fixture. That works because
// DocTest::TearDown releases the document before the fixture's members are destroyed.
class ServicesTest : public qvtest::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    // The application-wide dialogs pointer is swapped for a recording server, and the previous one
    // is kept in saved_ for TearDown.
    saved_ = std::exchange(theApp.postDialogs, qv::host::create_post_dialogs());
    qv::host::clear_post_dialogs_calls();
    doc_ = MakeDoc();
    doc_->SetBlockingHost(&host_);
  }
  void TearDown() override {
    // The exchange puts the saved pointer back and returns the server made in SetUp, whose
    // reference is released here.
    std::exchange(theApp.postDialogs, saved_)->Release();
    DocTest::TearDown();
  }
  // The host view is a made-up address that serves only as a key and must not be dereferenced. The
  // call log is cleared last, so that a test sees only the calls it makes itself.
  void AddView() {
    auto* hostView = reinterpret_cast<IHostModelView*>(0x1000);
    doc_->AddView(hostView, new CModelView(doc_, hostView));
    doc_->SelectView(hostView);
    qv::host::clear_post_dialogs_calls();
  }

  IQVPostDialogs* saved_ = nullptr;
  Host host_;
};

TEST_F(ServicesTest, TheReservedSlotAnswersNotImplementedWhateverItsArgument) {
  for (LONG argument : {0, 1, -1, 0x7FFFFFFF}) EXPECT_EQ(doc_->NotImplementedMethod(argument), E_NOTIMPL);
}

TEST_F(ServicesTest, TheProgressQueryRefusesANullPointer) {
  EXPECT_EQ(doc_->IsProgressCancelled(nullptr), E_POINTER);
}

TEST_F(ServicesTest, ThePlotManagerNeedsAViewAndBlocksTheHostUnlessAPlotEditorIsOpen) {
  EXPECT_EQ(doc_->ShowPlotManager(), S_FALSE);  // no view
  EXPECT_TRUE(qv::host::post_dialogs_calls().empty());
  AddView();
  EXPECT_EQ(doc_->ShowPlotManager(), S_OK);
  EXPECT_EQ(qv::host::post_dialogs_calls(), std::vector<std::string>{"ShowPlotManager doc"});
  EXPECT_EQ(doc_->GetBlockingStates().GetCount(), 1u);
  EXPECT_EQ(host_.state, 2);
  // Ends the blocking that the first call began. Otherwise the count of 0 expected further down
  // could not show that the second call added none.
  doc_->EndBlocking();
  // The cut-plot editor open: shown without blocking the host again.
  qv::host::clear_post_dialogs_calls();
  ASSERT_EQ(doc_->BeginFeatureEdit(0), S_OK);
  EXPECT_EQ(doc_->ShowPlotManager(), S_OK);
  EXPECT_EQ(qv::host::post_dialogs_calls(), std::vector<std::string>{"ShowPlotManager doc"});
  EXPECT_EQ(doc_->GetBlockingStates().GetCount(), 0u);
  // The plot manager's own editor open: nothing at all.
  qv::host::clear_post_dialogs_calls();
  ASSERT_EQ(doc_->BeginFeatureEdit(14), S_OK);
  EXPECT_EQ(doc_->ShowPlotManager(), S_OK);
  EXPECT_TRUE(qv::host::post_dialogs_calls().empty());
}

TEST_F(ServicesTest, TheShadingToggleSwitchesOffAndOnAndWaitsWhileAnAnimationPlays) {
  // The update state reads 3 with shading on, 1 with it off, and 0 while the switch is
  // unavailable. In that last case ToggleShaded leaves the flag alone.
  EXPECT_EQ(doc_->ShadedUpdateState(), 3);
  doc_->ToggleShaded();
  EXPECT_EQ(doc_->m_scene.m_hostModelFlag, 0);
  EXPECT_EQ(doc_->m_scene.m_secondFlag, 0);  // the negation of the flag it had
  EXPECT_EQ(doc_->ShadedUpdateState(), 1);
  doc_->ToggleShaded();
  EXPECT_EQ(doc_->m_scene.m_hostModelFlag, 1);
  EXPECT_EQ(doc_->m_scene.m_secondFlag, 1);
  doc_->m_busy = 1;
  EXPECT_EQ(doc_->ShadedUpdateState(), 0);
  doc_->ToggleShaded();
  EXPECT_EQ(doc_->m_scene.m_hostModelFlag, 1);
  doc_->m_busy = 0;
  // The fixture's configuration serves as the animation object here. It is set together with the
  // playing flag, with m_busy back at 0, so the refusal comes from the animation alone.
  doc_->m_animationObject = static_cast<IHostConfiguration*>(&config_);
  doc_->m_animationPlaying = 1;
  EXPECT_EQ(doc_->ShadedUpdateState(), 0);
  doc_->ToggleShaded();
  EXPECT_EQ(doc_->m_scene.m_hostModelFlag, 1);
  doc_->m_animationObject = nullptr;
}

// --- the particle parameters of the results library ---

std::vector<PTK_PARAMETER> g_table;
// An empty vector is reported as a null table, which is how the test reaches the case of a library
// without parameters.
const PTK_PARAMETER* Table() { return g_table.empty() ? nullptr : g_table.data(); }

class ParticleParametersTest : public qvtest::ResultsDocTest {
 protected:
  void SetUp() override {
    ResultsDocTest::SetUp();
    // The link calls Table at each load, so refilling g_table between loads is enough to change
    // what the document reads.
    link_->get_PTK_PARAMETERS = &Table;
  }
  void TearDown() override {
    g_table.clear();
    ResultsDocTest::TearDown();
  }
  static void Fill(int rows) {
    // The table stores bare c_str pointers into these strings, so they must outlive the call. All
    // names are added before any pointer is taken, because growth of the vector could move them.
    static std::vector<std::wstring> names;
    names.clear();
    for (int i = 0; i < rows; ++i) names.push_back(L"Value " + std::to_wstring(i));
    // One extra zeroed record is added. Its null name marks the end of the table.
    g_table.assign(static_cast<size_t>(rows) + 1, PTK_PARAMETER{});
    for (int i = 0; i < rows; ++i) {
      PTK_PARAMETER& p = g_table[static_cast<size_t>(i)];
      p.name = names[static_cast<size_t>(i)].c_str();
      p.shortName = L"v";
      p.unitKind = 10 + i;
      p.flags = PTK_F_LOCAL_FRAME;
      p.guid = L"0a1b2c3d-0000-0000-0000-000000000000";
    }
  }
};

TEST_F(ParticleParametersTest, EveryRecordUpToTheUnnamedOneIsCopiedHoweverManyThereAre) {
  // The second load must replace the first: the count after it is 25, not 40.
  for (int rows : {15, 25}) {
    SCOPED_TRACE(rows);
    Fill(rows);
    EXPECT_EQ(doc_->LoadParticleParameters(), 1);
    LONG count = 0;
    ASSERT_EQ(doc_->GetParticleParameterCount(&count), S_OK);
    EXPECT_EQ(count, rows);
    const SParticleParameter& last = doc_->GetParticleParameters().back();
    // With 15 rows the last record is "Value 14" with unit category 24; with 25 rows it is "Value
    // 24" with 34.
    EXPECT_EQ(last.name, L"Value " + std::to_wstring(rows - 1));
    EXPECT_EQ(last.unitCategory, 10 + rows - 1);
    EXPECT_EQ(last.flags, static_cast<int32_t>(PTK_F_LOCAL_FRAME));
    EXPECT_EQ(last.identifier, L"0a1b2c3d-0000-0000-0000-000000000000");
    qv::Bstr name;
    ASSERT_EQ(doc_->GetParticleParameterName(rows - 1, name.out()), S_OK);
    EXPECT_EQ(name.str(), last.name);
    // Indexes run from 0 to rows - 1, so rows itself is the first invalid one.
    EXPECT_EQ(doc_->GetParticleParameterName(rows, name.out()), E_INVALIDARG);
  }
  g_table.clear();  // no table
  // A null table still counts as a successful load, and it empties the list left by the 25-row
  // pass.
  EXPECT_EQ(doc_->LoadParticleParameters(), 1);
  EXPECT_TRUE(doc_->GetParticleParameters().empty());
}

// --- on the stand-in host's model ---

class StandInServices : public qvtest::StandInModel {
 protected:
  // Returns an empty string when the enumeration or the name lookup fails, which the caller turns
  // into a test failure.
  std::wstring FirstBodyName() {
    IEnumHostBodies* bodies = nullptr;
    if (FAILED(host_->EnumBodies(0, 0, &bodies)) || bodies == nullptr) return {};
    IUnknown* body = nullptr;
    ULONG fetched = 0;
    std::wstring name;
    if (SUCCEEDED(bodies->Next(1, &body, &fetched)) && fetched == 1) {
      // attach takes over the reference that Next handed out, so the body is released once when
      // the pointer goes out of scope.
      ComPtr<IHostBody> named = ComPtr<IUnknown>::attach(body).as<IHostBody>();
      if (named) named->GetName(&name);
    }
    bodies->Release();
    return name;
  }
};

TEST_F(StandInServices, ABodyIsFoundByItsNameInAnyCaseAsACopy) {
  const std::wstring name = FirstBodyName();
  ASSERT_FALSE(name.empty());
  std::wstring shouted = name;
  for (wchar_t& c : shouted) c = static_cast<wchar_t>(std::towupper(c));
  IUnknown* copy = nullptr;
  EXPECT_EQ(doc_->FindBodyByName(&copy, shouted), 1);
  ASSERT_NE(copy, nullptr);
  ComPtr<IHostModelerBody> body = ComPtr<IUnknown>::attach(copy).as<IHostModelerBody>();
  ASSERT_TRUE(body);
  double box[6];
  ASSERT_EQ(body->GetBodyBox(box), S_OK);
  // The box holds the three minimums and then the three maximums, so elements 3 and 0 give the
  // extent in x.
  EXPECT_DOUBLE_EQ(box[3] - box[0], 1.0);
  // Starts from a non-null junk pointer, to show that a failed search overwrites it with null.
  IUnknown* none = reinterpret_cast<IUnknown*>(8);
  EXPECT_EQ(doc_->FindBodyByName(&none, L"no such body"), 0);
  EXPECT_EQ(none, nullptr);
  // A part has no components: the list stays as it was.
  CIndexList bodies;
  EXPECT_EQ(doc_->GetNamedComponentBodies(L"anything", bodies), 1);
  EXPECT_TRUE(bodies.IsEmpty());
}

TEST_F(StandInServices, ABodyIsSectionedAcrossItsLongestExtentAndAnythingElseIsRefused) {
  // The body measures 4 by 1 by 2, so its longest extent is along x.
  ComPtr<IHostModelerBody> box = ComPtr<IHostModelerBody>::attach(
      qvhost::CreateModelerBody(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(4, 1, 2)).Shape(), 2.0));
  EXPECT_EQ(doc_->SectionBody(box.get(), 0, 0), S_OK);
  EXPECT_EQ(doc_->SectionBody(nullptr, 0, 0), S_FALSE);
  // A live object that answers QueryInterface but offers no body interface is refused just as null
  // is.
  EXPECT_EQ(doc_->SectionBody(static_cast<IHostConfiguration*>(&config_), 1, 2), S_FALSE);
}

TEST_F(StandInServices, TheShadingSwitchReachesTheHostModel) {
  EXPECT_TRUE(host_->shaded_display());
  doc_->ToggleShaded();
  EXPECT_FALSE(host_->shaded_display());
  doc_->ToggleShaded();
  EXPECT_TRUE(host_->shaded_display());
}

TEST_F(StandInServices, DetachingTwiceTakesTheDocumentOutOfItsRecordOnce) {
  record_->AttachDoc(doc_);
  // Counts entries instead of only looking for one, so a document listed twice would show up too.
  // The list is read afresh at each call.
  const auto listed = [&] {
    const std::list<CDoc*>& docs = record_->GetTemplateDocs();
    return std::count(docs.begin(), docs.end(), doc_);
  };
  // Confirms the document was listed to begin with; without this the zeros below would prove
  // nothing.
  ASSERT_EQ(listed(), 1);
  EXPECT_EQ(doc_->DetachFromRecord(), S_OK);
  EXPECT_EQ(listed(), 0);
  // A repeated detach still reports S_OK and leaves the list unchanged.
  EXPECT_EQ(doc_->DetachFromRecord(), S_OK);
  EXPECT_EQ(listed(), 0);
}

}  // namespace
