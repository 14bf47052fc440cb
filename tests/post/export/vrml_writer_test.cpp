// The VRML scene writer's frame (header, Inline, navigation, viewpoints,
// appearances), its file (UTF-8, CR LF, replaced whole or not at all),
// the export entry with and without the host's CAD copy, and the array
// conversions of the automation objects.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "hostapi/IHostModelDoc.h"
#include "hostapi/IHostModelView.h"
#include "hostapi/IHostSelectionMgr.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/win/atomic_file.h"
#include "platform/win/paths.h"
#include "platform/win/wtext.h"
#include "post/core/DocMap.h"
#include "post/core/DocProjects.h"
#include "post/document/doc_fixture.h"
#include "post/export/CVRMLWriter.h"
#include "post/export/vrml_reader.h"
#include "post/plots/CQVExportOptions.h"
#include "post/render/ModelView.h"
#include "post/render/VRMLFile.h"

namespace fs = std::filesystem;

namespace {

// Binary mode matters here: the tests compare CR LF byte for byte. A file that cannot be opened
// reads as an empty string, so a missing scene shows up as a failed comparison or parse, not as an
// error from this helper.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text with CR LF turned into LF; fails the test on a bare LF or CR.
std::string Lines(const std::string& bytes) {
  // Line-end errors are reported with EXPECT, because gtest's ASSERT macros need a function that
  // returns void. The walk therefore goes on after a bad line end and still returns the text.
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // A CR is dropped from the result whether or not an LF follows it, so the text handed back
    // holds LF alone.
    if (bytes[i] == '\r') {
      EXPECT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "bare CR at " << i;
      continue;
    }
    if (bytes[i] == '\n') {
      EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF at " << i;
    }
    out += bytes[i];
  }
  return out;
}

// Each test gets its own folder under /tmp, and path_ names the scene inside it. The file does not
// exist until a test writes it, so a test that needs an older file puts one there first.
class VRMLWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the XXXXXX in place, so the pattern has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vrml_writer_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    path_ = folder_ + "/scene.wrl";
  }
  void TearDown() override {
    // The write fault is set through a free function and does not belong to the fixture. Switching
    // it off here, with -1, keeps a test that stopped halfway from passing its fault on to the
    // next one.
    qv::testing::FailAtomicWritesAfter(-1);
    fs::remove_all(folder_);
  }
  std::wstring Path() const { return qv::from_utf8(path_); }
  // What `write` puts after the header, with LF line ends.
  template <class F>
  std::string Body(F write) {
    {
      // The writer lives in its own block so that it is closed and destroyed before the file is
      // read back. Close answers 0 when the scene has been put in place.
      CVRMLWriter w(Path(), nullptr, nullptr, nullptr, &ranges_);
      EXPECT_TRUE(w.IsOpen());
      write(w);
      EXPECT_EQ(w.Close(), 0);
    }
    const std::string text = Lines(ReadFile(path_));
    const std::string header = "#VRML V2.0 utf8\nBackground {\nskyColor [1 1 1]\n}\n";
    EXPECT_EQ(text.substr(0, header.size()), header);
    // substr throws when its start lies past the end. If the file is shorter than the header, the
    // whole text is returned instead, and the caller sees a mismatch rather than an exception.
    return text.size() >= header.size() ? text.substr(header.size()) : text;
  }
  // Looks for ".tmp" anywhere in the name, directly in the test's folder and not in subfolders. An
  // empty result after a write means that no temporary file was left beside the target.
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder_))
      if (e.path().filename().string().find(".tmp") != std::string::npos) names.push_back(e.path().string());
    return names;
  }

  std::string folder_, path_;
  SVRMLRanges ranges_;
};

