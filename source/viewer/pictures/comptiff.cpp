/*
 * Turns an uncompressed single-strip TIFF with one sample per pixel into one cut into
 * LZW-compressed strips; a TIFF already marked as compressed is moved to the output path
 * unchanged. CompressTiff loads the whole file, read_directory gathers its fields into a directory
 * sorted by tag, and write_output builds the new file in memory before write_file stores it. The
 * pixels travel as the data of directory entry 273, from which write_strips feeds writeLZW one
 * strip at a time. Every strip starts with a fresh string table, so it can be decoded alone. A
 * rewritten input is deleted only after the output has been written and closed.
 */
#include "viewer/pictures/comptiff.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "common/services/c_solver_log.h"
#include "platform/win/paths.h"
#include "platform/win/wtext.h"

namespace {

constexpr const char* kSource = "source/viewer/comptiff";
constexpr uint32_t kStripBytes = 8192;
constexpr int32_t kSlots = 4096;
// Slot numbers end at 4095, so this value cannot be mistaken for a real prefix slot.
constexpr uint16_t kNoPrefix = 0xFFFF;
constexpr int32_t kClear = 256;
constexpr int32_t kEndOfInformation = 257;
// Strings get the codes 258 to 4092; with the 256 single bytes that is 4091 entries, so the 4096
// slots suffice until the next Clear.
constexpr int32_t kLastCode = 4093;  // codes stay below it and fit 12 bits
constexpr uint64_t kMaxImage = 0x7FFFFFFF;

// ---- the string table of one strip ----

struct Slot {
  bool used = false;
  int16_t next = -1;    // -1 ends a chain, so slot 0 can be chained too
  uint16_t prefix = 0;  // slot of the string without its last byte, or kNoPrefix
  uint8_t byte = 0;
  int16_t code = 0;
};

// The encoder's state for one strip: the string table, the current code width, and the bits not
// yet written to `out`. A string is stored as its last byte plus the slot of the rest, so a table
// entry has a fixed size however long the string is.
struct Lzw {
  std::array<Slot, kSlots> slots{};
  int32_t in_use = 0;
  int32_t next_code = 0;
  int32_t width = 9;
  uint32_t bits = 0;       // the pending bits, the last bit_count of them
  int32_t bit_count = 0;
  std::vector<uint8_t>* out = nullptr;
  uint32_t written = 0;
};

uint32_t slot_hash(uint32_t prefix, uint32_t byte) {
  // The sum makes (65, 66) and (66, 65) collide: both give 131, then 2179 after the OR, and slot
  // 460. Lookups therefore compare prefix and byte as well. The square may wrap for large
  // prefixes, which is well defined for unsigned values.
  const uint32_t q = (prefix + byte) | 0x800u;
  return ((q * q) >> 6) % kSlots;
}

// Most significant bit first: whole bytes go out as soon as they are full.
void put_code(Lzw& z, int32_t code) {
  // At most 7 bits are pending here and a code has at most 12, so 19 bits fit easily. The first
  // Clear, 256 in 9 bits, sends out 0x80 and leaves one zero bit pending.
  z.bits = (z.bits << z.width) | static_cast<uint32_t>(code);
  z.bit_count += z.width;
  while (z.bit_count >= 8) {
    z.bit_count -= 8;
    z.out->push_back(static_cast<uint8_t>(z.bits >> z.bit_count));
    ++z.written;
  }
  z.bits &= (1u << z.bit_count) - 1;
}

// Returns the slot of the string, not its code, or -1. Starting at the hash slot is enough because
// take_slot links a displaced string to the chain that runs through that slot, and single slots
// are not freed between resets.
int32_t find_string(const Lzw& z, uint32_t prefix, uint8_t byte) {
  uint32_t s = slot_hash(prefix, byte);
  for (int32_t probes = 0; probes < kSlots; ++probes) {
    const Slot& slot = z.slots[s];
    if (!slot.used) return -1;
    if (slot.prefix == prefix && slot.byte == byte) return static_cast<int32_t>(s);
    if (slot.next < 0) return -1;
    s = static_cast<uint32_t>(slot.next);
  }
  return -1;
}

// A free slot for the string: its hash slot, else a search upwards from
// 101 behind the end of that slot's chain, linked to the chain.
int32_t take_slot(Lzw& z, uint32_t prefix, uint8_t byte) {
  uint32_t s = slot_hash(prefix, byte);
  if (!z.slots[s].used) return static_cast<int32_t>(s);
  for (int32_t probes = 0; z.slots[s].next >= 0 && probes < kSlots; ++probes) s = static_cast<uint32_t>(z.slots[s].next);
  uint32_t candidate = (s + 101) % kSlots;
  for (int32_t probes = 0; probes < kSlots; ++probes, candidate = (candidate + 1) % kSlots) {
    if (!z.slots[candidate].used) {
      // The link is set before add_string fills the slot, so the caller must fill it at once; its
      // own `next` of -1 then ends the chain.
      z.slots[s].next = static_cast<int16_t>(candidate);
      return static_cast<int32_t>(candidate);
    }
  }
  return -1;
}

bool add_string(Lzw& z, uint32_t prefix, uint8_t byte) {
  const int32_t s = z.in_use >= kSlots ? -1 : take_slot(z, prefix, byte);
  if (s < 0) {
    slv_printf("ERROR:%s(%d): Hash table is full.\n", kSource, __LINE__);
    return false;
  }
  z.slots[s] = Slot{true, -1, static_cast<uint16_t>(prefix), byte, static_cast<int16_t>(z.next_code)};
  ++z.in_use;
  ++z.next_code;
  // The width grows as soon as the last code of the old width is assigned: adding code 511 makes
  // next_code 512, and the next code goes out in 10 bits. TIFF readers expect this early switch,
  // so these limits must not move by one.
  if (z.next_code == 512) z.width = 10;
  if (z.next_code == 1024) z.width = 11;
  if (z.next_code == 2048) z.width = 12;
  return true;
}

bool reset_table(Lzw& z) {
  z.slots.fill(Slot{});
  z.in_use = 0;
  z.next_code = 0;
  z.width = 9;
  for (int32_t b = 0; b < 256; ++b) {
    if (!add_string(z, kNoPrefix, static_cast<uint8_t>(b))) return false;
  }
  // Skips 256 and 257, the Clear and end codes, so the first new string gets 258.
  z.next_code += 2;
  return true;
}

// ---- reading the input ----

struct Input {
  std::vector<uint8_t> bytes;
  bool swapped = false;  // "MM": every field is byte-swapped

