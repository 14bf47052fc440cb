/*
 * Checks how an event source hands out connection points and how fired events reach the sinks
 * connected to them. A test asks a source for its default outgoing interface, finds the matching
 * point and connects sinks with Advise; fire then calls Invoke on the connected sinks and returns
 * how many it called. Sinks in a test write to one shared log, so its lines show who was called,
 * in what order and with which arguments. Reference counts show whether a point holds a sink or
 * has let it go. The later tests change the connections while an event is being delivered, or
 * destroy the source before its point.
 */
#include "platform/com/connection_point.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/bstr.h"
#include "platform/win/wtext.h"

namespace {

using qv::ComObject;
using qv::ComPtr;

// {2B7C5E3A-5A51-4D2E-9B1F-3C8E2E6B7A10}
constexpr IID kEvents = {0x2B7C5E3A, 0x5A51, 0x4D2E, {0x9B, 0x1F, 0x3C, 0x8E, 0x2E, 0x6B, 0x7A, 0x10}};
// {6D0E4F1B-7C2A-4B8D-8E3F-1A2B3C4D5E6F}
constexpr IID kOtherEvents = {0x6D0E4F1B, 0x7C2A, 0x4B8D, {0x8E, 0x3F, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F}};

// An event source with two outgoing interfaces, the first its default.
class Source final : public ComObject<IConnectionPointContainer, IProvideClassInfo2> {
 public:
  // The order of the list matters: the first interface is the one GetGUID reports as the default.
  // Passing this lets a point lead back to its container.
  Source() : events(this, {kEvents, kOtherEvents}) {}
  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
    return events.FindConnectionPoint(iid, point);
  }
  HRESULT GetClassInfo(ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetGUID(DWORD kind, GUID* guid) override { return events.GetGUID(kind, guid); }
  qv::EventSource events;

 private:
  // A point can be held longer than the source, so it has to be cut off before the object it leads
  // back to is gone. The destructor is private, which leaves Release as the way to destroy a
  // source.
  ~Source() override { events.detach(); }
};

// A sink that answers the event interface and records each call as
// "DISPID:arg,arg" with the arguments in the order Invoke sees them.
class Sink final : public ComObject<IDispatch> {
 public:
  // The log is only borrowed and must outlive the sink. The name goes before each line, to tell
  // sinks on the same log apart.
  explicit Sink(std::vector<std::string>* log, std::string name = "") : log_(log), name_(std::move(name)) {}
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  // Works in a fixed order: log the call, fill in the result, clear the arguments, then run the
  // callback. Logging has to come before the clearing, which empties the values it reads.
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) override {
    std::string line = name_ + std::to_string(id) + ":";
    for (UINT i = 0; i < params->cArgs; ++i) {
      const VARIANT& v = params->rgvarg[i];
      if (i) line += ",";
      // Other kinds of argument add no text, only the comma between entries.
      if (v.vt == VT_I4) line += std::to_string(v.lVal);
      if (v.vt == VT_BSTR) line += "'" + qv::to_utf8(qv::bstr_to_wstring(v.bstrVal)) + "'";
    }
    log_->push_back(line);
    // The caller may not want a result and can pass null.
    if (result) {
      result->vt = VT_BOOL;
      result->boolVal = VARIANT_TRUE;
    }
    // A sink may clear its arguments; that must not reach the next sink.
    for (UINT i = 0; i < params->cArgs; ++i) VariantClear(&params->rgvarg[i]);
    // Comes last because the callback may disconnect this very sink; the log and the arguments are
    // finished with by then.
    if (on_invoke) on_invoke();
    return S_OK;
  }
  std::function<void()> on_invoke;

 protected:
  // Lets QueryInterface succeed for the event interface, which Advise asks for. The events arrive
  // through Invoke, so the IDispatch pointer serves for it.
  void* find_extra_interface(REFIID iid) override {
    return iid == kEvents ? static_cast<IDispatch*>(this) : nullptr;
  }

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

// Takes the route of a client that knows nothing of the source: ask for the default event
// interface, then look up its point by that GUID.
ComPtr<IConnectionPoint> DefaultPoint(IUnknown* object) {
  ComPtr<IProvideClassInfo2> info;
  EXPECT_EQ(object->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(info.out())), S_OK);
  GUID events{};
  EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events), S_OK);
  ComPtr<IConnectionPointContainer> container;
  EXPECT_EQ(object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(container.out())), S_OK);
  ComPtr<IConnectionPoint> point;
  EXPECT_EQ(container->FindConnectionPoint(events, point.out()), S_OK);
  return point;
}

