/*
 * Checks a plane plot from its default settings through its reference list, its current and older
 * streams, copying and backup, to the plane made from a line drawn in the window. Most tests use
 * CTestPlanePlot, which joins the plane and geometry parts and notes the list's size at each
 * reported change, so they can check the steps taken as well as the final list. The drawing tests
 * follow the order of the work: WindowPoints turns a stored line into two window points, Build
 * makes a plane from their model points, and MeetsBox tells whether the plane cuts the model's
 * box. Align goes the other way and moves a stored line onto a projected origin. The document
 * tests then cover adopting such a plane and what happens when no model view is listed.
 */
#include "post/plots/CQVPostPlanePlot.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/com/safearray.h"
#include "platform/framework/archive.h"
#include "post/document/cdoc.h"
#include "post/document/doc_fixture.h"
#include "post/plots/CQVExportOptions.h"
#include "post/plots/CQVPostGeomPlot.h"
#include "post/plots/record_bytes.h"
#include "post/render/CMediaData.h"
#include "post/register_post_typelib.h"
#include "post/render/ModelView.h"
#include "postapi/IQVPostRefPlot.h"
#include "postapi/IQVVariantArray.h"

using qvtest::RecordBytes;

namespace {

// A plane plot as the cut plot and the 3D profile are made: the plane
// plot, then the geometry part, which answers the model view and the
// rebuild marks. It notes the list's size at each change.
class CTestPlanePlot : public CQVPostPlanePlot, public CQVPostColorGeomPlot, public CPostDispatch<IQVPostRefPlot> {
 public:
  using MainInterface = IQVPostRefPlot;
  // The plane interface is an IDispatch as well, so the table has to settle which part answers a
  // plain request for IDispatch: the main one. A caller who wants the plane methods asks for
  // IID_IQVPostPlanePlot.
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IQVPostRefPlot, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
      {&IID_IQVPostPlot, PostPart::Main},
      {&IID_IQVPostFeature, PostPart::Primary},
      {&IID_IQVPostPlanePlot, PostPart::Plane},
  };

  QV_POST_PLOT_LEVEL_A
  QV_POST_REF_PLOT_LEVEL_B

  CTestPlanePlot& operator=(const CTestPlanePlot& source) {
    // Each part copies its own fields. `sizes` is left out, so a copy keeps its own record of
    // changes.
    CQVPostPlanePlot::operator=(source);
    CQVPostColorGeomPlot::operator=(source);
    return *this;
  }
  // The plane part comes first in the stream and the geometry part second. Loading runs through
  // the same two calls, so changing their order would make stored streams unreadable.
  void Serialize(CArchive& ar) override {
    CQVPostPlanePlot::Serialize(ar);
    CQVPostColorGeomPlot::Serialize(ar);
  }
  void SetDoc(CDoc* doc) override {
    CQVPostPlot::SetDoc(doc);
    CQVPostColorGeomPlot::SetDoc(doc);
  }
  // The name passed here turns up in the journal when no view is found; the last test looks for
  // it.
  CModelView* GetModelView() override { return ListedModelView(document, "CTestPlanePlot"); }
  // Sends the call to the geometry part, which holds the rebuild marks. A call through the plane
  // interface ends up here too, as the dispatch test shows with region 4.
  HRESULT SetNeedRebuild(LONG region, VARIANT_BOOL rebuild) override {
    return CQVPostColorGeomPlot::SetNeedRebuild(region, rebuild);
  }
  // Called by the plot's own list operations once the list has changed. A direct references.Add,
  // as in AddPlane, does not come through here, so setting up a test leaves `sizes` empty.
  void OnReferencesChanged() override {
    sizes.push_back(references.GetSize());
    MarkAllForRebuild();
  }

  std::vector<int32_t> sizes;  // the list's size at each change
};

// Holds a plot for one test and releases it through its main unknown. The destructor also runs
// when a failed ASSERT leaves the test early.
struct Plot {
  CTestPlanePlot* plot = CreatePostFeature<CTestPlanePlot>();
  ~Plot() { plot->GetMainUnknown()->Release(); }
  CTestPlanePlot* operator->() const { return plot; }
};

// The plane faces +z and has scale 2.0. That differs from the 1.0 of an item stored without a
// scale of its own, so the stream and copy tests can see whether the scale came across. The list
// takes the item over; the returned pointer is only for looking at or editing it.
CRefItemEx* AddPlane(CTestPlanePlot& plot, const std::wstring& name, double originX = 0.0) {
  CRefItemEx* item = CRefItemEx::CreateObject();
  item->displayName = name;
  item->entityKey = L"key-" + name;
  item->refType = qvRefPlane;
  item->origin[0] = originX;
  item->normal[2] = 1.0;
  item->scale = 2.0;
  plot.references.Add(item);
  return item;
}

// Gives the names in list order, so one comparison checks the content, the count and the order.
std::vector<std::wstring> NamesOf(const CQVPostRefPlot& plot) {
  std::vector<std::wstring> names;
  for (int32_t i = 0; i < plot.references.GetSize(); ++i) names.push_back(plot.references[i]->displayName);
  return names;
}

CMediaData* AddCleanMedia(CQVPostGeomPlot& plot, int32_t key) {
  auto* media = new CMediaData();
  // The mark is cleared so that finding it set later proves a rebuild was asked for.
  media->needRebuild = false;
  plot.SetMedia(key, media);
  return media;
}

