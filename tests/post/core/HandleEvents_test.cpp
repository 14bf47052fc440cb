// The host event sinks: documents tracked from the application's events,
// the selection and regeneration timers, view sinks, and the references
// the sinks hold on host objects.
#include "post/core/HandleEvents.h"

#include <gtest/gtest.h>

#include "post/core/AddInLink.h"
#include "post/core/sink_fixture.h"
#include "post/document/null_project.h"

namespace {

using namespace sinkfakes;

// RegenerationTest derives from this fixture as well, so the parameterised cases further down run
// on the same fake host, application and timers.
class HandleEventsTest : public SinkFixture {};

TEST_F(HandleEventsTest, OpeningAPartMakesItsRecordWithOneSinkPerView) {
  ConnectAppSink();
  OpenActiveDoc();

  // The record is looked up by the host document and must exist before the lines below read its
  // fields.
  CDocProjects* record = Record(part);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(theApp.GetActiveRecord(), record);
  EXPECT_EQ(record->partFlag, 1);
  // A record has one document sink, chosen by document kind: a part fills partSink and leaves
  // assemblySink null. AnAssemblyGetsTheAssemblySink checks the mirror case.
  EXPECT_NE(record->partSink, nullptr);
  EXPECT_EQ(record->assemblySink, nullptr);
  EXPECT_EQ(part.events.point.SinkCount(), 1u);
  EXPECT_EQ(record->GetViewCount(), 2u);
  EXPECT_EQ(view1.call30, 1);
  EXPECT_EQ(view1.events.point.SinkCount(), 1u);
  EXPECT_EQ(view2.events.point.SinkCount(), 1u);
  // Each connected view also enters its window handle in viewWindows, and that entry has to go
  // again when the view's sink ends.
  EXPECT_TRUE(viewWindows.contains(reinterpret_cast<HWND>(view1.window)));
  EXPECT_TRUE(viewWindows.contains(reinterpret_cast<HWND>(view2.window)));
  EXPECT_TRUE(qv::prompt_log().empty());
}

TEST_F(HandleEventsTest, TheDestroyEventsLetGoOfEveryHostObjectOnce) {
  ConnectAppSink();
  OpenActiveDoc();
  ASSERT_NE(Record(part), nullptr);

  // Only the document's destroy event is fired, no view event. Ending the record must therefore
  // disconnect the view sinks and empty viewWindows as well.
  part.Fire(kPartDestroyNotify);
  EXPECT_FALSE(theApp.Contains(&part));
  EXPECT_EQ(theApp.GetActiveRecord(), nullptr);
  EXPECT_EQ(part.events.point.SinkCount(), 0u);
  EXPECT_EQ(view1.events.point.SinkCount(), 0u);
  EXPECT_TRUE(viewWindows.empty());
  // A count of 1 is the reference each fake starts with. A higher count would mean that the record
  // or a sink still holds the object; a lower one that something was released twice.
  EXPECT_EQ(part.refs, 1u);
  EXPECT_EQ(view1.refs, 1u);
  EXPECT_EQ(view2.refs, 1u);
  EXPECT_EQ(defaultConfig.refs, 1u);

  // The application's destroy event comes last. It ends the application sink and drops the host
  // pointer, and after it the list of sinks must be empty.
  app.Fire(kAppDestroyNotify);
  EXPECT_EQ(theApp.appSink, nullptr);
  EXPECT_EQ(theApp.hostApp(), nullptr);
  EXPECT_EQ(app.events.point.SinkCount(), 0u);
  EXPECT_TRUE(theApp.sinks.empty());
  EXPECT_EQ(app.refs, 1u);
}

TEST_F(HandleEventsTest, DrawingsAndNoDocumentGetNoRecord) {
  ConnectAppSink();
  FakeDoc drawing(L"C:\\Models\\Pipe.SLDDRW", kHostDocDrawing);
  app.activeDoc = &drawing;
  OpenActiveDoc();
  EXPECT_EQ(theApp.GetCount(), 0u);
  EXPECT_EQ(theApp.GetActiveDoc(), nullptr);
  // The handler has to ask for the active document to learn its type, so the count shows that this
  // reference is given back even when no record is made.
  EXPECT_EQ(drawing.refs, 1u);

  // With no active document the new-file event finds a null pointer, which must neither make a
  // record nor report an error.
  app.activeDoc = nullptr;
  app.Fire(kAppFileNewNotify);
  EXPECT_EQ(theApp.GetCount(), 0u);
  EXPECT_TRUE(qv::prompt_log().empty());
}

TEST_F(HandleEventsTest, OpeningATrackedDocumentAgainChangesNothing) {
  ConnectAppSink();
  OpenActiveDoc();
  CDocProjects* record = Record(part);
  // The repeated open and the activation both have to find the existing record. A second
  // connection would show as a sink count of 2, a second record as a count of 2 or another
  // pointer.
  OpenActiveDoc();
  app.Fire(kAppActiveDocChangeNotify);
  EXPECT_EQ(theApp.GetCount(), 1u);
  EXPECT_EQ(Record(part), record);
  EXPECT_EQ(part.events.point.SinkCount(), 1u);
  EXPECT_EQ(record->GetViewCount(), 2u);
  EXPECT_TRUE(qv::prompt_log().empty());
}

TEST_F(HandleEventsTest, ActivatingAnUntrackedDocumentMakesItsRecord) {
  ConnectAppSink();
  // No open event came before, so the record can only come from the activation handler.
  app.Fire(kAppActiveDocChangeNotify);
  EXPECT_EQ(part.call100, 1);
  ASSERT_NE(Record(part), nullptr);
  EXPECT_EQ(theApp.GetActiveRecord(), Record(part));

  // Another document becomes the active model document: it has no record.
  FakeDoc other(L"C:\\Models\\Other.SLDPRT", kHostDocPart);
  // Unlike the activation event above, the model document change makes no record for an unknown
  // document: the active record just becomes null, and returns once the tracked part is active
  // again.
  app.activeDoc = &other;
  app.Fire(kAppActiveModelDocChangeNotify);
  EXPECT_EQ(theApp.GetActiveRecord(), nullptr);
  app.activeDoc = &part;
  app.Fire(kAppActiveModelDocChangeNotify);
  EXPECT_EQ(theApp.GetActiveRecord(), Record(part));
  EXPECT_EQ(other.refs, 1u);
}

TEST_F(HandleEventsTest, TheTemplateFlagSuspendsAllButTheDestroyEvent) {
  ConnectAppSink();
  theApp.templateDoc = 1;
  OpenActiveDoc();
  app.Fire(kAppFileNewNotify);
  app.Fire(kAppActiveDocChangeNotify);
  app.Fire(kAppActiveModelDocChangeNotify);
  EXPECT_EQ(theApp.GetCount(), 0u);
  // Zero queries show that the handlers leave before they even ask the host for its active
  // document.
  EXPECT_EQ(app.activeDocQueries, 0);

  // The destroy event has to get through despite the flag, otherwise the sink would stay connected
  // to an application that is going away.
  app.Fire(kAppDestroyNotify);
  EXPECT_EQ(theApp.appSink, nullptr);
  EXPECT_EQ(app.events.point.SinkCount(), 0u);
}

TEST_F(HandleEventsTest, TheSinkAnswersWhetherItTookTheEvent) {
  ConnectAppSink();
  OpenActiveDoc();
  // The view's paint events are taken (the plots are drawn into the frame).
  EXPECT_EQ(view1.Fire(kViewRepaintNotify, {LongArg(0)}), VARIANT_TRUE);
  EXPECT_EQ(view1.Fire(kViewBufferSwapNotify), VARIANT_TRUE);
  EXPECT_EQ(view1.Fire(kViewRepaintPostNotify), VARIANT_TRUE);
  // 999 is an event id the view sink does not handle, so the answer is false.
  EXPECT_EQ(view1.Fire(999), VARIANT_FALSE);
  EXPECT_EQ(part.Fire(kPartFileSaveNotify, {LongArg(0)}), VARIANT_TRUE);
}

TEST_F(HandleEventsTest, AViewDestroyedWithAnotherTypeKeepsItsSink) {
  ConnectAppSink();
  OpenActiveDoc();
  CDocProjects* record = Record(part);
  // Only the type kViewDestroyTypeClose ends the view's sink. With type 1 the view record and its
  // connection stay as they were.
  view2.Fire(kViewDestroyNotify, {LongArg(1)});
  EXPECT_EQ(record->GetViewCount(), 2u);
  EXPECT_EQ(view2.events.point.SinkCount(), 1u);

  view2.Fire(kViewDestroyNotify, {LongArg(kViewDestroyTypeClose)});
  EXPECT_EQ(record->GetViewCount(), 1u);
  EXPECT_EQ(view2.events.point.SinkCount(), 0u);
  EXPECT_FALSE(viewWindows.contains(reinterpret_cast<HWND>(view2.window)));
  EXPECT_EQ(view2.refs, 1u);
}

TEST_F(HandleEventsTest, ANewViewGetsItsSinkOnce) {
  ConnectAppSink();
  OpenActiveDoc();
  CDocProjects* record = Record(part);
  FakeView view3(0x3000);
  part.views.push_back(&view3);
  part.activeView = &view3;
  // This event carries the new view as its argument, while kPartViewNewNotify below carries none.
  // Whichever arrives, and however often, the view must be connected once.
  part.Fire(kPartViewNewNotify2, {DispatchArg(&view3)});
  EXPECT_EQ(record->GetViewCount(), 3u);
  part.Fire(kPartViewNewNotify);
  part.Fire(kPartViewNewNotify2, {DispatchArg(&view3)});
  EXPECT_EQ(record->GetViewCount(), 3u);
  EXPECT_EQ(view3.events.point.SinkCount(), 1u);
  // view3 is local to this test, so the records are removed here, while it still exists and its
  // count can be read.
  theApp.RemoveAll();
  EXPECT_EQ(view3.refs, 1u);
}

TEST_F(HandleEventsTest, TenSelectionEventsGiveOneRefreshAfterTenTicks) {
  ConnectAppSink();
  OpenActiveDoc();
  IPostDoc* postDoc = MakePostDoc(part, defaultConfig);
  ASSERT_NE(theApp.GetActiveDoc(), nullptr);

  // Each event adds one tick to the count of the same timer instead of starting another, so ten
  // events give one table entry with 10 ticks pending.
  for (int i = 0; i < 10; ++i) part.Fire(kPartNewSelectionNotify);
  EXPECT_EQ(sinkTimers.size(), 1u);
  EXPECT_EQ(Record(part)->partSink->pendingSelectionTicks, 10);

  // Nine ticks bring the count from 10 to 1, and nothing is refreshed yet. The tenth brings it to
  // 0, sends the single notice and removes the timer.
  Tick(9);
  EXPECT_EQ(dialogs.selectionNotices, 0);
  EXPECT_EQ(sinkTimers.size(), 1u);
  Tick(1);
  EXPECT_EQ(dialogs.selectionNotices, 1);
  EXPECT_TRUE(sinkTimers.empty());
  // The hash map gives up its bucket table with its last entry, so a finished burst leaves nothing
  // allocated.
  EXPECT_FALSE(sinkTimers.has_table());
  Tick(5);
  EXPECT_EQ(dialogs.selectionNotices, 1);

  // The next burst starts a timer of its own.
  part.Fire(kPartNewSelectionNotify);
  // One event means one pending tick, so a single tick is enough to raise the notices from 1 to 2.
  Tick(1);
  EXPECT_EQ(dialogs.selectionNotices, 2);
  postDoc->Release();
}

TEST_F(HandleEventsTest, SuspendedSelectionHandlingStartsNoTimer) {
  ConnectAppSink();
  OpenActiveDoc();
  // The flag sits on the record, not on the sink, and is looked at when the event arrives: no
  // timer is started at all.
  Record(part)->selectionSuspended = 1;
  part.Fire(kPartNewSelectionNotify);
  EXPECT_TRUE(sinkTimers.empty());
}

TEST_F(HandleEventsTest, ATimerNotInTheTableIsKilled) {
  // The timer is set directly, so sinkTimers has no entry for its id, as with a tick that arrives
  // after its sink has gone.
  const UINT_PTR id = SetTimer(nullptr, 0, 10, nullptr);
  ASSERT_NE(id, 0u);
  swDocEvents::OnSelectionTimer(id);
  // KillTimer fails for an id that no longer exists, which proves that the handler has killed the
  // timer itself.
  EXPECT_FALSE(KillTimer(nullptr, id));

  const UINT_PTR other = SetTimer(nullptr, 0, 10, nullptr);
  swDocEvents::OnRegenTimer(other);
  EXPECT_FALSE(KillTimer(nullptr, other));
}

TEST_F(HandleEventsTest, ARegenerationWhileSwitchingConfigurationsDoesNothing) {
  ConnectAppSink();
  OpenActiveDoc();
  IPostDoc* postDoc = MakePostDoc(part, defaultConfig);
  CDocProjects* record = Record(part);
  CDoc* doc = record->GetActiveDoc();
  ASSERT_NE(doc, nullptr);
  swDocEvents* sink = record->partSink;

  // From this event until the post event the sink is marked as changing, and a regeneration in
  // between is dropped before it starts a timer.
  part.Fire(kPartActiveConfigChangeNotify);
  EXPECT_EQ(sink->configChanging, 1);
  part.changeValue = 7;
  part.Fire(kPartRegenPostNotify);
  EXPECT_TRUE(sinkTimers.empty());
  Tick(3);
  // The value 7 must not be taken yet, otherwise the first regeneration after the switch would see
  // no difference.
  EXPECT_NE(record->hostChangeValue, 7);

  // The switch ends (to the same configuration): the first regeneration
  // only takes the new change value and clears the change mark.
  part.Fire(kPartActiveConfigChangePostNotify);
  EXPECT_EQ(sink->configChanging, 0);
  EXPECT_EQ(sink->configChanged, 1);
  // The mark is cleared by hand so that the check below can tell whether the regeneration sets it
  // again.
  doc->m_referencesStale = 0;
  part.Fire(kPartRegenPostNotify);
  EXPECT_EQ(sinkTimers.size(), 1u);
  Tick(1);
  EXPECT_TRUE(sinkTimers.empty());
  EXPECT_EQ(record->hostChangeValue, 7);
  EXPECT_EQ(sink->configChanged, 0);
  EXPECT_EQ(doc->m_referencesStale, 0);

  // A regeneration that leaves the change value as it was does nothing.
  const int queries = part.changeValueQueries;
  part.Fire(kPartRegenPostNotify);
  Tick(1);
  // One more query shows that the timer did run and ask the host. The answer 7 equals the stored
  // value, so it stops there.
  EXPECT_EQ(part.changeValueQueries, queries + 1);
  EXPECT_EQ(record->hostChangeValue, 7);
  postDoc->Release();
}

TEST_F(HandleEventsTest, AnEndedSinkLeavesNoTimerBehind) {
  ConnectAppSink();
  OpenActiveDoc();
  part.Fire(kPartNewSelectionNotify);
  part.Fire(kPartRegenPostNotify);
  // Selection and regeneration use a timer each, hence two entries for one sink.
  EXPECT_EQ(sinkTimers.size(), 2u);
  part.Fire(kPartDestroyNotify);
  EXPECT_TRUE(sinkTimers.empty());
  // The table being empty is not enough: the system timers themselves must be killed, or their
  // ticks would come for a deleted sink.
  EXPECT_EQ(qv::ui::timer_count(), 0u);
  Tick(2);  // no tick reaches the ended sink
}

TEST_F(HandleEventsTest, AnAssemblyGetsTheAssemblySink) {
  ConnectAppSink();
  FakeDoc assembly(L"C:\\Models\\Box.SLDASM", kHostDocAssembly);
  assembly.configurations = {&defaultConfig};
  assembly.activeConfiguration = &defaultConfig;
  app.activeDoc = &assembly;
  OpenActiveDoc();
  CDocProjects* record = Record(assembly);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->partFlag, 0);
  EXPECT_NE(record->assemblySink, nullptr);
  EXPECT_EQ(assembly.events.point.SinkCount(), 1u);
  EXPECT_EQ(assembly.Fire(kAsmComponentsChangeNotify, {LongArg(0)}), VARIANT_TRUE);
  // The assembly is a local object, so its record has to go before the test returns.
  theApp.RemoveAll();
  EXPECT_EQ(assembly.events.point.SinkCount(), 0u);
  EXPECT_EQ(assembly.refs, 1u);
}

