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
#include "post/document/doc_fixture.h"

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

  // Loads `file` into the document's binding and sets the loaded state as
  // the results loader leaves it.
  void Load(const std::string& file, int32_t iteration, double time) {
    ASSERT_EQ(doc_->CreateFieldLink(), 1);
    CFieldLink* link = doc_->GetFieldLink();
    link->set_v_int_arr(106, 1);  // as the post-processor loads
    ASSERT_NE(link->LoadFlowField(qv::to_utf16(qv::from_utf8(file)).c_str()), 0);
    link->set_v_int_arr(106, 0);
    link->InitParamsList(1);
    link->loadedFile = qv::from_utf8(file);
    link->loadedIteration = iteration;
    link->loadedTime = time;
    doc_->m_resultsKind = link->get_v_int_arr(64);
    doc_->m_resultsLoaded = 1;
    doc_->m_resultsDataLoaded = 1;
    link->GetDomainBox(doc_->m_domainBox);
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

TEST_F(SummaryTest, ThePictureCaptionNamesTheIterationOfSteadyResults) {
  EXPECT_EQ(doc_->GetResultsTitle(), L"");  // nothing loaded
  Load(Corpus("refined_results.fld"), 120, 0.25);
  EXPECT_EQ(doc_->GetResultsTitle(), L"IT=120");
  EXPECT_EQ(doc_->GetResultsSummary(nullptr), E_POINTER);
}

}  // namespace