// Sets values that differ from the defaults, so a field that is not stored or copied shows up. The
// fractions are exact in binary, which lets the tests compare with EXPECT_EQ.
void FillFields(CTestPlanePlot& plot) {
  plot.name = L"Cut 1";
  plot.lineMode = 2;
  plot.spacing = 0.25;
  plot.PutScreenLine(10, 20, 30, 40);
  // Element i holds i + 0.5, for example 15.5 in element 15, so shifted or swapped elements are
  // noticed.
  for (int i = 0; i < 16; ++i) plot.viewOrientation[i] = i + 0.5;
  plot.viewScale = 3.0;
  plot.viewTranslation[1] = -7.0;
  plot.displayOption = 12;
  plot.SetRange(-1.5, 4.5);
}

// --------------------------------------------------------------- defaults

TEST(PlanePlot, ANewPlanePlotHasTheDefaultLineAndSettings) {
  Plot p;
  EXPECT_EQ(p->lineMode, 0);
  EXPECT_EQ(p->spacing, 0.01);
  EXPECT_EQ(std::vector<int32_t>(p->screenLine, p->screenLine + 4), (std::vector<int32_t>{100, 100, 200, 200}));
  EXPECT_EQ(p->displayOption, 10);
  EXPECT_EQ(p->rangeMin, 0.0);
  EXPECT_EQ(p->rangeMax, 1.0);
  EXPECT_EQ(p->viewScale, 0.0);
  EXPECT_TRUE(p->references.IsEmpty());
  EXPECT_EQ(p->savedReference, nullptr);
  // The plane interface is a part of the object.
  IQVPostPlanePlot* plane = nullptr;
  // Asks through the main unknown to show that both ways lead to the same pointer. The reference
  // gained is given back below.
  ASSERT_EQ(p->GetMainUnknown()->QueryInterface(IID_IQVPostPlanePlot, reinterpret_cast<void**>(&plane)), S_OK);
  EXPECT_EQ(plane, p->GetPlaneInterface());
  plane->Release();
}

TEST(PlanePlot, ThePlaneInterfaceAccessors) {
  Plot p;
  IQVPostPlanePlot* plane = p->GetPlaneInterface();
  EXPECT_EQ(plane->PutLineMode(3), S_OK);
  EXPECT_EQ(plane->PutSpacing(0.5), S_OK);
  EXPECT_EQ(plane->PutScreenLine(1, 2, 3, 4), S_OK);
  LONG mode = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double spacing = 0.0;
  EXPECT_EQ(plane->GetLineMode(&mode), S_OK);
  EXPECT_EQ(mode, 3);
  EXPECT_EQ(plane->GetSpacing(&spacing), S_OK);
  EXPECT_EQ(spacing, 0.5);
  EXPECT_EQ(plane->GetScreenLine(&x1, &y1, &x2, &y2), S_OK);
  EXPECT_EQ((std::vector<LONG>{x1, y1, x2, y2}), (std::vector<LONG>{1, 2, 3, 4}));
  // Any null pointer: nothing written.
  LONG untouched = 77;
  // The null comes last here and first in the next call. A method that wrote each value as it
  // checked each pointer would already have changed `untouched` here.
  EXPECT_EQ(plane->GetScreenLine(&untouched, &untouched, &untouched, nullptr), E_POINTER);
  EXPECT_EQ(plane->GetScreenLine(nullptr, &untouched, &untouched, &untouched), E_POINTER);
  EXPECT_EQ(untouched, 77);
  EXPECT_EQ(plane->GetLineMode(nullptr), E_POINTER);
  EXPECT_EQ(plane->GetSpacing(nullptr), E_POINTER);
  EXPECT_EQ(p->PutDisplayOption(4), S_OK);
  EXPECT_EQ(p->GetDisplayOption(&mode), S_OK);
  EXPECT_EQ(mode, 4);
  EXPECT_EQ(p->GetDisplayOption(nullptr), E_POINTER);
}

// ------------------------------------------------------------ the list

