// The cut plot: its interfaces, the stream at 302 and in its older
// layouts (below 140 the colour fields, box and an old media list inline;
// the spacing below 250, the range below 227, the line and view below
// 142), the copy, the conversion of the stored record, and the plot-mode
// rules against a model view that answers from a table.
#include "post/plots/CQVPostCutPlot.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "post/plots/plot_fixture.h"
#include "post/plots/plot_records.h"
#include "post/plots/record_bytes.h"
#include "post/render/CMediaData.h"

namespace qvtest {
namespace {

using Modes = std::array<int32_t, 4>;

// Plots are reference counted, so the owning pointer gives back its reference instead of deleting
// the object.
struct Releaser {
  void operator()(CQVPostPlot* p) const { p->Release(); }
};
using Cut = std::unique_ptr<CQVPostCutPlot, Releaser>;
Cut MakeCut() { return Cut(CreatePostFeature<CQVPostCutPlot>()); }

void AddMedia(CQVPostGeomPlot& plot, int32_t key, Modes modes) {
  // The plot takes over the new object; this helper neither keeps nor deletes it.
  auto* media = new CMediaData();
  std::copy(modes.begin(), modes.end(), media->PlotMode);
  plot.SetMedia(key, media);
}

Modes ModesOf(const CQVPostGeomPlot& plot, int32_t key) {
  const CMediaData* m = plot.GetMedia(key);
  // The value -9 occurs in no test's modes, so a missing medium cannot be mistaken for one whose
  // modes are all 0.
  if (m == nullptr) return {-9, -9, -9, -9};
  return {m->PlotMode[0], m->PlotMode[1], m->PlotMode[2], m->PlotMode[3]};
}

// Gives the fields values that mostly differ from their defaults, so that a field left out by the
// stream or the copy is noticed. The media keys are 0 and 2, with a gap at 1.
void Fill(CQVPostCutPlot& c) {
  c.name = L"Cut Plot 3";
  c.order = 3;
  c.cutOption = 0;
  c.cutOption2 = -1;
  c.cutValue1 = 0.25;
  c.cutValue2 = 0.75;
  c.useSolidColor = -1;
  c.solidColor = 0x00FF00;
  c.extraOption1 = 4;
  c.extraOption2 = 5;
  c.drawSurface = 0;
  // Runs from -2.5 to 2.5, so each element is different and a shifted read would show.
  for (int i = 0; i < 6; ++i) c.box[i] = i - 2.5;
  c.lineMode = 2;
  c.spacing = 0.125;
  c.PutScreenLine(1, 2, 3, 4);
  c.viewOrientation[5] = 6.5;
  c.viewScale = 2.0;
  c.viewTranslation[2] = -1.0;
  c.displayOption = 11;
  c.SetRange(-3.0, 9.0);
  AddMedia(c, 0, {-1, 0, -1, 0});
  AddMedia(c, 2, {0, -1, 0, 0});
  CRefItemEx* plane = CRefItemEx::CreateObject();
  plane->displayName = L"Top Plane";
  plane->normal[1] = 1.0;
  c.AddReference(plane);
}

// The stream of the plane part as a document of `version` holds it: its
// items by version, then the plot base and the references of `source`.
RecordBytes PlanePart(int32_t version, CQVPostCutPlot& source, int32_t lineMode, double spacing,
                      int32_t displayOption) {
  RecordBytes b;
  b.i32(version);
  if (version >= 142) b.i32(lineMode);
  // The cut stream itself holds the spacing below 250 and this part holds it from 252 on, so
  // versions 250 and 251 have none and load the default.
  if (version >= 252) b.f64(spacing);
  if (version >= 142) b.i32s(4, 7).f64s(20, 0.5);
  if (version >= 227) b.i32(displayOption).f64(-4.0).f64(4.0);
  if (version >= 142) b.i32(302);
  std::vector<uint8_t> rest;
  CArchive ar(rest);
  // The qualified call writes just the plot base; a virtual call would write the whole cut plot.
  source.CQVPostPlot::Serialize(ar);
  source.SerializeReferences(ar);
  return b.append(rest);
}

// One object answers through several addresses but a single count. Seven interfaces share the main
// pointer, while the plane and the feature interface each have their own.
TEST_F(PlotTest, ANewCutPlotHasItsDefaultsAndAnswersItsInterfacesThroughOneCount) {
  Cut c = MakeCut();
  EXPECT_EQ(c->kind, 0);
  EXPECT_EQ(c->cutOption, 1);
  EXPECT_EQ(c->cutOption2, 0);
  EXPECT_EQ(c->cutValue1, 0.0);
  EXPECT_EQ(c->cutValue2, 1.0);
  EXPECT_EQ(c->solidColor, 0xFFFFFFu);
  EXPECT_TRUE(c->medias.empty());

  IUnknown* main = c->GetMainUnknown();
  for (const IID* iid : {&IID_IUnknown, &IID_IDispatch, &IID_IQVPostPlot, &IID_IQVPostRefPlot, &IID_IQVPostGeomPlot,
                         &IID_IQVPostModePlot, &IID_IQVPostCutPlot}) {
    void* p = nullptr;
    ASSERT_EQ(main->QueryInterface(*iid, &p), S_OK);
    EXPECT_EQ(p, static_cast<void*>(c->GetCutInterface()));
    // Gives back the reference of each successful query, so the count checked below covers only
    // the two pointers still held.
    main->Release();
  }
  void* plane = nullptr;
  ASSERT_EQ(main->QueryInterface(IID_IQVPostPlanePlot, &plane), S_OK);
  EXPECT_EQ(plane, static_cast<void*>(c->GetPlaneInterface()));
  void* primary = nullptr;
  ASSERT_EQ(main->QueryInterface(IID_IQVPostFeature, &primary), S_OK);
  EXPECT_NE(primary, static_cast<void*>(main));
  // One reference from creation, one for the plane pointer and one for the feature pointer.
  EXPECT_EQ(c->refCount, 3u);
  static_cast<IUnknown*>(primary)->Release();
  static_cast<IUnknown*>(plane)->Release();
  // Starts as a non-null value, so the check below proves that a refused query clears it.
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(main->QueryInterface(IID_IQVPostSurfacePlot, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(c->refCount, 1u);
}

TEST_F(PlotTest, TheCutOptionsAndTheRebuildMarkThroughTheMainInterface) {
  Cut c = MakeCut();
  IQVPostCutPlot* cut = c->GetCutInterface();
  VARIANT_BOOL flag = 0;
  EXPECT_EQ(cut->GetCutOption(nullptr), E_POINTER);
  EXPECT_EQ(cut->GetCutOption2(nullptr), E_POINTER);
  // VARIANT_TRUE is -1 and is stored as such, not turned into 1; the stream writes that same
  // number.
  EXPECT_EQ(cut->PutCutOption(VARIANT_TRUE), S_OK);
  EXPECT_EQ(c->cutOption, -1);
  EXPECT_EQ(cut->GetCutOption(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  EXPECT_EQ(cut->PutCutOption2(VARIANT_TRUE), S_OK);
  EXPECT_EQ(c->cutOption2, -1);
  EXPECT_EQ(cut->GetCutOption2(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);

  AddMedia(*c, 1, {1, 0, 0, 0});
  c->GetMedia(1)->needRebuild = false;
  EXPECT_EQ(cut->SetNeedRebuild(1, VARIANT_TRUE), S_OK);  // method 46
  EXPECT_TRUE(c->GetMedia(1)->needRebuild);
  c->GetMedia(1)->needRebuild = false;
  // The plot holds a medium only under key 1, yet the call with 3 on the plane interface marks it,
  // so this argument does not select a medium by that key.
  EXPECT_EQ(c->GetPlaneInterface()->SetNeedRebuild(3, VARIANT_TRUE), S_OK);
  EXPECT_TRUE(c->GetMedia(1)->needRebuild);
}

// The expected bytes are put together from the two base parts, written separately, behind the cut
// plot's own fields. Loading and storing again must give the same bytes, which also covers the
// fields not checked one by one.
TEST_F(PlotTest, TheCutStreamAt302WritesItsFieldsThenTheGeometryAndPlaneParts) {
  Cut c = MakeCut();
  Fill(*c);
  std::vector<uint8_t> parts;
  {
    CArchive ar(parts);
    // Qualified calls write each base part alone; the virtual call would write the complete cut
    // stream.
    c->CQVPostColorGeomPlot::Serialize(ar);
    c->CQVPostPlanePlot::Serialize(ar);
  }
  const std::vector<uint8_t> written = store(*c);
  // The second option comes before the first. Fill gives them -1 and 0, so exchanging them would
  // change the bytes.
  EXPECT_EQ(written, RecordBytes().i32(302).i32(-1).i32(0).f64(0.25).f64(0.75).append(parts).bytes);

  Cut back = MakeCut();
  ASSERT_TRUE(load_all(*back, written));
  EXPECT_EQ(store(*back), written);
  EXPECT_EQ(back->cutOption2, -1);
  EXPECT_EQ(back->cutOption, 0);
  EXPECT_EQ(back->cutValue2, 0.75);
  EXPECT_EQ(back->solidColor, 0x00FF00u);
  EXPECT_EQ(back->box[5], 2.5);
  EXPECT_EQ(back->spacing, 0.125);
  EXPECT_EQ(back->displayOption, 11);
  EXPECT_EQ(back->rangeMax, 9.0);
  EXPECT_EQ(back->viewOrientation[5], 6.5);
  EXPECT_EQ(ModesOf(*back, 0), (Modes{-1, 0, -1, 0}));
  EXPECT_EQ(ModesOf(*back, 2), (Modes{0, -1, 0, 0}));
  ASSERT_EQ(back->references.GetSize(), 1);
  EXPECT_EQ(back->GetPlaneReference(0)->normal[1], 1.0);
  EXPECT_EQ(back->name, L"Cut Plot 3");
}

// Older streams: the items each version holds, in their places.
TEST_F(PlotTest, OlderCutStreamsReadTheirLayouts) {
  Cut source = MakeCut();
  source->name = L"Old cut";
  struct Case {
    // The spacing, display option and line mode moved from the cut stream into the plane part at
    // different versions. Each source writes its own number, so the loaded value tells which one
    // was read: line mode 31 is from the cut stream and 32 from the plane part.
    int32_t version;
    double spacing;         // from the cut stream below 250, else the plane part's default
    int32_t displayOption;  // from the cut stream below 227, else the plane part's
    int32_t lineMode;       // from the cut stream below 142, else the plane part's
  };
  // The first five versions each stand just below a layout change, at 140, 142, 227, 250 and 252;
  // the last is the first version with the spacing in the plane part.
  const Case cases[] = {{139, 0.5, 21, 31}, {141, 0.5, 21, 31}, {226, 0.5, 21, 32}, {249, 0.5, 22, 32},
                        {251, 0.01, 22, 32}, {252, 0.75, 22, 32}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.version);
    const int32_t v = k.version;
    RecordBytes b;
    b.i32(v);
    // Colour choice, colour, two extra options, the surface flag and six box values stand inline
    // here, before anything else of the cut plot.
    if (v < 140) b.i32(-1).i32(0x0000FF).i32(6).i32(7).i32(0).f64s(6, 1.5);
    if (v < 250) b.f64(0.5);
    b.i32(-1).i32(0);  // cutOption2, cutOption
    if (v < 227) b.i32(21).f64(-2.0).f64(2.0);
    b.f64(0.3).f64(0.6);
    if (v < 142) b.i32(31).i32s(4, 9).f64s(20, 0.25);
    if (v < 140) {
      // Two entries, each a key, a version and four modes: key 1 with all modes 1, and key 9 with
      // 0, 1, 0, 0.
      b.i32(2).i32(1).i32(302).i32s(4, 1).i32(9).i32(302).i32(0).i32(1).i32(0).i32(0);  // old list
    } else if (v < 142) {
      b.i32(v).i32(-1).i32(0x0000FF).i32(6).i32(7).i32(0).f64s(6, 1.5);  // colours, then no version
      b.i32(1).i32(1).i32(302).i32s(4, 1);
    } else {
      // From 142 on a second version number stands between the extra options and the surface flag.
      // Reading it in a 140 or 141 stream would shift everything after it.
      b.i32(v).i32(-1).i32(0x0000FF).i32(6).i32(7).i32(v).i32(0).f64s(6, 1.5);
      b.i32(1).i32(1).i32(302).i32s(4, 1);
    }
    // The numbers 32, 0.75 and 22 differ from the 31, 0.5 and 21 that the cut stream writes above.
    b.append(PlanePart(v, *source, 32, 0.75, 22).bytes);

    Cut loaded = MakeCut();
    AddMedia(*loaded, 0, {1, 1, 1, 1});  // replaced by what the stream holds
    ASSERT_TRUE(load_all(*loaded, b.bytes));
    EXPECT_EQ(loaded->useSolidColor, -1);
    EXPECT_EQ(loaded->solidColor, 0x0000FFu);
    EXPECT_EQ(loaded->extraOption1, 6);
    EXPECT_EQ(loaded->extraOption2, 7);
    EXPECT_EQ(loaded->drawSurface, 0);
    EXPECT_EQ(loaded->box[3], 1.5);
    EXPECT_EQ(loaded->cutOption2, -1);
    EXPECT_EQ(loaded->cutOption, 0);
    EXPECT_EQ(loaded->cutValue1, 0.3);
    EXPECT_EQ(loaded->cutValue2, 0.6);
    // At 251 neither part of the stream holds a spacing, so the default 0.01 has to remain.
    EXPECT_EQ(loaded->spacing, k.spacing);
    EXPECT_EQ(loaded->displayOption, k.displayOption);
    EXPECT_EQ(loaded->lineMode, k.lineMode);
    // Loading replaces the media list instead of merging into it.
    EXPECT_EQ(loaded->GetMedia(0), nullptr);
    EXPECT_EQ(ModesOf(*loaded, 1), (Modes{1, 1, 1, 1}));
    if (v < 140) {
      EXPECT_EQ(ModesOf(*loaded, 9), (Modes{0, 1, 0, 0}));  // an unknown key is carried
    }
    EXPECT_EQ(loaded->name, L"Old cut");
  }
}

TEST_F(PlotTest, ACutPlotCopyTakesThePlanePartTheGeometryAndItsFields) {
  Cut source = MakeCut();
  Fill(*source);
  Cut copy = MakeCut();
  // The source has no medium under key 1, so the assignment must remove this one.
  AddMedia(*copy, 1, {1, 0, 0, 0});
  *copy = *source;
  EXPECT_EQ(store(*copy), store(*source));
  EXPECT_EQ(copy->GetMedia(1), nullptr);
  // Media and references are duplicated, not shared: a change to or the release of one plot must
  // not reach the other.
  EXPECT_NE(copy->GetMedia(0), source->GetMedia(0));
  EXPECT_NE(copy->references[0], source->references[0]);
}

// The target already holds a reference and a medium, and both must be gone afterwards: the three
// planes and two media of the record replace them.
TEST_F(PlotTest, AStoredCutRecordConverts) {
  TCutPlotData record;
  record.name = L"Cut Plot 7";
  record.order = 7;
  record.hidden = 1;
  record.useSolidColor = 1;
  record.solidColor = 0x123456;
  record.extraOption1 = 2;
  record.extraOption2 = 3;
  record.drawSurface = 0;
  record.box[4] = -8.0;
  record.cutOption = 0;
  record.cutOption2 = 1;
  record.cutValue1 = 0.4;
  record.spacing = 0.02;
  record.lineMode = 3;
  record.screenLine[2] = 77;
  record.displayOption = 14;
  record.rangeMin = -6.0;
  record.viewScale = 5.0;
  for (int32_t kind : {0, 1, 2}) {
    TCutPlaneData plane;
    plane.refKind = kind;
    plane.displayName = L"k" + std::to_wstring(kind);
    // The kind is also kept in the origin, because the order in which the map hands out its planes
    // need not be the order of insertion. The check below reads it back to know which plane it
    // has.
    plane.origin[2] = kind;
    record.planes.SetAt(plane.displayName, plane);
  }
  TMediaData fluid;
  fluid.PlotMode[0] = 1;
  fluid.PlotMode[3] = 1;
  fluid.mediaIndex = 5;
  // Key 0 is an ordinary entry, while key 9 below is one the plot does not know; it has to be
  // carried over all the same.
  record.medias.SetAt(0, fluid);
  TMediaData unknown;
  unknown.PlotMode[2] = 1;
  record.medias.SetAt(9, unknown);

  Cut c = MakeCut();
  c->references.Add(CRefItemEx::CreateObject());
  AddMedia(*c, 1, {1, 1, 1, 1});
  c->AssignFromRecord(record);
  EXPECT_EQ(c->name, L"Cut Plot 7");
  EXPECT_EQ(c->order, 7);
  EXPECT_EQ(c->hidden, 1);
  EXPECT_EQ(c->useSolidColor, 1);
  EXPECT_EQ(c->solidColor, 0x123456u);
  EXPECT_EQ(c->extraOption2, 3);
  EXPECT_EQ(c->drawSurface, 0);
  EXPECT_EQ(c->box[4], -8.0);
  EXPECT_EQ(c->cutOption, 0);
  EXPECT_EQ(c->cutOption2, 1);
  EXPECT_EQ(c->cutValue1, 0.4);
  EXPECT_EQ(c->spacing, 0.02);
  EXPECT_EQ(c->lineMode, 3);
  EXPECT_EQ(c->screenLine[2], 77);
  EXPECT_EQ(c->displayOption, 14);
  EXPECT_EQ(c->rangeMin, -6.0);
  EXPECT_EQ(c->viewScale, 5.0);
  ASSERT_EQ(c->references.GetSize(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    const CRefItemEx* item = c->GetPlaneReference(i);
    ASSERT_NE(item, nullptr);
    const int32_t kind = static_cast<int32_t>(item->origin[2]);
    // Kind 1 becomes a planar face, while kinds 0 and 2 both become a plane, so the stored kind
    // cannot be recovered from the result.
    EXPECT_EQ(item->refType, kind == 1 ? qvRefPlanarFace : qvRefPlane) << kind;
  }
  EXPECT_EQ(c->GetMedia(1), nullptr);
  EXPECT_EQ(ModesOf(*c, 0), (Modes{1, 0, 0, 1}));
  EXPECT_EQ(ModesOf(*c, 9), (Modes{0, 0, 1, 0}));
  EXPECT_EQ(c->medias.size(), 2u);
}

// After results are loaded or unloaded the document drops the display
// data of its geometry plots; the modes stay.
TEST_F(PlotTest, TheDocumentResetsTheDisplayDataOfItsGeometryPlots) {
  doc_ = MakeDoc();
  // A plain pointer, since the feature is put into the document's map below and the test does not
  // release it.
  CQVPostCutPlot* cut = CreatePostFeature<CQVPostCutPlot>();
  AddMedia(*cut, 0, {1, 0, 1, 0});
  CMediaData* old = cut->GetMedia(0);
  // One value and a cleared rebuild mark make the medium look already drawn, so that the reset has
  // something to undo.
  old->values.Add(3);
  old->needRebuild = false;
  doc_->MapOfKind(0)->SetAt(L"c", cut);
  doc_->ResetGeometryPlotMedias();
  // Fetched again, because the reset may replace the object; the old pointer must not be used
  // after it.
  const CMediaData* fresh = cut->GetMedia(0);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->values.GetCount(), 0);
  EXPECT_TRUE(fresh->needRebuild);
  EXPECT_EQ(ModesOf(*cut, 0), (Modes{1, 0, 1, 0}));
}

}  // namespace
}  // namespace qvtest
