// The region bodies that the stand-in's faces database answers the
// post-processor: for its request (a post body of its own) the fluid
// region's space and the solids' bodies, geometry by geometry; for a model
// body asked as a post body (a porous medium) the body in the geometry that
// holds it; model bodies asked as themselves still get their body in every
// geometry (the results library's and the solver's way).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/addin/qv_project.h"
#include "host/cad/host_modeler.h"
#include "host/cad/host_post_body.h"
#include "host_fixtures.h"
#include "hostapi/IGeometryDB.h"
#include "hostapi/IHostModeler.h"
#include "platform/com/safearray.h"
#include "postapi/IPostBody.h"

namespace qvhost {
namespace {

namespace fs = std::filesystem;

class Folder {
 public:
  explicit Folder(const std::string& example) {
    char pattern[] = "/tmp/qvhost_regions_XXXXXX";
    m_path = mkdtemp(pattern);
    fs::copy(fs::path(test::ExamplesDir()) / example, m_path, fs::copy_options::recursive);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const fs::path& Path() const { return m_path; }

 private:
  fs::path m_path;
};

// The post bodies of an answer, each with its modeler body's volume.
std::vector<double> Volumes(const VARIANT& answer) {
  std::vector<double> volumes;
  if (V_VT(&answer) != (VT_ARRAY | VT_UNKNOWN)) return volumes;
  LONG high = -1;
  SafeArrayGetUBound(V_ARRAY(&answer), 1, &high);
  for (LONG i = 0; i <= high; ++i) {
    IUnknown* element = nullptr;
    SafeArrayGetElement(V_ARRAY(&answer), &i, &element);
    ComPtr<IPostBody> post;
    ComPtr<IDispatch> entity;
    ComPtr<IHostModelerBody> body;
    double values[12] = {};
    if (element && SUCCEEDED(element->QueryInterface(IID_IPostBody, reinterpret_cast<void**>(post.out()))) &&
        SUCCEEDED(post->GetEntity(entity.out())) && entity &&
        SUCCEEDED(entity->QueryInterface(IID_IHostModelerBody, reinterpret_cast<void**>(body.out()))) && body &&
        SUCCEEDED(body->GetMassProperties(1.0, values)))
      volumes.push_back(values[3]);
    else
      volumes.push_back(-1.0);
    if (element) element->Release();
  }
  return volumes;
}

class RegionBodies : public ::testing::Test {
 protected:
  void Open(const std::string& example, const std::string& edit = "") {
    m_folder = std::make_unique<Folder>(example);
    if (!edit.empty()) {
      std::ifstream in(m_folder->Path() / "project.json");
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      text.replace(text.find("\"internal\""), 10, edit);
      std::ofstream(m_folder->Path() / "project.json") << text;
    }
    std::string error;
    m_project = ComPtr<CQVProject>::attach(CQVProject::Open(m_folder->Path().string(), nullptr, &error));
    ASSERT_TRUE(m_project) << error;
    int32_t reserved = 0;
    ASSERT_EQ(m_project->GetGeometryDatabase(m_db.out(), &reserved), S_OK);
  }
  // The answer of the database for `item` in geometry `index`.
  std::vector<double> Ask(IUnknown* item, int32_t index) {
    VARIANT answer;
    VariantInit(&answer);
    EXPECT_EQ(m_db->GetItemBodies(item, index, &answer), S_OK);
    std::vector<double> volumes = Volumes(answer);
    VariantClear(&answer);
    return volumes;
  }
  // A post body that is none of the model's: the request of the plot
  // geometry for a region's bodies.
  ComPtr<IPostBody> Request() {
    ComPtr<IHostModelerBody> none = ComPtr<IHostModelerBody>::attach(CreateModelerBody(m_project->Model()->Bodies()[0].solid, 1.0));
    return ComPtr<IPostBody>::attach(CreateRegionPostBody(none.get()));
  }