TEST(PlanePlot, ReferenceOperationsThroughThePlaneInterface) {
  Plot p;
  IQVPostPlanePlot* plane = p->GetPlaneInterface();
  VARIANT keys;
  VariantInit(&keys);
  // The VARIANT and `type` start with values that the methods would not give, so an unwanted write
  // would be seen.
  keys.vt = VT_I4;
  keys.lVal = 5;
  EXPECT_EQ(p->GetReferences(&keys), S_OK);  // empty: the VARIANT stays
  EXPECT_EQ(keys.vt, VT_I4);
  EXPECT_EQ(keys.lVal, 5);
  LONG type = 42;
  EXPECT_EQ(plane->GetFirstReferenceType(&type), S_FALSE);
  EXPECT_EQ(type, 42);

  AddPlane(*p.plot, L"Top");
  CRefItemEx* middle = AddPlane(*p.plot, L"Middle");
  AddPlane(*p.plot, L"Bottom");
  // The other spelling shows that names are matched without regard to case, both in finding and in
  // removing.
  qv::Bstr wanted(L"mIDDLE");
  IUnknown* found = nullptr;
  ASSERT_EQ(p->FindReference(wanted.get(), &found), S_OK);
  // What comes back is the item's plane interface, with a reference that the caller has to
  // release.
  EXPECT_EQ(found, static_cast<IUnknown*>(middle->GetPlaneInterface()));
  found->Release();

  ASSERT_EQ(p->GetReferences(&keys), S_OK);
  ASSERT_EQ(keys.vt, VT_ARRAY | VT_BSTR);
  LONG upper = -1;
  SafeArrayGetUBound(keys.parray, 1, &upper);
  EXPECT_EQ(upper, 2);
  // Frees the array together with its strings.
  VariantClear(&keys);

  VARIANT_BOOL removed = -1;
  // Indexes start at 0, so three items allow 0 to 2. The refusal still writes `removed`, which
  // started at -1.
  EXPECT_EQ(p->RemoveReference(3, &removed), S_FALSE);  // index == count
  EXPECT_EQ(removed, 0);
  EXPECT_EQ(plane->RemoveReferenceByName(wanted.get(), &removed), S_OK);
  EXPECT_EQ(removed, VARIANT_TRUE);
  EXPECT_EQ(NamesOf(*p.plot), (std::vector<std::wstring>{L"Top", L"Bottom"}));

  IDispatch* names = nullptr;
  ASSERT_EQ(plane->GetReferenceNames(&names), S_OK);
  ASSERT_NE(names, nullptr);
  // The cast adds no reference, so the single Release on `names` below is enough.
  auto* list = static_cast<IQVVariantArray*>(names);
  LONG count = 0;
  EXPECT_EQ(list->get_Count(&count), S_OK);
  EXPECT_EQ(count, 2);
  names->Release();

  EXPECT_EQ(plane->GetReferenceCount(&count), S_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(plane->GetFirstReferenceType(&type), S_OK);
  EXPECT_EQ(type, qvRefPlane);
  EXPECT_EQ(plane->ClearReferences(), S_OK);
  EXPECT_TRUE(p->references.IsEmpty());
  // Two entries only: removing Middle left 2 and clearing left 0. The three direct additions and
  // the refused removal reported nothing.
  EXPECT_EQ(p->sizes, (std::vector<int32_t>{2, 0}));
  EXPECT_EQ(plane->ClearReferences(), S_OK);  // nothing to clear: no change reported
  EXPECT_EQ(p->sizes.size(), 2u);
}

TEST(PlanePlot, TheListStoresPlanesAndAlwaysLoadsPlaneItems) {
  Plot source;
  CRefItemEx* first = AddPlane(*source.plot, L"A", 0.75);
  // This is a CRefItem, not a CRefItemEx, so it has no plane data of its own. After loading it
  // must still come back as a plane item, with scale 1.0.
  CRefItem* plain = CRefItem::CreateObject();  // e.g. a face put in by a caller
  plain->displayName = L"Face";
  plain->entityKey = L"face-key";
  plain->refType = qvRefFace;
  source->references.Add(plain);
  std::vector<uint8_t> bytes;
  {
    // The archive's scope ends before the bytes are looked at, so nothing can still be waiting in
    // it.
    CArchive ar(bytes);
    source->SerializeReferences(ar);
  }
  RecordBytes head;
  // The stream begins with the count 2 and the version 302. Then comes the first item: scale 2.0,
  // normal (0, 0, 1) and 0.75 as the x of its origin.
  head.i32(2).i32(302).f64(first->scale).f64s(2, 0.0).f64(1.0).f64(0.75);
  // Checked with ASSERT because the next line would otherwise run past the end of a shorter
  // vector.
  ASSERT_GE(bytes.size(), head.bytes.size());
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + head.bytes.size()), head.bytes);

  Plot loaded;
  AddPlane(*loaded.plot, L"Old");
  CArchive in{std::span<const uint8_t>(bytes)};
  loaded->SerializeReferences(in);
  // Zero bytes left shows that the reader took exactly what the writer put in.
  EXPECT_EQ(in.GetBytesLeft(), 0u);
  ASSERT_EQ(NamesOf(*loaded.plot), (std::vector<std::wstring>{L"A", L"Face"}));
  for (int32_t i = 0; i < 2; ++i) EXPECT_NE(loaded->GetPlaneReference(i), nullptr) << i;
  EXPECT_EQ(loaded->GetPlaneReference(0)->origin[0], 0.75);
  EXPECT_EQ(loaded->GetPlaneReference(0)->scale, 2.0);
  EXPECT_EQ(loaded->GetPlaneReference(1)->scale, 1.0);
  EXPECT_EQ(loaded->references[1]->entityKey, L"face-key");
  EXPECT_EQ(loaded->references[1]->refType, qvRefFace);
  EXPECT_EQ(loaded->sizes, (std::vector<int32_t>{0}));  // the old item went

  // A count beyond the stream fails before making items.
  RecordBytes huge;
  // The count claims 1,073,741,824 items but no item data follows.
  huge.i32(0x40000000).i32(302);
  CArchive bad{std::span<const uint8_t>(huge.bytes)};
  EXPECT_THROW(loaded->SerializeReferences(bad), CArchiveException);
  // The two items loaded earlier are gone as well: a failed load leaves an empty list, not the
  // former one.
  EXPECT_TRUE(loaded->references.IsEmpty());
}

// --------------------------------------------------------------- stream

