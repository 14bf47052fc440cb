// Small fakes of the host's application, documents, views and
// configurations for the tests of the document map, the records and the
// event sinks. They count their references (and never delete themselves:
// the test owns them), record the calls the post-processor makes, and fire
// events to connected sinks the way the host does: each sink is held with a
// reference while it is called.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "hostapi/IHostApp.h"
#include "hostapi/IHostConfiguration.h"
#include "hostapi/IHostEvents.h"
#include "hostapi/IHostModelDoc.h"
#include "hostapi/IHostModelView.h"
#include "platform/com/bstr.h"
#include "platform/com/connection_point.h"
#include "platform/com/variant.h"

namespace sinkfakes {

// One outgoing interface with its advised sinks.
class FakePoint final : public IConnectionPoint {
 public:
  // The IID serves twice: GetConnectionInterface reports it, and Advise asks each sink for it.
  explicit FakePoint(const IID& iid) : iid_(iid) {}
  // Sinks still connected give back the reference that Advise took. This way out does not count in
  // `unadvises`, so a test that wants to see a disconnect must read the counter while the point is
  // alive.
  ~FakePoint() {
    for (auto& entry : sinks_) entry.second->Release();
  }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown && iid != IID_IConnectionPoint) return E_NOINTERFACE;
    *out = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  // Reaching zero deletes nothing, because the point is a member of its source and dies with it.
  ULONG Release() override { return --refs; }
  HRESULT GetConnectionInterface(IID* iid) override {
    *iid = iid_;
    return S_OK;
  }
  HRESULT GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
  // The reference that the sink's QueryInterface adds is kept as the connection's own, so there is
  // no further AddRef here; Unadvise or the destructor releases it. Cookies start at 1, so a sink
  // can keep 0 for "not connected".
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
    IDispatch* dispatch = nullptr;
    // The pointer comes back through a cast and is used as IDispatch from here on, so a sink must
    // answer the event IID with a pointer that is valid as its IDispatch.
    if (FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(&dispatch))) || !dispatch)
      return CONNECT_E_CANNOTCONNECT;
    *cookie = next_++;
    sinks_.push_back({*cookie, dispatch});
    ++advises;
    return S_OK;
  }
  HRESULT Unadvise(DWORD cookie) override {
    auto it = std::find_if(sinks_.begin(), sinks_.end(),
                           [cookie](const auto& entry) { return entry.first == cookie; });
    if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
    // The pointer is copied out before the erase invalidates the iterator, and the entry is gone
    // before Release runs, so code that the release sets off already finds the sink disconnected.
    IDispatch* sink = it->second;
    sinks_.erase(it);
    ++unadvises;
    sink->Release();
    return S_OK;
  }
  HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

  // Arguments in natural order; answers the result variant of the last
  // sink called (VT_EMPTY when none).
  VARIANT_BOOL Fire(DISPID id, std::vector<VARIANT> args = {}) {
    // DISPPARAMS holds its arguments last first: a call with {a, b} reaches the sink as rgvarg[0]
    // = b and rgvarg[1] = a.
    std::reverse(args.begin(), args.end());
    DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr,
                      static_cast<UINT>(args.size()), 0};
    // A handler may advise or unadvise while it runs, which changes `sinks_`, so the loop walks a
    // copy. A sink advised during the event is not in the copy and first hears the next one.
    std::vector<std::pair<DWORD, IDispatch*>> snapshot = sinks_;
    // The extra reference keeps a sink alive when it disconnects itself inside Invoke; it is given
    // back after the last call, not after the sink's own.
    for (auto& entry : snapshot) entry.second->AddRef();
    VARIANT_BOOL handled = VARIANT_FALSE;
    for (auto& entry : snapshot) {
      // An earlier sink may have disconnected this one during the same event. It is still alive
      // through the snapshot's reference, but it gets no call.
      if (!connected(entry.first)) continue;
      VARIANT result;
      VariantInit(&result);
      entry.second->Invoke(id, IID_IUnknown, 0, DISPATCH_METHOD, &params, &result, nullptr,
                           nullptr);
      // A sink that leaves no boolean does not disturb the answer before it: TRUE then empty gives
      // TRUE, while TRUE then FALSE gives FALSE. With no sinks the answer is VARIANT_FALSE.
      if (V_VT(&result) == VT_BOOL) handled = V_BOOL(&result);
      VariantClear(&result);
    }
    for (auto& entry : snapshot) entry.second->Release();
    return handled;
  }
  size_t SinkCount() const { return sinks_.size(); }

  // The count starts at 1 for the test's own hold, so a balanced user brings it back to 1, not to
  // 0.
  ULONG refs = 1;
  // Counts successful calls; a refused Advise returns before it gets here.
  int advises = 0;
  int unadvises = 0;

 private:
  // The search goes by cookie and not by pointer, since one sink advised twice makes two separate
  // connections.
  bool connected(DWORD cookie) const {
    return std::any_of(sinks_.begin(), sinks_.end(),
                       [cookie](const auto& entry) { return entry.first == cookie; });
  }
  IID iid_;
  std::vector<std::pair<DWORD, IDispatch*>> sinks_;
  DWORD next_ = 1;
};

