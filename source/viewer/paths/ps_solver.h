// The particle-study objects of the results library: one manager per
// library instance (GetParticleStudyManager hands it out) and one study
// object per particle-study feature of the post-processor. A study runs
// (w_flowpath_proc), writes and reads its ".ps_data" file through the
// results-file layer, and offers its results to the rest of the library
// (ps_params).
//
// Argument ownership, both sides of it: a method that takes a string frees
// it (HasParameter only reads its key), whatever it returns; SelectInjection
// and SaveFPFile take over the caller's reference to the key list once the
// injection is found, and leave it with the caller otherwise.
// TakeStringArgument and CKeyListArgument below hold that rule.
//
// A study's loaded results are read by evaluations on other threads (the
// trajectory workers evaluate its wall quantities), so loading and
// unloading take StudyLock exclusively and every reader takes it shared.
#pragma once

#include <cstdint>
#include <cstdio>
#include <shared_mutex>
#include <string>
#include <vector>

#include "common/blockfile/b_IO_utils.h"
#include "hostapi/IParticleStudyFeature.h"
#include "platform/export.h"
#include "common/results/particle_records.h"
#include "viewer/particle_study_api.h"

// ---- argument ownership ----

// The text of a string argument; the caller's string is freed here.
std::u16string TakeStringArgument(BSTR text);
// Ids and column names compare with ASCII letters folded to upper case.
bool SameIdText(const std::u16string& a, const std::u16string& b);

// A key list argument: borrowed until Adopt, after which this object holds
// the caller's reference and releases it.
class CKeyListArgument {
 public:
  explicit CKeyListArgument(IUnknown* list) : list_(list) {}
  CKeyListArgument(const CKeyListArgument&) = delete;
  CKeyListArgument& operator=(const CKeyListArgument&) = delete;
  ~CKeyListArgument() {
    if (adopted_ && list_ != nullptr) list_->Release();
  }
  void Adopt() { adopted_ = true; }
  IUnknown* get() const { return list_; }

 private:
  IUnknown* list_;
  bool adopted_ = false;
};

// ---- the lock of the loaded study ----

// Exclusive while a study loads or unloads; shared while anything reads a
// loaded study (wall evaluators, ranges, tables, crossings).
std::shared_mutex& StudyLock();

// ---- the study ----

class CParticleStudySolver final : public qv::ComObject<IParticleStudy> {
 public:
  CParticleStudySolver(const GUID& id, std::wstring folder);

  // IParticleStudy
  HRESULT SetFeature(IUnknown* feature) override;
  HRESULT Calculate() override;
  HRESULT LoadResults() override;
  HRESULT SelectInjection(BSTR injection, IUnknown* keys) override;
  HRESULT GetTrajectory(int32_t index, PS_TRAJECTORY_TABLE** table) override;
  HRESULT FreeTrajectory(PS_TRAJECTORY_TABLE* table) override;
  HRESULT HasResults(int16_t* loaded) override;
  HRESULT HasInjection(BSTR injection, int16_t* found) override;
  HRESULT SaveFPFile(BSTR injection, BSTR path, IUnknown* keys) override;
  HRESULT HasParameter(BSTR key, int16_t* carried) override;
  HRESULT GetTrajectoryCount(int32_t* count) override;

  // Unloads the study: its parameters leave the collection, the feature
  // is released, the streams close and every list empties. The id, the
  // folder and the results file path stay.
  void ClearStudy();
  // The current injection, or null before any SelectInjection.
  SPsInjection* CurrentInjection();
  // The position of the particle value with this GUID text, -1 when the
  // study does not carry it.
  int32_t ValuePosition(const std::u16string& key) const;
  int32_t ValuePositionById(int32_t id) const;

  // One value column (`rows` doubles at an absolute offset) or the segment
  // flags of a trajectory from the results stream (flags: every point
  // continuous for a negative offset); false when no results are loaded
  // or the read falls short. Safe from several readers at once.
  bool ReadColumn(int64_t offset, int32_t rows, double* out) const;
  bool ReadFlags(int64_t offset, int32_t rows, uint8_t* out) const;
  // The column of the particle value at `position` along the trajectory;
  // false as ReadColumn, and when a value lies outside the range the file
  // gives that value (the file carries no checksum: what its ranges and
  // flags cannot show of a damage goes unnoticed).
  bool ReadValues(const SPsTrajectory& trajectory, int32_t position, double* out) const;
  bool HasLoadedResults() const { return results_open; }

  GUID id;
  std::wstring folder;
  uint8_t valid = 1;
  std::wstring results_path;           // the study's file, empty while none is known
  CFldFile results_stream;             // open from a load until ClearStudy
  bool results_open = false;
  CFldFile* write_stream = nullptr;    // the file a calculation writes, during Calculate
  uint8_t fp_run = 0;                  // the run writes a trajectory text file
  FILE* fp_stream = nullptr;
  IParticleStudyFeature* feature = nullptr;  // one reference, or none
  SPsStudyResults results;             // particle values, injections, wall arrays
  int32_t current = -1;                // position of the current injection
  std::vector<std::u16string> selected_values;  // GUID texts
  std::vector<std::u16string> selected_fields;  // visualization-parameter keys

 private:
  ~CParticleStudySolver() override;
  HRESULT SelectInjectionLocked(const std::u16string& injection, CKeyListArgument* keys);
  void ClearStudyLocked();
  int32_t LoadResultsLocked();
  int32_t LoadFileLocked(const std::wstring& path);
  int32_t CalculateLocked();
  bool CreateStudyFile(const GUID& results_id, CFldFile* file, std::wstring* temp, std::wstring* previous);
};

// ---- the manager ----

class CParticleStudyManager final : public qv::ComObject<IParticleStudyManager> {
 public:
  CParticleStudyManager();

  // IParticleStudyManager
  HRESULT SelectStudy(BSTR id, IUnknown** study) override;
  HRESULT AddStudy(BSTR id) override;
  HRESULT RemoveStudy(BSTR id) override;
  HRESULT PurgeStudyFiles() override;

  // The folder the studies keep their files in: the project folder
  // followed by "particle_study"; without a project, the loaded results
  // file's folder followed by "particle_study". A project that names no
  // folder makes the manager invalid for good.
  void UpdateStudyFolder();
  CParticleStudySolver* Find(const std::u16string& id) const;

  CParticleStudySolver* active = nullptr;  // not a counted reference
  uint8_t valid = 1;
  std::wstring folder;
  std::vector<CParticleStudySolver*> studies;  // one reference each

 private:
  ~CParticleStudyManager() override;
};

// The instance's manager: made by InitUserDLL3, released at unload.
extern CParticleStudyManager* StudyManager;
bool create_particle_study_manager();
void release_particle_study_manager();
// The manager's active study, or null.
CParticleStudySolver* ActiveStudy();

// The identifier of the loaded results (GUID_NULL when none).
GUID LoadedResultsId();

extern "C" {
// Stores the manager with one reference; 1, or 0 before InitUserDLL3 made it.
QV_EXPORT int32_t GetParticleStudyManager(IUnknown** manager);
}
