// The one writer of BMP files: the 14-byte file header, the info block
// (header and colour table or masks) and the pixel rows, written whole or
// not at all through qv::CAtomicFile. The post-processor's picture writer
// and the print stand-in's pages both go through it.
#pragma once

#include <cstdint>
#include <string>

namespace qv::gfx {

// False when `path` names a read-only file (no write permission bits, as a
// read-only attribute), which a picture must not replace; true for any
// other path, also a missing one.
bool TargetReplaceable(const std::wstring& path);

// Writes "BM", the file size 14 + infoBytes + imageBytes, two reserved
// zeros and the pixel offset 14 + infoBytes, then the two blocks. `path`
// is in the stored form (backslashes) or POSIX. False when the file
// cannot be made, the target is read-only, a write or the close fails, or
// the file would exceed 4 GiB; an existing file of that name is then as it
// was.
bool WriteBmpFile(const std::wstring& path, const void* info, uint32_t infoBytes, const void* pixels,
                  uint32_t imageBytes);

}  // namespace qv::gfx