TEST(PlanePlot, AStoredPlanePlotLoadsEveryField) {
  Plot source;
  FillFields(*source.plot);
  AddPlane(*source.plot, L"Plane1", 1.25);
  source->useSolidColor = -1;
  // The media belong to the geometry part, so getting PlotMode[3] back shows that this part is
  // streamed too.
  AddCleanMedia(*source.plot, 1)->PlotMode[3] = 1;
  const std::vector<uint8_t> bytes = qvtest::store(*source.plot);
  RecordBytes head;
  // In the current layout the version comes first, then the line mode, the spacing and the four
  // line coordinates.
  head.i32(302).i32(2).f64(0.25).i32(10).i32(20).i32(30).i32(40);
  ASSERT_GE(bytes.size(), head.bytes.size());
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + head.bytes.size()), head.bytes);

  Plot loaded;
  ASSERT_TRUE(qvtest::load_all(*loaded.plot, bytes));
  EXPECT_EQ(loaded->name, L"Cut 1");
  EXPECT_EQ(loaded->lineMode, 2);
  EXPECT_EQ(loaded->spacing, 0.25);
  EXPECT_EQ(std::vector<int32_t>(loaded->screenLine, loaded->screenLine + 4), (std::vector<int32_t>{10, 20, 30, 40}));
  EXPECT_EQ(loaded->viewOrientation[15], 15.5);
  EXPECT_EQ(loaded->viewScale, 3.0);
  EXPECT_EQ(loaded->viewTranslation[1], -7.0);
  EXPECT_EQ(loaded->displayOption, 12);
  EXPECT_EQ(loaded->rangeMin, -1.5);
  EXPECT_EQ(loaded->rangeMax, 4.5);
  ASSERT_NE(loaded->GetPlaneReference(0), nullptr);
  EXPECT_EQ(loaded->GetPlaneReference(0)->origin[0], 1.25);
  EXPECT_EQ(loaded->useSolidColor, -1);
  EXPECT_EQ(loaded->GetMedia(1)->PlotMode[3], 1);
  // Storing the loaded plot again must give the same bytes. This also covers stored values that
  // have no check of their own above.
  EXPECT_EQ(qvtest::store(*loaded.plot), bytes);
}

// Older streams: the header items each version holds, then the plot base
// and the references as stored at 302.
struct OldStreamCase {
  int32_t version;
  // `view` stands for the line mode, the screen line, the orientation, scale and translation, and
  // a second version number. `range` stands for the display option and the two range limits.
  bool view, range, spacing;
};

class OldPlaneStreams : public ::testing::TestWithParam<OldStreamCase> {};

TEST_P(OldPlaneStreams, ReadTheItemsTheirVersionHolds) {
  const OldStreamCase& c = GetParam();
  Plot source;
  FillFields(*source.plot);
  AddPlane(*source.plot, L"P", 2.0);
  std::vector<uint8_t> tail;
  {
    CArchive ar(tail);
    // The qualified call writes the plot base alone. CTestPlanePlot's own Serialize would add the
    // plane header and the geometry part.
    source->CQVPostPlot::Serialize(ar);
    source->SerializeReferences(ar);
  }
  RecordBytes bytes;
  bytes.i32(c.version);
  if (c.view) bytes.i32(2);
  // The spacing sits between the line mode and the line, not at the end, although only the newest
  // of these versions has it.
  if (c.spacing) bytes.f64(0.25);
  if (c.view) {
    bytes.i32(10).i32(20).i32(30).i32(40);
    for (int i = 0; i < 16; ++i) bytes.f64(i + 0.5);
    bytes.f64(3.0).f64(0.0).f64(-7.0).f64(0.0);
  }
  if (c.range) bytes.i32(12).f64(-1.5).f64(4.5);
  // The version is written again between the header and the plot base. A 141 stream has no header
  // items, so there the base follows the first number directly.
  if (c.view) bytes.i32(c.version);
  bytes.append(tail);

  Plot loaded;
  CArchive ar{std::span<const uint8_t>(bytes.bytes)};
  // Only the plane part is read, since these bytes hold no geometry part.
  loaded->CQVPostPlanePlot::Serialize(ar);
  EXPECT_EQ(ar.GetBytesLeft(), 0u);
  EXPECT_EQ(loaded->name, L"Cut 1");
  ASSERT_NE(loaded->GetPlaneReference(0), nullptr);
  EXPECT_EQ(loaded->GetPlaneReference(0)->origin[0], 2.0);
  // Items that a version lacks must keep the defaults of a new plot. Version 230, for example,
  // brings the range up to 4.5 but leaves the spacing at 0.01.
  EXPECT_EQ(loaded->lineMode, c.view ? 2 : 0);
  EXPECT_EQ(loaded->screenLine[3], c.view ? 40 : 200);
  EXPECT_EQ(loaded->viewScale, c.view ? 3.0 : 0.0);
  EXPECT_EQ(loaded->spacing, c.spacing ? 0.25 : 0.01);
  EXPECT_EQ(loaded->displayOption, c.range ? 12 : 10);
  EXPECT_EQ(loaded->rangeMax, c.range ? 4.5 : 1.0);
}

// 141 and 142 are neighbours and fix where the view items begin. The range is absent at 226 and
// present at 230; the spacing is absent at 230 and present at 252.
INSTANTIATE_TEST_SUITE_P(Versions, OldPlaneStreams,
                         ::testing::Values(OldStreamCase{141, false, false, false},
                                           OldStreamCase{142, true, false, false},
                                           OldStreamCase{226, true, false, false},
                                           OldStreamCase{230, true, true, false},
                                           OldStreamCase{252, true, true, true}));

