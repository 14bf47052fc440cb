/*
 * Drives the CAD host through its C++ methods and its COM interfaces, and checks the events it
 * fires, the records it keeps and the codes it returns. Event tests connect a sink to the
 * application, a document or a view; the sink adds one line per event to a log, which is compared
 * as a whole so that order counts as well as content. Sinks of different objects can share a log,
 * which shows the order between objects. Sinks are usually connected after the set-up calls, so
 * those leave no lines. A log is held by plain pointer and must outlive the connection of its
 * sinks.
 */
#include "host/cad/host_app.h"

#include <functional>
#include <string>
#include <vector>

#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepTools.hxx>
#include <gtest/gtest.h>

#include "host/addin/qv_project.h"
#include "host_fixtures.h"
#include "platform/com/bstr.h"
#include "platform/win/wtext.h"

namespace qv::host {
namespace {

using qvhost::test::TempFolder;

// A sink that connects to an object's default outgoing interface as an
// add-in's sink does (IProvideClassInfo2, then IConnectionPointContainer)
// and writes every event into a shared log as "NAME:DISPID(args)".
class RecordingSink final : public ComObject<IDispatch> {
 public:
  RecordingSink(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}

  // Asks the source which event interface is its default, finds the connection point for it and
  // advises this sink there. events_ has to be known before Advise, because a connection point may
  // ask the sink for that very interface and find_extra_interface answers by comparing with
  // events_.
  bool connect(IUnknown* source) {
    ComPtr<IProvideClassInfo2> info;
    if (FAILED(source->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(info.out())))) return false;
    if (FAILED(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events_))) return false;
    ComPtr<IConnectionPointContainer> container;
    if (FAILED(source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(container.out()))))
      return false;
    if (FAILED(container->FindConnectionPoint(events_, point_.out()))) return false;
    return SUCCEEDED(point_->Advise(static_cast<IDispatch*>(this), &cookie_));
  }
  // Gives S_FALSE when there is no connection, so a test may call it again after the sink has
  // already disconnected itself inside an event. The point is released whatever Unadvise returns.
  HRESULT disconnect() {
    if (!point_) return S_FALSE;
    const HRESULT hr = point_->Unadvise(cookie_);
    point_.reset();
    return hr;
  }
  const IID& events() const { return events_; }

  // Optional hook, run inside the event after its line is logged. Tests use it to look at the
  // host's state at that moment or to disconnect the sink.
  std::function<void(DISPID)> on_event;

  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  // Builds the whole line before touching the log and always reports success, so the host never
  // sees a failing sink.
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    std::string line = name_ + ":" + std::to_string(id) + "(";
    // Invoke sees the arguments last first; the log shows them in order.
    for (UINT i = params->cArgs; i-- > 0;) {
      // With two arguments the loop visits index 1, then index 0, and the comma test skips the
      // first one visited. With none it does not run and the line ends in "()".
      const VARIANT& v = params->rgvarg[i];
      if (i + 1 != params->cArgs) line += ",";
      // Objects are logged only as "object" or "null", since an address would differ from run to
      // run. A type not handled here shows as "?" and so fails the comparison.
      if (v.vt == VT_I4) line += std::to_string(v.lVal);
      else if (v.vt == VT_BSTR) line += qv::to_utf8(qv::bstr_to_wstring(v.bstrVal));
      else if (v.vt == VT_DISPATCH) line += v.pdispVal ? "object" : "null";
      else line += "?";
    }
    // The line goes in before the hook runs, so events set off by the hook would be logged after
    // this one.
    log_->push_back(line + ")");
    if (on_event) on_event(id);
    return S_OK;
  }

 protected:
  // An event interface of this kind is called through IDispatch, so the sink answers for its
  // identifier with its IDispatch pointer. Until connect has filled events_, it holds GUID_NULL.
  void* find_extra_interface(REFIID iid) override { return iid == events_ ? static_cast<IDispatch*>(this) : nullptr; }

 private:
  std::vector<std::string>* log_;
  std::string name_;
  IID events_ = GUID_NULL;
  ComPtr<IConnectionPoint> point_;
  // The number Advise handed out; Unadvise needs it to name this connection.
  DWORD cookie_ = 0;
};

// The new sink's first reference passes to the returned pointer. A failed connection is reported
// with EXPECT, because the ASSERT macros cannot be used in a function that returns a value; the
// caller gets the sink either way.
ComPtr<RecordingSink> Connect(IUnknown* source, std::vector<std::string>* log, const std::string& name) {
  auto sink = ComPtr<RecordingSink>::attach(new RecordingSink(log, name));
  EXPECT_TRUE(sink->connect(source)) << name;
  return sink;
}