  // Compares by subtraction after checking the offset, so a huge size from the file cannot wrap
  // the sum. The readers below do no range check of their own; call this first.
  bool has(uint64_t offset, uint64_t size) const { return offset <= bytes.size() && size <= bytes.size() - offset; }
  uint16_t u16(uint64_t at) const {
    const uint16_t v = static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
    return swapped ? static_cast<uint16_t>((v >> 8) | (v << 8)) : v;
  }
  uint32_t u32(uint64_t at) const {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[at + i]) << (swapped ? 8 * (3 - i) : 8 * i);
    return v;
  }
};

struct Output {
  std::vector<uint8_t> bytes;
  bool swapped = false;
  void u16(uint16_t v) {
    if (swapped) v = static_cast<uint16_t>((v >> 8) | (v << 8));
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (swapped ? 8 * (3 - i) : 8 * i)));
  }
  // Overwrites four bytes already in the buffer, for values that become known only after their
  // place was reserved.
  void at32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (swapped ? 8 * (3 - i) : 8 * i));
  }
};

// Bytes per value of a TIFF field type; -1 for other types, which makes read_entry_value reject
// the file.
int64_t type_size(uint16_t type) {
  switch (type) {
    case 1: case 2: return 1;
    case 3: return 2;
    case 4: return 4;
    case 5: return 8;
    default: return -1;
  }
}

// The picture fields the re-writer needs, noted while the directory is read.
struct ImageFields {
  int64_t width = 0, length = 0, bits = 0, compression = 1, samples = 1, planar = 1;
  int64_t image_size() const { return bits * length * width * samples / 8; }
};

// `message` must take a string and an int, in that order. Returning false lets callers report and
// leave in one statement.
bool fail(const char* message, int line) {
  slv_printf(message, kSource, line);
  return false;
}

bool read_entry_value(const Input& in, uint64_t at, TiffDirEntry& e, ImageFields& f) {
  e.tag = in.u16(at);
  e.type = in.u16(at + 2);
  e.count = in.u32(at + 4);
  // A 16-bit value sits in the first two bytes of the value field in either byte order; reading 32
  // bits would put it in the upper half for an "MM" file.
  e.value = e.type == 3 ? in.u16(at + 8) : in.u32(at + 8);
  const int64_t unit = type_size(e.type);
  if (unit < 0) return fail("ERROR:%s(%d): The input file is not a valid tiff file... \n", __LINE__);
  const int64_t value = e.type == 4 ? static_cast<int64_t>(e.value) : static_cast<int64_t>(static_cast<uint16_t>(e.value));
  switch (e.tag) {
    case 256: f.width = value; break;
    case 257: f.length = value; break;
    case 258: f.bits = value; break;
    case 259: f.compression = value; break;
    case 277: f.samples = value; break;
    case 284: f.planar = value; break;
    default: break;
  }
  e.data_size = static_cast<int64_t>(e.count) * unit;
  return true;
}

