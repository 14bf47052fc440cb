/*
 * Connects to host objects as a COM event sink and turns their notifications into updates of the
 * records, post documents and model views. Invoke looks a DISPID up in the table of the sink's
 * class, a small adapter unpacks the arguments, and an On... method does the work. Selection and
 * regeneration only start timers, whose procedures find their sink again through sinkTimers; view
 * sinks are found through viewWindows and liveViewSinks. These tables hold plain pointers, so a
 * sink must take itself out of them before it goes. A handler that ends its own sink does so
 * through DeleteSink.
 */
#include "post/core/HandleEvents.h"

#include <algorithm>
#include <string>
#include <vector>

#include "hostapi/IHostApp.h"
#include "hostapi/IHostEvents.h"
#include "hostapi/IHostModelDoc.h"
#include "hostapi/IHostModelView.h"
#include "platform/com/bstr.h"
#include "platform/com/connection_point.h"
#include "platform/ui/timers.h"
#include "platform/win/prompt.h"
#include "post/core/AddInLink.h"
#include "post/core/App.h"
#include "post/core/DocProjects.h"
#include "post/core/HostCalls.h"
#include "post/core/PostDocCalls.h"
#include "post/export/AnimationPlayerLink.h"

namespace host = qv::post::host;
namespace doccalls = qv::post::doccalls;

qv::post::PtrHashMap<HWND, swViewEvents*> viewWindows;
qv::post::PtrHashMap<uintptr_t, swDocEvents*> sinkTimers;

