// Key rows and key kinds of the animation: insertion and the new-span
// rule, moves on the step grid, commits that swap, stop and merge, the
// deletion rules, spans, the stored rows with their links, the key
// records, copies between kinds, results spans and the isosurface sweep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "anim_fixture.h"
#include "post/export/AnimCollections.h"
#include "platform/framework/archive.h"

namespace qvtest {
namespace {

using AnimTracks = AnimTest;

// The flag passed to AddViewKey goes in and out. When a new span is asked for on free time, two
// keys are made at 3000 and linked to each other, and the flag comes back still set.
TEST_F(AnimTracks, NewSpanMakesAZeroLengthSpanOrLinksTheNearerNeighbour) {
  anim_->viewKeysLocked = 0;
  VARIANT_BOOL span = VARIANT_TRUE;
  ASSERT_EQ(anim_->AddViewKey(3000, &span), S_OK);
  EXPECT_EQ(span, VARIANT_TRUE);
  EXPECT_EQ(Times(*anim_->viewTrack), (std::vector<int32_t>{3000, 3000}));
  EXPECT_EQ(Links(*anim_->viewTrack), (std::vector<std::string>{"3000-3000"}));

  // Without the flag, a key between two unlinked keys links to the nearer
  // one, the earlier on a tie.
  struct SCase {
    int32_t t;
    const char* link;
  } cases[] = {{3000, "1000-3000"}, {3500, "3500-5000"}, {2500, "1000-2500"}};
  // The neighbours stand at 1000 and 5000. A key at 3000 is 2000 from both, so the earlier wins;
  // 3500 is 1500 from 5000 and 2500 from 1000, so it links forward; 2500 links back by the same
  // count.
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.t);
    CAnimTrack row(anim_, nullptr);
    Put(row, 1000);
    Put(row, 5000);
    auto* k = new CAnimModelCP();
    k->owner = anim_;
    k->time = c.t;
    // Passing true asks Insert to choose a neighbour and link to it, whereas Put passes false and
    // leaves the keys apart. The row takes over the key here, since the test never releases it.
    row.Insert(k, true);
    EXPECT_EQ(Links(row), (std::vector<std::string>{c.link}));
  }
}

TEST_F(AnimTracks, AKeyInsideASpanSplitsItAndClearsNewSpan) {
  anim_->viewKeysLocked = 0;
  VARIANT_BOOL span = VARIANT_FALSE;
  anim_->AddViewKey(1000, &span);
  anim_->AddViewKey(5000, &span);
  ASSERT_EQ(Links(*anim_->viewTrack), (std::vector<std::string>{"1000-5000"}));
  // The flag must be set again before each call that asks for a new span, because the call writes
  // its answer into the same variable. Inside the span 1000-5000 the request is turned down, the
  // key splits the span, and the flag reports that no new span was made.
  span = VARIANT_TRUE;
  ASSERT_EQ(anim_->AddViewKey(3000, &span), S_OK);
  EXPECT_EQ(span, VARIANT_FALSE);
  EXPECT_EQ(Links(*anim_->viewTrack), (std::vector<std::string>{"1000-3000", "3000-5000"}));
  // A second key at a time already taken changes nothing.
  span = VARIANT_TRUE;
  EXPECT_EQ(anim_->AddViewKey(3000, &span), S_FALSE);
  // The flag is cleared even when no key is added, so a caller can read it after S_FALSE as well
  // as after S_OK.
  EXPECT_EQ(span, VARIANT_FALSE);
  EXPECT_EQ(anim_->viewTrack->GetCount(), 3);
}

TEST_F(AnimTracks, MoveSnapsToTheStepGridAndNeverBelowZero) {
  struct SCase {
    int32_t delta, step, expected;
  } cases[] = {{130, 100, 1100}, {-130, 100, 900}, {-5000, 100, 0}, {130, 0, 1130}, {-50, 100, 1000}};
  // With step 100, 1130 falls to 1100, 870 rises to 900 and the halfway 950 goes up to 1000. A
  // step of 0 means no grid, so 1130 stays, and -4000 is held at 0.
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.delta);
    CAnimTrack row(anim_, nullptr);
    CAnimModelCP* key = Put(row, 1000);
    EXPECT_EQ(key->Move(c.delta, c.step), S_OK);
    EXPECT_EQ(key->time, c.expected);
    // The moved mark depends on the resulting time and not on the call: the delta of -50 snaps
    // back to 1000 and leaves the mark at 0.
    EXPECT_EQ(key->moved, c.expected != 1000 ? 1 : 0);
  }
  // The first key of the root row is pinned at 0. A move of it answers S_FALSE, which is still a
  // success code, so a caller must compare with S_OK to notice that nothing happened.
  CAnimControlPoint* first = anim_->rootTrack->At(0);
  EXPECT_EQ(first->Interface()->Move(500, 100), S_FALSE);
  EXPECT_EQ(first->time, 0);
}

