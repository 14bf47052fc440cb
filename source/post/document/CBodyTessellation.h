// The triangles of one host body as the post document hands them out
// (IPostDoc slot 7): the holder owns the vertex records (three 32-bit
// floats each, three records a triangle) until it is released and hands
// them out by copy.
#pragma once

#include <cstdint>

#include "platform/com/comobj.h"
#include "platform/com/unknwn.h"

// {81132240-B5A5-4F9D-88E9-B21E23EC5F81}
inline constexpr IID IID_IBodyTessellation = {0x81132240, 0xB5A5, 0x4F9D,
                                              {0x88, 0xE9, 0xB2, 0x1E, 0x23, 0xEC, 0x5F, 0x81}};

// One vertex record: x, y, z.
struct SVertexRecord {
  float x, y, z;
};
static_assert(sizeof(SVertexRecord) == 12);

struct IBodyTessellation : IUnknown {
  // The record count into *count and, when there are records, a copy of
  // them into `records` (room for *count records) with S_OK; S_FALSE with
  // nothing copied when there are none. E_POINTER for a null argument.
  virtual HRESULT GetPoints(LONG* count, SVertexRecord* records) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IBodyTessellation> = IID_IBodyTessellation;

class CBodyTessellation : public IBodyTessellation {
 public:
  CBodyTessellation() = default;
  CBodyTessellation(const CBodyTessellation&) = delete;
  CBodyTessellation& operator=(const CBodyTessellation&) = delete;

  // Takes over both buffers (tracked allocator), freeing earlier ones.
  void Set(int32_t count, SVertexRecord* records, void* extra);
  // Frees the buffers and clears the pointers.
  void Free();
  int32_t GetCount() const { return m_count; }

  HRESULT GetPoints(LONG* count, SVertexRecord* records) override;

 protected:
  virtual ~CBodyTessellation() { Free(); }

  int32_t m_refCount = 0;

 private:
  int32_t m_count = 0;
  SVertexRecord* m_records = nullptr;
  void* m_extra = nullptr;
};

// The automation object over the holder: its own reference count (one
// reference after creation).
class CBodyTessellationObject final : public CBodyTessellation {
 public:
  static CBodyTessellationObject* Create();

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

 private:
  CBodyTessellationObject() { m_refCount = 1; }
  ~CBodyTessellationObject() override = default;
};
