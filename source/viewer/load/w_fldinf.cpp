// The results files of a folder and the header of one file, read without
// touching the loaded field: each file is opened here and only its header
// blocks are read into local copies.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/blockfile/b_IO_utils.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "platform/export.h"
#include "platform/win/paths.h"
#include "platform/win/wtext.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/fieldviewer_api.h"
#include "viewer/load/w_input2.h"

namespace {

constexpr const char* kSource = "source/viewer/w_fldinf";
constexpr int kNameEntries = 50;      // entries of block 311
constexpr int kListedNames = 5;       // of which the record keeps the first five
constexpr int kCountValues = 50;      // 32-bit values of block 122

// The header blocks of one file, zero-filled where the file has none.
struct SFileHeader {
  double a[A_ARR_SIZE] = {};
  int32_t I[I_ARR_SIZE] = {};
  double run[A_ARR_SIZE] = {};
  int32_t counts[kCountValues] = {-1};
  bool has_settings = false;  // block 102 (or the oldest header) was read
  std::vector<std::u16string> names;  // block 311, empty when absent or damaged
};

// The oldest files carry no blocks: code, nx, ny, nz as 16-bit values, the
// planes and then 320 header values, all single precision.
bool read_oldest_header(CFldFile* f, SFileHeader* h) {
  int16_t head[4];
  if (!f->seek(0) || f->raw_read(head, sizeof head) != sizeof head) return false;
  for (int a = 1; a <= 3; ++a)
    if (head[a] < 0) return false;
  if (!f->skip(4 * (static_cast<int64_t>(head[1]) + head[2] + head[3] + 3))) return false;
  float values[A_ARR_SIZE];
  if (f->raw_read(values, sizeof values) != sizeof values) return false;
  std::copy(values, values + A_ARR_SIZE, h->a);
  return h->has_settings = true;
}

template <class T>
bool read_block(CFldFile* f, int32_t id, T* out, int count, int (CFldFile::*read)(void*, int)) {
  if (!f->OpenBlock(id) || f->size < static_cast<int64_t>(sizeof(T)) * count) return false;
  return (f->*read)(out, count) == count;
}

// Block 311: an int, then 50 entries of a 32-bit length and that many
// UTF-16 characters. Every length is checked against what the block holds.
void read_names(CFldFile* f, SFileHeader* h) {
  if (!f->OpenBlock(311)) return;
  int64_t left = f->size - 4;
  int32_t version = 0;
  if (left < 0 || f->int_read(&version, 1) != 1) return;
  std::vector<std::u16string> names(kNameEntries);
  for (auto& name : names) {
    int32_t length = 0;
    if (left < 4 || f->int_read(&length, 1) != 1) return;
    left -= 4;
    if (length < 0 || 2 * static_cast<int64_t>(length) > left) return;
    name.resize(static_cast<size_t>(length));
    if (length > 0 && f->shrt_read(name.data(), length) != length) return;
    left -= 2 * static_cast<int64_t>(length);
  }
  h->names = std::move(names);
}

bool read_header(const std::string& path, int32_t generation, bool details, SFileHeader* h) {
  CFldFile f;
  if (!f.Open(path.c_str(), "rb")) return false;
  f.ReadFormatCode();
  if (generation == 0) {
    const bool ok = read_oldest_header(&f, h);
    f.Close();
    return ok;
  }
  h->has_settings = read_block(&f, 102, h->a, A_ARR_SIZE, &CFldFile::dbl_read);
  if (details) {
    read_block(&f, 7, h->I, I_ARR_SIZE, &CFldFile::int_read);
    read_block(&f, 105, h->run, A_ARR_SIZE, &CFldFile::dbl_read);
    if (!read_block(&f, 122, h->counts, kCountValues, &CFldFile::int_read)) h->counts[0] = -1;
    read_names(&f, h);
  }
  f.Close();
  return true;
}

bool is_fld_name(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".fld";
}

// Copies outside the tracked allocator: the list's owner frees them with
// free_FLD_WorkList2/4.
char16_t* text_copy(const std::u16string& text) {
  auto* copy = static_cast<char16_t*>(std::calloc(text.size() + 1, sizeof(char16_t)));
  if (copy != nullptr) std::copy(text.begin(), text.end(), copy);
  return copy;
}

// Selection by iteration: position i takes the first entry of smallest
// iteration among i .. n-1.
void order_by_iteration(FLD_WORK_LIST* list, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    int32_t smallest = i;
    for (int32_t j = i + 1; j < n; ++j)
      if (list[j].iteration < list[smallest].iteration) smallest = j;
    std::swap(list[i], list[smallest]);
  }
}