namespace {

constexpr UINT kSinkTimerMs = 10;

// Every live view sink, to find the one connected to a host view.
std::vector<swViewEvents*> liveViewSinks;

// The event's arguments in the order the host declares them (DISPPARAMS
// holds them last first).
const VARIANT* Argument(const DISPPARAMS& params, UINT index) {
  // An index beyond the passed arguments gives null, which the readers below turn into 0 or null,
  // so a handler need not check the count.
  if (!params.rgvarg || index >= params.cArgs) return nullptr;
  // With three arguments, index 0 reads rgvarg[2] and index 2 reads rgvarg[0].
  return &params.rgvarg[params.cArgs - 1 - index];
}

// Follows references from variant to variant until a real value is reached; null passes through,
// so the result of Argument can be handed in unchecked.
const VARIANT* Dereferenced(const VARIANT* v) {
  while (v && V_VT(v) == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
  return v;
}

// A missing argument, a null reference and an unsupported type all read as 0, so a caller cannot
// tell them from a passed 0.
LONG LongArgument(const DISPPARAMS& params, UINT index) {
  const VARIANT* v = Dereferenced(Argument(params, index));
  if (!v) return 0;
  switch (V_VT(v)) {
    case VT_I4:
    case VT_INT:
    case VT_UI4:
    case VT_UINT:
      return v->lVal;
    case VT_I2:
      return v->iVal;
    case VT_BYREF | VT_I4:
      return v->plVal ? *v->plVal : 0;
    default:
      return 0;
  }
}

// The pointer is borrowed from the event's arguments: no reference is added, so the caller must
// not release it and must not keep it past the event without taking its own.
IDispatch* ObjectArgument(const DISPPARAMS& params, UINT index) {
  const VARIANT* v = Dereferenced(Argument(params, index));
  if (!v) return nullptr;
  if (V_VT(v) == VT_DISPATCH) return V_DISPATCH(v);
  if (V_VT(v) == (VT_BYREF | VT_DISPATCH) && v->ppdispVal) return *v->ppdispVal;
  return nullptr;
}

const VARIANT* VariantArgument(const DISPPARAMS& params, UINT index) {
  return Dereferenced(Argument(params, index));
}

// Adapts a member function without parameters to the plain function pointer of the event table.
// The downcast is unchecked: it holds because Invoke passes the very sink whose GetEventTable
// named the handler, so S must be that class or a base of it.
template <class S, bool (S::*Method)()>
bool NoArguments(swEventSink& sink, const DISPPARAMS&) {
  return (static_cast<S&>(sink).*Method)();
}

bool ViewRepaint(swEventSink& sink, const DISPPARAMS& params) {
  return static_cast<swViewEvents&>(sink).OnRepaint(LongArgument(params, 0));
}
bool ViewBufferSwap(swEventSink& sink, const DISPPARAMS&) {
  return static_cast<swViewEvents&>(sink).OnBufferSwap();
}
bool ViewRepaintPost(swEventSink& sink, const DISPPARAMS&) {
  return static_cast<swViewEvents&>(sink).OnRepaintPost();
}

bool DocViewNew2(swEventSink& sink, const DISPPARAMS& params) {
  return static_cast<swDocEvents&>(sink).OnViewNew2(ObjectArgument(params, 0));
}

bool DocFileSave(swEventSink& sink, const DISPPARAMS&) {
  return static_cast<swDocEvents&>(sink).OnFileSave();
}

bool AssemblyComponentsChange(swEventSink& sink, const DISPPARAMS& params) {
  return static_cast<swAssemblyEvents&>(sink).OnComponentsChange(VariantArgument(params, 0));
}

bool ViewDestroy(swEventSink& sink, const DISPPARAMS& params) {
  return static_cast<swViewEvents&>(sink).OnDestroy(LongArgument(params, 0));
}

bool ViewChange(swEventSink& sink, const DISPPARAMS&) {
  return static_cast<swViewEvents&>(sink).OnViewChange(nullptr);
}

void SelectionTimerProc(HWND, UINT, UINT_PTR id, DWORD) {
  swDocEvents::OnSelectionTimer(id);
}

void RegenTimerProc(HWND, UINT, UINT_PTR id, DWORD) { swDocEvents::OnRegenTimer(id); }

// Kills the timer and drops its entry together, so that no entry is left pointing to a sink for a
// timer that has ended.
void ForgetTimer(uintptr_t id) {
  KillTimer(nullptr, id);
  sinkTimers.remove(id);
}

// The main add-in blocks post-processing; without a link it counts as
// blocking.
bool AddInBlocks() {
  CAddInLink* link = theApp.addInLink();
  return !link || link->GetBlockingState() != 0;
}

}  // namespace

// The text stays owned by the event's arguments; the caller must not free it and has to copy it to
// keep it after the event.
BSTR EventTextArgument(const DISPPARAMS& params, UINT index) {
  const VARIANT* v = Dereferenced(Argument(params, index));
  if (!v) return nullptr;
  if (V_VT(v) == VT_BSTR) return V_BSTR(v);
  if (V_VT(v) == (VT_BYREF | VT_BSTR) && v->pbstrVal) return *v->pbstrVal;
  return nullptr;
}

// Both texts are appended unchecked and must not be null. The call returns only after the box is
// closed.
void ShowInternalError(const wchar_t* file, int line, const wchar_t* what) {
  const std::wstring text = std::wstring(L"ERROR:") + file + L"(" + std::to_wstring(line) + L")" + what;
  MessageBoxW(nullptr, text.c_str(), L"QVPOST", MB_OK);
}

// ---------------------------------------------------------------------------
// swEventSink

swEventSink::swEventSink() { theApp.AddSink(this); }

swEventSink::~swEventSink() {
  // Set before anything else: a reference taken and dropped while the sink disconnects could bring
  // the count to 0, and Release would then delete the sink a second time.
  ending = true;
  theApp.RemoveSink(this);
  Unadvise();
  source = nullptr;
}

// Asks the source for the identifier of its default event interface, then for the connection point
// of that interface. The source is remembered even when this fails, so GetSource answers anyway. A
// result of 1 does not prove a connection, since finding the point or advising on it may still
// have failed; IsConnected tells.
int swEventSink::Advise(IUnknown* sourceObject) {
  source = sourceObject;
  if (!sourceObject) return 0;
  IProvideClassInfo2* classInfo = nullptr;
  if (FAILED(sourceObject->QueryInterface(IID_IProvideClassInfo2,
                                          reinterpret_cast<void**>(&classInfo))) ||
      !classInfo)
    return 0;
  GUID iid{};
  const HRESULT guidResult = classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &iid);
  classInfo->Release();
  if (FAILED(guidResult)) return 0;
  // Must be stored before the connection is made: a connection point asks the sink for this
  // interface while advising, and QueryInterface grants it only when it equals eventIid.
  eventIid = iid;