TEST(PlanePlot, DispatchReachesThePlaneMethodsThroughThePostTypeLibrary) {
  // The library must be registered before the first lookup, since the names and ids come from it.
  ASSERT_EQ(S_OK, qv::test::RegisterPostTypeLib());
  Plot p;
  AddPlane(*p.plot, L"A");
  IDispatch* plane = p->GetPlaneInterface();
  OLECHAR name[] = u"PutLineMode";
  LPOLESTR names[] = {name};
  DISPID id = 0;
  ASSERT_EQ(S_OK, plane->GetIDsOfNames(IID_IUnknown, names, 1, 0, &id));
  // Fixes the number itself, not just that the name is known; the calls below use 14, 11 and 20
  // directly.
  EXPECT_EQ(14, id);
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = 3;
  DISPPARAMS one{&arg, nullptr, 1, 0};
  ASSERT_EQ(S_OK, plane->Invoke(14, IID_IUnknown, 0, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr));
  EXPECT_EQ(p->lineMode, 3);
  VARIANT result;
  VariantInit(&result);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // A LONG that the method gives through a pointer comes back in the result VARIANT as VT_I4.
  ASSERT_EQ(S_OK, plane->Invoke(11, IID_IUnknown, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr));
  EXPECT_EQ(VT_I4, result.vt);
  EXPECT_EQ(1, result.lVal);
  // Region 4 is refused by the geometry part behind the plane interface.
  VARIANT two[2];
  VariantInit(&two[0]);
  VariantInit(&two[1]);
  two[0].vt = VT_BOOL;  // arguments come last first
  two[0].boolVal = -1;
  two[1].vt = VT_I4;
  two[1].lVal = 4;
  DISPPARAMS rebuild{two, nullptr, 2, 0};
  VariantInit(&result);
  // The method's own S_FALSE is what Invoke returns, so a refusal is not hidden behind S_OK.
  EXPECT_EQ(S_FALSE, plane->Invoke(20, IID_IUnknown, 0, DISPATCH_METHOD, &rebuild, &result, nullptr, nullptr));
}

// ------------------------------------------------------ copy and backup

TEST(PlanePlot, ACopyHasItsOwnPlanesAndFieldsButNoBackup) {
  Plot source;
  FillFields(*source.plot);
  AddPlane(*source.plot, L"S", 0.5);
  // The source gets a backup so that the null savedReference checked at the end proves it is not
  // copied.
  source->BackupReference();
  Plot target;
  AddPlane(*target.plot, L"T");
  *target.plot = *source.plot;
  EXPECT_EQ(NamesOf(*target.plot), (std::vector<std::wstring>{L"S"}));
  ASSERT_NE(target->GetPlaneReference(0), nullptr);
  // A different pointer with equal values means the plane was copied, not shared: editing one
  // plot's plane leaves the other's alone.
  EXPECT_NE(target->GetPlaneReference(0), source->GetPlaneReference(0));
  EXPECT_EQ(target->GetPlaneReference(0)->origin[0], 0.5);
  EXPECT_EQ(target->GetPlaneReference(0)->scale, 2.0);
  EXPECT_EQ(target->lineMode, 2);
  EXPECT_EQ(target->spacing, 0.25);
  EXPECT_EQ(target->screenLine[0], 10);
  EXPECT_EQ(target->viewOrientation[3], 3.5);
  EXPECT_EQ(target->viewTranslation[1], -7.0);
  EXPECT_EQ(target->displayOption, 12);
  EXPECT_EQ(target->rangeMin, -1.5);
  EXPECT_EQ(target->savedReference, nullptr);
}

TEST(PlanePlot, RestoringAReferenceNeedsABackupOfAFilledList) {
  Plot p;
  EXPECT_EQ(p->RestoreReference(), S_OK);  // no backup
  EXPECT_TRUE(p->sizes.empty());
  EXPECT_EQ(p->BackupReference(), S_OK);  // empty list: nothing kept
  EXPECT_EQ(p->savedReference, nullptr);
  EXPECT_EQ(p->RestoreReference(), S_OK);
  EXPECT_TRUE(p->references.IsEmpty());

  AddPlane(*p.plot, L"First", 3.0);
  AddPlane(*p.plot, L"Second");
  EXPECT_EQ(p->BackupReference(), S_OK);
  ASSERT_NE(p->savedReference, nullptr);
  // The backup is a separate item. The edit to 9.0 below therefore does not reach it, and 3.0
  // comes back.
  EXPECT_NE(p->savedReference, p->GetPlaneReference(0));
  p->GetPlaneReference(0)->origin[0] = 9.0;  // an edit after the backup
  p->RemoveAllReferences();
  AddPlane(*p.plot, L"Edited");
  // Removing all references was itself reported, so the record is emptied to leave only the steps
  // of the restore.
  p->sizes.clear();
  EXPECT_EQ(p->RestoreReference(), S_OK);
  // Only the first reference is kept by a backup: Second does not return, and Edited is replaced.
  EXPECT_EQ(NamesOf(*p.plot), (std::vector<std::wstring>{L"First"}));
  EXPECT_EQ(p->GetPlaneReference(0)->origin[0], 3.0);
  // A restore uses the backup up, so restoring once more would find none.
  EXPECT_EQ(p->savedReference, nullptr);
  // The restore reports twice, once with the list emptied and once with the saved plane in it.
  EXPECT_EQ(p->sizes, (std::vector<int32_t>{0, 1}));
}

