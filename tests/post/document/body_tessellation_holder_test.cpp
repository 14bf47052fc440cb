// The body tessellation holder (records handed out by copy, none as
// S_FALSE) and the document's slot 7 that fills it from a host body.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <gp_Ax2.hxx>

#include "common/runtime/m_alloc.h"
#include "host/cad/host_modeler.h"
#include "post/document/CBodyTessellation.h"
#include "post/document/doc_fixture.h"
#include "post/tasks/CPostBody.h"

namespace {

using qv::ComPtr;

TEST(BodyTessellationHolder, RecordsAreCopiedOutAndNoneAnswersSFalse) {
  ComPtr<IBodyTessellation> holder = ComPtr<IBodyTessellation>::attach(CBodyTessellationObject::Create());
  // The sevens and the count of -1 are markers: an empty holder must set the count to 0 and leave
  // the buffer alone.
  SVertexRecord out[3] = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
  LONG count = -1;
  EXPECT_EQ(holder->GetPoints(&count, out), S_FALSE);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(out[0].x, 7.0f);  // nothing written

  auto* records = static_cast<SVertexRecord*>(m_malloc(3 * sizeof(SVertexRecord), 0));
  ASSERT_NE(records, nullptr);
  for (int i = 0; i < 3; ++i) records[i] = {float(i), float(2 * i), float(3 * i)};
  // Set takes over both m_malloc blocks, so the test does not free them. Record i is (i, 2i, 3i),
  // which makes the last z 3 * 2 = 6.
  static_cast<CBodyTessellationObject*>(holder.get())->Set(3, records, m_malloc(16, 0));
  EXPECT_EQ(holder->GetPoints(&count, out), S_OK);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(out[2].z, 6.0f);
  out[2].z = 99.0f;  // a copy: the holder keeps its own
  SVertexRecord again[3];
  EXPECT_EQ(holder->GetPoints(&count, again), S_OK);
  EXPECT_EQ(again[2].z, 6.0f);

  // Both pointers are required even when the holder has records.
  EXPECT_EQ(holder->GetPoints(nullptr, out), E_POINTER);
  EXPECT_EQ(holder->GetPoints(&count, nullptr), E_POINTER);
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(holder->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unknown.out())), S_OK);
  // COM identity: asking for IUnknown gives the object's one identity pointer, here the same
  // address as the interface itself.
  EXPECT_EQ(static_cast<void*>(unknown.get()), static_cast<void*>(holder.get()));
}

// The records of slot 7 for `body` with limit n: the triangles' count and area.
struct STriangles {
  HRESULT result = E_FAIL;
  LONG records = 0;
  double area = 0.0;
};

