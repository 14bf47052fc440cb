// The geometry swap mechanism: per geometry and registered data kind it
// decides what to write to temporary files, what to free and what to read
// back when the current geometry changes. It knows nothing of the data:
// each kind brings a read, a write and a clear callback.
//
// Files: "Changeable_%d.tmp" (kinds rewritten at every switch) and
// "Unchangeable_%d.tmp" (kinds written once per geometry) per geometry, in
// the manager's folder (the process's private folder for the solver's
// manager). Each is a block file with the format code 1 and one block per
// kind, the block id being the kind's index. Only these names are ever
// deleted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CFldFile;

using swap_read_fn = bool (*)(CFldFile* file, int32_t geometry);
using swap_write_fn = bool (*)(CFldFile* file, int32_t geometry);
using swap_clear_fn = void (*)(int32_t geometry);

// Operation bits: requested in the low three, permitted in the next three.
inline constexpr int32_t SWAP_CLEAR = 1;
inline constexpr int32_t SWAP_WRITE = 2;
inline constexpr int32_t SWAP_READ = 4;
inline constexpr int16_t SWAP_FILE_CODE = 1;

class CSwapManagerBase {
 public:
  CSwapManagerBase() = default;
  virtual ~CSwapManagerBase();
  CSwapManagerBase(const CSwapManagerBase&) = delete;
  CSwapManagerBase& operator=(const CSwapManagerBase&) = delete;

  // Called after the kinds are registered: sizes the tables for `geometries`
  // (everything in memory, nothing requested or permitted) and deletes the
  // manager's files left in the folder. Always true.
  bool Create(const std::string& folder, bool enabled, int32_t geometries);
  // The new kind's index, or -1 when the manager is disabled.
  int32_t Register(swap_read_fn read, swap_write_fn write, swap_clear_fn clear, bool changeable);
  // kind -1: all kinds; geometry -1: all geometries known at creation.
  void SetPermits(int32_t bits, int32_t kind, int32_t geometry);
  void SetRequests(int32_t bits, int32_t kind, int32_t geometry);
  // Brings geometry g's data into memory, writing (and freeing) those of
  // the mesh's current geometry first when the memory reserve says memory
  // is short (m_memory_short); with memory to spare nothing is written or
  // freed and only data swapped out earlier are read back. True when g's
  // data are there. The current geometry index is not changed. Save is the
  // same operation under the name other parts of the solver call it by.
  bool Switch(int32_t g);
  bool Save(int32_t g) { return Switch(g); }
  // As Switch, from the geometry `current`.
  bool SwitchFrom(int32_t current, int32_t g);
  // Writes the unchangeable data of the mesh's current geometry (when
  // memory is short) and from then on writes a geometry's unchangeable data
  // only when its file has gone. True when written or nothing to write
  // (also when disabled).
  bool SaveUnchangeableOnce();
  // Frees the tables, deletes the manager's files, disables the manager.
  void Clear();

  std::string ChangeableFileName(int32_t g) const;
  std::string UnchangeableFileName(int32_t g) const;
  bool IsLoaded(int32_t g, int32_t kind) const;

  uint8_t m_enabled = 0;
  uint8_t m_write_once = 0;

 protected:
  struct SKind {
    swap_read_fn read;
    swap_write_fn write;
    swap_clear_fn clear;
    bool changeable;
  };

  bool allowed(int32_t g, int32_t kind, int32_t op) const;
  bool to_write(int32_t k, int32_t kind, bool changeable) const;
  bool write_file(int32_t k, bool changeable);
  bool read_file(int32_t g, bool changeable);
  // Reads g's changeable and unchangeable files for the kinds not loaded.
  bool read_back(int32_t g);
  bool all_loaded(int32_t g) const;
  bool read_kinds(CFldFile* file, int32_t g, bool changeable);
  void delete_files();
  void set_bits(int32_t bits, int32_t shift, int32_t kind, int32_t geometry);

  std::string m_folder;
  int32_t m_geometries = 0;
  std::vector<SKind> m_kind_list;
  std::vector<uint8_t> m_loaded;         // [geometry * kinds + kind]
  std::vector<int32_t> m_oper_permits;  // [geometry * kinds + kind]
};
