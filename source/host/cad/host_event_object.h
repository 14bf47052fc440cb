// The common base of the stand-in host's automation objects: IDispatch
// without type information (the post-processor calls them through their
// C++ interfaces), and an event source that sinks find through
// IProvideClassInfo2 and IConnectionPointContainer.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/connection_point.h"
#include "platform/win/wtext.h"

namespace qv::host {

// The host keeps its texts in UTF-8; BSTRs cross its interfaces.
inline BSTR new_bstr(const std::string& utf8) { return qv::bstr_from_wstring(qv::from_utf8(utf8)); }
inline std::string utf8_of(BSTR text) { return qv::to_utf8(qv::bstr_to_wstring(text)); }

template <class I>
class HostEventObject : public ComObject<I, IProvideClassInfo2, IConnectionPointContainer> {
 public:
  // The first event IID is the object's default outgoing interface; an
  // object without events passes none.
  explicit HostEventObject(std::initializer_list<IID> event_iids = {})
      : events_(static_cast<IConnectionPointContainer*>(this), event_iids) {}

  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

  HRESULT GetClassInfo(ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetGUID(DWORD kind, GUID* guid) override { return events_.GetGUID(kind, guid); }

  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
    return events_.FindConnectionPoint(iid, point);
  }

  qv::EventSource& events() { return events_; }
  size_t sink_count() const { return events_.sink_count(); }

 protected:
  ~HostEventObject() override { events_.detach(); }

  void* find_extra_interface(REFIID iid) override {
    if (iid == IID_IProvideClassInfo) return static_cast<IProvideClassInfo*>(static_cast<IProvideClassInfo2*>(this));
    return nullptr;
  }

 private:
  qv::EventSource events_;
};

}  // namespace qv::host
