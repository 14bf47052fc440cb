/*
 * Spells the stored bytes of plot records for chosen versions and loads them, to pin the version
 * at which an item of the layout starts, ends or changes its type. The builders at the top take a
 * version and write the items in the order the records read them, so a threshold in a builder and
 * the same threshold in the record's reader have to change together. The tests pass the bytes to
 * load_all and compare fields; some also store the record again, which writes the present layout,
 * and compare bytes.
 */
#include "post/plots/plot_records.h"

#include <gtest/gtest.h>

#include "platform/hex_bytes.h"
#include "post/plots/record_bytes.h"

using qvtest::load_all;
using qvtest::RecordBytes;
using qvtest::store;

namespace {

// A media record of a version before 33: three switches and the index.
std::vector<uint8_t> old_media(int32_t v, int32_t contours, int32_t index) {
  // The first switch ends up in PlotMode[0] and the index in mediaIndex. The mesh switch is not
  // among the three: at versions 31 and 32 it comes from the plot's own old_mesh.
  return RecordBytes().i32(v).i32(contours).i32(0).i32(0).i32(index).bytes;
}

// The old instance map: instance key -> the region keys of its media map.
std::vector<uint8_t> old_instances(int32_t v, const std::vector<int32_t>& instance_keys) {
  RecordBytes b;
  b.count(static_cast<uint16_t>(instance_keys.size()));
  for (int32_t key : instance_keys) {
    b.i32(key).i32(v).i32(0).i32(0);  // TInstanceData: version, second, first
    // Region 0 has index 10 + key and region 1 has index 20, and the contour switch equals the
    // key, so a test can tell which instance was taken: instance 1 gives 11 and 20, instance 2
    // would give 12 and 20.
    b.count(2).i32(0).append(old_media(v, key, 10 + key)).i32(1).append(old_media(v, key, 20));
  }
  return b.bytes;
}

// `regions` is appended as it stands, so its form has to suit v: the tests pass an instance map at
// 31 and a media map at 32. The default is an empty collection.
struct CutOld {
  int32_t v;
  int32_t old_mesh = 0;
  float spacing = 0.1f;
  std::vector<uint8_t> regions = RecordBytes().count(0).bytes;  // medias or instances
};

// A cut plot's stream spelled by the layout for version c.v.
std::vector<uint8_t> cut_stream(const CutOld& c) {
  RecordBytes b;
  b.i32(c.v).date(40000.5);
  if (c.v < 33) b.i32(c.old_mesh);
  if (c.v >= 59) {
    b.f64(0.1);
  } else {
    b.f32(c.spacing);
  }
  b.i32(0).i32(3).i32(0).i32(1).i32(0);  // hidden, order, useSolidColor, solidColor, extra1
  b.date(40001.0).text("Cut 3").i32(0).i32(1).text("me").i32(0);
  b.count(0).append(c.regions);
  if (c.v >= 24) b.i32(1).f64s(6, 0.5);
  if (c.v >= 28) {
    b.i32(10);
    // These four are doubles already from 49, so the streams of 58 and 59 differ only in the
    // spacing.
    for (double d : {0.0, 1.0, 0.0, 1.0}) c.v >= 49 ? b.f64(d) : b.f32(static_cast<float>(d));
  }
  if (c.v >= 33) b.i32(0).i32s(4, 100).f64s(20, 0.0);
  return b.bytes;
}

struct LinesOld {
  int32_t v;
  bool names = true;  // parameter names from 78, else an int list
};

// Trajectories of version l.v with two points named "p1" and "p2".
std::vector<uint8_t> lines_stream(const LinesOld& l) {
  RecordBytes b;
  b.i32(l.v).i32(0xFF).date(40000.0).i32(2).f32(1.0f).i32(0).i32(5).date(40000.0);
  b.i32(1).i32(1).text("Lines").f32(0).f32(0).f32(1).text("me").count(0);
  // The scale is written as a double whatever the version, so this builder holds only from 59.
  b.f64(1.0);  // scale, from 59 a double
  // From 152 the points are a 32-bit count and items with their own version, here 302, and the
  // name last. Before that they are a map with a 16-bit count, whose key is the name.
  if (l.v >= 152) {
    b.i32(2);
    for (int i = 1; i <= 2; ++i) {
      b.i32(302).i32(i).f64s(3, i).i32(17).text("p" + std::to_string(i));
    }
  } else {
    b.count(2);
    for (int i = 1; i <= 2; ++i) {
      b.text("p" + std::to_string(i)).i32(l.v).i32(i).i32(0).f64s(3, i).i32(2);
    }
  }
  b.i32(50).i32(20).i32(1).i32s(4, 0);
  b.i32(0).i32s(2, 0).f64s(6, 0.0).i32s(2, 0).f64s(3, 0.0).text("").text("").i32(0);
  b.text("Title").i32(3);
  if (l.v >= 78) {
    b.count(1).text("Pressure");
  } else {
    b.count(2).i32(4).i32(5);
  }
  b.count(1).i32(9);  // valueList
  if (l.v >= 82) b.f64(0.5);
  if (l.v >= 83) b.f64(0.25);
  if (l.v >= 141) b.i32(0).i32(1).f32(2.0f).text("tt");
  return b.bytes;
}

// An XY plot of version v (from 41).
std::vector<uint8_t> xy_stream(int32_t v) {
  RecordBytes b;
  b.i32(v).i32(0).date(40000.0).i32(1).date(40000.0).text("XY 1").i32(30).text("T");
  b.text("me").count(0).count(0);  // parameter names (78 and later), sketches
  b.text("").text("").f64s(16, 1.0);
  if (v >= 80) b.i32(1);
  if (v >= 109) b.i32(0);
  if (v >= 111) b.i32(60);
  return b.bytes;
}

}  // namespace

