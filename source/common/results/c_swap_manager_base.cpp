// The geometry swap mechanism.
#include "common/results/c_swap_manager_base.h"

#include <unistd.h>

#include <cstdio>

#include "common/blockfile/b_IO_utils.h"
#include "common/blockfile/zstream.h"
#include "common/mesh/3d_mesh.h"
#include "common/services/mem_reserve.h"

// Moves the data of geometries between memory and temporary files as the current geometry changes.
// Kinds are registered first, Create then sizes the tables, and requests and permits are set after
// that. When memory is short, SwitchFrom writes the old geometry's two files, clears what it may
// and reads the new geometry back. m_loaded records which data are in memory and steers all three
// steps. Destruction goes through Clear, which also deletes the files.
CSwapManagerBase::~CSwapManagerBase() { Clear(); }

bool CSwapManagerBase::Create(const std::string& folder, bool enabled, int32_t geometries) {
  m_folder = folder;
  m_enabled = enabled ? 1 : 0;
  m_geometries = geometries < 0 ? 0 : geometries;
  delete_files();
  // Cells are numbered geometry * kinds + kind: 3 geometries with 2 kinds give 6 cells, and
  // geometry 2, kind 1 is cell 5. Registering another kind later would change this stride and
  // leave the tables too small.
  const size_t cells = static_cast<size_t>(m_geometries) * m_kind_list.size();
  m_loaded.assign(cells, 1);
  m_oper_permits.assign(cells, 0);
  return true;
}

int32_t CSwapManagerBase::Register(swap_read_fn read, swap_write_fn write, swap_clear_fn clear, bool changeable) {
  // A new manager is disabled and Create comes after registration, so m_enabled has to be set
  // before the first call.
  if (m_enabled == 0) return -1;
  m_kind_list.push_back(SKind{read, write, clear, changeable});
  return static_cast<int32_t>(m_kind_list.size()) - 1;
}

void CSwapManagerBase::set_bits(int32_t bits, int32_t shift, int32_t kind, int32_t geometry) {
  if (m_enabled == 0) return;
  const int32_t kinds = static_cast<int32_t>(m_kind_list.size());
  for (int32_t g = 0; g < m_geometries; ++g) {
    if (geometry != -1 && g != geometry) continue;
    for (int32_t k = 0; k < kinds; ++k) {
      if (kind != -1 && k != kind) continue;
      int32_t& entry = m_oper_permits[static_cast<size_t>(g) * kinds + k];
      // Replaces one group of three bits and keeps the other: requests of 6 with permits of 4 give
      // 6 | (4 << 3) = 38.
      entry = (entry & ~(7 << shift)) | ((bits & 7) << shift);
    }
  }
}

void CSwapManagerBase::SetPermits(int32_t bits, int32_t kind, int32_t geometry) { set_bits(bits, 3, kind, geometry); }

void CSwapManagerBase::SetRequests(int32_t bits, int32_t kind, int32_t geometry) { set_bits(bits, 0, kind, geometry); }

bool CSwapManagerBase::allowed(int32_t g, int32_t kind, int32_t op) const {
  if (g < 0 || g >= m_geometries) return false;
  const int32_t bits = m_oper_permits[static_cast<size_t>(g) * m_kind_list.size() + kind];
  // An operation needs both its request and its permit. With 38, SWAP_READ passes (38 & 4 and 38 &
  // 32), while SWAP_WRITE fails because 38 & 16 is 0.
  return (bits & op) != 0 && (bits & (op << 3)) != 0;
}

bool CSwapManagerBase::IsLoaded(int32_t g, int32_t kind) const {
  if (g < 0 || g >= m_geometries || kind < 0 || kind >= static_cast<int32_t>(m_kind_list.size())) return false;
  return m_loaded[static_cast<size_t>(g) * m_kind_list.size() + kind] != 0;
}

std::string CSwapManagerBase::ChangeableFileName(int32_t g) const {
  return m_folder + "/Changeable_" + std::to_string(g) + ".tmp";
}

std::string CSwapManagerBase::UnchangeableFileName(int32_t g) const {
  return m_folder + "/Unchangeable_" + std::to_string(g) + ".tmp";
}

void CSwapManagerBase::delete_files() {
  // With an empty folder the names would point into the root directory.
  if (m_folder.empty()) return;
  for (int32_t g = 0; g < m_geometries; ++g) {
    unlink(ChangeableFileName(g).c_str());
    unlink(UnchangeableFileName(g).c_str());
  }
}

bool CSwapManagerBase::to_write(int32_t k, int32_t kind, bool changeable) const {
  const SKind& entry = m_kind_list[kind];
  return entry.changeable == changeable && entry.write != nullptr && allowed(k, kind, SWAP_WRITE);
}

bool CSwapManagerBase::write_file(int32_t k, bool changeable) {
  const std::string path = changeable ? ChangeableFileName(k) : UnchangeableFileName(k);
  // Once m_write_once is set, an existing file counts as written; changeable data are written anew
  // each time.
  if (!changeable && m_write_once != 0 && access(path.c_str(), F_OK) == 0) return true;
  // Data that are not in memory (a switch that wrote them could not read
  // the next geometry) stay in the file they were written to: writing them
  // again would replace them by nothing.
  for (int32_t kind = 0; kind < static_cast<int32_t>(m_kind_list.size()); ++kind)
    if (to_write(k, kind, changeable) && !IsLoaded(k, kind)) return true;
  CFldFile file;
  if (!file.Open(path.c_str(), "wb")) return false;
  bool ok = file.shrt_write(&SWAP_FILE_CODE, 1) == 1;
  for (int32_t kind = 0; ok && kind < static_cast<int32_t>(m_kind_list.size()); ++kind) {
    if (!to_write(k, kind, changeable)) continue;
    const SKind& entry = m_kind_list[kind];
    ok = file.BeginBlock(kind);
    // The callback may open the second stream for itself, so the state of one already in use is
    // put aside and restored, also when BeginBlock failed.
    stream_save2();
    ok = ok && entry.write(&file, k);
    stream_restore2();
    ok = ok && file.EndBlock();
  }
  // Close comes first in the test so that it runs after an error too, and its own failure counts
  // as a failed write.
  ok = file.Close() == 0 && ok;
  if (!ok) unlink(path.c_str());  // a half-written file must never be read back
  return ok;
}

