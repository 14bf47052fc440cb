// The plot base: defaults from the \Results settings, the accessors, the
// stream with its version thresholds, the copy and the export options.
#include <gtest/gtest.h>

#include <vector>

#include "platform/com/bstr.h"
#include "post/plots/CQVExportOptions.h"
#include "post/plots/CQVPostIsosurfacePlot.h"
#include "post/plots/plot_fixture.h"
#include "post/plots/record_bytes.h"

namespace qvtest {
namespace {

// Surface and volume parameters share a class: a stand-in of kind 2.
class ParamsLikePlot : public CQVPostIsosurfacePlot {
 public:
  using MainInterface = IQVPostIsosurfacePlot;
  // The constructor runs after the base's, so a new object has kind 2 in place of the isosurface's
  // 7.
  ParamsLikePlot() { kind = 2; }
};

// A feature is counted, so the smart pointer gives back one reference and does not delete. An
// object that something else still holds outlives its Feature.
struct FeatureDeleter {
  void operator()(CQVPostPlot* p) const { p->Release(); }
};
template <class T>
using Feature = std::unique_ptr<T, FeatureDeleter>;
template <class T>
Feature<T> Make() {
  return Feature<T>(CreatePostFeature<T>());
}

// The base stream of a feature whose fields the test set (Fill below),
// spelled item by item; `version` decides items 15 to 19.
RecordBytes BaseStream(int32_t version, int32_t kind, bool flags, bool options) {
  // The version is only written, not consulted: the caller picks the flags and options that suit
  // it, for example neither at 140, the flags alone at 141 and 214, both from 215. A wrong pairing
  // makes Load read past the end or leave bytes over.
  RecordBytes b;
  b.i32(version).text("{ID}").date(40000.5).i32(3).date(40001.25).text("Iso 3").text("T").text("me");
  b.text("cs-id").text("Frame");
  for (int r = 0; r < 4; ++r) b.f64(2.0 + r).f64(0.5).f64(-1.0).f64(r);
  b.i32(0).i32(-1).i32(kind);
  // In stream order these are useSWGeometry, showBoundaryLayer and interpolateResults.
  if (flags) b.i32(1).i32(1).i32(1);
  if (options) b.u8(0);
  return b;
}

// The values here must match BaseStream item for item, since a test compares the stored bytes with
// it. The kind, hidden, outputFile and exportOptions stay as the constructor left them.
void Fill(CQVPostPlot& p) {
  p.identifier = L"{ID}";
  p.created = COleDateTime(40000.5);
  p.order = 3;
  p.modified = COleDateTime(40001.25);
  p.name = L"Iso 3";
  p.title = L"T";
  p.author = L"me";
  p.coordSysId = L"cs-id";
  p.coordSysName = L"Frame";
  for (int r = 0; r < 4; ++r) p.scaleRecords[r] = {2.0 + r, {0.5, -1.0, static_cast<double>(r)}};
  p.userFlag = -1;
  // All three go on together because a load clears the boundary layer when either of the others is
  // off, and the bytes of a second store would then differ.
  p.useSWGeometry = p.showBoundaryLayer = p.interpolateResults = 1;
}

// The archive only views `bytes`, so the vector has to live until Serialize returns. The check on
// the remaining bytes catches a reader that stops too early; one that reads too far gets an
// exception from the archive.
template <class T>
void Load(T& p, const std::vector<uint8_t>& bytes) {
  CArchive ar{std::span<const uint8_t>(bytes)};
  p.Serialize(ar);
  EXPECT_EQ(ar.GetBytesLeft(), 0u);
}

TEST_F(PlotTest, ANewFeatureHasTheDefaultsOfTheBase) {
  auto p = Make<CQVPostIsosurfacePlot>();
  EXPECT_EQ(p->refCount, 1u);
  EXPECT_EQ(p->hidden, 1);
  EXPECT_EQ(p->order, 0);
  EXPECT_TRUE(p->identifier.empty() && p->title.empty() && p->author.empty() && p->coordSysName.empty());
  for (const SScaleRecord& r : p->scaleRecords) EXPECT_EQ(r, (SScaleRecord{1.0, {0.0, 0.0, 0.0}}));
  EXPECT_EQ(p->exportOptions, nullptr);
  EXPECT_EQ(p->document, nullptr);
  EXPECT_NE(p->created.value, 0.0);
}

TEST_F(PlotTest, TheDisplaySwitchesFollowTheResultsSettings) {
  // An empty optional means the setting is not written, which keeps a truly absent value apart
  // from a stored -1.
  struct Case {
    std::optional<int32_t> useSW, interpolate, boundary;
    int32_t expectSW, expectInterpolate, expectBoundary;
  };
  const Case cases[] = {
      {{}, {}, {}, 1, 1, 0},      // nothing stored
      {0, {}, {}, 0, 1, 0},       // a stored 0
      {-1, -1, -1, 1, 1, 0},      // -1 stands for absent
      {7, 1, 1, 1, 1, 1},         // any nonzero is on
      {1, 0, 1, 1, 0, 0},         // the boundary layer needs interpolation
      {0, 1, 1, 0, 1, 0},         // ... and the model geometry
      {{}, {}, 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    // The store is emptied for each case, or a value written by an earlier row would still be
    // there when a later row expects none.
    std::filesystem::remove_all(folder_ + "/settings");
    std::filesystem::create_directories(folder_ + "/settings");
    if (c.useSW) PutResultsSetting(L"UseSWGeometry", *c.useSW);
    if (c.interpolate) PutResultsSetting(L"InterpolateResults", *c.interpolate);
    if (c.boundary) PutResultsSetting(L"DisplayBoundaryLayer", *c.boundary);
    auto p = Make<CQVPostIsosurfacePlot>();
    EXPECT_EQ(p->useSWGeometry, c.expectSW);
    EXPECT_EQ(p->interpolateResults, c.expectInterpolate);
    EXPECT_EQ(p->showBoundaryLayer, c.expectBoundary);
  }
}

// While a scope is open (a document or feature-map load) plots take the
// switches read when the outermost scope opened; afterwards each plot reads
// the settings again.
TEST_F(PlotTest, SwitchesAreReadOncePerOpenScope) {
  // The order matters: 0 is in the store when the outer scope opens and 1 only afterwards, so a
  // plot that shows 0 took the scope's values and one that shows 1 read the store.
  PutResultsSetting(L"UseSWGeometry", 0);
  {
    const CPlotSwitchesScope outer;
    PutResultsSetting(L"UseSWGeometry", 1);
    EXPECT_EQ(Make<CQVPostIsosurfacePlot>()->useSWGeometry, 0);
    {
      const CPlotSwitchesScope inner;  // nested: keeps the outer values
      EXPECT_EQ(Make<CQVPostIsosurfacePlot>()->useSWGeometry, 0);
    }
    EXPECT_NE(CPlotSwitchesScope::Current(), nullptr);
  }
  EXPECT_EQ(CPlotSwitchesScope::Current(), nullptr);
  EXPECT_EQ(Make<CQVPostIsosurfacePlot>()->useSWGeometry, 1);
}

// The fields are 32 bits wide and the interface type 16. Storing VARIANT_TRUE, which is -1, widens
// it to the int -1, and 0x8000 becomes -32768. Reading cuts to the low half without turning it
// into VARIANT_TRUE, so 0x10001 is served as 1.
TEST_F(PlotTest, BooleansAreServedAsTheLow16BitsAndStoredSignExtended) {
  auto p = Make<CQVPostIsosurfacePlot>();
  ASSERT_EQ(p->PutHidden(VARIANT_TRUE), S_OK);
  EXPECT_EQ(p->hidden, -1);
  VARIANT_BOOL flag = 0;
  ASSERT_EQ(p->GetHidden(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  p->userFlag = 0x10001;  // only the low 16 bits are served
  ASSERT_EQ(p->GetUserFlag(&flag), S_OK);
  EXPECT_EQ(flag, 1);
  p->PutUserFlag(static_cast<VARIANT_BOOL>(0x8000));
  EXPECT_EQ(p->userFlag, -32768);
  EXPECT_EQ(p->GetInterpolateResults(nullptr), E_POINTER);
  EXPECT_EQ(p->GetName(nullptr), E_POINTER);
  EXPECT_EQ(p->GetKind(nullptr), E_POINTER);
}

TEST_F(PlotTest, TextAccessorsCopyTheirText) {
  auto p = Make<CQVPostIsosurfacePlot>();
  const qv::Bstr text(L"Frame \u00e9");
  ASSERT_EQ(p->PutCoordSysName(text.get()), S_OK);
  EXPECT_EQ(p->coordSysName, L"Frame \u00e9");
  BSTR out = nullptr;
  // The getter hands out a new BSTR that the caller owns, hence the SysFreeString below.
  ASSERT_EQ(p->GetCoordSysName(&out), S_OK);
  EXPECT_NE(out, text.get());
  EXPECT_EQ(qv::bstr_to_wstring(out), L"Frame \u00e9");
  SysFreeString(out);
  EXPECT_EQ(p->PutTitle(nullptr), S_OK);  // a null BSTR is the empty text
  EXPECT_TRUE(p->title.empty());
}

TEST_F(PlotTest, GetDocumentGivesNullWithoutADocumentAndTheDocumentsInterfaceWithOne) {
  auto p = Make<CQVPostIsosurfacePlot>();
  // A non-null start value proves that GetDocument writes the null itself.
  IPostDoc* doc = reinterpret_cast<IPostDoc*>(1);
  ASSERT_EQ(p->GetDocument(&doc), S_OK);
  EXPECT_EQ(doc, nullptr);
  EXPECT_EQ(p->GetDocument(nullptr), E_POINTER);
  CDoc* owner = MakeDoc();
  p->SetDoc(owner);
  ASSERT_EQ(p->GetDocument(&doc), S_OK);
  EXPECT_EQ(doc, static_cast<IPostDoc*>(owner));
  // Two references are given back: the one GetDocument added for the caller, and the one MakeDoc
  // handed to the test.
  doc->Release();
  owner->Release();
}

TEST_F(PlotTest, TheStreamAt302WritesEveryItem) {
  auto p = Make<CQVPostIsosurfacePlot>();
  Fill(*p);
  EXPECT_EQ(store(*p), BaseStream(302, 7, true, true).bytes);
}

// Items 12 to 18 at 302, as the bytes stand in a stored document.
TEST_F(PlotTest, TheFlagsAndTheExportMarkCloseTheStream) {
  auto p = Make<CQVPostIsosurfacePlot>();
  p->userFlag = -1;
  p->useSWGeometry = p->showBoundaryLayer = p->interpolateResults = 1;
  const std::vector<uint8_t> bytes = store(*p);
  // Six little-endian ints and one byte make the 25 bytes: 0, userFlag -1, kind 7, the three
  // switches at 1, and the 0 byte of a feature without export options.
  const std::vector<uint8_t> tail = {0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x07, 0x00, 0x00,
                                     0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00,
                                     0x00, 0x00, 0x00};
  ASSERT_GE(bytes.size(), tail.size());
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - tail.size(), bytes.end()), tail);
  const std::vector<uint8_t> head = {0x2e, 0x01, 0x00, 0x00, 0xff, 0xfe, 0xff, 0x00};  // 302, empty identifier
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + head.size()), head);
  CQVPostPlot* (*factory)() = &NewPostFeature<CQVPostIsosurfacePlot>;
  Feature<CQVPostPlot> made(factory());
  EXPECT_EQ(made->kind, 7);
}

TEST_F(PlotTest, OldStreamsStopAfterTheirLastItem) {
  struct Case {
    int32_t version;
    bool flags, options;
  };
  // 140 and 141 straddle the start of the switches, 214 and 215 that of the export mark. Load's
  // check on the bytes left makes the test fail if either threshold moves by one.
  for (const Case c : {Case{140, false, false}, Case{141, true, false}, Case{214, true, false},
                       Case{215, true, true}, Case{302, true, true}}) {
    auto p = Make<CQVPostIsosurfacePlot>();
    p->useSWGeometry = p->interpolateResults = 0;  // so that reading them shows
    Load(*p, BaseStream(c.version, 7, c.flags, c.options).bytes);
    EXPECT_EQ(p->name, L"Iso 3") << c.version;
    EXPECT_EQ(p->scaleRecords[3], (SScaleRecord{5.0, {0.5, -1.0, 3.0}}));
    EXPECT_EQ(p->userFlag, -1);
    EXPECT_EQ(p->useSWGeometry, c.flags ? 1 : 0) << c.version;
  }
}

TEST_F(PlotTest, StoreLoadStoreGivesTheSameBytes) {
  auto p = Make<CQVPostIsosurfacePlot>();
  Fill(*p);
  // Options are present here so that the round trip also covers what follows a set export mark,
  // which BaseStream does not spell.
  ASSERT_TRUE(p->CreateExportOptions(&p->exportOptions, nullptr));
  p->exportOptions->file.path = L"C:\\out\\iso.wrl";
  p->exportOptions->exportType = 2;
  const std::vector<uint8_t> first = store(*p);
  auto q = Make<CQVPostIsosurfacePlot>();
  Load(*q, first);
  ASSERT_NE(q->exportOptions, nullptr);
  EXPECT_EQ(q->exportOptions->file.path, L"C:\\out\\iso.wrl");
  EXPECT_EQ(store(*q), first);
}

TEST_F(PlotTest, TheStoredKindIsTakenOnlyForSurfaceAndVolumeParameters) {
  // `into2` and `into7` are the kinds after loading into an object built with kind 2 and one built
  // with 7. A stored 2 or 3 replaces either; after a stored 5 or 0 the constructor's kind stays.
  struct Case {
    int32_t stored, into2, into7;
  };
  for (const Case c : {Case{5, 2, 7}, Case{3, 3, 3}, Case{2, 2, 2}, Case{0, 2, 7}}) {
    auto params = Make<ParamsLikePlot>();
    Load(*params, BaseStream(302, c.stored, true, true).bytes);
    EXPECT_EQ(params->kind, c.into2) << c.stored;
    auto iso = Make<CQVPostIsosurfacePlot>();
    Load(*iso, BaseStream(302, c.stored, true, true).bytes);
    EXPECT_EQ(iso->kind, c.into7) << c.stored;
  }
}

TEST_F(PlotTest, LoadingClearsTheBoundaryLayerUnlessBothOtherSwitchesAreOn) {
  struct Case {
    int32_t sw, bl, in, expected;
  };
  for (const Case c : {Case{1, 1, 0, 0}, Case{0, 1, 1, 0}, Case{1, 1, 1, 1}, Case{1, 0, 1, 0}}) {
    // Version 214 is the last without the export mark, so the three switches end the stream and
    // can be appended here with the values of the case. Their order is geometry, boundary layer,
    // interpolation.
    RecordBytes b = BaseStream(214, 7, false, false);
    b.i32(c.sw).i32(c.bl).i32(c.in);
    auto p = Make<CQVPostIsosurfacePlot>();
    Load(*p, b.bytes);
    EXPECT_EQ(p->showBoundaryLayer, c.expected);
  }
}

TEST_F(PlotTest, ATruncatedStreamRaisesEndOfFile) {
  const std::vector<uint8_t> bytes = BaseStream(302, 7, true, true).bytes;
  auto p = Make<CQVPostIsosurfacePlot>();
  // Two bytes less take away the export mark and the top byte of the last switch, so the end comes
  // in the middle of an int and not between two items.
  const std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 2);
  CArchive ar{std::span<const uint8_t>(cut)};
  try {
    p->Serialize(ar);
    FAIL() << "no exception";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
  }
}