TEST_F(AnimTracks, CommitSwapsATwoKeySpanAndStopsAChainKeyAtItsPredecessor) {
  RecordingListener& heard = Listen();
  CAnimTrack& row = *anim_->viewTrack;
  CAnimModelCP* a = Put(row, 1000);
  CAnimModelCP* b = Put(row, 5000);
  CAnimControlPoint::Link(a, b);
  // The key goes from 5000 to 500, past its only partner at 1000. As the span has just these two
  // keys, they trade places: b becomes the first in the array and the link runs from b to a.
  b->Move(-4500, 0);
  b->Commit();
  EXPECT_EQ(Times(row), (std::vector<int32_t>{500, 1000}));
  EXPECT_EQ(row.At(0), b);
  EXPECT_EQ(Links(row), (std::vector<std::string>{"500-1000"}));
  row.Clear();

  // In a chain the key stops at the predecessor, whose place it takes.
  CAnimModelCP* c1 = Put(row, 1000);
  CAnimModelCP* c2 = Put(row, 3000);
  CAnimModelCP* c3 = Put(row, 5000);
  CAnimControlPoint::Link(c1, c2);
  CAnimControlPoint::Link(c2, c3);
  // The notices from building the chain are dropped, so that the count below covers the move and
  // the commit alone.
  heard.events.clear();
  // The wanted time is 2000, before c2 at 3000. Passing c2 would break the order of the chain, so
  // c3 ends at 3000, c2 is deleted, and c3 links to c1 in its stead. c2 must not be used after the
  // commit.
  c3->Move(-3000, 0);
  c3->Commit();
  EXPECT_EQ(Times(row), (std::vector<int32_t>{1000, 3000}));
  EXPECT_EQ(row.At(1), c3);
  EXPECT_EQ(Links(row), (std::vector<std::string>{"1000-3000"}));
  EXPECT_EQ(heard.Only("deleted").size(), 1u);
}

TEST_F(AnimTracks, CommitIntoAnotherSpanTakesThePlaceOfItsNearerEnd) {
  RecordingListener& heard = Listen();
  CAnimTrack& row = *anim_->viewTrack;
  CAnimModelCP* a = Put(row, 1000);
  CAnimModelCP* b = Put(row, 2000);
  CAnimModelCP* c = Put(row, 5000);
  CAnimModelCP* d = Put(row, 9000);
  CAnimControlPoint::Link(a, b);
  CAnimControlPoint::Link(c, d);
  heard.events.clear();
  // The key lands on 6000, inside the span 5000-9000. The end at 5000 is 1000 away and the one at
  // 9000 is 3000 away, so c is replaced and the two spans become one chain of a, b and d.
  b->Move(4000, 0);
  b->Commit();
  EXPECT_EQ(Times(row), (std::vector<int32_t>{1000, 6000, 9000}));
  EXPECT_EQ(b->previous, a);
  EXPECT_EQ(b->next, d);
  // Comparing the whole list proves that c is the one key lost; d and a keep their places and are
  // only relinked.
  EXPECT_EQ(heard.Only("deleted"), (std::vector<std::string>{"deleted 5000"}));
}