bool read_entry_data(const Input& in, TiffDirEntry& e, const ImageFields& f) {
  if (e.tag == 273) {
    if (e.count != 1) return fail("ERROR:%s(%d): The input file is not a single-strip picture... \n", __LINE__);
    // The field itself holds just an offset; its data is taken to be the picture it points to, so
    // the generic copy below loads the pixels.
    e.data_size = f.image_size();
  }
  // Up to four bytes are held in the value field itself, so there is nothing to fetch.
  if (e.data_size <= 4) return true;
  if (static_cast<uint64_t>(e.data_size) > kMaxImage || !in.has(e.value, static_cast<uint64_t>(e.data_size))) {
    return fail("ERROR:%s(%d): The input file is not a valid tiff file... \n", __LINE__);
  }
  e.data.assign(in.bytes.begin() + e.value, in.bytes.begin() + e.value + e.data_size);
  return true;
}

bool read_directory(const Input& in, TiffDirectory& dir, ImageFields& f) {
  const uint32_t offset = in.u32(4);
  if (!in.has(offset, 2)) return fail("ERROR:%s(%d): The input file is not a valid tiff file... \n", __LINE__);
  const uint16_t count = in.u16(offset);
  if (!in.has(offset + 2, 12ull * count)) return fail("ERROR:%s(%d): The input file is not a valid tiff file... \n", __LINE__);
  // write_output sets five tags, so there is room for them even when the input has none of them.
  dir.room = count + 6u;
  std::vector<TiffDirEntry> read(count);
  for (uint16_t i = 0; i < count; ++i) {
    if (!read_entry_value(in, offset + 2 + 12ull * i, read[i], f)) return false;
  }
  // A second pass is needed because the picture size depends on tag 277, which follows 273 in tag
  // order. Data of a compressed file is not loaded, since that file is only moved.
  for (TiffDirEntry& e : read) {
    if (f.compression == 1 && !read_entry_data(in, e, f)) return false;
    if (!InsertDirEntry(dir, std::move(e))) return fail("ERROR:%s(%d): Not enough memory for dir... \n", __LINE__);
  }
  return true;
}

bool check_picture(const ImageFields& f) {
  if (f.planar != 1) return fail("ERROR:%s(%d): Unexpected PlanarConfiguration=2. \n", __LINE__);
  if (f.samples != 1) return fail("ERROR:%s(%d): RGB images are not supported. \n", __LINE__);
  if (f.width <= 0 || f.length <= 0 || f.bits <= 0 || f.image_size() <= 0 ||
      static_cast<uint64_t>(f.image_size()) > kMaxImage) {
    return fail("ERROR:%s(%d): The input file is not a valid tiff file... \n", __LINE__);
  }
  return true;
}

// Rows per strip: as many as fit 8192 bytes and divide the length; a
// picture that fits one strip, or a row longer than a strip, gets one row
// per strip.
int64_t rows_per_strip(const ImageFields& f) {
  // For 8 bits, width 1000 and length 100, 8192 / 1000 gives 8 rows; the loop lowers that to 5,
  // the next divisor of 100, making 20 strips. It ends at 1 at the latest.
  int64_t r = kStripBytes / std::max<int64_t>(1, f.bits * f.width / 8);
  if (r < 1) return 1;
  while (f.length % r != 0) --r;
  // The result 0, for a single row that fits a strip, makes write_output report an error.
  if (r == f.length) return f.length <= 1 ? 0 : 1;
  return r;
}

TiffDirEntry make_entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value, int64_t data_size) {
  TiffDirEntry e;
  e.tag = tag;
  e.type = type;
  e.count = count;
  e.value = value;
  e.data_size = data_size;
  return e;
}

