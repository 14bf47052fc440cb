// What the file-reading fuzz targets share: every input is written to one
// anonymous in-memory file of the process, which the readers open by its
// /proc name, and the readers' messages are silenced once. Nothing is left
// on disk, however many processes a run starts.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/mesh/3d_mesh.h"
#include "common/runtime/m_alloc.h"

namespace fuzzinput {

inline void quiet(const char*) {}

// -1 when the memory file cannot be made.
inline int input_fd() {
  static const int fd = memfd_create("fuzz_input", MFD_CLOEXEC);
  return fd;
}

inline std::string input_path() { return "/proc/self/fd/" + std::to_string(input_fd()); }

inline bool store_input(const uint8_t* data, size_t size) {
  const int fd = input_fd();
  if (fd < 0 || ftruncate(fd, 0) != 0) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Silences the mesh and allocator messages once per process.
inline void silence_readers() {
  static const bool once = [] {
    mesh_set_log_sink(quiet);
    m_alloc_set_error_sink(quiet);
    m_alloc_set_warning_sink(quiet);
    return true;
  }();
  (void)once;
}

}  // namespace fuzzinput
