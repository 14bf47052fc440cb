// What the AVI tests share: test pictures as bottom-up 24-bit rows, the
// peer tools ffprobe and ffmpeg (Debian's ffmpeg package) run on a file,
// and the frames they decode. Checks that need the tools skip when the
// tools are absent.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace videotest {

// One picture: bottom-up rows of blue, green, red, each padded to 32 bits.
struct SPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rows;

  SPicture(int32_t w, int32_t h) : width(w), height(h), rows(Stride() * static_cast<size_t>(h), 0) {}
  size_t Stride() const { return (static_cast<size_t>(width) * 24 + 31) / 32 * 4; }
  // (x, y) with y counted from the top, as the decoders' output is.
  uint8_t* At(int32_t x, int32_t yFromTop) {
    return &rows[Stride() * static_cast<size_t>(height - 1 - yFromTop) + static_cast<size_t>(x) * 3];
  }
  void Set(int32_t x, int32_t yFromTop, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = At(x, yFromTop);
    p[0] = b;
    p[1] = g;
    p[2] = r;
  }
};

inline bool HaveTool(const char* tool) {
  const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}
inline bool HaveVideoTools() { return HaveTool("ffprobe") && HaveTool("ffmpeg"); }

// The command's standard output (standard error too when `withErrors`).
inline std::string Run(const std::string& command, bool withErrors = false) {
  const std::string full = command + (withErrors ? " 2>&1" : " 2>/dev/null");
  std::string out;
  if (FILE* pipe = popen(full.c_str(), "r")) {
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    pclose(pipe);
  }
  return out;
}

// The first video stream's "key=value" lines of ffprobe -show_streams.
inline std::map<std::string, std::string> ProbeStream(const std::string& path) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(Run("ffprobe -v error -select_streams v:0 -show_streams '" + path + "'"));
  for (std::string line; std::getline(lines, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

// What ffprobe says at warning level while reading every packet; empty
// for a sound file.
inline std::string ProbeWarnings(const std::string& path) {
  return Run("ffprobe -v warning -count_frames -show_entries stream=nb_read_frames -of csv=p=0 '" + path + "'", true);
}

// The file's frames decoded by ffmpeg as top-down rgb24 pictures.
inline std::vector<std::vector<uint8_t>> DecodeFrames(const std::string& path, int32_t width, int32_t height) {
  const std::string bytes = Run("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 -");
  const size_t frameBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
  std::vector<std::vector<uint8_t>> frames;
  for (size_t at = 0; frameBytes > 0 && at + frameBytes <= bytes.size(); at += frameBytes)
    frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + frameBytes));
  return frames;
}

// The decoded channel (0 red, 1 green, 2 blue) at (x, y from the top).
inline uint8_t Channel(const std::vector<uint8_t>& frame, int32_t width, int32_t x, int32_t y, int c) {
  return frame[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3 +
               static_cast<size_t>(c)];
}

}  // namespace videotest