// COM has no call that reads the count, so it is raised and lowered again; Release returns what is
// left, which is the count before the call.
ULONG References(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

TEST(ConnectionPoint, ClassInfoNamesTheDefaultOutgoingInterface) {
  auto source = ComPtr<Source>::attach(new Source);
  GUID guid{};
  EXPECT_EQ(source->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &guid), S_OK);
  EXPECT_EQ(guid, kEvents);
  EXPECT_EQ(source->GetGUID(2, &guid), E_INVALIDARG);
  EXPECT_EQ(source->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, nullptr), E_POINTER);

  ComPtr<IConnectionPoint> point;
  EXPECT_EQ(source->FindConnectionPoint(kOtherEvents, point.out()), S_OK);
  IID iid{};
  EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, kOtherEvents);
  // The holder had a point from the lookup above, so being empty afterwards shows that the failure
  // left no old pointer in it.
  EXPECT_EQ(source->FindConnectionPoint(IID_IDispatch, point.out()), CONNECT_E_NOCONNECTION);
  EXPECT_FALSE(point);
}

TEST(ConnectionPoint, CookiesConnectAndDisconnectEachSink) {
  auto source = ComPtr<Source>::attach(new Source);
  std::vector<std::string> log;
  auto a = ComPtr<Sink>::attach(new Sink(&log, "a"));
  auto b = ComPtr<Sink>::attach(new Sink(&log, "b"));
  // Source inherits IUnknown through both of its interfaces, so the cast picks one of them; a
  // direct conversion would be ambiguous.
  ComPtr<IConnectionPoint> point = DefaultPoint(static_cast<IConnectionPointContainer*>(source.get()));
  DWORD ca = 0, cb = 0;
  ASSERT_EQ(point->Advise(a.get(), &ca), S_OK);
  ASSERT_EQ(point->Advise(b.get(), &cb), S_OK);
  EXPECT_NE(ca, 0u);
  EXPECT_NE(ca, cb);
  EXPECT_EQ(References(a.get()), 2u);  // the point holds the sink

  // Both sinks are connected, so the event is delivered twice.
  EXPECT_EQ(source->events.fire(7), 2u);
  EXPECT_EQ(point->Unadvise(ca), S_OK);
  // The cookie is used up by the first call, and a repeated one must not disconnect another sink.
  EXPECT_EQ(point->Unadvise(ca), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point->Unadvise(12345), CONNECT_E_NOCONNECTION);
  // Only the test's own reference is left, so disconnecting released the one the point held.
  EXPECT_EQ(References(a.get()), 1u);
  EXPECT_EQ(source->events.fire(8), 1u);
  EXPECT_EQ(log, (std::vector<std::string>{"a7:", "b7:", "b8:"}));

  // A new connection never gets a cookie that was used before.
  DWORD again = 0;
  ASSERT_EQ(point->Advise(a.get(), &again), S_OK);
  EXPECT_NE(again, ca);
  EXPECT_NE(again, cb);
}

TEST(ConnectionPoint, AdviseRefusesWhatCannotTakeTheEvents) {
  auto source = ComPtr<Source>::attach(new Source);
  std::vector<std::string> log;
  auto sink = ComPtr<Sink>::attach(new Sink(&log));
  ComPtr<IConnectionPoint> other;
  ASSERT_EQ(source->FindConnectionPoint(kOtherEvents, other.out()), S_OK);
  // A non-zero start shows that a refused Advise resets the cookie.
  DWORD cookie = 99;
  EXPECT_EQ(other->Advise(sink.get(), &cookie), CONNECT_E_CANNOTCONNECT);  // answers kEvents only
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(other->Advise(nullptr, &cookie), E_POINTER);
  EXPECT_EQ(other->Advise(sink.get(), nullptr), E_POINTER);
  // None of the refused calls may keep a reference to the sink.
  EXPECT_EQ(References(sink.get()), 1u);
}

TEST(ConnectionPoint, ArgumentsArriveLastFirstAndEachSinkGetsItsOwnCopies) {
  auto source = ComPtr<Source>::attach(new Source);
  std::vector<std::string> log;
  auto a = ComPtr<Sink>::attach(new Sink(&log, "a"));
  auto b = ComPtr<Sink>::attach(new Sink(&log, "b"));
  ComPtr<IConnectionPoint> point = DefaultPoint(static_cast<IConnectionPointContainer*>(source.get()));
  DWORD ca = 0, cb = 0;
  ASSERT_EQ(point->Advise(a.get(), &ca), S_OK);
  ASSERT_EQ(point->Advise(b.get(), &cb), S_OK);
  qv::EventArgs args;
  // Added as text, then number, but the sinks log the number first: IDispatch passes arguments in
  // reverse order.
  args.add_bstr(L"model.step").add_long(2);
  source->events.fire(1, args);
  // Sink a clears its arguments before b is called, so b logs the full text only because it has
  // copies of its own.
  EXPECT_EQ(log, (std::vector<std::string>{"a1:2,'model.step'", "b1:2,'model.step'"}));
  // The caller's arguments survive both sinks, and values() holds them in the order they were
  // added.
  EXPECT_EQ(qv::bstr_to_wstring(args.values()[0].bstrVal), L"model.step");
}

