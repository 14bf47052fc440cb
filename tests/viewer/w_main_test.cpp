// The frame of the results library: its exports, private copies, the
// settings accessors, the defaults after a load and the view window.
#include <cstdio>
#include <cstring>
#include <string>

#include "viewer_fixture.h"

namespace {

using viewertest::corpus;
using viewertest::Viewer;
namespace fs = std::filesystem;

// Runs nm on the library through a shell, so the path must need no quoting. A failed popen or an
// nm that prints nothing gives an empty listing, on which the caller's name searches fail instead
// of passing quietly.
std::string exported_names(const std::string& library) {
  FILE* nm = popen(("nm -D --defined-only " + library).c_str(), "r");
  std::string listing;
  if (nm == nullptr) return listing;
  // A line longer than 511 characters arrives in pieces, and appending them in order rebuilds it
  // unchanged.
  char line[512];
  while (std::fgets(line, sizeof line, nm) != nullptr) listing += line;
  pclose(nm);
  return listing;
}

TEST(WMain, ExportsEveryNameTheSolverBindsAndNothingOfCpp) {
  const std::string listing = exported_names(std::string(QV_TEST_BIN_DIR) + "/libfieldviewer.so");
  // The leading space and the trailing newline pin the whole symbol name, so a longer export that
  // merely contains a bound name does not count. The prefix _Z searched for below starts every
  // mangled C++ name.
  for (const char* name : kSolverBoundExports)
    EXPECT_NE(listing.find(std::string(" ") + name + "\n"), std::string::npos) << name;
  EXPECT_EQ(listing.find(" _Z"), std::string::npos);
}

TEST(WMain, PrivateCopiesAreNumberedAndKeepSeparateState) {
  Viewer a;
  Viewer b;
  ASSERT_TRUE(a.loaded());
  ASSERT_TRUE(b.loaded());
  EXPECT_EQ(fs::path(a.path()).filename(), "~FIELD1.tmp");
  EXPECT_EQ(fs::path(b.path()).filename(), "~FIELD2.tmp");
  for (const char* name : kSolverBoundExports) EXPECT_NE(a.fn<void (*)()>(name), nullptr) << name;
  EXPECT_EQ(a.set_int(106, 1), 1);
  auto init = a.fn<PFN_InitUserDLL3>("InitUserDLL3");
  EXPECT_EQ(init(), 1);
  // A second initialisation must succeed as well. The writes on both sides of these calls go to a
  // alone, and b must still read 0 for settings 5 and 106.
  EXPECT_EQ(init(), 1);
  EXPECT_EQ(a.set_int(5, 77), 77);
  EXPECT_EQ(b.get_int(5), 0);
  EXPECT_EQ(b.get_int(106), 0);
}

// The integer settings take indexes 0 to 199 and the floating ones 0 to 99, so 100 is valid for
// one array only. A refused set or get returns 0, which the nonzero 9 and 2.5 tell apart from an
// accepted write.
TEST(WMain, AccessorsRefuseIndexesOutsideTheirArrays) {
  Viewer v;
  ASSERT_TRUE(v.loaded());
  struct Case {
    int32_t index;
    bool inside_int, inside_flt;
  } cases[] = {{-1, false, false}, {0, true, true}, {99, true, true}, {100, true, false},
               {199, true, false}, {200, false, false}, {INT32_MIN, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(v.set_int(c.index, 9), c.inside_int ? 9 : 0);
    EXPECT_EQ(v.get_int(c.index), c.inside_int ? 9 : 0);
    EXPECT_EQ(v.set_flt(c.index, 2.5), c.inside_flt ? 2.5 : 0.0);
    EXPECT_EQ(v.get_flt(c.index), c.inside_flt ? 2.5 : 0.0);
  }
  auto set_name = v.fn<const char16_t* (*)(int32_t, const char16_t*)>("set_FILE_Name");
  EXPECT_EQ(std::u16string(set_name(2, u"err.log")), u"err.log");
  EXPECT_EQ(set_name(3, u"x"), nullptr);
  EXPECT_EQ(set_name(-1, u"x"), nullptr);
}

TEST(WMain, IntegralNamesEndAtTheirEmptyRow) {
  Viewer v;
  ASSERT_TRUE(v.loaded());
  auto name = v.fn<int32_t (*)(char*, int32_t)>("get_INTEGRALS_NAME");
  struct Case {
    int32_t row;
    const char* text;
  } cases[] = {{0, "dm/m"}, {1, "Ispx1"}, {7, "Iz1"}, {8, ""}, {9, ""}, {-1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    // The old text shows that a row without a name, such as 8 or -1, still writes an empty string
    // and does not just return 0.
    char buffer[256] = "stale";
    EXPECT_EQ(name(buffer, c.row), static_cast<int32_t>(std::strlen(c.text)));
    EXPECT_STREQ(buffer, c.text);
  }
}

TEST(WMain, MakeImageWithoutFieldChangesOnlyTheSwitches) {
  Viewer v;
  ASSERT_TRUE(v.loaded());
  v.set_int(7, 1);
  v.set_int(8, 1);
  // Setting 5 is neither 0 nor its default of 254, so a reset by MakeImage would show.
  v.set_int(5, 33);
  EXPECT_EQ(v.fn<PFN_MakeImage>("MakeImage")(), 0);
  EXPECT_EQ(v.get_int(7), 0);
  EXPECT_EQ(v.get_int(8), 0);
  EXPECT_EQ(v.get_int(5), 33);
}

TEST(WMain, UnbuiltEvaluationsFailInsteadOfAnswering) {
  Viewer v;
  ASSERT_TRUE(v.loaded());
  const double point[3] = {0.5, 0.5, 0.5};
  double values[8] = {};
  EXPECT_EQ(v.fn<PFN_MakeFishPreview>("MakeFishPreview")(nullptr, nullptr), PREVIEW_NULL_POINTER);
  EXPECT_EQ(v.fn<PFN_SetCurPar2>("SetCurPar2")(1, 0, 0.0, 1.0), 0);
  EXPECT_EQ(v.fn<PFN_fpar>("fpar")(nullptr, point, 1), 0.0);
  EXPECT_EQ(v.fn<PFN_Evaluate_Us>("Evaluate_Us")(point, values), 0);
  // Starts as a non-null pointer to itself, so the null found afterwards must have been written by
  // the call.
  void* out = &out;
  EXPECT_EQ(v.fn<PFN_create_params_val_and_cv_intrp>("create_params_val_and_cv_intrp")(&out), 0);
  EXPECT_EQ(out, nullptr);
}

TEST(WMain, DefaultsAfterALoadAndKeptOnAReloadOfTheSameDomain) {
  Viewer v;
  ASSERT_TRUE(v.loaded());
  v.set_int(70, 640);
  ASSERT_EQ(v.load(corpus("refined_results.fld")), 1);
  EXPECT_EQ(v.get_int(70), 1000);  // the first load sets the picture size
  EXPECT_EQ(v.get_int(5), 254);
  EXPECT_EQ(v.get_int(1), 1);
  EXPECT_EQ(v.get_int(64), 2);
  EXPECT_EQ(v.get_int(60), 100);
  EXPECT_EQ(v.get_flt(10), 0.0);
  EXPECT_EQ(v.get_flt(11), 1.0);
  // The sizes match the planes of this corpus mesh, three in x and two each in y and z. A file
  // with more planes needs larger arrays.
  double x[3], y[2], z[2];
  v.fn<int32_t (*)(double*, double*, double*)>("get_BASE_MESH")(x, y, z);
  EXPECT_EQ(v.get_flt(0), (z[0] + z[1]) / 2);  // the section in the middle of the z range
  // Both values differ from the defaults 254 and 1000, so the loads below show which settings are
  // kept and which are set again.
  v.set_int(5, 40);
  v.set_int(70, 640);
  ASSERT_EQ(v.load(corpus("refined_results.fld")), 1);
  EXPECT_EQ(v.get_int(5), 40);
  ASSERT_EQ(v.load(corpus("one_brick_mesh.cpt")), 1);
  EXPECT_EQ(v.get_int(5), 254);    // another kind: defaults again
  EXPECT_EQ(v.get_int(70), 640);   // but never the picture size
  EXPECT_EQ(v.get_int(62), 1);
  EXPECT_EQ(v.get_int(1), 0);
}

TEST(WMain, ViewWindowFollowsTheBoxWithinAnEpsOfThePlanes) {
  Viewer v;
  ASSERT_TRUE(v.loaded());
  ASSERT_EQ(v.load(corpus("refined_results.fld")), 1);  // x planes 0, 0.5, 1; y and z one interval
  // The range widens to the planes around it: 0.6 to 1.0 starts inside the second interval and
  // gives planes 1 and 2. The last case would give 0 and 2 by that rule, but both ends lie 0.0004
  // from plane 1 and snap to it.
  struct Case {
    double x_min, x_max;
    int32_t low, high;
  } cases[] = {{0.0, 1.0, 0, 2}, {0.6, 1.0, 1, 2}, {0.0, 0.4, 0, 1}, {0.5, 1.0, 1, 2}, {0.4996, 0.5004, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x_min);
    v.set_flt(10, c.x_min);
    v.set_flt(11, c.x_max);
    // Called for its effect on settings 92 to 95, which are read only after it.
    v.fn<PFN_MakeImage>("MakeImage")();
    EXPECT_EQ(v.get_int(92), c.low);
    EXPECT_EQ(v.get_int(93), c.high);
    EXPECT_EQ(v.get_int(94), 0);
    EXPECT_EQ(v.get_int(95), 1);
  }
}

}  // namespace
