// Parameter accumulators: per requested (slot, component) the minimum,
// maximum, a weighted average and a second (mass- or material-weighted)
// average over the places of a field scan; and the preview's one-call
// minimum-maximum over the whole field.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/flowpar/fpar_catalogue.h"
#include "common/flowpar/fpar_query_list.h"

struct SFparAccum;
using fpar_accum_fn = void (*)(SFparAccum* rec, SFpInfo* p, double x);
using fpar_finalize_fn = void (*)(SFparAccum* rec);

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

struct SFparAccum {
  SFparKey key;
  double vectors[12];  // four vector accumulators of the goal code
  double minValue;
  double maxValue;
  double sum;      // the average after finalize
  double weight;
  double sum2;     // the second average after finalize
  double weight2;
  uint8_t fresh;   // no sample since creation or reset
  uint8_t kind;    // 0 scalar, 1 vector (hands the entry's vector on)
  uint8_t pass;    // 0 only scans with flags bit 0, 1 only bit 1, 255 every scan
  std::string name;
  uint8_t tag;
  int32_t ref;
  std::unique_ptr<std::FILE, FileCloser> file;  // an output file of the goal code, or none
  fpar_accum_fn accumulate;
  fpar_finalize_fn finalize;
};

// Volume means weighted by the place's volume times its cell share, with
// the fluid density as second weight.
void accum_average(SFparAccum* rec, SFpInfo* p, double x);
// The same with the density of the cell's solid material as second weight.
void accum_average_solid(SFparAccum* rec, SFpInfo* p, double x);
// Surface means weighted by the area times the cell share.
void accum_surface(SFparAccum* rec, SFpInfo* p, double x);
// As accum_surface, skipping samples equal to 0.
void accum_surface_nonzero(SFparAccum* rec, SFpInfo* p, double x);
void accum_finalize(SFparAccum* rec);

class CFparIdVector {
 public:
  std::vector<SFparAccum> records;

  int32_t AddRecord(int32_t slot, fpar_accum_fn accumulate, fpar_finalize_fn finalize, int32_t component);
  void Clear();
  void ResetAll();
  void AddTo(CFparQueryList* list) const;
  // Feeds every record from the list's values at the current place.
  void Accumulate(CFparQueryList* list, SFpInfo* p, int32_t flags);
  void Finalize();
};

// The minimum and maximum of each item's parameter over the whole field;
// items end at `count` or at the first slot of -1. 1 on success, 0 on bad
// arguments or failure.
int32_t CalcFparListMinMax(const SFparDesc* items, int32_t count, double* minOut, double* maxOut);
