/*
 * Delivers an object's events to the sinks that clients have advised. An EventSource holds one
 * ConnectionPoint for each outgoing interface, and each point keeps its sinks with their cookies.
 * EventArgs collects the arguments in order and ConnectionPoint::fire hands them to the sinks
 * reversed. Points keep a bare pointer to the container and clients may hold a point longer than
 * the source lives, so the source's destructor detaches them; after that a point accepts no sink
 * and fires nothing.
 */
#include "platform/com/connection_point.h"

#include <algorithm>

namespace qv {

ConnectionPoint::ConnectionPoint(REFIID event_iid, IConnectionPointContainer* container)
    : event_iid_(event_iid), container_(container) {}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = event_iid_;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (!container) return E_POINTER;
  *container = container_;
  if (!container_) return E_UNEXPECTED;
  container_->AddRef();
  return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!sink) return E_POINTER;
  if (!container_) return E_UNEXPECTED;
  // A sink answers the outgoing interface with its dispatch interface.
  ComPtr<IDispatch> dispatch;
  // The null test catches a sink that reports success but hands out no pointer.
  if (FAILED(sink->QueryInterface(event_iid_, reinterpret_cast<void**>(dispatch.out()))) || !dispatch)
    return CONNECT_E_CANNOTCONNECT;
  // After 0xFFFFFFFF the counter wraps to 0 and stays there, because this return comes before the
  // increment. Thus no cookie is reused and 0 keeps meaning "not connected".
  if (next_cookie_ == 0) return CONNECT_E_ADVISELIMIT;  // every cookie was handed out once
  *cookie = next_cookie_++;
  sinks_.push_back({*cookie, std::move(dispatch)});
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
  auto it = std::find_if(sinks_.begin(), sinks_.end(), [&](const Sink& s) { return s.cookie == cookie; });
  if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
  // The sink may go with its last reference: take it out of the list
  // before releasing it, so that its destructor finds a consistent list.
  ComPtr<IDispatch> leaving = std::move(it->dispatch);
  sinks_.erase(it);
  return S_OK;
}

namespace {

// Walks a snapshot with references of its own, so a later Advise or Unadvise does not disturb it,
// and it may still list a connection that has ended.
class ConnectionEnum final : public ComObject<IEnumConnections> {
 public:
  explicit ConnectionEnum(std::vector<std::pair<DWORD, ComPtr<IUnknown>>> items) : items_(std::move(items)) {}
  HRESULT Next(ULONG count, CONNECTDATA* connections, ULONG* fetched) override {
    if (!connections && count > 0) return E_POINTER;
    ULONG given = 0;
    // Copying the pointer and detaching the copy gives the caller a reference to release. Asked
    // for 5 with 3 left, it hands out 3, sets *fetched to 3 and returns S_FALSE.
    for (; given < count && next_ < items_.size(); ++given, ++next_)
      connections[given] = {ComPtr<IUnknown>(items_[next_].second).detach(), items_[next_].first};
    if (fetched) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    // Cannot wrap below zero, because Next and Skip both stop at the end of the list.
    const size_t left = items_.size() - next_;
    next_ += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumConnections** copy) override {
    if (!copy) return E_POINTER;
    auto* clone = new ConnectionEnum(items_);
    clone->next_ = next_;
    *copy = clone;
    return S_OK;
  }

 private:
  std::vector<std::pair<DWORD, ComPtr<IUnknown>>> items_;
  size_t next_ = 0;
};

}  // namespace

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** connections) {
  if (!connections) return E_POINTER;
  std::vector<std::pair<DWORD, ComPtr<IUnknown>>> items;
  for (const Sink& sink : sinks_) items.push_back({sink.cookie, ComPtr<IUnknown>::share(sink.dispatch.get())});
  *connections = new ConnectionEnum(std::move(items));
  return S_OK;
}

// Empties sinks_ by the swap before any sink is released at scope exit, so a sink whose destructor
// calls back into the point finds an empty list and no container.
void ConnectionPoint::detach_container() {
  container_ = nullptr;
  std::vector<Sink> leaving;
  leaving.swap(sinks_);
}

bool ConnectionPoint::connected(DWORD cookie) const {
  return std::any_of(sinks_.begin(), sinks_.end(), [&](const Sink& s) { return s.cookie == cookie; });
}