TEST_F(VRMLWriterTest, HeaderAloneIsAParsableSceneInCrLf) {
  // Body has already checked the header and cut it off, so a scene with nothing written to it
  // leaves an empty string. The raw bytes are compared below because Body works on LF text.
  EXPECT_EQ(Body([](CVRMLWriter&) {}), "");
  const std::string bytes = ReadFile(path_);
  EXPECT_EQ(bytes, "#VRML V2.0 utf8\r\nBackground {\r\nskyColor [1 1 1]\r\n}\r\n");
  vrmltest::Reader reader;
  ASSERT_TRUE(reader.Parse(bytes)) << reader.error();
  ASSERT_EQ(reader.All("Background").size(), 1u);
  EXPECT_EQ(reader.All("Background")[0]->Numbers("skyColor"), (std::vector<double>{1, 1, 1}));
}

TEST_F(VRMLWriterTest, ViewpointsStandAtTwiceTheDiagonalAroundTheBox) {
  // The box is x min, x max, y min, y max, z min, z max. Its centre is (0.5, 1, 2) and its
  // diagonal is sqrt(1 + 4 + 16) = 4.58258, so the distance is 9.16515. Front stands at z = 2 +
  // 9.16515 = 11.1652 and Left at x = 0.5 - 9.16515 = -8.66515, both rounded to six digits.
  const double box[6] = {0, 1, 0, 2, 0, 4};
  const std::string text = Body([&](CVRMLWriter& w) { w.WriteVRMLViewpoints(box); });
  // The exact texts of the six nodes, in order.
  EXPECT_EQ(text,
            "Viewpoint {\nposition 0.5 1 11.1652\norientation 0 0 1 0\ndescription \"Front\"\n}\n"
            "Viewpoint {\nposition 0.5 1 -7.16515\norientation 1 0 0 3.14159\ndescription \"Back\"\n}\n"
            "Viewpoint {\nposition -8.66515 1 2\norientation 0 1 0 -1.5708\ndescription \"Left\"\n}\n"
            "Viewpoint {\nposition 9.66515 1 2\norientation 0 1 0 1.5708\ndescription \"Right\"\n}\n"
            "Viewpoint {\nposition 0.5 10.1652 2\norientation 1 0 0 -1.5708\ndescription \"Top\"\n}\n"
            "Viewpoint {\nposition 0.5 -8.16515 2\norientation 1 0 0 1.5708\ndescription \"Bottom\"\n}\n");
  vrmltest::Reader reader;
  ASSERT_TRUE(reader.Parse(ReadFile(path_))) << reader.error();
  EXPECT_EQ(reader.All("Viewpoint").size(), 6u);
}

TEST_F(VRMLWriterTest, ADegenerateBoxPutsEveryViewpointAtItsCentre) {
  // With equal minima and maxima the diagonal is 0, so twice the diagonal moves no viewpoint away
  // from (2, 2, 2). The nodes are still written and still parse.
  const double box[6] = {2, 2, 2, 2, 2, 2};
  Body([&](CVRMLWriter& w) { w.WriteVRMLViewpoints(box); });
  vrmltest::Reader reader;
  ASSERT_TRUE(reader.Parse(ReadFile(path_))) << reader.error();
  for (const vrmltest::Node* v : reader.All("Viewpoint"))
    EXPECT_EQ(v->Numbers("position"), (std::vector<double>{2, 2, 2}));
}

// One call of WriteVRMLNavigationInfo and the exact text expected from it, with LF line ends as
// Body returns them.
struct SNavigationCase {
  int32_t type;
  float speed;
  bool headlight;
  const char* text;
};

class VRMLNavigationInfo : public VRMLWriterTest, public ::testing::WithParamInterface<SNavigationCase> {};

TEST_P(VRMLNavigationInfo, WritesTheTypeListSpeedAndHeadlightAsAsked) {
  const SNavigationCase& c = GetParam();
  EXPECT_EQ(Body([&](CVRMLWriter& w) { w.WriteVRMLNavigationInfo(c.type, c.speed, c.headlight); }), c.text);
}

