// The stand-in's VRML copy of a model document (slot 787): a ".wrl" path
// gets the tessellated bodies as a VRML 2.0 scene; another extension is
// not the stand-in's; a target that cannot be written is reported and
// left as it was.
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepTools.hxx>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/addin/qv_project.h"
#include "host/cad/host_app.h"
#include "host_fixtures.h"
#include "platform/com/bstr.h"
#include "platform/win/binfolder.h"
#include "platform/win/paths.h"

namespace qv::host {
namespace {

namespace fs = std::filesystem;
using qvhost::test::TempFolder;

class HostDocumentVrml : public ::testing::Test {
 protected:
  void SetUp() override {
    // The writer is the bin folder's VRML library.
    ASSERT_TRUE(qv::set_bin_folder(QV_TEST_BIN_DIR));
    BRepTools::Write(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(1, 2, 3)).Shape(),
                     (folder_.Path() / "box.brep").string().c_str());
    folder_.Write("project.json", R"({"version": 1, "model": "box.brep"})");
    app_ = HostApp::create();
    std::string error;
    doc_ = app_->open_document(folder_.Path().string(), &error);
    ASSERT_NE(doc_, nullptr) << error;
  }
  // Slot 787 with the stored form of `target`: the answer, *saved and
  // the error code.
  HRESULT Save(const fs::path& target, VARIANT_BOOL* saved, LONG* errors) {
    LONG warnings = -1;
    const qv::Bstr path(to_stored_path(target.string()));
    return static_cast<IHostModelDoc*>(doc_)->SaveCopyAs(path.get(), 0, 9, errors, &warnings, saved);
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool NoTemporaryFiles() const {
    for (const auto& e : fs::recursive_directory_iterator(folder_.Path()))
      if (e.path().string().find(".tmp") != std::string::npos) return false;
    return true;
  }

  TempFolder folder_;
  decltype(HostApp::create()) app_;
  HostDocument* doc_ = nullptr;
};

TEST_F(HostDocumentVrml, AWrlPathGetsTheBodiesAsAVrml2Scene) {
  VARIANT_BOOL saved = VARIANT_FALSE;
  LONG errors = -1;
  ASSERT_EQ(Save(folder_.Path() / "box.wrl", &saved, &errors), S_OK);
  EXPECT_EQ(saved, VARIANT_TRUE);
  EXPECT_EQ(errors, 0);
  const std::string text = Read(folder_.Path() / "box.wrl");
  EXPECT_EQ(text.rfind("#VRML V2.0 utf8", 0), 0u);
  EXPECT_NE(text.find("IndexedFaceSet"), std::string::npos);
  EXPECT_TRUE(NoTemporaryFiles());
}

TEST_F(HostDocumentVrml, OtherFormatsAndUnwritableTargetsAreRefused) {
  VARIANT_BOOL saved = VARIANT_TRUE;
  LONG errors = -1;
  EXPECT_EQ(Save(folder_.Path() / "box.step", &saved, &errors), E_NOTIMPL);
  EXPECT_EQ(saved, VARIANT_FALSE);
  EXPECT_FALSE(fs::exists(folder_.Path() / "box.step"));

  fs::create_directory(folder_.Path() / "taken.wrl");
  for (const fs::path& target : {folder_.Path() / "missing" / "box.wrl", folder_.Path() / "taken.wrl"}) {
    saved = VARIANT_TRUE;
    EXPECT_EQ(Save(target, &saved, &errors), S_OK) << target;
    EXPECT_EQ(saved, VARIANT_FALSE) << target;
    EXPECT_EQ(errors, 1) << target;
  }
  EXPECT_TRUE(fs::is_directory(folder_.Path() / "taken.wrl"));
  EXPECT_TRUE(NoTemporaryFiles());
}

}  // namespace
}  // namespace qv::host
