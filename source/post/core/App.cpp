// The application object, the module's framework start and end, and the
// entry points through which the host attaches and detaches the module.
#include "post/core/App.h"

#include <malloc.h>

#include <cmath>

#include "common/runtime/m_alloc.h"
#include "common/runtime/prj_identity.h"
#include "common/runtime/qvutil_msg.h"
#include "common/runtime/qvutil_reg.h"
#include "common/runtime/qvutil_scan.h"
#include "common/runtime/qvutil_settings.h"
#include "common/runtime/qvutil_text.h"
#include "common/services/c_solver_log.h"
#include "hostapi/IHostApp.h"
#include "hostapi/IHostAttributeDef.h"
#include "hostapi/IHostModelDoc.h"
#include "hostapi/IQVPostDialogs.h"
#include "platform/com/bstr.h"
#include "platform/com/class_registry.h"
#include "platform/framework/resources.h"
#include "platform/ui/hooks.h"
#include "platform/win/sync.h"
#include "platform/win/tempdir.h"
#include "post/core/AddInLink.h"
#include "post/core/CHostAppEventSink.h"
#include "post/core/HandleEvents.h"
#include "post/core/PostJournal.h"
#include "post/core/PostResScope.h"
#include "post/document/cdoc.h"

// Starts and stops the post-processor inside the host, and keeps the state the rest of the module
// reaches through theApp. Loading the library runs InitInstance; the host then calls InitUserDLL3,
// which loads the resource library, attaches the host application and runs StartPost to set up
// menus, event sink, attributes, toolbars and the message hook. ExitUserDLL3 undoes the attachment
// through DetachHost, while ExitInstance runs at unload. The hook state is file-wide and serves
// one hook at a time. This flag carries a request from before the attachment to InitUserDLL3.
int fieldLinksPending = 0;

namespace {

constexpr const wchar_t* kResultsKey = L"\\Results";
constexpr const wchar_t* kToolbarsKey = L"\\Results\\Toolbars";
constexpr const wchar_t* kToolbarSettings[kToolbarCount] = {L"ShowMainToolbar", L"ShowInsertToolbar",
                                                           L"ShowDisplayToolbar"};

// The framework start succeeded; without it the module does not attach.
bool moduleStarted = false;

}  // namespace

CApp::CApp() = default;

// Runs after ExitInstance, since moduleLifetime is destroyed before theApp. The host reference is
// normally gone by then, as DetachHost nulls it; the test covers an unload without a detach.
CApp::~CApp() {
  fontsCreated = 0;
  delete addInLink_;
  addInLink_ = nullptr;
  if (postDialogs) postDialogs->Release();
  postDialogs = nullptr;
  appSink = nullptr;
  if (m_hostApp) m_hostApp->Release();
  m_hostApp = nullptr;
}

bool CApp::InitInstance() {
  // S_FALSE, meaning COM was already initialized on this thread, passes as success and still needs
  // the matching CoUninitialize in ExitInstance. A real failure leaves moduleStarted false, so
  // InitUserDLL3 refuses to attach.
  if (FAILED(CoInitialize(nullptr))) {
    MessageBoxFW(L"CoInitialize FAILED");
    return false;
  }
  m_alloc_create_watcher();
  // The small-block threshold of the original heap: the nearest the C
  // library accepts, stepping down by 16 bytes.
  for (int threshold = 1920; threshold >= 16; threshold -= 16)
    if (mallopt(M_MXFAST, threshold) == 1) break;
  return true;
}

int CApp::ExitInstance() {
  CoUninitialize();
  // The module is being unloaded: the platform's table of resource
  // libraries may already be gone (its statics end before this object's),
  // and the library's strings go with it, so the handle is only forgotten.
  SetPostResourceLibrary(nullptr);
  m_alloc_destroy_watcher();
  return 0;
}

// Takes its own reference on the host, unlike SetHostApp, which takes over the caller's. A
// repeated attach first gives back the previous reference.
void CApp::AttachHost(IHostApp* app, int cookie) {
  if (m_hostApp) m_hostApp->Release();
  m_hostApp = app;
  if (m_hostApp) m_hostApp->AddRef();
  addinCookie = cookie;
  LoadMenuStrings();
  ReadHostVersion();
  InitFonts();
}