std::vector<std::string> fld_names(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (is_fld_name(entry.path().filename().string())) names.push_back(entry.path().filename().string());
  return names;
}

}  // namespace

// The results files of `folder` ordered by iteration; with `unique` only
// the first file of each iteration. Null (count 0) when there are none.
QV_EXPORT FLD_WORK_LIST* get_FLD_WorkList2(const char16_t* folder, int32_t* count, int32_t unique) {
  try {
    if (count == nullptr) return nullptr;
    *count = 0;
    if (folder == nullptr) return nullptr;
    const std::u16string stored_folder(folder);
    const std::vector<std::string> names = fld_names(qv::to_posix_path(qv::from_utf16(stored_folder)));
    if (names.empty()) return nullptr;
    auto* list = static_cast<FLD_WORK_LIST*>(
        m_calloc(static_cast<uint32_t>(names.size()), sizeof(FLD_WORK_LIST), mem__Unknown));
    if (list == nullptr) {
      slv_printf("ERROR: %s(%d) memory allocation\n", kSource, __LINE__);
      return nullptr;
    }
    int32_t n = 0;
    for (const std::string& name : names) {
      const std::u16string path = stored_folder + u"\\" + qv::to_utf16(qv::from_utf8(name));
      const std::string posix = qv::to_posix_path(qv::from_utf16(path));
      const SFieldFileCheck check = check_field_file(posix);
      SFileHeader h;
      if (check.kind != 2 || !read_header(posix, check.generation, false, &h) || !h.has_settings) continue;
      const int32_t iteration = stored_int32(h.a[a_slot::kIteration]);
      if (unique && std::any_of(list, list + n, [&](const FLD_WORK_LIST& e) { return e.iteration == iteration; }))
        continue;
      char16_t* copy = text_copy(path);
      if (copy == nullptr) continue;
      list[n++] = FLD_WORK_LIST{copy, h.a[a_slot::kPhysicalTime], iteration};
    }
    *count = n;
    if (n == 0) {
      m_free(&list);
      return nullptr;
    }
    order_by_iteration(list, n);
    return list;
  } catch (...) {
    slv_printf("Error in get_FLD_WorkList2() %s(%d)\n", kSource, __LINE__);
    return nullptr;
  }
}

QV_EXPORT void free_FLD_WorkList2(int32_t count, FLD_WORK_LIST* list) {
  if (list == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    std::free(list[i].path);
    list[i].path = nullptr;
  }
  m_free(&list);
}

// 1 when the file of record->path was read into the record, else 0.
QV_EXPORT int32_t get_FLD_WorkList4(FLD_WORK_LIST4* record) {
  try {
    if (record == nullptr || record->path == nullptr) return 0;
    const std::string posix = qv::to_posix_path(qv::from_utf16(record->path));
    const SFieldFileCheck check = check_field_file(posix);
    SFileHeader h;
    if (check.kind < 0 || !read_header(posix, check.generation, true, &h)) return 0;
    for (int i = 0; i < kListedNames && !h.names.empty(); ++i) {
      std::free(record->names[i]);
      record->names[i] = text_copy(h.names[static_cast<size_t>(i)]);
    }
    record->value = h.a[a_slot::kPhysicalTime];
    record->iteration = stored_int32(h.a[a_slot::kIteration]);
    record->kind = check.kind - 1;
    const int picked[5] = {1, 2, 5, 7, 8};
    for (int i = 0; i < 5; ++i) record->counts[i] = h.counts[0] != -1 ? h.counts[picked[i]] : -1;
    std::copy(h.a, h.a + 6, record->domain);
    const int32_t flags[10] = {stored_int32(h.a[a_slot::kCompressible]),
                               stored_int32(h.a[a_slot::kTransientFlag]),
                               stored_int32(h.a[a_slot::kHeatConduction]),
                               h.a[a_slot::kPorous] == 1.0 ? 1 : 0,
                               stored_int32(h.a[a_slot::kExternal]),
                               h.I[i_slot::kGravitySwitch],
                               stored_int32(h.a[a_slot::kTurbulence]),
                               stored_int32(h.run[2]),
                               h.I[92],
                               h.run[7] > 302.0 ? 1 : 0};
    std::copy(flags, flags + 10, record->flags);
    return 1;
  } catch (...) {
    return 0;
  }
}

QV_EXPORT void free_FLD_WorkList4(FLD_WORK_LIST4* record) {
  if (record == nullptr) return;
  for (char16_t*& name : record->names) {
    std::free(name);
    name = nullptr;
  }
}
