// The results summary over a document bound to the build's results
// library with a results file or a mesh file loaded: the lines in order,
// the lines that the results kind and flag 88 leave out, the parameter
// ranges and the closing line of text 631 when there are no warnings.
#include <memory>
#include <regex>

#include "common/runtime/prj_identity.h"
#include "platform/framework/resources.h"
#include "platform/win/wtext.h"
#include "post/core/FieldLink.h"
#include "post/core/PostResScope.h"
#include "common/properties/substance.h"
#include "post/document/doc_fixture.h"
#include "postapi/IQVVariantArray.h"

namespace {

namespace fs = std::filesystem;
using qvtest::DocTest;

std::string Corpus(const char* name) { return std::string(QV_SOURCE_DIR) + "/tests/fuzz/corpus/fld_reader/" + name; }

class SummaryTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    fs::create_directories(folder_ + "/root/binzqv");
    fs::create_directories(folder_ + "/settings");
    fs::copy_file(fs::path(QV_TEST_BIN_DIR) / "libfieldviewer.so", folder_ + "/root/binzqv/libfieldviewer.so");
    Save("TEVLOR_SETTINGS_DIR", folder_ + "/settings");
    Save("Tevlorx", folder_ + "/root");
    resources_ = qv::LoadResourceLibrary(qv::from_utf8(std::string(QV_SOURCE_DIR) + "/resources/post/RARIDU_vid.str"));
    SetPostResourceLibrary(resources_);
    project_ = MakeProject();
    doc_ = MakeDoc();
    doc_->SetProject(project_);
  }
  void TearDown() override {
    DocTest::TearDown();
    SetPostResourceLibrary(nullptr);
    qv::FreeResourceLibrary(resources_);
    for (auto& [name, value] : saved_)
      value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
  }

  // Loads `file` through the document's binding as the results loader
  // does, without the refresh of the views.
  void Load(const std::string& file, int32_t iteration, double time) {
    ASSERT_EQ(doc_->CreateFieldLink(), 1);
    ASSERT_EQ(doc_->LoadFlowFieldResults(qv::from_utf8(file), iteration, time, 0), 1);
    // The loaded domain box, which the display scales of the plot geometry
    // take over after a load.
    doc_->GetFieldLink()->GetDomainBox(doc_->m_domainBox);
  }
  // The summary with the test's folder and the source folder as names.
  std::string Summary() {
    qv::Bstr text;
    EXPECT_EQ(doc_->GetResultsSummary(text.out()), S_OK);
    std::string s = qv::to_utf8(text.str());
    s = std::regex_replace(s, std::regex(std::regex_replace(qv::to_utf8(qv::to_stored_path(folder_)),
                                                            std::regex(R"([\\.^$|()\[\]{}*+?])"), R"(\$&)")),
                           "{FOLDER}");
    s = std::regex_replace(s, std::regex(std::string(QV_SOURCE_DIR) + "/tests/fuzz/corpus/fld_reader"), "{CORPUS}");
    return s;
  }
  std::vector<std::string> Labels() {
    std::vector<std::string> labels;
    std::istringstream lines(Summary());
    for (std::string line; std::getline(lines, line);) labels.push_back(line.substr(0, line.find(" \t")));
    return labels;
  }
  static bool Has(const std::vector<std::string>& labels, const std::string& label) {
    return std::find(labels.begin(), labels.end(), label) != labels.end();
  }

  HINSTANCE resources_ = nullptr;
  qvtest::FakeProject* project_ = nullptr;

 private:
  void Save(const std::string& name, const std::string& value) {
    const char* old = getenv(name.c_str());
    saved_.emplace_back(name, old ? old : "");
    setenv(name.c_str(), value.c_str(), 1);
  }
  std::vector<std::pair<std::string, std::string>> saved_;
};

// The kept text names the test's folder {FOLDER}, the corpus folder
// {CORPUS} and the product with its version {PRODUCT}.
TEST_F(SummaryTest, AResultsFileGivesTheWholeTextInOrder) {
  Load(Corpus("refined_results.fld"), 120, 0.25);
  std::ifstream kept(std::string(QV_SOURCE_DIR) + "/tests/post/document/cdoc_summary_expected.txt");
  std::ostringstream text;
  text << kept.rdbuf();
  const std::string want = std::regex_replace(text.str(), std::regex(R"(\{PRODUCT\})"), qv::to_utf8(PrjNameEx()));
  EXPECT_EQ(Summary(), want);
}

// The lines that the results kind and flag 88 leave out.
struct KindCase {
  const char* what;
  const char* file;
  bool flag88_zero;
  const char* kind;
  std::vector<std::string> present, absent;
};

