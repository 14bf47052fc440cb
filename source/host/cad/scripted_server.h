// What the host's scripted outside servers share: a record of the calls
// they got and a script, both shared by every object of the process (the
// post-processor makes its objects itself; the host scripts them and reads
// what they got), an IDispatch that serves no names, and registration by
// CLSID in the process's class registry.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/class_registry.h"
#include "platform/com/comobj.h"

namespace qv::host {

template <class Script>
struct ScriptedServerState {
  std::mutex lock;
  Script script;
  std::vector<std::string> calls;
  int32_t stopQueries = 0;

  void record(const std::string& call) {
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back(call);
  }
  void set_script(const Script& next) {
    std::lock_guard<std::mutex> hold(lock);
    script = next;
    stopQueries = 0;
  }
  Script current_script() {
    std::lock_guard<std::mutex> hold(lock);
    return script;
  }
  std::vector<std::string> recorded() {
    std::lock_guard<std::mutex> hold(lock);
    return calls;
  }
  void clear_calls() {
    std::lock_guard<std::mutex> hold(lock);
    calls.clear();
  }
};

// A dual interface's object whose callers bind early: no type
// information, no names.
template <class Interface>
class EarlyBoundObject : public ComObject<Interface> {
 public:
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override {
    for (UINT i = 0; ids != nullptr && i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
};

// Registers an in-process server's class factory; true when registered.
inline bool register_inproc_server(REFCLSID clsid, ClassCreateFunction create, DWORD* cookie) {
  IClassFactory* factory = new_class_factory(create);
  const HRESULT hr = CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, cookie);
  factory->Release();
  return SUCCEEDED(hr);
}

}  // namespace qv::host
