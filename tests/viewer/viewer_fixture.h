// The results library as its clients use it: private copies (~FIELDn.tmp)
// loaded through CTmpDll from the build's installation folders, with the
// exports found by name.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>
#include <filesystem>
#include <memory>
#include <string>

#include "common/blockfile/b_IO_utils.h"
#include "common/geometry/c_tmp_dll.h"
#include "platform/win/dynlib.h"
#include "platform/win/paths.h"
#include "services/fake_host.h"
#include "viewer/fieldviewer_api.h"

namespace viewertest {

namespace fs = std::filesystem;

inline std::string corpus(const char* name) {
  return std::string(QV_SOURCE_DIR) + "/tests/fuzz/corpus/fld_reader/" + name;
}

// The build folder is the installation root (its bin folder is binzqv), with
// an empty settings store so that the root comes from the environment. The
// process also works in a folder of its own: the library's default output
// names ("output.tif", "output.txt") are relative, and test processes running
// side by side must not see or delete each other's outputs.
inline void point_at_build() {
  static const bool done = [] {
    char pattern[] = "/tmp/viewersettingsXXXXXX";
    if (mkdtemp(pattern) == nullptr) return false;
    setenv("TEVLOR_SETTINGS_DIR", pattern, 1);
    setenv("Tevlorx", fs::path(QV_TEST_BIN_DIR).parent_path().c_str(), 1);
    static char work[] = "/tmp/viewerworkXXXXXX";
    if (mkdtemp(work) == nullptr || chdir(work) != 0) return false;
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(work, ignored);
    });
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

inline std::vector<char> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

inline std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A scratch copy of a corpus file, changed by the test and removed after it.
struct ScratchFile {
  std::string path;
  explicit ScratchFile(const std::vector<char>& bytes) {
    char pattern[] = "/tmp/viewerloadXXXXXX";
    const int fd = mkstemp(pattern);
    path = pattern;
    if (fd >= 0) close(fd);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  ~ScratchFile() { std::remove(path.c_str()); }
};

// Offset of the payload of `block` in the file, or -1.
inline int64_t payload_offset(const std::string& path, int32_t block) {
  CFldFile f;
  if (!f.Open(path.c_str(), "rb")) return -1;
  f.ReadFormatCode();
  const int64_t at = f.OpenBlock(block) ? f.tell() : -1;
  f.Close();
  return at;
}

// The bytes of `source` with double `index` of block `block` replaced.
inline std::vector<char> with_double(const std::string& source, int32_t block, int index, double value) {
  std::vector<char> bytes = file_bytes(source);
  const int64_t at = payload_offset(source, block);
  if (at >= 0) std::memcpy(bytes.data() + at + index * sizeof(double), &value, sizeof value);
  return bytes;
}

using fake::FolderProject;

inline const std::u16string kNilUuid = u"00000000-0000-0000-0000-000000000000";

}  // namespace viewertest
