// BMP files; see bmp_file.h.
#include "platform/gfx/bmp_file.h"

#include <sys/stat.h>

#include "platform/win/atomic_file.h"
#include "platform/win/paths.h"

namespace qv::gfx {
namespace {

constexpr uint32_t kFileHeaderBytes = 14;

// Lowest byte first whatever the machine's byte order: 0x1234 in 4 bytes becomes 34 12 00 00.
// `bytes` may be at most 4.
void PutLe(uint8_t* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

bool TargetReplaceable(const std::wstring& path) {
  // A path that cannot be examined, or is no regular file, counts as replaceable; opening it then
  // decides.
  struct stat info {};
  if (::stat(to_posix_path(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return true;
  return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

bool WriteBmpFile(const std::wstring& path, const void* info, uint32_t infoBytes, const void* pixels,
                  uint32_t imageBytes) {
  // Summed in 64 bits so that the limit test sees the true size instead of a wrapped one.
  const uint64_t fileBytes = uint64_t{kFileHeaderBytes} + infoBytes + imageBytes;
  if (path.empty() || info == nullptr || (pixels == nullptr && imageBytes != 0) || fileBytes > 0xFFFFFFFFull)
    return false;
  // The remaining bytes start as zero, which fills the reserved field at offset 6.
  uint8_t header[kFileHeaderBytes] = {'B', 'M'};
  PutLe(header + 2, static_cast<uint32_t>(fileBytes), 4);
  PutLe(header + 10, kFileHeaderBytes + infoBytes, 4);
  CAtomicFile file;
  if (!TargetReplaceable(path) || !file.Open(path)) return false;
  if (!file.Write(header, sizeof header) || !file.Write(info, infoBytes)) return false;
  if (imageBytes != 0 && !file.Write(pixels, imageBytes)) return false;
  return file.Commit();
}

}  // namespace qv::gfx