TEST_F(PlotTest, LoadedExportOptionsReplaceThoseHeldBefore) {
  auto source = Make<CQVPostIsosurfacePlot>();
  ASSERT_TRUE(source->CreateExportOptions(&source->exportOptions, nullptr));
  const std::vector<uint8_t> bytes = store(*source);
  auto p = Make<CQVPostIsosurfacePlot>();
  ASSERT_TRUE(p->CreateExportOptions(&p->exportOptions, nullptr));
  // Taken while p already holds its options and their image settings. The load makes two objects
  // and must release two; keeping the old pair would leave the count 2 higher.
  const long before = PostObjectCount();
  CQVExportOptions* old = p->exportOptions;
  Load(*p, bytes);
  EXPECT_NE(p->exportOptions, old);
  EXPECT_EQ(PostObjectCount(), before);  // the old pair went, a new pair came
}

TEST_F(PlotTest, CopyAssignmentCopiesTheFieldsButNotTheCount) {
  auto a = Make<CQVPostIsosurfacePlot>();
  Fill(*a);
  a->outputFile = L"out.wrl";
  a->hidden = 0;
  // The source has a count of 2 when it is copied, so a copied count would show in b. The extra
  // reference is given back by the Release at the end.
  a->AddRef();
  auto b = Make<CQVPostIsosurfacePlot>();
  *b = *a;
  EXPECT_EQ(b->refCount, 1u);
  EXPECT_EQ(store(*b), store(*a));
  // outputFile and hidden are compared one by one because the stream has no item for them, so
  // equal bytes say nothing about them.
  EXPECT_EQ(b->outputFile, L"out.wrl");
  EXPECT_EQ(b->hidden, 0);
  *b = *b;
  EXPECT_EQ(b->name, L"Iso 3");
  a->Release();
}

