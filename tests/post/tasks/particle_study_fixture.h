// What the particle-study tests share: a document with the module's
// resource texts, the progress texts it shows, a project that serves the
// host's engineering database, studies and injections attached to it, and
// a stand-in of the results library's particle-study manager with one
// study object that records what it is asked.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/addin/engineering_db.h"
#include "host/cad/post_controls_server.h"
#include "hostapi/IParticleStudyFeature.h"
#include "hostapi/ISubstanceDB.h"
#include "platform/com/comobj.h"
#include "platform/framework/resources.h"
#include "platform/win/wtext.h"
#include "post/core/PostResScope.h"
#include "post/document/cdoc_host.h"
#include "post/document/doc_fixture.h"
#include "post/tasks/CParticleStudy.h"
#include "post/tasks/particleclasses.h"
#include "viewer/particle_study_api.h"

namespace qvtest {

// A project that serves the host's engineering database.
class StudyProject : public FakeProject {
 public:
  HRESULT GetEngineeringDatabase(IUnknown** database) override {
    if (database == nullptr) return E_POINTER;
    *database = qvhost::CreateSubstanceDB();
    return S_OK;
  }
};

// The results library's study: the definition it is handed (read at once,
// as the engine reads it: injection names and start-point counts), the
// calls, and trajectories to hand out.
class FakeEngineStudy final : public qv::ComObject<IParticleStudy> {
 public:
  std::vector<std::string> calls;
  std::vector<std::pair<std::string, int32_t>> startCounts;  // injection name, start points
  HRESULT calculated = S_OK;
  std::vector<PS_TRAJECTORY_TABLE> trajectories;
  int16_t hasResults = 0;

  HRESULT SetFeature(IUnknown* feature) override {
    calls.push_back("SetFeature");
    qv::ComPtr<IParticleStudyFeature> f = qv::ComPtr<IUnknown>::share(feature).as<IParticleStudyFeature>();
    if (!f) return E_NOINTERFACE;
    qv::ComPtr<IUnknown> object;
    f->GetInjections(object.out());
    qv::ComPtr<IParticleInjectionList> list = object.as<IParticleInjectionList>();
    int32_t n = 0;
    list->GetCount(&n);
    for (int32_t i = 1; i <= n; ++i) {
      VARIANT index;
      VariantInit(&index);
      V_VT(&index) = VT_I4;
      V_I4(&index) = i;
      qv::ComPtr<IUnknown> item;
      list->GetItem(index, item.out());
      qv::ComPtr<IParticleInjection> injection = item.as<IParticleInjection>();
      qv::Bstr name;
      int32_t count = 0;
      injection->GetName(name.out());
      injection->GetParticleCount(&count);
      startCounts.emplace_back(qv::to_utf8(name.str()), count);
    }
    return S_OK;
  }
  HRESULT Calculate() override {
    calls.push_back("Calculate");
    return calculated;
  }
  HRESULT LoadResults() override { return S_OK; }
  HRESULT SelectInjection(BSTR injection, IUnknown* keys) override {
    calls.push_back("SelectInjection " + qv::to_utf8(qv::bstr_to_wstring(injection)));
    SysFreeString(injection);
    if (keys != nullptr) keys->Release();
    return S_OK;
  }
  HRESULT GetTrajectory(int32_t index, PS_TRAJECTORY_TABLE** table) override {
    if (index < 0 || static_cast<size_t>(index) >= trajectories.size()) return S_FALSE;
    *table = new PS_TRAJECTORY_TABLE(trajectories[static_cast<size_t>(index)]);
    return S_OK;
  }
  HRESULT FreeTrajectory(PS_TRAJECTORY_TABLE* table) override {
    delete table;
    return S_OK;
  }
  HRESULT HasResults(int16_t* loaded) override {
    *loaded = hasResults;
    return S_OK;
  }
  HRESULT HasInjection(BSTR injection, int16_t* found) override {
    SysFreeString(injection);
    *found = 1;
    return S_OK;
  }
  HRESULT SaveFPFile(BSTR injection, BSTR path, IUnknown* keys) override {
    SysFreeString(injection);
    SysFreeString(path);
    if (keys != nullptr) keys->Release();
    return S_OK;
  }
  HRESULT HasParameter(BSTR, int16_t* carried) override {
    *carried = 0;
    return S_OK;
  }
  HRESULT GetTrajectoryCount(int32_t* count) override {
    *count = static_cast<int32_t>(trajectories.size());
    return S_OK;
  }
};

// Knows the studies added to it; every one is the same study object.
class FakeStudyManager final : public qv::ComObject<IParticleStudyManager> {
 public:
  FakeStudyManager() : study(new FakeEngineStudy) {}
  ~FakeStudyManager() override { study->Release(); }
  FakeEngineStudy* study;
  std::vector<std::wstring> known;