// The cases fix what is left out as well as what is written. Speeds 0 and -1 give no speed line,
// and a headlight line appears just where the flag is false. Type 7 has no name and leaves a list
// that starts with a comma, which VRML reads as white space.
INSTANTIATE_TEST_SUITE_P(
    Cases, VRMLNavigationInfo,
    ::testing::Values(
        SNavigationCase{3, 2.0f, true, "NavigationInfo {\ntype [\"EXAMINE\", \"ANY\"]\nspeed 2\n}\n"},
        SNavigationCase{3, 0.0f, false, "NavigationInfo {\ntype [\"EXAMINE\", \"ANY\"]\nheadlight FALSE\n}\n"},
        SNavigationCase{0, -1.0f, true, "NavigationInfo {\ntype [\"NONE\", \"ANY\"]\n}\n"},
        SNavigationCase{1, 0.5f, true, "NavigationInfo {\ntype [\"WALK\", \"ANY\"]\nspeed 0.5\n}\n"},
        SNavigationCase{7, 1.0f, true, "NavigationInfo {\ntype [, \"ANY\"]\nspeed 1\n}\n"}));

TEST_F(VRMLWriterTest, AnAppearanceIsDefinedOnceAndUsedAfterwards) {
  // The caller keeps the defined flag, one for each appearance name. The first call finds 0,
  // writes the DEF and sets the flag to 1; the second finds 1 and writes just the USE line. A flag
  // carried over to a new file would produce a USE without its DEF.
  uint8_t defined = 0;
  const float red[3] = {1, 0, 0};
  const std::string text = Body([&](CVRMLWriter& w) {
    // The null second colour gives a single diffuseColor line, and transparency 1 lies outside the
    // written range, so no transparency line appears.
    w.WriteVRMLAppearance("VectApp", &defined, red, nullptr, 1.0f);
    w.WriteVRMLAppearance("VectApp", &defined, red, nullptr, 1.0f);
  });
  EXPECT_EQ(text,
            "appearance DEF VectApp Appearance {\nmaterial Material {\ndiffuseColor 1 0 0\n}\n}\n"
            "appearance USE VectApp\n");
  EXPECT_EQ(defined, 1);
}

TEST_F(VRMLWriterTest, TransparencyIsWrittenOnlyWithinZeroToBelowOne) {
  // The range is half open: 0 is written, 1 is not. The value 1.0 therefore serves as "no
  // transparency given", and values below 0 or above 1 are left out in the same way.
  const struct {
    float transparency;
    const char* line;  // null: no line
  } cases[] = {{1.0f, nullptr}, {1.5f, nullptr}, {-0.1f, nullptr}, {0.0f, "transparency 0\n"},
               {0.25f, "transparency 0.25\n"}};
  for (const auto& c : cases) {
    // The flag starts again at 0 for each case, since each Body call writes a new file and needs
    // the full DEF form to show the transparency line.
    uint8_t defined = 0;
    const float a[3] = {0, 0.5f, 1}, b[3] = {0.2f, 0.2f, 0.2f};
    const std::string text = Body([&](CVRMLWriter& w) { w.WriteVRMLAppearance("MeshApp", &defined, a, b, c.transparency); });
    // The transparency line comes before the colours, and a second colour adds a second
    // diffuseColor line. 0.2f prints as 0.2 because six digits hide the float's rounding error.
    const std::string expected = std::string("appearance DEF MeshApp Appearance {\nmaterial Material {\n") +
                                 (c.line != nullptr ? c.line : "") +
                                 "diffuseColor 0 0.5 1\ndiffuseColor 0.2 0.2 0.2\n}\n}\n";
    EXPECT_EQ(text, expected) << "transparency " << c.transparency;
  }
}

