// The host's registration of the post type library: the bin folder's
// libQVPostTLB.so under LIBID_QVPostLib 1.0, for the life of the object.
// The host makes one before it starts the post-processor and drops it after
// the post-processor has ended.
#pragma once

#include <string>
#include <system_error>
#include <filesystem>

#include "platform/com/typelib.h"
#include "platform/win/binfolder.h"
#include "platform/win/wtext.h"
#include "postapi/post_typelib.h"

namespace qv::host {

// Registers the module at `path` (absolute); ERROR_FILE_NOT_FOUND's HRESULT
// when there is no such file.
inline HRESULT RegisterPostTypeLibFile(const std::string& path) {
  std::error_code error;
  if (path.empty() || !std::filesystem::is_regular_file(path, error))
    return static_cast<HRESULT>(0x80070002u);  // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
  return RegisterTypeLibFile(LIBID_QVPostLib, kQVPostLibMajor, kQVPostLibMinor, qv::from_utf8(path).c_str());
}

class CPostTypeLibRegistration {
 public:
  CPostTypeLibRegistration()
      : path_(qv::bin_folder_file(qv::from_utf8(kQVPostTypeLibFile), kQVPostTypeLibFile)),
        result_(RegisterPostTypeLibFile(path_)) {}
  ~CPostTypeLibRegistration() {
    if (SUCCEEDED(result_)) UnRegisterTypeLib(LIBID_QVPostLib, kQVPostLibMajor, kQVPostLibMinor, 0, SYS_WIN64);
  }
  CPostTypeLibRegistration(const CPostTypeLibRegistration&) = delete;
  CPostTypeLibRegistration& operator=(const CPostTypeLibRegistration&) = delete;

  HRESULT result() const { return result_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  HRESULT result_;
};

}  // namespace qv::host