const KindCase kKinds[] = {
    {"results file", "refined_results.fld", false, "Calculation results",
     {"Fluid cells", "Compressible flow", "Turbulent flow", "Gravitation", "Pressure", "Velocity", "Temperature",
      "Density", "Minimum subdomain value"},
     {}},
    {"mesh file", "refined_mesh.cpt", false, "Mesh only",
     {"Fluid cells", "Compressible flow", "Gravitation"},
     {"Pressure", "Velocity", "Temperature", "Density", "Minimum subdomain value"}},
    {"flag 88 zero", "refined_results.fld", true, "Calculation results",
     {"Total cells", "Solid cells", "Radiation", "Internal analysis"},
     {"Fluid cells", "Compressible flow", "Turbulent flow", "Gravitation", "Pressure", "Velocity", "Temperature",
      "Density", "Minimum subdomain value"}},
};

TEST_F(SummaryTest, TheResultsKindAndFlag88LeaveLinesOut) {
  for (const KindCase& c : kKinds) {
    SCOPED_TRACE(c.what);
    doc_->Release();
    doc_ = MakeDoc();
    doc_->SetProject(MakeProject());
    Load(Corpus(c.file), 7, 0.0);
    if (c.flag88_zero) doc_->GetFieldLink()->get_I_arr()[88] = 1;
    const std::vector<std::string> labels = Labels();
    for (const std::string& label : c.present) EXPECT_TRUE(Has(labels, label)) << label;
    for (const std::string& label : c.absent) EXPECT_FALSE(Has(labels, label)) << label;
    EXPECT_NE(Summary().find(std::string("Results kind \t") + c.kind + "\n"), std::string::npos);
    ASSERT_GE(labels.size(), 2u);
    EXPECT_EQ(labels[labels.size() - 2], "Warnings:");
    EXPECT_EQ(labels.back(), "No warnings.");
  }
}

}  // namespace

namespace {

void PutInt(std::string* out, int32_t v) { out->append(reinterpret_cast<const char*>(&v), 4); }

// A stored text: its byte length with the terminating zero, then the units.
void PutText(std::string* out, const std::u16string& text) {
  PutInt(out, static_cast<int32_t>(2 * text.size() + 2));
  out->append(reinterpret_cast<const char*>(text.c_str()), 2 * text.size() + 2);
}

TEST_F(SummaryTest, TheSolversWarningsCloseTheText) {
  // The corpus results with a warnings block (301): one warning with one
  // detail line.
  std::ifstream in(Corpus("refined_results.fld"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::string block;
  PutInt(&block, 1);  // version
  PutInt(&block, 1);  // count
  PutInt(&block, 17);
  PutText(&block, u"Vortex crosses the pressure opening");
  PutInt(&block, 1);
  PutText(&block, u"Outlet 1");
  PutInt(&bytes, 301);
  PutInt(&bytes, static_cast<int32_t>(block.size()));
  bytes += block;
  const std::string file = folder_ + "/warned.fld";
  std::ofstream(file, std::ios::binary) << bytes;
  Load(file, 3, 0.0);
  const std::string text = Summary();
  const std::string tail = "Warnings:\nVortex crosses the pressure opening\t\n\t\tOutlet 1\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(text.find("No warnings."), std::string::npos);
}

TEST_F(SummaryTest, ThePictureCaptionNamesTheIterationOfSteadyResults) {
  EXPECT_EQ(doc_->GetResultsTitle(), L"");  // nothing loaded
  Load(Corpus("refined_results.fld"), 120, 0.25);
  EXPECT_EQ(doc_->GetResultsTitle(), L"IT=120");
  EXPECT_EQ(doc_->GetResultsSummary(nullptr), E_POINTER);
}

}  // namespace

namespace {

// The fluid names of the loaded results as a list of texts.
std::vector<std::wstring> FluidNames(CDoc* doc) {
  void* out = nullptr;
  EXPECT_EQ(doc->GetFluidNames(&out), S_OK);
  std::vector<std::wstring> names;
  auto* list = static_cast<IQVVariantArray*>(out);
  if (list == nullptr) return names;
  LONG count = 0;
  list->get_Count(&count);
  for (LONG i = 1; i <= count; ++i) {
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = i;
    qv::Bstr name;
    list->get_Item(index, name.out());
    names.push_back(name.str());
  }
  list->Release();
  return names;
}

TEST_F(SummaryTest, TheFluidNamesOfTheLoadedResults) {
  EXPECT_EQ(doc_->GetFluidNames(nullptr), E_POINTER);
  EXPECT_TRUE(FluidNames(doc_).empty());  // no binding
  Load(Corpus("refined_results.fld"), 1, 0.0);
  CFieldLink* link = doc_->GetFieldLink();
  FLUID_SUBST* fluids = nullptr;
  const int32_t count = link->get_FluidProperties(&fluids);
  std::vector<std::wstring> expected;
  for (int32_t i = 0; i < count; ++i) expected.push_back(fluids[i].name ? *fluids[i].name : L"");
  EXPECT_EQ(FluidNames(doc_), expected);
}

}  // namespace
