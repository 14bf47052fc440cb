// Helpers for implementing and holding COM-style objects.
//
// ComObject<I1, I2, ...> gives a class the reference count and the
// QueryInterface of IUnknown for the interfaces it lists; each interface
// names its IID with a trait (qv::InterfaceId<I>). An object is created
// with one reference and deletes itself when the last one goes.
#pragma once

#include <atomic>
#include <type_traits>
#include <utility>

#include "platform/com/dispatch.h"
#include "platform/com/unknwn.h"

namespace qv {

// The IID of an interface type. Specialise it next to each interface:
//   template <> inline constexpr const IID& InterfaceId<IMonitor> = IID_IMonitor;
template <class I>
inline constexpr const IID& InterfaceId = I::interface_id_is_not_declared;

template <>
inline constexpr const IID& InterfaceId<IUnknown> = IID_IUnknown;
template <>
inline constexpr const IID& InterfaceId<IDispatch> = IID_IDispatch;

template <class First, class... Rest>
class ComObject : public First, public Rest... {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = find_interface(iid);
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~ComObject() = default;

  // Further interfaces reachable from this object (IDispatch through a
  // listed dual interface, ...). Return the pointer without AddRef.
  virtual void* find_extra_interface(REFIID) { return nullptr; }

 private:
  void* find_interface(REFIID iid) {
    if (iid == IID_IUnknown) return static_cast<IUnknown*>(static_cast<First*>(this));
    // An object whose first interface is dual answers IDispatch through it.
    if constexpr (std::is_base_of_v<IDispatch, First>) {
      if (iid == IID_IDispatch) return static_cast<IDispatch*>(static_cast<First*>(this));
    }
    void* found = match<First>(iid);
    ((found = found ? found : match<Rest>(iid)), ...);
    // A first interface may carry parts of its own (a table-driven
    // dispatch answers its signatures).
    if constexpr (requires(First& f) { f.dual_interface(iid); }) {
      if (!found) found = static_cast<First*>(this)->dual_interface(iid);
    }
    return found ? found : find_extra_interface(iid);
  }
  template <class I>
  void* match(REFIID iid) {
    return iid == InterfaceId<I> ? static_cast<I*>(this) : nullptr;
  }

  std::atomic<ULONG> references_{1};
};

// Holds one reference to an interface and releases it on scope exit.
template <class I>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over a reference the caller already owns.
  static ComPtr attach(I* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  // Adds a reference of its own.
  static ComPtr share(I* p) {
    if (p) p->AddRef();
    return attach(p);
  }
  ComPtr(const ComPtr& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { reset(); }

  I* get() const { return p_; }
  I* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  I** out() {
    reset();
    return &p_;
  }
  I* detach() { return std::exchange(p_, nullptr); }
  void reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  // QueryInterface for another interface; empty when not supported.
  template <class J>
  ComPtr<J> as() const {
    ComPtr<J> out;
    if (p_) p_->QueryInterface(InterfaceId<J>, reinterpret_cast<void**>(out.out()));
    return out;
  }

 private:
  I* p_ = nullptr;
};

}  // namespace qv
