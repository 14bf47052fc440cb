// The cut plot: its interfaces, the stream at 302 and in its older
// layouts (below 140 the colour fields, box and an old media list inline;
// the spacing below 250, the range below 227, the line and view below
// 142), the copy, the conversion of the stored record, and the plot-mode
// rules against a model view that answers from a table.
#include "post/plots/CQVPostCutPlot.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "post/plots/fake_model_view.h"
#include "post/plots/plot_fixture.h"
#include "post/plots/plot_records.h"
#include "post/plots/record_bytes.h"
#include "post/plots/CQVPost3DProfilePlot.h"
#include "post/plots/CQVPostSurfacePlot.h"
#include "post/register_post_typelib.h"
#include "post/render/CMediaData.h"

namespace qvtest {
namespace {

using Modes = std::array<int32_t, 4>;

struct Releaser {
  void operator()(CQVPostPlot* p) const { p->Release(); }
};
using Cut = std::unique_ptr<CQVPostCutPlot, Releaser>;
Cut MakeCut() { return Cut(CreatePostFeature<CQVPostCutPlot>()); }

void AddMedia(CQVPostGeomPlot& plot, int32_t key, Modes modes) {
  auto* media = new CMediaData();
  std::copy(modes.begin(), modes.end(), media->PlotMode);
  plot.SetMedia(key, media);
}

Modes ModesOf(const CQVPostGeomPlot& plot, int32_t key) {
  const CMediaData* m = plot.GetMedia(key);
  if (m == nullptr) return {-9, -9, -9, -9};
  return {m->PlotMode[0], m->PlotMode[1], m->PlotMode[2], m->PlotMode[3]};
}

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
  if (version >= 252) b.f64(spacing);
  if (version >= 142) b.i32s(4, 7).f64s(20, 0.5);
  if (version >= 227) b.i32(displayOption).f64(-4.0).f64(4.0);
  if (version >= 142) b.i32(302);
  std::vector<uint8_t> rest;
  CArchive ar(rest);
  source.CQVPostPlot::Serialize(ar);
  source.SerializeReferences(ar);
  return b.append(rest);
}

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
    main->Release();
  }
  void* plane = nullptr;
  ASSERT_EQ(main->QueryInterface(IID_IQVPostPlanePlot, &plane), S_OK);
  EXPECT_EQ(plane, static_cast<void*>(c->GetPlaneInterface()));
  void* primary = nullptr;
  ASSERT_EQ(main->QueryInterface(IID_IQVPostFeature, &primary), S_OK);
  EXPECT_NE(primary, static_cast<void*>(main));
  EXPECT_EQ(c->refCount, 3u);
  static_cast<IUnknown*>(primary)->Release();
  static_cast<IUnknown*>(plane)->Release();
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
  EXPECT_EQ(c->GetPlaneInterface()->SetNeedRebuild(3, VARIANT_TRUE), S_OK);
  EXPECT_TRUE(c->GetMedia(1)->needRebuild);
}

