// Reference counting and QueryInterface for the host's COM-style objects,
// and a small owning pointer for interfaces.
#pragma once

#include <atomic>
#include <utility>

#include "platform/com/unknwn.h"

namespace qvhost {

// Implements IUnknown for a class that exposes one interface `I` with the
// identifier `Iid`. Objects start with one reference, held by their creator.
template <class I, const IID& Iid>
class CComObject : public I {
 public:
  CComObject() = default;
  CComObject(const CComObject&) = delete;
  CComObject& operator=(const CComObject&) = delete;

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == Iid) {
      *object = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ~CComObject() override = default;

 private:
  std::atomic<ULONG> m_refs{1};
};

// Owns one reference to an interface.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over a reference the caller already holds.
  explicit ComPtr(T* p) : m_p(p) {}
  ComPtr(const ComPtr& o) : m_p(o.m_p) {
    if (m_p) m_p->AddRef();
  }
  ComPtr(ComPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
  ComPtr& operator=(ComPtr o) {
    std::swap(m_p, o.m_p);
    return *this;
  }
  ~ComPtr() {
    if (m_p) m_p->Release();
  }
  T* get() const { return m_p; }
  T* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  // Address for an out parameter; drops the current reference first.
  T** put() {
    if (m_p) m_p->Release();
    m_p = nullptr;
    return &m_p;
  }
  // Hands the reference to the caller.
  T* detach() { return std::exchange(m_p, nullptr); }

 private:
  T* m_p = nullptr;
};

}  // namespace qvhost
