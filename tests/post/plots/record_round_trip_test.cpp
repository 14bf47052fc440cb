// Every stored record, filled with values that differ from the defaults,
// stored, loaded and stored again; and the same set read from every
// truncation of its bytes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/hex_bytes.h"
#include "post/plots/feature_map.h"
#include "post/plots/plot_records.h"
#include "post/plots/record_bytes.h"
#include "post/plots/stored_records.h"
#include "post/plots/view_settings_record.h"

namespace {

// Keys that share a bucket, so the order within a bucket is exercised.
const wchar_t* const kTextKeys[] = {L"pah", L"pay", L"f", L"a"};
const int32_t kIntKeys[] = {0, 272, 1, 2};

// Most fields follow from the number, so swapped entries change the stream: plane 2 has tag 102
// and origin 1.0. The accented letter keeps the name from being plain ASCII.
TCutPlaneData plane(int i) {
  TCutPlaneData p;
  p.displayName = L"Plane\u00E9 " + std::to_wstring(i);
  p.number = i;
  p.entityKey = L"ek" + std::to_wstring(i);
  p.refKind = 2;
  p.tag = 100 + i;
  p.origin[0] = 0.5 * i;
  p.normal[2] = 1.0;
  p.axis[1] = -1.0;
  p.offset = 0.125;
  p.scale = 0.01;
  p.offsetMin = -3;
  p.offsetMax = 3;
  return p;
}

// The modes alternate between 0 and 1, starting from the parity of the index: 1 gives 1, 0, 1, 0
// and 272 gives 0, 1, 0, 1.
TMediaData media(int i) {
  TMediaData m;
  m.mediaIndex = i;
  for (int k = 0; k < 4; ++k) m.PlotMode[k] = (i + k) % 2;
  return m;
}

void fill_planes(CMapStringToPlane& planes) {
  int i = 0;
  // Numbering starts at 1, so the key pah gets plane 1 and the key a gets plane 4, and no plane
  // has an origin of zero.
  for (const wchar_t* k : kTextKeys) planes[k] = plane(++i);
}

void fill_medias(CMapIntToMedia& medias) {
  for (int32_t k : kIntKeys) medias[k] = media(k);
}

// The number sets the records apart: 1 gives the name Plot 1 and the creation date 45001.25. The
// modification date has null status, so the status has to survive the round trip along with the
// value.
void fill_header(TPlotRecordHeader& h, int i) {
  h.order = i;
  h.name = L"Plot " + std::to_wstring(i);
  h.created = COleDateTime(45000.25 + i);
  h.modified = COleDateTime(0.0, COleDateTime::null);
  h.author = L"user";
}

void fill_scales(TPlotRecordScales& s) {
  s.coordSysId = L"cs1";
  s.coordSysName = L"Global";
  for (int i = 0; i < 16; ++i) s.scaleRecords[i] = i * 0.5;
}

// One filled record of every kind, stored one after the other.
struct RecordSet {
  CCompDomainProp domain;
  TImageAttributesData image;
  TInstanceData instance;
  TIsosurfaceData iso;
  TSketchData sketch;
  TSurfaceData surface;
  TPointData point;
  TCutPlotData cut;
  TSurfPlotData surf;
  TStreamLinesData lines;
  TXYPlotData xy;
  TSurfaceParametersData params;
  TPointValueData values;
  TVolumePointPlotData volume;
  TViewSettingsData view;
  CMapStringToRecord<TCutPlotData> cut_map;

  // The order of this list is the order in the stream. Storing and loading both go through it, so
  // the two sides cannot disagree, and a new record has to be added here to be tested at all.
  std::vector<CObject*> all() {
    return {&domain, &image, &instance, &iso, &sketch, &surface, &point, &cut,
            &surf,   &lines, &xy,       &params, &values, &volume, &view};
  }

  // One method serves both directions: the archive decides whether the records are written or
  // read. The map comes last and is not part of the list.
  void Serialize(CArchive& ar) {
    for (CObject* r : all()) r->Serialize(ar);
    cut_map.Serialize(ar);
  }

