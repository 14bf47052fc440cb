// The analysis window. See analysis_window.h.
#include "viewer/eval/analysis_window.h"

#include <cstring>

#include "hostapi/IConvergenceOptions.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "platform/export.h"
#include "platform/win/dynlib.h"
#include "viewer/load/AdvancedField.h"

namespace {

// Sizes and positions are in 4-byte words: 68 words make the 272 bytes, the flag starts at byte
// 52, and the window is a double at byte 56 that fills words 14 and 15.
constexpr size_t kRecordWords = 68;
constexpr size_t kRecordBytes = 4 * kRecordWords;
constexpr int kFlagWord = 13;
constexpr int kWindowWord = 14;

// The options record of the VARIANT when it is a one-dimensional byte
// array of exactly 272 bytes; anything else is no record.
bool options_record(VARIANT* v, uint8_t record[kRecordBytes]) {
  if (v->vt != (VT_ARRAY | VT_UI1) || v->parray == nullptr || SafeArrayGetDim(v->parray) != 1) return false;
  LONG lo = 0, hi = -1;
  if (FAILED(SafeArrayGetLBound(v->parray, 1, &lo)) || FAILED(SafeArrayGetUBound(v->parray, 1, &hi))) return false;
  // SAFEARRAY bounds are inclusive, so 0 to 271 gives 272 elements. The sum is done in 64 bits
  // because extreme bounds would overflow a LONG.
  if (int64_t(hi) - int64_t(lo) + 1 != int64_t(kRecordBytes)) return false;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(v->parray, &data)) || data == nullptr) return false;
  // The bytes are copied out while the array is locked, so the record stays usable after the
  // caller clears the VARIANT.
  std::memcpy(record, data, kRecordBytes);
  SafeArrayUnaccessData(v->parray);
  return true;
}

double read_window(CConvOptionsLib& lib) {
  IUnknown* object = nullptr;
  // A zero result means failure, yet an object handed out along with it still has to be released.
  if (lib.GetConvergenceOptions()(FieldProject, &object) == 0 || object == nullptr) {
    if (object != nullptr) object->Release();
    return kDefaultAnalysisWindow;
  }
  IConvergenceOptions* options = nullptr;
  const HRESULT hr = object->QueryInterface(IID_IConvergenceOptions, reinterpret_cast<void**>(&options));
  // QueryInterface takes a reference of its own on success, so this one is given up whichever way
  // it went.
  object->Release();
  if (FAILED(hr) || options == nullptr) return kDefaultAnalysisWindow;
  VARIANT v;
  VariantInit(&v);
  uint8_t record[kRecordBytes] = {};
  const bool have = SUCCEEDED(options->GetOptionsRecord(&v)) && options_record(&v, record);
  options->Release();
  VariantClear(&v);
  double window = kDefaultAnalysisWindow;
  // Only the lowest byte of the flag word is tested. With it zero, or without a record, the
  // default stands. The double is copied bytewise because the record is a plain byte buffer.
  if (have && record[4 * kFlagWord] != 0) std::memcpy(&window, record + 4 * kWindowWord, sizeof window);
  return window;
}

}  // namespace

bool CConvOptionsLib::Load() {
  // A library that refused to unload last time is still here.
  if (m_module == nullptr) m_module = LoadLibraryW(L"QvConv");
  if (m_module == nullptr) return false;
  m_run = reinterpret_cast<RunDialogFn>(GetProcAddress(m_module, "RunConvOptionsDlg"));
  m_get = reinterpret_cast<GetOptionsFn>(GetProcAddress(m_module, "GetConvergenceOptions"));
  m_loaded = m_run != nullptr && m_get != nullptr;
  // Finding one function is not enough: the module is let go at once, so a non-null m_module after
  // Load means both pointers are set.
  if (!m_loaded) {
    FreeLibrary(m_module);
    m_module = nullptr;
  }
  return m_loaded;
}

void CConvOptionsLib::Unload() {
  if (m_module == nullptr) return;
  using CanUnloadFn = int32_t (*)();
  auto can_unload = reinterpret_cast<CanUnloadFn>(GetProcAddress(m_module, "CanUnload"));
  // A library that cannot say whether it may go stays loaded.
  if (can_unload == nullptr || can_unload() == 0) return;
  FreeLibrary(m_module);
  m_module = nullptr;
  m_loaded = false;
  m_run = nullptr;
  m_get = nullptr;
}

double analysis_window() {
  if (FieldProject == nullptr) return kDefaultAnalysisWindow;
  // Static, so that a module which refused to unload keeps its handle here and the next Load takes
  // it up again instead of adding another load reference.
  static CConvOptionsLib lib;
  double window = kDefaultAnalysisWindow;
  if (lib.Load()) window = read_window(lib);
  // Must follow read_window, which calls through the library's function pointer and has released
  // its interfaces by the time it returns.
  lib.Unload();
  return window;
}

QV_EXPORT double GetAnalysisWindow() {
  // No C++ exception may leave through the C interface; the caller gets the default instead.
  try {
    return analysis_window();
  } catch (...) {
    return kDefaultAnalysisWindow;
  }
}