TEST(ConnectionPoint, SinksLeavingOrJoiningDuringAFire) {
  auto source = ComPtr<Source>::attach(new Source);
  std::vector<std::string> log;
  auto a = ComPtr<Sink>::attach(new Sink(&log, "a"));
  auto b = ComPtr<Sink>::attach(new Sink(&log, "b"));
  auto c = ComPtr<Sink>::attach(new Sink(&log, "c"));
  auto late = ComPtr<Sink>::attach(new Sink(&log, "late"));
  ComPtr<IConnectionPoint> point = DefaultPoint(static_cast<IConnectionPointContainer*>(source.get()));
  DWORD ca = 0, cb = 0, cc = 0, clate = 0;
  ASSERT_EQ(point->Advise(a.get(), &ca), S_OK);
  ASSERT_EQ(point->Advise(b.get(), &cb), S_OK);
  ASSERT_EQ(point->Advise(c.get(), &cc), S_OK);
  // a disconnects itself and b, and connects another sink.
  a->on_invoke = [&] {
    EXPECT_EQ(point->Unadvise(ca), S_OK);
    EXPECT_EQ(point->Unadvise(cb), S_OK);
    EXPECT_EQ(point->Advise(late.get(), &clate), S_OK);
  };
  // Event 5 reaches a and c. b was disconnected before its turn, and late joined after delivery
  // had begun, so it has to wait for the next event.
  EXPECT_EQ(source->events.fire(5), 2u);
  // Now a and b are gone and late is connected, so c and late make the 2.
  EXPECT_EQ(source->events.fire(6), 2u);
  EXPECT_EQ(log, (std::vector<std::string>{"a5:", "c5:", "c6:", "late6:"}));
}

TEST(ConnectionPoint, SinkThatDropsItsLastReferenceWhileFiring) {
  auto source = ComPtr<Source>::attach(new Source);
  std::vector<std::string> log;
  Sink* sink = new Sink(&log, "s");  // the point will hold the only reference
  ComPtr<IConnectionPoint> point = DefaultPoint(static_cast<IConnectionPointContainer*>(source.get()));
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(sink, &cookie), S_OK);
  // Gives up the reference from new, leaving the one Advise added. The raw pointer stays usable
  // only while the sink is connected.
  sink->Release();
  sink->on_invoke = [&] { point->Unadvise(cookie); };  // the sink goes with this
  // The sink disconnects itself inside Invoke, so it has to be kept alive until that call returns.
  // It still counts as called, and the next event finds nobody.
  EXPECT_EQ(source->events.fire(3), 1u);
  EXPECT_EQ(source->events.fire(3), 0u);
  EXPECT_EQ(log, (std::vector<std::string>{"s3:"}));
}

TEST(ConnectionPoint, APointOutlivingItsSourceLetsItsSinksGo) {
  std::vector<std::string> log;
  auto sink = ComPtr<Sink>::attach(new Sink(&log));
  ComPtr<IConnectionPoint> point;
  {
    auto source = ComPtr<Source>::attach(new Source);
    point = DefaultPoint(static_cast<IConnectionPointContainer*>(source.get()));
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink.get(), &cookie), S_OK);
    ComPtr<IConnectionPointContainer> container;
    EXPECT_EQ(point->GetConnectionPointContainer(container.out()), S_OK);
    // Both sides are turned into the same interface before they are compared, since the interfaces
    // of one object can have different addresses.
    EXPECT_EQ(static_cast<void*>(container.get()), static_cast<void*>(static_cast<IConnectionPointContainer*>(source.get())));
  }
  // The source went at the end of the block, and its detach released the sink although the test
  // still holds the point.
  EXPECT_EQ(References(sink.get()), 1u);
  ComPtr<IConnectionPointContainer> container;
  // The point itself is still valid to call, but there is no source left to lead back to or to
  // take events from.
  EXPECT_EQ(point->GetConnectionPointContainer(container.out()), E_UNEXPECTED);
  DWORD cookie = 0;
  EXPECT_EQ(point->Advise(sink.get(), &cookie), E_UNEXPECTED);
}

}  // namespace
