// A fixture for the tests of the document map, the records and the event
// sinks: the application object attached to a fake host application with
// one part document (two configurations, two views), a post-dialogs fake
// that counts the notices it gets, and helpers that make post documents
// the way the main add-in does (the template export, then the
// configuration assignment).
#pragma once

#include <gtest/gtest.h>

#include "hostapi/IQVPostDialogs.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/timers.h"
#include "platform/win/prompt.h"
#include "post/core/App.h"
#include "post/core/CHostAppEventSink.h"
#include "post/core/DocProjects.h"
#include "post/core/HandleEvents.h"
#include "post/document/cdoc.h"
#include "post/render/ModelView.h"
#include "post/core/sink_fakes.h"

namespace sinkfakes {

class FakePostDialogs final : public IQVPostDialogs {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IID_IQVPostDialogs)
      return E_NOINTERFACE;
    *out = static_cast<IQVPostDialogs*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT ProgressPosition(LONG) override { return S_OK; }
  HRESULT ProgressStopQuery(LONG* stop) override {
    *stop = 0;
    return S_OK;
  }
  HRESULT ProgressEnd() override {
    ++selectionNotices;
    return S_OK;
  }
  HRESULT IsRayPick(VARIANT_BOOL* yes) override {
    *yes = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT IsTracking(VARIANT_BOOL* yes) override {
    *yes = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT PickedPoints(VARIANT, VARIANT, VARIANT_BOOL, VARIANT_BOOL* result) override {
    *result = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT PickDone() override { return S_OK; }
  HRESULT ViewClosing() override { return S_OK; }
  HRESULT ViewClosed() override { return S_OK; }
  HRESULT ViewsChanged() override { return S_OK; }
  HRESULT CloseWindows() override {
    ++closeWindows;
    return S_OK;
  }
  HRESULT SetPostDoc(IDispatch*) override { return S_OK; }

  ULONG refs = 1;
  int selectionNotices = 0;
  int closeWindows = 0;
};

class SinkFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    part.configurations = {&defaultConfig, &cooledConfig};
    part.activeConfiguration = &defaultConfig;
    part.views = {&view1, &view2};
    part.activeView = &view1;
    app.activeDoc = &part;
    app.AddRef();  // the application object's reference
    theApp.m_hostApp = &app;
    theApp.templateDoc = 0;
    theApp.postDialogs = static_cast<IQVPostDialogs*>(&dialogs);
    qv::prompt_clear_log();
  }

  void TearDown() override {
    theApp.RemoveAll();
    theApp.appSink = nullptr;
    // Sinks a test left connected to the fakes go before the fakes do.
    while (!theApp.sinks.empty()) theApp.sinks.front()->DeleteSink();
    if (theApp.m_hostApp) std::exchange(theApp.m_hostApp, nullptr)->Release();
    theApp.postDialogs = nullptr;
    theApp.templateDoc = 0;
    for (uintptr_t id : TimerIds()) KillTimer(nullptr, id);
    sinkTimers.clear();
    // The one-shot notices of the views the test closed end themselves.
    qv::ui::run_timers(1000);
  }

  static std::vector<uintptr_t> TimerIds() {
    std::vector<uintptr_t> ids;
    for (const auto& entry : sinkTimers.entries()) ids.push_back(entry.first);
    return ids;
  }

  // The application sink, connected to the fake application.
  CHostAppEventSink* ConnectAppSink() {
    auto* sink = new CHostAppEventSink();
    sink->Advise(static_cast<IHostApp*>(&app));
    theApp.appSink = sink;
    return sink;
  }

  // The host opens the active document (the application's open event).
  void OpenActiveDoc() {
    qv::Bstr name(app.activeDoc ? app.activeDoc->path : L"");
    VARIANT arg;
    VariantInit(&arg);
    V_VT(&arg) = VT_BSTR;
    V_BSTR(&arg) = name.get();
    app.Fire(kAppFileOpenNotify, {arg});
  }

  CDocProjects* Record(FakeDoc& doc) { return theApp.FindRecord(&doc); }

  // The main add-in's steps for a configuration: a post document from the
  // template export, then the configuration assignment (which registers it
  // with the record and activates the host's configuration).
  IPostDoc* MakePostDoc(FakeDoc& doc, FakeConfig& configuration) {
    IPostDoc* postDoc = nullptr;
    EXPECT_EQ(CreateTemplatePostDoc(&doc, &configuration, nullptr, 1, &postDoc), 0);
    if (!postDoc) return nullptr;
    configuration.AddRef();  // the assignment releases the object it is given
    EXPECT_EQ(postDoc->SetConfiguration(static_cast<IHostConfiguration*>(&configuration)), S_OK);
    return postDoc;
  }

  static void Tick(int times) {
    for (int i = 0; i < times; ++i) {
      qv::ui::advance_clock(10);
      qv::ui::pump();
    }
  }

  FakeApp app;
  FakeDoc part{L"C:\\Models\\Pipe.SLDPRT", kHostDocPart};
  FakeConfig defaultConfig{L"Default"};
  FakeConfig cooledConfig{L"Cooled"};
  FakeView view1{0x1000};
  FakeView view2{0x2000};
  FakePostDialogs dialogs;
};

}  // namespace sinkfakes