// A host object of interface Primary with one default outgoing interface.
template <class Primary>
class FakeSource : public Primary, public IConnectionPointContainer, public IProvideClassInfo2 {
 public:
  FakeSource(const IID& primary, const IID& eventIid) : primary_(primary), events(eventIid) {}
  // Copying is barred because clients hold the addresses of this object and of the point inside
  // it, and a copy would also take over counts that belong to the original.
  FakeSource(const FakeSource&) = delete;
  FakeSource& operator=(const FakeSource&) = delete;
  virtual ~FakeSource() = default;

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Several bases bring their own IUnknown, so the cast through Primary settles on one of them:
    // a client that compares IUnknown pointers for identity gets the same address each time.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == primary_)
      *out = static_cast<Primary*>(this);
    else if (iid == IID_IConnectionPointContainer && withEvents)
      *out = static_cast<IConnectionPointContainer*>(this);
    else if ((iid == IID_IProvideClassInfo2) && withEvents)
      *out = static_cast<IProvideClassInfo2*>(this);
    if (!*out) return E_NOINTERFACE;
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
  HRESULT GetClassInfo(ITypeInfo**) override { return E_NOTIMPL; }
  // A client learns the event IID here and passes it to FindConnectionPoint. Both read it from
  // `events`, so the two steps agree.
  HRESULT GetGUID(DWORD kind, GUID* guid) override {
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
    *guid = events.iid();
    return S_OK;
  }
  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
    if (iid != events.iid()) return CONNECT_E_NOCONNECTION;
    *point = &events.point;
    // The reference is counted on the point and not on the source, so a leaked connection point
    // shows in `events.point.refs` while `refs` stays as it was.
    events.point.AddRef();
    return S_OK;
  }

  VARIANT_BOOL Fire(DISPID id, std::vector<VARIANT> args = {}) {
    return events.point.Fire(id, std::move(args));
  }

  struct Events {
    // The IID is kept a second time beside the point because the point's own copy is private.
    explicit Events(const IID& iid) : point(iid), iid_(iid) {}
    const IID& iid() const { return iid_; }
    FakePoint point;
    IID iid_;
  };

  ULONG refs = 1;
  // Read on each QueryInterface, so a test can switch it at any time. Switching it off hides the
  // two event interfaces from new queries, but Fire still reaches sinks that are already
  // connected.
  bool withEvents = true;

 private:
  IID primary_;

 public:
  Events events;
};

class FakeConfig final : public FakeSource<IHostConfiguration> {
 public:
  // IID_IUnknown merely fills the base's event IID: with `withEvents` off, QueryInterface does not
  // hand out the container that would lead to it.
  explicit FakeConfig(std::wstring name)
      : FakeSource(IID_IHostConfiguration, IID_IUnknown), name(std::move(name)) {
    withEvents = false;
  }
  HRESULT GetName(BSTR* out) override {
    *out = qv::bstr_from_wstring(name);
    return S_OK;
  }
  HRESULT GetRootComponent(IHostComponent** root) override {
    *root = nullptr;
    // S_FALSE passes the SUCCEEDED test, so a caller has to look at the pointer as well.
    return S_FALSE;
  }
  std::wstring name;
};

class FakeView final : public FakeSource<IHostModelView> {
 public:
  // The number is turned into an HWND as it stands and no window is created, so it is good for
  // comparing handles and lookups.
  explicit FakeView(uintptr_t window)
      : FakeSource(IID_IHostModelView, DIID_DHostViewEvents), window(window) {}
  HRESULT GetWindowHandle(HWND* out) override {
    *out = reinterpret_cast<HWND>(window);
    return S_OK;
  }
  HRESULT HostCall30() override {
    ++call30;
    return S_OK;
  }
  HRESULT HostCall25() override {
    ++call25;
    return S_OK;
  }
  HRESULT HostQuery26(int16_t* answer) override {
    *answer = query26;
    // The answer is written even when the test sets a failing result, so the two can be varied
    // apart; GetInteractionState works the same way.
    return query26Result;
  }
  HRESULT GetInteractionState(LONG* state) override {
    *state = manipulation;
    return manipulationResult;
  }
  uintptr_t window;
  int call30 = 0;
  int call25 = 0;
  int16_t query26 = 0;
  HRESULT query26Result = S_OK;
  LONG manipulation = 0;
  HRESULT manipulationResult = S_OK;
};