bool write_strips(Output& out, const TiffDirEntry& image, int64_t strips, int64_t strip_bytes,
                  std::vector<uint32_t>& lengths) {
  const size_t offsets_at = out.bytes.size();
  // The offset table comes first because the directory entry already points here; each offset is
  // filled in when its strip starts.
  for (int64_t i = 0; i < strips; ++i) out.u32(0);
  for (int64_t i = 0; i < strips; ++i) {
    const uint32_t position = static_cast<uint32_t>(out.bytes.size());
    uint32_t written = 0;
    if (!writeLZW(image.data.data() + i * strip_bytes, static_cast<uint32_t>(strip_bytes), out.bytes, written)) {
      return fail("ERROR:%s(%d): Warning: writeLZW was not succesful.\n", __LINE__);
    }
    lengths[static_cast<size_t>(i)] = written;
    out.at32(offsets_at + 4 * static_cast<size_t>(i), position);
  }
  uint64_t sum = 0;
  for (uint32_t length : lengths) sum += length;
  // The compressed size as a share of the original: 25000 bytes from 100000 print 25%, so lower is
  // better.
  if (image.data_size > 0) slv_printf("Compression ratio: %d%%.\n", static_cast<int>(sum * 100 / image.data_size));
  return true;
}

bool write_output(const Input& in, TiffDirectory& dir, const ImageFields& f, Output& out) {
  const int64_t r = rows_per_strip(f);
  if (r == 0) return fail("ERROR:%s(%d): ImageLength == RowsPerStrip! \n", __LINE__);
  const int64_t strips = f.length / r;
  const int64_t strip_bytes = f.image_size() * r / f.length;
  std::vector<uint32_t> lengths(static_cast<size_t>(strips), 0);
  const uint32_t s = static_cast<uint32_t>(strips);
  // Entry 273 is passed with no data and size 0, so InsertDirEntry changes its type and count but
  // keeps the loaded pixels. Compression 5 is LZW, and 317 set to 1 means the strips hold plain
  // samples without prediction.
  if (!InsertDirEntry(dir, make_entry(259, 3, 1, 5, 0)) || !InsertDirEntry(dir, make_entry(273, 4, s, 0, 0)) ||
      !InsertDirEntry(dir, make_entry(278, 4, 1, static_cast<uint32_t>(r), 4)) ||
      !InsertDirEntry(dir, make_entry(279, 4, s, 0, 4ll * strips)) || !InsertDirEntry(dir, make_entry(317, 3, 1, 1, 2))) {
    return fail("ERROR:%s(%d): Not enough memory for dir... \n", __LINE__);
  }
  out.swapped = in.swapped;
  // Room for a picture that compresses to its own size, so the strips are
  // not moved while they are written.
  out.bytes.reserve(in.bytes.size() + 4096);
  out.bytes.push_back(in.bytes[0]);
  out.bytes.push_back(in.bytes[1]);
  out.u16(42);
  out.u32(8);
  const size_t n = dir.entries.size();
  out.u16(static_cast<uint16_t>(n));
  const size_t table = out.bytes.size();
  // Reserves the directory, filled in entry by entry below as data positions become known. The
  // four extra bytes stay zero: no further directory follows.
  out.bytes.resize(table + 12 * n + 4, 0);
  for (size_t i = 0; i < n; ++i) {
    TiffDirEntry& e = dir.entries[i];
    Output entry{{}, out.swapped};
    entry.u16(e.tag);
    entry.u16(e.type);
    entry.u32(e.count);
    const int64_t size = e.tag == 273 ? f.image_size() : e.data_size;
    if (size <= 4) {
      if (e.type == 3 && e.count == 1) {
        entry.u16(static_cast<uint16_t>(e.value));
        entry.u16(0);
      } else {
        entry.u32(e.value);
      }
    } else {
      entry.u32(static_cast<uint32_t>(out.bytes.size()));
      if (e.tag == 273) {
        if (!write_strips(out, e, strips, strip_bytes, lengths)) return false;
      } else if (e.tag == 279) {
        // The lengths are known by now because the entries are sorted by tag and 273 wrote the
        // strips earlier.
        for (uint32_t length : lengths) out.u32(length);
      } else {
        // Copied without swapping, since the output keeps the byte order of the input.
        out.bytes.insert(out.bytes.end(), e.data.begin(), e.data.end());
      }
    }
    std::copy(entry.bytes.begin(), entry.bytes.end(), out.bytes.begin() + static_cast<long>(table + 12 * i));
  }
  return true;
}

bool read_file(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return false;
  const std::streamoff size = file.tellg();
  if (size < 0 || !file.seekg(0)) return false;
  bytes.resize(static_cast<size_t>(size));
  file.read(reinterpret_cast<char*>(bytes.data()), size);
  return file.gcount() == size;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose flushes buffered bytes and can fail too; it stands first so that the file is closed
  // even after a short write.
  ok = std::fclose(file) == 0 && ok;
  return ok;
}

}  // namespace

