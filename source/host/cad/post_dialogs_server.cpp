// The stand-in post-dialogs server (see post_dialogs_server.h).
#include "host/cad/post_dialogs_server.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "host/cad/scripted_server.h"
#include "platform/com/safearray.h"
#include "platform/win/wtext.h"

namespace qv::host {

namespace {

ScriptedServerState<SPostDialogsScript>& State() {
  static ScriptedServerState<SPostDialogsScript> state;
  return state;
}

void Record(const std::string& call) { State().record(call); }

SPostDialogsScript Script() { return State().current_script(); }

std::mutex g_conversionLock;
std::pair<std::string, std::string> g_conversion;

std::pair<std::string, std::string> Conversion() {
  std::lock_guard<std::mutex> hold(g_conversionLock);
  return g_conversion;
}

class CPostDialogs final : public EarlyBoundObject<IQVPostDialogs> {
 public:
  HRESULT ProgressPosition(LONG percent) override {
    Record("ProgressPosition " + std::to_string(percent));
    return S_OK;
  }
  HRESULT ProgressStopQuery(LONG* stop) override {
    if (stop == nullptr) return E_POINTER;
    *stop = 0;
    int32_t asked = 0, stopAt = 0;
    {
      std::lock_guard<std::mutex> hold(State().lock);
      asked = ++State().stopQueries;
      stopAt = State().script.stopAtQuery;
    }
    if (stopAt > 0 && asked >= stopAt) *stop = 1;
    Record("ProgressStopQuery " + std::to_string(*stop));
    return S_OK;
  }
  HRESULT ProgressEnd() override { return Noted("ProgressEnd"); }
  HRESULT IsRayPick(VARIANT_BOOL* rayPick) override { return Answer("IsRayPick", Script().rayPick, rayPick); }
  HRESULT IsTracking(VARIANT_BOOL* tracking) override { return Answer("IsTracking", Script().tracking, tracking); }
  HRESULT PickedPoints(VARIANT first, VARIANT second, VARIANT_BOOL flag, VARIANT_BOOL* result) override {
    if (result == nullptr) return E_POINTER;
    *result = Script().pickAccepted ? VARIANT_TRUE : VARIANT_FALSE;
    Record("PickedPoints " + PointText(first) + " " + PointText(second) + " " + std::to_string(flag != 0) + " " +
           std::to_string(*result != 0));
    return S_OK;
  }
  HRESULT PickDone() override { return Noted("PickDone"); }
  HRESULT ViewClosing() override { return Noted("ViewClosing"); }
  HRESULT ViewClosed() override { return Noted("ViewClosed"); }
  HRESULT ViewsChanged() override { return Noted("ViewsChanged"); }
  HRESULT CloseWindows() override { return Noted("CloseWindows"); }
  // Only noted: the object keeps no reference, so a document it was told
  // of goes when its owner lets it go.
  HRESULT SetPostDoc(IDispatch* postDoc) override {
    return Noted(postDoc != nullptr ? "SetPostDoc doc" : "SetPostDoc null");
  }

  HRESULT ShowBatchDialog(IUnknown* jobSet) override {
    return Noted(jobSet != nullptr ? "ShowBatchDialog jobs" : "ShowBatchDialog null");
  }
  HRESULT ShowCustomParameters(IDispatch* postDoc) override {
    return Noted(postDoc != nullptr ? "ShowCustomParameters doc" : "ShowCustomParameters null");
  }
  HRESULT RefreshPalette() override { return Noted("RefreshPalette"); }
  HRESULT Notify(LONG first, LONG second) override {
    Record("Notify " + std::to_string(first) + " " + std::to_string(second));
    return S_OK;
  }

  // --- the document dialogs' and model commands' calls ---
  HRESULT EnableWindows(LONG value) override {
    Record("EnableWindows " + std::to_string(value));
    return S_OK;
  }
  HRESULT PaletteChanged(LONG value) override {
    Record("PaletteChanged " + std::to_string(value));
    return S_OK;
  }
  HRESULT ParametersChanged() override { return Noted("ParametersChanged"); }
  HRESULT ShowConvertDialog(BSTR resultsFile, BSTR* source, BSTR* target) override {
    if (source == nullptr || target == nullptr) return E_POINTER;
    *source = *target = nullptr;
    const auto [from, to] = Conversion();
    Record("ShowConvertDialog " + qv::to_utf8(bstr_to_wstring(resultsFile)));
    if (to.empty()) return S_FALSE;
    *source = qv::bstr_from_wstring(qv::from_utf8(from));
    *target = qv::bstr_from_wstring(qv::from_utf8(to));
    return S_OK;
  }
  HRESULT ShowInjectionEditor(IDispatch* postDoc, IUnknown* object, LONG flag, LONG argument) override {
    Record(std::string("ShowInjectionEditor ") + (postDoc != nullptr ? "doc " : "null ") +
           (object != nullptr ? "object " : "null ") + std::to_string(flag) + " " + std::to_string(argument));
    return S_OK;
  }
  // Noted only: the stand-in shows no status display.
  HRESULT ShowStatusDisplay(IDispatch*, BSTR caption, LONG flag, IUnknown** display) override {
    if (display != nullptr) *display = nullptr;
    Record("ShowStatusDisplay " + qv::to_utf8(bstr_to_wstring(caption)) + " " + std::to_string(flag));
    return S_FALSE;
  }

 private:
  static HRESULT Noted(const char* call) {
    Record(call);
    return S_OK;
  }
  static HRESULT Answer(const char* call, bool answer, VARIANT_BOOL* out) {
    if (out == nullptr) return E_POINTER;
    *out = answer ? VARIANT_TRUE : VARIANT_FALSE;
    Record(std::string(call) + " " + std::to_string(int(answer)));
    return S_OK;
  }
  // Three doubles in a VT_ARRAY | VT_R8, or what the variant is not.
  static std::string PointText(const VARIANT& v) {
    if (v.vt != (VT_ARRAY | VT_R8) || v.parray == nullptr) return "(no point)";
    const SAFEARRAY* a = v.parray;
    if (a->cDims != 1 || a->rgsabound[0].cElements != 3 || a->pvData == nullptr) return "(no point)";
    const double* p = static_cast<const double*>(a->pvData);
    char text[96];
    std::snprintf(text, sizeof text, "(%g,%g,%g)", p[0], p[1], p[2]);
    return text;
  }
};

HRESULT CreateDialogs(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  IQVPostDialogs* dialogs = create_post_dialogs();
  const HRESULT hr = dialogs->QueryInterface(iid, object);
  dialogs->Release();
  return hr;
}

}  // namespace

void set_post_dialogs_script(const SPostDialogsScript& script) { State().set_script(script); }

void set_post_dialogs_conversion(const std::string& source, const std::string& target) {
  std::lock_guard<std::mutex> hold(g_conversionLock);
  g_conversion = {source, target};
}

std::vector<std::string> post_dialogs_calls() { return State().recorded(); }

void clear_post_dialogs_calls() { State().clear_calls(); }

IQVPostDialogs* create_post_dialogs() { return new CPostDialogs; }

bool register_post_dialogs_server(DWORD* cookie) { return register_inproc_server(CLSID_QVPostDialogsX, CreateDialogs, cookie); }

void revoke_post_dialogs_server(DWORD cookie) { CoRevokeClassObject(cookie); }

}  // namespace qv::host