TEST(PlotRecords, CutPlotSpacingIsAFloatBelow59) {
  const std::vector<uint8_t> v58 = cut_stream({.v = 58});
  const std::vector<uint8_t> v59 = cut_stream({.v = 59});
  EXPECT_EQ(v59.size(), v58.size() + 4);
  TCutPlotData a, b;
  ASSERT_TRUE(load_all(a, v58));
  ASSERT_TRUE(load_all(b, v59));
  // The float is widened, not rounded back: 0.1f is about 0.1000000015, which differs from 0.1 by
  // 1.5e-9 and so passes the 1e-8 check.
  EXPECT_EQ(a.spacing, static_cast<double>(0.1f));
  EXPECT_EQ(b.spacing, 0.1);
  EXPECT_NEAR(a.spacing, b.spacing, 1e-8);
  EXPECT_EQ(a.order, 3);
  EXPECT_TRUE(a.name == L"Cut 3");
  EXPECT_TRUE(a.author == L"me");
  EXPECT_EQ(a.box[5], 0.5);
  EXPECT_EQ(a.cutOption, 1);
}

TEST(PlotRecords, CutPlotOfVersion31TakesItsRegionsFromInstanceOne) {
  struct Case {
    const char* id;
    std::vector<int32_t> instances;
    int32_t old_mesh;
    size_t regions;
    int32_t mesh;
  };
  const Case cases[] = {
      {"no instance 1: medias stay empty", {0, 2}, 1, 0, 0},
      {"instance 1 with the mesh on", {0, 1, 2}, 1, 2, 1},
      {"instance 1 with the mesh off", {1}, 0, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    TCutPlotData cut;
    ASSERT_TRUE(load_all(cut, cut_stream({.v = 31,
                                          .old_mesh = c.old_mesh,
                                          .regions = old_instances(31, c.instances)})));
    ASSERT_EQ(cut.medias.GetCount(), c.regions);
    cut.medias.ForEach([&](int32_t key, const TMediaData& m) {
      EXPECT_EQ(m.PlotMode[3], c.mesh);
      EXPECT_EQ(m.PlotMode[0], 1);  // instance 1's contour switch
      EXPECT_EQ(m.mediaIndex, key == 0 ? 11 : 20);
    });
    // Written back, the record has the present layout and reads the same.
    TCutPlotData again;
    ASSERT_TRUE(load_all(again, store(cut)));
    EXPECT_EQ(store(again), store(cut));
  }
}

TEST(PlotRecords, CutPlotOfVersion32SetsTheMeshSwitchOfItsRegions) {
  const std::vector<uint8_t> medias =
      RecordBytes().count(1).i32(2).append(old_media(32, 1, 4)).bytes;
  TCutPlotData cut;
  // old_mesh is 5 to show that a nonzero value other than 1 still becomes 1 in PlotMode[3].
  ASSERT_TRUE(load_all(cut, cut_stream({.v = 32, .old_mesh = 5, .regions = medias})));
  ASSERT_NE(cut.medias.Lookup(2), nullptr);
  EXPECT_EQ(cut.medias.Lookup(2)->PlotMode[3], 1);
  EXPECT_EQ(cut.medias.Lookup(2)->mediaIndex, 4);
}

TEST(PlotRecords, SurfPlotOfVersion23EndsAfterItsRegions) {
  RecordBytes b;
  b.i32(23).date(40000.0).i32(0);             // version, created, old mesh switch
  b.i32(1).i32(2).i32(0).i32(0xFF).i32(0);    // hidden, order, useSolidColor, ...
  b.date(40000.0).text("S").i32(7).i32(2).text("me").i32(0);
  b.count(0).count(0);                        // planes, old instances
  TSurfPlotData surf;
  surf.box[0] = 0.0;
  ASSERT_TRUE(load_all(surf, b.bytes));
  EXPECT_EQ(surf.hidden, 1);
  EXPECT_EQ(surf.order, 2);
  EXPECT_EQ(surf.solidColor, 0xFF);
  EXPECT_EQ(surf.carried, 7);
  EXPECT_EQ(surf.surfaceOption, 2);
  EXPECT_EQ(surf.drawSurface, 1);
  for (double d : surf.box) EXPECT_EQ(d, 0.0);
}

TEST(PlotRecords, TrajectoryPointsAreAMapBefore152AndItemsFrom152) {
  TStreamLinesData v151, v152;
  ASSERT_TRUE(load_all(v151, lines_stream({.v = 151})));
  ASSERT_TRUE(load_all(v152, lines_stream({.v = 152})));
  ASSERT_EQ(v151.points.size(), 2u);
  ASSERT_EQ(v152.points.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // Before 152 the name is only the key of the map and is not carried over to the point.
    EXPECT_TRUE(v151.points[i].pointName.empty());
    EXPECT_TRUE(v152.points[i].pointName == L"p" + std::to_wstring(i + 1));
    EXPECT_EQ(v151.points[i].regionCode, 17);  // stored region kind 2
    EXPECT_EQ(v152.points[i].regionCode, 17);
  }
  // The map is visited in its order: "p1" (bucket 5) before "p2" (bucket 6).
  EXPECT_EQ(v151.points[0].number, 1);
  EXPECT_EQ(v151.points[1].position[0], 2.0);
  EXPECT_EQ(v152.trajValue2, 0.25);
  EXPECT_TRUE(v152.trajText == L"tt");
  EXPECT_EQ(v152.lineWidth, 2.0f);
}

TEST(PlotRecords, TrajectoryOfVersion77DropsItsOldValueList) {
  TStreamLinesData v77, v78;
  ASSERT_TRUE(load_all(v77, lines_stream({.v = 77, .names = false})));
  ASSERT_TRUE(load_all(v78, lines_stream({.v = 78})));
  // The ints 4 and 5 are read and thrown away. They still have to be consumed, or valueList would
  // start at the wrong place and not give 9.
  EXPECT_TRUE(v77.parameterNames.empty());
  EXPECT_EQ(v77.valueList, (CIntValueList{9}));
  EXPECT_EQ(v78.parameterNames, (CStringValueList{L"Pressure"}));
  EXPECT_EQ(v78.trajValue1, 0.0);  // from 82
  EXPECT_TRUE(v78.trajText.empty());  // from 141
}

TEST(PlotRecords, PointItemRegionsOfOldStreamsAreKinds) {
  struct Case {
    int32_t v;
    int32_t stored;
    int32_t code;
  };
  // Up to 278 the stored number is a kind: 1 gives 2, while 0 and 2 give 1. From 279 it is the
  // code itself, so a stored 2 stays 2. The point map of old trajectories translates differently,
  // 2 to 17, so the two rules must stay apart.
  const Case cases[] = {{250, 0, 1}, {250, 1, 2}, {250, 2, 1}, {278, 1, 2}, {279, 2, 2},
                        {302, 17, 17}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.v << " " << c.stored);
    StoredPointItem item;
    ASSERT_TRUE(load_all(item, RecordBytes().i32(c.v).i32(1).f64s(3, 0).i32(c.stored).text("").bytes));
    EXPECT_EQ(item.regionCode, c.code);
  }
}