// The host's objects implement several COM interfaces, each with its own IUnknown base, so a
// direct cast would be ambiguous. Going through IConnectionPointContainer picks one of them.
template <class T>
IUnknown* Unknown(T* object) {
  return static_cast<IUnknown*>(static_cast<IConnectionPointContainer*>(object));
}

// A project folder with a box model and `extra` fields in project.json.
struct BoxProject {
  // The extra text is pasted in just before the closing brace, so it must be empty or begin with a
  // comma, as in `, "configurations": ["A"]`. The folder member is built before this body runs, so
  // both files have a place to go.
  explicit BoxProject(const std::string& extra = "") {
    BRepTools::Write(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(1, 2, 3)).Shape(),
                     (folder.Path() / "box.brep").string().c_str());
    folder.Write("project.json", R"({"version": 1, "model": "box.brep")" + extra + "}");
  }
  std::string path() const { return folder.Path().string(); }
  TempFolder folder;
};

// Takes over the string and frees it, so each BSTR the host returns may be passed here once and
// not used afterwards.
std::string Text(BSTR text) {
  const std::string out = qv::to_utf8(qv::bstr_to_wstring(text));
  SysFreeString(text);
  return out;
}

TEST(HostApp, OpeningAModelAnnouncesAnActivePartDocument) {
  BoxProject project;
  auto app = HostApp::create();
  std::vector<std::string> log;
  auto sink = Connect(Unknown(app.get()), &log, "app");
  EXPECT_EQ(sink->events(), DIID_DHostAppEvents);
  // The active document is already there when the events come.
  LONG typeAtOpen = -1;
  // Asks for the active document from inside the open event. If it were set only after the event,
  // typeAtOpen would stay at -1 and the check below would fail.
  sink->on_event = [&](DISPID id) {
    ComPtr<IHostModelDoc> doc;
    if (id == kAppFileOpenNotify && app->GetActiveDoc(doc.out()) == S_OK) doc->GetType(&typeAtOpen);
  };

  std::string error;
  HostDocument* doc = app->open_document(project.path(), &error);
  ASSERT_TRUE(doc) << error;
  const std::string model = (project.folder.Path() / "box.brep").string();
  // The open event carries the path of the model file, not that of the project folder which was
  // passed in. The events 4 and 5 follow it without arguments; the same pair comes in the closing
  // test when another document becomes active.
  EXPECT_EQ(log, (std::vector<std::string>{"app:1(" + model + ")", "app:4()", "app:5()"}));
  EXPECT_EQ(typeAtOpen, kHostDocPart);

  BSTR text = nullptr;
  ASSERT_EQ(doc->GetPathName(&text), S_OK);
  EXPECT_EQ(Text(text), model);
  ASSERT_EQ(doc->GetTitle(&text), S_OK);
  EXPECT_EQ(Text(text), "box.brep");
  ASSERT_TRUE(doc->project());
  // A box has six faces, which shows that the geometry was really read from the model file.
  EXPECT_EQ(doc->project()->Model()->Faces().size(), 6u);
  ComPtr<IHostModelView> view;
  ASSERT_EQ(doc->GetActiveView(view.out()), S_OK);
  HWND window = nullptr;
  ASSERT_EQ(view->GetWindowHandle(&window), S_OK);
  EXPECT_TRUE(IsWindow(window));
  sink->disconnect();
}

TEST(HostApp, AProjectThatCannotBeOpenedGivesTheReadersMessage) {
  TempFolder empty;
  auto app = HostApp::create();
  std::vector<std::string> log;
  auto sink = Connect(Unknown(app.get()), &log, "app");
  std::string error;
  // The folder has no project.json, and the message has to name that file. A failed open must also
  // leave no trace: no event and no active document.
  EXPECT_FALSE(app->open_document(empty.Path().string(), &error));
  EXPECT_NE(error.find("project.json"), std::string::npos) << error;
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(app->active_document());
  sink->disconnect();
}