  IUnknown* unknown = nullptr;
  if (FAILED(sourceObject->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown))) ||
      !unknown)
    return 0;
  IConnectionPointContainer* container = nullptr;
  if (FAILED(unknown->QueryInterface(IID_IConnectionPointContainer,
                                     reinterpret_cast<void**>(&container))) ||
      !container) {
    unknown->Release();
    return 0;
  }
  // An earlier connection goes first, so that the one pair of connectionPoint and cookie describes
  // the only connection.
  Unadvise();
  IConnectionPoint* point = nullptr;
  if (SUCCEEDED(container->FindConnectionPoint(eventIid, &point)) && point) {
    DWORD newCookie = 0;
    if (SUCCEEDED(point->Advise(static_cast<IDispatch*>(this), &newCookie))) {
      // The reference from FindConnectionPoint is kept here and released by Unadvise; the failing
      // branch releases it at once.
      connectionPoint = point;
      cookie = newCookie;
    } else {
      point->Release();
    }
  }
  container->Release();
  unknown->Release();
  return 1;
}

void swEventSink::Unadvise() {
  if (!connectionPoint) return;
  // Both members are cleared before the calls, so a nested or repeated Unadvise finds nothing to
  // do. The local pointer keeps the connection point alive until its release.
  IConnectionPoint* point = std::exchange(connectionPoint, nullptr);
  point->Unadvise(std::exchange(cookie, 0));
  point->Release();
}

// Ends a sink from inside its own handler. The count is typically 3 then: its own reference, the
// connection's and the one Invoke took. Unadvise leaves 2, EndSelf leaves 1, and the Release at
// the end of Invoke deletes the sink. A caller without a reference must not touch the sink
// afterwards.
void swEventSink::DeleteSink() {
  theApp.RemoveSink(this);
  Unadvise();
  EndSelf();
}

void swEventSink::EndSelf() {
  // The sink's own reference can be dropped once only; a second DeleteSink would otherwise take
  // away a reference that belongs to somebody else.
  if (released) return;
  released = true;
  Release();
}

HRESULT swEventSink::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // The event interface has no methods of its own beyond IDispatch, so one pointer serves all
  // three identifiers. An eventIid not yet set by Advise matches nothing.
  if (iid == IID_IUnknown || iid == IID_IDispatch || (eventIid != GUID{} && iid == eventIid)) {
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG swEventSink::AddRef() { return ++refCount; }

ULONG swEventSink::Release() {
  // The count is unsigned, so it is held at 0 instead of wrapping round to a huge value.
  const ULONG left = refCount > 0 ? --refCount : 0;
  if (left == 0 && !ending) delete this;
  return left;
}

HRESULT swEventSink::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT swEventSink::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

HRESULT swEventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

// Runs the first table row with the given DISPID. The answer is S_OK even for an unknown event or
// a failed handler; whether the event was taken shows only in the boolean result.
HRESULT swEventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                            EXCEPINFO*, UINT*) {
  static const DISPPARAMS noArguments{nullptr, nullptr, 0, 0};
  const DISPPARAMS& arguments = params ? *params : noArguments;
  bool handled = false;
  // A handler may end the sink; the call keeps it alive until it returns.
  AddRef();
  for (const EventEntry& entry : GetEventTable()) {
    if (entry.id != id) continue;
    // No exception may cross the COM boundary into the host; a handler that throws counts as not
    // having taken the event.
    try {
      handled = entry.handler(*this, arguments);
    } catch (...) {
      handled = false;
    }
    break;
  }
  if (result) {
    VariantClear(result);
    V_VT(result) = VT_BOOL;
    V_BOOL(result) = handled ? VARIANT_TRUE : VARIANT_FALSE;
  }
  // May delete the sink when the handler ended it, so no member may be used after this line.
  Release();
  return S_OK;
}

// ---------------------------------------------------------------------------
// swDocEvents

swDocEvents::swDocEvents(CDocProjects* recordIn) : record(recordIn) {}

// sinkTimers holds plain pointers; without this, a later tick would call into a deleted sink.
swDocEvents::~swDocEvents() { KillOwnTimers(); }