TEST_F(AnimTracks, DeletingRemovesTheSpanAndTheKeysLeftAlone) {
  CAnimTrack& row = *anim_->viewTrack;
  // The first key of a two-key span takes its partner along.
  CAnimModelCP* a = Put(row, 1000);
  CAnimModelCP* b = Put(row, 2000);
  CAnimControlPoint::Link(a, b);
  // Without its first key the span is gone, and b would be left with no link on either side, so
  // the row ends up empty. Neither pointer may be used afterwards.
  EXPECT_EQ(a->Delete(), S_OK);
  EXPECT_EQ(row.GetCount(), 0);

  // The middle key of a chain removes the span after it and stays as the
  // end of the span before.
  CAnimModelCP* c1 = Put(row, 1000);
  CAnimModelCP* c2 = Put(row, 3000);
  CAnimModelCP* c3 = Put(row, 5000);
  CAnimControlPoint::Link(c1, c2);
  CAnimControlPoint::Link(c2, c3);
  // Delete acts on the span that starts at the key, so the object that disappears is c3 at 5000,
  // not c2. A caller cannot take S_OK to mean that the key it named has left the row.
  EXPECT_EQ(c2->Delete(), S_OK);
  EXPECT_EQ(Times(row), (std::vector<int32_t>{1000, 3000}));
  EXPECT_EQ(Links(row), (std::vector<std::string>{"1000-3000"}));
}

TEST_F(AnimTracks, RootKeysKeepTheChainWholeAndItsEndsStay) {
  VARIANT_BOOL span = VARIANT_FALSE;
  // A new animation already has root keys at 0 and 10000, linked to each other, so the key at 4000
  // splits that span and becomes index 1 of three.
  ASSERT_EQ(anim_->AddRootKey(4000, &span), S_OK);
  CAnimTrack& root = *anim_->rootTrack;
  ASSERT_EQ(Links(root), (std::vector<std::string>{"0-4000", "4000-10000"}));
  EXPECT_EQ(root.At(0)->Interface()->Delete(), E_FAIL);
  EXPECT_EQ(root.At(2)->Interface()->Delete(), E_FAIL);
  // Here the neighbours are joined across the gap, unlike in the view row, where the span after a
  // middle key is removed. The index is still 1 because the two refused deletions left the row as
  // it was.
  EXPECT_EQ(root.At(1)->Interface()->Delete(), S_OK);
  EXPECT_EQ(Links(root), (std::vector<std::string>{"0-10000"}));
}

TEST_F(AnimTracks, FindSpanAtKeysAndOutsideTheRow) {
  CAnimTrack row(anim_, nullptr);
  CAnimModelCP* a = Put(row, 1000);
  CAnimModelCP* b = Put(row, 3000);
  CAnimModelCP* c = Put(row, 5000);
  CAnimControlPoint::Link(a, b);
  CAnimControlPoint::Link(b, c);
  struct SCase {
    int32_t t;
    CAnimControlPoint *first, *second;
  } cases[] = {{1000, a, b}, {2000, a, b}, {3000, b, c}, {5000, b, c}, {999, nullptr, nullptr},
               {5001, nullptr, nullptr}};
  // A time on a shared key belongs to the span that starts there, so 3000 gives b and c. The last
  // key starts no span, so 5000 falls back to the span that ends there. Just outside the row, at
  // 999 and 5001, both pointers are null.
  for (const SCase& s : cases) {
    SCOPED_TRACE(s.t);
    const SAnimSpan span = row.FindSpan(s.t);
    EXPECT_EQ(span.first, s.first);
    EXPECT_EQ(span.second, s.second);
  }
}

TEST_F(AnimTracks, ARowOfTwoSpansComesBackAsTwoSpans) {
  CAnimTrack& row = *anim_->viewTrack;
  CAnimModelCP* a = Put(row, 1000);
  CAnimModelCP* b = Put(row, 2000);
  CAnimModelCP* c = Put(row, 5000);
  CAnimModelCP* d = Put(row, 9000);
  CAnimControlPoint::Link(a, b);
  CAnimControlPoint::Link(c, d);
  c->scale = 2.5;
  std::vector<uint8_t> bytes;
  {
    // The writing archive lives in its own block, so it is destroyed before the bytes are read.
    CArchive out(bytes);
    row.Serialize(out);
  }
  // The row being read gets a key of the wanted class as its prototype. The reference added here
  // passes to the row along with the pointer, so the test does not release it.
  auto* prototype = new CAnimModelCP();
  prototype->AddRefKey();
  CAnimTrack read(anim_, prototype);
  CArchive in{std::span<const uint8_t>(bytes)};
  read.Serialize(in);
  EXPECT_EQ(Times(read), (std::vector<int32_t>{1000, 2000, 5000, 9000}));
  // The gap between 2000 and 5000 has to survive: rebuilding links from the order of the times
  // alone would add 2000-5000.
  EXPECT_EQ(Links(read), (std::vector<std::string>{"1000-2000", "5000-9000"}));
  EXPECT_EQ(static_cast<CAnimModelCP*>(read.At(2))->scale, 2.5);
  EXPECT_EQ(read.At(0)->owner, anim_);
  // No bytes may be left over, since a row that reads less than it wrote would shift whatever
  // follows it in the same archive.
  EXPECT_EQ(in.GetBytesLeft(), 0u);
}