TEST(PlanePlot, TheExportViewLooksAlongTheFirstPlanesNormal) {
  Plot p;
  EXPECT_EQ(p->PrepareExportView(), S_OK);  // no export options: nothing to do
  ASSERT_EQ(p->CreateExportOptions(&p->exportOptions, nullptr), 1);
  CPlotViewRecord* settings = p->exportOptions->imageSettings;
  ASSERT_NE(settings, nullptr);
  settings->flag = 0;
  EXPECT_EQ(p->PrepareExportView(), S_OK);  // empty list: the flag only
  EXPECT_EQ(settings->flag, 1);
  EXPECT_EQ(settings->point[2], 0.0);
  CRefItemEx* plane = AddPlane(*p.plot, L"N");
  // (0.6, 0, 0.8) has length 1 and differs from AddPlane's (0, 0, 1) in two components, so a fixed
  // direction along z would not pass.
  plane->normal[0] = 0.6;
  plane->normal[2] = 0.8;
  EXPECT_EQ(p->PrepareExportView(), S_OK);
  EXPECT_EQ(settings->point[0], 0.6);
  EXPECT_EQ(settings->point[2], 0.8);
}

// ------------------------------------------------------ the drawn plane

struct WindowCase {
  // Mode 1 joins the line's two ends, 2 is a vertical line through the first point and 3 a
  // horizontal one. Other modes give no points.
  int32_t mode;
  // Holds x1, y1, x2, y2, with y counted from the top of the window. `second` below counts y from
  // the bottom.
  int32_t line[4];
  bool usable;
  int32_t second[2];
};

class ScreenLineModes : public ::testing::TestWithParam<WindowCase> {};

TEST_P(ScreenLineModes, GiveTwoWindowPointsOrNone) {
  const WindowCase& c = GetParam();
  constexpr int32_t kHeight = 600;
  int32_t first[2] = {-9, -9}, second[2] = {-9, -9};
  EXPECT_EQ(SScreenPlane::WindowPoints(c.mode, c.line, kHeight, first, second), c.usable);
  // Nothing is expected of the output points when the line is refused.
  if (!c.usable) return;
  EXPECT_EQ(first[0], c.line[0]);
  EXPECT_EQ(first[1], kHeight - c.line[1]);
  EXPECT_EQ(second[0], c.second[0]);
  EXPECT_EQ(second[1], c.second[1]);
}

// With height 600, the stored point (101, 99) becomes (101, 501). Mode 2 halves its height for the
// second point, 501 / 2 = 250, and mode 3 halves its x, 101 / 2 = 50. A point already at height 0
// or x 0 is halved onto itself, so those two cases are refused.
INSTANTIATE_TEST_SUITE_P(
    Modes, ScreenLineModes,
    ::testing::Values(WindowCase{1, {100, 100, 300, 50}, true, {300, 550}},
                      WindowCase{2, {101, 99, 0, 0}, true, {101, 250}},  // (600 - 99) / 2 truncated
                      WindowCase{3, {101, 99, 0, 0}, true, {50, 501}},
                      WindowCase{1, {100, 100, 100, 300}, false, {}},  // vertical: no slope
                      WindowCase{0, {100, 100, 200, 200}, false, {}},
                      WindowCase{4, {100, 100, 200, 200}, false, {}},
                      WindowCase{-1, {100, 100, 200, 200}, false, {}},
                      WindowCase{2, {100, 600, 0, 0}, false, {}},  // on the bottom edge: one point
                      WindowCase{3, {0, 100, 0, 0}, false, {}}));  // on the left edge: one point

// A view that looks down -z: window (x, y) lies at (x / 100, y / 100, 0)
// near and at z = -10 far.
void Unproject(const int32_t point[2], double nearPoint[3], double farPoint[3]) {
  // 100 pixels make one model unit. Near and far differ only in z, so the viewing direction is the
  // same for all pixels.
  nearPoint[0] = farPoint[0] = point[0] / 100.0;
  nearPoint[1] = farPoint[1] = point[1] / 100.0;
  nearPoint[2] = 0.0;
  farPoint[2] = -10.0;
}

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