TEST_F(PlotTest, CopyingExportOptionsMakesTheTargetsOwnAndCopyingNoneReleasesThem) {
  auto with = Make<CQVPostIsosurfacePlot>();
  ASSERT_TRUE(with->CreateExportOptions(&with->exportOptions, nullptr));
  with->exportOptions->jpegQuality = 55;
  auto without = Make<CQVPostIsosurfacePlot>();
  const long before = PostObjectCount();
  *without = *with;
  ASSERT_NE(without->exportOptions, nullptr);
  EXPECT_NE(without->exportOptions, with->exportOptions);
  EXPECT_EQ(without->exportOptions->jpegQuality, 55);
  EXPECT_EQ(PostObjectCount(), before + 2);  // options and their image settings
  auto none = Make<CQVPostIsosurfacePlot>();
  *without = *none;
  // The pair made by the first assignment goes again: before + 2, plus `none`, less 2 gives before
  // + 1.
  EXPECT_EQ(without->exportOptions, nullptr);
  EXPECT_EQ(PostObjectCount(), before + 1);  // `none` itself
}

TEST_F(PlotTest, CreateCopyMakesAnObjectOfTheSameClassWithOneReference) {
  auto a = Make<ParamsLikePlot>();
  Fill(*a);
  a->kind = 3;
  Feature<CQVPostPlot> copy(a->CreateCopy());
  // ParamsLikePlot declares no CreateCopy, so the base has to find the class of the object at run
  // time; a copy made as a plain isosurface plot would fail this cast.
  EXPECT_NE(dynamic_cast<ParamsLikePlot*>(copy.get()), nullptr);
  EXPECT_EQ(copy->refCount, 1u);
  EXPECT_EQ(copy->kind, 3);
  EXPECT_EQ(store(*copy), store(*a));
}