TEST(AnimKeys, ViewKeyRecordIsIdentityAndSixteenDoubles) {
  auto* key = new CAnimModelCP();
  key->AddRefKey();
  key->time = 1234;
  std::vector<uint8_t> bytes;
  {
    CArchive out(bytes);
    key->Serialize(out);
  }
  // The layout is a 4-byte word, 128 bytes of doubles, a second word at 132 and the time at 136,
  // 140 bytes in total. The check is fatal because the reads below use these offsets.
  ASSERT_EQ(bytes.size(), 4u + 16 * 8 + 4 + 4);
  auto word = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  // The doubles start at offset 4 and so are not aligned to 8 bytes; memcpy reads them without an
  // unaligned access.
  auto real = [&](int i) {
    double v;
    std::memcpy(&v, bytes.data() + 4 + 8 * i, 8);
    return v;
  };
  EXPECT_EQ(word(0), 302u);
  const double expected[16] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(real(i), expected[i]) << i;
  EXPECT_EQ(word(132), 302u);
  EXPECT_EQ(word(136), 1234u);
  key->ReleaseKey();
}

TEST(AnimKeys, EveryKindComesBackFromItsRecordAndItsClone) {
  auto* root = new CAnimRootCP();
  root->segmentMode = 1;
  root->playback.intValue = 1;
  root->playback.textValue = L"Flow Trajectories 1";
  root->playback.secondValue = 0.5;
  auto* component = new CAnimComponentCP();
  component->componentName = L"Fan-1";
  component->spin = -1;
  component->spinSpeed = 2.0;
  component->spinAxis = {0, 0, 1};
  auto* section = new CAnimSectionPlotCP();
  section->plotKind = 0;
  section->plotName = L"Cut Plot 1";
  section->position = 0.02;
  section->upperBound = 0.1;
  section->visible = 0;
  auto* iso = new CAnimIsosurfaceCP();
  iso->sweepStarts[L"Pressure"] = 10.0;
  iso->valueSets[L"Pressure"].levelCount = 2;
  iso->valueSets[L"Pressure"].levels[1] = 7.0;
  CAnimControlPoint* keys[] = {root, component, section, iso};
  for (CAnimControlPoint* key : keys) {
    SCOPED_TRACE(key->GetClassName());
    key->AddRefKey();
    key->time = 4000;
    std::vector<uint8_t> first, second, cloned;
    {
      CArchive out(first);
      key->Serialize(out);
    }
    CAnimControlPoint* read = key->Clone();
    // The clone starts with the time 4000, so it is set to 0 to show that the time is restored
    // from the record.
    read->time = 0;
    {
      CArchive in{std::span<const uint8_t>(first)};
      read->Serialize(in);
      EXPECT_EQ(in.GetBytesLeft(), 0u);
    }
    {
      CArchive out(second);
      read->Serialize(out);
    }
    EXPECT_EQ(first.size(), second.size());
    EXPECT_TRUE(first == second) << "first difference at byte "
                                 << (std::mismatch(first.begin(), first.end(), second.begin(), second.end()).first -
                                     first.begin());
    CAnimControlPoint* clone = key->Clone();
    {
      CArchive out(cloned);
      clone->Serialize(out);
    }
    EXPECT_EQ(first, cloned);
    // Clone hands back a key that already holds one reference, while a key made with new starts at
    // 0 and needs AddRefKey first. That is why the two clones are released without an AddRefKey.
    EXPECT_EQ(clone->refCount, 1u);
    clone->ReleaseKey();
    read->ReleaseKey();
    key->ReleaseKey();
  }
}