size_t ConnectionPoint::fire(DISPID id, const EventArgs& args) {
  if (!container_) return 0;
  // The point may lose its last reference while a sink runs (the source
  // goes away inside a handler): hold it until the fire is done.
  ComPtr<ConnectionPoint> self = ComPtr<ConnectionPoint>::share(this);
  // Handlers may advise or unadvise during the loop, which would invalidate iterators into sinks_.
  // The copy also keeps each sink alive during its call; a sink added meanwhile first hears the
  // next event.
  const std::vector<Sink> snapshot = sinks_;
  size_t called = 0;
  for (const Sink& sink : snapshot) {
    // Checked again before each call, since an earlier handler may have unadvised this sink or
    // ended the source.
    if (!container_ || !connected(sink.cookie)) continue;
    // COM passes the arguments last first; each sink gets its own copies,
    // so that one that clears or changes them cannot affect the next.
    std::vector<VARIANT> reversed(args.values().rbegin(), args.values().rend());
    // The elements start as bitwise copies that share strings and objects with args. Each is
    // overwritten, without being cleared, by a VariantCopy that owns its content, so the clearing
    // after the call leaves args intact. A by-reference argument still points at the caller's one
    // variable.
    for (VARIANT& v : reversed) {
      VARIANT copy;
      VariantInit(&copy);
      VariantCopy(&copy, &v);
      v = copy;
    }
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr,
                      static_cast<UINT>(reversed.size()), 0};
    VARIANT result;
    VariantInit(&result);
    // The result code is ignored: a failing sink neither stops the others nor lowers the count
    // returned.
    sink.dispatch->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    VariantClear(&result);
    for (VARIANT& v : reversed) VariantClear(&v);
    ++called;
  }
  return called;
}

// The order of event_iids matters: the first is the default source that GetGUID reports and that
// fire without an interface uses.
EventSource::EventSource(IConnectionPointContainer* container, std::initializer_list<IID> event_iids) {
  for (const IID& iid : event_iids)
    points_.push_back(ComPtr<ConnectionPoint>::attach(new ConnectionPoint(iid, container)));
}

EventSource::~EventSource() { detach(); }

HRESULT EventSource::GetGUID(DWORD kind, GUID* guid) const {
  if (!guid) return E_POINTER;
  *guid = GUID_NULL;
  if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
  if (points_.empty()) return E_FAIL;
  *guid = points_.front()->event_iid();
  return S_OK;
}

HRESULT EventSource::FindConnectionPoint(REFIID iid, IConnectionPoint** point) const {
  if (!point) return E_POINTER;
  *point = nullptr;
  for (const auto& p : points_) {
    if (p->event_iid() == iid) {
      *point = ComPtr<IConnectionPoint>::share(p.get()).detach();
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}

size_t EventSource::fire(DISPID id) {
  const EventArgs none;
  return fire(id, none);
}

size_t EventSource::fire(DISPID id, const EventArgs& args) {
  if (points_.empty()) return 0;
  // Copied: a handler may end the source and with it this list.
  ComPtr<ConnectionPoint> point = points_.front();
  return point->fire(id, args);
}

// Returns the number of sinks called, and 0 as well when the source has no such interface.
size_t EventSource::fire_on(REFIID iid, DISPID id, const EventArgs& args) {
  for (const auto& p : points_) {
    if (p->event_iid() == iid) {
      ComPtr<ConnectionPoint> point = p;
      return point->fire(id, args);
    }
  }
  return 0;
}

size_t EventSource::sink_count() const {
  size_t n = 0;
  for (const auto& p : points_) n += p->sink_count();
  return n;
}

// The points stay in the list, so this may run twice, as when the destructor follows an explicit
// call.
void EventSource::detach() {
  for (const auto& p : points_) p->detach_container();
}

EventArgs::~EventArgs() {
  for (VARIANT& v : values_) VariantClear(&v);
}

EventArgs& EventArgs::add_long(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  values_.push_back(v);
  return *this;
}

EventArgs& EventArgs::add_double(double value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = value;
  values_.push_back(v);
  return *this;
}

EventArgs& EventArgs::add_bstr(std::wstring_view text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = bstr_from_wstring(text);
  values_.push_back(v);
  return *this;
}

EventArgs& EventArgs::add_dispatch(IDispatch* object) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = object;
  // Balances the VariantClear in the destructor, which releases the object.
  if (object) object->AddRef();
  values_.push_back(v);
  return *this;
}

// Stores only the address, so value must outlive the fire. This is how a sink's answer gets back
// to the caller; the destructor does not clear the variable pointed at.
EventArgs& EventArgs::add_variant_byref(VARIANT* value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_VARIANT | VT_BYREF;
  v.pvarVal = value;
  values_.push_back(v);
  return *this;
}

}  // namespace qv