TEST_F(PlotTest, ExportOptionsWithADocumentNameTheFeatureInTheProjectFolder) {
  CDoc* doc = MakeDocInFolder(L"C:\\work\\proj");
  struct Case {
    int32_t kind, flag, orientation;
  };
  // Kinds 0 and 9 get flag 1 and orientation 0; kinds 7 and 1 get flag 0 and orientation 7. The
  // kind is set before CreateExportOptions because the image settings depend on it.
  for (const Case c : {Case{0, 1, 0}, Case{9, 1, 0}, Case{7, 0, 7}, Case{1, 0, 7}}) {
    auto p = Make<CQVPostIsosurfacePlot>();
    p->kind = c.kind;
    p->name = L"Plot 1";
    CQVExportOptions* options = nullptr;
    ASSERT_TRUE(p->CreateExportOptions(&options, doc));
    // These options go to a local pointer and not to the feature, so the test holds the only
    // reference and releases it in each round.
    EXPECT_EQ(options->refCount, 1u);
    // Type 1 by default; kept relative to the project folder.
    EXPECT_EQ(options->file.path, L"\\Plot 1.jpg");
    EXPECT_EQ(options->file.GetFullPath(), L"C:\\work\\proj\\Plot 1.jpg");
    ASSERT_NE(options->imageSettings, nullptr);
    EXPECT_EQ(options->imageSettings->refCount, 1u);  // held by the options only
    EXPECT_EQ(options->imageSettings->flag, c.flag) << c.kind;
    EXPECT_EQ(options->imageSettings->orientation, c.orientation) << c.kind;
    options->Release();
  }
  auto p = Make<CQVPostIsosurfacePlot>();
  EXPECT_EQ(p->CreateExportOptions(nullptr, doc), FALSE);
  doc->Release();
}