// Appends one compressed strip to `out` and sets `written` to its byte count; 0 for null or empty
// data. Four bytes of 65 become the codes 256, 65, 258, 65, 257: 45 bits, written as 6 bytes. On
// failure `out` may keep a partial strip and `written` stays 0.
int32_t writeLZW(const uint8_t* data, uint32_t count, std::vector<uint8_t>& out, uint32_t& written) {
  Lzw z;
  z.out = &out;
  written = 0;
  if (data == nullptr || count == 0 || !reset_table(z)) return 0;
  put_code(z, kClear);
  int32_t current = find_string(z, kNoPrefix, data[0]);
  for (uint32_t i = 1; i < count; ++i) {
    const uint8_t c = data[i];
    const int32_t found = find_string(z, static_cast<uint32_t>(current), c);
    if (found >= 0) {
      current = found;
      continue;
    }
    // `current` is a slot number, so its code is looked up. It goes out before add_string, which
    // may widen the codes that follow.
    put_code(z, z.slots[current].code);
    if (z.next_code < kLastCode) {
      if (!add_string(z, static_cast<uint32_t>(current), c)) return 0;
    } else {
      // Clear must go out at the old width, before reset_table returns to 9 bits.
      put_code(z, kClear);
      if (!reset_table(z)) return 0;
    }
    // Looked up again because a reset empties the slots; single bytes are in the table after every
    // reset, so this succeeds.
    current = find_string(z, kNoPrefix, c);
  }
  put_code(z, z.slots[current].code);
  put_code(z, kEndOfInformation);
  if (z.bit_count > 0) {
    // Pads the last byte with zero bits on the right: 5 pending bits move up by 3.
    out.push_back(static_cast<uint8_t>(z.bits << (8 - z.bit_count)));
    ++z.written;
  }
  written = z.written;
  return 1;
}

// Keeps the entries in ascending tag order, as TIFF requires, with one entry per tag. For a tag
// already present, empty data or a data_size of 0 leaves the old one in place, and this works even
// in a full directory. Returns 0 when a new tag finds no room.
int32_t InsertDirEntry(TiffDirectory& directory, TiffDirEntry entry) {
  auto at = std::lower_bound(directory.entries.begin(), directory.entries.end(), entry.tag,
                             [](const TiffDirEntry& e, uint16_t tag) { return e.tag < tag; });
  if (at != directory.entries.end() && at->tag == entry.tag) {
    at->type = entry.type;
    at->count = entry.count;
    at->value = entry.value;
    if (!entry.data.empty()) at->data = std::move(entry.data);
    if (entry.data_size != 0) at->data_size = entry.data_size;
    return 1;
  }
  if (directory.entries.size() >= directory.room) return 0;
  directory.entries.insert(at, std::move(entry));
  return 1;
}

int32_t CompressTiff(const std::string& input_posix_path, const char16_t* output_path) {
  Input in;
  if (output_path == nullptr || !read_file(input_posix_path, in.bytes)) return 0;
  const std::string output = qv::to_posix_path(qv::from_utf16(output_path));
  if (in.bytes.size() < 8 || !(in.bytes[0] == in.bytes[1] && (in.bytes[0] == 'I' || in.bytes[0] == 'M'))) {
    slv_printf("ERROR:%s(%d): The input file is not a valid tiff file... \n", kSource, __LINE__);
    return 0;
  }
  // Must be set before the first u16 or u32 call, as those depend on it.
  in.swapped = in.bytes[0] == 'M';
  if (in.u16(2) != 42) {
    slv_printf("ERROR:%s(%d): The input file is not a valid tiff 5.0 file... \n", kSource, __LINE__);
    return 0;
  }
  TiffDirectory dir;
  ImageFields fields;
  if (!read_directory(in, dir, fields)) return 0;
  if (fields.compression != 1) {
    // Already compressed: moved into place as it is.
    std::remove(output.c_str());
    return std::rename(input_posix_path.c_str(), output.c_str()) == 0 ? 1 : 0;
  }
  Output out;
  if (!check_picture(fields) || !write_output(in, dir, fields, out)) return 0;
  if (!write_file(output, out.bytes)) {
    // Removes a partly written output; the input is still there for another try.
    std::remove(output.c_str());
    slv_printf("ERROR:%s(%d): Failed to open '%s' for output...\n", kSource, __LINE__, output.c_str());
    return 0;
  }
  std::remove(input_posix_path.c_str());
  return 1;
}