TEST(AnimKeys, CopyFromOnlyBetweenKeysOfOneKind) {
  auto* mesh = new CAnimMeshCP();
  auto* surface = new CAnimSurfacePlotCP();
  auto* other = new CAnimSurfacePlotCP();
  for (CAnimControlPoint* k : {static_cast<CAnimControlPoint*>(mesh), static_cast<CAnimControlPoint*>(surface),
                               static_cast<CAnimControlPoint*>(other)})
    k->AddRefKey();
  mesh->plotName = L"Mesh";
  other->plotName = L"Surface Plot 2";
  other->time = 700;
  other->visible = 0;
  // Both classes have a plotName, yet the copy is refused with 0 and the target keeps its empty
  // name. Between two surface keys it answers 1 and carries over the time too.
  EXPECT_EQ(surface->CopyFrom(*mesh), 0);
  EXPECT_TRUE(surface->plotName.empty());
  EXPECT_EQ(surface->CopyFrom(*other), 1);
  EXPECT_EQ(surface->plotName, L"Surface Plot 2");
  EXPECT_EQ(surface->time, 700);
  EXPECT_EQ(surface->visible, 0);
  for (CAnimControlPoint* k : {static_cast<CAnimControlPoint*>(mesh), static_cast<CAnimControlPoint*>(surface),
                               static_cast<CAnimControlPoint*>(other)})
    k->ReleaseKey();
}

TEST_F(AnimTracks, APlotKeyIsInAResultsSpanOnlyWhenTheSpansOverlap) {
  struct SCase {
    int32_t resultsStart;
    bool firstKeyIn;
  } cases[] = {{5000, true}, {6000, false}, {1000, true}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.resultsStart);
    // Root keys would pile up from case to case, so each case gets a fresh animation. TearDown
    // sets the pointers to null, which lets the fixture run it again at the end.
    TearDown();
    SetUp();
    VARIANT_BOOL span = VARIANT_FALSE;
    anim_->AddRootKey(c.resultsStart, &span);
    anim_->AddRootKey(8000, &span);
    // The mode is set on the key that starts the span, making a results span from resultsStart to
    // 8000. The mesh span is 2000-6000: a start of 5000 overlaps it for 1000, while a start of
    // 6000 only touches its end and does not count.
    static_cast<CAnimRootCP*>(anim_->rootTrack->FindKeyAt(c.resultsStart))->PutSegmentMode(1);
    ASSERT_EQ(AddMesh(2000), S_OK);
    ASSERT_EQ(AddMesh(6000), S_OK);
    CAnimTrack* mesh = anim_->plotTracks->Lookup(L"Mesh");
    ASSERT_NE(mesh, nullptr);
    auto* first = static_cast<CAnimPlotCP*>(mesh->At(0));
    auto* last = static_cast<CAnimPlotCP*>(mesh->At(1));
    EXPECT_EQ(first->InResultsSegment(), c.firstKeyIn);
    // The answer is about the span a key starts, not its own time: with a start of 1000 the key at
    // 6000 lies within 1000-8000 and is still not in it.
    EXPECT_FALSE(last->InResultsSegment());  // it ends its span
  }
}

TEST(AnimKeys, IsosurfaceSweepIsLinearOverTheSpan) {
  CAnimTrack row(nullptr, nullptr);
  auto* a = new CAnimIsosurfaceCP();
  auto* b = new CAnimIsosurfaceCP();
  a->time = 1000;
  b->time = 3000;
  row.Insert(a, false);
  // The link made here matters, since the sweep takes its length from the next key. At 2000 half
  // of the span 1000-3000 has passed, giving 10 + (30 - 10) / 2 = 20.
  row.Insert(b, true);
  a->sweepStarts[L""] = 10.0;
  a->sweepEnds[L""] = 30.0;
  EXPECT_DOUBLE_EQ(a->ValueAt(2000), 20.0);
  EXPECT_DOUBLE_EQ(a->ValueAt(1000), 10.0);
  // Not animated: the first value of the set.
  a->animated = 0;
  a->valueSets[L""].levels[0] = 4.5;
  a->valueSets[L""].levelCount = 1;
  EXPECT_DOUBLE_EQ(a->ValueAt(2000), 4.5);
  // A span of length 0 gives its start instead of dividing by zero.
  a->animated = 1;
  b->time = 1000;
  EXPECT_DOUBLE_EQ(a->ValueAt(1000), 10.0);
}

