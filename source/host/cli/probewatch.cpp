// probewatch: the debug viewer that the solver's debug link wakes. It is
// started with the viewer folder as its one argument, reads wake messages
// from the folder's FIFO and, for each "1025", reads the block
// "DBG_Mapping_Objects" under the lock "PROBEWATCH-MTX" and writes its
// polygons as text to "probewatch.txt" in the folder (replacing the file).
// "quit" ends it, and so does an hour without messages.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/services/c_probewatch.h"
#include "platform/win/regular_file.h"

namespace {

constexpr int kIdleMilliseconds = 3600 * 1000;

constexpr size_t kMaxBlockBytes = 256u << 20;  // a mapping dump of a large mesh

std::vector<uint8_t> read_block(const std::string& folder) {
  const std::string lockPath = folder + "/" + kProbeWatchLockName;
  const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock >= 0) flock(lock, LOCK_EX);
  std::string bytes;
  qv::read_regular_file(folder + "/" + kProbeWatchBlockName, kMaxBlockBytes, bytes);
  std::vector<uint8_t> block(bytes.begin(), bytes.end());
  if (lock >= 0) close(lock);
  return block;
}

void dump(const std::string& folder) {
  const std::vector<uint8_t> block = read_block(folder);
  std::vector<SProbeWatchPolygon> polygons;
  const std::string temp = folder + "/probewatch.txt.new";
  FILE* out = std::fopen(temp.c_str(), "w");
  if (out == nullptr) return;
  if (!ProbeWatchReadBlock(block.data(), block.size(), &polygons)) {
    std::fprintf(out, "bad block of %zu bytes\n", block.size());
  } else {
    std::fprintf(out, "block %zu bytes, objects %zu\n", block.size(), polygons.size());
    for (size_t k = 0; k < polygons.size(); ++k) {
      const SProbeWatchPolygon& p = polygons[k];
      std::fprintf(out, "polygon %zu label \"%s\" flag %d value %d colour %d %d %d points %d\n", k + 1,
                   p.header.label, p.header.flag, p.header.value, p.header.colour.red, p.header.colour.green,
                   p.header.colour.blue, p.PointCount());
      for (int32_t i = 0; i < p.PointCount(); ++i)
        std::fprintf(out, "  %.17g %.17g %.17g\n", p.points[3 * i], p.points[3 * i + 1], p.points[3 * i + 2]);
    }
  }
  std::fclose(out);
  std::rename(temp.c_str(), (folder + "/probewatch.txt").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: probewatch FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::string fifo = folder + "/" + kProbeWatchFifoName;
  if (mkfifo(fifo.c_str(), 0600) != 0 && errno != EEXIST) return 1;
  // Read and write, so that the FIFO never reports an end while we wait.
  const int fd = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return 1;
  std::string pending;
  for (;;) {
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, kIdleMilliseconds) <= 0) break;
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    pending.append(buffer, size_t(n));
    for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      const std::string message = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (message == "quit") return close(fd), 0;
      if (message == std::to_string(kProbeWatchWakeMessage)) dump(folder);
    }
  }
  close(fd);
  return 0;
}
