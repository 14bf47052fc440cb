// Geometry references of the post features. A reference names a piece of
// the host model (a face, a reference plane, a sketch entity, a body, a
// component) by a persistent key, so that it survives saving and reopening;
// while the document is open the reference list resolves the key to a live
// host interface (bound) and releases it again (unbound).
//
// CRefItem is the plain reference, CRefItemEx a reference that also carries
// a working plane for the features that cut or sample the model along it.
// Both are small reference-counted automation objects (IQVRefItem; the
// plane interface IQVRefItemEx), completed by CPostObject and made with one
// reference by CreateObject.
#pragma once

#include <cstdint>
#include <string>

#include "platform/framework/archive.h"
#include "post/plots/post_automation.h"
#include "postapi/IQVRefItem.h"
#include "postapi/IQVRefItemEx.h"

struct TSketchData;
struct TSurfaceData;
struct TCutPlaneData;

// Reference type codes (refType) and how the reference list binds each.
enum qvRefType : int32_t {
  qvRefPlane = 0,        // a host reference plane: key lookup
  qvRefFace = 1,         // a face ("%s<%d>%s"): key lookup, else the host's lookup of the key text
  qvRefEntity9 = 2,      // a host reference entity of host type 9: key lookup
  qvRefEntity26 = 3,     // a host reference entity of host type 26: key lookup
  qvRefSolidBody = 4,    // a solid body: host selection by name as "SOLIDBODY"
  qvRefPlanarFace = 5,   // a planar face used as a plane: key lookup
  qvRefEntity27 = 6,     // a host reference entity of host type 27: key lookup
  qvRefScreenPlane = 7,  // a plane defined on screen: never bound
  qvRefComponent = 8,    // a component: host selection by name as "COMPONENT"
  qvRefEntity = 9,       // a selected host reference entity of any type: key lookup
};

// The schema number every reference stream begins with.
inline constexpr uint32_t kRefItemSchema = 302;

class CRefItem : public CPostDispatch<IQVRefItem>, public CPostCounted {
 public:
  // IQVRefItem, IDispatch and IUnknown on the one pointer.
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IQVRefItem, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
  };

  // A new reference with one reference count (the caller's).
  static CRefItem* CreateObject();

  CRefItem(const CRefItem&) = delete;

  // --- IUnknown: QueryInterface is the final object's. The count's
  // calls are answered here too, so that those made while the destructor
  // runs (by a bound entity's release) act on the held count. ---
  ULONG AddRef() override { return AddRefCount(); }
  ULONG Release() override;
  // --- IQVRefItem ---
  HRESULT GetDisplayName(BSTR* name) override;  // slot 7
  HRESULT GetRefType(LONG* type) override;      // slot 8
  // Slot 9: the destructor; it releases the bound entity.
  ~CRefItem() override;
  // Stores or loads the reference: schema 302, entityKey, number,
  // displayName, refType, tag. Loading ignores the schema number and
  // leaves the reference unbound.
  virtual void Serialize(CArchive& ar);  // slot 10
  // The key that finds the entity again, a new BSTR; E_POINTER for null.
  virtual HRESULT GetEntityKey(BSTR* key);  // slot 11

  // Copies number, displayName, entityKey, refType and tag, and the
  // binding with a reference of its own; self-assignment does nothing.
  CRefItem& operator=(const CRefItem& source);

  // Conversions from the stored records of the record format. A sketch
  // reference is type 3 when its flag is 1, else 2 (the caller then puts
  // the record's map key into entityKey); a face reference is type 1; the
  // type of a plane reference is the converting feature's to set.
  void AssignFromRecord(const TSketchData& record);
  void AssignFromRecord(const TSurfaceData& record);
  virtual void AssignFromRecord(const TCutPlaneData& record);

  // The reference type of a host reference entity by its host type code:
  // 9, 26 and 27 give 2, 3 and 6 (true); any other code has no type of its
  // own here (false, *type untouched).
  static bool RefTypeOfHostType(int32_t hostType, int32_t* type);

  bool IsBound() const { return boundEntity != nullptr; }
  // Makes `entity` the bound entity, taking over one reference of the
  // caller's; the entity bound before is released.
  void SetBoundEntity(IUnknown* entity);
  // Releases the bound entity; the reference stays, unbound.
  void Unbind();

  // refCount (CPostCounted) comes first: 1 after construction.
  int32_t number = 0;        // the entity within its kind (a face's number)
  std::wstring displayName;  // shown to the user
  std::wstring entityKey;    // the persistent key (a UUID text, or a body's or component's name)
  int32_t refType = 0;       // qvRefType; every creator sets it
  int32_t tag = 0;           // kept with the reference (the stale mark of the selection update)
  IUnknown* boundEntity = nullptr;  // the resolved host entity, one reference; null while unbound

 protected:
  CRefItem() = default;
};

// A reference with a working plane. Its plane interface is its identity:
// IQVRefItemEx, IQVRefItem and IUnknown are answered there, and IDispatch
// is not answered at all.
class CRefItemEx : public CRefItem, public CPostDispatch<IQVRefItemEx> {
 public:
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IQVRefItemEx, PostPart::Main},
      {&IID_IQVRefItem, PostPart::Main},
  };

  // A new reference with one reference count (the caller's).
  static CRefItemEx* CreateObject();

  // --- the count and IQVRefItem on both parts ---
  ULONG AddRef() override { return CRefItem::AddRef(); }
  ULONG Release() override { return CRefItem::Release(); }
  HRESULT GetDisplayName(BSTR* name) override;
  HRESULT GetRefType(LONG* type) override;
  // --- IQVRefItemEx ---
  HRESULT GetOffset(double* value) override;
  HRESULT PutOffset(double value) override;
  HRESULT GetOffsetRange(double* minimum, double* maximum) override;
  HRESULT IntersectSegment(const double* a, const double* b, double* point, int16_t* hit) override;
  HRESULT GetScale(double* value) override;
  HRESULT PutScale(double value) override;

  // Stores or loads: schema 302, scale, normal, origin, offset, offsetMax,
  // offsetMin, axis (thirteen doubles), then the plain reference's stream.
  void Serialize(CArchive& ar) override;
  // The plain reference's fields and binding, then the plane.
  CRefItemEx& operator=(const CRefItemEx& source);
  // The plain fields, then the three points and four doubles of the plane.
  void AssignFromRecord(const TCutPlaneData& record) override;
  using CRefItem::AssignFromRecord;

  IQVRefItemEx* GetPlaneInterface() { return this; }

  double origin[3] = {0, 0, 0};
  double normal[3] = {0, 0, 0};
  double axis[3] = {0, 0, 0};  // in-plane direction
  double offset = 0.0;         // along the unit normal, in units of `scale`
  double scale = 1.0;
  double offsetMin = 0.0;
  double offsetMax = 0.0;

 protected:
  CRefItemEx() = default;
  ~CRefItemEx() override = default;
};
