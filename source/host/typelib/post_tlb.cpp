// The post type library and the module's export (see post_tlb.h).
#include "host/typelib/post_tlb.h"

#include "platform/export.h"
#include "postapi/post_typelib.h"

namespace qv::posttlb {

// Never destroyed: modules may release what they hold of it from their own
// static destructors at exit, after this module's have run.
CTableTypeLib& PostTypeLibrary() {
  static CTableTypeLib* library = new CTableTypeLib{LIBID_QVPostLib, kQVPostLibMajor, kQVPostLibMinor};
  return *library;
}

}  // namespace qv::posttlb

QV_EXPORT HRESULT QVGetTypeLibrary(ITypeLib** out) {
  if (out == nullptr) return E_POINTER;
  ITypeLib* library = &qv::posttlb::PostTypeLibrary();
  library->AddRef();
  *out = library;
  return S_OK;
}
