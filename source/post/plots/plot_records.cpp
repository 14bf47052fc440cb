/*
 * Moves plot records through an archive, one Serialize per record for both directions. Each takes
 * the record version first and then exchanges its fields in a fixed order, which is the stored
 * layout itself: moving a call shifts what is read after it. Version tests select older forms or
 * pass over fields that a stream lacks, and those fields keep the values they had. The helpers
 * above the records hold the conversions that several of them share or that need more than a
 * version test.
 */
#include "post/plots/plot_records.h"

namespace {

void exchange_scales(CArchive& ar, TPlotRecordScales& s) {
  ar.Exchange(s.coordSysId).Exchange(s.coordSysName).Exchange(s.scaleRecords);
}

// Versions before 78 kept parameter numbers in a list of ints.
void drop_int_list(CArchive& ar) {
  // The list is read only to move the archive past it; without this the next field would be read
  // from the list's bytes.
  CIntValueList dropped;
  SerializeList(ar, dropped);
}

// The regions of a cut or surface plot: a media map from version 32, the
// old instance map before it. Of the old instances only instance 1 gives
// its regions; before 33 the regions' mesh switch is the old mesh switch.
void exchange_medias(CArchive& ar, int32_t v, CMapIntToMedia& medias, int32_t old_mesh) {
  if (v >= 32) {
    SerializeMap(ar, medias);
  } else {
    CMapIntToInstance instances;
    SerializeMap(ar, instances);
    // A stream without instance 1 adds no regions, and the other instances are read but not used.
    if (TInstanceData* first = instances.Lookup(1)) {
      first->medias.ForEach(
          [&](int32_t key, const TMediaData& m) { medias.OrderedSlot(key) = m; });
    }
  }
  // Runs after both branches because it needs the regions in place. Version 32 already has the
  // media map but still takes its mesh switch from the plot, and any nonzero switch becomes 1.
  if (v < 33) {
    medias.ForEach([&](int32_t, TMediaData& m) { m.PlotMode[3] = old_mesh != 0 ? 1 : 0; });
  }
}

int32_t read_old_mesh_switch(CArchive& ar, int32_t v) {
  int32_t old_mesh = 0;
  // The switch stands well before the regions in the stream, so callers read it here and hand it
  // to exchange_medias later. From version 33 nothing is read and the 0 returned is not used.
  if (v < 33) ar >> old_mesh;
  return old_mesh;
}

// The points of trajectories: point items from 152; from 24 to 151 a map
// of stored points, whose names are lost in the conversion.
void exchange_points(CArchive& ar, int32_t v, std::vector<StoredPointItem>& points) {
  if (v >= 152) {
    if (ar.IsStoring()) {
      ar << static_cast<int32_t>(points.size());
      for (StoredPointItem& p : points) p.Serialize(ar);
      return;
    }
    points.clear();
    int32_t count;
    ar >> count;
    // A zero or negative count leaves the list empty, and it must be ruled out before the cast to
    // unsigned below.
    if (count <= 0) return;
    // Four bytes, the item's version number, is a lower bound for one item, so the count is tested
    // before the list grows.
    ar.CheckCount(static_cast<uint32_t>(count), sizeof(int32_t));
    for (int32_t i = 0; i < count; ++i) points.emplace_back().Serialize(ar);
    return;
  }
  CMapStringToPoint map;
  SerializeMap(ar, map);
  points.clear();
  points.reserve(map.GetCount());
  // The points take the map's walk order as their list order.
  map.ForEach([&](const std::wstring&, const TPointData& p) {
    AssignFromRecord(points.emplace_back(), p);
  });
}

}  // namespace

void StoredPointItem::Serialize(CArchive& ar) {
  const int32_t v = SerializeRecordVersion(ar);
  ar.Exchange(number).Exchange(position);
  // The value passes through a local because its meaning depends on the version. When storing, the
  // local already holds the current code.
  int32_t region = regionCode;
  ar.Exchange(region);
  if (v > 278) {
    regionCode = region;
  } else if (region == 0 || region == 1) {
    // Old kinds 0 and 1 become codes 1 and 2; any other old value leaves the code the item had.
    regionCode = region + 1;
  }
  ar.Exchange(pointName);
}

void AssignFromRecord(StoredPointItem& item, const TPointData& point) {
  item.number = point.number;
  for (int i = 0; i < 3; ++i) item.position[i] = point.position[i];
  // An item fresh from exchange_points starts with code 1, so an unlisted kind ends up as 1 there.
  switch (point.regionKind) {
    case 0: item.regionCode = 1; break;
    case 1: item.regionCode = 2; break;
    case 2: item.regionCode = 17; break;
    default: break;
  }
}

void TCutPlotData::Serialize(CArchive& ar) {
  const int32_t v = SerializeRecordVersion(ar);
  ar.Exchange(created);
  const int32_t old_mesh = read_old_mesh_switch(ar, v);
  ExchangeWidened(ar, spacing, v >= 59);
  ar.Exchange(hidden).Exchange(order).Exchange(useSolidColor).Exchange(solidColor);
  ar.Exchange(extraOption1);
  ar.Exchange(modified).Exchange(name).Exchange(cutOption2).Exchange(cutOption);
  ar.Exchange(author).Exchange(extraOption2);
  SerializeMap(ar, planes);
  exchange_medias(ar, v, medias, old_mesh);
  // The fields from here on were added step by step: a version 30 stream gives the box, the
  // display option and the ranges, but leaves the line and view fields as they were.
  if (v >= 24) ar.Exchange(drawSurface).Exchange(box);
  if (v >= 28) {
    ar.Exchange(displayOption);
    // The list order is the stream order. The stored form of these four changes at version 49,
    // while that of `spacing` changes at 59.
    for (double* d : {&rangeMin, &rangeMax, &cutValue1, &cutValue2}) {
      ExchangeWidened(ar, *d, v >= 49);
    }
  }
  if (v >= 33) {
    ar.Exchange(lineMode).Exchange(screenLine);
    ar.Exchange(viewOrientation).Exchange(viewScale).Exchange(viewTranslation);
  }
}

