// The surface plot: its interfaces, the stream at 302 and below 140, the
// copy, the conversion of the stored record, and the side and plot-mode
// rules against a model view that answers from a table.
#include "post/plots/CQVPostSurfacePlot.h"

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

// The plots are reference counted, so the smart pointer gives back its reference through Release
// instead of deleting the object.
struct Releaser {
  void operator()(CQVPostPlot* p) const { p->Release(); }
};
using Surface = std::unique_ptr<CQVPostSurfacePlot, Releaser>;
Surface MakeSurface() { return Surface(CreatePostFeature<CQVPostSurfacePlot>()); }

// The media object is handed over to the plot: the helper neither deletes it nor keeps the
// pointer. Its other fields stay as the constructor left them.
void AddMedia(CQVPostGeomPlot& plot, int32_t key, Modes modes) {
  auto* media = new CMediaData();
  std::copy(modes.begin(), modes.end(), media->PlotMode);
  plot.SetMedia(key, media);
}

Modes ModesOf(const CQVPostGeomPlot& plot, int32_t key) {
  const CMediaData* m = plot.GetMedia(key);
  // A missing key gives a value that no test uses as a plot mode, so the comparison fails with a
  // readable result instead of a null access.
  if (m == nullptr) return {-9, -9, -9, -9};
  return {m->PlotMode[0], m->PlotMode[1], m->PlotMode[2], m->PlotMode[3]};
}

// The returned pointer is for looking at or changing the item; callers do not release it. The
// number 12 is what the round trip test expects to read back.
CRefItemEx* AddFace(CQVPostSurfacePlot& plot, const std::wstring& name) {
  CRefItemEx* item = CRefItemEx::CreateObject();
  item->displayName = name;
  item->refType = qvRefFace;
  item->number = 12;
  plot.AddReference(item);
  return item;
}

