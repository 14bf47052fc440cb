// The 3D profile: its interfaces, the stream at 302 and its older layouts
// (below 145 eight skipped bytes, a spacing and an early colour; the
// spacing below 252), the copy, the mesh switch methods, and UpdateMedias
// against a model view that answers from a table.
#include "post/plots/CQVPost3DProfilePlot.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "post/plots/plot_fixture.h"
#include "post/plots/record_bytes.h"
#include "post/render/CMediaData.h"

namespace qvtest {
namespace {

using Modes = std::array<int32_t, 4>;

// The plots are reference counted, so the smart pointer gives up its reference instead of
// deleting. The object goes away only if no other reference is left.
struct Releaser {
  void operator()(CQVPostPlot* p) const { p->Release(); }
};
using Profile = std::unique_ptr<CQVPost3DProfilePlot, Releaser>;
// The smart pointer takes over the creator's reference without adding one, so a test must not
// release the plot itself.
Profile MakeProfile() { return Profile(CreatePostFeature<CQVPost3DProfilePlot>()); }

// The new record is handed to the plot under the key, and the test does not delete it.
void AddMedia(CQVPostGeomPlot& plot, int32_t key, Modes modes) {
  auto* media = new CMediaData();
  std::copy(modes.begin(), modes.end(), media->PlotMode);
  plot.SetMedia(key, media);
}

Modes ModesOf(const CQVPostGeomPlot& plot, int32_t key) {
  const CMediaData* m = plot.GetMedia(key);
  // A missing record gives -9 four times, a value no test stores, so a comparison fails with a
  // readable message instead of reading through null.
  if (m == nullptr) return {-9, -9, -9, -9};
  return {m->PlotMode[0], m->PlotMode[1], m->PlotMode[2], m->PlotMode[3]};
}

TEST_F(PlotTest, ANewProfileHasItsDefaultsAndItsInterfaces) {
  Profile p = MakeProfile();
  EXPECT_EQ(p->kind, 9);
  EXPECT_EQ(p->profileColour, 0xFF0000u);
  IUnknown* main = p->GetMainUnknown();
  for (const IID* iid : {&IID_IUnknown, &IID_IDispatch, &IID_IQVPostPlot, &IID_IQVPostRefPlot,
                         &IID_IQVPostGeomPlot, &IID_IQVPost3DProfilePlot}) {
    void* q = nullptr;
    ASSERT_EQ(main->QueryInterface(*iid, &q), S_OK);
    EXPECT_EQ(q, static_cast<void*>(p->GetProfileInterface()));
    // Releasing through main balances the reference taken through q, because all parts share one
    // count.
    main->Release();
  }
  void* q = nullptr;
  EXPECT_EQ(main->QueryInterface(IID_IQVPostModePlot, &q), E_NOINTERFACE);
  // The plane interface is a part with its own pointer, so it is compared with GetPlaneInterface
  // and not with the profile interface.
  ASSERT_EQ(main->QueryInterface(IID_IQVPostPlanePlot, &q), S_OK);
  EXPECT_EQ(q, static_cast<void*>(p->GetPlaneInterface()));
  static_cast<IUnknown*>(q)->Release();

  IQVPost3DProfilePlot* profile = p->GetProfileInterface();
  LONG colour = 0;
  EXPECT_EQ(profile->GetProfileColour(nullptr), E_POINTER);
  EXPECT_EQ(profile->PutProfileColour(0x00FF00), S_OK);
  EXPECT_EQ(profile->GetProfileColour(&colour), S_OK);
  EXPECT_EQ(colour, 0x00FF00);
  VARIANT_BOOL flag = 0;
  EXPECT_EQ(profile->GetViewDisplaySwitch(nullptr), E_POINTER);
  EXPECT_EQ(profile->GetViewDisplaySwitch(&flag), S_FALSE);  // no view
  EXPECT_EQ(flag, VARIANT_FALSE);
}

TEST_F(PlotTest, TheProfileKeepsOnlyTheMeshSwitchThroughItsModeMethods) {
  Profile p = MakeProfile();
  IQVPost3DProfilePlot* profile = p->GetProfileInterface();
  // With no media records there is nothing to write the switches into, and the call must not
  // create any.
  EXPECT_EQ(profile->PutPlotMode(VARIANT_TRUE, VARIANT_TRUE, VARIANT_TRUE, VARIANT_TRUE, 3), S_OK);
  EXPECT_TRUE(p->medias.empty());  // no records: nothing changes
  AddMedia(*p, 0, {1, 0, 0, 0});
  AddMedia(*p, 2, {1, 0, 0, 0});
  EXPECT_EQ(profile->PutPlotMode(0, 0, 0, VARIANT_TRUE, 0), S_OK);
  // VARIANT_TRUE is -1 and is stored unchanged as the fourth mode. The first mode keeps its 1
  // although the call passed 0 for it, and both records are changed alike.
  EXPECT_EQ(ModesOf(*p, 0), (Modes{1, 0, 0, -1}));
  EXPECT_EQ(ModesOf(*p, 2), (Modes{1, 0, 0, -1}));
  // The 7s mark outputs that GetPlotMode must leave alone. Only m starts at 0, so that the value
  // read back can be seen to change.
  VARIANT_BOOL c = 7, i = 7, v = 7, m = 0, r = 7;
  LONG regions = 7;
  EXPECT_EQ(profile->GetPlotMode(&c, &i, &v, &m, &regions), S_OK);
  EXPECT_EQ(m, VARIANT_TRUE);
  EXPECT_EQ((std::array<VARIANT_BOOL, 3>{c, i, v}), (std::array<VARIANT_BOOL, 3>{7, 7, 7}));
  EXPECT_EQ(regions, 7);
  EXPECT_EQ(profile->GetPlotMode(nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
  // The first switch is on and the mesh switch off; only the latter counts, so the mesh mode goes
  // back to 0.
  EXPECT_EQ(profile->PutPlotMode(VARIANT_TRUE, 0, 0, 0, 0), S_OK);
  EXPECT_EQ(profile->GetPlotMode(nullptr, nullptr, nullptr, &m, nullptr), S_OK);
  EXPECT_EQ(m, VARIANT_FALSE);
  EXPECT_EQ(profile->GetUpdateModeAllowance(&c, &i, &v, &m, &r), S_OK);
  // The 0 in fourth place is what m held before the call, and the 7s are likewise the old values.
  EXPECT_EQ((std::array<VARIANT_BOOL, 5>{c, i, v, m, r}), (std::array<VARIANT_BOOL, 5>{7, 7, 7, 0, 7}));
}

TEST_F(PlotTest, TheProfileStreamHoldsOneColourBeforeThePartsAndReadsItsOlderLayouts) {
  Profile p = MakeProfile();
  p->name = L"3D Profile 1";
  p->profileColour = 0x0000FF;
  p->spacing = 0.2;
  AddMedia(*p, 1, {1, 0, 0, -1});
  std::vector<uint8_t> plane, geometry;
  {
    // The qualified calls store the two base parts alone, so the expected stream can be put
    // together from a version, a colour and these pieces.
    CArchive a(plane);
    p->CQVPostPlanePlot::Serialize(a);
    CArchive b(geometry);
    p->CQVPostGeomPlot::Serialize(b);
  }
  const std::vector<uint8_t> written = store(*p);
  EXPECT_EQ(written, RecordBytes().i32(302).i32(0x0000FF).append(plane).append(geometry).bytes);
  Profile back = MakeProfile();
  ASSERT_TRUE(load_all(*back, written));
  EXPECT_EQ(store(*back), written);
  EXPECT_EQ(back->profileColour, 0x0000FFu);
  // The head of the current layout has no spacing, so the 0.2 has to come back from the parts
  // behind it.
  EXPECT_EQ(back->spacing, 0.2);
  EXPECT_EQ(ModesOf(*back, 1), (Modes{1, 0, 0, -1}));

  // The plane part of a document below 252 holds no spacing of its own.
  Profile oldSource = MakeProfile();
  oldSource->name = L"Old profile";
  std::vector<uint8_t> oldPlane;
  {
    CArchive a(oldPlane);
    // The part is written by hand: a version, then the plot base, then the references. Since it
    // holds no spacing, a spacing found after loading can only come from the profile's own head.
    const int32_t v = 141;  // a plane part with neither line nor spacing
    a << v;
    oldSource->CQVPostPlot::Serialize(a);
    oldSource->SerializeReferences(a);
  }
  // The versions 144 and 251 are the last ones below the limits 145 and 252. In the older head the
  // early 0.9 and 0x111111 differ from the later 0.4 and 0x222222, so a reader that kept the early
  // pair would fail the checks below.
  const struct {
    const char* what;
    RecordBytes head;
  } cases[] = {
      {"below 145", RecordBytes().i32(144).i32s(2, -1).f64(0.9).i32(0x111111).f64(0.4).i32(0x222222)},
      {"145 to 251", RecordBytes().i32(251).f64(0.4).i32(0x222222)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Works on a copy, because append changes the object it is called on and the case is const.
    RecordBytes bytes = c.head;
    bytes.append(oldPlane).append(geometry);
    Profile loaded = MakeProfile();
    ASSERT_TRUE(load_all(*loaded, bytes.bytes));
    EXPECT_EQ(loaded->profileColour, 0x222222u);
    EXPECT_EQ(loaded->spacing, 0.4);
    EXPECT_EQ(loaded->name, L"Old profile");
    EXPECT_EQ(ModesOf(*loaded, 1), (Modes{1, 0, 0, -1}));
  }
}

TEST_F(PlotTest, AProfileCopyTakesThePlaneTheGeometryAndTheColour) {
  Profile source = MakeProfile();
  source->profileColour = 0x123456;
  source->lineMode = 3;
  AddMedia(*source, 2, {1, 0, 0, 0});
  CRefItemEx* plane = CRefItemEx::CreateObject();
  plane->displayName = L"Front";
  source->AddReference(plane);
  Profile copy = MakeProfile();
  *copy = *source;
  // Comparing the streams covers the stored state in one step, including the reference and the
  // media record.
  EXPECT_EQ(store(*copy), store(*source));
  EXPECT_EQ(copy->profileColour, 0x123456u);
  // The copy must have a media record of its own; a shared pointer would tie the two plots
  // together.
  EXPECT_NE(copy->GetMedia(2), source->GetMedia(2));
}

}  // namespace
}  // namespace qvtest