TEST_F(HandleEventsTest, ASourceWithoutConnectionPointsCannotBeConnected) {
  FakeView plain(0x4000);
  // Without connection points Advise returns 0 and leaves the sink unconnected. The view's count
  // of 1 at the end shows that the failed attempt kept no reference.
  plain.withEvents = false;
  auto* sink = new CHostAppEventSink();
  EXPECT_EQ(sink->Advise(static_cast<IHostModelView*>(&plain)), 0);
  EXPECT_FALSE(sink->IsConnected());
  sink->DeleteSink();
  EXPECT_EQ(plain.refs, 1u);
}

TEST_F(HandleEventsTest, InternalErrorsNameTheFileAndLine) {
  ShowInternalError(L"HandleEvents.cpp", 216, L"New ModelDoc already exists!");
  const auto log = qv::prompt_log();
  ASSERT_EQ(log.size(), 1u);
  // The parts are joined without blanks: the prefix, the file, the line in parentheses, then the
  // message.
  EXPECT_EQ(log[0].text, L"ERROR:HandleEvents.cpp(216)New ModelDoc already exists!");
}

// The main add-in's blocking state as the regeneration asks it.
int32_t addInBlocking = 0;
// A plain function, because it is stored in a function pointer of the link. It reads the variable
// at each call, so a case can change the answer after the pointer is set.
int32_t AddInBlockingState() { return addInBlocking; }

