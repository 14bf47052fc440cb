// The automation objects of the post-processor: every post feature and
// every small object a feature hands out (reference items, variant
// arrays, export options, image settings) is put together the same way.
//
// - IDispatch of each interface part answers from the registered post type
//   library: one type-information holder per interface, loaded on first
//   use under one module lock, kept until the module unloads, and tried
//   again after a failed load (CPostDispatch<I>).
// - QueryInterface searches a fixed table per class: {IID, part}, the first
//   entry's part is the identity (PostQueryInterface).
// - One reference count per object, whatever pointer it is called through
//   (CPostCounted). The object is destroyed with its count held at 1, so
//   that counting calls made by destructors cannot destroy it twice.
// - The module counts its live objects (PostObjectCount).
//
// A class becomes a final object by CPostObject<T, Main> (small objects)
// or CPostFinal<T, Main> (post features, which add CreateCopy and the
// identity): T lists its interfaces in `kInterfaceTable` and answers the
// parts other than Main and the primary feature part with
// `IUnknown* OtherPartPointer(PostPart)` (plane and point parts).
#pragma once

#include <cstdint>
#include <exception>
#include <span>
#include <type_traits>

#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"

struct ITypeInfo;

// A failed COM call that the caller cannot answer with an HRESULT of its
// own (the framework's COM error exception).
class CPostComError : public std::exception {
 public:
  explicit CPostComError(HRESULT hr) : m_hr(hr) {}
  const char* what() const noexcept override { return "COM call failed"; }
  HRESULT Error() const { return m_hr; }

 private:
  HRESULT m_hr;
};

// --- the module's object count ---
// Live automation objects of the module; changed with interlocked operations.
long PostObjectCount();
void PostObjectCreated();
void PostObjectDestroyed();

// --- type information ---
// The type information of one interface of the post type library.
class CPostTypeInfoHolder {
 public:
  explicit CPostTypeInfoHolder(const IID& iid);
  CPostTypeInfoHolder(const CPostTypeInfoHolder&) = delete;
  CPostTypeInfoHolder& operator=(const CPostTypeInfoHolder&) = delete;
  ~CPostTypeInfoHolder();

  // Loads the information once (under the module lock) in `locale`; S_OK
  // when loaded, else the HRESULT of the step that failed (E_FAIL when
  // that step gave none). A failed load leaves the holder empty.
  HRESULT Load(LCID locale);
  // The loaded information with a reference added; E_POINTER for a null
  // `out`; null and the load's HRESULT when it cannot be loaded.
  HRESULT GetTypeInfo(LCID locale, ITypeInfo** out);
  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, LCID locale, DISPID* ids);
  HRESULT Invoke(void* instance, DISPID id, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* bad_argument);
  bool IsLoaded() const;
  // Drops the information (module unload).
  void Clear();

 private:
  const IID& m_iid;
  ITypeInfo* m_info = nullptr;
};

// The holder of interface I, shared by every object that exposes it.
template <class I>
CPostTypeInfoHolder& PostTypeInfoOf() {
  static CPostTypeInfoHolder holder(qv::InterfaceId<I>);
  return holder;
}

// Releases the type information of every holder; the module calls it as it
// unloads (and a later dispatch call loads the information again).
void ReleasePostTypeInfo();

