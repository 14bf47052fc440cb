// The binding of the convergence-options library and the analysis window
// read through it.
#include "viewer/load/c_convergence_lib.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "common/results/b_io_goals.h"
#include "hostapi/IConvergenceOptions.h"
#include "hostapi/IQVProject.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "platform/export.h"
#include "platform/win/binfolder.h"
#include "viewer/load/AdvancedField.h"

namespace {

constexpr int kRecordWords = 68;
constexpr int kWindowFlagWord = 13, kWindowWord = 14;

// The options record's 68 words; false when the answer is no byte array
// of that size.
bool record_words(const VARIANT& v, int32_t words[kRecordWords]) {
  SAFEARRAY* a = v.vt == (VT_ARRAY | VT_UI1) ? v.parray : nullptr;
  void* data = nullptr;
  if (a == nullptr || SafeArrayGetElemsize(a) != 1 || a->rgsabound[0].cElements < 4 * kRecordWords ||
      FAILED(SafeArrayAccessData(a, &data)))
    return false;
  std::memcpy(words, data, 4 * kRecordWords);
  SafeArrayUnaccessData(a);
  return true;
}

// The window of the options object; the default when it gives none.
double window_of(IUnknown* object) {
  IConvergenceOptions* options = nullptr;
  const bool found =
      SUCCEEDED(object->QueryInterface(IID_IConvergenceOptions, reinterpret_cast<void**>(&options))) &&
      options != nullptr;
  object->Release();
  if (!found) return default_analysis_window;
  qv::Variant record;
  int32_t words[kRecordWords] = {};
  const bool read = SUCCEEDED(options->GetOptionsRecord(record.get())) && record_words(*record.get(), words);
  options->Release();
  if (!read || (words[kWindowFlagWord] & 0xFF) == 0) return default_analysis_window;
  double window = 0.0;
  std::memcpy(&window, &words[kWindowWord], sizeof window);
  return window;
}

}  // namespace

void CConvergenceLib::Bind() {
  m_ready = 0;
  // Until the options library is installed there is nothing to load; a
  // failed load would leave its message in a thread-local string of the
  // loader, which keeps this private copy of the results library mapped.
  struct stat file{};
  const std::string path = qv::bin_folder() + "/" + qv::library_file_name(L"QvConv");
  if (::stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return;
  m_module = LoadLibraryW(L"QvConv");
  if (m_module == nullptr) return;
  m_runDialog = GetProcAddress(m_module, "RunConvOptionsDlg");
  if (m_runDialog != nullptr)
    m_getOptions = reinterpret_cast<PFN_GetConvergenceOptions>(GetProcAddress(m_module, "GetConvergenceOptions"));
  m_ready = m_runDialog != nullptr && m_getOptions != nullptr ? 1 : 0;
}

void CConvergenceLib::Unbind() {
  if (m_module == nullptr) return;
  if (m_ready != 0) {
    const auto can_unload = reinterpret_cast<PFN_CanUnload>(GetProcAddress(m_module, "CanUnload"));
    if (can_unload != nullptr && can_unload() != 0) FreeLibrary(m_module);
  }
  // A library that must stay loaded stays so; the binding forgets it.
  m_module = nullptr;
  m_ready = 0;
  m_runDialog = nullptr;
  m_getOptions = nullptr;
}

double analysis_window_of(IUnknown* project) {
  if (project == nullptr) return default_analysis_window;
  CConvergenceLib library;
  library.Bind();
  if (!library.Ready()) return default_analysis_window;
  IUnknown* object = nullptr;
  library.GetConvergenceOptions()(project, &object);
  if (object == nullptr) return default_analysis_window;
  return window_of(object);
}
