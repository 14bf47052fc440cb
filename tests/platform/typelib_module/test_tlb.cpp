// A type-library module for the registry tests: ITestPlot's description
// under LIBID_TestTlb 1.0 (or LIBID_TestTlbOther when built so).
#include "platform/export.h"
#include "platform/typelib_module/test_interface.h"

namespace {

constexpr auto kEntries = TestPlotEntries();

qv::CTableTypeLib& Library() {
#ifdef TEST_TLB_OTHER_LIBID
  static auto* library = new qv::CTableTypeLib{LIBID_TestTlbOther, 1, 0};
#else
  static auto* library = new qv::CTableTypeLib{LIBID_TestTlb, 1, 0};
#endif
  static bool listed = library->Add(new qv::CTableTypeInfo{IID_ITestPlot, kEntries});
  (void)listed;
  return *library;
}

}  // namespace

QV_EXPORT HRESULT QVGetTypeLibrary(ITypeLib** out) {
  if (out == nullptr) return E_POINTER;
  *out = &Library();
  (*out)->AddRef();
  return S_OK;
}

// The registry as this module's own copy of the platform layer sees it.
QV_EXPORT size_t test_tlb_registered_count() { return qv::registered_type_library_count(); }
