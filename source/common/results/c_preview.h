// Solution preview pictures: the parameter table that the host shows (the
// value range of every flow parameter over the current solution, sent whole
// to the monitor) and the serving of the host's picture requests. The
// pictures themselves are drawn by the results library, through a drawer
// that its binding provides. Used on the solver's worker thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/wintypes.h"

class CTerminal;

// One parameter of the table.
struct SPreviewEntry {
  std::wstring name;     // at most 255 characters
  int32_t id = 0;
  int32_t property = 0;  // the results library's integer property
  uint8_t flag = 0;      // 1 when the solver can evaluate the parameter
  double min = 0.0;
  double max = 0.0;
};

// A query key of the solver's parameter list: id, option, cached index.
struct SPreviewKey {
  int32_t id = -1;
  int32_t option = 0;
  int32_t cached = -2;  // not looked up yet
};

// The table. Entry numbers run from 1; entry 0 is never used, and a request
// for it means the entry of parameter id 5.
class SPreviewTable {
 public:
  static constexpr int32_t kEntries = 200;
  static constexpr uint32_t kBytes = 112008;  // the wire block sent to the host
  static constexpr int32_t kNameLength = 255;

  // Sets entry k (0 is taken as 1; 200 or more is refused with 0); raises
  // the count to k.
  int SetEntry(int32_t k, int32_t id, std::wstring_view name, int32_t property, double min, double max);
  // Entry i + 1: replaces its range, or with `extend` widens it.
  void SetRange(int32_t i, double min, double max, uint8_t extend);
  SPreviewKey* GetKey(int32_t k);
  // 1 and the range of entry k; 0 (outputs untouched) for an entry that is
  // not there.
  int GetRange(int32_t k, double* min, double* max) const;
  HRESULT SetEntryFlag(int32_t k, uint8_t flag, int16_t* result);
  // map[id] = k for every entry; ids outside 0..199 are not mapped.
  void RebuildIdMap();
  void Clear() { count = 0; }
  // The wire block (little-endian, kBytes).
  std::vector<uint8_t> Bytes() const;

  int32_t count = 0;
  SPreviewEntry entries[kEntries];
  SPreviewKey keys[kEntries];
  int32_t idMap[kEntries] = {};

 private:
  int32_t Resolve(int32_t k) const;  // 0 becomes the entry of id 5
};

// A picture request of the host (272 bytes on the wire). The bytes not
// named here go back to the host unchanged.
struct SPreviewRequest {
  static constexpr uint32_t kBytes = 272;

  int32_t id = 0, mode = 0, entry = 0, parameter = 0, option = 0, disabled = 0, useTableRange = 0,
          onDemand = 0, iteration = 0, width = 0, height = 0;
  int16_t options[4] = {};
  double time = 0.0, realSetting = 0.0, min = 0.0, max = 0.0;
  uint8_t viewKey[128] = {};
  uint8_t raw[kBytes] = {};

  static bool Parse(const uint8_t* bytes, uint32_t size, SPreviewRequest* out);
  void Write(uint8_t out[kBytes]) const;
};

// Host arrays of one preview item, held by every collection that shares
// them: nv vertices of three floats (tag mem__c_monitorl2__s_X) and nt
// elements of 24 bytes (tag mem__c_monitorl2__s_L), freed with the last
// holder.
class CSharedBuffer {
 public:
  static constexpr uint32_t kVertexBytes = 12;
  static constexpr uint32_t kElementBytes = 24;

  CSharedBuffer() = default;
  ~CSharedBuffer();
  CSharedBuffer(const CSharedBuffer&) = delete;
  CSharedBuffer& operator=(const CSharedBuffer&) = delete;
  // Copies the arrays from the host's bytes; false when they do not fit.
  bool Assign(const uint8_t* bytes, uint64_t size, int32_t vertices, int32_t elements);

  float* vertices = nullptr;
  int32_t vertexCount = 0;
  uint8_t* elements = nullptr;
  int32_t elementCount = 0;
};

// The geometry of a view for a preview picture.
struct SPreviewGeometry {
  static constexpr int kGroups = 3;
  std::vector<std::shared_ptr<CSharedBuffer>> groups[kGroups];
  bool hasView = false;
  uint8_t view[72] = {};       // the view record's first 72 bytes
  uint8_t viewMiddle[24] = {};  // its bytes 72 to 95
  uint8_t viewEnd[48] = {};     // its bytes 96 to 143
};

// Most items of one group and most vertices or elements of one item that a
// view may bring.
inline constexpr int32_t kPreviewMaxItems = 1 << 16;
inline constexpr int32_t kPreviewMaxCount = 1 << 24;

// Asks the project (slot 295) for the geometry of the view with the 128-byte
// key and copies it: 1 when read; 0 without a project or geometry, and when
// a count does not match the bytes handed over (nothing partial is kept).
int GetPreviewGeometry(CTerminal* terminal, const uint8_t key[128], SPreviewGeometry* out);

// Largest picture side the solver asks the results library for; smaller
// requests are raised to 200.
inline constexpr int32_t kPreviewMinSide = 200;
inline constexpr int32_t kPreviewMaxSide = 8192;

// Draws one picture: the request, the width and height to draw at; 0 when
// drawn, else the error number of the pass's log lines (1 "MakeImage
// returns 0", 2 "Null pointer in MakeImage", 4 "Exception while getting
// triangulation", others "Unknown integer exception in MakeImage: %d").
using PreviewDrawer = int (*)(const SPreviewRequest& request, int32_t width, int32_t height, void* context);

// Serves the host's requests: selector -1 every enabled request, 0 the
// per-iteration pass (on-demand requests skipped), else only that request
// id. Each drawn picture's record goes back to the host with the time and
// iteration written in. Returns the number of pictures sent.
int32_t ServePreviewRequests(CTerminal* terminal, const SPreviewTable* table, int32_t selector,
                             PreviewDrawer drawer, void* context);
