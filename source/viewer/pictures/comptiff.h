// The TIFF LZW re-writer: after a picture action has drawn an uncompressed
// palette TIFF ("outp.tif" in the library's private folder), CompressTiff
// reads it, writes it to the picture output path as a TIFF with LZW
// compression in strips of at most 8192 bytes, and deletes the input. The
// compressor is the TIFF form of LZW: 9- to 12-bit codes, most
// significant bit first, Clear (256) and end-of-information (257) codes,
// with a hashed string table of 4096 slots. Every count, offset and size
// of the input is checked against the file before it is used.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One directory entry: the value field as read and, for data larger than
// four bytes, the entry's data.
struct TiffDirEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  uint32_t value = 0;
  std::vector<uint8_t> data;
  int64_t data_size = 0;
};

// The directory being re-written, sorted by tag, with room for the input's
// entries plus the six the re-writer may add.
struct TiffDirectory {
  std::vector<TiffDirEntry> entries;
  size_t room = 0;
};

// 1 when the output was written (or an already compressed input moved into
// place), 0 otherwise: the output is then removed and the input kept.
int32_t CompressTiff(const std::string& input_posix_path, const char16_t* output_path);
// Compresses one strip onto `out`; `written` receives its byte count.
// 0 when a string cannot be added to the table.
int32_t writeLZW(const uint8_t* data, uint32_t count, std::vector<uint8_t>& out, uint32_t& written);
// Inserts by ascending tag, or updates the entry of that tag (its data and
// data size only where the new ones are set). 0 when the directory is full.
int32_t InsertDirEntry(TiffDirectory& directory, TiffDirEntry entry);
