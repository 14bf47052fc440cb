// The debug viewer link (see c_probewatch.h).
#include "common/services/c_probewatch.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/win/process.h"
#include "platform/win/sync.h"
#include "platform/win/wtext.h"

namespace {

// How long a send waits for the viewer's lock, and a show for the viewer.
constexpr auto kLockWait = std::chrono::milliseconds(2000);
constexpr auto kStartWait = std::chrono::milliseconds(5000);
// Pause between attempts, for the lock and for the FIFO alike; the 2000 ms lock wait thus allows
// about 100 tries.
constexpr auto kPoll = std::chrono::milliseconds(20);

// index: red, green, blue
constexpr SProbeWatchColour kColours[] = {
    /* 0 */ {0, 0, 0},       /* 1 */ {0, 0, 255},     /* 2 */ {0, 255, 255},   /* 3 */ {255, 0, 0},
    /* 4 */ {255, 0, 255},   /* 5 */ {255, 255, 0},   /* 6 */ {0, 255, 0},     /* 7 */ {255, 255, 255},
    /* 8 */ {131, 191, 245}, /* 9 */ {192, 192, 192}, /* 10 */ {152, 251, 119}, /* 11 */ {214, 221, 254},
    /* 12 */ {207, 171, 191}};

// Copied into each polygon as it is added, so a setter affects later polygons and leaves those
// already collected as they are.
SProbeWatchHeader current_header;
std::vector<SProbeWatchPolygon> polygons;

// Appends the bytes as they lie in memory, so the little-endian layout holds on a little-endian
// machine.
template <class T>
void put(std::vector<uint8_t>* out, const T& value) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
  out->insert(out->end(), bytes, bytes + sizeof value);
}

// Copies instead of casting the pointer because block values need not be aligned: the first
// polygon's points start at 4 + 4 + 264 + 4 = 276, which is not a multiple of 8.
template <class T>
T take(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Written field by field, so the struct's own padding cannot alter the layout: 255 + 1 + 4 + 3 + 1
// = 264 bytes. take_header reads the same offsets and must change with it.
void put_header(std::vector<uint8_t>* out, const SProbeWatchHeader& h) {
  out->insert(out->end(), h.label, h.label + kProbeWatchLabelSize);
  out->push_back(h.flag);
  put(out, h.value);
  out->push_back(h.colour.red);
  out->push_back(h.colour.green);
  out->push_back(h.colour.blue);
  out->push_back(0);
}

SProbeWatchHeader take_header(const uint8_t* at) {
  SProbeWatchHeader h;
  std::memcpy(h.label, at, kProbeWatchLabelSize);
  // The bytes may come from a block whose label fills all 255 places, so the end of the string is
  // forced here.
  h.label[kProbeWatchLabelSize - 1] = '\0';
  h.flag = at[255];
  h.value = take<int32_t>(at + 256);
  h.colour = {at[260], at[261], at[262]};
  return h;
}

bool safe_folder(const std::string& path, bool create) {
  // A folder that already exists is no error here; the checks below decide whether it is accepted.
  if (create && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  // Ours alone: a real folder (not a link), owned by us, closed to others.
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
         (info.st_mode & 077) == 0;
}

// The viewer's lock file, held with flock; -1 when it cannot be had in time.
int take_lock(const std::string& folder) {
  const std::string path = folder + "/" + kProbeWatchLockName;
  // Close-on-exec matters for the lock: a started program that inherited the descriptor would
  // share the flock and could keep it held.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  // Tried without blocking so that the wait can end at the deadline; a blocking flock has no time
  // limit.
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      close(fd);
      return -1;
    }
    std::this_thread::sleep_for(kPoll);
  }
  return fd;
}

void release_lock(int fd) {
  // The lock file stays in the folder. Deleting it could let two processes hold locks on different
  // files of the same name.
  flock(fd, LOCK_UN);
  close(fd);
}

bool write_all(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take just part of the bytes, so the loop goes on from where it stopped.
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Writes a new block file of exactly the block's size and puts it in place
// of the previous one, so the viewer never sees a half-written block.
bool replace_block(const std::string& folder, const std::vector<uint8_t>& block) {
  // The temporary file lies in the same folder because rename replaces a file atomically only
  // within one file system.
  std::string temp = folder + "/" + kProbeWatchBlockName + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // Flushed before the rename, so that after a system crash the final name does not stand for data
  // that never reached the disk.
  const bool written = write_all(fd, block) && fsync(fd) == 0;
  close(fd);
  if (written && rename(temp.c_str(), (folder + "/" + kProbeWatchBlockName).c_str()) == 0) return true;
  unlink(temp.c_str());
  return false;
}

// The FIFO for writing when the viewer reads it; -1 when nobody reads.
int open_fifo(const std::string& folder) {
  const std::string path = folder + "/" + kProbeWatchFifoName;
  if (mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) return -1;
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISFIFO(info.st_mode) || info.st_uid != getuid()) return -1;
  // Opening a FIFO for writing with O_NONBLOCK fails at once when it has no reader, which is how
  // callers learn that no viewer is listening. Without the flag the open would hang until one
  // came.
  return open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
}

// Starts the viewer from the bin folder and waits a bounded time for it.
int start_viewer(const std::string& folder) {
  HANDLE process = qv::start_program(qv::from_utf8(kProbeWatchProgram), {qv::from_utf8(folder)});
  if (process == nullptr) return -1;
  CloseHandle(process);
  const auto deadline = std::chrono::steady_clock::now() + kStartWait;
  for (;;) {
    const int fd = open_fifo(folder);
    // The FIFO is tried before the clock is checked, so a viewer that becomes ready during the
    // last sleep is still found.
    if (fd >= 0 || std::chrono::steady_clock::now() >= deadline) return fd;
    std::this_thread::sleep_for(kPoll);
  }
}

}  // namespace

