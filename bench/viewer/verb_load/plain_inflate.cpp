// The peer of the verb-load bench: a process that reads a results file
// whole and inflates the compressed stream of every block with zlib, the
// least any reader of the file must do; nothing is built from the bytes.
// By default each stream goes through one 256 KiB window, its bytes
// dropped as they come; with --whole each stream is inflated whole into
// one buffer, grown by doubling and kept for the next streams, as a reader
// that holds a stream's bytes while it parses them.
// Prints the file's bytes, the streams and the bytes inflated.
//   plain_inflate [--whole] FILE
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Inflates the zlib stream at `in` (at most `size` bytes) into `out`:
// through it as a window, or (whole) grown to hold all of it. The bytes
// inflated, or -1 when no sound stream starts there.
long inflate_at(const unsigned char* in, size_t size, bool whole, std::vector<unsigned char>* out) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return -1;
  zs.next_in = const_cast<unsigned char*>(in);
  zs.avail_in = static_cast<uInt>(size);
  int result = Z_OK;
  while (result == Z_OK) {
    if (whole && zs.total_out == out->size()) out->resize(out->size() * 2);
    const size_t at = whole ? zs.total_out : 0;
    zs.next_out = out->data() + at;
    zs.avail_out = static_cast<uInt>(out->size() - at);
    result = inflate(&zs, Z_NO_FLUSH);
  }
  const long got = result == Z_STREAM_END ? static_cast<long>(zs.total_out) : -1;
  inflateEnd(&zs);
  return got;
}

}  // namespace

int main(int argc, char** argv) {
  const bool whole = argc == 3 && std::string(argv[1]) == "--whole";
  if (argc != 2 && !whole) {
    std::fprintf(stderr, "usage: plain_inflate [--whole] FILE\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  const int fd = open(path, O_RDONLY);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    std::fprintf(stderr, "plain_inflate: cannot open %s\n", path);
    return 1;
  }
  std::vector<unsigned char> bytes(static_cast<size_t>(st.st_size));
  for (size_t got = 0; got < bytes.size();) {
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n <= 0) return 1;
    got += static_cast<size_t>(n);
  }
  close(fd);
  std::vector<unsigned char> out(size_t{256} << 10);
  long streams = 0, inflated = 0;
  // The blocks: a 2-byte format code, then {int32 id, int32 size, payload}.
  for (size_t p = 2; p + 8 <= bytes.size();) {
    int32_t head[2];
    std::memcpy(head, &bytes[p], 8);
    const size_t payload = p + 8, end = payload + static_cast<size_t>(head[1]);
    if (head[1] < 0 || end > bytes.size()) break;
    // A block's stream starts within its first plain items.
    for (size_t at = payload; at + 2 <= end && at < payload + 16; ++at) {
      if (bytes[at] != 0x78 || ((bytes[at] << 8) | bytes[at + 1]) % 31 != 0) continue;
      const long n = inflate_at(&bytes[at], end - at, whole, &out);
      if (n < 0) continue;
      ++streams;
      inflated += n;
      break;
    }
    p = end;
  }
  std::printf("%lld bytes, %ld streams, %ld inflated\n", static_cast<long long>(st.st_size), streams, inflated);
  return 0;
}
