// The body wrapper of the host-geometry automation interfaces: one host
// body, held live or as a position in a stream from which it is restored on
// first use, with its persistent list of face wrappers.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "hostapi/IHostModeler.h"
#include "platform/com/stream.h"
#include "post/plots/post_automation.h"
#include "postapi/IPostBody.h"

class CArchive;
class CPostFace;

class CPostBody : public CPostDispatch<IPostBody>, public CPostCounted {
 public:
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IPostBody, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
      {&IID_IPostEntity, PostPart::Main},
  };

  // A new wrapper with a reference count of 0 (the first QueryInterface
  // gives it its first reference).
  static CPostBody* Create();
  // A new wrapper holding `body` and `stream` (either may be null) and the
  // name, with one reference for the caller. With `releaseBody` the
  // caller's reference to `body` is released.
  static CPostBody* CreateFrom(IHostModelerBody* body, IStream* stream, const std::wstring& name, bool releaseBody);

  CPostBody(const CPostBody&) = delete;
  CPostBody& operator=(const CPostBody&) = delete;

  // Holds `body` and `stream` in place of the earlier ones; the stored
  // position is forgotten. S_OK.
  HRESULT SetBody(IHostModelerBody* body, IStream* stream);
  // The body lies in the held stream at `position` (from the start).
  void SetStoredPosition(uint64_t position);
  // The body, restored from the stream when none is held (the message box
  // "Error cannot serialize body" when that fails; tried again next time).
  // Borrowed: no reference for the caller. Null when there is none.
  IHostModelerBody* GetBody();
  // A wrapper around a copy of the body (host body method 37) with the same
  // stream and name, one reference for the caller; null when there is no
  // body or no copy.
  CPostBody* Clone();
  // Releases the body, the stream, the interface list and the face
  // wrappers and empties the maps.
  void Clear();
  // The persistent face list: a 32-bit count, then each face wrapper's own
  // form (which is empty). Loading makes that many unbound face wrappers.
  void SerializeFaces(CArchive& archive);
  const std::vector<CPostFace*>& Faces() const { return m_faces; }

  const GUID& Id() const { return m_id; }
  const std::wstring& Name() const { return m_name; }

  // --- IPostBody ---
  HRESULT GetEntity(IDispatch** entity) override;
  HRESULT Clone(IPostBody** copy) override;
  HRESULT GetBodyLong(LONG* value) override;
  HRESULT GetFaces(VARIANT* faces) override;
  HRESULT SetId(BSTR id) override;

 protected:
  CPostBody();
  ~CPostBody() override;

 private:
  void ReleaseFaces();

  std::vector<CPostFace*> m_faces;
  IHostModelerBody* m_body = nullptr;
  GUID m_id{};
  GUID m_secondId{};
  std::wstring m_name;
  std::wstring m_secondName;
  std::map<std::wstring, std::wstring> m_firstMap;
  std::map<std::wstring, std::wstring> m_secondMap;
  std::wstring m_thirdName;
  std::vector<IUnknown*> m_interfaces;
  std::array<double, 12> m_values{};
  IStream* m_stream = nullptr;
  uint64_t m_storedPosition = 0;
  int32_t m_inStream = 0;
};