void CApp::ReadHostVersion() {
  // Set first, so a missing host or a failed call also leaves a usable version.
  hostMajorVersion = 10;
  if (!m_hostApp) return;
  qv::Bstr revision;
  if (FAILED(m_hostApp->RevisionNumber(revision.out())) || !revision.get()) return;
  const std::wstring text = qv::bstr_to_wstring(revision.get());
  // A text whose first number is unreadable keeps the default.
  int major = hostMajorVersion, minor = 0, build = 0;
  // One converted number is enough: "24.1.0" and "24" both give 24. An empty text returns a
  // negative count and the default of 10 stays.
  if (m_swscanf(text.c_str(), L"%d.%d.%d", &major, &minor, &build) >= 1) hostMajorVersion = major;
}

LOGFONTW CApp::GetDefaultFont() {
  LOGFONTW font{};
  font.lfHeight = -12;
  font.lfWeight = 400;
  font.lfCharSet = 1;
  font.lfPitchAndFamily = 0x20;
  return font;
}

// May run again on a later attach. The views' fonts are then released first, because they were
// built from the records that are about to change.
bool CApp::InitFonts() {
  if (fontsCreated) {
    resultsFont = {};
    titleFont = {};
    fontsCreated = 0;
    ReleaseAllViewFonts();
  }
  // The defaults go in before GetResultsFont is called on the record, so it starts from a complete
  // font.
  LOGFONTW results = GetDefaultFont();
  GetResultsFont(&results);
  LOGFONTW title{};
  title.lfHeight = -16;
  title.lfWeight = 700;
  title.lfCharSet = 1;
  title.lfPitchAndFamily = 0x20;
  const wchar_t face[] = L"Arial";
  // The array size counts the terminating zero, so "Arial" copies six characters; the LF_FACESIZE
  // bound keeps a longer name inside the field.
  for (size_t i = 0; i < sizeof(face) / sizeof(face[0]) && i < LF_FACESIZE; ++i) title.lfFaceName[i] = face[i];
  // The fonts are the records themselves: the glyph lists are built from
  // them by the views. Both records exist once they are filled in.
  titleFont = title;
  resultsFont = results;
  fontsCreated = 1;
  return true;
}

// Changes the path in memory and in the user settings together, so the next InitTmpGeometryPath
// finds the same folder.
void CApp::SetTmpGeometryPath(const std::wstring& path) {
  tmpGeometryPath = path;
  SetUserSetting(L"PathForTmpGeometry", L"", &path, QV_SETTING_TEXT);
}

void CApp::InitTmpGeometryPath() {
  wchar_t* stored = nullptr;
  if (GetUserSetting(L"PathForTmpGeometry", L"", &stored, QV_SETTING_TEXT) && stored) {
    tmpGeometryPath = stored;
    // The setting's text is a block owned by this caller, so it is freed once the string has
    // copied it.
    m_free(reinterpret_cast<void**>(&stored));
    return;
  }
  wchar_t buffer[MAX_PATH] = {};
  const DWORD length = GetTempPathW(MAX_PATH, buffer);
  // GetTempPathW returns 0 on failure and the needed size when the buffer is too small, so only a
  // length from 1 to MAX_PATH - 1 means the buffer holds a path.
  std::wstring folder = length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
  TrimText(folder);
  SetTmpGeometryPath(folder + L"QVTmpGeometry\\");
}

namespace {

// One attribute definition with its parameters "Uuid" (type 1) and "Index"
// (type 0), registered; null when the host refused any step.
IHostAttributeDef* define_attribute(IHostApp* app, const wchar_t* name) {
  IHostAttributeDef* def = nullptr;
  const qv::Bstr text(name);
  if (FAILED(app->DefineAttribute(text.get(), &def)) || !def) return nullptr;
  const qv::Bstr uuid(L"Uuid"), index(L"Index");
  VARIANT_BOOL added = 0, registered = 0;
  def->AddParameter(uuid.get(), 1, 0.0, 0, &added);
  def->AddParameter(index.get(), 0, 0.0, 0, &added);
  // Success of the call is not enough: the host also reports through `registered` whether it took
  // the definition.
  if (FAILED(def->Register(&registered)) || !registered) {
    def->Release();
    return nullptr;
  }
  return def;
}

}  // namespace