bool CSwapManagerBase::read_kinds(CFldFile* file, int32_t g, bool changeable) {
  const int32_t kinds = static_cast<int32_t>(m_kind_list.size());
  for (int32_t kind = 0; kind < kinds; ++kind) {
    const SKind& entry = m_kind_list[kind];
    if (entry.changeable != changeable || entry.read == nullptr || !allowed(g, kind, SWAP_READ)) continue;
    uint8_t& loaded = m_loaded[static_cast<size_t>(g) * kinds + kind];
    if (loaded != 0) continue;
    // A missing file is an error only here, once a kind that may be read turns out not to be in
    // memory.
    if (file == nullptr) return false;
    int32_t size = 0;
    int64_t pos = 0;
    if (!file->OpenBlockAt(kind, &size, &pos)) return false;
    stream_save2();
    const bool ok = entry.read(file, g);
    stream_restore2();
    if (!ok) return false;
    // Marked kind by kind, so after a later failure a new attempt reads only what is still absent.
    loaded = 1;
    // The next position follows from the block's own place and size, however far the callback has
    // read: pos 100 and size 40 give 148.
    file->seek(pos + 8 + size);
  }
  return true;
}

bool CSwapManagerBase::read_file(int32_t g, bool changeable) {
  const std::string path = changeable ? ChangeableFileName(g) : UnchangeableFileName(g);
  CFldFile file;
  if (!file.Open(path.c_str(), "rb")) return read_kinds(nullptr, g, changeable);
  int16_t code = 0;
  // A file with another code fails the read even when every kind is already loaded.
  const bool ours = file.shrt_read(&code, 1) == 1 && code == SWAP_FILE_CODE;
  const bool ok = ours && read_kinds(&file, g, changeable);
  file.Close();
  return ok;
}

bool CSwapManagerBase::Switch(int32_t g) { return SwitchFrom(Geometries.current, g); }

bool CSwapManagerBase::all_loaded(int32_t g) const {
  for (int32_t kind = 0; kind < static_cast<int32_t>(m_kind_list.size()); ++kind)
    if (!IsLoaded(g, kind)) return false;
  return true;
}

bool CSwapManagerBase::SwitchFrom(int32_t k, int32_t g) {
  // Staying on the same geometry succeeds before the range check, as does any switch of a disabled
  // manager.
  if (m_enabled == 0 || g == k) return true;
  if (g < 0 || g >= m_geometries) return false;
  // With memory to spare every geometry's data stay where they are; only
  // data swapped out while memory was short come back.
  if (!m_memory_short()) return all_loaded(g) || read_back(g);
  bool written = true;
  // A k outside the table, such as -1, has nothing to write, and the switch goes straight to
  // reading g.
  if (k >= 0 && k < m_geometries) {
    if (!write_file(k, true)) {
      mesh_printf("Swap manager error: can not write changeable data for geometry %d\n", k);
      written = false;
    } else if (!write_file(k, false)) {
      mesh_printf("Swap manager error: can not write unchangeable data for geometry %d\n", k);
      written = false;
    }
    const int32_t kinds = static_cast<int32_t>(m_kind_list.size());
    // Clearing waits until both files are written, because until then memory may hold the only
    // copy. After a write error k stays in memory, but g is still read, and the result tells only
    // whether g arrived.
    for (int32_t kind = 0; written && kind < kinds; ++kind) {
      const SKind& entry = m_kind_list[kind];
      if (entry.clear == nullptr || !allowed(k, kind, SWAP_CLEAR) || !IsLoaded(k, kind)) continue;
      entry.clear(k);
      m_loaded[static_cast<size_t>(k) * kinds + kind] = 0;
    }
  }
  return read_back(g);
}

bool CSwapManagerBase::read_back(int32_t g) {
  const bool read_changeable = read_file(g, true);
  // Read even if the changeable file failed, so that as much as possible is loaded before the
  // error is reported.
  const bool read_unchangeable = read_file(g, false);
  if (read_changeable && read_unchangeable) return true;
  mesh_printf("Swap manager error: can not save data for geometry %d\n", g);
  return false;
}

bool CSwapManagerBase::SaveUnchangeableOnce() {
  if (m_enabled == 0) return true;
  const int32_t g = Geometries.current;
  // Nothing is written while memory is not short: a later switch that
  // swaps writes the file when it finds none.
  const bool written = g < 0 || g >= m_geometries || !m_memory_short() || write_file(g, false);
  // Set after the write, since write_file would otherwise accept a file already there instead of
  // replacing it. It is set even if the write failed or was skipped.
  m_write_once = 1;
  return written;
}

void CSwapManagerBase::Clear() {
  // The files go while the folder and geometry count still name them. Data that were swapped out
  // are lost with them, and data in memory are not freed, since no clear callback runs.
  delete_files();
  m_loaded.clear();
  m_oper_permits.clear();
  m_kind_list.clear();
  // From here Switch returns true without doing anything, until the manager is enabled again.
  m_enabled = 0;
  m_write_once = 0;
}
