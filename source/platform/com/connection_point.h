// Connection points: how an object with outgoing (event) interfaces lets
// sinks connect, and how it fires an event to every connected sink.
//
// An event source keeps one ConnectionPoint per outgoing dispinterface.
// A sink finds the default one through IProvideClassInfo2 (GetGUID with
// GUIDKIND_DEFAULT_SOURCE_DISP_IID) and IConnectionPointContainer, then
// Advises it and keeps the cookie. The source fires a DISPID with its
// arguments in their natural order; every sink gets IDispatch::Invoke with
// the arguments reversed, as COM passes them.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"

inline constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200u);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = static_cast<HRESULT>(0x80040201u);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = static_cast<HRESULT>(0x80040202u);

// Enumerators of connection points are not served (E_NOTIMPL); that type
// stays opaque. A point's connections are enumerated.
struct IEnumConnectionPoints;

// One connection: the sink (one reference for the enumerator's caller) and
// its cookie.
struct CONNECTDATA {
  IUnknown* pUnk;
  DWORD dwCookie;
};

// {B196B287-BAB4-101A-B69C-00AA00341D07}
inline constexpr IID IID_IEnumConnections = {0xB196B287, 0xBAB4, 0x101A,
                                             {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

// The connections of a point as they were when it was asked.
struct IEnumConnections : IUnknown {
  // Up to `count` connections; S_FALSE when fewer were left.
  virtual HRESULT Next(ULONG count, CONNECTDATA* connections, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnections** copy) = 0;
};

struct IConnectionPointContainer;

// {B196B286-BAB4-101A-B69C-00AA00341D07}
inline constexpr IID IID_IConnectionPoint = {0xB196B286, 0xBAB4, 0x101A,
                                             {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
// {B196B284-BAB4-101A-B69C-00AA00341D07}
inline constexpr IID IID_IConnectionPointContainer = {0xB196B284, 0xBAB4, 0x101A,
                                                      {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
// {B196B283-BAB4-101A-B69C-00AA00341D07}
inline constexpr IID IID_IProvideClassInfo = {0xB196B283, 0xBAB4, 0x101A,
                                              {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
// {A6BC3AC0-DBAA-11CE-9DE3-00AA004BB851}
inline constexpr IID IID_IProvideClassInfo2 = {0xA6BC3AC0, 0xDBAA, 0x11CE,
                                               {0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};

struct IConnectionPoint : IUnknown {
  virtual HRESULT GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  // Connects `sink` (queried for the outgoing interface); the cookie
  // disconnects it again. Cookies are never 0 and never reused.
  virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
  // CONNECT_E_NOCONNECTION for a cookie that is not connected.
  virtual HRESULT Unadvise(DWORD cookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections** connections) = 0;
};

struct IConnectionPointContainer : IUnknown {
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
  // CONNECT_E_NOCONNECTION when the object has no such outgoing interface.
  virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;
};

struct IProvideClassInfo : IUnknown {
  virtual HRESULT GetClassInfo(ITypeInfo** info) = 0;
};

inline constexpr DWORD GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;

struct IProvideClassInfo2 : IProvideClassInfo {
  // GUIDKIND_DEFAULT_SOURCE_DISP_IID: the object's default outgoing
  // dispinterface; E_INVALIDARG for any other kind.
  virtual HRESULT GetGUID(DWORD kind, GUID* guid) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IConnectionPoint> = IID_IConnectionPoint;
template <>
inline constexpr const IID& qv::InterfaceId<IEnumConnections> = IID_IEnumConnections;
template <>
inline constexpr const IID& qv::InterfaceId<IConnectionPointContainer> = IID_IConnectionPointContainer;
template <>
inline constexpr const IID& qv::InterfaceId<IProvideClassInfo2> = IID_IProvideClassInfo2;

namespace qv {

// One outgoing interface of an object and its connected sinks. The
// container (the source object) owns it through a reference; sinks may keep
// their own references after the source is gone, when the point answers
// E_UNEXPECTED for its container and fires nothing.
class EventArgs;

class ConnectionPoint final : public ComObject<IConnectionPoint> {
 public:
  ConnectionPoint(REFIID event_iid, IConnectionPointContainer* container);

  HRESULT GetConnectionInterface(IID* iid) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT Unadvise(DWORD cookie) override;
  HRESULT EnumConnections(IEnumConnections** connections) override;

  const IID& event_iid() const { return event_iid_; }
  size_t sink_count() const { return sinks_.size(); }
  // Called by the source when it ends: the point forgets its container and
  // lets its sinks go.
  void detach_container();

  // Fires `id` with the arguments in natural order (first argument first)
  // to every sink connected when the fire starts. A sink that is
  // disconnected during the fire (by itself or another) is not called
  // after that; a sink connected during the fire waits for the next one.
  // Each Invoke gets its own copy of the arguments. Answers the number of
  // sinks called.
  size_t fire(DISPID id, const EventArgs& args);

 private:
  struct Sink {
    DWORD cookie;
    ComPtr<IDispatch> dispatch;
  };
  bool connected(DWORD cookie) const;

  IID event_iid_;
  IConnectionPointContainer* container_;  // not held: it holds this point
  std::vector<Sink> sinks_;
  DWORD next_cookie_ = 1;
};

// The event side of a source object: its connection points (the first is
// the default outgoing interface) and the answers of IProvideClassInfo2
// and IConnectionPointContainer, which the object forwards here. The
// owner calls detach() when it is destroyed.
class EventSource {
 public:
  // `container` is the owning object's own IConnectionPointContainer.
  EventSource(IConnectionPointContainer* container, std::initializer_list<IID> event_iids);
  ~EventSource();
  EventSource(const EventSource&) = delete;
  EventSource& operator=(const EventSource&) = delete;

  HRESULT GetGUID(DWORD kind, GUID* guid) const;
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) const;

  // Fires on the default outgoing interface (or the one named).
  size_t fire(DISPID id);
  size_t fire(DISPID id, const EventArgs& args);
  size_t fire_on(REFIID iid, DISPID id, const EventArgs& args);
  size_t sink_count() const;
  void detach();

 private:
  std::vector<ComPtr<ConnectionPoint>> points_;
};

// The arguments of one event, in natural order; owns the BSTRs and the
// interface references it holds and frees them when it goes.
class EventArgs {
 public:
  EventArgs() = default;
  EventArgs(const EventArgs&) = delete;
  EventArgs& operator=(const EventArgs&) = delete;
  ~EventArgs();

  EventArgs& add_long(LONG value);
  EventArgs& add_double(double value);  // VT_R8
  EventArgs& add_bstr(std::wstring_view text);
  EventArgs& add_dispatch(IDispatch* object);  // a reference of its own
  // A variant passed by reference (VT_BYREF | VT_VARIANT); borrowed.
  EventArgs& add_variant_byref(VARIANT* value);
  const std::vector<VARIANT>& values() const { return values_; }

 private:
  std::vector<VARIANT> values_;
};

}  // namespace qv