TEST(AnimKeys, IsosurfaceValuesGoInAndOutAsCollections) {
  auto* key = new CAnimIsosurfaceCP();
  key->AddRefKey();
  double values[20];
  for (int i = 0; i < 20; ++i) values[i] = 0.5 * i;
  for (int32_t count : {3, 20}) {
    SCOPED_TRACE(count);
    IAnimValueCollection* given = CreateAnimValueCollection(values, count);
    ASSERT_EQ(key->PutValues(given), S_OK);
    given->Release();
    IAnimValueCollection* back = nullptr;
    ASSERT_EQ(key->GetValues(&back), S_OK);
    LONG n = 0;
    back->get_Count(&n);
    // A key holds at most 16 values, so of the 20 given the last four are dropped and PutValues
    // still answers S_OK.
    EXPECT_EQ(n, std::min(count, 16));
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = n;
    double last = -1;
    // Items are counted from 1, so index n is the last one and matches values[n - 1].
    back->get_Item(index, &last);
    EXPECT_EQ(last, values[n - 1]);
    back->Release();
  }
  EXPECT_EQ(key->PutValues(nullptr), E_POINTER);
  // A collection of things that are no numbers changes nothing.
  std::vector<CAnimControlPoint*> keys{key};
  IPostItemCollection* notNumbers = CAnimKeyCollection::Create(keys);
  EXPECT_EQ(key->PutValues(notNumbers), E_INVALIDARG);
  notNumbers->Release();
  // The 16 values of the second pass are still there, so the refused collection was turned down
  // before anything was overwritten.
  EXPECT_EQ(key->valueSets[L""].levelCount, 16);
  double untouched = 7;
  // With no sweep end stored the call succeeds but leaves the output alone, so a caller must set
  // its variable beforehand.
  EXPECT_EQ(key->GetSweepEnd(&untouched), S_OK);
  EXPECT_EQ(untouched, 7);  // no sweep end for the parameter
  key->ReleaseKey();
}

TEST(AnimKeys, PlotKindsMakeTheirKeyClass) {
  struct SCase {
    int32_t kind;
    const char* name;
  } cases[] = {{0, "CAnimSectionPlotCP"}, {9, "CAnimSectionPlotCP"}, {1, "CAnimSurfacePlotCP"},
               {4, "CAnimFlowTrajCP"},    {13, "CAnimFlowTrajCP"},   {7, "CAnimIsosurfaceCP"},
               {10, "CAnimMeshCP"},       {8, nullptr},              {-1, nullptr}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.kind);
    CAnimControlPoint* key = CreatePlotControlPoint(c.kind);
    if (!c.name) {
      EXPECT_EQ(key, nullptr);
      continue;
    }
    ASSERT_NE(key, nullptr);
    EXPECT_STREQ(key->GetClassName(), c.name);
    EXPECT_EQ(key->refCount, 0u);
    // A fresh key has no references, so taking one and giving it back is what destroys it.
    key->AddRefKey();
    key->ReleaseKey();
  }
}

TEST(AnimKeys, InterfacesOfThePlotKeysAndTheRootKey) {
  auto* mesh = new CAnimMeshCP();
  IUnknown* out = nullptr;
  // The failed query adds no reference and leaves the output null. The next one succeeds and holds
  // the only reference to the key.
  EXPECT_EQ(mesh->Interface()->QueryInterface(IID_IAnimSectionPlotCP, reinterpret_cast<void**>(&out)), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(mesh->Interface()->QueryInterface(IID_IAnimPlotCP, reinterpret_cast<void**>(&out)), S_OK);
  // The 5 is neither true nor false, so reading 0 afterwards proves that the getter wrote to it.
  VARIANT_BOOL animated = 5;
  static_cast<IAnimPlotCP*>(out)->GetAnimated(&animated);
  EXPECT_EQ(animated, 0);
  EXPECT_EQ(static_cast<IAnimPlotCP*>(out)->GetVisible(nullptr), S_OK);
  out->Release();  // the last reference: the key goes

  auto* root = new CAnimRootCP();
  IUnknown* playback = nullptr;
  ASSERT_EQ(root->Interface()->QueryInterface(IID_ISegmentPlayback, reinterpret_cast<void**>(&playback)), S_OK);
  IUnknown* identity = nullptr;
  playback->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
  // COM requires one IUnknown pointer per object whichever interface is asked, so the playback
  // part must answer with the identity of the root key.
  EXPECT_EQ(identity, root->Identity());
  static_cast<ISegmentPlayback*>(playback)->PutIntValue(1);
  EXPECT_EQ(root->playback.intValue, 1);
  // Both references keep the root key alive, so its fields are read before this point.
  identity->Release();
  playback->Release();
}

}  // namespace
}  // namespace qvtest