TEST(PlotRecords, SpareIntFrom109AndPercentBFrom111) {
  TXYPlotData v108, v110, v111;
  ASSERT_TRUE(load_all(v108, xy_stream(108)));
  ASSERT_TRUE(load_all(v110, xy_stream(110)));
  ASSERT_TRUE(load_all(v111, xy_stream(111)));
  // Version 110 has the spare int of 109 but not yet the percentB of 111, hence exactly 4 bytes
  // more. With no stored value percentB is 50.
  EXPECT_EQ(xy_stream(110).size(), xy_stream(108).size() + 4);
  EXPECT_EQ(v110.percentB, 50);
  EXPECT_EQ(v111.percentB, 60);
  EXPECT_EQ(v108.percentA, 30);
  EXPECT_EQ(v108.scaleRecords[0], 1.0);

  TSurfaceParametersData params;
  TPointValueData values;
  // The spare int closes both of these records and is stored as 0.
  for (const std::vector<uint8_t>& bytes : {store(params), store(values)}) {
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(qvtest::hex_text({bytes.end() - 4, bytes.end()}), "00 00 00 00");
  }
}

TEST(PlotRecords, AssignmentCopiesMapsAndPoints) {
  TStreamLinesData source;
  ASSERT_TRUE(load_all(source, lines_stream({.v = 152})));
  source.planes[L"a"].number = 4;
  TStreamLinesData copy;
  // This entry has to be gone afterwards: assignment replaces the map and does not merge into it,
  // so the count is 1 and not 2.
  copy.planes[L"old"].number = 1;
  copy = source;
  EXPECT_EQ(copy.planes.GetCount(), 1u);
  EXPECT_EQ(copy.planes.Lookup(L"a")->number, 4);
  EXPECT_EQ(copy.points.size(), 2u);
  EXPECT_EQ(store(copy), store(source));
  copy.ReleaseContents();
  EXPECT_TRUE(copy.planes.IsEmpty());
}