TEST_F(PlotTest, TheCutStreamAt302WritesItsFieldsThenTheGeometryAndPlaneParts) {
  Cut c = MakeCut();
  Fill(*c);
  std::vector<uint8_t> parts;
  {
    CArchive ar(parts);
    c->CQVPostColorGeomPlot::Serialize(ar);
    c->CQVPostPlanePlot::Serialize(ar);
  }
  const std::vector<uint8_t> written = store(*c);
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
    int32_t version;
    double spacing;         // from the cut stream below 250, else the plane part's default
    int32_t displayOption;  // from the cut stream below 227, else the plane part's
    int32_t lineMode;       // from the cut stream below 142, else the plane part's
  };
  const Case cases[] = {{139, 0.5, 21, 31}, {141, 0.5, 21, 31}, {226, 0.5, 21, 32}, {249, 0.5, 22, 32},
                        {251, 0.01, 22, 32}, {252, 0.75, 22, 32}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.version);
    const int32_t v = k.version;
    RecordBytes b;
    b.i32(v);
    if (v < 140) b.i32(-1).i32(0x0000FF).i32(6).i32(7).i32(0).f64s(6, 1.5);
    if (v < 250) b.f64(0.5);
    b.i32(-1).i32(0);  // cutOption2, cutOption
    if (v < 227) b.i32(21).f64(-2.0).f64(2.0);
    b.f64(0.3).f64(0.6);
    if (v < 142) b.i32(31).i32s(4, 9).f64s(20, 0.25);
    if (v < 140) {
      b.i32(2).i32(1).i32(302).i32s(4, 1).i32(9).i32(302).i32(0).i32(1).i32(0).i32(0);  // old list
    } else if (v < 142) {
      b.i32(v).i32(-1).i32(0x0000FF).i32(6).i32(7).i32(0).f64s(6, 1.5);  // colours, then no version
      b.i32(1).i32(1).i32(302).i32s(4, 1);
    } else {
      b.i32(v).i32(-1).i32(0x0000FF).i32(6).i32(7).i32(v).i32(0).f64s(6, 1.5);
      b.i32(1).i32(1).i32(302).i32s(4, 1);
    }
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
    EXPECT_EQ(loaded->spacing, k.spacing);
    EXPECT_EQ(loaded->displayOption, k.displayOption);
    EXPECT_EQ(loaded->lineMode, k.lineMode);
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
  AddMedia(*copy, 1, {1, 0, 0, 0});
  *copy = *source;
  EXPECT_EQ(store(*copy), store(*source));
  EXPECT_EQ(copy->GetMedia(1), nullptr);
  EXPECT_NE(copy->GetMedia(0), source->GetMedia(0));
  EXPECT_NE(copy->references[0], source->references[0]);
}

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
    plane.origin[2] = kind;
    record.planes.SetAt(plane.displayName, plane);
  }
  TMediaData fluid;
  fluid.PlotMode[0] = 1;
  fluid.PlotMode[3] = 1;
  fluid.mediaIndex = 5;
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
    EXPECT_EQ(item->refType, kind == 1 ? qvRefPlanarFace : qvRefPlane) << kind;
  }
  EXPECT_EQ(c->GetMedia(1), nullptr);
  EXPECT_EQ(ModesOf(*c, 0), (Modes{1, 0, 0, 1}));
  EXPECT_EQ(ModesOf(*c, 9), (Modes{0, 0, 1, 0}));
  EXPECT_EQ(c->medias.size(), 2u);
}

