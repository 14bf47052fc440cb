/*
 * Keeps a stream's bytes in a growable vector, with one position that Read, Write, Seek and CopyTo
 * share and move. Seek and SetSize may leave that position past the end of the data: a read there
 * gets nothing, and a write there first grows the vector up to it. CreateStreamOnHGlobal hands out
 * an empty stream; Clone hands out a second one with its own bytes.
 */
#include "platform/com/stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

// Streams stay below 2 GiB: the counts of the interface are 32-bit.
constexpr uint64_t kMaxStreamBytes = std::numeric_limits<int32_t>::max();

class MemoryStream : public qv::ComObject<IStream> {
 public:
  HRESULT Read(void* data, ULONG bytes, ULONG* done) override {
    if (!data && bytes) return E_POINTER;
    // A position past the end must count as 0 bytes left, since the unsigned subtraction would
    // wrap. With 10 bytes and position 8, a read of 5 gets 2.
    const uint64_t left = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    const ULONG n = static_cast<ULONG>(std::min<uint64_t>(bytes, left));
    if (n) std::memcpy(data, bytes_.data() + position_, n);
    position_ += n;
    if (done) *done = n;
    return S_OK;
  }

  HRESULT Write(const void* data, ULONG bytes, ULONG* done) override {
    // Set before the checks, so that a failed write reports 0 bytes.
    if (done) *done = 0;
    if (!data && bytes) return E_POINTER;
    // The sum is taken in 64 bits: a 32-bit count added to a position within the limit cannot
    // wrap.
    if (position_ + bytes > kMaxStreamBytes) return STG_E_MEDIUMFULL;
    try {
      // Growing fills any gap with zeros: with 10 bytes and position 20, a write of 5 gives 25
      // bytes, of which 10 to 19 are zero.
      if (position_ + bytes > bytes_.size()) bytes_.resize(position_ + bytes);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    if (bytes) std::memcpy(bytes_.data() + position_, data, bytes);
    position_ += bytes;
    if (done) *done = bytes;
    return S_OK;
  }

  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    int64_t base = 0;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<int64_t>(position_); break;
      case STREAM_SEEK_END: base = static_cast<int64_t>(bytes_.size()); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    const int64_t target = base + move.QuadPart;
    // The target may lie past the end of the data, but not before 0 or above the limit; a refused
    // move leaves the position as it was.
    if (target < 0 || static_cast<uint64_t>(target) > kMaxStreamBytes) {
      return STG_E_INVALIDFUNCTION;
    }
    position_ = static_cast<uint64_t>(target);
    if (position) position->QuadPart = position_;
    return S_OK;
  }

  // The position stays put even when the data shrinks below it.
  HRESULT SetSize(ULARGE_INTEGER size) override {
    if (size.QuadPart > kMaxStreamBytes) return STG_E_MEDIUMFULL;
    try {
      bytes_.resize(size.QuadPart);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  HRESULT CopyTo(IStream* target, ULARGE_INTEGER bytes, ULARGE_INTEGER* read,
                 ULARGE_INTEGER* written) override {
    if (!target) return E_POINTER;
    const uint64_t left = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    // A count larger than what is left copies just the rest.
    const ULONG n = static_cast<ULONG>(std::min<uint64_t>(bytes.QuadPart, left));
    ULONG put = 0;
    const HRESULT hr = target->Write(bytes_.data() + position_, n, &put);
    position_ += n;
    if (read) read->QuadPart = n;
    if (written) written->QuadPart = put;
    return hr;
  }

  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }

  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (!stat) return E_POINTER;
    // Zeroing leaves pwcsName null whatever the flags ask, so the caller has no name to free.
    std::memset(stat, 0, sizeof *stat);
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = bytes_.size();
    return S_OK;
  }

  HRESULT Clone(IStream** copy) override {
    if (!copy) return E_POINTER;
    *copy = nullptr;
    auto* twin = new (std::nothrow) MemoryStream;
    if (!twin) return E_OUTOFMEMORY;
    try {
      twin->bytes_ = bytes_;
    } catch (const std::bad_alloc&) {
      twin->Release();
      return E_OUTOFMEMORY;
    }
    twin->position_ = position_;
    *copy = twin;
    return S_OK;
  }

 protected:
  void* find_extra_interface(REFIID iid) override {
    return iid == IID_ISequentialStream ? static_cast<ISequentialStream*>(this) : nullptr;
  }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t position_ = 0;
};

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL memory, BOOL, IStream** stream) {
  if (!stream) return E_POINTER;
  *stream = nullptr;
  if (memory) return E_INVALIDARG;
  auto* s = new (std::nothrow) MemoryStream;
  if (!s) return E_OUTOFMEMORY;
  *stream = s;
  return S_OK;
}