// Unlike the other fakes this one lives on the heap and deletes itself at zero: EnumModelViews
// creates it and its first reference belongs to the caller.
class FakeViewEnum final : public IEnumHostModelViews {
 public:
  // The list is copied, so later changes to the document's views do not reach a running
  // enumeration. The views themselves are borrowed and must outlive it.
  explicit FakeViewEnum(std::vector<FakeView*> views) : views_(std::move(views)) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  // With two views, Next(3) fills two, sets `fetched` to 2 and answers S_FALSE; a further Next(1)
  // fetches 0, again with S_FALSE. Each view handed out carries a reference that the caller
  // releases.
  HRESULT Next(ULONG count, IHostModelView** out, ULONG* fetched) override {
    ULONG n = 0;
    while (n < count && next_ < views_.size()) {
      out[n] = views_[next_++];
      out[n]->AddRef();
      ++n;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  // Skipping past the end still answers S_OK; the bound check in Next then yields nothing.
  HRESULT Skip(ULONG count) override {
    next_ += count;
    return S_OK;
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }

 private:
  std::vector<FakeView*> views_;
  size_t next_ = 0;
  ULONG refs_ = 1;
};

class FakeDoc final : public FakeSource<IHostModelDoc> {
 public:
  // Any type other than an assembly gets the part events. The event IID is fixed here, so changing
  // `type` later does not change what the document fires.
  FakeDoc(std::wstring path, LONG type)
      : FakeSource(IID_IHostModelDoc,
                   type == kHostDocAssembly ? DIID_DHostAssemblyEvents : DIID_DHostPartEvents),
        path(std::move(path)),
        type(type) {}

  HRESULT GetActiveView(IHostModelView** out) override {
    *out = activeView;
    if (!activeView) return S_FALSE;
    activeView->AddRef();
    return S_OK;
  }
  HRESULT GetPathName(BSTR* out) override {
    *out = qv::bstr_from_wstring(path);
    return S_OK;
  }
  HRESULT GetType(LONG* out) override {
    *out = type;
    return S_OK;
  }
  HRESULT HostCall100() override {
    ++call100;
    return S_OK;
  }
  HRESULT SelectByName2(BSTR, BSTR, VARIANT_BOOL* selected) override {
    *selected = VARIANT_FALSE;
    return S_OK;
  }
  // Reading does not advance the value; a test that wants the document to look changed sets
  // `changeValue` itself.
  HRESULT GetChangeValue(LONG* value) override {
    *value = changeValue;
    ++changeValueQueries;
    return S_OK;
  }
  HRESULT HostCall349() override { return S_OK; }
  HRESULT SetBlockingState(LONG state) override {
    blockingState = state;
    return S_OK;
  }
  HRESULT ResetBlockingState() override {
    blockingState = 0;
    return S_OK;
  }
  HRESULT ShowConfiguration(BSTR, VARIANT_BOOL* shown) override {
    *shown = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT GetBlockingState(LONG* state) override {
    *state = blockingState;
    return S_OK;
  }
  HRESULT GetConfigurationCount(LONG* count) override {
    *count = static_cast<LONG>(configurations.size());
    return S_OK;
  }
  // `count` is the room in the array on entry and the number written on return. With two
  // configurations, a count of 1 is refused before any name is written, and a count of 2 or more
  // comes back as 2.
  HRESULT GetConfigurationNames(LONG* count, BSTR* names) override {
    if (failNames) return E_FAIL;
    if (*count < static_cast<LONG>(configurations.size())) return E_INVALIDARG;
    for (size_t i = 0; i < configurations.size(); ++i)
      names[i] = qv::bstr_from_wstring(configurations[i]->name);
    *count = static_cast<LONG>(configurations.size());
    return S_OK;
  }
  HRESULT GetConfigurationByName(BSTR name, IHostConfiguration** out) override {
    *out = nullptr;
    const std::wstring wanted = qv::bstr_to_wstring(name);
    for (FakeConfig* configuration : configurations) {
      // The comparison is exact, case included, and the first match in list order wins.
      if (configuration->name != wanted) continue;
      *out = configuration;
      configuration->AddRef();
      return S_OK;
    }
    return S_FALSE;
  }
  HRESULT GetActiveConfiguration(IHostConfiguration** out) override {
    *out = activeConfiguration;
    if (!activeConfiguration) return S_FALSE;
    activeConfiguration->AddRef();
    return S_OK;
  }
  HRESULT EnumModelViews(IEnumHostModelViews** out) override {
    *out = new FakeViewEnum(views);
    return S_OK;
  }
  HRESULT GraphicsRedraw() override {
    ++redraws;
    return S_OK;
  }
  HRESULT GetSelectionManager(IHostSelectionMgr** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetTitle(BSTR* out) override {
    *out = qv::bstr_from_wstring(path);
    // Title and path are the same text here, so a test cannot tell from the value which of them
    // was asked for.
    return S_OK;
  }

  std::wstring path;
  LONG type;
  LONG changeValue = 1;
  LONG blockingState = 0;
  bool failNames = false;
  int call100 = 0;
  int changeValueQueries = 0;
  int redraws = 0;
  // Borrowed pointers, as with the views and the active objects below: filling these fields takes
  // no reference, and the getters add one for the caller.
  std::vector<FakeConfig*> configurations;
  FakeConfig* activeConfiguration = nullptr;
  std::vector<FakeView*> views;
  FakeView* activeView = nullptr;
};

class FakeApp final : public FakeSource<IHostApp> {
 public:
  FakeApp() : FakeSource(IID_IHostApp, DIID_DHostAppEvents) {}
  HRESULT GetFrame(IHostFrame** frame) override {
    *frame = nullptr;
    return E_NOTIMPL;
  }
  HRESULT RevisionNumber(BSTR* revision) override {
    *revision = nullptr;
    return E_NOTIMPL;
  }
  HRESULT DefineAttribute(BSTR, IHostAttributeDef** definition) override {
    *definition = nullptr;
    return E_NOTIMPL;
  }
  HRESULT RemoveMenuPopupItem(LONG, LONG, BSTR, BSTR, BSTR, BSTR, VARIANT_BOOL* removed) override {
    *removed = VARIANT_FALSE;
    return E_NOTIMPL;
  }
  HRESULT RemoveMenu(LONG, BSTR, BSTR, VARIANT_BOOL* removed) override {
    *removed = VARIANT_FALSE;
    return E_NOTIMPL;
  }
  HRESULT ShowToolbar(BSTR, LONG) override { return E_NOTIMPL; }
  HRESULT HideToolbar(BSTR, LONG) override { return E_NOTIMPL; }
  HRESULT GetToolbarState(BSTR, LONG, LONG, LONG* state) override {
    *state = 0;
    return E_NOTIMPL;
  }
  HRESULT GetBusyState(LONG, VARIANT_BOOL* yes) override {
    *yes = VARIANT_FALSE;
    // This one succeeds, unlike its neighbours, so the host reads as idle.
    return S_OK;
  }
  HRESULT GetMenuName(LONG, BSTR* name) override {
    *name = nullptr;
    return E_NOTIMPL;
  }
  HRESULT RemoveToolbar(LONG, LONG, VARIANT_BOOL* removed) override {
    *removed = VARIANT_FALSE;
    return E_NOTIMPL;
  }
  HRESULT AddToolbarButton(LONG, LONG, LONG, BSTR, BSTR, BSTR, BSTR, VARIANT_BOOL* added) override {
    *added = VARIANT_FALSE;
    return E_NOTIMPL;
  }
  HRESULT GetActiveDoc(IHostModelDoc** document) override {
    // Counted before the null check, so queries made with no document open count too.
    ++activeDocQueries;
    *document = activeDoc;
    if (!activeDoc) return S_FALSE;
    activeDoc->AddRef();
    return S_OK;
  }
  HRESULT AddToolbar(LONG, BSTR, BSTR, BSTR, LONG, LONG, LONG* toolbarId) override {
    *toolbarId = 0;
    return E_NOTIMPL;
  }

  FakeDoc* activeDoc = nullptr;
  int activeDocQueries = 0;
};

// Event arguments for Fire.
inline VARIANT LongArg(LONG value) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_I4;
  V_I4(&v) = value;
  return v;
}

// Borrowed (the caller keeps the object and the text alive).
inline VARIANT DispatchArg(IDispatch* object) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_DISPATCH;
  // No AddRef is made, so the variant must not go through VariantClear, which would release a
  // reference it does not own. Fire clears the result variant and leaves the arguments alone.
  V_DISPATCH(&v) = object;
  return v;
}

}  // namespace sinkfakes