// The main interfaces' methods by name, through the post type library:
// each name gets its slot number, and a call reaches the method.
TEST_F(PlotTest, TheThreeMainInterfacesDispatchByTheirSlotNumbers) {
  ASSERT_EQ(S_OK, qv::test::RegisterPostTypeLib());
  Cut cut = MakeCut();
  CQVPostSurfacePlot* surface = CreatePostFeature<CQVPostSurfacePlot>();
  CQVPost3DProfilePlot* profile = CreatePostFeature<CQVPost3DProfilePlot>();
  const struct {
    IDispatch* object;
    std::vector<std::pair<std::u16string, DISPID>> names;
  } cases[] = {
      {cut->GetCutInterface(),
       {{u"GetName", 8}, {u"GetReferenceByName", 29}, {u"GetDrawSurface", 38}, {u"DumpMedias", 47},
        {u"GetUpdateModeAllowance", 48}, {u"PutPlotMode", 50}, {u"GetUseSolidColor", 51}, {u"GetViewSwitchB", 60},
        {u"GetDisplayOption", 61}, {u"PutCutOption2", 66}, {u"SetRange", 69}, {u"ReapplyPlotMode", 70}}},
      {surface->GetSurfaceInterface(),
       {{u"PutPlotMode", 50}, {u"PutExtraOption2", 58}, {u"GetSurfaceOption", 61}, {u"PutSurfaceOption", 62}}},
      {profile->GetProfileInterface(),
       {{u"SetNeedRebuild", 46}, {u"GetPlotMode", 49}, {u"GetProfileColour", 51}, {u"GetViewDisplaySwitch", 53},
        {u"BackupReference", 56}, {u"SetRange", 58}}},
  };
  for (const auto& c : cases) {
    for (const auto& [text, expected] : c.names) {
      std::u16string name = text;
      LPOLESTR names[] = {name.data()};
      DISPID id = -1;
      EXPECT_EQ(S_OK, c.object->GetIDsOfNames(IID_IUnknown, names, 1, 0, &id)) << expected;
      EXPECT_EQ(id, expected);
    }
  }
  // PutPlotMode with its five arguments, the last first; without a model
  // view nothing is allowed and nothing is made.
  VARIANT args[5];
  for (VARIANT& a : args) {
    VariantInit(&a);
    a.vt = VT_BOOL;
    a.boolVal = VARIANT_TRUE;
  }
  args[0].vt = VT_I4;
  args[0].lVal = 3;
  DISPPARAMS five{args, nullptr, 5, 0};
  EXPECT_EQ(S_OK, cut->GetCutInterface()->Invoke(50, IID_IUnknown, 0, DISPATCH_METHOD, &five, nullptr, nullptr,
                                                 nullptr));
  EXPECT_TRUE(cut->medias.empty());
  VARIANT one;
  VariantInit(&one);
  one.vt = VT_I4;
  one.lVal = 0x00FF00;
  DISPPARAMS colour{&one, nullptr, 1, 0};
  EXPECT_EQ(S_OK, profile->GetProfileInterface()->Invoke(52, IID_IUnknown, 0, DISPATCH_METHOD, &colour, nullptr,
                                                         nullptr, nullptr));
  EXPECT_EQ(profile->profileColour, 0x00FF00u);
  surface->Release();
  profile->Release();
}

// After results are loaded or unloaded the document drops the display
// data of its geometry plots; the modes stay.
TEST_F(PlotTest, TheDocumentResetsTheDisplayDataOfItsGeometryPlots) {
  doc_ = MakeDoc();
  CQVPostCutPlot* cut = CreatePostFeature<CQVPostCutPlot>();
  AddMedia(*cut, 0, {1, 0, 1, 0});
  CMediaData* old = cut->GetMedia(0);
  old->values.Add(3);
  old->needRebuild = false;
  doc_->MapOfKind(0)->SetAt(L"c", cut);
  doc_->ResetGeometryPlotMedias();
  const CMediaData* fresh = cut->GetMedia(0);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->values.GetCount(), 0);
  EXPECT_TRUE(fresh->needRebuild);
  EXPECT_EQ(ModesOf(*cut, 0), (Modes{1, 0, 1, 0}));
}

// ------------------------------------------------------ the plot-mode rules

// A cut plot in a document with a project (both region queries answer
// true) and a model view that answers from a results table.
class CutModes : public PlotTest {
 protected:
  void SetUp() override {
    PlotTest::SetUp();
    doc_ = MakeDocInFolder();
    view_ = FakeModelView::AddTo(doc_);
    cut_->SetDoc(doc_);
  }
  void TearDown() override {
    cut_->SetDoc(nullptr);
    cut_.reset();
    PlotTest::TearDown();
  }
  // Method 48's five answers, 7 where nothing was written.
  std::array<VARIANT_BOOL, 5> Allowance() {
    std::array<VARIANT_BOOL, 5> out = {7, 7, 7, 7, 7};
    EXPECT_EQ(cut_->GetUpdateModeAllowance(&out[0], &out[1], &out[2], &out[3], &out[4]), S_OK);
    return out;
  }
  struct SModes {
    std::array<VARIANT_BOOL, 4> modes;
    LONG meshRegions;
  };
  SModes PlotMode() {
    SModes m{{7, 7, 7, 7}, 99};
    EXPECT_EQ(cut_->GetPlotMode(&m.modes[0], &m.modes[1], &m.modes[2], &m.modes[3], &m.meshRegions), S_OK);
    return m;
  }