void TSurfPlotData::Serialize(CArchive& ar) {
  const int32_t v = SerializeRecordVersion(ar);
  ar.Exchange(created);
  // The old switch sits directly after `created` here as well, so it must be read before `hidden`.
  const int32_t old_mesh = read_old_mesh_switch(ar, v);
  ar.Exchange(hidden).Exchange(order).Exchange(useSolidColor).Exchange(solidColor);
  ar.Exchange(extraOption1);
  ar.Exchange(modified).Exchange(name).Exchange(carried).Exchange(surfaceOption);
  ar.Exchange(author).Exchange(extraOption2);
  SerializeMap(ar, planes);
  exchange_medias(ar, v, medias, old_mesh);
  if (v >= 24) ar.Exchange(drawSurface).Exchange(box);
}

void TStreamLinesData::Serialize(CArchive& ar) {
  const int32_t v = SerializeRecordVersion(ar);
  ar.Exchange(colour).Exchange(created).Exchange(trajOption).Exchange(carriedFloat);
  ar.Exchange(hidden).Exchange(order).Exchange(modified).Exchange(pointSourceFlag);
  ar.Exchange(drawStyle).Exchange(name).Exchange(direction);
  ar.Exchange(author);
  SerializeMap(ar, planes);
  // exchange_points reads a map for any version below 152, so this test keeps it from running on
  // streams older than 24, which have no points.
  if (v >= 24) {
    ExchangeWidened(ar, scale, v >= 59);
    exchange_points(ar, v, points);
  }
  if (v >= 28) ar.Exchange(trajCount);
  if (v >= 33) ar.Exchange(pointCount).Exchange(carriedInts);
  if (v >= 35) {
    ar.Exchange(particleStudyMark).Exchange(particleInts1).Exchange(particleDoubles1);
    ar.Exchange(particleInts2).Exchange(particleDoubles2);
    ar.Exchange(particleText1).Exchange(particleText2).Exchange(particleInt3);
    ar.Exchange(title).Exchange(trajKind);
    // Versions 35 to 77 have the int list at this place and later ones the names. `valueList`
    // follows in both cases.
    if (v >= 78) {
      SerializeList(ar, parameterNames);
    } else {
      drop_int_list(ar);
    }
    SerializeList(ar, valueList);
  }
  if (v >= 82) ar.Exchange(trajValue1);
  if (v >= 83) ar.Exchange(trajValue2);
  // A version 100 stream has both trajectory values but stops before this block, so a new record
  // keeps line width 2 and both switches at 1.
  if (v >= 141) {
    ar.Exchange(useSWGeometry).Exchange(showBoundaryLayer).Exchange(lineWidth);
    ar.Exchange(trajText);
  }
}

void TStreamLinesData::ReleaseContents() { planes.RemoveAll(); }

void TXYPlotData::Serialize(CArchive& ar) {
  const int32_t v = SerializeRecordVersion(ar);
  ar.Exchange(carried).Exchange(created).Exchange(order).Exchange(modified);
  ar.Exchange(name).Exchange(percentA).Exchange(title).Exchange(author);
  // The list has no lower version limit here, unlike in the trajectories, where it starts at 35.
  if (v >= 78) {
    SerializeList(ar, parameterNames);
  } else {
    drop_int_list(ar);
  }
  SerializeMap(ar, sketches);
  if (v >= 41) exchange_scales(ar, *this);
  if (v >= 80) ar.Exchange(interpolateResults);
  // The spare int lies between `interpolateResults` and `percentB`, so it must be passed over for
  // `percentB` to be read from its own place.
  if (v >= 109) SerializeSpareInt(ar);
  if (v >= 111) ar.Exchange(percentB);
}

void TSurfaceParametersData::Serialize(CArchive& ar) {
  const int32_t v = SerializeRecordVersion(ar);
  ar.Exchange(created).Exchange(order).Exchange(modified).Exchange(name);
  ar.Exchange(title).Exchange(carried).Exchange(author);
  SerializeMap(ar, surfaces);
  // The scales start at version 28 in this record, but at 41 in the XY and point value records.
  if (v >= 28) exchange_scales(ar, *this);
  if (v >= 109) SerializeSpareInt(ar);
}

void TPointValueData::Serialize(CArchive& ar) {
  const int32_t v = SerializeRecordVersion(ar);
  ar.Exchange(created).Exchange(order).Exchange(modified).Exchange(carried);
  ar.Exchange(name).Exchange(title).Exchange(author);
  SerializeMap(ar, planes);
  SerializeMap(ar, pointMap);
  if (v >= 41) exchange_scales(ar, *this);
  if (v >= 109) SerializeSpareInt(ar);
}

void TVolumePointPlotData::Serialize(CArchive& ar) {
  const int32_t v = SerializeRecordVersion(ar);
  // The ints are stored in the order 1, 4, 3, 0, 2 with other fields between them, so they cannot
  // be exchanged as one array. `unstored` is not exchanged at all.
  ar.Exchange(created).Exchange(ints[1]).Exchange(value).Exchange(ints[4]);
  ar.Exchange(ints[3]).Exchange(ints[0]);
  ar.Exchange(order).Exchange(modified).Exchange(name).Exchange(ints[2]).Exchange(author);
  if (v >= 24) ar.Exchange(doubles);
}