void swDocEvents::KillOwnTimers() {
  for (const auto& [id, sink] : sinkTimers.entries())
    if (sink == this) ForgetTimer(id);
  selectionTimer = 0;
  pendingSelectionTicks = 0;
}

std::span<const swEventSink::EventEntry> swPartEvents::GetEventTable() const {
  // Static, because the returned span only points to the rows and must outlive the call.
  static const EventEntry table[] = {
      {kPartDestroyNotify, NoArguments<swDocEvents, &swDocEvents::OnDestroy>},
      {kPartNewSelectionNotify, NoArguments<swDocEvents, &swDocEvents::OnSelectionChange>},
      {kPartRegenPostNotify, NoArguments<swDocEvents, &swDocEvents::OnRegenPost>},
      {kPartViewNewNotify2, DocViewNew2},
      {kPartViewNewNotify, NoArguments<swDocEvents, &swDocEvents::OnViewNew>},
      {kPartActiveConfigChangePostNotify,
       NoArguments<swDocEvents, &swDocEvents::OnConfigChangePost>},
      {kPartFileSaveNotify, DocFileSave},
      {kPartFileSaveAsNotify, DocFileSave},
      {kPartActiveConfigChangeNotify, NoArguments<swDocEvents, &swDocEvents::OnConfigChange>},
  };
  return table;
}

// The handlers of a part under the assembly's own DISPIDs, with component motion added; a new
// event common to both document kinds needs a row in each table.
std::span<const swEventSink::EventEntry> swAssemblyEvents::GetEventTable() const {
  static const EventEntry table[] = {
      {kAsmDestroyNotify, NoArguments<swDocEvents, &swDocEvents::OnDestroy>},
      {kAsmNewSelectionNotify, NoArguments<swDocEvents, &swDocEvents::OnSelectionChange>},
      {kAsmRegenPostNotify, NoArguments<swDocEvents, &swDocEvents::OnRegenPost>},
      {kAsmViewNewNotify2, DocViewNew2},
      {kAsmViewNewNotify, NoArguments<swDocEvents, &swDocEvents::OnViewNew>},
      {kAsmActiveConfigChangePostNotify,
       NoArguments<swDocEvents, &swDocEvents::OnConfigChangePost>},
      {kAsmFileSaveNotify, DocFileSave},
      {kAsmFileSaveAsNotify, DocFileSave},
      {kAsmActiveConfigChangeNotify, NoArguments<swDocEvents, &swDocEvents::OnConfigChange>},
      {kAsmComponentsChangeNotify, AssemblyComponentsChange},
  };
  return table;
}

bool swDocEvents::OnDestroy() {
  if (record) {
    // The record is detached first, so a handler or timer that runs while the document is being
    // removed finds none and leaves it alone.
    CDocProjects* ending = std::exchange(record, nullptr);
    theApp.RemoveModelDoc(ending->GetModelDoc());
  }
  KillOwnTimers();
  DeleteSink();
  return true;
}

// Gathers a burst of events into one refresh. The first event starts the timer, and each further
// one adds a tick to wait for.
bool swDocEvents::OnSelectionChange() {
  if (!record || record->selectionSuspended) return true;
  if (pendingSelectionTicks == 0) {
    const uintptr_t id = SetTimer(nullptr, 0, kSinkTimerMs, SelectionTimerProc);
    if (!id) {
      // No timer: the refresh runs now, and nothing is left pending.
      RefreshSelectionDisplays();
      return true;
    }
    sinkTimers.set(id, this);
    selectionTimer = id;
  }
  ++pendingSelectionTicks;
  return true;
}

void swDocEvents::OnSelectionTimer(uintptr_t timerId) {
  swDocEvents* const* found = sinkTimers.find(timerId);
  if (!found) {
    KillTimer(nullptr, timerId);
    return;
  }
  swDocEvents* sink = *found;
  // The timer repeats, and each tick takes one off. Three events before the first tick leave 2, 1,
  // then 0, so the refresh runs on the third tick, about 30 ms after the start.
  if (--sink->pendingSelectionTicks > 0) return;
  // Timer and count are reset before the refresh, so a selection event raised during it starts a
  // new timer.
  ForgetTimer(timerId);
  sink->selectionTimer = 0;
  sink->pendingSelectionTicks = 0;
  sink->RefreshSelectionDisplays();
}