  FakeModelView* view_ = nullptr;
  Cut cut_ = MakeCut();
};

constexpr VARIANT_BOOL T = VARIANT_TRUE, F = VARIANT_FALSE, U = 7;  // U: not written

struct SAllowanceCase {
  const char* what;
  SFakeResults results;
  int32_t interpolateResults;
  std::array<VARIANT_BOOL, 5> expected;  // contours, isolines, vectors, mesh, meshByRegion
};

TEST_F(CutModes, TheAllowanceFollowsTheResultsTheAttributesAndTheSettings) {
  const SAllowanceCase cases[] = {
      {"fluid only", {}, 1, {T, T, T, F, U}},
      {"fluid only, advanced mesh", {false, false, {2}, {2}, {2}, true}, 1, {T, T, T, T, F}},
      {"with solids, advanced mesh", {true, false, {1, 2}, {1, 2}, {1, 2}, true}, 1, {T, T, T, T, T}},
      {"with porous, advanced mesh", {false, true, {2}, {2}, {2}, true}, 1, {T, T, T, T, F}},
      {"solid-only parameters without solids", {false, false, {1}, {1}, {1}, false}, 1, {F, F, F, F, U}},
      {"contours with attribute 3", {false, false, {2, 3}, {2}, {2}, false}, 1, {F, T, T, F, U}},
      {"contours with attribute 22", {false, false, {2, 22}, {2}, {2}, false}, 1, {F, F, T, F, U}},
      {"isolines with attribute 3", {false, false, {2}, {2, 3}, {2}, false}, 1, {T, F, T, F, U}},
      {"results not interpolated", {}, 0, {T, F, T, F, U}},
  };
  for (const SAllowanceCase& c : cases) {
    SCOPED_TRACE(c.what);
    view_->results = c.results;
    cut_->interpolateResults = c.interpolateResults;
    AddMedia(*cut_, 0, {-1, -1, -1, -1});
    EXPECT_EQ(Allowance(), c.expected);
    // What is no longer allowed is cleared in the fluid's record.
    const Modes expected = {c.expected[0] == T ? -1 : 0, c.expected[1] == T ? -1 : 0, c.expected[2] == T ? -1 : 0,
                            c.expected[3] == T ? -1 : 0};
    EXPECT_EQ(ModesOf(*cut_, 0), expected);
  }
}

// The view's settings tie isolines to the contours parameter and colour
// vectors by it: then that parameter's attribute 3 rules them out too.
TEST_F(CutModes, TheViewsSwitchesMakeIsolinesAndVectorsFollowTheContoursParameter) {
  view_->results = {false, false, {2}, {}, {2}, false};
  EXPECT_EQ(Allowance(), (std::array<VARIANT_BOOL, 5>{T, F, T, F, U}));
  view_->Settings().isolinesFlag = -1;
  EXPECT_EQ(Allowance(), (std::array<VARIANT_BOOL, 5>{T, T, T, F, U}));
  view_->results.contours = {2, 3};
  EXPECT_EQ(Allowance(), (std::array<VARIANT_BOOL, 5>{F, F, T, F, U}));
  view_->Settings().vectorsFlag = -1;
  EXPECT_EQ(Allowance(), (std::array<VARIANT_BOOL, 5>{F, F, F, F, U}));
}

TEST_F(CutModes, TheRegionAllowanceTakesRegionCodesAndAppliesOnlyWhenAsked) {
  view_->results = {true, true, {1, 2}, {1, 2}, {1, 2}, false};
  int32_t allowed[4] = {5, 5, 5, 5};
  EXPECT_EQ(cut_->GetUpdateModeAllowance(3, allowed, TRUE), FALSE);  // not a region code
  EXPECT_EQ((Modes{allowed[0], allowed[1], allowed[2], allowed[3]}), (Modes{5, 5, 5, 5}));
  AddMedia(*cut_, 2, {1, 0, 0, 1});
  EXPECT_EQ(cut_->GetUpdateModeAllowance(17, allowed, FALSE), FALSE);
  EXPECT_EQ((Modes{allowed[0], allowed[1], allowed[2], allowed[3]}), (Modes{1, 1, 1, 0}));
  EXPECT_EQ(ModesOf(*cut_, 2), (Modes{1, 0, 0, 1}));  // not applied
  EXPECT_EQ(cut_->GetUpdateModeAllowance(17, allowed, TRUE), TRUE);
  EXPECT_EQ(ModesOf(*cut_, 2), (Modes{1, 0, 0, 0}));
  EXPECT_EQ(cut_->GetUpdateModeAllowance(2, allowed, TRUE), FALSE);  // no solid record
}

