// The exported collection of the wall reference values runs only while
// results are loaded and a project is bound.
#include "flowpar/ref_project.h"
#include "viewer_fixture.h"

namespace {

using viewertest::corpus;
using viewertest::Viewer;

// A project in a scratch folder that hands out a reference object.
class RefFolderProject : public viewertest::FolderProject {
 public:
  explicit RefFolderProject(std::string folder) : FolderProject(std::move(folder)) {}
  HRESULT GetReferenceParams(IQVRefParams** object) override {
    ++requests;
    *object = new flowtest::RefObject(values, &queries);
    return S_OK;
  }
  flowtest::SRefValues values;
  std::vector<flowtest::SFaceQuery> queries;
  int requests = 0;
};

using PFN_CollectRefParams = int32_t (*)(int32_t);

TEST(ViewerRefParams, CollectedOnlyWithAProjectAndLoadedResults) {
  char pattern[] = "/tmp/viewerrefXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  Viewer v;
  ASSERT_TRUE(v.loaded());
  const auto collect = v.fn<PFN_CollectRefParams>("CollectRefParams");
  ASSERT_NE(collect, nullptr);
  EXPECT_EQ(collect(15), 0);  // no project
  auto* project = new RefFolderProject(pattern);
  project->values.pressure = 101325.0;
  ASSERT_EQ(v.fn<PFN_SetProjectData>("SetProjectData")(project), 1);
  EXPECT_EQ(collect(15), 0);  // nothing loaded
  ASSERT_EQ(v.load(corpus("refined_mesh.cpt")), 1);
  EXPECT_EQ(collect(15), 0);  // a mesh alone
  EXPECT_EQ(project->requests, 0);
  ASSERT_EQ(v.load(corpus("refined_results.fld")), 1);
  EXPECT_EQ(collect(2), 1);
  EXPECT_EQ(project->requests, 1);
  v.free_memory();
  v.fn<PFN_SetProjectData>("SetProjectData")(nullptr);
  project->Release();
  std::filesystem::remove_all(pattern);
}

}  // namespace