// What a regeneration does with the active post document, by its state.
struct RegenCase {
  const char* name;
  // Runs after the common starting state is set and just before the regeneration. The lambdas in
  // the table capture nothing, which lets them convert to this pointer.
  void (*prepare)(CDoc& doc, FakeDoc& host);
  int32_t stale;      // the reference-rebuild mark afterwards
  int32_t hostEvent;  // the next view message regenerates the views
};

class RegenerationTest : public HandleEventsTest,
                         public ::testing::WithParamInterface<RegenCase> {};

TEST_P(RegenerationTest, TheRebuildFollowsTheDocumentsState) {
  ConnectAppSink();
  OpenActiveDoc();
  IPostDoc* postDoc = nullptr;
  CreateTemplatePostDoc(&part, &defaultConfig, new qvtest::NullProject(), 1, &postDoc);
  ASSERT_NE(postDoc, nullptr);
  defaultConfig.AddRef();
  postDoc->SetConfiguration(static_cast<IHostConfiguration*>(&defaultConfig));
  // The document was made as a template document. It becomes the active one through
  // SetConfiguration, as the host is in that same configuration.
  CDoc* doc = theApp.GetActiveDoc();
  ASSERT_NE(doc, nullptr);
  ASSERT_NE(theApp.addInLink(), nullptr);
  // The link belongs to theApp and outlives this case, so the bound pointer is kept and put back
  // at the end.
  PFN_QV03_GetBlockingState bound = theApp.addInLink()->pfnGetBlockingState;
  theApp.addInLink()->pfnGetBlockingState = AddInBlockingState;
  // Reset for each case, as AddInBlocking leaves it at 1.
  addInBlocking = 0;
  doc->m_referencesStale = 0;
  doc->m_resultsLoaded = 1;
  GetParam().prepare(*doc, part);

  // The value has to differ from the stored one: a regeneration with an unchanged value does
  // nothing, and the case would prove nothing.
  part.changeValue += 1;
  part.Fire(kPartRegenPostNotify);
  Tick(1);
  EXPECT_EQ(doc->m_referencesStale, GetParam().stale);
  EXPECT_EQ(doc->m_hostEventState, GetParam().hostEvent);
  theApp.addInLink()->pfnGetBlockingState = bound;
  postDoc->Release();
}