// PutPlotMode, then what GetPlotMode reports and which records exist.
struct SPutCase {
  const char* what;
  SFakeResults results;
  std::array<VARIANT_BOOL, 4> put;
  LONG meshRegions;
  std::array<VARIANT_BOOL, 4> got;
  LONG gotRegions;  // 99: not written
  std::array<Modes, 3> records;  // by key; -9: no record
};

TEST_F(CutModes, PutPlotModeStoresWhatEachRegionAllowsAndGetPlotModeReportsIt) {
  constexpr Modes kNone = {-9, -9, -9, -9};
  const SPutCase cases[] = {
      {"mesh asked without advanced mesh settings", {true, true, {1, 2}, {1, 2}, {1, 2}, false}, {T, F, F, T}, 3,
       {T, F, F, F}, 99, {Modes{-1, 0, 0, 0}, Modes{-1, 0, 0, 0}, Modes{-1, 0, 0, 0}}},
      {"porous mesh in the fluid bit", {true, true, {1, 2}, {1, 2}, {1, 2}, true}, {F, F, F, T}, 3, {F, F, F, T}, 3,
       {Modes{0, 0, 0, -1}, Modes{0, 0, 0, -1}, Modes{0, 0, 0, -1}}},
      {"solid mesh only keeps the porous mesh off", {true, true, {1, 2}, {1, 2}, {1, 2}, true}, {T, F, F, T}, 2,
       {T, F, F, T}, 2, {Modes{-1, 0, 0, 0}, Modes{-1, 0, 0, -1}, Modes{-1, 0, 0, 0}}},
      {"fluid mesh only", {true, false, {1, 2}, {1, 2}, {1, 2}, true}, {F, F, F, T}, 1, {F, F, F, T}, 1,
       {Modes{0, 0, 0, -1}, kNone, kNone}},
      {"without solids the mesh is not chosen by region", {false, true, {2}, {2}, {2}, true}, {F, F, F, T}, 2,
       {F, F, F, T}, 99, {Modes{0, 0, 0, -1}, kNone, Modes{0, 0, 0, -1}}},
      {"a solid-only parameter", {true, false, {1}, {1}, {1}, false}, {T, T, T, F}, 3, {T, T, T, F}, 99,
       {kNone, Modes{-1, -1, -1, 0}, kNone}},
      {"all modes off makes no record", {true, true, {1, 2}, {1, 2}, {1, 2}, true}, {F, F, F, F}, 3, {F, F, F, F}, 0,
       {kNone, kNone, kNone}},
  };
  for (const SPutCase& c : cases) {
    SCOPED_TRACE(c.what);
    cut_->RemoveAllMedias();
    view_->results = c.results;
    EXPECT_EQ(cut_->PutPlotMode(c.put[0], c.put[1], c.put[2], c.put[3], c.meshRegions), S_OK);
    for (int32_t key = 0; key < 3; ++key) EXPECT_EQ(ModesOf(*cut_, key), c.records[key]) << key;
    const SModes got = PlotMode();
    EXPECT_EQ(got.modes, c.got);
    EXPECT_EQ(got.meshRegions, c.gotRegions);
  }
}