TEST(ScreenPlane, AVerticalLineGivesThePlaneOfTheViewingDirectionAndTheVertical) {
  // The limits go in pairs: x from 0 to 4, y from 0 to 2, z from -3 to -1.
  const double box[6] = {0.0, 4.0, 0.0, 2.0, -3.0, -1.0};
  const int32_t line[4] = {130, 400, 0, 0};  // x = 1.3 in the model
  int32_t first[2], second[2];
  ASSERT_TRUE(SScreenPlane::WindowPoints(2, line, 600, first, second));
  double near1[3], far1[3], near2[3], far2[3];
  Unproject(first, near1, far1);
  Unproject(second, near2, far2);
  CRefItemEx* item = CRefItemEx::CreateObject();
  // The first point's near and far ends give the viewing direction, and the two near points give
  // the drawn direction. The second far point is not needed.
  ASSERT_TRUE(SScreenPlane::Build(near1, far1, near2, box, item));
  const double view[3] = {0, 0, -1}, vertical[3] = {0, 1, 0};
  EXPECT_NEAR(Dot(item->normal, view), 0.0, 1e-12);
  EXPECT_NEAR(Dot(item->normal, vertical), 0.0, 1e-12);
  // The sign is left open here but settled by the offsets below: with a normal of (+1, 0, 0) they
  // would be -1.3 and 2.7.
  EXPECT_NEAR(std::fabs(item->normal[0]), 1.0, 1e-12);
  EXPECT_NEAR(item->axis[2], -1.0, 1e-12);
  // The origin: on the drawn line, in the middle of the box in y and z.
  EXPECT_NEAR(item->origin[0], 1.3, 1e-12);
  EXPECT_NEAR(item->origin[1], 1.0, 1e-12);
  EXPECT_NEAR(item->origin[2], -2.0, 1e-12);
  EXPECT_EQ(item->refType, qvRefScreenPlane);
  // Corners at x = 0 and x = 4 along the normal (-1, 0, 0).
  EXPECT_NEAR(item->offsetMin, -2.7, 1e-12);
  EXPECT_NEAR(item->offsetMax, 1.3, 1e-12);
  // The offsets -2.7 and 1.3 lie on both sides of zero, so the plane passes through the box.
  EXPECT_TRUE(SScreenPlane::MeetsBox(*item));

  // The same line beyond the box: the plane misses it.
  const int32_t outside[4] = {500, 400, 0, 0};
  ASSERT_TRUE(SScreenPlane::WindowPoints(2, outside, 600, first, second));
  Unproject(first, near1, far1);
  Unproject(second, near2, far2);
  // The item is used again and its values are replaced. At x = 5.0 the corners are 5 and 1 away
  // along the same normal, both on one side, so the plane misses the box.
  ASSERT_TRUE(SScreenPlane::Build(near1, far1, near2, box, item));
  EXPECT_FALSE(SScreenPlane::MeetsBox(*item));
  // This item never went into a list, so the test has to release it.
  item->Release();
}

TEST(ScreenPlane, PointsThatGiveNoPlaneLeaveTheItemAlone) {
  const double box[6] = {0, 1, 0, 1, 0, 1};
  const double a[3] = {0, 0, 0}, far[3] = {0, 0, -1}, along[3] = {0, 0, -5}, other[3] = {1, 0, 0};
  CRefItemEx* item = CRefItemEx::CreateObject();
  // A value to recognise: it must still be there after four refused calls.
  item->origin[0] = 7.0;
  EXPECT_FALSE(SScreenPlane::Build(a, a, other, box, item));       // no viewing direction
  EXPECT_FALSE(SScreenPlane::Build(a, far, a, box, item));         // one point twice
  EXPECT_FALSE(SScreenPlane::Build(a, far, along, box, item));     // second point along the view
  EXPECT_FALSE(SScreenPlane::Build(a, far, other, box, nullptr));
  EXPECT_EQ(item->origin[0], 7.0);
  EXPECT_EQ(item->refType, 0);
  item->Release();
}

struct AlignCase {
  int32_t mode;
  int32_t line[4];
  // May fall between pixels, while the stored line holds whole ones.
  double wx, wy;  // the projected origin, y from the window's bottom
  int32_t expected[4];
};

class AlignLine : public ::testing::TestWithParam<AlignCase> {};

TEST_P(AlignLine, MovesTheStoredLineOntoTheProjectedOrigin) {
  const AlignCase& c = GetParam();
  // Align changes the line in place, so it gets a copy of the constant parameter.
  int32_t line[4] = {c.line[0], c.line[1], c.line[2], c.line[3]};
  SScreenPlane::Align(c.mode, line, c.wx, c.wy, 600);
  EXPECT_EQ(std::vector<int32_t>(line, line + 4), std::vector<int32_t>(c.expected, c.expected + 4));
}

// In the first case the line is at y = 150 where x = 200 but should be at 350, so both ends move
// down by 200 and the slope stays. Mode 2 changes only the first x and mode 3 only the first y,
// here 600 - 380 = 220. A difference under one pixel, such as 100.9 against 100 or 100.5 against
// 100, changes nothing, so a line does not creep when it is restored repeatedly.
INSTANTIATE_TEST_SUITE_P(
    Modes, AlignLine,
    ::testing::Values(
        // Slope 1/2 moved through (200, 600 - 250 = 350): y = x / 2 + 250.
        AlignCase{1, {100, 100, 300, 200}, 200.0, 250.0, {100, 300, 300, 400}},
        AlignCase{1, {100, 100, 300, 200}, 200.0, 450.0, {100, 100, 300, 200}},  // already on it
        AlignCase{1, {100, 100, 100, 300}, 500.0, 10.0, {100, 100, 100, 300}},   // vertical: kept
        AlignCase{2, {100, 100, 100, 300}, 150.4, 0.0, {150, 100, 100, 300}},
        AlignCase{2, {100, 100, 100, 300}, 100.9, 0.0, {100, 100, 100, 300}},  // within a pixel
        AlignCase{3, {100, 100, 300, 100}, 0.0, 380.0, {100, 220, 300, 100}},
        AlignCase{3, {100, 100, 300, 100}, 0.0, 499.5, {100, 100, 300, 100}},
        AlignCase{0, {1, 2, 3, 4}, 50.0, 50.0, {1, 2, 3, 4}}));

TEST(ScreenPlane, AStoredLineRestoresWhereItWasDrawn) {
  // A horizontal line drawn at y = 120 (from the top) of a 480-pixel
  // window makes its plane through window height 480 - 120; projecting
  // that plane's origin gives y = 360 from the bottom, which must leave
  // the line where it was.
  const int32_t drawn[4] = {50, 120, 0, 0};
  int32_t first[2], second[2];
  ASSERT_TRUE(SScreenPlane::WindowPoints(3, drawn, 480, first, second));
  int32_t line[4] = {drawn[0], drawn[1], drawn[2], drawn[3]};
  // The first window point has height 480 - 120 = 360, and Align turns it back into 480 - 360 =
  // 120.
  SScreenPlane::Align(3, line, first[0], first[1], 480);
  EXPECT_EQ(line[1], 120);
}

