/*
 * Wraps one host body and hands out its faces, copies and type through automation calls. The body
 * is either held from the start or restored from a stream on first use, and methods that need it
 * go through GetBody, so each of them may trigger that restore. For a restorable body SetBody must
 * come first and SetStoredPosition second, because SetBody forgets the position. The wrapper owns
 * references to its body, stream, interface list and face wrappers, and Clear gives them back.
 */
#include "post/tasks/CPostBody.h"

#include <string>

#include "common/runtime/prj_identity.h"
#include "platform/com/safearray.h"
#include "platform/framework/archive.h"
#include "platform/win/prompt.h"
#include "platform/win/uuid.h"
#include "post/tasks/CPostFace.h"
#include "post/tasks/HostGeometryCalls.h"

namespace {

// Seeks the stream; false when it cannot.
bool SeekTo(IStream* stream, int64_t offset, DWORD origin, uint64_t* position) {
  LARGE_INTEGER move{};
  move.QuadPart = offset;
  ULARGE_INTEGER at{};
  if (FAILED(stream->Seek(move, origin, &at))) return false;
  if (position) *position = at.QuadPart;
  return true;
}

HRESULT PutFaces(const std::vector<IPostFace*>& faces, VARIANT* out) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_DISPATCH, 0, static_cast<ULONG>(faces.size()));
  if (!array) return E_OUTOFMEMORY;
  for (LONG i = 0; i < static_cast<LONG>(faces.size()); ++i) {
    IDispatch* dispatch = nullptr;
    faces[static_cast<size_t>(i)]->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    SafeArrayPutElement(array, &i, dispatch);
    // SafeArrayPutElement takes its own reference to a dispatch element, so the one from
    // QueryInterface is dropped.
    if (dispatch) dispatch->Release();
  }
  // The earlier content is released first, so the caller must pass an initialized VARIANT. From
  // here on the variant owns the array.
  VariantClear(out);
  V_VT(out) = VT_ARRAY | VT_DISPATCH;
  V_ARRAY(out) = array;
  return S_OK;
}

}  // namespace

CPostBody* CPostBody::Create() {
  return new CPostObject<CPostBody, IPostBody>();
}

CPostBody* CPostBody::CreateFrom(IHostModelerBody* body, IStream* stream, const std::wstring& name,
                                 bool releaseBody) {
  CPostBody* wrapper = Create();
  wrapper->SetBody(body, stream);
  wrapper->m_name = name;
  // Create starts at 0 references; this is the one the caller receives.
  wrapper->AddRef();
  // SetBody has added the wrapper's own reference by now, so giving up the caller's cannot destroy
  // the body.
  if (releaseBody && body) body->Release();
  return wrapper;
}

CPostBody::CPostBody() {
  refCount = 0;
  UuidCreate(&m_id);
}

CPostBody::~CPostBody() {
  Clear();
}

HRESULT CPostBody::SetBody(IHostModelerBody* body, IStream* stream) {
  // The new objects are referenced before the old ones are released, so passing the body or stream
  // already held does not destroy it in between.
  if (body) body->AddRef();
  if (stream) stream->AddRef();
  if (m_body) m_body->Release();
  if (m_stream) m_stream->Release();
  m_body = body;
  m_stream = stream;
  m_storedPosition = 0;
  m_inStream = 0;
  return S_OK;
}

void CPostBody::SetStoredPosition(uint64_t position) {
  m_storedPosition = position;
  m_inStream = 1;
}

IHostModelerBody* CPostBody::GetBody() {
  // The stream is used only when a position was set; a wrapper with a stream but no position
  // answers null without a message.
  if (m_body || !m_stream || !m_inStream) return m_body;
  uint64_t here = 0;
  // The stream's current position is remembered and put back at the end, so a restore in the
  // middle of other reading does not disturb it.
  if (!SeekTo(m_stream, 0, STREAM_SEEK_CUR, &here)) return nullptr;
  if (SeekTo(m_stream, static_cast<int64_t>(m_storedPosition), STREAM_SEEK_SET, nullptr)) {
    IHostModeler* modeler = postgeom::HostModeler();
    postgeom::RestoreHostBody(modeler, m_stream, &m_body);
    if (modeler) modeler->Release();
  }
  if (!m_body) MessageBoxW(nullptr, L"Error cannot serialize body", PrjName(), MB_OK);
  SeekTo(m_stream, static_cast<int64_t>(here), STREAM_SEEK_SET, nullptr);
  return m_body;
}

