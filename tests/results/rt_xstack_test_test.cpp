// The x-stack test: off by default, OK for a consistent stack, one warning
// at the first brick whose corner rays disagree.
#include "common/mesh/rt_xstack_test.h"

#include <gtest/gtest.h>

#include <string>

#include "common/mesh/3d_mesh.h"
#include "common/services/rt_config.h"
#include "services/log_capture.h"
#include "support/box_mesh.h"

namespace {

// Runs the stack check on a small box mesh with a solid block in one corner and compares the log
// for three cases: switched off, consistent and with one ray emptied. Each case sets the ray and
// the switch afresh, so none depends on the one before.
class RtXstackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_config_reset();
    rttest::CaptureLog();
    testsupport::SBoxMeshSetup setup;
    setup.n[0] = setup.n[1] = 2;
    setup.box[1] = setup.box[3] = 2.0;
    ASSERT_TRUE(testsupport::build_box_mesh(setup));
    const double solid[6] = {-1, 0.5, -1, 0.5, -1, 0.5};
    testsupport::add_solid_box(0, solid);
  }
  void TearDown() override {
    // The switch is global, so it is turned off for later tests.
    rt_xstack_test_switch = 0;
    testsupport::free_box_mesh();
    rt_config_reset();
  }
};

TEST_F(RtXstackTest, ReportsTheStackOnlyWhenSwitchedOn) {
  const int32_t origin[3] = {0, 0, 0};
  struct {
    const char* id;
    uint8_t on;
    bool drop_ray;
    const char* log;
  } const cases[] = {
      {"off", 0, true, ""},
      {"consistent", 1, false, "\nTest_Name: OK: xstack_test. \n"},
      {"ray lost", 1, true, "\nTest_Name: WARNING: xstack_test. , rt_xstack_test.cpp("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    rttest::Captured().clear();
    // The solid spans -1 to 0.5 on each axis, so an intact ray crosses it at those two values.
    const std::vector<double> crossings = c.drop_ray ? std::vector<double>{} : std::vector<double>{-1.0, 0.5};
    testsupport::set_ray(0, 0, origin, crossings);
    rt_xstack_test_switch = c.on;
    rt_xstack_test();
    // Only the start is compared, because the warning goes on with a source position. An empty
    // expectation matches anything, hence the extra check below.
    EXPECT_EQ(rttest::Captured().substr(0, std::string(c.log).size()), c.log);
    if (c.on == 0) {
      EXPECT_TRUE(rttest::Captured().empty());
    }
    EXPECT_EQ(rttest::Captured().find("WARNING", 60), std::string::npos);  // one warning at most
  }
}

}  // namespace
