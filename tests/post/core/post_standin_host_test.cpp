// The module in the stand-in host: the menus of the first part document
// arrive when it becomes active, shutdown leaves no menu or toolbar behind,
// and a drawing is warned about and gets no menus.
#include <gtest/gtest.h>

#include "host/cad/host_app.h"
#include "post/core/DocMap.h"
#include "post/core/DocProjects.h"
#include "post/core/PostExports.h"
#include "post/core/fake_post_dialogs.h"
#include "post/document/cdoc.h"
#include "post/core/post_app_fixture.h"

namespace post_test {
namespace {

using qv::host::HostApp;
using qv::host::MenuKind;

// Each test gets its own HostApp, with the resources already installed. The tests call
// InitUserDLL3 themselves, so a document can be added before or after the start, and both orders
// are exercised below.
class StandInHostTest : public PostAppTest {
 protected:
  void SetUp() override {
    PostAppTest::SetUp();
    install_resources();
    app_ = HostApp::create();
  }
  void TearDown() override {
    // The module is shut down while app_ still holds the host, because InitUserDLL3 was given only
    // the raw pointer. A test that has already shut down reaches this call a second time, so a
    // repeated ExitUserDLL3 has to be harmless.
    ExitUserDLL3();
    app_->destroy();
    app_.reset();
    PostAppTest::TearDown();
  }
  size_t menus_of_type(LONG type) const {
    size_t n = 0;
    // The comparison adds 1 or 0, so n ends as the number of menu entries of that document type.
    for (const auto& m : app_->menus()) n += m.document_type == type;
    return n;
  }
  qv::ComPtr<HostApp> app_;
};

TEST_F(StandInHostTest, WithoutADocumentOnlyToolbarsThenTheFirstPartBringsItsMenus) {
  ASSERT_EQ(InitUserDLL3(app_.get(), 5), 1);
  EXPECT_EQ(app_->toolbars().size(), 3u);
  EXPECT_TRUE(app_->menus().empty());
  // The document arrives after the start and the test makes no further call into the module, so
  // the menus must come from the module's reaction to the host's notice.
  app_->add_document(kHostDocPart, "/models/part.step", {"Default"});
  EXPECT_EQ(menus_of_type(kHostDocPart), 59u);
  EXPECT_EQ(theApp.menusAdded[0], 1);
}

TEST_F(StandInHostTest, TheAttributeDefinitionsAreRegisteredWithTheirParameters) {
  ASSERT_EQ(InitUserDLL3(app_.get(), 5), 1);
  const auto defs = app_->attribute_definitions();
  ASSERT_EQ(defs.size(), 2u);
  EXPECT_EQ(defs[0].name, "pubCutPlotRefDef");
  EXPECT_EQ(defs[1].name, "ZenQV_CW");
  for (const auto& def : defs) {
    EXPECT_TRUE(def.registered);
    EXPECT_EQ(def.params.size(), 2u);
  }
}

TEST_F(StandInHostTest, ShutdownRemovesTheToolbarsAndTheRemovedMenus) {
  // Here the part is open before the start, the reverse of the first test. The same 59 entries are
  // expected.
  app_->add_document(kHostDocPart, "/models/part.step", {"Default"});
  ASSERT_EQ(InitUserDLL3(app_.get(), 5), 1);
  ASSERT_EQ(menus_of_type(kHostDocPart), 59u);
  ExitUserDLL3();
  EXPECT_TRUE(app_->toolbars().empty());
  // Only the three separators stay: they call nothing.
  size_t left = 0;
  // Of the 59 entries 3 may remain. Any entry with a callback would point into a module that has
  // shut down.
  for (const auto& m : app_->menus()) {
    if (m.document_type != kHostDocPart) continue;
    ++left;
    EXPECT_TRUE(m.callback.empty()) << m.path;
  }
  EXPECT_EQ(left, 3u);
}

TEST_F(StandInHostTest, ADrawingIsWarnedAboutAndGetsNoMenus) {
  app_->add_document(kHostDocDrawing, "/models/sheet.drw", {"Default"});
  ASSERT_EQ(InitUserDLL3(app_.get(), 5), 1);
  EXPECT_TRUE(app_->menus().empty());
  // One prompt is expected here. Its wording is compared in the start-up table of
  // post_startup_test.cpp.
  EXPECT_EQ(prompt_texts().size(), 1u);
}

}  // namespace
}  // namespace post_test

