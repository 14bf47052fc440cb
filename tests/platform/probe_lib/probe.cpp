// A small deliverable-shaped library whose exports touch module state: a
// counter, the identity functions' static buffers and the tracked
// allocator's byte counter; and process-wide state, which every copy
// must share: the message queue, the clipboard, the prompt record, the
// class registry. Tests load several private copies of it and check that
// each copy has module state of its own and sees the process's system
// state.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "common/runtime/prj_identity.h"
#include "platform/com/class_registry.h"
#include "platform/export.h"
#include "platform/framework/resources.h"
#include "platform/gfx/gfx.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/timers.h"
#include "platform/win/prompt.h"
#include "platform/win/wintypes.h"

namespace {
int counter = 0;
int attach_calls = 0;
std::vector<void*> blocks;
}  // namespace

// The library entry: refuses the attach while QV_PROBE_REFUSE_ATTACH is set.
QV_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, void*) {
  if (reason == 1) ++attach_calls;
  return reason == 1 && std::getenv("QV_PROBE_REFUSE_ATTACH") != nullptr ? FALSE : TRUE;
}

QV_EXPORT int probe_attach_calls() { return attach_calls; }

QV_EXPORT int probe_next() { return ++counter; }

QV_EXPORT const wchar_t* probe_name_ex() { return PrjNameEx(); }

QV_EXPORT const wchar_t* probe_bin_folder() { return GetBinFolder(); }

// Allocates through the tracked allocator with tracking on and returns the
// module's byte counter afterwards.
QV_EXPORT uint32_t probe_tracked_alloc(uint32_t bytes) {
  MemTrackingSwitch = 1;
  if (void* p = m_malloc(bytes, mem__qvutil__TCHAR_pszKeyValue)) blocks.push_back(p);
  return Count_mem;
}

QV_EXPORT uint32_t probe_count_mem() { return Count_mem; }

QV_EXPORT void probe_release() {
  for (void* p : blocks) m_free(&p);
  blocks.clear();
}

// Process-wide system state seen from a library copy: the message queue,
// the clipboard, the prompt record, the class registry and the module's
// own resource handle.
namespace {

// {6B1D7E0A-3C52-4F1B-9E3A-0D5C2B7A9F41}: the IID of the probe's object.
constexpr IID kProbeObjectIid = {0x6B1D7E0A, 0x3C52, 0x4F1B, {0x9E, 0x3A, 0x0D, 0x5C, 0x2B, 0x7A, 0x9F, 0x41}};

// An object whose QueryInterface answers the probe IID; AddRef on it
// reports which copy made it.
int objects_made = 0;

struct ProbeObject final : IUnknown {
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != kProbeObjectIid) return E_NOINTERFACE;
    *object = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references; }
  ULONG Release() override {
    const ULONG left = --references;
    if (left == 0) delete this;
    return left;
  }
  ULONG references = 1;
};

HRESULT make_probe_object(REFIID iid, void** object) {
  auto* made = new ProbeObject;
  const HRESULT hr = made->QueryInterface(iid, object);
  made->Release();
  if (SUCCEEDED(hr)) ++objects_made;
  return hr;
}

}  // namespace

QV_EXPORT BOOL probe_post_thread_message(DWORD thread, UINT message, WPARAM wparam) {
  return PostThreadMessageW(thread, message, wparam, 0);
}

// The wParam of the next queued message of the calling thread, taken;
// -1 when there is none.
QV_EXPORT intptr_t probe_take_message() {
  MSG msg{};
  return PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) ? static_cast<intptr_t>(msg.wParam) : -1;
}

QV_EXPORT size_t probe_timer_count() { return qv::ui::timer_count(); }

QV_EXPORT void probe_set_clipboard(const wchar_t* text) { qv::ui::set_clipboard_text(text); }

QV_EXPORT int probe_message_box(const wchar_t* text) { return MessageBoxW(nullptr, text, L"probe", MB_YESNO); }

// A modal dialog of template 7100 shown by this copy; its result. It has
// no controls: a copy's windows stay registered in the copy until the
// process ends, which an unloaded copy would show as a leak.
QV_EXPORT int probe_modal_dialog() {
  qv::ui::SDialogTemplate t;
  t.id = 7100;
  qv::ui::CDialog dialog(t);
  return dialog.DoModal();
}

QV_EXPORT HRESULT probe_register_class(const CLSID* clsid, DWORD* cookie) {
  IClassFactory* factory = qv::new_class_factory(make_probe_object);
  const HRESULT hr = CoRegisterClassObject(*clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, cookie);
  factory->Release();
  return hr;
}

QV_EXPORT HRESULT probe_revoke_class(DWORD cookie) { return CoRevokeClassObject(cookie); }

// Creates the class through the process's registry; the object is
// released at once.
QV_EXPORT HRESULT probe_create_class(const CLSID* clsid) {
  IUnknown* object = nullptr;
  const HRESULT hr = CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, kProbeObjectIid,
                                      reinterpret_cast<void**>(&object));
  if (object != nullptr) object->Release();
  return hr;
}

QV_EXPORT int probe_objects_made() { return objects_made; }

QV_EXPORT HINSTANCE probe_resource_handle() { return AfxGetResourceHandle(); }
QV_EXPORT HINSTANCE probe_instance_handle() { return AfxGetInstanceHandle(); }

// Graphics seen from a library copy: a window's surface made by the
// program, the context the program made current on this thread, and
// drawing through it.
QV_EXPORT HDC probe_window_dc(HWND window) { return GetDC(window); }
QV_EXPORT HGLRC probe_current_context() { return wglGetCurrentContext(); }
QV_EXPORT COLORREF probe_clear_and_read(float red, float green, float blue) {
  glClearColor(red, green, blue, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  return GetPixel(wglGetCurrentDC(), 0, 0);
}
