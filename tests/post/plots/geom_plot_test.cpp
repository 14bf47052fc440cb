/*
 * Checks the geometry plot as a map from integer keys to CMediaData, together with its box, colour
 * fields, stored form, copy, dump and link to a model view. Tests fill a plot through AddMedia,
 * call one operation, then read the result back through ModesOf and KeysOf. Keys 0, 1 and 2 are
 * the regions the plot's operations know, and key 9 stands for an entry outside them. Stream tests
 * build the expected bytes by hand with RecordBytes and MediaBytes, so storing and loading are
 * measured against a fixed layout and not just against each other.
 */
#include "post/plots/CQVPostGeomPlot.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <string>
#include <vector>

#include "platform/framework/archive.h"
#include "platform/win/prompt.h"
#include "platform/win/wtext.h"
#include "post/document/cdoc.h"
#include "post/document/doc_fixture.h"
#include "post/plots/record_bytes.h"
#include "post/render/CMediaData.h"
#include "post/render/ModelView.h"

using qvtest::RecordBytes;

namespace {

using Modes = std::array<int32_t, 4>;

// The media goes to the plot and no test deletes it. The returned pointer is for looking at the
// media while the plot still holds it, so fetch it again with GetMedia after a call that may
// replace the entry.
CMediaData* AddMedia(CQVPostGeomPlot& plot, int32_t key, Modes modes = {0, 0, 0, 0}, bool rebuild = false) {
  auto* media = new CMediaData();
  std::copy(modes.begin(), modes.end(), media->PlotMode);
  media->needRebuild = rebuild;
  plot.SetMedia(key, media);
  return media;
}

// Copies the four modes into an array so that one comparison covers the whole set and a failure
// shows it in full.
Modes ModesOf(const CMediaData* media) {
  return {media->PlotMode[0], media->PlotMode[1], media->PlotMode[2], media->PlotMode[3]};
}

// Gives the keys in the map's own order, unsorted, so comparing two results also compares the
// order in which the media would be stored.
std::vector<int32_t> KeysOf(const CQVPostGeomPlot& plot) {
  std::vector<int32_t> keys;
  for (const auto& entry : plot.medias.entries()) keys.push_back(entry.first);
  return keys;
}

// The stored form of one media: its schema, then the four modes.
RecordBytes& MediaBytes(RecordBytes& bytes, int32_t key, Modes modes) {
  // The key stands before the media's own data, which makes six 32-bit values for one entry.
  bytes.i32(key).i32(CMediaData::kSchema);
  for (int32_t mode : modes) bytes.i32(mode);
  return bytes;
}

// A new plot owns no table; the map counts as empty without one.
TEST(GeomPlot, ANewPartHasNoMediaADrawnSurfaceAndAZeroBox) {
  CQVPostColorGeomPlot plot;
  EXPECT_TRUE(plot.medias.empty());
  EXPECT_FALSE(plot.medias.has_table());
  EXPECT_EQ(plot.drawSurface, 1);
  for (double value : plot.box) EXPECT_EQ(value, 0.0);
  EXPECT_EQ(plot.solidColor, 0xFFFFFFu);
  EXPECT_EQ(plot.useSolidColor, 0);
  EXPECT_EQ(plot.modelView, nullptr);
}

// SetNeedRebuild over media of regions 0 and 2 only, starting cleared.
struct RebuildCase {
  // Values 0 to 2 name one region and 3 names the three together; other values are refused with
  // S_FALSE.
  LONG region;
  // A nonzero value sets the mark, so both -1 and 1 appear among the cases.
  VARIANT_BOOL rebuild;
  HRESULT result;
  // The marks expected after the call on the media under keys 0 and 2.
  bool region0, region2;
};

class RebuildMarks : public ::testing::TestWithParam<RebuildCase> {};

// The media under key 9 must stay unmarked in each case, even when 9 itself is passed as the
// region.
TEST_P(RebuildMarks, SetTheRegionsNamedAndRefuseOthers) {
  const RebuildCase& c = GetParam();
  CQVPostGeomPlot plot;
  CMediaData* fluid = AddMedia(plot, 0);
  CMediaData* porous = AddMedia(plot, 2);
  CMediaData* unknown = AddMedia(plot, 9);
  EXPECT_EQ(plot.SetNeedRebuild(c.region, c.rebuild), c.result);
  EXPECT_EQ(fluid->needRebuild, c.region0);
  EXPECT_EQ(porous->needRebuild, c.region2);
  EXPECT_FALSE(unknown->needRebuild);
  // Region 1 is accepted though it has no media here, and the call must not create one: the three
  // entries stay three.
  EXPECT_EQ(plot.medias.size(), 3u);
}

// Two cases are easily confused. Region 1 is valid but absent, so the answer is S_OK with nothing
// marked; region 9 is present in the map but no region, so the answer is S_FALSE.
INSTANTIATE_TEST_SUITE_P(Regions, RebuildMarks,
                         ::testing::Values(RebuildCase{3, -1, S_OK, true, true},
                                           RebuildCase{0, -1, S_OK, true, false},
                                           RebuildCase{2, 1, S_OK, false, true},
                                           RebuildCase{1, -1, S_OK, false, false},
                                           RebuildCase{4, -1, S_FALSE, false, false},
                                           RebuildCase{-1, -1, S_FALSE, false, false},
                                           RebuildCase{9, -1, S_FALSE, false, false}));

TEST(GeomPlot, ClearingAMarkAndMarkingAllAgain) {
  CQVPostGeomPlot plot;
  CMediaData* fluid = AddMedia(plot, 0, {}, true);
  CMediaData* solid = AddMedia(plot, 1, {}, true);
  // Region 3 with a zero value clears the marks of both media, so one call serves for setting and
  // clearing.
  EXPECT_EQ(plot.SetNeedRebuild(3, 0), S_OK);
  EXPECT_FALSE(fluid->needRebuild);
  EXPECT_FALSE(solid->needRebuild);
  EXPECT_EQ(plot.MarkAllForRebuild(), S_OK);
  EXPECT_TRUE(fluid->needRebuild);
  EXPECT_TRUE(solid->needRebuild);
}

TEST(GeomPlot, ResetKeepsEachRegionsModesAndDropsItsData) {
  CQVPostGeomPlot plot;
  CMediaData* fluid = AddMedia(plot, 0, {1, 0, 1, 0}, false);
  // Values and a current index are set so that the checks below can tell a reset media from one
  // that was left as it was.
  fluid->values.Add(7);
  fluid->values.Add(8);
  fluid->current = 1;
  AddMedia(plot, 9, {0, 1, 0, 0}, false);
  // The pointer fluid is not used after this call, because a reset may put another object under
  // the key. The media is looked up again instead.
  plot.ResetMedias();
  ASSERT_EQ(KeysOf(plot).size(), 2u);
  const CMediaData* fresh = plot.GetMedia(0);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(ModesOf(fresh), (Modes{1, 0, 1, 0}));
  EXPECT_EQ(fresh->values.GetCount(), 0);
  EXPECT_EQ(fresh->current, 0);
  // The media went in unmarked, so the mark comes from the reset: its data is gone and has to be
  // built again.
  EXPECT_TRUE(fresh->needRebuild);
  // The reset keeps the entry outside the regions too, with its modes.
  EXPECT_EQ(ModesOf(plot.GetMedia(9)), (Modes{0, 1, 0, 0}));
}

TEST(GeomPlot, EmptyRegionsGoAndTheRestStay) {
  CQVPostGeomPlot plot;
  AddMedia(plot, 0, {0, 0, 0, 0});
  // One nonzero mode, here in the last place, is enough to keep a region.
  AddMedia(plot, 1, {0, 0, 0, 1});
  AddMedia(plot, 2, {0, 0, 0, 0});
  AddMedia(plot, 9, {0, 0, 0, 0});  // not a region: left alone
  plot.RemoveEmptyMedias();
  EXPECT_EQ(plot.GetMedia(0), nullptr);
  EXPECT_EQ(plot.GetMedia(2), nullptr);
  ASSERT_NE(plot.GetMedia(1), nullptr);
  EXPECT_NE(plot.GetMedia(9), nullptr);
  EXPECT_EQ(plot.medias.size(), 2u);

  // When the last entry goes this way, the map gives up its table as well, just as it does after
  // RemoveMedia.
  CQVPostGeomPlot empty;
  AddMedia(empty, 1, {0, 0, 0, 0});
  empty.RemoveEmptyMedias();
  EXPECT_TRUE(empty.medias.empty());
  EXPECT_FALSE(empty.medias.has_table());
}

struct UnionCase {
  // The media to add, as pairs of key and modes, in the order they are added.
  std::vector<std::pair<int32_t, Modes>> media;
  Modes expected;
};

class ModesUnion : public ::testing::TestWithParam<UnionCase> {};

TEST_P(ModesUnion, OrsTheModesOfTheThreeRegions) {
  CQVPostGeomPlot plot;
  for (const auto& [key, modes] : GetParam().media) AddMedia(plot, key, modes);
  // The starting value 5 shows that the method writes its result instead of combining it with what
  // the caller passed. Without media the answer must be four zeros.
  int32_t out[4] = {5, 5, 5, 5};
  plot.GetModesUnion(out);
  EXPECT_EQ((Modes{out[0], out[1], out[2], out[3]}), GetParam().expected);
}

// In the third case key 1 has 0,1,0,1 and key 9 has 1,1,1,1; the result stays 0,1,0,1 because key
// 9 is not a region. In the last case 1,0,0,0 with 1,0,0,1 and 0,0,0,1 gives 1,0,0,1.
INSTANTIATE_TEST_SUITE_P(
    Regions, ModesUnion,
    ::testing::Values(UnionCase{{}, {0, 0, 0, 0}},
                      UnionCase{{{0, {1, 0, 0, 0}}, {2, {0, 0, 1, 0}}}, {1, 0, 1, 0}},
                      UnionCase{{{1, {0, 1, 0, 1}}, {9, {1, 1, 1, 1}}}, {0, 1, 0, 1}},
                      UnionCase{{{0, {1, 0, 0, 0}}, {1, {1, 0, 0, 1}}, {2, {0, 0, 0, 1}}}, {1, 0, 0, 1}}));

TEST(GeomPlot, RemovingTheLastMediaFreesTheTableAndTheMapTakesMediaAgain) {
  CQVPostGeomPlot plot;
  AddMedia(plot, 1, {1, 0, 0, 0});
  // Removing an absent key still answers S_OK, so callers can't learn from the result whether
  // something was removed.
  EXPECT_EQ(plot.RemoveMedia(5), S_OK);  // absent: nothing happens
  EXPECT_EQ(plot.medias.size(), 1u);
  EXPECT_EQ(plot.RemoveMedia(1), S_OK);
  EXPECT_TRUE(plot.medias.empty());
  EXPECT_FALSE(plot.medias.has_table());
  // The table was freed with the last entry, so this addition has to set up a new one.
  AddMedia(plot, 0, {0, 0, 1, 0});
  EXPECT_EQ(ModesOf(plot.GetMedia(0)), (Modes{0, 0, 1, 0}));
  EXPECT_EQ(plot.RemoveAllMedias(), S_OK);
  EXPECT_TRUE(plot.medias.empty());
}

TEST(GeomPlot, BoxAndSwitchAccessors) {
  CQVPostColorGeomPlot plot;
  const double in[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(plot.PutBox(in), S_OK);
  EXPECT_EQ(plot.PutBoxValue(5, 60.0), S_OK);
  // Valid places are 0 to 5. A refused place must leave the box alone, which the comparison below
  // confirms: the sixth value is 60 and the others are as put.
  for (LONG bad : {-1, 6, 1000000}) EXPECT_EQ(plot.PutBoxValue(bad, 9.0), E_INVALIDARG);
  double out[6] = {};
  EXPECT_EQ(plot.GetBox(out), S_OK);
  EXPECT_EQ(std::vector<double>(out, out + 6), (std::vector<double>{1, 2, 3, 4, 5, 60}));
  EXPECT_EQ(plot.GetBoxAddress(), plot.box);
  EXPECT_EQ(plot.GetBox(nullptr), E_POINTER);

  // The switch keeps the number it was given, -1 here, while a new plot starts with 1. Code that
  // reads it should test for nonzero and not compare with one of them.
  EXPECT_EQ(plot.PutDrawSurface(-1), S_OK);
  EXPECT_EQ(plot.drawSurface, -1);
  VARIANT_BOOL flag = 0;
  EXPECT_EQ(plot.GetDrawSurface(&flag), S_OK);
  EXPECT_EQ(flag, -1);
  EXPECT_EQ(plot.PutUseSolidColor(-1), S_OK);
  EXPECT_EQ(plot.useSolidColor, -1);
  EXPECT_EQ(plot.PutSolidColor(0x123456), S_OK);
  LONG value = 0;
  EXPECT_EQ(plot.GetSolidColor(&value), S_OK);
  EXPECT_EQ(value, 0x123456);
  EXPECT_EQ(plot.PutExtraOption1(7), S_OK);
  EXPECT_EQ(plot.PutExtraOption2(8), S_OK);
  EXPECT_EQ(plot.GetExtraOption2(&value), S_OK);
  EXPECT_EQ(value, 8);
  for (HRESULT hr : {plot.GetDrawSurface(nullptr), plot.GetUseSolidColor(nullptr), plot.GetSolidColor(nullptr),
                     plot.GetExtraOption1(nullptr), plot.GetExtraOption2(nullptr), plot.GetViewSwitchA(nullptr)})
    EXPECT_EQ(hr, E_POINTER);
  // Starting from 5 shows that the getter writes 0 even though it answers S_FALSE.
  flag = 5;
  EXPECT_EQ(plot.GetViewSwitchB(&flag), S_FALSE);  // no rendering view in this build
  EXPECT_EQ(flag, 0);
}

TEST(GeomPlot, TheStreamHoldsVersionSwitchBoxAndEachMediaByKey) {
  CQVPostGeomPlot plot;
  // Differs from the starting value 1, so the stored and loaded switch can't match by accident.
  plot.drawSurface = 0;
  for (int i = 0; i < 6; ++i) plot.box[i] = 0.5 * i;
  AddMedia(plot, 0, {1, 0, 0, 0});
  AddMedia(plot, 2, {0, 1, 1, 0});
  RecordBytes expected;
  // The order is version, surface switch, six box values, media count, then the media.
  expected.i32(302).i32(0);
  for (int i = 0; i < 6; ++i) expected.f64(0.5 * i);
  expected.i32(2);
  // The map's order: one bucket for the small keys, the newest first.
  MediaBytes(expected, 2, {0, 1, 1, 0});
  MediaBytes(expected, 0, {1, 0, 0, 0});
  EXPECT_EQ(qvtest::store(plot), expected.bytes);

  CQVPostGeomPlot loaded;
  // Loading replaces the map's content; key 1 is not in the stream and must be gone afterwards.
  AddMedia(loaded, 1, {1, 1, 1, 1});  // replaced by what is read
  ASSERT_TRUE(qvtest::load_all(loaded, expected.bytes));
  EXPECT_EQ(loaded.drawSurface, 0);
  EXPECT_EQ(loaded.box[5], 2.5);
  // The stream lists key 2 before key 0. Adding them newest first would turn that round, so the
  // load must keep the stored order, or storing again would give different bytes.
  EXPECT_EQ(KeysOf(loaded), KeysOf(plot));
  EXPECT_EQ(ModesOf(loaded.GetMedia(2)), (Modes{0, 1, 1, 0}));
  EXPECT_EQ(qvtest::store(loaded), expected.bytes);
}

TEST(GeomPlot, UnknownKeysAreKeptAndARepeatedKeyKeepsTheLaterMedia) {
  RecordBytes bytes;
  // An earlier version, 250, with a count of three media although two of them share key 0.
  bytes.i32(250).i32(1).f64s(6, 1.0).i32(3);
  MediaBytes(bytes, 9, {1, 0, 0, 0});
  MediaBytes(bytes, 0, {0, 1, 0, 0});
  MediaBytes(bytes, 0, {0, 0, 1, 0});
  CQVPostGeomPlot plot;
  ASSERT_TRUE(qvtest::load_all(plot, bytes.bytes));
  // Three records give two entries, since the second media for key 0 takes the place of the first.
  EXPECT_EQ(plot.medias.size(), 2u);
  EXPECT_EQ(ModesOf(plot.GetMedia(0)), (Modes{0, 0, 1, 0}));
  EXPECT_EQ(ModesOf(plot.GetMedia(9)), (Modes{1, 0, 0, 0}));
  // Cleared by hand first, so that the check after SetNeedRebuild shows the effect of that call
  // and not the state left by loading.
  plot.GetMedia(9)->needRebuild = false;
  plot.SetNeedRebuild(3, -1);  // the unknown key is not a region
  EXPECT_FALSE(plot.GetMedia(9)->needRebuild);
}

TEST(GeomPlot, ACountBeyondTheStreamFailsWithoutKeepingHalfAMedia) {
  // The stream holds one whole media and part of another. A count of 2 runs out inside the second;
  // the huge counts must end in the same exception.
  for (int32_t count : {2, 1000000, 0x7FFFFFFF}) {
    RecordBytes bytes;
    bytes.i32(302).i32(1).f64s(6, 0.0).i32(count);
    MediaBytes(bytes, 0, {1, 0, 0, 0});
    bytes.i32(1).i32(302);  // the second media stops after its schema
    CQVPostGeomPlot plot;
    // The archive is driven directly here because the exception itself is what the test looks for.
    CArchive ar{std::span<const uint8_t>(bytes.bytes)};
    EXPECT_THROW(plot.Serialize(ar), CArchiveException) << count;
  }
}

TEST(GeomPlot, TheColourFormStoresItsFieldsBeforeTheGeometryAndReadsTheOldLayout) {
  CQVPostColorGeomPlot plot;
  plot.useSolidColor = -1;
  plot.solidColor = 0x00FF00;
  plot.extraOption1 = 3;
  plot.extraOption2 = 4;
  plot.drawSurface = 0;
  AddMedia(plot, 1, {0, 0, 0, 1});
  RecordBytes expected;
  // There are two versions: the first belongs to the colour fields, and the second, after the four
  // of them, opens the geometry part.
  expected.i32(302).i32(-1).i32(0x00FF00).i32(3).i32(4).i32(302).i32(0).f64s(6, 0.0).i32(1);
  MediaBytes(expected, 1, {0, 0, 0, 1});
  EXPECT_EQ(qvtest::store(plot), expected.bytes);

  CQVPostColorGeomPlot loaded;
  ASSERT_TRUE(qvtest::load_all(loaded, expected.bytes));
  EXPECT_EQ(loaded.useSolidColor, -1);
  EXPECT_EQ(loaded.solidColor, 0x00FF00u);
  EXPECT_EQ(loaded.extraOption1, 3);
  EXPECT_EQ(loaded.extraOption2, 4);
  EXPECT_EQ(ModesOf(loaded.GetMedia(1)), (Modes{0, 0, 0, 1}));

  // Up to 141 the geometry follows the colour fields without a version.
  for (int32_t version : {141, 100}) {
    RecordBytes old;
    // The 1 after the four colour fields is the surface switch. Read as a version, it would shift
    // the box and the count behind it.
    old.i32(version).i32(0).i32(0x0000FF).i32(0).i32(0).i32(1).f64s(6, 2.0).i32(1);
    MediaBytes(old, 0, {1, 1, 0, 0});
    CQVPostColorGeomPlot oldPlot;
    ASSERT_TRUE(qvtest::load_all(oldPlot, old.bytes)) << version;
    EXPECT_EQ(oldPlot.solidColor, 0x0000FFu);
    EXPECT_EQ(oldPlot.drawSurface, 1);
    EXPECT_EQ(oldPlot.box[0], 2.0);
    EXPECT_EQ(ModesOf(oldPlot.GetMedia(0)), (Modes{1, 1, 0, 0}));
  }
  // From 142 it has its own.
  RecordBytes at142;
  // The same fields at 142, with a second version before the switch and a media count of zero.
  at142.i32(142).i32(0).i32(0).i32(0).i32(0).i32(142).i32(1).f64s(6, 0.0).i32(0);
  CQVPostColorGeomPlot newer;
  EXPECT_TRUE(qvtest::load_all(newer, at142.bytes));
}

TEST(GeomPlot, ACopyHasItsOwnMediaAndKeepsItsView) {
  CQVPostColorGeomPlot source;
  source.drawSurface = 0;
  source.box[3] = 4.0;
  source.solidColor = 0x10;
  source.extraOption2 = 2;
  AddMedia(source, 0, {1, 0, 0, 0});
  AddMedia(source, 2, {0, 0, 1, 1});
  CQVPostColorGeomPlot target;
  auto* view = reinterpret_cast<CModelView*>(&target);  // an address only, never called
  target.modelView = view;
  // Key 1 is absent from the source, so the assignment must remove this media and not merge the
  // two maps.
  AddMedia(target, 1, {1, 1, 1, 1});
  target = source;
  EXPECT_EQ(target.modelView, view);
  EXPECT_EQ(target.drawSurface, 0);
  EXPECT_EQ(target.box[3], 4.0);
  EXPECT_EQ(target.solidColor, 0x10u);
  EXPECT_EQ(target.extraOption2, 2);
  EXPECT_EQ(KeysOf(target), KeysOf(source));
  ASSERT_NE(target.GetMedia(2), nullptr);
  // Equal modes in a different object: the copy does not share media with its source.
  EXPECT_NE(target.GetMedia(2), source.GetMedia(2));
  EXPECT_EQ(ModesOf(target.GetMedia(2)), (Modes{0, 0, 1, 1}));
  // A copy that emptied the target before reading the source would lose both media here.
  target = target;  // self-assignment keeps everything
  EXPECT_EQ(target.medias.size(), 2u);
}

TEST(GeomPlot, TheDumpListsEveryMediaThroughThePromptSink) {
  CQVPostGeomPlot plot;
  AddMedia(plot, 0, {1, 0, 0, 0});
  AddMedia(plot, 2, {0, 1, 0, 0});
  const std::string text = plot.DumpText();
  // Searching backwards from position 0 can match only at the start, so this checks the beginning
  // of the text. Key 2 comes before key 0, as in the stream.
  EXPECT_EQ(text.rfind("CQVPostGeomPlot content:\nmedia_map: count=2\n2: CMediaData content:", 0), 0u) << text;
  EXPECT_NE(text.find("\n0: CMediaData content:"), std::string::npos) << text;

  // The log is cleared before the call so that its size counts this dump alone, and again
  // afterwards to leave nothing for other tests.
  qv::prompt_clear_log();
  EXPECT_EQ(plot.DumpMedias(), S_OK);
  const auto log = qv::prompt_log();
  // The whole dump arrives as one entry, not one entry for each media.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(qv::to_utf8(log[0].text), text);
  qv::prompt_clear_log();

  CQVPostGeomPlot empty;
  EXPECT_EQ(empty.DumpText(), "CQVPostGeomPlot content:\nmedia_map: count=0\n");
}

class GeomPlotView : public qvtest::DocTest {};

TEST_F(GeomPlotView, TheViewIsTheDocumentsCurrentOneAndServedWhileTheDocumentListsIt) {
  doc_ = MakeDoc();
  auto* host = reinterpret_cast<IHostModelView*>(&doc_);  // a key only, never called
  // The view must be added and selected before SetDoc, which takes the document's current view at
  // that moment.
  auto* view = new CModelView(doc_, host);
  doc_->AddView(host, view);
  ASSERT_TRUE(doc_->SelectView(host));
  // Points the journal at the test's folder before the first lookup, so the file checked below is
  // the one written here.
  setenv("QVPOSTJOURNAL", folder_.c_str(), 1);

  CQVPostGeomPlot plot;
  plot.SetDoc(doc_);
  EXPECT_EQ(plot.modelView, view);
  EXPECT_EQ(plot.ListedModelView(doc_, "CTestPlot"), view);
  EXPECT_FALSE(Exists("global_qvpost.txt"));

  doc_->RemoveView(host);  // the view is gone; the plot still holds its address
  // The lookup asks the document and does not trust the stored address, so a removed view gives
  // null and a journal line. While the view was listed, no journal file was created.
  EXPECT_EQ(plot.ListedModelView(doc_, "CTestPlot"), nullptr);
  EXPECT_EQ(Read("global_qvpost.txt"), "ERROR in CTestPlot::GetModelView\n");
  EXPECT_EQ(plot.ListedModelView(nullptr, "CTestPlot"), nullptr);

  // Detaching clears the stored view address, and ShowPalette without a view answers S_FALSE.
  plot.SetDoc(nullptr);
  EXPECT_EQ(plot.modelView, nullptr);
  EXPECT_EQ(plot.ShowPalette(), S_FALSE);
}

}  // namespace