TEST(ExportOptionsTest, TheExtensionFollowsTheExportType) {
  CQVExportOptions* options = CQVExportOptions::Create();
  struct Case {
    int32_t type;
    const wchar_t* path;
    const wchar_t* expected;
  };
  // Only a dot after the last backslash starts an extension: C:\a.b\c has none and gets .bmp
  // added, while d\x.jpg becomes d\x.eprt. Type 4 leaves the path alone.
  for (const Case c : {Case{0, L"C:\\a.b\\c", L"C:\\a.b\\c.bmp"}, Case{1, L"x.bmp", L"x.jpg"},
                       Case{2, L"x", L"x.wrl"}, Case{3, L"d\\x.jpg", L"d\\x.eprt"},
                       Case{4, L"x.jpg", L"x.jpg"}}) {
    options->exportType = c.type;
    options->file.path = c.path;
    options->GetExportFileExt();
    EXPECT_EQ(options->file.path, c.expected);
  }
  options->Release();
}

TEST(ExportOptionsTest, TheStreamHoldsTheFieldsAndTheImageSettings) {
  CQVExportOptions* options = CQVExportOptions::Create();
  options->SetImageSettings(CPlotViewRecord::Create());
  options->imageSettings->Release();  // the options hold the only reference
  options->includeGeometry = -1;
  options->imageSettings->orientation = 8;
  options->imageSettings->projection[15] = 1.5;
  RecordBytes expected;
  expected.i32(1).i32(2).i32(1024).i32(768).i32(2).i32(80).text("").i32(-1);
  // The plot view record: orientation, flag byte, the matrices, the point,
  // then the viewport's width and height.
  expected.i32(8).u8(0).f64s(31, 0.0).f64(1.5).f64s(3, 0.0).i32(1).i32(1);
  std::vector<uint8_t> out;
  {
    CArchive ar(out);
    // The options' stream has no version item of its own; the caller passes the version in.
    options->Serialize(ar, 302);
  }
  EXPECT_EQ(out, expected.bytes);

  // Below 221 the include-geometry flag is not read and keeps its value
  // (nor, below 230, the record's viewport size).
  RecordBytes old;
  // The record takes the last 4 + 1 + 35 * 8 + 8 = 293 bytes of `out`. Without the final 8 there
  // remain 285: the orientation, the flag byte and the doubles, which is the form before 230.
  old.i32(0).i32(5).i32(300).i32(200).i32(1).i32(75).text("p").append(
      std::vector<uint8_t>(out.end() - (4 + 1 + 35 * 8 + 8), out.end() - 8));
  CQVExportOptions* loaded = CQVExportOptions::Create();
  loaded->includeGeometry = 7;
  CArchive ar{std::span<const uint8_t>(old.bytes)};
  loaded->Serialize(ar, 220);
  EXPECT_EQ(ar.GetBytesLeft(), 0u);
  EXPECT_EQ(loaded->includeGeometry, 7);
  EXPECT_EQ(loaded->width, 300);
  EXPECT_EQ(loaded->file.path, L"p");
  ASSERT_NE(loaded->imageSettings, nullptr);
  EXPECT_EQ(loaded->imageSettings->projection[15], 1.5);
  EXPECT_EQ(loaded->imageSettings->width, 1);
  loaded->Release();
  options->Release();
}

TEST(ExportOptionsTest, CopyCopiesIntoTheHeldImageSettingsOrClonesThem) {
  CQVExportOptions* a = CQVExportOptions::Create();
  a->SetImageSettings(CPlotViewRecord::Create());
  a->imageSettings->Release();
  a->imageSettings->orientation = 5;
  a->caption = L"c";
  CQVExportOptions* b = CQVExportOptions::Create();
  *b = *a;
  ASSERT_NE(b->imageSettings, nullptr);
  EXPECT_NE(b->imageSettings, a->imageSettings);
  EXPECT_EQ(b->imageSettings->orientation, 5);
  // The first copy found no image settings in b and made a clone. The second must write into that
  // record and not replace it, so a pointer to it stays valid.
  CPlotViewRecord* held = b->imageSettings;
  a->imageSettings->orientation = 3;
  *b = *a;
  EXPECT_EQ(b->imageSettings, held);
  EXPECT_EQ(held->orientation, 3);
  EXPECT_EQ(b->caption, L"c");
  a->Release();
  b->Release();
}

}  // namespace
}  // namespace qvtest