TEST_F(VRMLWriterTest, InlineNamesItsUrlInUtf8WithQuotesEscaped) {
  // An empty path writes no node at all, not an Inline with an empty url.
  EXPECT_EQ(Body([](CVRMLWriter& w) { w.WriteVRMLInline(L""); }), "");
  const std::string text = Body([](CVRMLWriter& w) { w.WriteVRMLInline(L"/m\u00e8/a\"b\\c.wrl"); });
  // U+00E8 becomes the two bytes C3 A8, and the quote and the backslash each gain a backslash in
  // front. Without that escape the quote would end the url string early; the reader below takes
  // the escapes off again and gets the plain name back.
  EXPECT_EQ(text, "Inline {\nurl \"/m\xc3\xa8/a\\\"b\\\\c.wrl\"\n}\n");
  vrmltest::Reader reader;
  ASSERT_TRUE(reader.Parse(ReadFile(path_))) << reader.error();
  ASSERT_EQ(reader.All("Inline").size(), 1u);
  EXPECT_EQ(reader.All("Inline")[0]->Field("url")->words, (std::vector<std::string>{"/m\xc3\xa8/a\"b\\c.wrl"}));
}

TEST_F(VRMLWriterTest, NumbersAreShortestGeneralFormWithSixDigits) {
  const std::string text = Body([](CVRMLWriter& w) {
    // The values cover the corners of the general form: 1e-7 and 123456789 switch to an exponent,
    // the latter rounded to 1.23457e+08, negative zero keeps its sign, and 1/3 stops at six
    // digits. Trailing zeros are dropped, so 2.5 stays 2.5.
    for (double v : {0.1, 1e-7, 123456789.0, -0.0, 2.5, 1.0 / 3.0}) {
      w.PutG(v);
      w.Put(" ");
    }
  });
  EXPECT_EQ(text, "0.1 1e-07 1.23457e+08 -0 2.5 0.333333 ");
}

// ---- the file as a whole ----

// A scene long enough to be handed to the file in several writes.
void WriteLongScene(CVRMLWriter& w) {
  // 30000 points take 90000 coordinates, running from 0 to 89.999. Their number is checked again
  // when the finished file is parsed.
  std::vector<float> points(3 * 30000);
  for (size_t i = 0; i < points.size(); ++i) points[i] = static_cast<float>(i) * 0.001f;
  const float grey[3] = {0.5f, 0.5f, 0.5f};
  w.WriteVRMLFaceSet(points.data(), 30000, grey, 3, 0);
}

TEST_F(VRMLWriterTest, AFailedWriteAnywhereLeavesTheOldFileAndNoTemporaryFile) {
  std::ofstream(path_, std::ios::binary) << "old scene";
  bool written = false;
  // Each round lets one more write through before the fault, so the failure moves step by step
  // through the scene until a round meets no fault and Close answers 0. The limit of 200 ends the
  // loop should that never happen.
  for (long n = 0; n < 200 && !written; ++n) {
    qv::testing::FailAtomicWritesAfter(n);
    // The result is kept outside the block because the checks run after the writer is destroyed;
    // only then must its temporary file be gone.
    int32_t closed = 0;
    {
      CVRMLWriter w(Path(), nullptr, nullptr, nullptr, &ranges_);
      ASSERT_TRUE(w.IsOpen());
      WriteLongScene(w);
      closed = w.Close();
    }
    // The fault is switched off before the results are looked at, so it cannot outlast this round.
    qv::testing::FailAtomicWritesAfter(-1);
    written = closed == 0;
    if (!written) {
      EXPECT_EQ(closed, -1) << "fault after " << n << " writes";
      EXPECT_EQ(ReadFile(path_), "old scene") << "fault after " << n << " writes";
    }
    EXPECT_TRUE(TempFiles().empty()) << "fault after " << n << " writes";
  }
  // Without a successful round the file would still hold "old scene", and the parse below would
  // fail for a misleading reason.
  ASSERT_TRUE(written);
  vrmltest::Reader reader;
  ASSERT_TRUE(reader.Parse(ReadFile(path_))) << reader.error();
  EXPECT_EQ(reader.CoordinatePoints(), 30000u);
}

