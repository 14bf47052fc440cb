// The host application's events as the stand-in host fires them through
// its connection point: opened and first-met documents get their records,
// activation selects a document's record or none, the handlers' answers,
// and nothing at all while the template-document flag is set.
#include "post/core/CHostAppEventSink.h"

#include <gtest/gtest.h>

#include <utility>

#include "host/cad/host_app.h"
#include "hostapi/IHostEvents.h"
#include "platform/win/prompt.h"
#include "post/core/App.h"
#include "post/core/DocProjects.h"

namespace {

using qv::host::HostApp;
using qv::host::HostDocument;

class HostAppEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = HostApp::create();
    // theApp holds the application as a plain pointer, so its reference is counted by hand here
    // and given back in TearDown; `app_` keeps a separate one.
    app_->AddRef();  // the module's reference to the application
    theApp.m_hostApp = app_.get();
    theApp.templateDoc = 0;
    sink_ = new CHostAppEventSink();
    ASSERT_EQ(sink_->Advise(static_cast<IHostApp*>(app_.get())), 1);
    theApp.appSink = sink_;
    qv::prompt_clear_log();
  }
  void TearDown() override {
    // The records go first, then the sinks, and the application's reference last, so the host is
    // still there while they detach from it.
    theApp.RemoveAll();
    theApp.appSink = nullptr;
    while (!theApp.sinks.empty()) theApp.sinks.front()->DeleteSink();
    // The pointer is cleared before the release, so nothing reached from Release can find the old
    // application through theApp.
    if (theApp.m_hostApp != nullptr) std::exchange(theApp.m_hostApp, nullptr)->Release();
    theApp.templateDoc = 0;
  }

  // Adding a document makes the host fire its events, so the sink has already reacted when this
  // returns.
  HostDocument* Add(LONG type, const char* path) { return app_->add_document(type, path, {"Default"}); }
  static CDocProjects* Record(HostDocument* doc) { return theApp.FindRecord(static_cast<IHostModelDoc*>(doc)); }
  // The answer the host gets for an event without arguments.
  VARIANT_BOOL Answer(DISPID event) {
    VARIANT result;
    VariantInit(&result);
    // Calls the sink directly instead of through the host, because the host's own firing does not
    // show a test the handler's answer.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(sink_->Invoke(event, GUID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(V_VT(&result), VT_BOOL);
    return V_BOOL(&result);
  }

  qv::ComPtr<HostApp> app_;
  CHostAppEventSink* sink_ = nullptr;
};

TEST_F(HostAppEvents, OpenedPartsAndAssembliesGetRecordsAndDrawingsNone) {
  EXPECT_EQ(app_->sink_count(), 1u);
  HostDocument* part = Add(kHostDocPart, "/models/a.prt");
  // The null check has to come first: without a record both sides of the next comparison could be
  // null and still be equal.
  ASSERT_NE(Record(part), nullptr);
  EXPECT_EQ(theApp.GetActiveRecord(), Record(part));
  HostDocument* assembly = Add(kHostDocAssembly, "/models/b.asm");
  ASSERT_NE(Record(assembly), nullptr);
  EXPECT_EQ(theApp.GetActiveRecord(), Record(assembly));
  HostDocument* drawing = Add(kHostDocDrawing, "/models/c.drw");
  EXPECT_EQ(Record(drawing), nullptr);
  EXPECT_EQ(theApp.GetActiveRecord(), nullptr);
}

TEST_F(HostAppEvents, ActivationSelectsTheDocumentsRecordOrNone) {
  HostDocument* first = Add(kHostDocPart, "/models/a.prt");
  HostDocument* second = Add(kHostDocPart, "/models/b.prt");
  HostDocument* drawing = Add(kHostDocDrawing, "/models/c.drw");
  // The drawing was added last and left no record selected, so this also shows the selection
  // coming back from none.
  ASSERT_TRUE(app_->activate_document(first));
  EXPECT_EQ(theApp.GetActiveRecord(), Record(first));
  ASSERT_TRUE(app_->activate_document(second));
  EXPECT_EQ(theApp.GetActiveRecord(), Record(second));
  ASSERT_TRUE(app_->activate_document(drawing));
  EXPECT_EQ(theApp.GetActiveRecord(), nullptr);
  EXPECT_EQ(Record(drawing), nullptr);
}

TEST_F(HostAppEvents, ADocumentFirstMetByActivationIsAttachedAsAnOpenedOne) {
  theApp.templateDoc = 1;  // opened while the add-in made a template
  HostDocument* unseen = Add(kHostDocPart, "/models/unseen.prt");
  theApp.templateDoc = 0;
  HostDocument* other = Add(kHostDocPart, "/models/other.prt");
  // Opening another document does not pick up the one that was missed; it gets its record only
  // when it is activated itself.
  ASSERT_EQ(Record(unseen), nullptr);
  ASSERT_TRUE(app_->activate_document(unseen));
  ASSERT_NE(Record(unseen), nullptr);
  EXPECT_EQ(theApp.GetActiveRecord(), Record(unseen));
  EXPECT_NE(Record(other), nullptr);
}

TEST_F(HostAppEvents, WhileTheTemplateFlagIsSetNothingChanges) {
  HostDocument* kept = Add(kHostDocPart, "/models/a.prt");
  CDocProjects* active = theApp.GetActiveRecord();
  theApp.templateDoc = 1;
  HostDocument* added = Add(kHostDocPart, "/models/b.prt");
  EXPECT_EQ(Record(added), nullptr);
  EXPECT_EQ(theApp.GetActiveRecord(), active);
  // One document has a record and the other has none, so both activation paths are tried under the
  // flag, and neither may move the selection or create a record.
  app_->activate_document(kept);
  app_->activate_document(added);
  EXPECT_EQ(Record(added), nullptr);
  EXPECT_EQ(theApp.GetActiveRecord(), active);
  // Every handler answers 0 meanwhile.
  for (const DISPID event : {kAppActiveModelDocChangeNotify, kAppActiveDocChangeNotify, kAppFileNewNotify})
    EXPECT_EQ(Answer(event), VARIANT_FALSE) << event;
}

TEST_F(HostAppEvents, TheActiveDocumentChangeAnswersOneOnlyWithoutAnActiveDocument) {
  EXPECT_EQ(Answer(kAppActiveDocChangeNotify), VARIANT_TRUE);
  HostDocument* part = Add(kHostDocPart, "/models/a.prt");
  EXPECT_EQ(Answer(kAppActiveDocChangeNotify), VARIANT_FALSE);
  EXPECT_EQ(Answer(kAppActiveModelDocChangeNotify), VARIANT_FALSE);
  // Closing the only document leaves the host without an active one, so the answer returns to that
  // of the empty start.
  ASSERT_TRUE(app_->close_document(part));
  EXPECT_EQ(Answer(kAppActiveDocChangeNotify), VARIANT_TRUE);
}

}  // namespace
