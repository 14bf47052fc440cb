/*
 * Tests how plot buffers share their arrays through a common count, and how a list of such buffers
 * is indexed, copied, printed and stored. FillBuffer gives a buffer one small item of each kind;
 * copies and assignments pass the array pointers on and raise the count, so the checks compare
 * pointers and counts instead of coordinates. A region of CMediaData is one more sharer, which
 * lets the region tests read the effect of a copy from the count of the buffer they put in. The
 * media getters answer for the region that current selects.
 */
#include "post/render/CTessData.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "platform/framework/archive.h"
#include "post/render/CMediaData.h"

namespace {

// The floats are not written here, so tests may compare the pointers but not the numbers behind
// them.
float* Floats(int32_t n) { return static_cast<float*>(m_malloc(uint32_t(n) * sizeof(float), mem__c_arrays__arr)); }

// A buffer with one triangle, one segment, one vertex group and one face.
void FillBuffer(CTessData& t) {
  t.normalsSwitch = CTessData::kComputeNormals;
  t.nX = 3;
  // Three floats per point: 9 for three vertices or normals, 6 for the two ends of the one
  // segment.
  t.X = Floats(9);
  t.N = Floats(9);
  t.nL = 1;
  t.L = Floats(6);
  t.nPolylines = 1;
  t.groupLengths = static_cast<int32_t*>(m_malloc(sizeof(int32_t), mem__c_arrays__arr));
  t.groupLengths[0] = 3;
  t.groupPoints = static_cast<float**>(m_malloc(sizeof(float*), mem__c_arrays__arr));
  t.groupPoints[0] = Floats(9);
  t.groupAttributes = Floats(3);
  auto* face = new CFaceGeometry;
  face->nVertices = 3;
  face->positions = Floats(9);
  face->normals = Floats(9);
  // A failed ASSERT returns from FillBuffer only, which has to be void for it; the calling test
  // would run on with a partly filled buffer.
  ASSERT_EQ(face->indexes.Append(12), 1);
  // No test deletes the face after this: it goes with the group.
  ASSERT_TRUE(t.AddFace(face));
  t.tolerance = 0.5;
  t.toleranceMode = CTessData::kToleranceGiven;
}

TEST(TessData, ANewBufferIsEmptyWithItsOwnCountOfOne) {
  CTessData t;
  EXPECT_FALSE(t.HasData());
  EXPECT_EQ(t.GetSharedCount(), 1);
  EXPECT_EQ(t.GetFace(0), nullptr);
  t.Release();  // the last reference: the group is freed
  // The count itself is gone after the last release, and GetSharedCount answers 0 for the null
  // pointer.
  EXPECT_EQ(t.GetSharedCount(), 0);
  EXPECT_EQ(t.sharedCount, nullptr);
  EXPECT_EQ(t.AddRef(), 1);  // a buffer without a count gets a new one at 0
}

// Copies share the arrays; the group frees them once, with its last buffer
// (asan reports a double free or a leak if either goes wrong).
TEST(TessData, CopiesShareTheArraysAndTheLastReleaseFreesThem) {
  auto* first = new CTessData;
  FillBuffer(*first);
  auto* second = new CTessData;
  *second = *first;
  CTessData third(*second);
  EXPECT_EQ(first->GetSharedCount(), 3);
  EXPECT_EQ(second->X, first->X);
  EXPECT_EQ(third.L, first->L);
  EXPECT_EQ(third.GetFace(0), first->GetFace(0));
  EXPECT_EQ(third.tolerance, 0.5);
  EXPECT_EQ(third.faces.GetData() == first->faces.GetData(), false);  // each has its own list storage

  // The count falls from 3 to 2, and the face must stay readable through third, which frees the
  // group when it leaves scope.
  delete first;
  EXPECT_EQ(third.GetSharedCount(), 2);
  ASSERT_NE(third.GetFace(0), nullptr);
  EXPECT_EQ(third.GetFace(0)->indexes[0], 12);
  delete second;
  EXPECT_EQ(third.GetSharedCount(), 1);
  EXPECT_TRUE(third.HasData());
}

TEST(TessData, SelfAssignmentChangesNothingAndAnEmptySourceIsShared) {
  CTessData t;
  FillBuffer(t);
  const float* x = t.X;
  CTessData& same = t;
  t = same;
  // Releasing the old group before the copy would take the count from 1 to 0 and free X.
  EXPECT_EQ(t.X, x);
  EXPECT_EQ(t.GetSharedCount(), 1);

  CTessData empty;
  CTessData target;
  FillBuffer(target);
  target = empty;  // frees target's own group
  EXPECT_EQ(target.GetFaceCount(), 0);
  EXPECT_FALSE(target.HasData());
  EXPECT_EQ(target.sharedCount, empty.sharedCount);
  // A buffer without data still has a count to join: empty and target make 2.
  EXPECT_EQ(empty.GetSharedCount(), 2);
}

TEST(TessData, ResetKeepsTheFacesAndTheReference) {
  CTessData owner;
  FillBuffer(owner);
  CTessData view(owner);
  // Reset clears only view's own fields and neither frees arrays nor lowers the count. The owner
  // is destroyed after view and still has the pointers.
  view.Reset();
  EXPECT_EQ(view.nX, 0);
  EXPECT_EQ(view.X, nullptr);
  EXPECT_EQ(view.nPolylines, 0);
  EXPECT_EQ(view.toleranceMode, 0);
  EXPECT_EQ(view.GetFaceCount(), 1);
  EXPECT_TRUE(view.HasData());  // the face list still counts
  EXPECT_EQ(owner.GetSharedCount(), 2);
  EXPECT_EQ(owner.nX, 3);
}

TEST(TessData, FreeEmptiesTheGroup) {
  CTessData t;
  FillBuffer(t);
  // Unlike Reset, Free drops the face list and its storage too.
  t.Free();
  EXPECT_FALSE(t.HasData());
  EXPECT_EQ(t.X, nullptr);
  EXPECT_EQ(t.groupPoints, nullptr);
  EXPECT_EQ(t.faces.GetAllocated(), 0);
  EXPECT_EQ(t.tolerance, 0.0);
  EXPECT_EQ(t.normalsSwitch, 0);
}

// ---- CMediaData ----

TEST(MediaData, ANewObjectHasOneEmptyRegionAndDumpsItsState) {
  CMediaData m;
  EXPECT_EQ(m.GetItemCount(), 1);
  EXPECT_TRUE(m.needRebuild);
  std::string text = "before\n";
  m.Dump(text);
  EXPECT_EQ(text,
            "before\nCMediaData content:\n    needRebuild == true\n    X: 0\n"
            "    PlotMode[] == {0, 0, 0, 0}\n");
  m.needRebuild = false;
  m.PlotMode[CMediaData::kMesh] = 4;
  text.clear();
  m.Dump(text);
  EXPECT_NE(text.find("needRebuild == false\n"), std::string::npos);
  EXPECT_NE(text.find("{0, 0, 0, 4}"), std::string::npos);
}

TEST(MediaData, SetCurrentNeedsARegionWithDataAndGettersFollowIt) {
  CMediaData m;
  CTessData filled;
  FillBuffer(filled);
  // Storing at index 2 grows the list from one region to three and leaves region 1 empty, which
  // SetCurrent refuses below.
  ASSERT_NE(m.SetItem(filled, 2), nullptr);
  EXPECT_EQ(m.GetItemCount(), 3);
  EXPECT_EQ(m.GetNX(), 0);  // current is still the empty region 0
  EXPECT_FALSE(m.SetCurrent(1));
  EXPECT_FALSE(m.SetCurrent(3));
  EXPECT_FALSE(m.SetCurrent(-1));
  EXPECT_EQ(m.current, 0);
  EXPECT_TRUE(m.SetCurrent(2));
  EXPECT_EQ(m.GetNX(), 3);
  EXPECT_EQ(m.GetX(), filled.X);
  EXPECT_EQ(m.GetN(), filled.N);
  EXPECT_EQ(m.GetNL(), 1);
  EXPECT_EQ(m.GetL(), filled.L);
  EXPECT_EQ(m.GetFaceCount(), 1);
  EXPECT_EQ(m.GetFace(0), filled.GetFace(0));
  EXPECT_EQ(m.GetFace(1), nullptr);  // the face count itself is out of range
  EXPECT_EQ(m.SetItem(filled, -1), nullptr);
}

TEST(MediaData, AssignmentCopiesRegionsModesAndValues) {
  CMediaData source;
  CTessData filled;
  FillBuffer(filled);
  source.SetItem(filled, 1);
  source.PlotMode[CMediaData::kContours] = 1;
  source.PlotMode[CMediaData::kVectors] = 3;
  source.needRebuild = false;
  source.current = 1;
  ASSERT_EQ(source.values.Append(42), 1);

  CMediaData copy(source);  // different item counts: rebuilt
  EXPECT_EQ(copy.GetItemCount(), 2);
  // Region 0 has no X, so this match also shows that current == 1 was copied.
  EXPECT_EQ(copy.GetX(), filled.X);
  EXPECT_EQ(filled.GetSharedCount(), 3);
  EXPECT_FALSE(copy.needRebuild);
  EXPECT_EQ(copy.PlotMode[2], 3);
  ASSERT_EQ(copy.values.GetCount(), 1);
  EXPECT_EQ(copy.values[0], 42);

  CMediaData again;
  again.SetItem(CTessData(), 1);
  again = source;  // equal counts: item by item
  EXPECT_EQ(again.GetItem(1)->X, filled.X);
  again.Clear();
  EXPECT_EQ(again.GetItem(1)->X, nullptr);
  // Clear nulls the pointers but keeps the reference: filled, source, copy and again still make 4.
  EXPECT_EQ(filled.GetSharedCount(), 4);
}

TEST(MediaData, StoresTheSchemaAndTheFourModesOnly) {
  CMediaData m;
  for (int i = 0; i < 4; ++i) m.PlotMode[i] = i + 1;
  ASSERT_EQ(m.values.Append(9), 1);
  std::vector<uint8_t> bytes;
  {
    CArchive ar(bytes);
    m.Serialize(ar);
    ar.Close();
  }
  // Little-endian 32-bit numbers: 0x12E = 302 as the schema, then the modes 1 to 4, 20 bytes in
  // all.
  const std::vector<uint8_t> expected = {0x2E, 0x01, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
  EXPECT_EQ(bytes, expected);
  bytes[0] = 0x77;  // the schema number is read and ignored
  CMediaData loaded;
  CArchive in{std::span<const uint8_t>(bytes)};
  loaded.Serialize(in);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(loaded.PlotMode[i], i + 1);
  EXPECT_EQ(loaded.values.GetCount(), 0);
}

}  // namespace