TEST(HostApp, ConfigurationsComeFromTheProjectFile) {
  auto app = HostApp::create();
  std::string error;
  BoxProject plain;
  HostDocument* single = app->open_document(plain.path(), &error);
  ASSERT_TRUE(single) << error;
  // A project file without a list still gives one configuration, named "Default".
  ASSERT_EQ(single->configurations().size(), 1u);
  EXPECT_EQ(single->active_configuration()->name(), "Default");

  BoxProject two(R"(, "configurations": ["Default", "Cooled"])");
  HostDocument* doc = app->open_document(two.path(), &error);
  ASSERT_TRUE(doc) << error;
  LONG count = 0;
  ASSERT_EQ(doc->GetConfigurationCount(&count), S_OK);
  ASSERT_EQ(count, 2);
  BSTR names[2] = {};
  // The count goes in as the size of the caller's array. Room for one name is refused when there
  // are two, rather than filled in part. On success the caller owns the strings, which Text frees.
  LONG too_few = 1;
  EXPECT_EQ(doc->GetConfigurationNames(&too_few, names), E_INVALIDARG);
  ASSERT_EQ(doc->GetConfigurationNames(&count, names), S_OK);
  EXPECT_EQ(Text(names[0]), "Default");
  EXPECT_EQ(Text(names[1]), "Cooled");
  ComPtr<IHostConfiguration> cooled, active;
  qv::Bstr name(L"Cooled");
  ASSERT_EQ(doc->GetConfigurationByName(name.get(), cooled.out()), S_OK);
  ASSERT_EQ(doc->GetActiveConfiguration(active.out()), S_OK);
  BSTR text = nullptr;
  ASSERT_EQ(active->GetName(&text), S_OK);
  EXPECT_EQ(Text(text), "Default");
  qv::Bstr missing(L"cooled");  // names are exact
  // A name that is not found gives S_FALSE, not an error code, and leaves the pointer empty
  // although it held the "Cooled" configuration before.
  EXPECT_EQ(doc->GetConfigurationByName(missing.get(), cooled.out()), S_FALSE);
  EXPECT_FALSE(cooled);
  EXPECT_FALSE(app->activate_configuration(doc, "Warm"));

  // Each field breaks one rule for the list. The index in a message counts from zero, so the
  // second "A" is reported as configurations[1].
  struct Case {
    const char* field;
    const char* message;
  } faults[] = {
      {R"(, "configurations": [])", "configurations: must name one configuration or more"},
      {R"(, "configurations": ["A", "A"])", "configurations[1]: names \"A\" twice"},
      {R"(, "configurations": ["A", ""])", "configurations[1]: must not be empty"},
      {R"(, "configurations": "A")", "configurations: must be a list"},
  };
  for (const Case& c : faults) {
    BoxProject bad(c.field);
    EXPECT_FALSE(app->open_document(bad.path(), &error)) << c.field;
    // Only part of the message is compared, so the reader may put other text, such as a file name,
    // around it.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }

  // The list survives the project writer; without one nothing is written.
  qvhost::SProjectFile file, back;
  file.model = "box.brep";
  file.configurations = {"Default", "Cooled"};
  ASSERT_TRUE(qvhost::ParseProjectFile(qvhost::WriteProjectFile(file), "p.json", &back, &error)) << error;
  EXPECT_EQ(back.configurations, file.configurations);
  // An empty list means the field is left out. Writing it as [] would produce a file the reader
  // refuses, as the first fault above shows.
  file.configurations.clear();
  EXPECT_EQ(qvhost::WriteProjectFile(file).find("configurations"), std::string::npos);
}

TEST(HostApp, SwitchingConfigurationsFiresTheChangeEventsAroundTheSwitch) {
  BoxProject project(R"(, "configurations": ["Default", "Cooled"])");
  auto app = HostApp::create();
  std::string error;
  HostDocument* doc = app->open_document(project.path(), &error);
  ASSERT_TRUE(doc) << error;
  std::vector<std::string> log;
  auto sink = Connect(Unknown(doc), &log, "doc");
  EXPECT_EQ(sink->events(), DIID_DHostPartEvents);
  // Filled by the hook at the same moments as the log, so entry i of one belongs to entry i of the
  // other.
  std::vector<std::string> seen;  // the active configuration and change value at each event
  sink->on_event = [&](DISPID) {
    seen.push_back(doc->active_configuration()->name() + " " + std::to_string(doc->change_value()));
  };
  // Expected values are counted from here, so the test does not depend on how far opening the
  // document has already moved the change value.
  const LONG before = doc->change_value();
  const std::string b = std::to_string(before), a = std::to_string(before + 1);

  EXPECT_TRUE(app->activate_configuration(doc, "Cooled"));
  EXPECT_EQ(log, (std::vector<std::string>{"doc:10()", "doc:3()", "doc:11()", "doc:3()"}));
  // Event 10 comes while the old configuration and value still stand; from the first event 3 on,
  // both are new. With a start value of 5 the list would read "Default 5" and then "Cooled 6"
  // three times.
  EXPECT_EQ(seen, (std::vector<std::string>{"Default " + b, "Cooled " + a, "Cooled " + a, "Cooled " + a}));

  // The active one again changes nothing.
  log.clear();
  // Activating the configuration that is already active counts as success, but fires nothing and
  // leaves the change value alone.
  EXPECT_TRUE(app->activate_configuration(doc, "Cooled"));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(doc->change_value(), before + 1);

  // The document's own call (slot 573) switches back the same way.
  VARIANT_BOOL shown = VARIANT_FALSE;
  qv::Bstr name(L"Default");
  ASSERT_EQ(doc->ShowConfiguration(name.get(), &shown), S_OK);
  EXPECT_EQ(shown, VARIANT_TRUE);
  // The log was cleared above, so these four lines all come from switching back, and the change
  // value goes up once more.
  EXPECT_EQ(log.size(), 4u);
  EXPECT_EQ(doc->change_value(), before + 2);
  sink->disconnect();
}

TEST(HostApp, SelectionsFireTheSelectionEventAndChangesRaiseTheChangeValue) {
  BoxProject project;
  auto app = HostApp::create();
  std::string error;
  HostDocument* doc = app->open_document(project.path(), &error);
  ASSERT_TRUE(doc) << error;
  std::vector<std::string> log;
  auto sink = Connect(Unknown(doc), &log, "doc");
  // The value rises only when the selection really changes, while the event comes with every
  // successful select. By the end of the plane calls there are three events but only two steps:
  // the face once and the plane once.
  const LONG start = doc->change_value();

  EXPECT_TRUE(app->select(doc, "Face<1>"));
  EXPECT_EQ(doc->change_value(), start + 1);
  EXPECT_TRUE(app->select(doc, "Face<1>"));  // the same selection: an event, no change
  EXPECT_EQ(doc->change_value(), start + 1);
  EXPECT_EQ(log, (std::vector<std::string>{"doc:5()", "doc:5()"}));

  ComPtr<IHostSelectionMgr> selection;
  ASSERT_EQ(doc->GetSelectionManager(selection.out()), S_OK);
  LONG count = 0, type = -1;
  ASSERT_EQ(selection->GetSelectedObjectCount(&count), S_OK);
  EXPECT_EQ(count, 1);
  BSTR name = nullptr;
  // Selected objects are counted from 1. With one object selected, index 2 is past the end and
  // gives E_INVALIDARG.
  ASSERT_EQ(selection->GetSelectedName(1, &name), S_OK);
  EXPECT_EQ(Text(name), "Face<1>");
  EXPECT_EQ(selection->GetSelectedObjectType(2, &type), E_INVALIDARG);

  // The select-by-name call knows the default planes only.
  VARIANT_BOOL selected = VARIANT_FALSE;
  qv::Bstr front(L"Front Plane"), plane(L"PLANE"), other(L"Side Plane");
  ASSERT_EQ(doc->SelectByName2(front.get(), plane.get(), &selected), S_OK);
  EXPECT_EQ(selected, VARIANT_TRUE);
  ASSERT_EQ(selection->GetSelectedObjectType(1, &type), S_OK);
  EXPECT_EQ(type, kHostSelPlane);
  // An unknown plane is not a failed call: the result is S_OK and the flag says no. It fires no
  // event, and the change value stays where the front plane left it.
  ASSERT_EQ(doc->SelectByName2(other.get(), plane.get(), &selected), S_OK);
  EXPECT_EQ(selected, VARIANT_FALSE);
  EXPECT_EQ(log.size(), 3u);
  EXPECT_EQ(doc->change_value(), start + 2);

  // DeSelect takes a number of indices and a pointer to them, again counted from 1, so this drops
  // the first and only object.
  const LONG only = 1;
  VARIANT_BOOL done = VARIANT_FALSE;
  ASSERT_EQ(selection->DeSelect(1, &only, &done), S_OK);
  EXPECT_EQ(done, VARIANT_TRUE);
  ASSERT_EQ(selection->GetSelectedObjectCount(&count), S_OK);
  EXPECT_EQ(count, 0);
  sink->disconnect();
}

TEST(HostApp, ClosingFiresViewThenDocumentThenActiveDocumentEvents) {
  BoxProject first, second;
  auto app = HostApp::create();
  std::string error;
  HostDocument* a = app->open_document(first.path(), &error);
  HostDocument* b = app->open_document(second.path(), &error);
  ASSERT_TRUE(a && b) << error;
  EXPECT_EQ(app->active_document(), b);
  std::vector<std::string> log;
  // All three sinks write to one log, so the comparison below shows the order between view,
  // document and application. They are connected after both documents are open, which keeps the
  // opening events out.
  auto appSink = Connect(Unknown(app.get()), &log, "app");
  auto docSink = Connect(Unknown(b), &log, "doc");
  auto viewSink = Connect(Unknown(b->active_view()), &log, "view");
  EXPECT_EQ(viewSink->events(), DIID_DHostViewEvents);
  // Sinks that disconnect themselves while their event is fired, as the
  // add-in's view and document sinks do.
  viewSink->on_event = [&](DISPID id) {
    // The view drops its connection while it is firing, so the host must cope with its list of
    // connections changing during the event. The later disconnect calls are checked for S_OK,
    // which proves the connection was still there at that point.
    if (id == kViewDestroyNotify) {
      EXPECT_EQ(viewSink->disconnect(), S_OK);
    }
  };
  docSink->on_event = [&](DISPID id) {
    if (id == kPartDestroyNotify) {
      EXPECT_EQ(docSink->disconnect(), S_OK);
    }
  };
  // Read before closing, so that the handle can be tested after the view's window has gone.
  HWND window = b->active_view()->window();

  EXPECT_TRUE(app->close_document(b));
  // The application's pair comes last because the active document has changed: b was active and a
  // takes its place. Closing a later, while c is active, fires no such pair.
  EXPECT_EQ(log, (std::vector<std::string>{"view:6(0)", "doc:2()", "app:4()", "app:5()"}));
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(app->active_document(), a);
  EXPECT_EQ(app->documents(), (std::vector<HostDocument*>{a}));
  EXPECT_FALSE(app->close_document(b));

  // Closing a document that is not active leaves the active one alone.
  log.clear();
  HostDocument* c = app->add_document(kHostDocAssembly, "/models/unit.asm", {});
  ASSERT_TRUE(c);
  // Adding c makes it active and may log events of its own; they are dropped so that the next
  // check sees only what closing a does.
  log.clear();
  EXPECT_TRUE(app->close_document(a));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(app->active_document(), c);

  log.clear();
  app->destroy();
  // Destroying the application fires its own event 3 and nothing else on this sink, even with
  // document c still open.
  EXPECT_EQ(log, (std::vector<std::string>{"app:3()"}));
  appSink->disconnect();
}

TEST(HostApp, ViewsAnnounceThemselvesRepaintInOrderAndEndOnDestroyTypeZero) {
  auto app = HostApp::create();
  HostDocument* part = app->add_document(kHostDocPart, "/models/p.step", {});
  HostDocument* assembly = app->add_document(kHostDocAssembly, "/models/a.asm", {});
  std::vector<std::string> log;
  auto partSink = Connect(Unknown(part), &log, "part");
  auto asmSink = Connect(Unknown(assembly), &log, "asm");
  EXPECT_EQ(asmSink->events(), DIID_DHostAssemblyEvents);

  // add_document has already given the part its first view, before the sinks were connected, so
  // this is the second one and the only one the part's log shows.
  HostView* second = part->add_view();
  assembly->add_view();
  // A new view is announced by event 4 and then by an event carrying the view object, whose number
  // depends on the document: 14 for a part, 16 for an assembly.
  EXPECT_EQ(log, (std::vector<std::string>{"part:4()", "part:14(object)", "asm:4()", "asm:16(object)"}));
  EXPECT_EQ(part->active_view(), second);
  ComPtr<IEnumHostModelViews> views;
  ASSERT_EQ(part->EnumModelViews(views.out()), S_OK);
  IHostModelView* got[3] = {};
  ULONG fetched = 0;
  // Asking for three views when there are two gives S_FALSE with two fetched, in the order they
  // were made. Each pointer returned holds a reference, which the loop below releases.
  EXPECT_EQ(views->Next(3, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(got[1], static_cast<IHostModelView*>(second));
  for (ULONG i = 0; i < fetched; ++i) got[i]->Release();

  log.clear();
  auto viewSink = Connect(Unknown(second), &log, "view");
  second->repaint(1);
  // The argument of repaint is passed on with the first event only; events 5 and 4 follow in that
  // order.
  EXPECT_EQ(log, (std::vector<std::string>{"view:1(1)", "view:5()", "view:4()"}));

  log.clear();
  EXPECT_TRUE(part->destroy_view(second, 1));  // not a closing destroy: the view stays
  EXPECT_EQ(part->views().size(), 2u);
  // The event is fired for both destroy types with the type as its argument, but only the closing
  // type, logged as 0, removes the view. The remaining view then becomes the active one, and
  // destroying the same view again is refused.
  EXPECT_TRUE(part->destroy_view(second, kViewDestroyTypeClose));
  EXPECT_EQ(log, (std::vector<std::string>{"view:6(1)", "view:6(0)"}));
  EXPECT_EQ(part->views().size(), 1u);
  EXPECT_EQ(part->active_view(), part->views().front().get());
  EXPECT_FALSE(part->destroy_view(second));
  viewSink->disconnect();
  partSink->disconnect();
  asmSink->disconnect();
}

TEST(HostApp, SaveRegenerationAndOrientationNotices) {
  auto app = HostApp::create();
  HostDocument* doc = app->add_document(kHostDocPart, "/models/p.step", {});
  std::vector<std::string> log;
  auto docSink = Connect(Unknown(doc), &log, "doc");
  auto viewSink = Connect(Unknown(doc->active_view()), &log, "view");
  const LONG start = doc->change_value();
  // Both calls fire event 3, but only the one with true raises the change value. The number of
  // events therefore says nothing about whether the document changed.
  doc->regenerate(false);
  EXPECT_EQ(doc->change_value(), start);
  doc->regenerate(true);
  EXPECT_EQ(doc->change_value(), start + 1);
  // A plain save reports the document's current path, while saving under another name has its own
  // event number and reports the new path.
  doc->save();
  doc->save_as("/models/q.step");
  doc->active_view()->change_orientation();
  EXPECT_EQ(log, (std::vector<std::string>{"doc:3()", "doc:3()", "doc:6(/models/p.step)", "doc:26(/models/q.step)",
                                           "view:2(object)"}));
  viewSink->disconnect();
  docSink->disconnect();
}

TEST(HostApp, DocumentTypesAndTheHostsOwnAnswers) {
  auto app = HostApp::create();
  ComPtr<IHostModelDoc> none;
  // Having no document open is not an error: the answer is S_FALSE.
  EXPECT_EQ(app->GetActiveDoc(none.out()), S_FALSE);
  HostDocument* drawing = app->add_document(kHostDocDrawing, "/models/d.drw", {});
  GUID events{};
  ASSERT_EQ(drawing->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events), S_OK);
  // The default event interface depends on the document type, so a sink that connects as
  // RecordingSink does gets the right one for a drawing without knowing the type.
  EXPECT_EQ(events, DIID_DHostDrawingEvents);
  LONG type = 0;
  ASSERT_EQ(drawing->GetType(&type), S_OK);
  EXPECT_EQ(type, kHostDocDrawing);

  EXPECT_EQ(drawing->HostCall100(), S_OK);
  EXPECT_EQ(drawing->HostCall349(), S_OK);
  EXPECT_EQ(drawing->host_call100_count(), 1);
  LONG state = -1;
  ASSERT_EQ(drawing->GetBlockingState(&state), S_OK);
  EXPECT_EQ(state, 0);
  // The state is kept as it was set until the reset call, which takes it back to 0.
  ASSERT_EQ(drawing->SetBlockingState(2), S_OK);
  ASSERT_EQ(drawing->GetBlockingState(&state), S_OK);
  EXPECT_EQ(state, 2);
  ASSERT_EQ(drawing->ResetBlockingState(), S_OK);
  ASSERT_EQ(drawing->GetBlockingState(&state), S_OK);
  EXPECT_EQ(state, 0);

  for (LONG code = 1; code <= 9; ++code) {
    // Set to true before each call, so a call that returned S_OK without writing the answer would
    // be caught.
    VARIANT_BOOL busy = VARIANT_TRUE;
    ASSERT_EQ(app->GetBusyState(code, &busy), S_OK);
    EXPECT_EQ(busy, VARIANT_FALSE) << code;
  }
  BSTR text = nullptr;
  ASSERT_EQ(app->RevisionNumber(&text), S_OK);
  EXPECT_EQ(Text(text), "25.1.0");
  ASSERT_EQ(app->GetMenuName(8, &text), S_OK);
  EXPECT_EQ(Text(text), "Toolbars");
  ASSERT_EQ(app->GetMenuName(2, &text), S_OK);
  EXPECT_EQ(Text(text), "View");
  // An index without a menu name is an argument error, unlike the S_FALSE given when there is no
  // active document.
  EXPECT_EQ(app->GetMenuName(99, &text), E_INVALIDARG);
}

TEST(HostApp, MenusAreRecordedPerDocumentTypeAndRemovedByPath) {
  auto app = HostApp::create();
  // AddMenuItem and AddMenu take no document type, yet their records below carry 1, the same as
  // the item added for kHostDocPart. They are filed under the active document, so a part has to be
  // open first.
  app->add_document(kHostDocPart, "/models/p.step", {});
  ComPtr<IHostFrame> frame;
  ASSERT_EQ(app->GetFrame(frame.out()), S_OK);
  VARIANT_BOOL ok = VARIANT_FALSE;
  qv::Bstr results(L"Results@Tools"), image(L"Image@Results@Tools"), load(L"Load"),
      loadCallback(L"QVPOST@OnLoadResults@On_LoadResults, Loads results"), palette(L"Palette"),
      paletteCallback(L"QVPOST@OnPalette@On_Palette, Display"), empty;
  ASSERT_EQ(frame->AddMenuItem(results.get(), load.get(), 1, loadCallback.get(), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  // An item without text and callback is recorded as a separator, still with its path and
  // position.
  ASSERT_EQ(frame->AddMenuItem(results.get(), nullptr, 2, nullptr, &ok), S_OK);
  ASSERT_EQ(frame->AddMenu(image.get(), 7, &ok), S_OK);
  ASSERT_EQ(frame->AddMenuPopupItem(kHostDocPart, -3, palette.get(), paletteCallback.get(), nullptr, nullptr, &ok),
            S_OK);
  // A missing path gives S_OK with the flag off and adds no record, so callers have to look at the
  // flag and not only at the result.
  ASSERT_EQ(frame->AddMenu(empty.get(), 1, &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_FALSE);  // a menu needs a path

  const std::vector<MenuRecord> expected = {
      {MenuKind::item, 1, "Results@Tools", 1, "Load", "QVPOST@OnLoadResults@On_LoadResults, Loads results", 0},
      {MenuKind::separator, 1, "Results@Tools", 2, "", "", 0},
      {MenuKind::menu, 1, "Image@Results@Tools", 7, "", "", 0},
      {MenuKind::context, 1, "", -1, "Palette", "QVPOST@OnPalette@On_Palette, Display", -3},
  };
  EXPECT_EQ(app->menus(), expected);

  // Items go by "text@path" and callback, menus by path alone, context
  // items by their four fields; a second removal or another document
  // type finds nothing.
  qv::Bstr itemPath(L"Load@Results@Tools");
  // The path and callback match an item, but it belongs to the part, so the assembly call must
  // leave it alone. The same call for the part removes it, and repeating that finds nothing.
  ASSERT_EQ(app->RemoveMenu(kHostDocAssembly, itemPath.get(), loadCallback.get(), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_FALSE);
  ASSERT_EQ(app->RemoveMenu(kHostDocPart, itemPath.get(), loadCallback.get(), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  ASSERT_EQ(app->RemoveMenu(kHostDocPart, itemPath.get(), loadCallback.get(), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_FALSE);
  // Everything matches but the selection type: 0 is asked for and the item was added with -3, so
  // it stays until the next call.
  ASSERT_EQ(app->RemoveMenuPopupItem(kHostDocPart, 0, palette.get(), paletteCallback.get(), nullptr, nullptr, &ok),
            S_OK);
  EXPECT_EQ(ok, VARIANT_FALSE);
  ASSERT_EQ(app->RemoveMenuPopupItem(kHostDocPart, -3, palette.get(), paletteCallback.get(), nullptr, nullptr, &ok),
            S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  ASSERT_EQ(app->RemoveMenu(kHostDocPart, image.get(), nullptr, &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  // Removed records are kept in the order of removal, not of adding: the item, the context item,
  // then the menu. Only the separator is left in the live list.
  EXPECT_EQ(app->removed_menus(), (std::vector<MenuRecord>{expected[0], expected[3], expected[2]}));
  EXPECT_EQ(app->menus(), (std::vector<MenuRecord>{expected[1]}));
}

TEST(HostApp, ToolbarsAreCreatedHiddenAndKeepTheirButtons) {
  auto app = HostApp::create();
  qv::Bstr title(L"Results main"), small(L"/lang/s.bmp"), large(L"/lang/l.bmp"), module(L"QVPOST"),
      command(L"TB_OnPalette"), update(L"TB_On_Palette"), tip(L"Palette"), hint(L"Display");
  LONG main = 0, insert = 0;
  ASSERT_EQ(app->AddToolbar(7, title.get(), small.get(), large.get(), -1, 6, &main), S_OK);
  // The same number 7 and the same title are used again on purpose: each call must make a new
  // toolbar with a number of its own.
  ASSERT_EQ(app->AddToolbar(7, title.get(), small.get(), large.get(), -1, 6, &insert), S_OK);
  EXPECT_GT(main, 0);
  EXPECT_NE(main, insert);
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(app->AddToolbarButton(7, main, 1, command.get(), update.get(), tip.get(), hint.get(), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  // For an unknown toolbar this call succeeds with the flag off, while ShowToolbar, which has no
  // flag to return, gives E_INVALIDARG.
  ASSERT_EQ(app->AddToolbarButton(7, 999, 1, command.get(), update.get(), tip.get(), hint.get(), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_FALSE);

  LONG state = -1;
  // State 1 means hidden and 0 shown, so a new toolbar starts hidden until ShowToolbar is called.
  ASSERT_EQ(app->GetToolbarState(module.get(), main, 0, &state), S_OK);
  EXPECT_EQ(state, 1);  // hidden
  ASSERT_EQ(app->ShowToolbar(module.get(), main), S_OK);
  ASSERT_EQ(app->GetToolbarState(module.get(), main, 0, &state), S_OK);
  EXPECT_EQ(state, 0);
  ASSERT_EQ(app->HideToolbar(module.get(), main), S_OK);
  ASSERT_EQ(app->GetToolbarState(module.get(), main, 0, &state), S_OK);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(app->ShowToolbar(module.get(), 999), E_INVALIDARG);

  ASSERT_EQ(app->toolbars().size(), 2u);
  const ToolbarRecord& t = app->toolbars().front();
  EXPECT_EQ(t.title, "Results main");
  EXPECT_EQ(t.small_bitmap, "/lang/s.bmp");
  EXPECT_EQ(t.document_types, 6);
  // AddToolbar is given no module name; the record has it from the later calls that name the
  // module along with the toolbar.
  EXPECT_EQ(t.module, "QVPOST");
  EXPECT_EQ(t.buttons, (std::vector<ToolbarButtonRecord>{{1, "TB_OnPalette", "TB_On_Palette", "Palette", "Display"}}));

  ASSERT_EQ(app->RemoveToolbar(7, main, &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  ASSERT_EQ(app->RemoveToolbar(7, main, &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_FALSE);
  EXPECT_EQ(app->toolbars().size(), 1u);
}

TEST(HostApp, AttributeDefinitionsKeepTheirParametersInOrder) {
  auto app = HostApp::create();
  ComPtr<IHostAttributeDef> def;
  qv::Bstr name(L"ZenQV_CW"), uuid(L"Uuid"), index(L"Index"), empty;
  EXPECT_EQ(app->DefineAttribute(empty.get(), def.out()), E_INVALIDARG);
  ASSERT_EQ(app->DefineAttribute(name.get(), def.out()), S_OK);
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(def->AddParameter(uuid.get(), kHostAttrParamText, 0.0, 0, &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  // A repeated name and an unknown type are both turned down through the flag and store nothing.
  // "Index" can therefore still be added afterwards with a valid type, and it ends up second in
  // the list.
  ASSERT_EQ(def->AddParameter(uuid.get(), kHostAttrParamText, 0.0, 0, &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_FALSE);  // a repeated name
  ASSERT_EQ(def->AddParameter(index.get(), 7, 0.0, 0, &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_FALSE);  // an unknown type
  ASSERT_EQ(def->AddParameter(index.get(), kHostAttrParamNumber, 0.0, 0, &ok), S_OK);
  ASSERT_EQ(def->Register(&ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  // A definition can be registered once; the second try gives S_OK with the flag off, and the
  // definition stays registered.
  ASSERT_EQ(def->Register(&ok), S_OK);
  EXPECT_EQ(ok, VARIANT_FALSE);

  const auto defs = app->attribute_definitions();
  ASSERT_EQ(defs.size(), 1u);
  EXPECT_EQ(defs[0].name, "ZenQV_CW");
  EXPECT_TRUE(defs[0].registered);
  ASSERT_EQ(defs[0].params.size(), 2u);
  EXPECT_EQ(defs[0].params[0].name, "Uuid");
  EXPECT_EQ(defs[0].params[0].type, kHostAttrParamText);
  EXPECT_EQ(defs[0].params[1].name, "Index");
  EXPECT_EQ(defs[0].params[1].type, kHostAttrParamNumber);
}

}  // namespace
}  // namespace qv::host
