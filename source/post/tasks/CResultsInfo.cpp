// The summary of one results file (see CResultsInfo.h).
#include "post/tasks/CResultsInfo.h"

#include <cstdlib>
#include <iterator>
#include <utility>

#include "platform/com/bstr.h"
#include "platform/win/wtext.h"
#include "post/core/FieldLink.h"
#include "post/document/cdoc.h"

// Pairs a method's name, as a UTF-16 string, with the invoker generated for that method, so name
// and target cannot drift apart.
#define INFO_METHOD(name) {u## #name, qv::DispatchMethod<&IResultsInfo::name>::invoke}

// The entries follow the order in which the class declares its overrides, not the order of their
// numbers: Long12 and Long13 stand before Long11, and Short35 and Short36 before Short31. The size
// of 24 must agree with the header's declaration and the class's base.
const qv::DispatchEntry ResultsInfoDispatch[24] = {
    INFO_METHOD(GetInfoPath),     INFO_METHOD(GetInfoLong9),    INFO_METHOD(GetInfoLong8),
    INFO_METHOD(GetInfoDouble6),  INFO_METHOD(GetInfoLong10),   INFO_METHOD(GetInfoLong12),
    INFO_METHOD(GetInfoLong13),   INFO_METHOD(GetInfoLong11),   INFO_METHOD(GetInfoLong14),
    INFO_METHOD(GetInfoDouble16), INFO_METHOD(GetInfoDouble18), INFO_METHOD(GetInfoDouble20),
    INFO_METHOD(GetInfoDouble22), INFO_METHOD(GetInfoDouble24), INFO_METHOD(GetInfoDouble26),
    INFO_METHOD(GetInfoShort28),  INFO_METHOD(GetInfoShort29),  INFO_METHOD(GetInfoShort30),
    INFO_METHOD(GetInfoShort35),  INFO_METHOD(GetInfoShort36),  INFO_METHOD(GetInfoShort31),
    INFO_METHOD(GetInfoShort32),  INFO_METHOD(GetInfoShort33),  INFO_METHOD(Load),
};

#undef INFO_METHOD

namespace {

// A path names a file in a folder: both parts are present, whichever
// separator the path uses.
bool HasFolderAndName(const std::wstring& path) {
  // The last separator must have something on both sides: "run/a" passes, while "a", "/a" and
  // "run/" are refused.
  const size_t slash = path.find_last_of(L"\\/");
  return slash != std::wstring::npos && slash > 0 && slash + 1 < path.size();
}

}  // namespace

CResultsInfo::CResultsInfo(CDoc* doc) : m_doc(doc) {}

CResultsInfo::~CResultsInfo() { Clear(); }

// The link is fetched from the document at each use and not kept, so no stale pointer remains
// here.
CFieldLink* CResultsInfo::Link() const { return m_doc != nullptr ? m_doc->GetFieldLink() : nullptr; }

// The names the library gave the record are released as soon as it is
// read (no getter answers them), so that emptying the object never needs
// the document's library: the object may outlive the document.
void CResultsInfo::Clear() {
  // The record goes first because its path word points into m_path. Any names must already be
  // released, since this wipes their pointers without freeing them.
  m_record = FLD_WORK_LIST4{};
  m_path.clear();
  m_loaded = 0;
}

// Prefers the library's own release function. Without it, each name is freed and set to null, so a
// second pass would free nothing.
void CResultsInfo::ReleaseNames(CFieldLink* link) {
  if (link != nullptr && link->free_FLD_WorkList4 != nullptr) {
    link->free_FLD_WorkList4(&m_record);
  } else {
    for (char16_t*& name : m_record.names) std::free(std::exchange(name, nullptr));
  }
}

HRESULT CResultsInfo::Open(const std::wstring& path) {
  // Emptied before the path is even checked, so a refused path also drops the earlier file's
  // values.
  Clear();
  if (!HasFolderAndName(path)) return S_FALSE;
  CFieldLink* link = Link();
  if (link == nullptr || link->get_FLD_WorkList4 == nullptr) return S_FALSE;
  m_path = qv::to_utf16(path);
  // The record borrows m_path's buffer, so m_path must not change while the record is in use.
  m_record.path = m_path.c_str();
  const int32_t read = link->get_FLD_WorkList4(&m_record);
  // Done for both outcomes, and before the Clear below, which would otherwise lose the name
  // pointers.
  ReleaseNames(link);
  // A result of 0 means the read failed; whatever the library had filled in by then is wiped.
  if (read == 0) {
    Clear();
    return S_FALSE;
  }
  // Set last, because this flag is what lets the getters answer.
  m_loaded = 1;
  return S_OK;
}

