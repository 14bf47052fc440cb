// A post-dialogs server for the tests: its objects record the documents
// they are handed; registered by class id in the process's registry.
#pragma once

#include <vector>

#include "hostapi/IQVPostDialogs.h"
#include "platform/com/class_registry.h"
#include "post/core/fake_host_app.h"

namespace post_test {

// A post-dialogs object that records the documents it is handed.
inline std::vector<IDispatch*> handedDocs;

class FakePostDialogs : public FakeDispatch<IQVPostDialogs> {
 public:
  HRESULT ProgressPosition(LONG) override { return S_OK; }
  HRESULT ProgressStopQuery(LONG* stop) override {
    *stop = 0;
    return S_OK;
  }
  HRESULT ProgressEnd() override { return S_OK; }
  HRESULT IsRayPick(VARIANT_BOOL* yes) override {
    *yes = 0;
    return S_OK;
  }
  HRESULT IsTracking(VARIANT_BOOL* yes) override {
    *yes = 0;
    return S_OK;
  }
  HRESULT PickedPoints(VARIANT, VARIANT, VARIANT_BOOL, VARIANT_BOOL* result) override {
    *result = 0;
    return S_OK;
  }
  HRESULT PickDone() override { return S_OK; }
  HRESULT ViewClosing() override { return S_OK; }
  HRESULT ViewClosed() override { return S_OK; }
  HRESULT ViewsChanged() override { return S_OK; }
  HRESULT CloseWindows() override { return S_OK; }
  HRESULT SetPostDoc(IDispatch* doc) override {
    handedDocs.push_back(doc);
    return S_OK;
  }
};

inline int madeObjects = 0;

inline HRESULT make_post_dialogs(REFIID iid, void** object) {
  ++madeObjects;
  auto* dialogs = new FakePostDialogs();
  const HRESULT hr = dialogs->QueryInterface(iid, object);
  dialogs->Release();
  return hr;
}

// Registers the class and empties the records; the cookie (0 on failure)
// goes to CoRevokeClassObject.
inline DWORD register_fake_post_dialogs() {
  IClassFactory* factory = qv::new_class_factory(make_post_dialogs);
  DWORD cookie = 0;
  if (CoRegisterClassObject(CLSID_QVPostDialogsX, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie) != S_OK)
    cookie = 0;
  factory->Release();
  handedDocs.clear();
  madeObjects = 0;
  return cookie;
}

}  // namespace post_test
