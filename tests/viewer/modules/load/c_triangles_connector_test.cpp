// Welding a triangle soup into shared vertices.
#include "viewer/load/c_triangles_connector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/geometry/geom_log.h"

namespace {

std::string LogText;
void to_text(const char* text) { LogText += text; }

std::vector<int32_t> indices(const CTrianglesConnector& c) {
  return std::vector<int32_t>(c.m_triangles_vert_ind, c.m_triangles_vert_ind + 3 * c.triangleCount);
}

TEST(ResultsTrianglesConnector, WeldsBitEqualCorners) {
  struct Case {
    const char* id;
    std::vector<double> triangles;
    int32_t mode, vertices;
    std::vector<int32_t> indices;
  } cases[] = {
      {"single triangle", {0, 0, 0, 1, 0, 0, 0, 1, 0}, 0, 3, {0, 1, 2}},
      {"shared edge", {0, 0, 0, 1, 0, 0, 0, 1, 0, /**/ 1, 0, 0, 1, 1, 0, 0, 1, 0}, 0, 4, {0, 1, 2, 1, 3, 2}},
      // In a plane normal to z only x and y are compared.
      {"flat, other z", {0, 0, 0, 1, 0, 0, 0, 1, 0, /**/ 1, 0, 5, 2, 0, 5, 2, 1, 5}, 0, 5, {0, 1, 2, 1, 3, 4}},
      // Tilted: all three coordinates, exactly.
      {"tilted", {0, 0, 0, 1, 0, 1, 0, 1, 0, /**/ 1, 0, 1, 1, 1, 1, 0, 1, 1e-300}, 1, 5, {0, 1, 2, 1, 3, 4}},
      // A first triangle without area does not decide the plane: the
      // second one makes it flat, so the third welds across z.
      {"degenerate first",
       {0, 0, 0, 0, 0, 0, 1, 1, 1, /**/ 2, 0, 0, 3, 0, 0, 2, 1, 0, /**/ 2, 0, 7, 4, 0, 7, 4, 1, 7},
       0, 8, {0, 1, 2, 3, 4, 5, 3, 6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    CTrianglesConnector connector;
    ASSERT_EQ(connector.Build(c.triangles.data(), int32_t(c.triangles.size() / 9)), 1);
    EXPECT_EQ(connector.mode, c.mode);
    EXPECT_EQ(connector.vertexCount, c.vertices);
    EXPECT_EQ(indices(connector), c.indices);
    double* v[3];
    ASSERT_EQ(connector.GetTriangle(0, v), 1);
    EXPECT_EQ(v[1][0], c.triangles[3]);
  }
}

TEST(ResultsTrianglesConnector, BadIndexOrNoTrianglesAnswerZero) {
  geom_set_log_sink(to_text);
  CTrianglesConnector connector;
  double* v[3];
  LogText.clear();
  EXPECT_EQ(connector.GetTriangle(0, v), 0);
  EXPECT_NE(LogText.find("(1168)"), std::string::npos);
  const double t[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  EXPECT_EQ(connector.Build(t, 0), 0);
  ASSERT_EQ(connector.Build(t, 1), 1);
  LogText.clear();
  EXPECT_EQ(connector.GetTriangle(1, v), 0);
  EXPECT_EQ(connector.GetTriangle(-1, v), 0);
  EXPECT_NE(LogText.find("source/common.src/c_triangles_connector(1174)"), std::string::npos);
  geom_set_log_sink(nullptr);
}

}  // namespace
