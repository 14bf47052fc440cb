// The particle-study results file (".ps_data"): one calculated study, bound
// to the results set it was computed on.
//
// A block file (b_IO_utils.h): the format code 2, then
//   block 9  identity: version 1, results GUID, study GUID;
//   block 7  trajectory data: version 1, injection count, then per
//            trajectory its point values column by column (one run of
//            point-count doubles per particle value) and one flag byte per
//            point; block 8's records hold the absolute offsets of both;
//   block 4  particle values: version 1, N, N x {GUID, id, min, max};
//   block 8  injections: version 3, M, M x {GUID, L, L UTF-16 units,
//            5 GUID keys, K, K x 76-byte trajectory records};
//   block 5  erosion (only with wall results): version 2, A arrays of W
//            doubles, B arrays of W doubles;
//   block 6  accumulation (likewise): version 3, C and D arrays of W
//            doubles, E arrays of W ints.
// GUIDs are 16 bytes in their in-memory layout and are never byte-swapped;
// every other item is, in a file whose format code reads 512.
//
// Offsets are int32 in the file, so the writer refuses a trajectory whose
// data would end past INT32_MAX instead of letting the offsets wrap. The
// reader checks every count against what its block still holds before it
// sizes anything, and every trajectory's value and flag runs against block
// 7's payload, so the lazy column reads that follow a load stay inside the
// file.
//
// The file operations at the end serve the study objects: names, the
// temporary file a calculation writes, placing it once it has loaded back,
// and purging stale files without touching anything the layer cannot read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/blockfile/b_IO_utils.h"
#include "platform/com/guid.h"
#include "common/results/particle_records.h"

// ---- layout ----
inline constexpr int16_t PS_DATA_FORMAT_CODE = 2;
inline constexpr int32_t PS_BLOCK_IDENTITY = 9;
inline constexpr int32_t PS_BLOCK_TRAJECTORIES = 7;
inline constexpr int32_t PS_BLOCK_VALUES = 4;
inline constexpr int32_t PS_BLOCK_INJECTIONS = 8;
inline constexpr int32_t PS_BLOCK_EROSION = 5;
inline constexpr int32_t PS_BLOCK_ACCUMULATION = 6;
// Bytes of one trajectory record of block 8: version 3, and versions 1 and
// 2 (no flags offset).
inline constexpr int32_t PS_TRAJECTORY_RECORD_BYTES = 76;
inline constexpr int32_t PS_TRAJECTORY_RECORD_BYTES_OLD = 72;
// The results id of a results file: the first 16 bytes of this block.
inline constexpr int32_t FLD_BLOCK_RESULTS_ID = 123;

// ---- writing ----
// Each returns false on the first failed write; the caller then logs
// "%s(%d) Error in saving FP file\n" and discards the file.

bool WritePsFormatCode(CFldFile* file);
bool WritePsIdentity(CFldFile* file, const GUID& results_id, const GUID& study_id);

// Block 7: the header (version 1 and the number of injections the feature
// reports), then WriteTrajectoryData per trajectory, then the end.
bool BeginPsTrajectoryBlock(CFldFile* file, int32_t injection_count);
bool EndPsTrajectoryBlock(CFldFile* file);

// Writes one trajectory's data at the current position of block 7 and
// records where it went: `values` holds `points` rows of ranges->size()
// doubles (point by point, as the run records them), `flags` one byte per
// point. The values go out column by column, each merged into its range;
// then the flags. Sets record->values_offset, flags_offset and point_count.
// False (nothing written) when points < 0, when the data would end past
// INT32_MAX, or on a failed write.
bool WriteTrajectoryData(CFldFile* file, const double* values, const uint8_t* flags, int32_t points,
                         std::vector<SPsParamRange>* ranges, SPsTrajectory* record);

bool WritePsValues(CFldFile* file, const std::vector<SPsParamRange>& values);
// The injections as they are, keys included: the caller gives each one
// fresh keys before the write (FreshInjectionKeys). False too for an
// injection whose id is not GUID text.
bool WritePsInjections(CFldFile* file, const std::vector<SPsInjection>& injections);
// Blocks 5 and 6, each only when the study has one of its arrays (true
// when there is nothing to write). `wall_faces` is W: every array must hold
// exactly that many values.
bool WritePsErosion(CFldFile* file, const SPsStudyResults& results, int32_t wall_faces);
bool WritePsAccumulation(CFldFile* file, const SPsStudyResults& results, int32_t wall_faces);

// Everything after block 7 in the order Calculate writes it: blocks 4, 8,
// then 5 and 6 when due.
bool WritePsTail(CFldFile* file, const SPsStudyResults& results, int32_t wall_faces);

// New random keys for the five per-injection parameters.
void FreshInjectionKeys(SPsInjection* injection);

