// The flow-trajectories and goals features: defaults, the parameter list,
// the edited reference, the stream at 302 and in its older layouts (the
// abscissa numbering below 247, the point-source word and the own base
// below 254, the five skipped words up to 227), the copy, the conversion
// of the stored record and the view that has gone.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "platform/com/bstr.h"
#include "post/plots/CQVPostFlowTrajPlot.h"
#include "post/plots/CQVPostGoalsPlot.h"
#include "post/plots/plot_fixture.h"
#include "post/plots/plot_records.h"
#include "post/plots/record_bytes.h"

namespace qvtest {
namespace {

// One deleter serves both plot types, as Release is called through their common base. The
// reference it gives back is the one that CreatePostFeature handed to the caller.
struct Releaser {
  void operator()(CQVPostPlot* p) const { p->Release(); }
};
using Traj = std::unique_ptr<CQVPostFlowTrajPlot, Releaser>;
using Goals = std::unique_ptr<CQVPostGoalsPlot, Releaser>;
Traj MakeTraj() { return Traj(CreatePostFeature<CQVPostFlowTrajPlot>()); }
Goals MakeGoals() { return Goals(CreatePostFeature<CQVPostGoalsPlot>()); }

// Runs one write function on a fresh archive and returns the bytes. The parameter is a plain
// function pointer, so a lambda passed here must not capture anything; what it needs comes in
// through t.
std::vector<uint8_t> Bytes(void (*write)(CArchive&, CQVPostFlowTrajPlot&), CQVPostFlowTrajPlot& t) {
  std::vector<uint8_t> out;
  CArchive ar(out);
  write(ar, t);
  return out;
}

TEST_F(PlotTest, TrajectoriesAndGoalsStartWithTheirDefaults) {
  Traj t = MakeTraj();
  EXPECT_EQ(t->kind, 4);
  EXPECT_EQ(t->drawStyle, 1);
  EXPECT_EQ(t->scale, 1.0);
  EXPECT_EQ(t->lineWidth, 2.0f);
  EXPECT_EQ(t->trajCount, 50);
  EXPECT_EQ(t->trajAbscissa, 7);
  EXPECT_EQ(t->pointCount, 20);
  EXPECT_EQ(t->pointSpacing, 0.001);
  Goals g = MakeGoals();
  EXPECT_EQ(g->kind, 12);
  EXPECT_EQ(g->groupFilter, -100);
  EXPECT_EQ(g->displayChoice, 1);
  // Each answers its main interface, the point part and the primary part.
  IUnknown* main = nullptr;
  ASSERT_EQ(t->GetMainUnknown()->QueryInterface(IID_IQVPostFlowTrajPlot, reinterpret_cast<void**>(&main)), S_OK);
  IUnknown* point = nullptr;
  ASSERT_EQ(t->GetMainUnknown()->QueryInterface(IID_IQVPostPointPlot, reinterpret_cast<void**>(&point)), S_OK);
  EXPECT_EQ(point, static_cast<IUnknown*>(t->GetPointInterface()));
  // The point part is a separate interface pointer, yet asking it for IUnknown leads back to main.
  // COM requires this so that two pointers can be recognised as the same object.
  EXPECT_NE(point, main);
  IUnknown* identity = nullptr;
  ASSERT_EQ(point->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, main);
  // The three successful queries added one reference each. Once they are released, the count must
  // be back at the single reference that t holds.
  for (IUnknown* u : {main, point, identity}) u->Release();
  EXPECT_EQ(t->refCount, 1u);
}

TEST_F(PlotTest, TheParameterListKeepsEachNameOnceAndComparesExactly) {
  Traj t = MakeTraj();
  IQVPostFlowTrajPlot* main = t.get();
  const qv::Bstr pressure(L"Pressure"), lower(L"pressure");
  main->AddParameter(pressure.get());
  main->AddParameter(pressure.get());
  main->AddParameter(lower.get());
  // The second Pressure is ignored, while the lower-case name counts as a different one. Order of
  // insertion is kept.
  EXPECT_EQ(t->parameterNames, (std::vector<std::wstring>{L"Pressure", L"pressure"}));
  VARIANT_BOOL has = VARIANT_FALSE;
  EXPECT_EQ(main->HasParameter(pressure.get(), &has), S_OK);
  EXPECT_EQ(has, VARIANT_TRUE);
  // HasParameter reports a null name and a null result pointer alike as E_INVALIDARG, whereas the
  // plain getters below answer a null pointer with E_POINTER.
  EXPECT_EQ(main->HasParameter(nullptr, &has), E_INVALIDARG);
  EXPECT_EQ(main->HasParameter(pressure.get(), nullptr), E_INVALIDARG);
  main->RemoveParameter(lower.get());
  EXPECT_EQ(t->parameterNames, std::vector<std::wstring>{L"Pressure"});
  double width = 0.0;
  // 3.5 has an exact float form, so the double read back compares equal even though the line width
  // is stored as a float. A value such as 0.1 would not.
  EXPECT_EQ(main->PutLineWidth(3.5), S_OK);
  EXPECT_EQ(main->GetLineWidth(&width), S_OK);
  EXPECT_EQ(width, 3.5);
  EXPECT_EQ(main->GetScale(nullptr), E_POINTER);
  EXPECT_EQ(main->GetTrajCount(nullptr), E_POINTER);
}

// Begin makes a pending copy of the first reference, and commit puts that copy in place of the
// whole list. Here first and second go in, and the single reference edited comes out.
TEST_F(PlotTest, TheEditedReferenceReplacesEveryReferenceOnlyAfterItWasBegun) {
  Traj t = MakeTraj();
  IQVPostFlowTrajPlot* main = t.get();
  EXPECT_EQ(main->CommitEditReference(), S_OK);  // nothing begun: nothing changes
  EXPECT_TRUE(t->references.IsEmpty());
  for (const wchar_t* name : {L"first", L"second"}) {
    CRefItemEx* ref = CRefItemEx::CreateObject();
    ref->displayName = name;
    ref->scale = 2.0;
    t->references.Add(ref);
  }
  EXPECT_EQ(main->BeginEditReference(), S_OK);
  ASSERT_NE(t->pendingReference, nullptr);
  EXPECT_EQ(t->pendingReference->displayName, L"first");
  EXPECT_EQ(t->pendingReference->scale, 2.0);
  EXPECT_EQ(main->BeginEditReference(), S_OK);  // a second begin drops the first copy
  t->pendingReference->displayName = L"edited";
  // The cache is filled by hand so that the commit has something to discard; otherwise a zero
  // count at the end would prove nothing.
  t->cachedPoints = {1, 2, 3};
  t->cachedCount = 1;
  EXPECT_EQ(main->CommitEditReference(), S_OK);
  EXPECT_EQ(t->pendingReference, nullptr);
  ASSERT_EQ(t->references.GetSize(), 1);
  EXPECT_EQ(t->references[0]->displayName, L"edited");
  EXPECT_EQ(t->cachedCount, 0);  // the references changed
}

// The trajectory items 1 to 14 of a stream of `version` for Fill's values.
RecordBytes TrajItems(int32_t version, int32_t abscissa) {
  RecordBytes b;
  b.i32(version);
  // The flag word exists only above version 264. This is why the 250 case below expects trajFlag 0
  // while the 302 case expects 9.
  if (version > 264) b.i32(9);
  if (version < 254) b.i32(0);  // the point-source word: 0 means items
  b.i32(0x112233).i32(2).i32(4).f64(1.5).i32(77);
  // Among the versions used here, only 200 has these five words. The -1 values would spoil the
  // abscissa and the name count if the reader did not skip them.
  if (version <= 227) b.i32s(5, -1);
  // The abscissa is a parameter because its numbering changed between versions, while the
  // remaining items stay the same for each version.
  b.i32(abscissa);
  b.count(2).text("Pressure").text("Velocity");
  b.count(2).i32(5).i32(-6);
  b.f64(0.25).f64(0.75).text("tt").f32(3.0f);
  return b;
}

// These values must match the ones written out in TrajItems, item by item; a change to one needs
// the same change to the other. trajAbscissa 5 corresponds to the argument passed in the round
// trip test.
void Fill(CQVPostFlowTrajPlot& t) {
  t.trajFlag = 9;
  t.colour = 0x112233;
  t.trajOption = 2;
  t.drawStyle = 4;
  t.scale = 1.5;
  t.trajCount = 77;
  t.trajAbscissa = 5;
  t.parameterNames = {L"Pressure", L"Velocity"};
  t.valueList = {5, -6};
  t.trajValue1 = 0.25;
  t.trajValue2 = 0.75;
  t.trajText = L"tt";
  t.lineWidth = 3.0f;
  t.trajMode = 3;  // not stored
}

TEST_F(PlotTest, TheTrajectoryStreamAt302RoundTripsEveryStoredField) {
  Traj t = MakeTraj();
  Fill(*t);
  t->title = L"Title";
  std::vector<uint8_t> point;
  {
    CArchive ar(point);
    // The qualified call writes just the point part. At 302 this block follows directly after the
    // trajectory's own items.
    t->CQVPostPointPlot::Serialize(ar);
  }
  const std::vector<uint8_t> written = store(*t);
  EXPECT_EQ(written, TrajItems(302, 5).append(point).bytes);
  Traj back = MakeTraj();
  ASSERT_TRUE(load_all(*back, written));
  EXPECT_EQ(back->trajFlag, 9);
  EXPECT_EQ(back->colour, 0x112233u);
  EXPECT_EQ(back->trajOption, 2);
  EXPECT_EQ(back->drawStyle, 4);
  EXPECT_EQ(back->scale, 1.5);
  EXPECT_EQ(back->trajCount, 77);
  EXPECT_EQ(back->trajAbscissa, 5);
  EXPECT_EQ(back->parameterNames, t->parameterNames);
  EXPECT_EQ(back->valueList, t->valueList);
  EXPECT_EQ(back->trajValue1, 0.25);
  EXPECT_EQ(back->trajValue2, 0.75);
  EXPECT_EQ(back->trajText, L"tt");
  EXPECT_EQ(back->lineWidth, 3.0f);
  // Fill set 3 on the source, but the stream does not carry the mode, so the new plot keeps its
  // default 0.
  EXPECT_EQ(back->trajMode, 0);
  EXPECT_EQ(back->title, L"Title");
  EXPECT_EQ(store(*back), written);
}

TEST_F(PlotTest, OlderTrajectoryStreamsReadTheirLayouts) {
  Traj source = MakeTraj();
  source->title = L"Old";
  // Below 254 the trajectories read a DWORD, the base and the references
  // themselves; the point part of such a stream stops after its items.
  std::vector<uint8_t> ownBase;
  {
    CArchive ar(ownBase);
    // This zero is the DWORD that precedes the plot base in the old layout. It has to be a 4-byte
    // integer for the items after it to line up.
    int32_t dword = 0;
    ar << dword;
    source->CQVPostPlot::Serialize(ar);
    source->references.Serialize(ar);
  }
  const RecordBytes oldPoints = RecordBytes().i32(240).i32(11).f64(0.5).i32(0);
  // Below 247 the stored abscissa is renumbered: 1 becomes 4, 4 becomes 8 and 9 becomes 7. Version
  // 250 lies between the two limits, so it still has the old base layout but keeps its number 1,
  // as 302 does.
  const struct {
    int32_t version;
    int32_t stored;
    int32_t expected;
    int32_t flag;
  } cases[] = {{200, 1, 4, 0}, {240, 1, 4, 0}, {240, 4, 8, 0}, {240, 9, 7, 0}, {250, 1, 1, 0}, {302, 1, 1, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << " " << c.stored);
    RecordBytes bytes = TrajItems(c.version, c.stored);
    // Both layouts put the inherited part after the trajectory items. Below 254 it is the own base
    // followed by the old point items; from 254 on the point part's Serialize writes the whole of
    // it.
    if (c.version < 254) bytes.append(ownBase).append(oldPoints.bytes);
    else bytes.append(Bytes([](CArchive& ar, CQVPostFlowTrajPlot& s) { s.CQVPostPointPlot::Serialize(ar); }, *source));
    Traj loaded = MakeTraj();
    ASSERT_TRUE(load_all(*loaded, bytes.bytes));
    EXPECT_EQ(loaded->trajAbscissa, c.expected);
    EXPECT_EQ(loaded->trajFlag, c.flag);
    EXPECT_EQ(loaded->trajCount, 77);
    EXPECT_EQ(loaded->title, L"Old");
    if (c.version < 254) {
      // The word 0 from the start of the old stream arrives in sourceMode as 1, so the two are not
      // the same numbering.
      EXPECT_EQ(loaded->sourceMode, 1);  // the stored word 0
      EXPECT_EQ(loaded->pointCount, 11);
    }
  }
}

TEST_F(PlotTest, ATrajectoryCopyTakesEveryFieldButTheEditedReference) {
  Traj source = MakeTraj();
  Fill(*source);
  source->references.Add(CRefItemEx::CreateObject());
  // The pending copy is created on the source so that the null check at the end really tests that
  // the copy leaves it behind.
  source->BeginEditReference();
  Traj copy = MakeTraj();
  *copy = *source;
  EXPECT_EQ(store(*copy), store(*source));
  // Equal streams say nothing about trajMode because it is not stored, so it needs a check of its
  // own.
  EXPECT_EQ(copy->trajMode, 3);
  EXPECT_EQ(copy->pendingReference, nullptr);
}

TEST_F(PlotTest, AStoredTrajectoryRecordConverts) {
  TStreamLinesData record;
  record.name = L"Flow Trajectories 2";
  record.order = 2;
  record.pointSourceFlag = 0;
  record.pointCount = 12;
  record.direction[1] = 1.0f;
  record.colour = 0xABCDEF;
  record.lineWidth = 4.0f;
  record.trajKind = 2;
  record.parameterNames = {L"Pressure"};
  record.trajText = L"t";
  record.useSWGeometry = 0;
  // The kinds are not consecutive: 3 is left out, and six planes result.
  const int32_t kinds[] = {0, 1, 2, 4, 5, 6};
  for (int32_t kind : kinds) {
    TCutPlaneData plane;
    plane.refKind = kind;
    plane.displayName = L"p" + std::to_wstring(kind);
    record.planes.SetAt(plane.displayName, plane);
  }
  StoredPointItem point;
  point.pointName = L"pt";
  point.regionCode = 17;
  record.points.push_back(point);
  Traj t = MakeTraj();
  t->AssignFromRecord(record);
  EXPECT_EQ(t->name, L"Flow Trajectories 2");
  EXPECT_EQ(t->order, 2);
  // As with the old streams, a point-source flag of 0 turns into sourceMode 1.
  EXPECT_EQ(t->sourceMode, 1);
  EXPECT_EQ(t->pointCount, 12);
  EXPECT_EQ(t->direction[1], 1.0);
  EXPECT_EQ(t->colour, 0xABCDEFu);
  EXPECT_EQ(t->lineWidth, 4.0f);
  // The record's trajKind is translated and not copied: 2 becomes abscissa 5.
  EXPECT_EQ(t->trajAbscissa, 5);
  EXPECT_EQ(t->parameterNames, std::vector<std::wstring>{L"Pressure"});
  EXPECT_EQ(t->useSWGeometry, 0);
  ASSERT_EQ(t->pointItems.size(), 1u);
  EXPECT_EQ(t->pointItems[0]->regionCode, 17);
  ASSERT_EQ(t->references.GetSize(), 6);
  // Kinds 0, 2 and 6 keep their number as the reference type, while 1 becomes 5, 4 becomes 3 and 5
  // becomes 1. The table is keyed by name because the references follow the order of the record's
  // map.
  const std::map<std::wstring, int32_t> expected = {{L"p0", 0}, {L"p1", 5}, {L"p2", 2},
                                                    {L"p4", 3}, {L"p5", 1}, {L"p6", 6}};
  for (int32_t i = 0; i < 6; ++i)
    EXPECT_EQ(t->references[i]->refType, expected.at(t->references[i]->displayName)) << i;
}

TEST_F(PlotTest, ThePaletteSheetOfAViewThatHasGoneChangesNothing) {
  CDoc* doc = MakeDoc();
  Traj t = MakeTraj();
  t->SetDoc(doc);
  EXPECT_EQ(t->modelView, nullptr);
  EXPECT_EQ(t->ShowPalSheet(), S_FALSE);
  // A view pointer the document no longer holds is not touched.
  t->modelView = reinterpret_cast<CModelView*>(0x10);
  // The address 0x10 cannot be dereferenced, so S_FALSE is reached only if the pointer is first
  // looked up among the document's views.
  EXPECT_EQ(t->ShowPalSheet(), S_FALSE);
  // The made-up address is cleared before the document is detached, so that no later step can
  // follow it. The plot outlives the document's release below, hence it must let go of the
  // document first.
  t->modelView = nullptr;
  t->SetDoc(nullptr);
  doc->Release();
}

TEST_F(PlotTest, TheGoalsStreamWritesTheBaseThenItsFields) {
  Goals g = MakeGoals();
  g->displayChoice = 3;
  g->groupFilter = 4;
  g->goalNames = {L"GG Av Pressure", L"SG Max Velocity"};
  std::vector<uint8_t> base;
  {
    CArchive ar(base);
    g->CQVPostPlot::Serialize(ar);
  }
  const std::vector<uint8_t> written = store(*g);
  // Here the plot base comes first and the version after it, the opposite of the trajectory
  // stream, which starts with its version and ends with the inherited part.
  EXPECT_EQ(written, RecordBytes()
                         .append(base)
                         .i32(302)
                         .i32(3)
                         .i32(4)
                         .count(2)
                         .text("GG Av Pressure")
                         .text("SG Max Velocity")
                         .bytes);
  Goals back = MakeGoals();
  // The old name must vanish on loading, which shows that the list is replaced and not appended
  // to.
  back->goalNames = {L"stale"};
  ASSERT_TRUE(load_all(*back, written));
  EXPECT_EQ(back->goalNames, g->goalNames);
  EXPECT_EQ(back->groupFilter, 4);
  Goals copy = MakeGoals();
  // The target starts with three names and the source has two, so an assignment that overwrote
  // entries without shrinking the list would leave c behind.
  copy->goalNames = {L"a", L"b", L"c"};
  *copy = *g;
  EXPECT_EQ(copy->goalNames, g->goalNames);
  EXPECT_EQ(copy->displayChoice, 3);
}

}  // namespace
}  // namespace qvtest