  std::unique_ptr<Folder> m_folder;
  ComPtr<CQVProject> m_project;
  ComPtr<IGeometryDB> m_db;
};

// The channel: the fluid, the walls and the block, then the domain.
TEST_F(RegionBodies, TheChannelAnswersTheFluidSpaceAndEachSolidInItsGeometry) {
  Open("channel");
  int32_t volumes = 0, count = 0;
  ASSERT_EQ(m_db->GetVolumeCount(0, &volumes), S_OK);
  ASSERT_EQ(m_db->GetGeometryCount(&count), S_OK);
  EXPECT_EQ(volumes, 1);
  ASSERT_EQ(count, 4);
  const ComPtr<IPostBody> request = Request();
  const double cavity = 0.096 * 0.036 * 0.036 - 0.02 * 0.016 * 0.01;
  const auto fluid = Ask(request.get(), 0);
  ASSERT_EQ(fluid.size(), 1u);
  EXPECT_NEAR(fluid[0], cavity, 1e-12);
  const auto walls = Ask(request.get(), 1);
  ASSERT_EQ(walls.size(), 1u);
  EXPECT_NEAR(walls[0], 0.1 * 0.04 * 0.04 - 0.096 * 0.036 * 0.036, 1e-12);
  const auto block = Ask(request.get(), 2);
  ASSERT_EQ(block.size(), 1u);
  EXPECT_NEAR(block[0], 0.02 * 0.016 * 0.01, 1e-12);
  EXPECT_TRUE(Ask(request.get(), 3).empty()) << "the domain has no body";
  EXPECT_TRUE(Ask(request.get(), 4).empty()) << "no such geometry";
}

// The plug: its porous body lies in the fluid, which the duct closes in
// with the plug's space.
TEST_F(RegionBodies, ThePlugsPorousBodyIsAPostBodyOfTheFluidGeometryOnly) {
  Open("plug");
  VARIANT porous;
  VariantInit(&porous);
  ASSERT_EQ(m_project->GetPorousBodies(&porous), S_OK);
  ASSERT_EQ(V_VT(&porous), VT_ARRAY | VT_UNKNOWN);
  IUnknown* medium = nullptr;
  const LONG first = 0;
  ASSERT_EQ(SafeArrayGetElement(V_ARRAY(&porous), &first, &medium), S_OK);
  VariantClear(&porous);
  ComPtr<IPostBody> post;
  ASSERT_EQ(medium->QueryInterface(IID_IPostBody, reinterpret_cast<void**>(post.out())), S_OK);
  int32_t count = 0;
  m_db->GetGeometryCount(&count);
  for (int32_t g = 0; g < count; ++g) {
    const auto bodies = Ask(post.get(), g);
    if (g == 0) {
      ASSERT_EQ(bodies.size(), 1u);
      EXPECT_NEAR(bodies[0], 0.02 * 0.01 * 0.006, 1e-12);
    } else {
      EXPECT_TRUE(bodies.empty()) << g;
    }
  }
  // Asked as the model body it is, the answer is the body in every
  // geometry, as before.
  EXPECT_EQ(Ask(medium, count - 1).size(), 1u);
  medium->Release();
  const auto fluid = Ask(Request().get(), 0);
  ASSERT_EQ(fluid.size(), 1u);
  EXPECT_NEAR(fluid[0], 0.1 * 0.01 * 0.006, 1e-12) << "the plug's space is fluid space";
}

// An external flow's fluid is the domain less the bodies.
TEST_F(RegionBodies, AnExternalFlowsFluidIsTheDomainLessTheBodies) {
  Open("pipe", "\"external\"");
  const auto& domain = m_project->Domain();
  const double box = (domain[1] - domain[0]) * (domain[3] - domain[2]) * (domain[5] - domain[4]);
  const double pipe = M_PI * (0.012 * 0.012 * 0.11 - 0.01 * 0.01 * 0.1);
  const auto fluid = Ask(Request().get(), 0);
  ASSERT_FALSE(fluid.empty());
  double sum = 0.0;
  for (double v : fluid) sum += v;
  EXPECT_NEAR(sum, box - pipe, 1e-3 * pipe);
}

}  // namespace
}  // namespace qvhost