// ---- reading ----

// Where a read failed: the source module and line for the caller's
// "Error in CParticleStudySolver::LoadResults() %s(%d)\n", and a short
// reason for logs and tests.
struct SPsReadStatus {
  bool ok = true;
  const char* module = "";
  int line = 0;
  const char* what = "";
};

struct SPsLoadContext {
  GUID results_id = GUID_NULL;  // the results loaded now
  GUID study_id = GUID_NULL;    // the study being loaded
  int32_t wall_faces = 0;       // W: wall faces of the loaded field
  int32_t older_wall_faces = 0; // W1: the field's count for version-1 wall arrays
  // The table index of a particle value's parameter id (-1 when absent).
  std::function<int32_t(int32_t id)> table_index;
};

// Reads the format code (2, or 512 for a byte-swapped file), block 9
// (version 1, both ids matching the context), block 4 (version 1), and
// blocks 8, 5 and 6 when present, into `out` (cleared first). The block
// chain must run whole to the end of the file, block 8 must be there when
// block 7 is, and every trajectory's value and flag runs must lie inside
// block 7's payload.
// On failure the lists keep what was read so far; the stream stays open
// (closing it is the caller's, as is the message). Version-1 wall arrays
// are extended with zeros (or cut) to W.
SPsReadStatus ReadStudyResults(CFldFile* file, const SPsLoadContext& context, SPsStudyResults* out);

// Both GUIDs of block 9 of the file at the stored `path`; 1 on success,
// 0 otherwise (no file, no block, version other than 1, short read).
int ReadStudyIds(const std::wstring& path, GUID* results_id, GUID* study_id);

// Lazy reads from a loaded file's stream, safe from several threads at
// once (positioned reads; the stream's own position is not used). `rows`
// doubles of one value column at `offset` (values offset + j x rows x 8),
// byte-swapped when the file is; rows flag bytes at `offset`, or every
// point continuous (1) for an offset of -1. False on a short read or bad
// arguments.
bool ReadTrajectoryColumn(const CFldFile* file, int64_t offset, int32_t rows, double* out);
bool ReadTrajectoryFlags(const CFldFile* file, int64_t offset, int32_t rows, uint8_t* out);

// ---- file operations ----

// A name cut before the first of the characters <>:"/\|.*? (so at the
// first "." too).
std::wstring CutStudyName(std::wstring_view name);
// The results part of a file name: the last name of the results path, cut.
std::wstring StudyResultsName(std::wstring_view results_path);
// The study folder: "particle_study" under the project folder, or beside
// the loaded results file when there is no project folder.
std::wstring StudyFolderOf(std::wstring_view project_folder, std::wstring_view results_path);

// The first file in `folder` whose block 9 holds both ids; empty when none.
std::wstring FindStudyFile(const std::wstring& folder, const GUID& results_id, const GUID& study_id);

// Opens a new temporary file in `folder` for writing, created exclusively
// (never an existing name); its name does not end with ".ps_data", so no
// search takes it for a study file. False when none could be created.
bool OpenStudyTempFile(const std::wstring& folder, CFldFile* file, std::wstring* temp_path);

// Gives the written and loaded-back temporary file its place: over
// `previous` (the study's earlier file for the same results) when that is
// not empty, else under the first free name of "<feature> - <results>.ps_data",
// "<feature> - <results> (2).ps_data", ... up to 10,000 names, each claimed
// by exclusive creation. `feature_name` and `results_path` are cut here.
// The final path goes to `placed`; a stream still open on the temporary
// file (the loaded-back study) stays valid. False (the temporary file
// untouched) when no name could be had or the rename failed.
bool PlaceStudyFile(const std::wstring& temp_path, const std::wstring& folder, std::wstring_view feature_name,
                    std::wstring_view results_path, const std::wstring& previous, std::wstring* placed);

// Deletes a temporary file after a failed calculation.
void DiscardStudyFile(const std::wstring& temp_path);

// The results id of a results file: format code below 7 (checked without
// messages), then the first 16 bytes of block 123. False otherwise.
bool ReadResultsFileId(const std::wstring& path, GUID* results_id);
// The results ids of the "*.fld" files (case-insensitive) in the project
// folder, the study folder's parent.
std::vector<GUID> CollectResultsIds(const std::wstring& study_folder);

// Deletes the regular files "*.ps_data" in `folder` itself (no symbolic
// links, nothing below) whose block 9 was read and whose results id is not
// in `results_ids` or whose study id is not in `study_ids`. Files whose
// ids cannot be read are left and logged. Returns the number deleted.
int PurgeStudyFolder(const std::wstring& folder, const std::vector<GUID>& results_ids,
                     const std::vector<GUID>& study_ids);