HRESULT CResultsInfo::Load(BSTR path) { return Open(qv::bstr_to_wstring(path)); }

// A null output is reported even when nothing is loaded. With S_FALSE the caller's variable keeps
// its old value.
HRESULT CResultsInfo::Put(LONG* out, int32_t value) const {
  if (out == nullptr) return E_POINTER;
  if (!m_loaded) return S_FALSE;
  *out = value;
  return S_OK;
}

// The word's low 16 bits, as the signed 16-bit value they form.
HRESULT CResultsInfo::PutLow16(LONG* out, int32_t value) const {
  // The upper half is dropped and bit 15 becomes the sign: 0x00010001 gives 1, and 0x0000FFFF
  // gives -1.
  return Put(out, static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu)));
}

HRESULT CResultsInfo::Put(double* out, double value) const {
  if (out == nullptr) return E_POINTER;
  if (!m_loaded) return S_FALSE;
  *out = value;
  return S_OK;
}

HRESULT CResultsInfo::GetInfoPath(BSTR* path) {
  if (path == nullptr) return E_POINTER;
  // An object that is not loaded creates no string, so the caller has one to free only after S_OK.
  if (!m_loaded) return S_FALSE;
  *path = qv::bstr_from_wstring(qv::from_utf16(m_path));
  return S_OK;
}

HRESULT CResultsInfo::GetInfoLong9(LONG* value) { return Put(value, m_record.kind); }
HRESULT CResultsInfo::GetInfoLong8(LONG* value) { return Put(value, m_record.iteration); }
HRESULT CResultsInfo::GetInfoDouble6(double* value) { return Put(value, m_record.value); }
HRESULT CResultsInfo::GetInfoLong10(LONG* value) { return Put(value, m_record.counts[0]); }
HRESULT CResultsInfo::GetInfoLong11(LONG* value) { return Put(value, m_record.counts[1]); }
HRESULT CResultsInfo::GetInfoLong12(LONG* value) { return Put(value, m_record.counts[2]); }
HRESULT CResultsInfo::GetInfoLong13(LONG* value) { return Put(value, m_record.counts[3]); }
HRESULT CResultsInfo::GetInfoLong14(LONG* value) { return Put(value, m_record.counts[4]); }
// The number in the name is the first of the two record words a double takes: domain[i] starts at
// word 16 + 2 * i, so domain[1] is word 18.
HRESULT CResultsInfo::GetInfoDouble16(double* value) { return Put(value, m_record.domain[0]); }
HRESULT CResultsInfo::GetInfoDouble18(double* value) { return Put(value, m_record.domain[1]); }
HRESULT CResultsInfo::GetInfoDouble20(double* value) { return Put(value, m_record.domain[2]); }
HRESULT CResultsInfo::GetInfoDouble22(double* value) { return Put(value, m_record.domain[3]); }
HRESULT CResultsInfo::GetInfoDouble24(double* value) { return Put(value, m_record.domain[4]); }
HRESULT CResultsInfo::GetInfoDouble26(double* value) { return Put(value, m_record.domain[5]); }
// Words 28 to 37 are the record's ten switches.
HRESULT CResultsInfo::GetInfoShort28(LONG* value) { return PutLow16(value, m_record.flags[0]); }
HRESULT CResultsInfo::GetInfoShort29(LONG* value) { return PutLow16(value, m_record.flags[1]); }
HRESULT CResultsInfo::GetInfoShort30(LONG* value) { return PutLow16(value, m_record.flags[2]); }
HRESULT CResultsInfo::GetInfoShort31(LONG* value) { return PutLow16(value, m_record.flags[3]); }
HRESULT CResultsInfo::GetInfoShort32(LONG* value) { return PutLow16(value, m_record.flags[4]); }
HRESULT CResultsInfo::GetInfoShort33(LONG* value) { return PutLow16(value, m_record.flags[5]); }
// Switch i is word 28 + i, so word 35 is flags[7]. Words 34 and 37, flags[6] and flags[9], have no
// getter, hence the gap in the numbers.
HRESULT CResultsInfo::GetInfoShort35(LONG* value) { return PutLow16(value, m_record.flags[7]); }
HRESULT CResultsInfo::GetInfoShort36(LONG* value) { return PutLow16(value, m_record.flags[8]); }
