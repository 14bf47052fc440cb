// The results library as its clients use it: private copies (~FIELDn.tmp)
// loaded through CTmpDll from the build's installation folders, with the
// exports found by name.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "common/geometry/c_tmp_dll.h"
#include "platform/win/dynlib.h"
#include "viewer/fieldviewer_api.h"

namespace viewertest {

namespace fs = std::filesystem;

inline std::string corpus(const char* name) {
  return std::string(QV_SOURCE_DIR) + "/tests/fuzz/corpus/fld_reader/" + name;
}

// The build folder is the installation root (its bin folder is binzqv), with
// an empty settings store so that the root comes from the environment.
inline void point_at_build() {
  static const bool done = [] {
    char pattern[] = "/tmp/viewersettingsXXXXXX";
    if (mkdtemp(pattern) == nullptr) return false;
    setenv("TEVLOR_SETTINGS_DIR", pattern, 1);
    setenv("Tevlorx", fs::path(QV_TEST_BIN_DIR).parent_path().c_str(), 1);
    return true;
  }();
  ASSERT_TRUE(done);
}

// One private instance of the library.
class Viewer {
 public:
  Viewer() {
    point_at_build();
    m_loaded = m_dll.Load(L"\\fieldviewer.dll", false, true, L"~FIELD");
  }
  bool loaded() const { return m_loaded; }
  const std::string& path() const { return m_dll.Path(); }

  template <class F>
  F fn(const char* name) const {
    return reinterpret_cast<F>(GetProcAddress(m_dll.Handle(), name));
  }

  int32_t set_int(int32_t i, int32_t v) const { return fn<PFN_set_v_int_arr>("set_v_int_arr")(i, v); }
  int32_t get_int(int32_t i) const { return fn<PFN_get_v_int_arr>("get_v_int_arr")(i); }
  double get_flt(int32_t i) const { return fn<PFN_get_v_flt_arr>("get_v_flt_arr")(i); }
  double set_flt(int32_t i, double v) const { return fn<PFN_set_v_flt_arr>("set_v_flt_arr")(i, v); }
  int32_t type() const { return fn<int32_t (*)()>("get_FlowFileType")(); }
  // Loads a file by a UTF-16 path, as the solver does (setting 106 = 1).
  int32_t load(const std::string& path) const {
    set_int(106, 1);
    const std::u16string wide(path.begin(), path.end());
    return fn<PFN_LoadFlowField>("LoadFlowField")(wide.c_str());
  }
  void free_memory() const { fn<PFN_FreeMemory>("FreeMemory")(); }
  void dims(int32_t n[3]) const {
    fn<int32_t (*)(int32_t*, int32_t*, int32_t*)>("get_MESH_DIM")(&n[0], &n[1], &n[2]);
  }
  std::u16string mesh_uuid() const { return fn<const char16_t* (*)()>("get_MeshUUIDString")(); }
  std::u16string results_uuid() const { return fn<const char16_t* (*)()>("get_FLDUUIDString")(); }

 private:
  CTmpDll m_dll;
  bool m_loaded = false;
};

inline const std::u16string kNilUuid = u"00000000-0000-0000-0000-000000000000";

}  // namespace viewertest