void CApp::ReleaseAttributeDefs() {
  for (auto& def : attributeDefs) {
    if (def) def->Release();
    def = nullptr;
  }
}

void CApp::DefineAttributes() {
  // Dropping the old definitions first lets a repeated StartPost define them again without losing
  // references.
  ReleaseAttributeDefs();
  if (!m_hostApp) return;
  attributeDefs[0] = define_attribute(m_hostApp, L"pubCutPlotRefDef");
  // The second definition is tried only after the first succeeded, so a set second slot implies a
  // set first one.
  if (attributeDefs[0]) attributeDefs[1] = define_attribute(m_hostApp, L"ZenQV_CW");
}

namespace {

HHOOK messageHook = nullptr;

// The message a view window's filter saw last, and whether it was swallowed.
struct HookMessage {
  HWND window = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
  LONG x = 0;
  LONG y = 0;
};
HookMessage lastHookMessage;
uint8_t lastHookSwallowed = 0;

// The mouse range runs from WM_MOUSEMOVE through the left button messages to WM_RBUTTONDOWN;
// WM_RBUTTONUP and the middle button lie outside it and pass unfiltered.
bool is_filtered_message(UINT message) {
  return message == WM_KEYUP || message == WM_HSCROLL || message == WM_VSCROLL ||
         (message >= WM_MOUSEMOVE && message <= WM_RBUTTONDOWN) || message == WM_MOUSEWHEEL;
}

// The time is recorded but not compared, so a message delivered again later still counts as the
// same one.
bool same_as_last(const MSG& m) {
  const HookMessage& l = lastHookMessage;
  if (m.hwnd != l.window || m.message != l.message || m.lParam != l.lParam || m.pt.x != l.x || m.pt.y != l.y)
    return false;
  // For the left button wParam, which holds the key and button state, is ignored. Two clicks at
  // one spot are still both filtered, because the button-up between them replaces the record.
  const bool leftButton = m.message == WM_LBUTTONDOWN || m.message == WM_LBUTTONUP;
  return leftButton || m.wParam == l.wParam;
}

}  // namespace

bool FilterHookMessage(MSG* m, ViewFilterProc filter) {
  if (!m || !is_filtered_message(m->message) || !viewWindows.contains(m->hwnd)) return false;
  bool swallow = false;
  if (same_as_last(*m)) {
    swallow = lastHookSwallowed != 0;
  } else {
    lastHookMessage = {m->hwnd, m->message, m->wParam, m->lParam, m->time, m->pt.x, m->pt.y};
    swallow = filter(m->hwnd, m->message, m->wParam, m->lParam) == 0;
    lastHookSwallowed = swallow ? 1 : 0;
  }
  // A WH_GETMESSAGE hook cannot remove a message, only change it. Emptying it leaves message 0,
  // WM_NULL, with no window, so the host's loop has nothing to act on.
  if (swallow) *m = MSG{};
  return swallow;
}

// After this the next input message goes to the filter in any case: the empty record has message
// 0, which is_filtered_message does not let through, so nothing can equal it.
void ForgetLastHookMessage() {
  lastHookMessage = {};
  lastHookSwallowed = 0;
}

LRESULT PostMessageHook(int code, WPARAM wParam, LPARAM lParam) {
  // PM_REMOVE limits the filter to messages really taken from the queue; one that is only peeked
  // at comes again and would be handled twice. Negative codes must go straight to the next hook.
  if (code >= 0 && wParam == PM_REMOVE && FilterHookMessage(reinterpret_cast<MSG*>(lParam), ViewWindowFilter)) return 0;
  return CallNextHookEx(messageHook, code, wParam, lParam);
}