// ------------------------------------------- adopting the drawn plane

class PlanePlotDoc : public qvtest::DocTest {};

TEST_F(PlanePlotDoc, ADrawnPlaneInsideTheBoxReplacesTheReferences) {
  Plot p;
  AddPlane(*p.plot, L"Old1");
  AddPlane(*p.plot, L"Old2");
  CMediaData* fluid = AddCleanMedia(*p.plot, 0);
  CMediaData* solid = AddCleanMedia(*p.plot, 1);
  CRefItemEx* drawn = CRefItemEx::CreateObject();
  // Not zero, so that the reset to 0 on adoption can be seen. The limits -1.0 and 2.0 enclose
  // zero, which makes the plane meet the box.
  drawn->offset = 0.4;
  drawn->offsetMin = -1.0;
  drawn->offsetMax = 2.0;
  drawn->refType = qvRefScreenPlane;
  VARIANT_BOOL created = 0;
  EXPECT_EQ(p->AdoptScreenPlane(drawn, &created), S_OK);
  EXPECT_EQ(created, -1);
  ASSERT_EQ(p->references.GetSize(), 1);
  // The drawn item itself goes into the list, not a copy of it.
  EXPECT_EQ(p->GetPlaneReference(0), drawn);
  EXPECT_EQ(drawn->offset, 0.0);
  // 32 hexadecimal digits and four hyphens, so there are no braces round the text.
  EXPECT_EQ(drawn->entityKey.size(), 36u);  // a new UUID text
  // The two old planes go in one step, then the drawn one is added.
  EXPECT_EQ(p->sizes, (std::vector<int32_t>{0, 1}));
  EXPECT_TRUE(fluid->needRebuild);
  EXPECT_TRUE(solid->needRebuild);

  // A second drawn plane gets a key of its own.
  const std::wstring firstKey = drawn->entityKey;
  CRefItemEx* again = CRefItemEx::CreateObject();
  EXPECT_EQ(p->AdoptScreenPlane(again, &created), S_OK);  // offsets 0, 0: touches the box
  EXPECT_EQ(created, -1);
  EXPECT_NE(p->references[0]->entityKey, firstKey);
}

TEST_F(PlanePlotDoc, ADrawnPlaneOutsideTheBoxLeavesTheReferences) {
  Plot p;
  AddPlane(*p.plot, L"Kept");
  CMediaData* fluid = AddCleanMedia(*p.plot, 0);
  // One range lies wholly above zero and the other wholly below, so both sides of the test are
  // covered.
  for (auto [lo, hi] : {std::pair{0.5, 2.0}, std::pair{-3.0, -0.1}}) {
    CRefItemEx* drawn = CRefItemEx::CreateObject();
    drawn->offsetMin = lo;
    drawn->offsetMax = hi;
    // The previous round set the mark; without this reset the second round would prove nothing.
    fluid->needRebuild = false;
    VARIANT_BOOL created = -1;
    EXPECT_EQ(p->AdoptScreenPlane(drawn, &created), S_OK);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(NamesOf(*p.plot), (std::vector<std::wstring>{L"Kept"}));
    // The list was not even emptied and refilled: a refused plane reports no change.
    EXPECT_TRUE(p->sizes.empty());
    EXPECT_TRUE(fluid->needRebuild);  // both ways every region is rebuilt
  }
  EXPECT_EQ(p->AdoptScreenPlane(nullptr, nullptr), E_POINTER);
}

TEST_F(PlanePlotDoc, WithoutAListedViewNothingIsDrawnSavedOrRestored) {
  doc_ = MakeDoc();
  // Set before the first call that writes to the journal, so that the entry can be read back at
  // the end.
  setenv("QVPOSTJOURNAL", folder_.c_str(), 1);
  Plot p;
  p->SetDoc(doc_);
  FillFields(*p.plot);
  // With ends (10, 20) and (30, 40) this is a line that mode 1 accepts, so the missing view is
  // what stops the drawing.
  p->lineMode = 1;
  AddPlane(*p.plot, L"Kept");
  VARIANT_BOOL created = -1;
  EXPECT_EQ(p->CreatePlaneFromScreen(nullptr), E_POINTER);
  EXPECT_EQ(p->CreatePlaneFromScreen(&created), S_FALSE);
  // The flag is written even though no plane was made, so a caller does not read an old value.
  EXPECT_EQ(created, 0);
  EXPECT_EQ(p->SaveView(), 0);
  EXPECT_EQ(p->RestoreView(), 0);
  EXPECT_EQ(NamesOf(*p.plot), (std::vector<std::wstring>{L"Kept"}));
  EXPECT_TRUE(p->sizes.empty());
  // Neither SaveView nor RestoreView may touch the stored values without a view; these are still
  // the ones FillFields set.
  EXPECT_EQ(p->viewScale, 3.0);
  EXPECT_EQ(p->viewOrientation[0], 0.5);
  EXPECT_EQ(p->screenLine[1], 20);
  EXPECT_NE(Read("global_qvpost.txt").find("ERROR in CTestPlanePlot::GetModelView\n"), std::string::npos);
}

}  // namespace
