// The radiation data of a results file as the results library keeps it:
// the radiating wall faces of the mesh and, per radiating face, the net
// radiant flux (`out`) and the leaving radiant flux (`J`) of the last
// radiation step, stored in block 125. The solver's scopes, clusters and
// ray sets are not part of what a results file carries.
//
// A w-face radiates when it is not a brick side on the domain boundary
// (types 10-15 and 20-25) and exactly one of its two cells is opaque (lies
// in a subdomain of type 1; a missing cell is not opaque). Radiating faces
// are numbered in fid order.
//
// Block 125: a 32-bit version (6 as written, 7 and above refused), then
// one compressed stream: version 6 holds N doubles `out` and N doubles `J`,
// N the radiating faces; version 5 holds two arrays of one double per
// w-face, of which the radiating faces' values are kept. Versions 4 and
// below hold per-cell values that are added to the radiating faces of each
// cell: version 4 a 32-bit scope count and per scope a byte and the two
// per-cell arrays; versions 0-3 one record of a 32-bit value, the 30
// parameters (which replace the current block), two 32-bit values (three
// in versions 0 and 1) and, in version 3 only, the two per-cell arrays.
#pragma once

#include <cstdint>

class CFldFile;
struct FACE_W;

inline constexpr int32_t kRadParamCount = 30;
// The radiation parameter block `Rad_a`.
struct RadParams {
  double a[kRadParamCount] = {};
};

class CRadData {
 public:
  // The owner frees the data (Free) with its field; destruction at unload
  // does not, so that no tracked block is released after the allocator.
  CRadData() = default;
  ~CRadData() = default;
  CRadData(const CRadData&) = delete;
  CRadData& operator=(const CRadData&) = delete;

  // Rebuilds fid_rad and Face_rad from the mesh held; 0 (everything freed)
  // when no face radiates or memory runs out.
  int InitFaces();
  // Writes block 125 (version 6) when the data is valid, after setting
  // entry 27 of the parameters from the data's max ray refinement; 1 also
  // when nothing is written, 0 when the write fails.
  int WriteRadBlock(CFldFile* file);
  // Zeroed out and J for the radiating faces (the solver's results); 0
  // when memory runs out.
  int AllocValues();
  // Frees the face arrays and the values; the data is then not valid.
  void Free();
  // Copies entries 0, 1, 2 and 27 of the parameters into the data (a value
  // no integer of the copy holds saturates).
  void TakeParams();
  // Reads block 125 for the mesh held; 1 and valid data on success, 0
  // (everything freed) when the block is missing, of an unread version or
  // damaged (a count beyond the block, a parameter that is not finite).
  // Takes the parameters' copies after a successful read.
  int ReadRadBlock(CFldFile* file);
  // The net and the leaving radiant flux of face `fid`; 0 when the face
  // does not radiate or no data are held.
  double GetOut(int32_t fid) const;
  double GetJ(int32_t fid) const;

  int32_t* fid_rad = nullptr;     // per w-face: radiating-face index, -1 none
  int32_t n_fid = 0;              // entries of fid_rad (the w-faces)
  FACE_W** Face_rad = nullptr;    // the radiating faces in fid order
  int32_t nFace_rad = 0;
  double* out = nullptr;          // per radiating face: net radiant flux, W/m^2
  double* J = nullptr;            // per radiating face: leaving radiant flux, W/m^2
  bool valid = false;
  // The parameter block of the run and the data's copies of its entries
  // 0 (solver iterations per radiation), 1 (azimuth bins), 2 (polar bins)
  // and 27 (max ray refinement); Free keeps them.
  RadParams Rad_a;
  int32_t itPerRadiation = 1, azimuthBins = 0, polarBins = 0;
  uint8_t maxRayRefinement = 0;

 private:
  bool face_index(int32_t fid, int32_t* k) const;
};

// Block 125 of n faces' net and leaving fluxes; 0 when the write fails.
int write_rad_values(CFldFile* file, const double* out, const double* J, int32_t n);

// The radiation data of the loaded field, or of the solver's run.
extern CRadData RadData;

// The net and the leaving radiant flux of a w-face from RadData, in the
// form the flow services take them; 0 for a null face, a face that does not
// radiate, or without data.
double rad_face_net_flux(const FACE_W* face);
double rad_face_leaving_flux(const FACE_W* face);

// Ranges over the radiating faces of RadData, for the colour range of the
// two radiation parameters: minimum and maximum (both 0 without data) and
// the fids of the faces that hold them (left as they are without data;
// ties keep the earlier face).
void rad_net_flux_range(double* minimum, double* maximum, int32_t* fid_min, int32_t* fid_max);
void rad_leaving_flux_range(double* minimum, double* maximum, int32_t* fid_min, int32_t* fid_max);
