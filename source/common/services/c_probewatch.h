// The debug viewer link. For debugging geometry work the solver collects
// labelled, coloured polygons and shows them in the outside viewer program
// "probewatch" of the bin folder. A send writes the whole list as one block
// (the layout below is the contract with the viewer) into the file
// "DBG_Mapping_Objects" of the per-user viewer folder, under the lock file
// "PROBEWATCH-MTX"; a show starts the viewer when it is not running and
// wakes it through its FIFO "probewatch.fifo" with the message 1025. The
// rotating-region rings use it while the "rings_test" switch is on. Used on
// the solver's worker thread only.
//
// Block layout (little-endian): int32 N, then N objects, each: int32 kind
// (3), the 264-byte header, int32 n, n points of three doubles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int32_t kProbeWatchLabelSize = 255;  // 254 characters and the terminator
inline constexpr size_t kProbeWatchHeaderSize = 264;
inline constexpr int32_t kProbeWatchPolygonKind = 3;
inline constexpr int32_t kProbeWatchWakeMessage = 1025;  // the first user message plus 1

struct SProbeWatchColour {
  uint8_t red, green, blue;
};

// The header of a polygon: 255 bytes of label, the flag byte at 255, the
// int32 value at 256, the colour at 260 and one padding byte.
struct SProbeWatchHeader {
  char label[kProbeWatchLabelSize] = {};
  uint8_t flag = 0;
  int32_t value = -1;
  SProbeWatchColour colour = {0, 0, 0};
};

struct SProbeWatchPolygon {
  SProbeWatchHeader header;
  std::vector<double> points;  // x, y, z of each point

  int32_t PointCount() const { return static_cast<int32_t>(points.size() / 3); }
  // Bytes in the block: kind, header, count and the points.
  uint64_t Size() const { return 4 + kProbeWatchHeaderSize + 4 + 24 * uint64_t(PointCount()); }
};

void ProbeWatchSetLabel(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ProbeWatchSetFlag(uint8_t flag);
void ProbeWatchSetColour(const SProbeWatchColour* colour);
// Colours of the table; an index not listed is black.
void ProbeWatchSetColourIndex(int32_t index);
// Adds a polygon of n points (three doubles each) with the current header;
// 0 for no points or n below 1.
int ProbeWatchAddPolygon(const double* points, int32_t n);
// Destroys the collected polygons and resets the header: empty label,
// colour index 0, flag 0, value -1.
void ProbeWatchReset();
// Writes the collected polygons as a new block of exactly its size and
// empties the list; 0 when the block could not be written (the list is
// emptied all the same).
int ProbeWatchSend();
// Starts the viewer when it is not running (waiting at most a few seconds
// for it) and wakes it; 0 when it cannot be reached.
int ProbeWatchShow();

// ---- the block, for the viewer and the tests ----
// The block of a polygon list.
std::vector<uint8_t> ProbeWatchBuildBlock(const std::vector<SProbeWatchPolygon>& polygons);
// Reads a block back; false when it is not a complete, well-formed block.
bool ProbeWatchReadBlock(const uint8_t* block, uint64_t size, std::vector<SProbeWatchPolygon>* polygons);
// The per-user folder of the block, the lock and the FIFO ($XDG_RUNTIME_DIR
// or the temporary folder, then "zentar-probewatch-<uid>", mode 0700); empty
// when it cannot be made safely.
std::string ProbeWatchFolder();
// The polygons collected so far (tests).
const std::vector<SProbeWatchPolygon>& ProbeWatchPolygons();
const SProbeWatchHeader& ProbeWatchCurrentHeader();

inline constexpr const char* kProbeWatchBlockName = "DBG_Mapping_Objects";
inline constexpr const char* kProbeWatchLockName = "PROBEWATCH-MTX";
inline constexpr const char* kProbeWatchFifoName = "probewatch.fifo";
inline constexpr const char* kProbeWatchProgram = "probewatch";