void ProbeWatchSetLabel(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // A longer text is cut to 254 characters and always terminated.
  std::vsnprintf(current_header.label, sizeof current_header.label, format, args);
  va_end(args);
}

void ProbeWatchSetFlag(uint8_t flag) { current_header.flag = flag; }

void ProbeWatchSetColour(const SProbeWatchColour* colour) {
  if (colour != nullptr) current_header.colour = *colour;
}

void ProbeWatchSetColourIndex(int32_t index) {
  // The table has 13 entries, so 0 to 12 are listed; -1 and 13 both give entry 0.
  const bool listed = index >= 0 && index < int32_t(sizeof kColours / sizeof kColours[0]);
  current_header.colour = listed ? kColours[index] : kColours[0];
}

int ProbeWatchAddPolygon(const double* points, int32_t n) {
  if (points == nullptr || n < 1) return 0;
  SProbeWatchPolygon polygon;
  polygon.header = current_header;
  // Copies 3 * n doubles, 12 for n = 4, so the caller may reuse its array afterwards.
  polygon.points.assign(points, points + 3 * size_t(n));
  polygons.push_back(std::move(polygon));
  return 1;
}

void ProbeWatchReset() {
  polygons.clear();
  current_header = SProbeWatchHeader{};
  ProbeWatchSetColourIndex(0);
}

// The size is 4 plus the Size() of each polygon: one triangle gives 4 + (4 + 264 + 4 + 72) = 348
// bytes.
std::vector<uint8_t> ProbeWatchBuildBlock(const std::vector<SProbeWatchPolygon>& list) {
  std::vector<uint8_t> block;
  put(&block, static_cast<int32_t>(list.size()));
  for (const SProbeWatchPolygon& p : list) {
    put(&block, kProbeWatchPolygonKind);
    put_header(&block, p.header);
    put(&block, p.PointCount());
    for (size_t i = 0; i < size_t(p.PointCount()) * 3; ++i) put(&block, p.points[i]);
  }
  return block;
}

// On false the list may still hold the polygons read before the fault was met, so callers must
// check the result first.
bool ProbeWatchReadBlock(const uint8_t* block, uint64_t size, std::vector<SProbeWatchPolygon>* list) {
  list->clear();
  if (block == nullptr || size < 4) return false;
  const int32_t count = take<int32_t>(block);
  uint64_t at = 4;
  for (int32_t k = 0; k < count; ++k) {
    // `at` never passes `size`, so the unsigned subtraction cannot wrap; the length test must come
    // first, as it guards the read of the kind.
    if (size - at < 4 + kProbeWatchHeaderSize + 4 || take<int32_t>(block + at) != kProbeWatchPolygonKind)
      return false;
    SProbeWatchPolygon p;
    p.header = take_header(block + at + 4);
    const int32_t n = take<int32_t>(block + at + 4 + kProbeWatchHeaderSize);
    at += 4 + kProbeWatchHeaderSize + 4;
    // Tested before the resize, so a corrupt count cannot cause a huge allocation or a read past
    // the block. The product is taken in 64 bits, where it cannot overflow.
    if (n < 0 || uint64_t(n) * 24 > size - at) return false;
    p.points.resize(size_t(n) * 3);
    std::memcpy(p.points.data(), block + at, size_t(n) * 24);
    at += uint64_t(n) * 24;
    list->push_back(std::move(p));
  }
  // A negative count skips the loop and is refused here, as are bytes left over after the last
  // polygon.
  return count >= 0 && at == size;
}

std::string ProbeWatchFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const char* temp = std::getenv("TMPDIR");
  // A variable that is unset, empty or not an absolute path is passed over for the next choice.
  const std::string base = runtime != nullptr && *runtime == '/' ? runtime
                           : temp != nullptr && *temp == '/'       ? temp
                                                                   : "/tmp";
  const std::string folder = base + "/zentar-probewatch-" + std::to_string(getuid());
  return safe_folder(folder, true) ? folder : std::string();
}

int ProbeWatchSend() {
  const std::vector<uint8_t> block = ProbeWatchBuildBlock(polygons);
  // Emptied before the first step that can fail, so polygons of a failed send do not turn up in
  // the next one.
  polygons.clear();
  const std::string folder = ProbeWatchFolder();
  if (folder.empty()) return 0;
  const int lock = take_lock(folder);
  if (lock < 0) return 0;
  const bool written = replace_block(folder, block);
  release_lock(lock);
  return written ? 1 : 0;
}

// Writes no polygons itself: they reach the block file through ProbeWatchSend, which has to be
// called before this.
int ProbeWatchShow() {
  const std::string folder = ProbeWatchFolder();
  if (folder.empty()) return 0;
  int fd = open_fifo(folder);
  // A FIFO that opens means a viewer is already reading, so a second one is not started.
  if (fd < 0) fd = start_viewer(folder);
  if (fd < 0) return 0;
  char message[16];
  const int length = std::snprintf(message, sizeof message, "%d\n", kProbeWatchWakeMessage);
  const bool sent = write(fd, message, size_t(length)) == length;
  close(fd);
  return sent ? 1 : 0;
}

// Refers to the live list, so its contents change with the next add, send or reset.
const std::vector<SProbeWatchPolygon>& ProbeWatchPolygons() { return polygons; }
const SProbeWatchHeader& ProbeWatchCurrentHeader() { return current_header; }