void swDocEvents::RefreshSelectionDisplays() {
  CDoc* doc = CDocProjects::ActiveDocOf(record);
  if (!doc || doccalls::IsBusy(doc)) return;
  // The display sheets of the model views (and their coordinate-system
  // page) are not part of this build; the post dialogs hear of it.
  doccalls::NotifyPostDialogsSelection();
}

// Every event starts its own timer, unlike selection; the change value compared in
// RegenerationWork makes the surplus ones harmless. Regenerations during a configuration switch
// are dropped.
bool swDocEvents::OnRegenPost() {
  if (configChanging) return true;
  const uintptr_t id = SetTimer(nullptr, 0, kSinkTimerMs, RegenTimerProc);
  if (!id) {
    RegenerationWork();
    return true;
  }
  sinkTimers.set(id, this);
  return true;
}

void swDocEvents::OnRegenTimer(uintptr_t timerId) {
  // A thread timer repeats until it is killed, and this work is due once. Killing it before the
  // lookup also stops a timer whose sink is gone.
  KillTimer(nullptr, timerId);
  swDocEvents* const* found = sinkTimers.find(timerId);
  if (!found) return;
  swDocEvents* sink = *found;
  sinkTimers.remove(timerId);
  sink->RegenerationWork();
}

void swDocEvents::RegenerationWork() {
  if (!record) return;
  IHostModelDoc* hostDoc = record->GetModelDoc();
  LONG change = 0;
  // With 7 stored and the host at 8, the first of two timers stores 8 and goes on; the second
  // finds 8 again and returns. These early returns leave configChanged set.
  if (!host::ChangeValue(hostDoc, &change) || change == record->hostChangeValue) return;
  record->hostChangeValue = change;
  CDoc* doc = record->GetActiveDoc();
  if (!doc) return;
  // A regeneration that follows a configuration switch is skipped here once; the reset at the end
  // lets the next one through.
  if (!doccalls::AttributesUpdating(doc) && doccalls::HasProject(doc) && !configChanged) {
    doccalls::UpdateModelSize(doc);
    const int16_t allowed = host::ProjectAllowsRebuild(doccalls::Project(doc));
    LONG blocking = 0;
    host::BlockingState(hostDoc, &blocking);
    // References become stale in any case, but are collected again only when results are loaded
    // and nothing blocks or silences the document.
    doccalls::MarkReferencesStale(doc);
    if (!doccalls::Quiet(doc) && doccalls::ResultsLoaded(doc) && !AddInBlocks() &&
        blocking == 0 && allowed != 0) {
      doccalls::CollectReferenceEntities(doc);
      doccalls::SetHostEventState(doc, 1);
    }
  }
  configChanged = 0;
}

// Both new-view notifications end here. A view that already has a live sink is skipped, so being
// told of it twice does no harm.
void swDocEvents::SyncIfViewUnknown(IHostModelView* view) {
  if (!view || !record) return;
  const bool known = std::any_of(liveViewSinks.begin(), liveViewSinks.end(),
                                 [view](swViewEvents* sink) { return sink->IsForView(view); });
  if (!known) record->SyncConfigurations();
}

bool swDocEvents::OnViewNew() {
  IHostModelDoc* hostDoc = host::AsModelDoc(GetSource());
  if (!hostDoc) return true;
  IHostModelView* view = nullptr;
  host::ActiveView(hostDoc, &view);
  hostDoc->Release();
  SyncIfViewUnknown(view);
  if (view) view->Release();
  return true;
}

bool swDocEvents::OnViewNew2(IDispatch* viewObject) {
  IHostModelView* view = host::AsModelView(viewObject);
  SyncIfViewUnknown(view);
  if (view) view->Release();
  return true;
}

bool swDocEvents::OnConfigChange() {
  // Holds back OnRegenPost until OnConfigChangePost has selected the new configuration, which is
  // why that method clears the flag last.
  configChanging = 1;
  return true;
}