bool CApp::StartPost() {
  // The link is created once and survives DetachHost, so a second start reuses the bound entries.
  if (!addInLink_) {
    addInLink_ = new CAddInLink();
    productLine = GetProductLineIndex();
  }
  AddMenus();
  appSink = new CHostAppEventSink();
  appSink->Advise(m_hostApp);
  DefineAttributes();
  IHostModelDoc* doc = nullptr;
  if (m_hostApp && SUCCEEDED(m_hostApp->GetActiveDoc(&doc)) && doc) {
    LONG type = 0;
    doc->GetType(&type);
    // A document already open before the sink was advised is handed to OnFileOpen by hand, for
    // types 1 and 2 only. A drawing, type 3, just gets the warning.
    if (type == 1 || type == 2) {
      BSTR path = nullptr;
      doc->GetPathName(&path);
      doc->HostCall349();
      doc->HostCall100();
      appSink->OnFileOpen(path);
      doc->HostCall100();
      SysFreeString(path);
    } else if (type == 3) {
      MessageBoxFW(L"QVPOST is loaded.\nWARNING: QV03 used only for Part and Assembly Document");
    }
    doc->Release();
  }
  const qv::Bstr module(L"QVPOST");
  for (int i = 0; i < kToolbarCount; ++i) {
    // Starts at 1, so a toolbar without a stored setting is not shown here; only the value 3 shows
    // it.
    int32_t shown = 1;
    GetUserSetting(kToolbarSettings[i], kToolbarsKey, &shown, QV_SETTING_DWORD);
    if (shown == 3 && m_hostApp) m_hostApp->ShowToolbar(module.get(), toolbarIds[i]);
  }
  InitTmpGeometryPath();
  if (messageHook) UnhookWindowsHookEx(messageHook);  // a repeated start keeps one hook
  // The hook covers just the calling thread, so StartPost has to run on the thread that pumps the
  // host's messages.
  messageHook = SetWindowsHookExW(WH_GETMESSAGE, PostMessageHook, AfxGetInstanceHandle(), GetCurrentThreadId());
  return true;
}

// Menus, documents and the hook go even without a host; attribute definitions and sinks are
// released only while one is attached, before its reference is given back.
void CApp::DetachHost() {
  RemoveMenus();
  RemoveAll();
  if (messageHook) {
    UnhookWindowsHookEx(messageHook);
    messageHook = nullptr;
  }
  if (!m_hostApp) return;
  ReleaseAttributeDefs();
  // The count is taken once: three sinks mean at most three rounds, even if a destructor adds
  // another.
  for (size_t n = sinks.size(); n > 0 && !sinks.empty(); --n) {
    swEventSink* head = sinks.front();
    delete head;
    // A destructor may already have unlinked its sink through RemoveSink; the front is popped only
    // if it is still the deleted one, otherwise the next sink would be lost.
    if (!sinks.empty() && sinks.front() == head) sinks.pop_front();
  }
  m_hostApp->Release();
  m_hostApp = nullptr;
}

void CApp::UpdatePostDialogs() {
  if (!postDialogs) {
    void* object = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_QVPostDialogsX, nullptr, CLSCTX_INPROC_SERVER, IID_IQVPostDialogs, &object);
    if (hr == CO_E_NOTINITIALIZED) {
      CoInitialize(nullptr);
      hr = CoCreateInstance(CLSID_QVPostDialogsX, nullptr, CLSCTX_INPROC_SERVER, IID_IQVPostDialogs, &object);
      CoUninitialize();
    }
    if (FAILED(hr) || !object) {
      MessageBoxFW(L"CoCreateInstance CLSID_QVPostDialogsX FAILED");
      // postDialogs stays null here, so the next call tries to create the object again.
      return;
    }
    postDialogs = static_cast<IQVPostDialogs*>(object);
  }
  CDoc* doc = GetActiveDoc();
  // Also runs with no active document, passing null so that the dialogs do not keep the previous
  // one.
  postDialogs->SetPostDoc(doc ? static_cast<IPostDoc*>(doc) : nullptr);
}

int CApp::GetArrowStyle() const {
  int32_t style = 0;
  // A stored -1 counts as no choice and gives style 0, as does a missing setting.
  if (!GetUserSetting(L"ArrowStyle", kResultsKey, &style, QV_SETTING_DWORD) || style == -1) return 0;
  return style;
}

int CApp::GetInterpolateResults() const {
  int32_t value = 1;
  GetUserSetting(L"InterpolateResults", kResultsKey, &value, QV_SETTING_DWORD);
  // Any stored value other than 0 reads as 1, and 1 is also the default.
  return value == 0 ? 0 : 1;
}

