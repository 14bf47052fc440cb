// What the particle-study file tests share besides the study itself
// (ps_data_study.h): a private folder, file bytes, writing and loading.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/results/ps_data_file.h"
#include "common/results/ps_data_study.h"
#include "platform/win/paths.h"

namespace psdatatest {

// A path that cannot be opened gives an empty vector, the same as an empty file.
inline Bytes read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A private folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ps_data_test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so tmpl must be a writable string. If it fails, path_
    // stays empty and the destructor has nothing to remove.
    if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~TempFolder() {
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing out of the
    // destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  // A copy would remove the folder while the other object still uses it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& posix() const { return path_; }
  std::string posix(const std::string& name) const { return path_ + "/" + name; }
  std::wstring stored() const { return qv::to_stored_path(path_); }
  std::wstring stored(const std::string& name) const { return qv::to_stored_path(posix(name)); }

 private:
  std::string path_;
};

// f is not const because write_study hands its value ranges and trajectory records to
// WriteTrajectoryData through mutable pointers. The path comes back even when an expectation
// failed.
inline std::string write_study_file(const TempFolder& dir, const std::string& name, SStudyFixture* f) {
  CFldFile file;
  const std::string path = dir.posix(name);
  EXPECT_EQ(file.Open(path.c_str(), "wb"), 1);
  EXPECT_TRUE(write_study(&file, f));
  file.Close();
  return path;
}

inline SPsLoadContext context_for(const SStudyFixture& f) {
  SPsLoadContext c;
  c.results_id = kResultsId;
  c.study_id = kStudyId;
  c.wall_faces = f.wall_faces;
  c.older_wall_faces = f.wall_faces;
  // Ids 150 to 158 map to 0 to 8, so the study's 150, 151 and 152 give 0, 1 and 2; any other id
  // gives -1.
  c.table_index = [](int32_t id) { return id >= 150 && id <= 158 ? id - 150 : -1; };
  return c;
}

// With keep_open, a successful load leaves that file open for later reads of the trajectory data,
// and the caller closes it.
inline SPsReadStatus load_file(const std::string& path, const SPsLoadContext& c, SPsStudyResults* out,
                               CFldFile* keep_open = nullptr) {
  CFldFile own;
  CFldFile* file = keep_open ? keep_open : &own;
  if (!file->Open(path.c_str(), "rb")) return SPsReadStatus{false, "test", __LINE__, "cannot open"};
  const SPsReadStatus s = ReadStudyResults(file, c, out);
  // A failed load closes the caller's file too.
  if (keep_open == nullptr || !s.ok) file->Close();
  return s;
}

}  // namespace psdatatest