STriangles Tessellate(CDoc* doc, IUnknown* body, LONG n) {
  STriangles out;
  ComPtr<IUnknown> object;
  out.result = doc->TessellateBody(body, n, object.out());
  // Any result but S_OK, S_FALSE included, comes without a holder, so the counts stay zero.
  if (out.result != S_OK) return out;
  ComPtr<IBodyTessellation> holder = object.as<IBodyTessellation>();
  EXPECT_TRUE(holder);
  // GetPoints is not told the buffer's size, so the buffer must be larger than any tessellation
  // used here. 100000 records hold 33333 triangles; raise it before testing finer bodies.
  std::vector<SVertexRecord> records(100000);
  EXPECT_EQ(holder->GetPoints(&out.records, records.data()), S_OK);
  // Three records in a row make one triangle; no vertex is shared between triangles.
  for (LONG t = 0; t + 2 < out.records; t += 3) {
    const SVertexRecord& a = records[static_cast<size_t>(t)];
    const SVertexRecord& b = records[static_cast<size_t>(t + 1)];
    const SVertexRecord& c = records[static_cast<size_t>(t + 2)];
    const double u[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, v[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
    // The cross product of two edges, whose length is twice the triangle's area. Edges (1,0,0) and
    // (0,2,0) give (0,0,2), an area of 1.
    const double n3[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    out.area += 0.5 * std::sqrt(n3[0] * n3[0] + n3[1] * n3[1] + n3[2] * n3[2]);
  }
  return out;
}

using SlotSevenTest = qvtest::DocTest;

TEST_F(SlotSevenTest, BodyTrianglesComeInAHolderWithinTheFacetLimits) {
  doc_ = MakeDoc();
  auto box = ComPtr<IHostModelerBody>::attach(
      qvhost::CreateModelerBody(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(1, 2, 3)).Shape(), 0.0));
  // Twelve facets at any tolerance: a limit above that cannot be reached
  // and the last tessellation is kept.
  for (LONG n : {1, 100}) {
    const STriangles t = Tessellate(doc_, box.get(), n);
    ASSERT_EQ(t.result, S_OK);
    // Six faces of two triangles with three records each: 6 * 2 * 3 = 36. The area of the 1 x 2 x
    // 3 box is 2 * (2 + 3 + 6) = 22.
    EXPECT_EQ(t.records, 36);
    EXPECT_NEAR(t.area, 22.0, 1e-5);
  }
  // A body wrapper is taken through its entity.
  CPostBody* wrapper = CPostBody::CreateFrom(box.get(), nullptr, L"Box", false);
  ComPtr<IPostBody> post = ComPtr<IPostBody>::attach(wrapper);
  EXPECT_EQ(Tessellate(doc_, post.get(), 1).records, 36);

  auto cylinder = ComPtr<IHostModelerBody>::attach(qvhost::CreateModelerBody(
      BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), 0.5, 1.0).Shape(), 0.0));
  // The side and both caps, 2 * pi * r * (h + r), about 4.71 for r = 0.5 and h = 1.
  const double exact = 2 * 3.14159265358979323846 * 0.5 * (1.0 + 0.5);
  const STriangles within = Tessellate(doc_, cylinder.get(), 40);
  ASSERT_EQ(within.result, S_OK);
  EXPECT_GE(within.records / 3, 40);
  // The facet count must fall between the limit and ten times the limit, here 40 to 400.
  EXPECT_LE(within.records / 3, 400);
  // Flat facets only approximate the round side, so the area is checked to 5 percent here and to 1
  // percent for the finest tessellation.
  EXPECT_NEAR(within.area, exact, 0.05 * exact);
  // Beyond five halvings of the tolerance: the finest one is kept.
  const STriangles finest = Tessellate(doc_, cylinder.get(), 100000);
  ASSERT_EQ(finest.result, S_OK);
  EXPECT_GT(finest.records, within.records);
  EXPECT_NEAR(finest.area, exact, 0.01 * exact);
}

TEST_F(SlotSevenTest, BadArgumentsAndBodiesWithoutABox) {
  doc_ = MakeDoc();
  auto box = ComPtr<IHostModelerBody>::attach(
      qvhost::CreateModelerBody(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(1, 1, 1)).Shape(), 0.0));
  // A non-null marker, so that finding null after the failed call proves that the method cleared
  // the output.
  IUnknown* out = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(doc_->TessellateBody(box.get(), 10, nullptr), E_POINTER);
  EXPECT_EQ(doc_->TessellateBody(nullptr, 10, &out), E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
  // The limit must be positive; 1 is accepted in the test above.
  EXPECT_EQ(doc_->TessellateBody(box.get(), 0, &out), E_INVALIDARG);
  // The wrapper itself is a valid object without a body, so the answer is S_FALSE for nothing to
  // tessellate, not the E_INVALIDARG given for a null argument.
  CPostBody* empty = CPostBody::CreateFrom(nullptr, nullptr, L"", false);
  ComPtr<IPostBody> none = ComPtr<IPostBody>::attach(empty);
  EXPECT_EQ(doc_->TessellateBody(none.get(), 10, &out), S_FALSE);  // no body, no box
  EXPECT_EQ(out, nullptr);
}

}  // namespace