TEST_F(VRMLWriterTest, ATargetThatCannotBeMadeLeavesTheWriterClosed) {
  fs::create_directory(folder_ + "/folder.wrl");
  // Three targets fail in different ways: the parent folder is missing, the name belongs to an
  // existing folder, and the name is empty.
  for (const std::string& target : {folder_ + "/missing/scene.wrl", folder_ + "/folder.wrl", std::string()}) {
    CVRMLWriter w(qv::from_utf8(target), nullptr, nullptr, nullptr, &ranges_);
    EXPECT_FALSE(w.IsOpen()) << target;
    // A writer that did not open still accepts the calls and drops their output, and its Close
    // answers 0. Success therefore cannot be read from Close alone; a caller has to ask IsOpen
    // first.
    WriteLongScene(w);
    EXPECT_EQ(w.Close(), 0);
  }
  EXPECT_FALSE(fs::exists(folder_ + "/missing"));
  EXPECT_TRUE(fs::is_directory(folder_ + "/folder.wrl"));
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(VRMLWriterTest, AnExceptionWhileWritingDiscardsTheScene) {
  std::ofstream(path_, std::ios::binary) << "old scene";
  try {
    // Close is what puts the scene in place. The throw leaves the block without it, so the
    // destructor runs with the scene unfinished and must discard the temporary file and keep the
    // old target.
    CVRMLWriter w(Path(), nullptr, nullptr, nullptr, &ranges_);
    WriteLongScene(w);
    throw std::runtime_error("stop");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(ReadFile(path_), "old scene");
  EXPECT_TRUE(TempFiles().empty());
}

// ---- the export entry ----

// A model document whose save of a copy a test scripts.
class CopyModel : public IHostModelDoc {
 public:
  // The export takes the copy's name from this path: the folder and the .step extension go, and
  // "Pipe Model.wrl" is expected in the test's folder.
  std::wstring path = L"\\models\\Pipe Model.step";
  // Kept apart from the returned HRESULT, so that a test can script a save that writes the file
  // and still reports failure, or one that writes nothing and answers S_OK.
  bool writes = true;   // the copy is written
  HRESULT answer = S_OK;
  int saves = 0;
  std::wstring savedTo;

  HRESULT QueryInterface(REFIID iid, void** out) override {
    *out = iid == IID_IHostModelDoc || iid == IID_IUnknown ? static_cast<IHostModelDoc*>(this) : nullptr;
    return *out != nullptr ? S_OK : E_NOINTERFACE;
  }
  // The counts are constants because the object is a member of the fixture. Its lifetime follows
  // the test, and no Release may delete it.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  HRESULT GetPathName(BSTR* out) override {
    *out = qv::bstr_from_wstring(path);
    return S_OK;
  }
  // Counts the call, records the target and checks the fixed arguments. What it writes is a bare
  // VRML header, enough for the copy to exist on disk, which is what a later export goes by.
  HRESULT SaveCopyAs(BSTR target, LONG version, LONG options, LONG* errors, LONG* warnings,
                     VARIANT_BOOL* saved) override {
    ++saves;
    savedTo = qv::bstr_to_wstring(target);
    EXPECT_EQ(version, 0);
    EXPECT_EQ(options, 9);
    *errors = writes ? 0 : 1;
    *warnings = 0;
    if (writes) std::ofstream(qv::to_posix_path(savedTo)) << "#VRML V2.0 utf8\n";
    *saved = writes ? VARIANT_TRUE : VARIANT_FALSE;
    return answer;
  }
  HRESULT GetType(LONG* out) override {
    *out = 1;
    return S_OK;
  }
  HRESULT GetActiveView(IHostModelView**) override { return E_NOTIMPL; }
  HRESULT HostCall100() override { return S_OK; }
  HRESULT SelectByName2(BSTR, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetChangeValue(LONG* v) override {
    *v = 0;
    return S_OK;
  }
  HRESULT HostCall349() override { return S_OK; }
  HRESULT SetBlockingState(LONG) override { return S_OK; }
  HRESULT ResetBlockingState() override { return S_OK; }
  HRESULT ShowConfiguration(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetBlockingState(LONG* s) override {
    *s = 0;
    return S_OK;
  }
  HRESULT GetConfigurationCount(LONG*) override { return E_NOTIMPL; }
  HRESULT GetConfigurationNames(LONG*, BSTR*) override { return E_NOTIMPL; }
  HRESULT GetConfigurationByName(BSTR, IHostConfiguration**) override { return E_NOTIMPL; }
  HRESULT GetActiveConfiguration(IHostConfiguration**) override { return E_NOTIMPL; }
  HRESULT EnumModelViews(IEnumHostModelViews**) override { return E_NOTIMPL; }
  HRESULT GraphicsRedraw() override { return S_OK; }
  HRESULT GetSelectionManager(IHostSelectionMgr**) override { return E_NOTIMPL; }
  HRESULT GetTitle(BSTR*) override { return E_NOTIMPL; }
};

class VRMLExportTest : public qvtest::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    // Sends the journal into the test's folder, where the tests read it as qvpost.txt to check the
    // messages.
    setenv("QVPOSTJOURNAL", folder_.c_str(), 1);
    record_ = new CDocProjects(&model_, 0);
    doc_ = CDoc::CreateObject();
    doc_->Init(record_, &config_);
    doc_->SetProject(MakeProject());
    // The same box as in the writer's viewpoint test, so the Front position worked out there, z =
    // 11.1652, holds here too.
    const double box[6] = {0, 1, 0, 2, 0, 4};
    std::copy(box, box + 6, doc_->m_modelBox);
    view_ = std::make_unique<CModelView>(doc_, nullptr);
    options_ = CQVExportOptions::Create();
    options_->exportType = 2;
  }
  void TearDown() override {
    // Taken down in the reverse order of SetUp. The view was made from doc_ and goes before it;
    // doc_ was initialised with record_, so the record is deleted last.
    options_->Release();
    view_.reset();
    DocTest::TearDown();
    CDocMap::DeleteRecord(record_);
  }
  // Answers 1 when the scene was written and 0 when it was not. The name is taken relative to the
  // test's folder.
  int Export(const std::string& name, int32_t kind = 5) {
    return ExportPlotToVRML(doc_, nullptr, options_, view_.get(), kind, qv::from_utf8(folder_ + "/" + name));
  }
  std::string CadCopy() const { return folder_ + "/Pipe Model.wrl"; }

  CopyModel model_;
  CDocProjects* record_ = nullptr;
  std::unique_ptr<CModelView> view_;
  CQVExportOptions* options_ = nullptr;
};

TEST_F(VRMLExportTest, TheFrameHasNavigationAndSixViewpointsOfTheModelBox) {
  ASSERT_EQ(Export("a.wrl"), 1);
  const std::string text = Lines(Read("a.wrl"));
  vrmltest::Reader reader;
  ASSERT_TRUE(reader.Parse(text)) << reader.error();
  EXPECT_TRUE(reader.All("Inline").empty());
  ASSERT_EQ(reader.All("NavigationInfo").size(), 1u);
  EXPECT_NE(text.find("NavigationInfo {\ntype [\"EXAMINE\", \"ANY\"]\nspeed 2\n}\n"), std::string::npos);
  const auto viewpoints = reader.All("Viewpoint");
  ASSERT_EQ(viewpoints.size(), 6u);
  EXPECT_EQ(viewpoints[0]->Field("description")->words[0], "Front");
  // Element 2 is the z coordinate. The tolerance allows for the file holding six digits and not
  // the full double.
  EXPECT_NEAR(viewpoints[0]->Numbers("position")[2], 11.1652, 1e-4);
  EXPECT_EQ(model_.saves, 0);
}

TEST_F(VRMLExportTest, WithGeometryTheHostsCopyIsMadeOnceAndNamedByTheInline) {
  options_->includeGeometry = 1;
  ASSERT_EQ(Export("a.wrl"), 1);
  EXPECT_EQ(model_.saves, 1);
  EXPECT_EQ(qv::to_posix_path(model_.savedTo), CadCopy());
  // The export also leaves the path of the copy in the options' caption.
  EXPECT_EQ(qv::to_posix_path(options_->caption), CadCopy());
  vrmltest::Reader reader;
  ASSERT_TRUE(reader.Parse(Read("a.wrl"))) << reader.error();
  ASSERT_EQ(reader.All("Inline").size(), 1u);
  EXPECT_EQ(reader.All("Inline")[0]->Field("url")->words[0], CadCopy());
  // An existing copy is named again without being written again.
  ASSERT_EQ(Export("b.wrl"), 1);
  EXPECT_EQ(model_.saves, 1);
  // The reader is used a second time, and the count of 1 relies on Parse dropping the nodes of the
  // previous scene.
  ASSERT_TRUE(reader.Parse(Read("b.wrl"))) << reader.error();
  EXPECT_EQ(reader.All("Inline").size(), 1u);
}

TEST_F(VRMLExportTest, AFailedCadSaveLeavesTheInlineOutAndSaysSo) {
  options_->includeGeometry = 1;
  const struct {
    bool writes;
    HRESULT answer;
  } cases[] = {{false, S_OK}, {false, E_FAIL}, {true, E_NOTIMPL}};
  for (const auto& c : cases) {
    model_.writes = c.writes;
    model_.answer = c.answer;
    // An existing copy is used without asking the host to save, so one left by an earlier case
    // would bypass the scripted failure. Removing a file that is not there is no error for
    // fs::remove.
    fs::remove(CadCopy());
    ASSERT_EQ(Export("a.wrl"), 1);
    vrmltest::Reader reader;
    ASSERT_TRUE(reader.Parse(Read("a.wrl"))) << reader.error();
    EXPECT_TRUE(reader.All("Inline").empty()) << c.writes << " " << c.answer;
    EXPECT_EQ(reader.All("Viewpoint").size(), 6u);
  }
  EXPECT_NE(Read("qvpost.txt").find("the CAD geometry could not be saved to " + CadCopy()), std::string::npos);
}

TEST_F(VRMLExportTest, AnUnwritableTargetOrAFailedWriteAnswersZeroAndKeepsTheOldFile) {
  EXPECT_EQ(Export("missing/a.wrl"), 0);
  EXPECT_FALSE(Exists("missing"));
  EXPECT_NE(Read("qvpost.txt").find("cannot be written"), std::string::npos);
  std::ofstream(folder_ + "/a.wrl") << "old";
  // With 0 the very first write fails, after the writer has opened; the missing folder above fails
  // before that.
  qv::testing::FailAtomicWritesAfter(0);
  EXPECT_EQ(Export("a.wrl"), 0);
  qv::testing::FailAtomicWritesAfter(-1);
  EXPECT_EQ(Read("a.wrl"), "old");
}

// ---- arrays into VARIANTs ----

TEST(VRMLVariantArrays, NullArgumentsAreRefusedAndEmptySourcesLeaveTheVariant) {
  VARIANT v;
  VariantInit(&v);
  const std::vector<std::wstring> texts;
  qvpost::CGrowableArray<int32_t> ints;
  qvpost::CGrowableArray<double> doubles;
  const float f = 1.0f;
  const double d = 1.0;
  EXPECT_EQ(StringArrayToVariant(nullptr, &v), E_POINTER);
  EXPECT_EQ(StringArrayToVariant(&texts, nullptr), E_POINTER);
  EXPECT_EQ(IntArrayToVariant(nullptr, &v), E_POINTER);
  EXPECT_EQ(IntArrayToVariant(&ints, nullptr), E_POINTER);
  EXPECT_EQ(DoubleArrayToVariant(nullptr, &v), E_POINTER);
  EXPECT_EQ(DoubleArrayToVariant(&doubles, nullptr), E_POINTER);
  EXPECT_EQ(FloatsToVariant(nullptr, 1, &v), E_POINTER);
  EXPECT_EQ(FloatsToVariant(&f, 1, nullptr), E_POINTER);
  EXPECT_EQ(DoublesToVariant(nullptr, 1, &v), E_POINTER);
  EXPECT_EQ(DoublesToVariant(&d, 1, nullptr), E_POINTER);
  // The variant gets a known content, because an empty source answers S_OK without storing an
  // array. A caller must look at the type before reading the result as one.
  V_VT(&v) = VT_I4;
  V_I4(&v) = 42;
  EXPECT_EQ(StringArrayToVariant(&texts, &v), S_OK);
  EXPECT_EQ(IntArrayToVariant(&ints, &v), S_OK);
  EXPECT_EQ(DoubleArrayToVariant(&doubles, &v), S_OK);
  EXPECT_EQ(FloatsToVariant(&f, 0, &v), S_OK);
  EXPECT_EQ(DoublesToVariant(&d, 0, &v), S_OK);
  EXPECT_EQ(V_VT(&v), VT_I4);
  EXPECT_EQ(V_I4(&v), 42);
}

// The array of a variant: its type, lower bound and elements.
template <class T>
std::vector<T> Elements(VARIANT& v, VARTYPE expected) {
  // The expected type is the VT_ARRAY bit, 0x2000, joined with the element type: 0x2008 for BSTR,
  // 0x2003 for 32-bit integers, 0x2004 for floats and 0x2005 for doubles.
  EXPECT_EQ(V_VT(&v), expected);
  SAFEARRAY* array = V_ARRAY(&v);
  LONG lower = -1, upper = -1;
  SafeArrayGetLBound(array, 1, &lower);
  SafeArrayGetUBound(array, 1, &upper);
  EXPECT_EQ(lower, 0);
  std::vector<T> out;
  // The upper bound of a SAFEARRAY is inclusive, so two elements have the bounds 0 and 1.
  for (LONG i = lower; i <= upper; ++i) {
    T value{};
    SafeArrayGetElement(array, &i, &value);
    out.push_back(value);
  }
  // Destroys the array and leaves the variant empty, so the same variant can take the next source.
  // The values in out must be copies by then.
  VariantClear(&v);
  return out;
}

TEST(VRMLVariantArrays, EachSourceBecomesAOneDimensionalArrayOfItsType) {
  VARIANT v;
  VariantInit(&v);
  const std::vector<std::wstring> texts = {L"a", L"\u00e9t\u00e9"};
  ASSERT_EQ(StringArrayToVariant(&texts, &v), S_OK);
  std::vector<std::wstring> read;
  for (BSTR b : Elements<BSTR>(v, 0x2008)) {
    read.push_back(qv::bstr_to_wstring(b));
    // SafeArrayGetElement hands out a new copy of each string, which outlives the cleared array
    // and belongs to the caller.
    SysFreeString(b);
  }
  EXPECT_EQ(read, texts);
  qvpost::CGrowableArray<int32_t> ints;
  ints.Append(-3);
  ints.Append(7);
  ASSERT_EQ(IntArrayToVariant(&ints, &v), S_OK);
  EXPECT_EQ(Elements<int32_t>(v, 0x2003), (std::vector<int32_t>{-3, 7}));
  qvpost::CGrowableArray<double> doubles;
  doubles.Append(0.5);
  ASSERT_EQ(DoubleArrayToVariant(&doubles, &v), S_OK);
  EXPECT_EQ(Elements<double>(v, 0x2005), (std::vector<double>{0.5}));
  const float floats[3] = {1.5f, -2, 3};
  ASSERT_EQ(FloatsToVariant(floats, 3, &v), S_OK);
  EXPECT_EQ(Elements<float>(v, 0x2004), (std::vector<float>{1.5f, -2, 3}));
  const double values[2] = {1e300, -0.25};
  ASSERT_EQ(DoublesToVariant(values, 2, &v), S_OK);
  EXPECT_EQ(Elements<double>(v, 0x2005), (std::vector<double>{1e300, -0.25}));
}

}  // namespace
