// Stored records: the small serializable classes that hold the features of
// documents of the record format, and two members of the post document
// (the computational-domain box and the picture attributes). This header
// has the shared ones: the records that others nest, and their containers.
//
// Every record's stream begins with its int version. Storing writes 302
// and the present layout; loading reads the stored version and reads each
// item only when that version has it (signed comparison; a version above
// 302 reads as 302). Items that a version lacks keep their value. A nested
// record writes its whole stream, version included, at its place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/framework/archive.h"
#include "platform/framework/collections.h"

// The version every record writes.
inline constexpr int32_t kRecordVersion = 302;
// The records' schema number: the framework's versionable-schema flag with
// 302. Records are never written with a class tag, so no stream holds it.
inline constexpr uint32_t kRecordSchema = 0x80000000u | kRecordVersion;

// Writes 302 when storing; reads and returns the stored version when loading.
int32_t SerializeRecordVersion(CArchive& ar);
// A double that older versions stored as a float (as_double false), read
// and widened; always written as a double.
void ExchangeWidened(CArchive& ar, double& value, bool as_double);
// An int that newer versions write as 0 and that readers skip unread.
void SerializeSpareInt(CArchive& ar);

// Display switches and index of one region of a plot (region keys 0 fluid,
// 1 solid, 2 porous). The region's display triangles join this record with
// the renderer; they are copied, never stored.
struct TMediaData : CObject {
  void Serialize(CArchive& ar) override;
  void Dump(std::string& out) const override;

  int32_t mediaIndex = 0;
  uint8_t needRebuild = 1;  // not stored
  int32_t PlotMode[4] = {0, 0, 0, 0};  // contours, isolines, vectors, mesh
};

// A host entity that defines a plane, and the plane.
struct TCutPlaneData : CObject {
  void Serialize(CArchive& ar) override;

  std::wstring displayName;
  int32_t number = 0;
  std::wstring entityKey;
  int32_t refKind = 0;
  int32_t tag = 0;
  double origin[3] = {0, 0, 0};
  double normal[3] = {0, 0, 0};
  double axis[3] = {0, 0, 0};
  double offset = 0.0;  // along the unit normal, in units of `scale`
  double scale = 1.0;
  double offsetMin = 0.0;
  double offsetMax = 0.0;
  int32_t copiedOnly = 0;  // copied with the record, not stored
};

// A sketch reference.
struct TSketchData : CObject {
  void Serialize(CArchive& ar) override;

  std::wstring displayName;
  int32_t number = 0;
  std::wstring entityKey;
  int32_t tag = 0;
  int32_t sketchFlag = 0;
};

// A face reference.
struct TSurfaceData : CObject {
  void Serialize(CArchive& ar) override;

  std::wstring displayName;
  int32_t number = 0;
  int32_t tag = 0;
  int32_t carried = 0;     // stored and copied, not interpreted
  int32_t copiedOnly = 0;  // copied, not stored
};

// A point.
struct TPointData : CObject {
  void Serialize(CArchive& ar) override;

  int32_t number = 0;
  double position[3] = {0, 0, 0};
  int32_t carried = 0;     // stored and copied, not interpreted
  int32_t regionKind = 0;  // 0 fluid, 1 solid, 2 porous
};

using CMapIntToMedia = CMap<int32_t, TMediaData>;

// An instance of the oldest plot forms: two carried ints and its regions.
struct TInstanceData : CObject {
  void Serialize(CArchive& ar) override;

  int32_t first = 0;
  int32_t second = 0;
  CMapIntToMedia medias;
};

// The isosurface levels of one parameter.
struct TIsosurfaceData : CObject {
  void Serialize(CArchive& ar) override;

  double levels[16] = {};  // slots beyond levelCount are 0
  int32_t levelCount = 0;  // 0 to 16
};

// Display properties of the computational-domain box (a document member).
struct CCompDomainProp : CObject {
  void Serialize(CArchive& ar) override;

  int32_t edgeColor = 0;  // COLORREF: red in the low byte
  int32_t faceColor = 0;
  float faceOpacity = 0.0f;  // faces are drawn above 0.0001
  double domainBox[6] = {};  // xmin, xmax, ymin, ymax, zmin, zmax
  int32_t boxHidden = 0;
};

// Picture attributes (a document member).
struct TImageAttributesData : CObject {
  void Serialize(CArchive& ar) override;

  int32_t sizeMode = 6;  // 0-4 preset sizes, 5 entered, 6 the view's window
  int32_t imageWidth = 640;
  int32_t imageHeight = 480;
  std::wstring imageFile;
  int32_t autoNaming = 0;  // 1: the name is built from folder and pattern
  std::wstring pictureFolder;
  std::wstring namePattern;
};

using CMapStringToPlane = CMap<std::wstring, TCutPlaneData>;
using CMapIntToInstance = CMap<int32_t, TInstanceData>;
using CMapStringToPoint = CMap<std::wstring, TPointData>;
using CMapStringToSketch = CMap<std::wstring, TSketchData>;
using CMapStringToSurface = CMap<std::wstring, TSurfaceData>;
using CMapStringToIsosurface = CMap<std::wstring, TIsosurfaceData>;
using CMapStringToValue = CMap<std::wstring, double>;
using CStringValueList = std::vector<std::wstring>;
using CIntValueList = std::vector<int32_t>;