bool CApp::IsHostBusy() const {
  if (!m_hostApp) return false;
  for (LONG query = 1; query <= 9; ++query) {
    VARIANT_BOOL busy = 0;
    // One busy answer out of the nine queries is enough. A query that fails counts as not busy.
    if (SUCCEEDED(m_hostApp->GetBusyState(query, &busy)) && busy) return true;
  }
  return false;
}

void CApp::SetHostApp(IHostApp* app) {
  if (m_hostApp) m_hostApp->Release();
  m_hostApp = app;
}

void CApp::RemoveModelDoc(IHostModelDoc* hostDoc) { RemoveDoc(hostDoc); }

// The list holds plain pointers, and DetachHost deletes whatever is still in it, so a sink deleted
// elsewhere must be taken out first.
void CApp::AddSink(swEventSink* sink) { sinks.push_back(sink); }

bool CApp::RemoveSink(swEventSink* sink) {
  for (auto it = sinks.begin(); it != sinks.end(); ++it) {
    if (*it == sink) {
      // Unlinks the first match without deleting the sink. Returning at once matters, since erase
      // invalidates the iterator.
      sinks.erase(it);
      return true;
    }
  }
  return false;
}

void CApp::SetSaveFlag() {
  // Before the first StartPost there is no link and the call does nothing.
  if (addInLink_) addInLink_->SetSaveFlag();
}

void CApp::AddTreeMember(int32_t kind, const std::wstring& uid, const std::wstring& name) {
  if (addInLink_) addInLink_->AddTreeMember(kind, uid, name);
}

void CApp::DeleteTreeMember(const std::wstring& uid) {
  if (addInLink_) addInLink_->DeleteTreeMember(uid);
}

CApp theApp;

namespace {

// The library's load and unload: the framework start and end of the module.
struct ModuleLifetime {
  ModuleLifetime() { moduleStarted = theApp.InitInstance(); }
  ~ModuleLifetime() {
    if (moduleStarted) theApp.ExitInstance();
  }
};
// Defined after theApp in the same file, so it is constructed after it and destroyed before it:
// both InitInstance and ExitInstance run on a live theApp.
ModuleLifetime moduleLifetime;

bool load_resource_library() {
  // A library that is already set is kept, so attaching again does not load it twice.
  if (GetPostResourceLibrary()) return true;
  const std::wstring path = GetResDir() + L"\\RARIDU_vid.str";
  HINSTANCE library = qv::LoadResourceLibrary(path);
  if (!library) return false;
  SetPostResourceLibrary(library);
  return true;
}

void mem_test_report() {
  if (MemTrackingSwitch != 1) return;
  slv_log_block_begin("MemTestOutput");
  if (Count_mem > 0) slv_printf("Warning: There are non-free memory: %-ld\n", static_cast<long>(Count_mem));
  slv_printf("Memory peak: %-ld\n", static_cast<long>(Pick_mem));
  slv_log_block_end();
}

}  // namespace

QV_EXPORT int InitUserDLL3(IHostApp* app, int32_t cookie) {
  // Exceptions end here, as the host expects a plain result: 1 for attached, 0 for any failure.
  try {
    if (!moduleStarted) return 0;
    if (!load_resource_library()) {
      MessageBoxFW(L"The Postprocessor resource DLL cannot be loaded.");
      return 0;
    }
    theApp.AttachHost(app, cookie);
    if (!theApp.StartPost()) return 0;
    if (fieldLinksPending) {
      // Cleared before the links are made, so a request raised during that work is not wiped out
      // afterwards.
      fieldLinksPending = 0;
      theApp.CreateMissingFieldLinks();
    }
    return 1;
  } catch (...) {
    PostJournal("InitUserDLL3: start-up failed\n");
    return 0;
  }
}

QV_EXPORT int ExitUserDLL3() {
  try {
    slv_log_block_begin("QVPOST::ExitUserDLL3");
    theApp.DetachHost();
    // Reported after the detach, so that what DetachHost frees is not listed as left over.
    mem_test_report();
    slv_log_block_end();
  } catch (...) {
    PostJournal("ExitUserDLL3: shutdown failed\n");
  }
  return 1;
}