bool swDocEvents::OnConfigChangePost() {
  configChanged = 1;
  if (record) record->SelectActiveConfiguration(1);
  configChanging = 0;
  return true;
}

bool swDocEvents::OnFileSave() {
  CDoc* doc = CDocProjects::ActiveDocOf(record);
  // Only a size still at 0.0 is computed; one set earlier is kept as it is.
  if (doc && doccalls::ModelSize(doc) == 0.0) doccalls::UpdateModelSize(doc);
  return true;
}

bool swAssemblyEvents::OnComponentsChange(const VARIANT* components) {
  // Component motion is recorded into the animation the document's player
  // holds.
  AnimationComponentsMoved(CDocProjects::ActiveDocOf(record), components);
  return true;
}

// ---------------------------------------------------------------------------
// swViewEvents

std::span<const swEventSink::EventEntry> swViewEvents::GetEventTable() const {
  static const EventEntry table[] = {
      {kViewRepaintNotify, ViewRepaint},
      {kViewRepaintPostNotify, ViewRepaintPost},
      {kViewBufferSwapNotify, ViewBufferSwap},
      {kViewDestroyNotify, ViewDestroy},
      {kViewChangeNotify, ViewChange},
  };
  return table;
}

// Registers the sink, connects it and ties it to a model view of the active document, if there is
// one. Without a window the sink still works but has no entry in viewWindows.
swViewEvents::swViewEvents(CDocProjects* recordIn, IHostModelView* hostView)
    : record(recordIn), view(hostView) {
  liveViewSinks.push_back(this);
  host::ViewPrepareCall(view);
  Advise(view);
  if (host::ViewWindow(view, &hwnd) && hwnd) viewWindows.set(hwnd, this);
  CDoc* doc = CDocProjects::ActiveDocOf(record);
  if (doc) {
    // Looked up first, so that a view the document already knows does not get a second model view.
    modelView = doccalls::FindModelView(doc, view);
    if (!modelView) modelView = doccalls::AddNewModelView(doc, this, view);
    IHostModelView* active = nullptr;
    if (host::ActiveView(record->GetModelDoc(), &active) && active) {
      doccalls::SelectView(doc, active);
      active->Release();
    }
    if (doccalls::ResultsLoaded(doc)) doccalls::ApplyViewSettings(doc, view);
  }
  dragging = 0;
}

swViewEvents::~swViewEvents() {
  liveViewSinks.erase(std::remove(liveViewSinks.begin(), liveViewSinks.end(), this),
                      liveViewSinks.end());
  // The entry is removed only while it is still this sink's; another sink may have been registered
  // for the same window since.
  if (swViewEvents* const* entry = viewWindows.find(hwnd); entry && *entry == this)
    viewWindows.remove(hwnd);
  if (view) std::exchange(view, nullptr)->Release();
}

// Compares pointers first, then asks the source for its view interface, since the same view may be
// held under another pointer. Null matches no sink.
bool swViewEvents::IsForView(IHostModelView* hostView) const {
  if (!hostView) return false;
  if (view == hostView) return true;
  IHostModelView* asView = host::AsModelView(GetSource());
  const bool same = asView == hostView;
  if (asView) asView->Release();
  return same;
}

bool swViewEvents::OnDestroy(LONG destroyType) {
  if (destroyType != kViewDestroyTypeClose) return true;
  if (record) {
    // Every post document of the record may have a model view of this view
    // (documents not yet registered too), not only the one this sink knows.
    record->RemoveViewFromDocs(view);
    record->ForgetView(view);
    CDoc* doc = record->GetActiveDoc();
    // Updates are locked while the focus moves to another view; the value returned here is put
    // back afterwards, so a lock that was already set stays set.
    const int32_t lock = doc ? doccalls::SetUpdateLock(doc, 1) : 0;
    record->FocusFirstView();
    if (doc) doccalls::SetUpdateLock(doc, lock);
  }
  record = nullptr;
  modelView = nullptr;
  DeleteSink();
  return true;
}

bool swViewEvents::OnViewChange(VARIANT*) {
  // Camera motion is recorded into the animation the document's player
  // holds, while it does not play.
  AnimationHostViewChanged(CDocProjects::ActiveDocOf(record));
  return true;
}
