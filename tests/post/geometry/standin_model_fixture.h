// A post document over a model of the stand-in host: a unit box (six
// faces) opened from a project folder, with the module's two attribute
// definitions registered on the host, the reference text set and the host
// application known, as the module's start-up leaves them.
#pragma once

#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepTools.hxx>
#include <gtest/gtest.h>

#include <string>

#include "host/addin/qv_project.h"
#include "host/cad/host_app.h"
#include "host/cad/host_entities.h"
#include "host/host_fixtures.h"
#include "platform/com/bstr.h"
#include "post/core/App.h"
#include "post/core/DocMap.h"
#include "post/core/DocProjects.h"
#include "post/document/doc_fixture.h"

namespace qvtest {

class StandInModel : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    BRepTools::Write(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(1, 1, 1)).Shape(),
                     (model_.Path() / "box.brep").string().c_str());
    model_.Write("project.json", R"({"version": 1, "model": "box.brep"})");
    savedDefs_ = theApp.attributeDefs;
    savedText_ = theApp.referenceText;
    savedHost_ = theApp.m_hostApp;
    theApp.m_hostApp = app_.get();
    theApp.attributeDefs = {Define(L"pubCutPlotRefDef"), Define(L"ZenQV_CW")};
    theApp.referenceText = L"Face";
    Reopen();
  }
  void TearDown() override {
    Close();
    for (IHostAttributeDef* def : theApp.attributeDefs)
      if (def != nullptr) def->Release();
    theApp.attributeDefs = savedDefs_;
    theApp.referenceText = savedText_;
    theApp.m_hostApp = savedHost_;
    DocTest::TearDown();
  }
  // Closes the model and the post document and opens both again.
  void Reopen() {
    Close();
    std::string error;
    host_ = app_->open_document(model_.Path().string(), &error);
    ASSERT_NE(host_, nullptr) << error;
    record_ = new CDocProjects(host_, 1);
    doc_ = CDoc::CreateObject();
    doc_->Init(record_, &config_);
    host_->project()->AddRef();
    doc_->SetProject(host_->project());
  }
  void Close() {
    if (doc_ != nullptr) doc_->Release();
    doc_ = nullptr;
    if (record_ != nullptr) CDocMap::DeleteRecord(record_);
    record_ = nullptr;
    if (host_ != nullptr) app_->close_document(host_);
    host_ = nullptr;
  }
  // The entity of face `index` of the model (borrowed).
  IDispatch* Face(int32_t index) { return host_->entities().face(index); }

  qv::ComPtr<qv::host::HostApp> app_ = qv::host::HostApp::create();
  qvhost::test::TempFolder model_;
  qv::host::HostDocument* host_ = nullptr;
  CDocProjects* record_ = nullptr;

 private:
  IHostAttributeDef* Define(const wchar_t* name) {
    IHostAttributeDef* def = nullptr;
    const qv::Bstr text(name), uuid(L"Uuid"), index(L"Index");
    app_->DefineAttribute(text.get(), &def);
    VARIANT_BOOL done = VARIANT_FALSE;
    def->AddParameter(uuid.get(), kHostAttrParamText, 0.0, 0, &done);
    def->AddParameter(index.get(), kHostAttrParamNumber, 0.0, 0, &done);
    def->Register(&done);
    return def;
  }
  std::array<IHostAttributeDef*, 2> savedDefs_{};
  std::wstring savedText_;
  IHostApp* savedHost_ = nullptr;
};

}  // namespace qvtest