// The starting state has results loaded and nothing blocking, and gives 1, 1. A missing result,
// quiet mode or a blocking state holds back only the view message; an attribute update or a fresh
// configuration change also holds back the rebuild mark.
INSTANTIATE_TEST_SUITE_P(
    States, RegenerationTest,
    ::testing::Values(
        RegenCase{"ResultsLoaded", [](CDoc&, FakeDoc&) {}, 1, 1},
        RegenCase{"NoResults", [](CDoc& d, FakeDoc&) { d.m_resultsLoaded = 0; }, 1, 0},
        RegenCase{"Quiet", [](CDoc& d, FakeDoc&) { d.m_quiet = 1; }, 1, 0},
        RegenCase{"HostBlocking", [](CDoc&, FakeDoc& h) { h.blockingState = 2; }, 1, 0},
        RegenCase{"AddInBlocking", [](CDoc&, FakeDoc&) { addInBlocking = 1; }, 1, 0},
        RegenCase{"AttributesUpdating", [](CDoc& d, FakeDoc&) { d.m_attributesUpdating = 1; }, 0, 0},
        RegenCase{"AfterAConfigurationChange",
                  [](CDoc&, FakeDoc& h) {
                    // Both events together leave configChanged set, so the regeneration that
                    // follows only takes the new change value and clears that mark.
                    h.Fire(kPartActiveConfigChangeNotify);
                    h.Fire(kPartActiveConfigChangePostNotify);
                  },
                  0, 0}),
    [](const ::testing::TestParamInfo<RegenCase>& info) { return std::string(info.param.name); });

}  // namespace