namespace post_test {
namespace {

// Adds a started module and a part with two configurations, each with its own post document, so
// that tests can address one configuration while the other is active.
class StandInDocumentsTest : public StandInHostTest {
 protected:
  void SetUp() override {
    StandInHostTest::SetUp();
    ASSERT_EQ(InitUserDLL3(app_.get(), 5), 1);
    doc_ = app_->add_document(kHostDocPart, "/models/part.step", {"Default", "Cooled"});
    ASSERT_NE(doc_, nullptr);
    // The main add-in makes the post document of each configuration and
    // hands it the configuration (which the document takes over).
    for (const char* name : {"Default", "Cooled"}) {
      IPostDoc* made = nullptr;
      IHostConfiguration* configuration = doc_->find_configuration(name);
      CreateTemplatePostDoc(doc_, configuration, nullptr, 1, &made);
      ASSERT_NE(made, nullptr);
      // SetConfiguration takes over a reference, and find_configuration's pointer is only borrowed
      // here. Without this AddRef the post document would later give up a reference that belongs
      // to the host document.
      configuration->AddRef();
      EXPECT_EQ(made->SetConfiguration(configuration), S_OK);
      // Drops the reference handed out through made. The tests find the post document again
      // through the module's record, see post_doc.
      made->Release();
    }
  }
  // Goes from the host document to the module's record and from there to the post document of the
  // named configuration. The pointer is borrowed, so callers do not release it; it is null when
  // the module has no record.
  CDoc* post_doc(const std::string& configuration) const {
    CDocProjects* record = theApp.FindRecord(doc_);
    return record ? record->FindDoc(doc_->find_configuration(configuration)) : nullptr;
  }
  qv::host::HostDocument* doc_ = nullptr;
};

// Without a holder there is nothing to fill: the answer is 1 (failure).
TEST_F(StandInDocumentsTest, OglDataForAnotherConfigurationShowsItFirst) {
  ASSERT_EQ(doc_->active_configuration(), doc_->find_configuration("Default"));
  ASSERT_NE(post_doc("Cooled"), nullptr);
  // The answer 1 reports the missing holder, yet the configuration has been switched by then:
  // showing it comes before the holder matters.
  EXPECT_EQ(get_ogl_data(doc_, doc_->find_configuration("Cooled"), nullptr, 0), 1);
  EXPECT_EQ(doc_->active_configuration(), doc_->find_configuration("Cooled"));
  EXPECT_EQ(get_ogl_data(doc_, nullptr, nullptr, 0), 1);
}

TEST_F(StandInDocumentsTest, DomainPropertiesSetTheBoxOnlyWhileNoResultsAreLoaded) {
  CDoc* doc = post_doc("Default");
  ASSERT_NE(doc, nullptr);
  CCompDomainProp record;
  const double box[6] = {0, 3, 0, 4, 0, 12};
  // The box holds low and high pairs per axis: 0 to 3, 0 to 4 and 0 to 12. The diagonal is the
  // root of 9 + 16 + 144 = 169, which is 13.
  for (int i = 0; i < 6; ++i) record.domainBox[i] = box[i];
  SetCompDomainProp(doc_, doc_->find_configuration("Default"), record);
  EXPECT_EQ(doc->m_domainBox[5], 12.0);
  EXPECT_FLOAT_EQ(doc->m_boxDiagonal, 13.0f);
  // With results loaded the box is frozen: the 50 offered next is ignored and the 12 stays.
  doc->m_resultsLoaded = 1;
  record.domainBox[5] = 50;
  SetCompDomainProp(doc_, doc_->find_configuration("Default"), record);
  EXPECT_EQ(doc->m_domainBox[5], 12.0);
  doc->m_resultsLoaded = 0;
}

TEST_F(StandInDocumentsTest, ThePostDialogsObjectGetsTheActivePostDocument) {
  CDoc* active = theApp.GetActiveDoc();
  ASSERT_NE(active, nullptr);
  // The class object must be registered before UpdatePostDialogs, which looks for the dialogs
  // object and hands it the active document.
  const DWORD cookie = register_fake_post_dialogs();
  ASSERT_NE(cookie, 0u);
  theApp.UpdatePostDialogs();
  ASSERT_EQ(handedDocs.size(), 1u);
  // The cast goes through IPostDoc because the address of the IDispatch part depends on the base
  // it is reached by.
  EXPECT_EQ(handedDocs[0], static_cast<IDispatch*>(static_cast<IPostDoc*>(active)));
  // theApp outlives this test body, so the pointer is released and cleared before the class object
  // is revoked. A stale pointer would otherwise be left for the shutdown in TearDown.
  theApp.postDialogs->Release();
  theApp.postDialogs = nullptr;
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}

TEST_F(StandInDocumentsTest, ActiveDocumentQueriesFollowTheActivePostDocument) {
  ASSERT_NE(theApp.GetActiveDoc(), nullptr);
  EXPECT_EQ(IsResultLoaded(), 0);
  theApp.GetActiveDoc()->m_resultsLoaded = 1;
  EXPECT_EQ(IsResultLoaded(), 1);
  theApp.GetActiveDoc()->m_resultsLoaded = 0;
}

}  // namespace
}  // namespace post_test
