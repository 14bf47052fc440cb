// What the results loading tests share: an installation whose bin folder
// holds the build's results library (or the binding stub), a post document
// bound to it with a project in the test's folder, and results files made
// from the results reader's corpus (a small refined results file and its
// mesh file), changed where a test needs another iteration, time or
// format version.
#pragma once

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/blockfile/b_IO_utils.h"
#include "platform/win/prompt.h"
#include "platform/win/tempdir.h"
#include "platform/win/wtext.h"
#include "post/core/FieldLink.h"
#include "post/document/doc_fixture.h"

namespace qvtest {

namespace fs = std::filesystem;

inline std::string CorpusFile(const char* name) {
  return std::string(QV_SOURCE_DIR) + "/tests/fuzz/corpus/fld_reader/" + name;
}

inline std::vector<char> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The offset of block `block`'s payload in a file, or -1.
inline int64_t PayloadOffset(const std::string& path, int32_t block) {
  CFldFile f;
  if (!f.Open(path.c_str(), "rb")) return -1;
  f.ReadFormatCode();
  const int64_t at = f.OpenBlock(block) ? f.tell() : -1;
  f.Close();
  return at;
}

// The corpus file with double `index` of block `block` set to `value`.
inline std::vector<char> WithDouble(const std::string& source, int32_t block, int index, double value) {
  std::vector<char> bytes = FileBytes(source);
  const int64_t at = PayloadOffset(source, block);
  if (at >= 0) std::memcpy(bytes.data() + at + index * sizeof(double), &value, sizeof value);
  return bytes;
}

// The settings block's iteration and physical time of a results file.
constexpr int kIterationSlot = 251;
constexpr int kTimeSlot = 264;

// An installation root whose bin folder holds `library`, with an empty
// settings store so that the bin folder comes from the environment.
class ResultsInstallation {
 public:
  explicit ResultsInstallation(const fs::path& library) {
    if (const char* old = std::getenv("TEVLOR_SETTINGS_DIR")) savedSettings_ = old;
    if (const char* old = std::getenv("Tevlorx")) savedRoot_ = old;
    char pattern[] = "/tmp/postresultsXXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    root_ = pattern;
    fs::create_directories(root_ / "binzqv");
    fs::create_directories(root_ / "settings");
    setenv("TEVLOR_SETTINGS_DIR", (root_ / "settings").c_str(), 1);
    setenv("Tevlorx", root_.c_str(), 1);
    fs::copy_file(library, root_ / "binzqv" / "libfieldviewer.so", fs::copy_options::overwrite_existing);
  }
  ~ResultsInstallation() {
    fs::remove_all(root_);
    Restore("Tevlorx", savedRoot_);
    Restore("TEVLOR_SETTINGS_DIR", savedSettings_);
  }
  ResultsInstallation(const ResultsInstallation&) = delete;
  ResultsInstallation& operator=(const ResultsInstallation&) = delete;

 private:
  static void Restore(const char* name, const std::string& value) {
    if (value.empty())
      unsetenv(name);
    else
      setenv(name, value.c_str(), 1);
  }
  fs::path root_;
  std::string savedSettings_, savedRoot_;
};

inline fs::path BuildResultsLibrary() { return fs::path(QV_TEST_BIN_DIR) / "libfieldviewer.so"; }
inline fs::path ResultsLibraryStub() { return fs::path(POST_FIXTURE_DIR) / "libfieldstub_none.so"; }

// A document bound to a results library with a project in the test's
// folder; prompts are answered from the script and logged.
class ResultsDocTest : public DocTest {
 protected:
  virtual fs::path Library() const { return BuildResultsLibrary(); }

  void SetUp() override {
    DocTest::SetUp();
    qv::prompt_clear_log();
    qv::prompt_clear_script();
    install_ = std::make_unique<ResultsInstallation>(Library());
    doc_ = MakeDoc();
    doc_->SetProject(MakeProject());
    ASSERT_EQ(doc_->CreateFieldLink(), 1);
    link_ = doc_->GetFieldLink();
    // The library keeps process-long blocks in singletons that outlive its
    // static destructors; unmapped, the sanitizer builds' leak check would
    // count them lost. The copy stays mapped until the process ends.
    dlopen(link_->copy_path().c_str(), RTLD_NOW | RTLD_NOLOAD);
  }
  void TearDown() override {
    DocTest::TearDown();
    install_.reset();
    qv::prompt_clear_script();
  }

  // A results file in the project folder: the corpus results with the
  // given iteration and time.
  std::string WriteResults(const std::string& name, double iteration, double time,
                           const char* corpus = "refined_results.fld") {
    const std::string source = CorpusFile(corpus);
    const std::string scratch = folder_ + "/.scratch";
    WriteBytes(scratch, WithDouble(source, 102, kIterationSlot, iteration));
    WriteBytes(folder_ + "/" + name, WithDouble(scratch, 102, kTimeSlot, time));
    fs::remove(scratch);
    return folder_ + "/" + name;
  }
  std::string CopyCorpus(const char* corpus, const std::string& name) {
    fs::copy_file(CorpusFile(corpus), folder_ + "/" + name, fs::copy_options::overwrite_existing);
    return folder_ + "/" + name;
  }
  // LoadResults with a path the caller keeps.
  HRESULT Load(const std::string& path) {
    BSTR text = qv::bstr_from_wstring(qv::from_utf8(path));
    const HRESULT hr = doc_->LoadResults(&text);
    SysFreeString(text);
    return hr;
  }
  std::vector<qv::Prompt> Prompts() const { return qv::prompt_log(); }

  std::unique_ptr<ResultsInstallation> install_;
  CFieldLink* link_ = nullptr;
};

}  // namespace qvtest
