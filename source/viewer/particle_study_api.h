// The particle-study objects of the results library as its clients call
// them: the manager (one per library instance, from the exported
// GetParticleStudyManager) and one study per particle-study feature, with
// the trajectory table a study hands out. Each method is commented with its
// slot number (the seven of the dispatch interface counted).
//
// Results: S_OK (0) done, S_FALSE (1) not done, E_POINTER for a missing
// argument. A method frees the strings it is given (HasParameter excepted)
// and SelectInjection / SaveFPFile take over the caller's reference to the
// key list once the injection is found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/unknwn.h"

// {C471FCDC-B519-4539-82A5-77ECC1F4D610}
inline constexpr IID IID_IParticleStudyManager = {0xC471FCDC, 0xB519, 0x4539,
                                                  {0x82, 0xA5, 0x77, 0xEC, 0xC1, 0xF4, 0xD6, 0x10}};
// {5AD8825D-39F5-40FD-A34C-5F3F37B76190}
inline constexpr IID IID_IParticleStudy = {0x5AD8825D, 0x39F5, 0x40FD,
                                           {0xA3, 0x4C, 0x5F, 0x3F, 0x37, 0xB7, 0x61, 0x90}};

// One trajectory as GetTrajectory hands it out (FreeTrajectory frees it):
// row_count rows, the values column after column, one key per column (the
// selected particle values' GUID texts, then the selected flow fields'
// keys), one segment flag per row (0 after a periodic jump).
struct PS_TRAJECTORY_TABLE {
  int32_t row_count = 0;
  std::vector<double> values;
  std::vector<std::u16string> columns;
  std::vector<uint8_t> flags;
  double start[3] = {0.0, 0.0, 0.0};
  int32_t backward_stop_code = 0;
  int32_t stop_code = 0;
  int32_t wall_interactions = 0;
  int32_t steps = 0;
  double time = 0.0;
  double length = 0.0;
};

struct IParticleStudy : IUnknown {
  virtual HRESULT SetFeature(IUnknown* feature) = 0;                                  // slot 7
  virtual HRESULT Calculate() = 0;                                                    // slot 8
  virtual HRESULT LoadResults() = 0;                                                  // slot 9
  virtual HRESULT SelectInjection(BSTR injection, IUnknown* keys) = 0;                // slot 10
  virtual HRESULT GetTrajectory(int32_t index, PS_TRAJECTORY_TABLE** table) = 0;      // slot 11
  virtual HRESULT FreeTrajectory(PS_TRAJECTORY_TABLE* table) = 0;                     // slot 12
  virtual HRESULT HasResults(int16_t* loaded) = 0;                                    // slot 13
  virtual HRESULT HasInjection(BSTR injection, int16_t* found) = 0;                   // slot 14
  virtual HRESULT SaveFPFile(BSTR injection, BSTR path, IUnknown* keys) = 0;          // slot 15
  virtual HRESULT HasParameter(BSTR key, int16_t* carried) = 0;                       // slot 16
  virtual HRESULT GetTrajectoryCount(int32_t* count) = 0;                             // slot 17
};

struct IParticleStudyManager : IUnknown {
  virtual HRESULT SelectStudy(BSTR id, IUnknown** study) = 0;  // slot 7
  virtual HRESULT AddStudy(BSTR id) = 0;                       // slot 8
  virtual HRESULT RemoveStudy(BSTR id) = 0;                    // slot 9
  virtual HRESULT PurgeStudyFiles() = 0;                       // slot 10
};

template <>
inline constexpr const IID& qv::InterfaceId<IParticleStudy> = IID_IParticleStudy;
template <>
inline constexpr const IID& qv::InterfaceId<IParticleStudyManager> = IID_IParticleStudyManager;

// The exported entry: stores the manager (one reference) and returns 1.
using PFN_GetParticleStudyManager = int32_t (*)(IUnknown** manager);
