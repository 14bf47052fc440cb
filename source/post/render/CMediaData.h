// CMediaData: the display data of one plot: one triangle buffer per region
// (a new object has one empty buffer), the plot's four display switches
// (contours, isolines, vectors, mesh), the rebuild flag the model view
// reads, the value list (for surface plots the plot's face indexes) and
// the current region. Only the four switches are stored, after the schema
// number 302.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "post/geometry/c_arrays.h"
#include "post/render/CTessData.h"

class CArchive;

class CMediaData {
 public:
  static constexpr int32_t kSchema = 302;
  enum PlotModeIndex : int32_t { kContours = 0, kIsolines = 1, kVectors = 2, kMesh = 3 };

  CMediaData();
  CMediaData(const CMediaData& other);
  // Deletes every item and frees the value list.
  virtual ~CMediaData();
  CMediaData& operator=(const CMediaData& other);
  // The assignment; false when the value list could not be grown (it then
  // keeps its earlier values) or a buffer could not be made.
  bool Assign(const CMediaData& other);

  // Storing: 302, then PlotMode[0..3]; loading: one value ignored, then
  // the four.
  void Serialize(CArchive& ar);
  // Appends empty buffers until `index` exists, assigns `source` to it and
  // returns it; null for a negative index.
  CTessData* SetItem(const CTessData& source, int32_t index);
  // False (nothing changed) outside 0 .. count - 1, for a null item or one
  // without data; else makes it current.
  bool SetCurrent(int32_t index);

  // Members of the current item; 0 or null without one.
  int32_t GetNX() const;
  float* GetX() const;
  float* GetN() const;
  int32_t GetNL() const;
  float* GetL() const;
  int32_t GetFaceCount() const;
  CFaceGeometry* GetFace(int32_t index) const;

  // The geometry builders' and readers' forms of SetItem and SetCurrent:
  // a null source gives null (nothing appended); 1 when the item became
  // current, else 0.
  CTessData* SetMedia(const CTessData* source, int32_t index);
  int32_t SelectMedia(int32_t index) { return SetCurrent(index) ? 1 : 0; }
  // The current item's line segments (six floats each): their count, and
  // segment i, null outside 0 .. count - 1.
  int32_t GetLineCount() const { return GetNL(); }
  const float* GetLine(int32_t index) const;

  // Appends "CMediaData content:\n", the rebuild flag, X and the modes.
  void Dump(std::string& text) const;
  // Reset on every item.
  void Clear();

  int32_t GetItemCount() const { return static_cast<int32_t>(items.size()); }
  CTessData* GetItem(int32_t index) const;

  int32_t PlotMode[4] = {0, 0, 0, 0};
  bool needRebuild = true;
  std::vector<CTessData*> items;  // owned, one per region
  qvpost::c_array values;         // grown with the large step
  int32_t current = 0;

 private:
  CTessData* CurrentItem() const;
  void DeleteItems();
};