CPostBody* CPostBody::Clone() {
  IHostModelerBody* body = GetBody();
  if (!body) return nullptr;
  IHostModelerBody* copy = nullptr;
  if (FAILED(body->Copy(&copy)) || !copy) return nullptr;
  // The reference from Copy is passed on to the new wrapper. The clone gets a fresh id from the
  // constructor and no stored position, so it relies on its live body.
  return CreateFrom(copy, m_stream, m_name, true);
}

void CPostBody::ReleaseFaces() {
  for (CPostFace* face : m_faces) face->Release();
  m_faces.clear();
}

void CPostBody::Clear() {
  if (m_body) m_body->Release();
  if (m_stream) m_stream->Release();
  // Nulling the pointers makes a second Clear harmless and lets GetBody answer null afterwards,
  // even with m_inStream still set.
  m_body = nullptr;
  m_stream = nullptr;
  for (IUnknown* item : m_interfaces)
    if (item) item->Release();
  m_interfaces.clear();
  m_firstMap.clear();
  m_secondMap.clear();
  ReleaseFaces();
}

void CPostBody::SerializeFaces(CArchive& archive) {
  if (archive.IsStoring()) {
    archive << static_cast<int32_t>(m_faces.size());
    return;  // a face wrapper's own form is empty
  }
  // Loading replaces the list; the earlier wrappers lose the list's reference first.
  ReleaseFaces();
  int32_t count = 0;
  archive >> count;
  for (int32_t i = 0; i < count; ++i) {
    CPostFace* face = CPostFace::Create();
    // A created wrapper has no reference yet; this one belongs to the list and is given back by
    // ReleaseFaces.
    face->AddRef();
    m_faces.push_back(face);
  }
}

HRESULT CPostBody::GetEntity(IDispatch** entity) {
  if (!entity) return E_POINTER;
  *entity = nullptr;
  IHostModelerBody* body = GetBody();
  // Having no body is a success here, with a null entity; GetBodyLong and GetFaces answer
  // kPostNoHostObject instead.
  if (!body) return S_OK;
  return body->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(entity));
}

HRESULT CPostBody::Clone(IPostBody** copy) {
  if (!copy) return E_POINTER;
  *copy = nullptr;
  CPostBody* wrapper = Clone();
  if (!wrapper) return S_FALSE;
  const HRESULT hr = wrapper->QueryInterface(IID_IPostBody, reinterpret_cast<void**>(copy));
  // QueryInterface gave the caller a reference of its own, so the one from Clone() is dropped; if
  // the query failed, this destroys the copy.
  wrapper->Release();
  return hr;
}

HRESULT CPostBody::GetBodyLong(LONG* value) {
  if (!value) return E_POINTER;
  IHostModelerBody* body = GetBody();
  if (!body) return kPostNoHostObject;
  return body->GetBodyType(value);
}

HRESULT CPostBody::GetFaces(VARIANT* faces) {
  if (!faces) return E_POINTER;
  IHostModelerBody* body = GetBody();
  if (!body) return kPostNoHostObject;
  IHostFaceEnum* list = nullptr;
  HRESULT hr = body->EnumFaces(&list);
  if (FAILED(hr) || !list) return FAILED(hr) ? hr : E_FAIL;
  std::vector<IPostFace*> wrappers;
  for (;;) {
    IHostModelerFace* face = nullptr;
    ULONG fetched = 0;
    hr = list->Next(1, &face, &fetched);
    if (hr != S_OK || fetched != 1 || !face) break;
    CPostFace* wrapper = CPostFace::Create();
    // With no owner and number 0 the wrapper simply holds this face and never looks it up again.
    wrapper->SetFace(face, nullptr, 0);
    IPostFace* held = nullptr;
    // This query gives the new wrapper its first reference, which is kept in the list until the
    // array has taken its own.
    wrapper->QueryInterface(IID_IPostFace, reinterpret_cast<void**>(&held));
    wrappers.push_back(held);
    face->Release();
  }
  // For a body without faces the variant is left untouched and the enumerator's last answer is
  // returned.
  if (!wrappers.empty()) hr = PutFaces(wrappers, faces);
  for (IPostFace* wrapper : wrappers) wrapper->Release();
  list->Release();
  return hr;
}

HRESULT CPostBody::SetId(BSTR id) {
  const std::u16string text = id ? std::u16string(id) : std::u16string();
  // Each 16-bit unit is widened separately, so this also works where wchar_t is wider than the
  // BSTR's characters.
  const std::wstring wide(text.begin(), text.end());
  UuidFromStringW(wide.c_str(), &m_id);
  return S_OK;
}