TEST_F(PlotTest, ANewSurfacePlotHasItsDefaultsAndItsInterfaces) {
  Surface s = MakeSurface();
  EXPECT_EQ(s->kind, 1);
  EXPECT_EQ(s->surfaceOption, 0);
  EXPECT_EQ(s->GetSide(), -1);
  IUnknown* main = s->GetMainUnknown();
  for (const IID* iid : {&IID_IUnknown, &IID_IDispatch, &IID_IQVPostRefPlot, &IID_IQVPostGeomPlot,
                         &IID_IQVPostModePlot, &IID_IQVPostSurfacePlot}) {
    void* p = nullptr;
    ASSERT_EQ(main->QueryInterface(*iid, &p), S_OK);
    // The six interface ids must give the very same pointer, so the surface interface also serves
    // as the object's COM identity.
    EXPECT_EQ(p, static_cast<void*>(s->GetSurfaceInterface()));
    // A successful QueryInterface adds a reference. The pointer returned is the same object, so
    // releasing through main balances it.
    main->Release();
  }
  void* p = nullptr;
  EXPECT_EQ(main->QueryInterface(IID_IQVPostPlanePlot, &p), E_NOINTERFACE);
  EXPECT_EQ(main->QueryInterface(IID_IQVPostCutPlot, &p), E_NOINTERFACE);
  ASSERT_EQ(main->QueryInterface(IID_IQVPostFeature, &p), S_OK);
  static_cast<IUnknown*>(p)->Release();

  IQVPostSurfacePlot* surface = s->GetSurfaceInterface();
  VARIANT_BOOL flag = 0;
  EXPECT_EQ(surface->GetSurfaceOption(nullptr), E_POINTER);
  EXPECT_EQ(surface->PutSurfaceOption(VARIANT_TRUE), S_OK);
  // VARIANT_TRUE is -1, and the field takes that number as it is, not 1.
  EXPECT_EQ(s->surfaceOption, -1);
  EXPECT_EQ(surface->GetSurfaceOption(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  AddFace(*s, L"Face<1>");
  EXPECT_EQ(&s->GetReferences(), &s->references);
  AddMedia(*s, 1, {1, 0, 0, 0});
  // The side was -1 on the empty plot. With a face reference and a media entry whose first mode is
  // on, it becomes 1.
  EXPECT_EQ(s->GetSide(), 1);
}

TEST_F(PlotTest, TheSurfaceStreamAt302RoundTripsAndBelow140ReadsTheOldLayout) {
  Surface s = MakeSurface();
  s->name = L"Surface Plot 2";
  s->surfaceOption = 5;
  s->useSolidColor = -1;
  s->solidColor = 0x010203;
  s->extraOption1 = 8;
  s->extraOption2 = 9;
  s->box[1] = 4.0;
  AddMedia(*s, 1, {-1, 0, 0, -1});
  AddFace(*s, L"Face<2>");
  std::vector<uint8_t> geometry, tail;
  {
    CArchive ar(geometry);
    // The qualified calls bypass the surface plot's own Serialize and write just the base parts,
    // so the test can place these blocks between the items that the surface plot adds itself.
    s->CQVPostColorGeomPlot::Serialize(ar);
    CArchive rest(tail);
    s->CQVPostPlot::Serialize(rest);
    s->SerializeReferences(rest);
  }
  const std::vector<uint8_t> written = store(*s);
  // The version is written twice: before surfaceOption with the geometry block, and again before
  // the tail, which holds the plot base and the references.
  EXPECT_EQ(written, RecordBytes().i32(302).i32(5).append(geometry).i32(302).append(tail).bytes);
  Surface back = MakeSurface();
  ASSERT_TRUE(load_all(*back, written));
  // Writing the loaded plot again also covers stored fields that are not checked one by one below,
  // such as extraOption1, extraOption2 and box[1].
  EXPECT_EQ(store(*back), written);
  EXPECT_EQ(back->surfaceOption, 5);
  EXPECT_EQ(back->solidColor, 0x010203u);
  EXPECT_EQ(ModesOf(*back, 1), (Modes{-1, 0, 0, -1}));
  ASSERT_EQ(back->references.GetSize(), 1);
  EXPECT_EQ(back->references[0]->number, 12);
  EXPECT_EQ(back->name, L"Surface Plot 2");

  // Below 140: colours, option, surface switch and box inline, then the
  // old media list, then a version read and ignored.
  RecordBytes old;
  // After the version come useSolidColor, solidColor, extraOption1, surfaceOption, extraOption2,
  // drawSurface and the six box values. The numbers differ, so the checks below can tell the three
  // options apart.
  old.i32(139).i32(-1).i32(0x0A0B0C).i32(3).i32(6).i32(4).i32(0).f64s(6, 2.0);
  old.i32(1).i32(0).i32(302).i32(1).i32(1).i32(0).i32(0);
  // The 77 takes the place of the second version word, and the tail is the one written at 302, so
  // the end of the old layout reads like the present one.
  old.i32(77).append(tail);
  Surface loaded = MakeSurface();
  // This entry is absent from the old stream. It must be gone after loading, which shows that the
  // media list is replaced and not merged.
  AddMedia(*loaded, 1, {1, 1, 1, 1});
  ASSERT_TRUE(load_all(*loaded, old.bytes));
  EXPECT_EQ(loaded->useSolidColor, -1);
  EXPECT_EQ(loaded->solidColor, 0x0A0B0Cu);
  EXPECT_EQ(loaded->extraOption1, 3);
  EXPECT_EQ(loaded->surfaceOption, 6);
  EXPECT_EQ(loaded->extraOption2, 4);
  EXPECT_EQ(loaded->drawSurface, 0);
  EXPECT_EQ(loaded->box[5], 2.0);
  EXPECT_EQ(loaded->GetMedia(1), nullptr);
  EXPECT_EQ(ModesOf(*loaded, 0), (Modes{1, 1, 0, 0}));
  EXPECT_EQ(loaded->references.GetSize(), 1);
  EXPECT_EQ(loaded->name, L"Surface Plot 2");
}

TEST_F(PlotTest, ASurfacePlotCopyTakesTheReferencesTheGeometryAndTheOption) {
  Surface source = MakeSurface();
  source->surfaceOption = 2;
  AddFace(*source, L"Face<3>");
  AddMedia(*source, 0, {1, 0, 0, 0});
  Surface copy = MakeSurface();
  AddFace(*copy, L"Other");
  *copy = *source;
  // Equal streams cover the stored fields, while the checks below cover what bytes cannot show:
  // the target's own reference is dropped, and the copied item is a new object, not a shared
  // pointer.
  EXPECT_EQ(store(*copy), store(*source));
  ASSERT_EQ(copy->references.GetSize(), 1);
  EXPECT_NE(copy->references[0], source->references[0]);
  EXPECT_EQ(copy->references[0]->displayName, L"Face<3>");
}

TEST_F(PlotTest, AStoredSurfaceRecordConverts) {
  TSurfPlotData record;
  record.name = L"Surface Plot 4";
  record.order = 4;
  record.hidden = 1;
  record.drawSurface = 0;
  record.useSolidColor = 1;
  record.solidColor = 0x445566;
  record.extraOption1 = 7;
  record.extraOption2 = 8;
  record.surfaceOption = 1;
  record.box[0] = -3.0;
  // The kind is also stored as the number, so that each converted item can later be traced back to
  // the kind it came from.
  for (int32_t kind : {0, 1, 2, 3, 4}) {
    TCutPlaneData entry;
    entry.refKind = kind;
    entry.displayName = L"k" + std::to_wstring(kind);
    entry.number = kind;
    record.planes.SetAt(entry.displayName, entry);
  }
  TMediaData solid;
  solid.PlotMode[1] = 1;
  record.medias.SetAt(1, solid);

  Surface s = MakeSurface();
  // The plot gets a reference and a media entry under key 0 beforehand. Neither is in the record,
  // so both must disappear in the conversion.
  AddFace(*s, L"dropped");
  AddMedia(*s, 0, {1, 1, 1, 1});
  s->AssignFromRecord(record);
  EXPECT_EQ(s->name, L"Surface Plot 4");
  EXPECT_EQ(s->order, 4);
  EXPECT_EQ(s->hidden, 1);
  EXPECT_EQ(s->drawSurface, 0);
  EXPECT_EQ(s->useSolidColor, 1);
  EXPECT_EQ(s->solidColor, 0x445566u);
  EXPECT_EQ(s->extraOption1, 7);
  EXPECT_EQ(s->extraOption2, 8);
  EXPECT_EQ(s->surfaceOption, 1);
  EXPECT_EQ(s->box[0], -3.0);
  // Kinds 1, 2, 3 are a face, a host entity of type 27 and a solid body;
  // others keep the item's default (a plane).
  const int32_t expected[] = {qvRefPlane, qvRefFace, qvRefEntity27, qvRefSolidBody, qvRefPlane};
  ASSERT_EQ(s->references.GetSize(), 5);
  for (int32_t i = 0; i < 5; ++i) {
    const CRefItem* item = s->references[i];
    ASSERT_NE(s->GetPlaneReference(i), nullptr);
    // The items arrive in the order of the record's map, which need not be the order of insertion.
    // The expected type is therefore looked up by the item's number and not by i.
    EXPECT_EQ(item->refType, expected[item->number]) << item->number;
  }
  EXPECT_EQ(s->GetMedia(0), nullptr);
  // The record set just PlotMode[1] of the entry under key 1, so the other three modes show the
  // record's zero defaults.
  EXPECT_EQ(ModesOf(*s, 1), (Modes{0, 1, 0, 0}));
}

}  // namespace
}  // namespace qvtest
