// The stored plot records: the form in which documents of the record
// format keep their plots, one map of records per kind. Loading such a
// document reads the maps and converts every record into a feature; these
// classes only carry the fields and read every older layout. Values that
// no conversion uses are still stored and read back at their places.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/framework/archive.h"
#include "platform/framework/oledatetime.h"
#include "post/plots/stored_records.h"

// The fields every plot record starts with: they become the plot base's
// fields of the same names.
struct TPlotRecordHeader {
  int32_t order = 0;
  std::wstring name;
  COleDateTime created = COleDateTime::GetCurrentTime();
  COleDateTime modified = COleDateTime::GetCurrentTime();
  std::wstring author;
};

// The coordinate-system texts and four scale records of the plot base.
struct TPlotRecordScales {
  std::wstring coordSysId;
  std::wstring coordSysName;
  double scaleRecords[16] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
};

// The stored form of a point item: its own stream, 302 and then number,
// position, region code and name. Streams of version 278 or less stored
// the region kind (0 fluid, 1 solid), which gives the codes 1 and 2.
struct StoredPointItem {
  void Serialize(CArchive& ar);

  int32_t number = 0;
  std::wstring pointName;
  double position[3] = {0, 0, 0};
  int32_t regionCode = 1;  // 1 fluid, 2 solid, 17 porous
};

// A point item filled from a stored point: region kinds 0, 1, 2 give the
// codes 1, 2, 17; other kinds leave the code as it was.
void AssignFromRecord(StoredPointItem& item, const TPointData& point);

struct TCutPlotData : CObject, TPlotRecordHeader {
  void Serialize(CArchive& ar) override;

  int32_t hidden = 0;
  int32_t drawSurface = 1;
  int32_t cutOption = 1;
  double spacing = 0.0;
  int32_t cutOption2 = 0;
  int32_t useSolidColor = 0;
  int32_t extraOption1 = 0;
  int32_t solidColor = 1;
  int32_t extraOption2 = 0;
  double box[6] = {};
  CMapStringToPlane planes;
  CMapIntToMedia medias;  // by region key: 0 fluid, 1 solid, 2 porous
  int32_t displayOption = 10;
  double rangeMin = 0.0;
  double rangeMax = 1.0;
  double cutValue1 = 0.0;
  double cutValue2 = 1.0;
  int32_t lineMode = 0;
  int32_t screenLine[4] = {100, 100, 200, 200};
  double viewOrientation[16] = {};
  double viewScale = 0.0;
  double viewTranslation[3] = {};
};

struct TSurfPlotData : CObject, TPlotRecordHeader {
  void Serialize(CArchive& ar) override;

  int32_t carried = 0;  // stored and copied, not converted
  int32_t hidden = 0;
  int32_t drawSurface = 1;
  int32_t useSolidColor = 0;
  int32_t extraOption1 = 0;
  int32_t solidColor = 1;
  int32_t extraOption2 = 0;
  int32_t surfaceOption = 0;
  double box[6] = {};
  CMapStringToPlane planes;
  CMapIntToMedia medias;
};

// Flow trajectories, and particle studies when particleStudyMark is set.
struct TStreamLinesData : CObject, TPlotRecordHeader {
  void Serialize(CArchive& ar) override;
  // Empties `planes`; the document calls it on a record it has turned
  // into a particle study.
  void ReleaseContents();

  int32_t hidden = 0;
  int32_t pointSourceFlag = 1;
  float direction[3] = {0, 0, 0};
  int32_t pointCount = 20;
  double trajValue1 = 0.0;
  double trajValue2 = 0.0;
  int32_t carriedInts[5] = {1, 0, 0, 0, 0};  // stored and copied only
  float carriedFloat = 1.0f;
  int32_t trajOption = 0;
  int32_t colour = 0;  // COLORREF
  int32_t drawStyle = 1;
  double scale = 1.0;
  float lineWidth = 2.0f;
  CMapStringToPlane planes;
  std::vector<StoredPointItem> points;
  int32_t trajCount = 50;
  int32_t particleStudyMark = 0;
  // The particle-study settings, in stream order.
  int32_t particleInts1[2] = {0, 0};
  double particleDoubles1[6] = {0, 0, 0, 0, 0, 1.0};
  int32_t particleInts2[2] = {0, 0};
  double particleDoubles2[3] = {0, 0, 0};
  std::wstring particleText1;
  std::wstring particleText2;
  int32_t particleInt3 = 0;
  std::wstring title;
  int32_t trajKind = 0;  // 0-4
  CStringValueList parameterNames;
  CIntValueList valueList;
  std::wstring trajText;
  int32_t useSWGeometry = 1;
  int32_t showBoundaryLayer = 1;
};

struct TXYPlotData : CObject, TPlotRecordHeader, TPlotRecordScales {
  void Serialize(CArchive& ar) override;

  std::wstring title;
  int32_t carried = 0;  // stored, not converted
  int32_t percentA = 25;
  int32_t percentB = 50;
  int32_t interpolateResults = 1;
  CMapStringToSketch sketches;  // by entity key
  CStringValueList parameterNames;
};

struct TSurfaceParametersData : CObject, TPlotRecordHeader, TPlotRecordScales {
  void Serialize(CArchive& ar) override;

  std::wstring title;
  int32_t carried = 0;  // stored, not converted
  CMapStringToSurface surfaces;  // by entity key
};

struct TPointValueData : CObject, TPlotRecordHeader, TPlotRecordScales {
  void Serialize(CArchive& ar) override;

  std::wstring title;
  int32_t carried = 1;  // stored, not converted
  CMapStringToPlane planes;
  CMapStringToPoint pointMap;  // by point name
};

// A kind the document keeps only as records: stored and copied unchanged.
struct TVolumePointPlotData : CObject, TPlotRecordHeader {
  void Serialize(CArchive& ar) override;

  int32_t ints[5] = {0, 0, 1, 0, 0};
  float value = 1.0f;
  int32_t unstored[3] = {0, 0, 0};
  double doubles[6] = {};
};
