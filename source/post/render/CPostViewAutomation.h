// CPostViewAutomation: the view automation object the post document hands
// to automation clients. SetStandardView turns the document's active host
// view to one of three standard orientations and zooms it to fit the
// model; as an event source it raises PointPicked (dispatch id 1, three
// VT_R8: x, y, z) with the model point under the mouse when the user
// clicks in a view of the document.
#pragma once

#include "platform/com/comobj.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch.h"

class CDoc;

// {4B4A0323-48B5-48CE-A320-CEFECBA20066}
inline constexpr IID IID_IPostViewAutomation = {0x4B4A0323, 0x48B5, 0x48CE,
                                                {0xA3, 0x20, 0xCE, 0xFE, 0xCB, 0xA2, 0x00, 0x66}};
// {6E1F3A52-8C0D-4B7E-9A41-3D5C7B2E9F10}: the outgoing dispinterface of
// PointPicked (an identifier of this build; no type library names it).
inline constexpr IID DIID_DPostViewEvents = {0x6E1F3A52, 0x8C0D, 0x4B7E,
                                             {0x9A, 0x41, 0x3D, 0x5C, 0x7B, 0x2E, 0x9F, 0x10}};
inline constexpr DISPID kDispidPointPicked = 1;

struct IPostViewAutomation : IDispatch {
  // 0 looks along +z with y up, 1 along +x with z up, 2 along +y with x
  // up; E_INVALIDARG for any other code (the view untouched), E_POINTER
  // when the host view has no transform. A view already in the
  // orientation is left as it is (its zoom and pan too).
  virtual HRESULT SetStandardView(LONG code) = 0;  // 7
};

template <>
inline constexpr const IID& qv::InterfaceId<IPostViewAutomation> = IID_IPostViewAutomation;

class CPostViewAutomation final
    : public qv::ComObject<IPostViewAutomation, IProvideClassInfo2, IConnectionPointContainer> {
 public:
  // A new object of `doc` with one reference; the document remembers it as
  // the one it handed out last.
  static CPostViewAutomation* Create(CDoc* doc);

  HRESULT SetStandardView(LONG code) override;
  // The model point under window pixel (x, y) of the document's active
  // model view to every connected sink; nothing without a model view.
  void FirePointPicked(int x, int y);
  // The document goes first: the object then answers without it.
  void ForgetDocument() { m_doc = nullptr; }
  size_t GetSinkCount() const { return m_events.sink_count(); }

  // IDispatch: no type information; SetStandardView by name and id 1.
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* bad_argument) override;
  // IProvideClassInfo2, IConnectionPointContainer
  HRESULT GetClassInfo(ITypeInfo** info) override;
  HRESULT GetGUID(DWORD kind, GUID* guid) override;
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

 protected:
  ~CPostViewAutomation() override;
  void* find_extra_interface(REFIID iid) override;

 private:
  explicit CPostViewAutomation(CDoc* doc);

  CDoc* m_doc;
  qv::EventSource m_events;
};

// The frame of standard view `code` 0 to 2: the view direction z, the up
// direction y and x = y × z; false for another code.
bool StandardViewFrame(int code, double x[3], double y[3], double z[3]);
// The zoom that fits a w × h extent into a vw × vh viewport at 90 %, by
// the limiting side; a side of 0 uses the other one, and 0 when both are 0
// (the scale is then kept).
double StandardViewZoom(double w, double h, double vw, double vh);
