// A loaded cube with a project folder, the instance's study manager, and a
// writer of small study files: two particle values are the coordinates
// X, Y and Z and the particle time, so that tables, ranges and surface
// crossings can be checked against the points written.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "common/blockfile/b_IO_utils.h"
#include "common/results/ps_data_file.h"
#include "hostapi/IParticleStudyFeature.h"
#include "platform/com/bstr.h"
#include "platform/win/paths.h"
#include "platform/win/uuid.h"
#include "viewer/load/visualizationparameters.h"
#include "viewer/load/w_main.h"
#include "viewer/modules/eval/loaded_cube_in_process.h"
#include "viewer/paths/ps_solver.h"
#include "viewer/paths/ptk_parameters.h"

namespace pstest {

inline constexpr const char16_t* kStudyA = u"{11111111-2222-3333-4444-555555555555}";
inline constexpr const char16_t* kStudyB = u"{66666666-7777-8888-9999-AAAAAAAAAAAA}";
inline constexpr const char16_t* kInjection1 = u"{0A0A0A0A-0000-0000-0000-000000000001}";
inline constexpr const char16_t* kInjection2 = u"{0A0A0A0A-0000-0000-0000-000000000002}";

// Particle-value ids the study files carry: X, Y, Z, time.
inline constexpr int32_t kValueIds[4] = {150, 151, 152, 153};

inline BSTR B(const char16_t* text) { return SysAllocString(text); }
inline GUID G(const char16_t* text) {
  GUID g;
  EXPECT_TRUE(qv::guid_from_string(qv::from_utf16(text), g));
  return g;
}
inline std::u16string value_key(int32_t id) {
  return qv::to_utf16(FindParticleValue(id)->guid);
}

// One path: its points (x, y, z; the time is the point's index) and its
// segment flags (empty: all continuous).
struct SPath {
  std::vector<std::array<double, 3>> points;
  std::vector<uint8_t> flags;
  double mass_flow = 1e-3;
  int32_t stop_code = 1;
};
struct SInjection {
  const char16_t* id;
  std::u16string name;
  std::vector<SPath> paths;
};

// Writes a study file of the given ids at `path`. `wall_faces` > 0 adds
// erosion and accumulation arrays (value 1 + injection at every face).
inline bool write_study_file(const std::string& path, const GUID& results_id, const GUID& study_id,
                             const std::vector<SInjection>& injections, int32_t wall_faces = 0) {
  CFldFile file;
  if (file.Open(path.c_str(), "wb") != 1) return false;
  SPsStudyResults r;
  for (int32_t id : kValueIds) {
    SPsParamRange v;
    v.id = id;
    v.table_index = FindParticleValueIndex(id);
    qv::guid_from_string(FindParticleValue(id)->guid, v.key);
    r.values.push_back(v);
  }
  bool ok = WritePsFormatCode(&file) && WritePsIdentity(&file, results_id, study_id) &&
            BeginPsTrajectoryBlock(&file, int32_t(injections.size()));
  for (const SInjection& in : injections) {
    SPsInjection out;
    out.id = in.id;
    out.name = in.name;
    for (const SPath& p : in.paths) {
      const int32_t n = int32_t(p.points.size());
      std::vector<double> rows;
      for (int32_t k = 0; k < n; ++k) rows.insert(rows.end(), {p.points[k][0], p.points[k][1], p.points[k][2], double(k)});
      std::vector<uint8_t> flags = p.flags.empty() ? std::vector<uint8_t>(size_t(n), 1) : p.flags;
      SPsTrajectory t;
      if (n > 0) std::copy(p.points[0].begin(), p.points[0].end(), t.start);
      t.stop_code = p.stop_code;
      t.mass_flow = p.mass_flow;
      t.time = n > 0 ? n - 1 : 0;
      ok = ok && WriteTrajectoryData(&file, rows.data(), flags.data(), n, &r.values, &t);
      out.trajectories.push_back(t);
    }
    FreshInjectionKeys(&out);
    r.injections.push_back(out);
    if (wall_faces > 0) {
      const double base = double(r.injections.size());
      r.erosion_mass.emplace_back(size_t(wall_faces), base);
      r.erosion_depth.emplace_back(size_t(wall_faces), base);
      r.accumulation_mass.emplace_back(size_t(wall_faces), base);
      r.accumulation_height.emplace_back(size_t(wall_faces), base);
      r.particle_count.emplace_back(size_t(wall_faces), int32_t(base));
    }
  }
  ok = ok && EndPsTrajectoryBlock(&file) && WritePsTail(&file, r, wall_faces);
  return file.Close() == 0 && ok;
}

// A list of keys (IStringList) that counts its references.
class KeyList final : public qv::ComObject<IStringList> {
 public:
  explicit KeyList(std::vector<std::u16string> keys) : keys_(std::move(keys)) {}
  HRESULT GetCount(int32_t* count) override {
    *count = int32_t(keys_.size());
    return S_OK;
  }
  HRESULT GetItem(const VARIANT& index, BSTR* item) override {
    if (index.vt != VT_I4 || index.lVal < 1 || size_t(index.lVal) > keys_.size()) return E_INVALIDARG;
    *item = SysAllocString(keys_[size_t(index.lVal - 1)].c_str());
    return S_OK;
  }
  ULONG References() {
    AddRef();
    return Release();
  }

 private:
  std::vector<std::u16string> keys_;
};

class StudyTest : public evaltest::CubeInProcess {
 protected:
  void SetUp() override {
    CubeInProcess::SetUp();
    ASSERT_NE(StudyManager, nullptr);
    StudyManager->valid = 1;
    results_id_ = LoadedResultsId();
    folder_ = dir_ / "particle_study";
    std::filesystem::create_directories(folder_);
    saved_support_ = QvSupportFlag;
  }
  void TearDown() override {
    QvSupportFlag = saved_support_;
    for (const char16_t* id : {kStudyA, kStudyB}) StudyManager->RemoveStudy(B(id));
    CubeInProcess::TearDown();
  }
  // The study `id` with a file of these injections, loaded through the
  // manager (it becomes the active study).
  CParticleStudySolver* loaded_study(const char16_t* id, const std::vector<SInjection>& injections,
                                     int32_t wall_faces = 0) {
    EXPECT_EQ(StudyManager->AddStudy(B(id)), S_OK);
    const std::string path = (folder_ / (qv::to_utf8(qv::from_utf16(id)) + ".ps_data")).string();
    EXPECT_TRUE(write_study_file(path, results_id_, G(id), injections, wall_faces));
    IUnknown* object = nullptr;
    EXPECT_EQ(StudyManager->SelectStudy(B(id), &object), S_OK);
    if (object != nullptr) object->Release();
    return StudyManager->Find(id);
  }

  GUID results_id_ = GUID_NULL;
  std::filesystem::path folder_;
  int32_t saved_support_ = 0;
};

// Two paths: one of 7 points along x at y = z = 0.5, one of 5 points with
// a periodic jump before its fourth point.
inline SInjection sand(const char16_t* id = kInjection1, std::u16string name = u"Sand") {
  SInjection in{id, std::move(name), {}};
  SPath a, b;
  for (int k = 0; k < 7; ++k) a.points.push_back({0.1 * k, 0.5, 0.5});
  for (int k = 0; k < 5; ++k) b.points.push_back({0.5, 0.1 * k, 0.25});
  b.flags = {1, 1, 1, 0, 1};
  in.paths = {a, b};
  return in;
}

}  // namespace pstest
