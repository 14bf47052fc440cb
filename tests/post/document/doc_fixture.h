// What the post document tests share: a host configuration that counts its
// references, a project whose answers a test sets, a temporary folder, and
// a document made as the template export makes it (Init, then the
// caller's reference by QueryInterface).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <cwchar>
#include <functional>
#include <sstream>
#include <string>

#include "hostapi/IHostConfiguration.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "post/document/cdoc.h"
#include "platform/win/paths.h"
#include "post/document/null_project.h"

namespace qvtest {

// Counts its references and is never deleted by them (the test owns it).
class FakeConfiguration : public IHostConfiguration {
 public:
  std::wstring name = L"Default";
  ULONG refs = 1;
  // Runs at every release.
  std::function<void()> on_release;

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IID_IHostConfiguration) return E_NOINTERFACE;
    *out = static_cast<IHostConfiguration*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    const ULONG left = --refs;
    if (on_release) on_release();
    return left;
  }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT GetName(BSTR* out) override {
    *out = qv::bstr_from_wstring(name);
    return S_OK;
  }
  HRESULT GetRootComponent(IHostComponent** root) override {
    *root = nullptr;
    return S_FALSE;
  }
};

// A project with the settings the document asks while no results are
// loaded, a folder, a length value and units of millimetres for lengths
// (category 10) and degrees Celsius for temperatures (category 12).
class FakeProject : public NullProject {
 public:
  int16_t compressible = 1, gravitation = 0, flag154 = 1, radiation = 1, exclude = 0, transient = 1, flag283 = 0;
  int32_t laminar = -1, plane = 3, problem = 1, heat = 1, rotation = 2;
  double gravity[3] = {0.0, -9.81, 0.0};
  double box[6] = {-1, 1, -2, 2, -3, 3};  // x min, x max, y min, ...
  double length = 3.0;
  std::wstring folder;
  int box_which = 0;

  ULONG references() {
    AddRef();
    return Release();
  }

  HRESULT GetCompressibility(int16_t* v) override { return put(v, compressible); }
  HRESULT GetGravitation(int16_t* v) override { return put(v, gravitation); }
  HRESULT GetLaminarFlow(int32_t* v) override { return put(v, laminar); }
  HRESULT GetFlag154(int16_t* v) override { return put(v, flag154); }
  HRESULT GetRadiation(int16_t* v) override { return put(v, radiation); }
  HRESULT GetExcludeCavities(int16_t* v) override { return put(v, exclude); }
  HRESULT GetPlaneSetting(int32_t* v) override { return put(v, plane); }
  HRESULT GetProblemType(int32_t* v) override { return put(v, problem); }
  HRESULT GetTransient(int16_t* v) override { return put(v, transient); }
  HRESULT GetHeatTransfer(int32_t* v) override { return put(v, heat); }
  HRESULT GetRotationMode(int32_t* v) override { return put(v, rotation); }
  HRESULT GetFlag283(int16_t* v) override { return put(v, flag283); }
  HRESULT GetGravityVector(double* v) override {
    for (int i = 0; i < 3; ++i) v[i] = gravity[i];
    return S_OK;
  }
  // Six doubles: minimum x, y, z, then maximum x, y, z.
  HRESULT GetBox(int32_t which, VARIANT* v) override {
    box_which = which;
    SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, 6);
    double* data = nullptr;
    SafeArrayAccessData(array, reinterpret_cast<void**>(&data));
    for (int axis = 0; axis < 3; ++axis) {
      data[axis] = box[2 * axis];
      data[3 + axis] = box[2 * axis + 1];
    }
    SafeArrayUnaccessData(array);
    v->vt = VT_ARRAY | VT_R8;
    v->parray = array;
    return S_OK;
  }
  HRESULT GetMinimumGapSize(double* v) override { return put(v, length); }
  HRESULT GetProjectFolder(std::wstring* path) override {
    *path = folder;
    return S_OK;
  }
  HRESULT GetConfigurationName(std::wstring* name) override {
    *name = L"Default";
    return S_OK;
  }
  // Units: lengths in millimetres, temperatures in degrees Celsius.
  HRESULT SiToProjectUnits(int32_t quantity, double* value) override {
    if (quantity == 10) *value *= 1000.0;
    if (quantity == 12) *value -= 273.15;
    return S_OK;
  }
  HRESULT ProjectUnitsToSi(int32_t quantity, double* value) override {
    if (quantity == 10) *value /= 1000.0;
    if (quantity == 12) *value += 273.15;
    return S_OK;
  }
  HRESULT GetUnitPrecision(int32_t, int32_t* digits) override {
    *digits = 2;
    return S_OK;
  }
  HRESULT GetProjectUnitName(int32_t quantity, BSTR* name) override {
    *name = qv::bstr_from_wstring(quantity == 10 ? L"mm" : quantity == 12 ? L"\u00b0C" : L"");
    return S_OK;
  }
  HRESULT ParseProjectValue(int32_t quantity, BSTR text, double* si, int16_t* parsed) override {
    const std::wstring t = qv::bstr_to_wstring(text);
    wchar_t* end = nullptr;
    const double v = std::wcstod(t.c_str(), &end);
    *parsed = (end != t.c_str() && *end == 0) ? 1 : 0;
    if (*parsed) {
      *si = v;
      ProjectUnitsToSi(quantity, si);
    }
    return S_OK;
  }

 private:
  template <class T>
  static HRESULT put(T* out, T value) {
    *out = value;
    return S_OK;
  }
};

// A temporary folder removed at the end, and QVPOSTJOURNAL restored.
class DocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/post_doc_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    unsetenv("QVPOSTJOURNAL");
  }
  void TearDown() override {
    if (doc_ != nullptr) doc_->Release();
    doc_ = nullptr;
    unsetenv("QVPOSTJOURNAL");
    std::filesystem::remove_all(folder_);
  }

  // A document with one reference (the creator's), bound to the fake
  // configuration and no record.
  CDoc* MakeDoc() {
    CDoc* doc = CDoc::CreateObject();
    doc->Init(nullptr, &config_);
    return doc;
  }
  // A project whose folder is the test's folder; the document takes over
  // the reference handed to SetProject.
  FakeProject* MakeProject() {
    auto* project = new FakeProject;
    project->folder = qv::to_stored_path(folder_);
    return project;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(folder_ + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(folder_ + "/" + name); }

  std::string folder_;
  FakeConfiguration config_;
  CDoc* doc_ = nullptr;
};

}  // namespace qvtest
