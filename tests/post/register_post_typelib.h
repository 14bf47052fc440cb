// Registers the post type library module of the build's bin folder for the
// tests that dispatch calls on features by DISPID or name. The registration
// stays for the rest of the test process; registering again is harmless.
#pragma once

#include <string>

#include "host/typelib/post_typelib_registration.h"

namespace qv::test {

inline HRESULT RegisterPostTypeLib() {
  return qv::host::RegisterPostTypeLibFile(std::string(QV_TEST_BIN_DIR) + "/" + kQVPostTypeLibFile);
}

}  // namespace qv::test