// IDispatch of one interface part, through the holder of I (the part's
// most derived interface). Invoke passes the part's own pointer.
template <class I>
class CPostDispatch : public I {
 public:
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID locale, ITypeInfo** info) override {
    return PostTypeInfoOf<I>().GetTypeInfo(locale, info);
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override {
    return PostTypeInfoOf<I>().GetIDsOfNames(names, count, locale, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* bad_argument) override {
    return PostTypeInfoOf<I>().Invoke(static_cast<I*>(this), id, locale, flags, params, result, exception,
                                      bad_argument);
  }

 protected:
  CPostDispatch() = default;
  ~CPostDispatch() override = default;
};

// --- interface tables ---
enum class PostPart : uint8_t {
  Main,     // the main interface: the identity of the object
  Primary,  // the feature's IQVPostFeature part
  Plane,    // IQVPostPlanePlot of plane plots
  Point,    // IQVPostPointPlot of point plots
  Other,    // any further part of a class
};

struct PostInterfaceEntry {
  const IID* iid;
  PostPart part;
};

// QueryInterface over a class's table: E_POINTER for a null `out`, which is
// cleared first; IUnknown is the first entry's part, any other IID the
// first entry that matches; the pointer handed out gets one reference.
template <class Resolve>
HRESULT PostQueryInterface(std::span<const PostInterfaceEntry> table, Resolve&& part_pointer, REFIID iid,
                           void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const PostInterfaceEntry* hit = nullptr;
  if (iid == IID_IUnknown) {
    if (!table.empty()) hit = &table.front();
  } else {
    for (const PostInterfaceEntry& entry : table)
      if (*entry.iid == iid) {
        hit = &entry;
        break;
      }
  }
  IUnknown* pointer = hit ? part_pointer(hit->part) : nullptr;
  if (!pointer) return E_NOINTERFACE;
  pointer->AddRef();
  *out = pointer;
  return S_OK;
}

// --- the one reference count ---
// Counts of the host thread: plain arithmetic, no locking.
struct CPostCounted {
  ULONG refCount = 1;

  ULONG AddRefCount() { return ++refCount; }
  // Lowers the count and gives the new one in *left; true when the object
  // must now be destroyed (never while it is being destroyed, when the
  // count is held at 1 and a release inside a destructor only lowers it).
  bool ReleaseCount(ULONG* left) {
    if (refCount > 0) --refCount;
    *left = refCount;
    if (refCount != 0 || m_destroying) return false;
    m_destroying = true;
    return true;
  }
  // Called by the final object's destructor: the count stays at 1 while
  // the destructors run.
  void HoldForDestruction() {
    refCount = 1;
    m_destroying = true;
  }

 private:
  bool m_destroying = false;
};

// Completes class T into an automation object: the module count, the
// destruction rule, QueryInterface over T::kInterfaceTable, AddRef and
// Release on T's one count for every part. Main is the interface of the
// object's main part (its identity).
template <class T, class Main>
class CPostObject : public T {
 public:
  CPostObject() { PostObjectCreated(); }
  ~CPostObject() override {
    this->HoldForDestruction();
    PostObjectDestroyed();
  }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    return PostQueryInterface(std::span<const PostInterfaceEntry>(T::kInterfaceTable),
                              [this](PostPart part) { return PartPointer(part); }, iid, out);
  }
  ULONG AddRef() override { return this->AddRefCount(); }
  ULONG Release() override {
    ULONG left = 0;
    if (this->ReleaseCount(&left)) delete this;
    return left;
  }

 protected:
  IUnknown* PartPointer(PostPart part) {
    if (part == PostPart::Main) return static_cast<Main*>(this);
    if constexpr (requires(T& t) { t.PrimaryPartPointer(); }) {
      if (part == PostPart::Primary) return this->PrimaryPartPointer();
    }
    if constexpr (requires(T& t, PostPart p) { t.OtherPartPointer(p); }) return this->OtherPartPointer(part);
    return nullptr;
  }
};

// A post feature class T (derived from CQVPostPlot and its main interface
// Main) completed into its final object.
template <class T, class Main>
class CPostFinal final : public CPostObject<T, Main> {
 public:
  IUnknown* GetMainUnknown() override { return static_cast<Main*>(this); }
  // A new final object of this class with one reference, assigned from this.
  T* CreateCopy() const override {
    auto* copy = new CPostFinal();
    try {
      static_cast<T&>(*copy) = static_cast<const T&>(*this);
    } catch (...) {
      copy->Release();  // an assignment that throws leaves no object behind
      throw;
    }
    return copy;
  }
};

// A new final object of feature class T (T::MainInterface names its main
// interface) with one reference, held by the caller.
template <class T>
T* CreatePostFeature() {
  return new CPostFinal<T, typename T::MainInterface>();
}