  HRESULT SelectStudy(BSTR id, IUnknown** out) override {
    const std::wstring text = qv::bstr_to_wstring(id);
    SysFreeString(id);
    *out = nullptr;
    if (std::find(known.begin(), known.end(), text) == known.end()) return S_FALSE;
    *out = static_cast<IParticleStudy*>(study);
    study->AddRef();
    return S_OK;
  }
  HRESULT AddStudy(BSTR id) override {
    known.push_back(qv::bstr_to_wstring(id));
    SysFreeString(id);
    return S_OK;
  }
  HRESULT RemoveStudy(BSTR id) override {
    SysFreeString(id);
    return S_OK;
  }
  HRESULT PurgeStudyFiles() override { return S_OK; }
};

class ParticleStudyTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    const std::string texts = std::string(QV_SOURCE_DIR) + "/resources/post/RARIDU_vid.str";
    library_ = qv::LoadResourceLibrary(qv::from_utf8(texts));
    ASSERT_NE(library_, nullptr);
    saved_library_ = GetPostResourceLibrary();
    SetPostResourceLibrary(library_);
    qv::host::set_post_controls_script({});
    doc_ = MakeDoc();
    if (doc_->m_postControls == nullptr) doc_->m_postControls = qv::host::create_post_controls();
    project_ = new StudyProject;
    project_->folder = qv::to_stored_path(folder_);
    doc_->SetProject(project_);
    manager_ = new FakeStudyManager;
    doc_->SetParticleStudyManager(manager_);
    qv::host::clear_post_controls_calls();
  }
  void TearDown() override {
    for (CParticleStudy* study : studies_) study->Release();
    doc_->SetParticleStudyManager(nullptr);
    manager_->Release();
    DocTest::TearDown();
    SetPostResourceLibrary(saved_library_);
    qv::FreeResourceLibrary(library_);
  }

  // A new study of the document (released by the fixture), named `name`,
  // which the manager knows by its identifier.
  CParticleStudy* NewStudy(const std::wstring& name = L"Study 1") {
    CParticleStudy* study = CreatePostFeature<CParticleStudy>();
    study->identifier = L"{study-" + std::to_wstring(studies_.size() + 1) + L"}";
    study->name = name;
    study->SetDoc(doc_);
    manager_->known.push_back(study->identifier);
    studies_.push_back(study);
    return study;
  }
  // A new injection of `study` under `id` with `points` stored points.
  CParticleInjection* AddInjection(CParticleStudy* study, const std::wstring& id, int points) {
    CParticleInjection* injection = CParticleInjection::CreateObject();
    injection->identifier = id;
    injection->name = L"Injection " + id;
    injection->m_pStudy = study;
    injection->SetDoc(doc_);
    injection->PutSourceMode(1);
    // A material of constants of the host's database (its liquids' tables
    // are the substance tests' matter).
    qvhost::SAddedLiquid sand;
    sand.id = L"{5A0D5A0D-0000-4000-8000-000000000001}";
    sand.name = "Test sand";
    sand.density = 2650.0;
    sand.specificHeat = 800.0;
    injection->m_strMaterialId = qvhost::AddLiquid(sand);
    for (int i = 0; i < points; ++i) {
      const double at[3] = {0.001 * i, 0.0, 0.0};
      LONG index = 0;
      injection->AddPointItem(at, 0, &index);
    }
    study->injections().SetAt(id, injection);
    return injection;
  }
  // The progress texts shown since the fixture's start, in order.
  std::vector<std::string> ProgressTexts() const {
    std::vector<std::string> texts;
    const std::string prefix = "ProgressText 0 ";
    for (const std::string& call : qv::host::post_controls_calls())
      if (call.rfind(prefix, 0) == 0) texts.push_back(call.substr(prefix.size()));
    return texts;
  }
  static std::string Text(uint32_t id) { return qv::to_utf8(PostResourceText(id)); }

  StudyProject* project_ = nullptr;  // the document's
  FakeStudyManager* manager_ = nullptr;
  HINSTANCE library_ = nullptr;
  HINSTANCE saved_library_ = nullptr;
  std::vector<CParticleStudy*> studies_;
};

}  // namespace qvtest
