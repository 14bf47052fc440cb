// The results depository. Some derived data of a mesh or of a set of results
// are costly to compute and do not change while the mesh (or the results)
// stay the same: the simple-interpolator bits, the brick neighbourhood
// lists, two wall structures of the host-geometry cache. The depository
// keeps each as a small file in the folder "$results_tmp" beside the
// project's mesh and results files, tagged with the identifier of the mesh
// or of the results it belongs to, so that a later run (and the
// post-processor) reads it instead of computing it again. Files whose
// identifier no longer occurs in any of the project's mesh and results files
// are removed when the next run starts. One object per solver run, used on
// the worker thread.
//
// File layout (little-endian): int16 format code 2, "Deps", int32 kind, the
// 16-byte identifier, a flag byte (the solver writes 0; when not 0: a second
// identifier, an int32, an int32 text length n and n bytes of text), then the
// kind's int16 data version and its data.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

class CFldFile;
struct IQVProject;

// The header of a depository file.
struct SDepositHeader {
  int32_t kind = 0;
  uint8_t identifier[16] = {};
  uint8_t extension = 0;
  uint8_t extIdentifier[16] = {};
  int32_t extNumber = 0;
  std::string extText;  // at most kDepositTextLimit bytes
};

// One request of a result: the kind, the caller's argument (the object the
// kind's functions work on, or null) and the extension of the stored
// header. A kind whose files belong to one object of the results (a
// visualisation parameter) fills the extension with that object's identity
// in its compute function and checks it in its accept function.
struct SDepositKey {
  int32_t kind = 0;
  void* argument = nullptr;
  uint8_t extension = 0;
  uint8_t extIdentifier[16] = {};
  int32_t extNumber = 0;
  std::string extText;
  // The stored file a read handler is reading (empty otherwise): a kind
  // whose reader leaves part of its data in the file comes back for it
  // through ReopenDepositFile.
  std::wstring path;
};

// One result kind: its handlers, file suffix, identifier and data version.
// The read handler answers 1 when read, 0 when the stored data are unusable
// (the file is deleted) and -1 when they cannot be used now for want of
// something outside the file (the file stays).
// A kind whose handlers are not part of this build has no compute handler
// and is answered 0.
struct SDepositKind {
  int32_t kind;
  int (*compute)(SDepositKey* key);
  int (*write)(CFldFile* file, SDepositKey* key);
  int (*read)(CFldFile* file, SDepositKey* key);
  void (*clear)(SDepositKey* key);
  // Optional further check of a stored file's header against the request.
  bool (*accept)(const SDepositHeader& stored, const SDepositKey& key);
  const wchar_t* suffix;
  uint8_t tiedToMesh;  // 1: the mesh identifier, 0: the results identifier
  int16_t version;
};

// Longest extension text a stored header may carry.
inline constexpr int32_t kDepositTextLimit = 4096;

bool WriteDepositHeader(CFldFile* file, const SDepositHeader& header);
// False for a short read, a wrong code or tag, or a text length out of range.
bool ReadDepositHeader(CFldFile* file, SDepositHeader* header);
// Opens the stored file at `path` again and places it at byte `offset`,
// for a read handler that took part of the file's data and reads the rest
// when first asked for: false, with the file closed, unless the file still
// holds data of `kind` for the current identifier in the kind's current
// version (a kind with an accept check is never reopened).
bool ReopenDepositFile(CFldFile* file, const std::wstring& path, int32_t kind, int64_t offset);

class CDepository {
 public:
  // Chooses the folder (the project's folder, or "." without a project,
  // followed by "\$results_tmp"), switches the depository on when the
  // folder exists or can be made and QV_TEST_DEPOSITORY is not set, and
  // then cleans the folder.
  // The newest depository also serves the brick neighbourhood lists'
  // first fetch (kind 8) until it is deleted.
  explicit CDepository(IQVProject* project);
  ~CDepository();
  CDepository(const CDepository&) = delete;
  CDepository& operator=(const CDepository&) = delete;

  // Makes the result available in memory: read from a stored file when
  // possible, else computed and, when on, stored. 0 when neither works or
  // the kind is not available. A result whose identifier is nil (a field
  // without identity) is computed only: it can be told from no other.
  // Requests are serialised: trajectory workers reach the neighbour lists
  // through the same object.
  int GetResult(int32_t kind, void* argument);
  // Makes sure a file of the kind exists for the current identifier
  // (computing and storing it, on or off); the in-memory result is cleared.
  // 0 for a nil identifier.
  int EnsureStored(int32_t kind, void* argument);
  // Frees the kind's in-memory result.
  void Clear(int32_t kind);
  // Stores the kind's result as it stands in memory: for a kind whose read
  // handler left data in the stored file and, coming back for them, found
  // the file unusable and made the result again. 0 when off, for a nil
  // identifier, or when the file could not be written.
  int StoreAgain(int32_t kind);

  std::wstring folder;  // stored form, backslashes
  uint8_t on = 0;

 private:
  void Clean();
  bool Keyed(const SDepositKind& row) const;
  std::recursive_mutex m_lock;  // a compute may request another kind
  int Load(const SDepositKind& row, SDepositKey* key, bool checkOnly);
  int Store(const SDepositKind& row, SDepositKey* key);
  std::wstring NewFileName(const SDepositKind& row) const;
};

// The row of a kind, or null: the common rows first, then the registered ones.
const SDepositKind* FindDepositKind(int32_t kind);
// Adds the rows of a library's own kinds (up to a row of kind -1); the rows
// must outlive every depository. A kind already known keeps its first row.
// Libraries register while they load, before any request.
void RegisterDepositKinds(const SDepositKind* rows);
// Drops every registered row; a library calls it last in its detach.
void ForgetRegisteredDepositKinds();

// The results library's builder of its parameter values and control-volume
// interpolator from the solver's field (create_params_val_and_cv_intrp);
// the solver binds it with the library. 1 on success, with its data object
// (or null) in *parameters.
using postprocessor_data_builder = int32_t (*)(void** parameters);
void depository_bind_postprocessor(postprocessor_data_builder builder);
// At the end of a run: the results library's data built with the
// face-averaged velocities swapped in, then the depository's wall and
// neighbour files made sure of. Nothing when the run flag is set.
void create_postprocesor_data();
