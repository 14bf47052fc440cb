// Fuzz target of the compressed sub-stream layer: the input is a FILE that
// holds one sub-stream; opening it must refuse any damage before a byte is
// handed out, and a stream that opens must read to its end without faults.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/blockfile/zstream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (f == nullptr) return 0;
  if (stream_open_read2(f) != nullptr) {
    static char sink[1 << 16];
    while (chr_read2(sink, sizeof sink) == static_cast<int>(sizeof sink)) {
    }
    stream_close2();
  }
  std::fclose(f);
  return 0;
}
