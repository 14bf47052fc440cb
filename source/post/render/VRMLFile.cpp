/*
 * Collects scene text in a memory buffer, hands it on in large pieces to a file that appears at
 * its target only on commit, and packs plain arrays into VARIANT safe arrays. The Put calls append
 * to the buffer and Flush empties it into the file; Close flushes, then commits, while Discard
 * drops both. Whether destruction closes or discards depends on the count of exceptions in flight
 * taken at opening. The array conversions are independent of the file object and hand the new
 * array over to the caller's variant.
 */
#include "post/render/VRMLFile.h"

#include <charconv>
#include <cstring>
#include <exception>

#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/win/wtext.h"

namespace {

// Text is gathered and handed to the file in pieces of about this size.
constexpr size_t kFlushSize = 1 << 16;

}  // namespace

CVRMLFile::CVRMLFile(const std::wstring& path, CDoc* doc, CModelView* modelView, const CQVPostViewSettings* settings,
                     const SVRMLRanges* rangeRecord)
    : document(doc), view(modelView), viewSettings(settings), ranges(rangeRecord) {
  Open(path);
}

CVRMLFile::~CVRMLFile() {
  // Comparing with the count at opening, not with zero, lets a file opened and finished inside a
  // destructor that runs during unwinding still be committed: 1 > 1 is false, so it closes. An
  // exception thrown after opening raises the count, and the file is discarded.
  if (std::uncaught_exceptions() > m_unwinding)
    Discard();
  else
    Close();
}

void CVRMLFile::Discard() {
  m_file.Abandon();
  m_buffer.clear();
  m_open = false;
}

bool CVRMLFile::Open(const std::wstring& path) {
  // A file still open is committed to its own path before the new one starts, even if the new path
  // turns out to be empty.
  Close();
  if (path.empty()) return false;
  m_open = m_file.Open(path);
  m_unwinding = std::uncaught_exceptions();
  return m_open;
}

int32_t CVRMLFile::Close() {
  if (!m_open) return 0;
  // The last piece must reach the file before Commit, which puts it in place.
  Flush();
  m_open = false;
  m_buffer.clear();
  return m_file.Commit() ? 0 : -1;
}

void CVRMLFile::Flush() {
  if (!m_buffer.empty()) m_file.Write(m_buffer.data(), m_buffer.size());
  m_buffer.clear();
}

void CVRMLFile::Put(std::string_view text) {
  if (!m_open) return;
  // Copies line by line: "a\nb" goes out as a, CR LF, b. A '\r' in the text is copied as it is, so
  // callers pass bare "\n"; "\r\n" would give CR CR LF.
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      m_buffer.append(text.substr(start));
      break;
    }
    m_buffer.append(text.substr(start, end - start));
    m_buffer.append("\r\n");
    start = end + 1;
  }
  // The size is tested after appending, so the buffer can exceed kFlushSize by the length of one
  // text. PutG and PutD don't test it and rely on the next Put or PutPoint.
  if (m_buffer.size() >= kFlushSize) Flush();
}

void CVRMLFile::PutWide(std::wstring_view text) {
  if (m_open) Put(qv::to_utf8(text));
}

void CVRMLFile::PutG(double value) {
  if (!m_open) return;
  // to_chars with the general format and precision 6 is printf's "%g" in
  // the C locale.
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
  // to_chars writes no terminating null; the end of the number is result.ptr.
  m_buffer.append(text, result.ptr);
}

void CVRMLFile::PutD(int64_t value) {
  if (!m_open) return;
  // Enough for the longest int64_t, 20 characters with its sign.
  char text[24];
  const auto result = std::to_chars(text, text + sizeof text, value);
  m_buffer.append(text, result.ptr);
}

// The point (1, 2.5, 0) with lead and comma gives " 1 2.5 0,".
void CVRMLFile::PutPoint(double x, double y, double z, bool lead, bool comma) {
  if (!m_open) return;
  if (lead) m_buffer += ' ';
  PutG(x);
  m_buffer += ' ';
  PutG(y);
  m_buffer += ' ';
  PutG(z);
  if (comma) m_buffer += ',';
  if (m_buffer.size() >= kFlushSize) Flush();
}