  void fill() {
    domain.faceColor = 0x123456;
    domain.faceOpacity = 0.3f;
    domain.domainBox[1] = 2.0;
    image.sizeMode = 5;
    image.imageFile = L"C:\\pictures\\a.bmp";
    image.namePattern = L"pic%d";
    instance.first = 3;
    instance.second = 4;
    fill_medias(instance.medias);
    iso.levelCount = 3;
    iso.levels[0] = 1;
    iso.levels[1] = 2;
    iso.levels[2] = 3.5;
    sketch.displayName = L"Sketch1";
    sketch.sketchFlag = 1;
    sketch.entityKey = L"sk";
    surface.displayName = L"Face<1>";
    surface.carried = 9;
    point.number = 2;
    point.position[1] = 0.75;
    point.carried = -1;
    point.regionKind = 2;

    fill_header(cut, 1);
    cut.spacing = 0.1;
    cut.box[3] = 4.0;
    fill_planes(cut.planes);
    fill_medias(cut.medias);
    cut.cutValue2 = 2.5;
    cut.screenLine[2] = 300;
    cut.viewOrientation[15] = 1.0;
    cut.viewScale = 2.0;

    fill_header(surf, 2);
    surf.carried = 5;
    surf.surfaceOption = 2;
    fill_planes(surf.planes);
    fill_medias(surf.medias);

    fill_header(lines, 3);
    lines.direction[0] = 1.0f;
    lines.carriedInts[4] = 77;
    fill_planes(lines.planes);
    for (int i = 0; i < 3; ++i) {
      StoredPointItem p;
      p.number = i;
      p.pointName = L"pt" + std::to_wstring(i);
      p.position[2] = i;
      // The points 0 and 1 get code 1 and the point 2 gets code 17, so the list does not hold one
      // code only.
      p.regionCode = i == 2 ? 17 : 1;
      lines.points.push_back(p);
    }
    lines.particleStudyMark = 1;
    lines.particleText1 = L"inj";
    lines.title = L"Trajectories";
    lines.trajKind = 4;
    lines.parameterNames = {L"Pressure", L"Velocity"};
    lines.valueList = {1, 2, 3};
    lines.trajValue1 = 1.5;
    lines.trajValue2 = 2.5;
    lines.lineWidth = 3.0f;
    lines.trajText = L"t";

    fill_header(xy, 4);
    fill_scales(xy);
    xy.title = L"XY";
    xy.percentB = 75;
    // Indexing with a new key creates the entry, here and in the similar loops below.
    for (const wchar_t* k : kTextKeys) xy.sketches[k].displayName = k;
    xy.parameterNames = {L"Temperature"};

    fill_header(params, 5);
    fill_scales(params);
    for (const wchar_t* k : kTextKeys) params.surfaces[k].number = 7;

    fill_header(values, 6);
    fill_scales(values);
    fill_planes(values.planes);
    for (const wchar_t* k : kTextKeys) values.pointMap[k].number = 8;

    fill_header(volume, 7);
    volume.ints[4] = 5;
    volume.doubles[5] = 6.0;

    fill_view(view);
    // Has to come after the cut record is filled, because the map receives its state as it is at
    // this point. The second entry sets only a name, so the map holds one rich and one nearly
    // default record.
    cut_map[L"id-1"] = cut;
    cut_map[L"id-2"].name = L"Cut 2";
  }

  static void fill_view(TViewSettingsData& v) {
    fill_header(v, 8);
    fill_scales(v);
    v.contoursParam = L"Pressure";
    v.isolinesParam = L"Temperature";
    v.vectorsParam = L"Velocity";
    v.isosurfaceParam = L"Density";
    v.clipDouble = 0.5;
    v.vectorDouble = 30.0;
    for (const wchar_t* k : kTextKeys) {
      v.contoursMin[k] = 1.0;
      v.contoursMax[k] = 2.0;
      v.isolinesMax[k] = 3.0;
      v.vectorsMin[k] = -1.0;
      v.isosurfaceValues[k].levelCount = 1;
    }
    v.item20Block.words[1] = 0x00FF00;
    v.viewOptionWords[1] = 0x00AABB;
  }
};

// The set is taken by non-const reference because the same Serialize also loads.
std::vector<uint8_t> store_set(RecordSet& set) {
  std::vector<uint8_t> out;
  CArchive ar(out);
  set.Serialize(ar);
  return out;
}

}  // namespace

