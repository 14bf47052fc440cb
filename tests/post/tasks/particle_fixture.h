// What the particle-class tests share: a document over a project whose
// units differ from SI in every column an injection data file has, the
// progress texts the document shows, the module's resource texts, and
// injections attached to the document.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/cad/post_controls_server.h"
#include "platform/framework/resources.h"
#include "post/core/PostResScope.h"
#include "platform/win/wtext.h"
#include "post/document/doc_fixture.h"
#include "post/tasks/particleclasses.h"

namespace qvtest {

// Lengths in mm, velocities in mm/s, mass flow rates in g/s and
// temperatures in degrees Celsius; the units project's choice of SI when
// `si` is set.
class UnitsProject : public FakeProject {
 public:
  bool si = false;
  HRESULT ProjectUnitsToSi(int32_t quantity, double* value) override {
    if (si) return S_OK;
    if (quantity == 10 || quantity == 19 || quantity == 12) *value /= 1000.0;
    if (quantity == 20) *value += 273.15;
    return S_OK;
  }
  HRESULT SiToProjectUnits(int32_t quantity, double* value) override {
    if (si) return S_OK;
    if (quantity == 10 || quantity == 19 || quantity == 12) *value *= 1000.0;
    if (quantity == 20) *value -= 273.15;
    return S_OK;
  }
};

class ParticleTest : public DocTest {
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
    project_ = new UnitsProject;
    project_->folder = qv::to_stored_path(folder_);
    doc_->SetProject(project_);
    qv::host::clear_post_controls_calls();
  }
  void TearDown() override {
    for (CParticleInjection* injection : injections_) injection->Release();
    DocTest::TearDown();
    SetPostResourceLibrary(saved_library_);
    qv::FreeResourceLibrary(library_);
  }

  // A new injection in the document (released by the fixture).
  CParticleInjection* NewInjection() {
    CParticleInjection* injection = CParticleInjection::CreateObject();
    injection->SetDoc(doc_);
    injections_.push_back(injection);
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
  // Writes `text` to `name` in the test's folder; its path.
  std::wstring WriteFile(const std::string& name, const std::string& text) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return qv::from_utf8(path);
  }

  UnitsProject* project_ = nullptr;  // the document's
  HINSTANCE library_ = nullptr;
  HINSTANCE saved_library_ = nullptr;
  std::vector<CParticleInjection*> injections_;
};

}  // namespace qvtest
