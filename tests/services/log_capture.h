// Captures the lines and log blocks that the configuration reader and the
// profiler write, and makes private scratch folders.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/services/rt_config.h"

namespace rttest {

// A static inside an inline function is one object for the whole program, so all test files that
// include this header share the same text.
inline std::string& Captured() {
  static std::string text;
  return text;
}

inline void CaptureLog() {
  Captured().clear();
  // The lambdas capture nothing and reach the text through Captured(); a block shows up as its
  // caption in angle brackets, then its lines, then "</>".
  rt_set_log_sink(SRtLogSink{[](const char* line) { Captured() += line; },
                             [](const char* caption) { Captured() += std::string("<") + caption + ">\n"; },
                             [] { Captured() += "</>\n"; }});
}

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rtcfgXXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path Write(const std::string& name, const std::string& text) const {
    // The temporary stream is destroyed, and so flushed and closed, at the end of this statement;
    // a reader can open the file as soon as the path is returned.
    std::ofstream(path_ / name, std::ios::binary) << text;
    return path_ / name;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace rttest