TEST(RecordRoundTrip, StoreLoadStoreGivesIdenticalBytes) {
  RecordSet set;
  set.fill();
  const std::vector<uint8_t> first = store_set(set);
  RecordSet back;
  CArchive ar{std::span<const uint8_t>(first)};
  back.Serialize(ar);
  // Nothing may be left over: a record that read too little would otherwise go unnoticed if it
  // came last.
  EXPECT_EQ(ar.GetBytesLeft(), 0u);
  const std::vector<uint8_t> second = store_set(back);
  ASSERT_EQ(first.size(), second.size());
  // The comparison is made inside EXPECT_TRUE, so a failure does not print both long streams.
  EXPECT_TRUE(first == second);
  // A copy made by assignment stores the same bytes as its source.
  RecordSet copy;
  // The copies are taken from the loaded set but compared with the original one, so they cover
  // loading and assignment together.
  copy.cut = back.cut;
  copy.view = back.view;
  copy.lines = back.lines;
  EXPECT_EQ(qvtest::store(copy.cut), qvtest::store(set.cut));
  EXPECT_EQ(qvtest::store(copy.view), qvtest::store(set.view));
  EXPECT_EQ(qvtest::store(copy.lines), qvtest::store(set.lines));
}

TEST(RecordRoundTrip, EveryTruncationFailsWithEndOfData) {
  RecordSet set;
  set.fill();
  const std::vector<uint8_t> bytes = store_set(set);
  // The lengths run from 0 to one byte short of the whole. The full length is left out because
  // that load succeeds.
  for (size_t k = 0; k < bytes.size(); ++k) {
    // A failed load may leave a record half filled, so each length gets a fresh set.
    RecordSet target;
    CArchive ar{std::span<const uint8_t>(bytes.data(), k)};
    // Stays at none if the load ends without an exception, so a truncation that goes unnoticed is
    // reported just like a wrong cause.
    int32_t cause = CArchiveException::none;
    try {
      target.Serialize(ar);
    } catch (const CArchiveException& e) {
      cause = e.m_cause;
    }
    if (cause != CArchiveException::endOfFile) {
      ADD_FAILURE() << "cut at byte " << k << " of " << bytes.size() << ": cause " << cause;
      break;
    }
  }
}

TEST(RecordRoundTrip, HostileCountsInsideRecordsEndTheLoad) {
  // A cut plot with empty texts and one plane: the plane map's count sits
  // after 76 bytes (version 4, created 12, spacing 8, five ints 20,
  // modified 12, name 4, two ints 8, author 4, an int 4).
  TCutPlotData cut;
  cut.planes[L"p"] = plane(1);
  std::vector<uint8_t> bytes = qvtest::store(cut);
  // Makes sure the offset still points at the count, a low byte of 1 and a high byte of 0, before
  // the bytes are overwritten. A change in the layout stops the test here.
  ASSERT_EQ(bytes[76], 1);
  ASSERT_EQ(bytes[77], 0);
  bytes[76] = bytes[77] = 0xFF;
  // A 16-bit count of 0xFFFF says that a 32-bit count follows. The four inserted bytes supply it
  // with its largest value, far more entries than the single plane behind it.
  bytes.insert(bytes.begin() + 78, {0xFF, 0xFF, 0xFF, 0xFF});
  TCutPlotData target;
  try {
    qvtest::load_all(target, bytes);
    // Reached only when the load returns normally, which counts as a failure whatever load_all
    // answers.
    ADD_FAILURE();
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
  }
  // The failed load must leave no entries in the map, although the bytes of one plane were there.
  EXPECT_TRUE(target.planes.IsEmpty());
}