void CVRMLFile::PutPoint(const float* p, bool lead, bool comma) { PutPoint(p[0], p[1], p[2], lead, comma); }

// ---- arrays into VARIANTs ----

namespace {

// T must have the element size of vt, as the bytes are copied unconverted. The array is new and
// known only here, so its data is filled without locking.
template <class T>
HRESULT CopyToVariant(const T* values, int32_t count, VARTYPE vt, VARIANT* out) {
  SAFEARRAY* array = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(count));
  if (array == nullptr) return E_OUTOFMEMORY;
  std::memcpy(array->pvData, values, sizeof(T) * static_cast<size_t>(count));
  V_VT(out) = static_cast<VARTYPE>(VT_ARRAY | vt);
  // The variant owns the array from here on; the caller releases it with VariantClear.
  V_ARRAY(out) = array;
  return S_OK;
}

// The growable arrays' form: the data filled while the array is locked.
template <class T>
HRESULT LockedCopyToVariant(const T* values, int32_t count, VARTYPE vt, VARIANT* out) {
  SAFEARRAY* array = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(count));
  if (array == nullptr) return E_OUTOFMEMORY;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) {
    SafeArrayDestroy(array);
    return E_FAIL;
  }
  std::memcpy(data, values, sizeof(T) * static_cast<size_t>(count));
  SafeArrayUnaccessData(array);
  V_VT(out) = static_cast<VARTYPE>(VT_ARRAY | vt);
  V_ARRAY(out) = array;
  return S_OK;
}

}  // namespace

HRESULT StringArrayToVariant(const std::vector<std::wstring>* texts, VARIANT* out) {
  if (out == nullptr || texts == nullptr) return E_POINTER;
  if (texts->empty()) return S_OK;
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts->size()));
  if (array == nullptr) return E_OUTOFMEMORY;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) {
    SafeArrayDestroy(array);
    return E_FAIL;
  }
  auto* slots = static_cast<BSTR*>(data);
  bool made = true;
  // Each slot owns its BSTR. The loop stops at the first one that can't be made, and the slots
  // after it stay null from the array's creation.
  for (size_t i = 0; i < texts->size() && made; ++i) {
    slots[i] = qv::bstr_from_wstring((*texts)[i]);
    made = slots[i] != nullptr;
  }
  // Unlocked before the check, since SafeArrayDestroy refuses a locked array. Destroying it also
  // frees the strings already made.
  SafeArrayUnaccessData(array);
  if (!made) {
    SafeArrayDestroy(array);
    return E_OUTOFMEMORY;
  }
  V_VT(out) = static_cast<VARTYPE>(VT_ARRAY | VT_BSTR);
  V_ARRAY(out) = array;
  return S_OK;
}

HRESULT IntArrayToVariant(const qvpost::CGrowableArray<int32_t>* values, VARIANT* out) {
  if (out == nullptr || values == nullptr) return E_POINTER;
  if (values->GetCount() <= 0) return S_OK;
  return LockedCopyToVariant(values->GetData(), values->GetCount(), VT_I4, out);
}

HRESULT DoubleArrayToVariant(const qvpost::CGrowableArray<double>* values, VARIANT* out) {
  if (out == nullptr || values == nullptr) return E_POINTER;
  if (values->GetCount() <= 0) return S_OK;
  return LockedCopyToVariant(values->GetData(), values->GetCount(), VT_R8, out);
}

HRESULT FloatsToVariant(const float* values, int32_t count, VARIANT* out) {
  if (out == nullptr || values == nullptr) return E_POINTER;
  if (count <= 0) return S_OK;
  return CopyToVariant(values, count, VT_R4, out);
}

HRESULT DoublesToVariant(const double* values, int32_t count, VARIANT* out) {
  if (out == nullptr || values == nullptr) return E_POINTER;
  if (count <= 0) return S_OK;
  return CopyToVariant(values, count, VT_R8, out);
}