TEST_F(CutModes, GetPlotModeClearsWhatIsNoLongerAllowedBeforeItReports) {
  view_->results = {true, false, {1, 2}, {1, 2}, {1, 2}, true};
  ASSERT_EQ(cut_->PutPlotMode(T, T, F, T, 3), S_OK);
  EXPECT_EQ(ModesOf(*cut_, 1), (Modes{-1, -1, 0, -1}));
  view_->results = {false, false, {2}, {2}, {2}, false};  // reloaded without solids and advanced mesh
  const SModes got = PlotMode();
  EXPECT_EQ(got.modes, (std::array<VARIANT_BOOL, 4>{T, T, F, F}));
  EXPECT_EQ(ModesOf(*cut_, 0), (Modes{-1, -1, 0, 0}));
  EXPECT_EQ(ModesOf(*cut_, 1), (Modes{0, 0, 0, 0}));
  int32_t effective[4] = {};
  cut_->GetEffectivePlotModes(effective);
  EXPECT_EQ((Modes{effective[0], effective[1], effective[2], effective[3]}), (Modes{1, 1, 0, 0}));
}

// The mesh keeps the regions GetPlotMode reports it in.
TEST_F(CutModes, ReapplyGivesEveryAllowedRegionTheUnionOfTheModes) {
  view_->results = {true, true, {1, 2}, {1, 2}, {1, 2}, true};
  AddMedia(*cut_, 0, {-1, 0, 0, 0});
  AddMedia(*cut_, 1, {0, 0, -1, -1});
  EXPECT_EQ(cut_->ReapplyPlotMode(), S_OK);
  EXPECT_EQ(ModesOf(*cut_, 0), (Modes{-1, 0, -1, 0}));
  EXPECT_EQ(ModesOf(*cut_, 1), (Modes{-1, 0, -1, -1}));
  EXPECT_EQ(ModesOf(*cut_, 2), (Modes{-1, 0, -1, 0}));
  view_->results.solids = false;  // without solids the mesh is not by region: every region gets it
  EXPECT_EQ(cut_->ReapplyPlotMode(), S_OK);
  EXPECT_EQ(ModesOf(*cut_, 0), (Modes{-1, 0, -1, -1}));
  EXPECT_EQ(ModesOf(*cut_, 1), (Modes{0, 0, 0, 0}));
  EXPECT_EQ(ModesOf(*cut_, 2), (Modes{-1, 0, -1, -1}));
}

TEST_F(CutModes, AViewThatHasGoneIsReportedAndAllowsNothing) {
  view_->results = {true, false, {1, 2}, {1, 2}, {1, 2}, true};
  AddMedia(*cut_, 0, {-1, 0, 0, -1});
  setenv("QVPOSTJOURNAL", folder_.c_str(), 1);
  FakeModelView::RemoveFrom(doc_);
  std::array<VARIANT_BOOL, 5> out = {7, 7, 7, 7, 7};
  EXPECT_EQ(cut_->GetUpdateModeAllowance(&out[0], &out[1], &out[2], &out[3], &out[4]), S_FALSE);
  EXPECT_EQ(out, (std::array<VARIANT_BOOL, 5>{7, 7, 7, 7, 7}));
  SModes got{{7, 7, 7, 7}, 99};
  EXPECT_EQ(cut_->GetPlotMode(&got.modes[0], &got.modes[1], &got.modes[2], &got.modes[3], &got.meshRegions),
            S_FALSE);
  EXPECT_EQ(got.modes, (std::array<VARIANT_BOOL, 4>{F, F, F, F}));
  EXPECT_EQ(got.meshRegions, 99);
  EXPECT_EQ(ModesOf(*cut_, 0), (Modes{-1, 0, 0, -1}));  // neither changed anything
  EXPECT_EQ(cut_->GetModelView(), nullptr);
  EXPECT_EQ(Read("global_qvpost.txt"),
            "ERROR in CQVPostCutPlot::GetUpdateModeAllowance\n"
            "ERROR in CQVPostCutPlot::GetPlotMode\n"
            "ERROR in CQVPostCutPlot::GetModelView\n");
}

}  // namespace
}  // namespace qvtest
