// The radiation data of a results file (see rad_classes.h).
#include "common/results/rad_classes.h"

#include <cmath>
#include <limits>
#include <vector>

#include "common/blockfile/zstream.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_block.h"

// Holds two radiation values, out and J, for each face that has an opaque cell on exactly one
// side, and moves them between a results file and memory. InitFaces picks those faces and builds
// the map both ways: fid_rad from face id to a compact index k, Face_rad from k back to the face.
// ReadRadBlock runs that selection first, because the readers for the block versions store by k,
// and sets valid last. The lookups by face id and the range functions at the end work on this one
// shared object.
CRadData RadData;

namespace {

const char kModule[] = "rad_classes";
constexpr int32_t kRadBlock = 125;
constexpr int32_t kRadBlockVersion = 6;
constexpr int kMaxRayRefinementEntry = 27;

bool known_version(int32_t version) { return version >= 0 && version <= kRadBlockVersion; }

// A parameter as a count of the data: truncated, saturating at the
// integer's range (NaN gives 0).
template <typename T>
T param_copy(double v) {
  if (!(v == v)) return 0;
  // Clamping happens in double, before the cast, because converting an out-of-range double to an
  // integer is undefined. For uint8_t, 300.0 gives 255, -3.0 gives 0 and 2.9 gives 2.
  const double lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
  return static_cast<T>(v < lo ? lo : v > hi ? hi : v);
}
constexpr int32_t kOpaqueSubdomain = 1;

bool opaque(const CV* cv) { return cv != nullptr && cv->get_subdom_type() == kOpaqueSubdomain; }

bool radiates(const FACE_W& f) {
  if (f.is_fluid_boundary_side() || f.is_solid_boundary_side()) return false;
  // A missing cell counts as not opaque, so a face with an opaque cell on one side and nothing on
  // the other radiates, while a face between two opaque cells does not.
  return opaque(f.l_cv) != opaque(f.r_cv);
}

// The per-cell values of an old block (nCells each of out and J), added
// to the radiating faces of each cell.
bool add_cell_values(CRadData* d, int64_t nCells, SStreamBudget* budget) {
  // Taken before the vectors are sized, so a block too small for the mesh's cell count fails
  // without the allocation.
  if (!budget->take(2 * nCells, 8)) return false;
  std::vector<double> out(static_cast<size_t>(nCells)), J(static_cast<size_t>(nCells));
  const int n = static_cast<int>(nCells);
  if (dbl_read2(out.data(), n) != n || dbl_read2(J.data(), n) != n) return false;
  for (int32_t k = 0; k < d->nFace_rad; ++k) {
    for (const CV* cv : {d->Face_rad[k]->l_cv, d->Face_rad[k]->r_cv}) {
      if (cv == nullptr || cv->number < 0 || cv->number >= nCells) continue;
      // Adds instead of assigning: both neighbours of a face contribute, and version 4 calls this
      // once per scope.
      d->out[k] += out[static_cast<size_t>(cv->number)];
      d->J[k] += J[static_cast<size_t>(cv->number)];
    }
  }
  return true;
}

// Version 4: a scope count, and per scope a byte and its per-cell values.
bool read_scope_records(CRadData* d, int64_t nCells, SStreamBudget* budget) {
  int32_t scopes = 0;
  if (!budget->take(1, 4) || int_read2(&scopes, 1) != 1) return false;
  // Taking from a copy leaves the real budget for the loop to spend. With 10 cells a record is 1 +
  // 160 bytes, so 3 scopes need 483.
  SStreamBudget whole = *budget;  // all the records must fit before any is read
  if (!whole.take(scopes, 1 + 16 * nCells)) return false;
  for (int32_t s = 0; s < scopes; ++s) {
    unsigned char flag = 0;
    if (!budget->take(1, 1) || uchr_read2(&flag, 1) != 1 || !add_cell_values(d, nCells, budget)) return false;
  }
  return true;
}

// Versions 0-3: one record whose parameters replace the current block;
// only version 3 carries per-cell values.
bool read_old_record(CRadData* d, int32_t version, int64_t nCells, SStreamBudget* budget) {
  int32_t words[3];
  RadParams params;
  // The integers before and after the parameters are read only to advance the stream; their values
  // are dropped.
  const int trailing = version <= 1 ? 3 : 2;
  if (!budget->take(1 + trailing, 4) || !budget->take(kRadParamCount, 8)) return false;
  if (int_read2(words, 1) != 1 || dbl_read2(params.a, kRadParamCount) != kRadParamCount ||
      int_read2(words, trailing) != trailing) {
    return false;
  }
  // Checked before the assignment, so a record with a NaN or infinite parameter leaves Rad_a as it
  // was.
  for (double v : params.a) {
    if (!std::isfinite(v)) return false;
  }
  d->Rad_a = params;
  return version < 3 || add_cell_values(d, nCells, budget);
}

// The values of the stream into out and J: N each (version 6), one per
// w-face each, of which the radiating faces' are kept (version 5), or the
// per-cell values of the older versions.
bool read_values(CRadData* d, int32_t version, SStreamBudget* budget) {
  const int64_t n = d->nFace_rad;
  const int64_t nCells = static_cast<int64_t>(nCV_fluid) + nCV_solid;
  if (version == 4) return read_scope_records(d, nCells, budget);
  if (version < 4) return read_old_record(d, version, nCells, budget);
  if (version == 6) {
    return budget->take(2 * n, 8) && dbl_read2(d->out, d->nFace_rad) == d->nFace_rad &&
           dbl_read2(d->J, d->nFace_rad) == d->nFace_rad;
  }
  std::vector<double> per_face(static_cast<size_t>(d->n_fid));
  for (double* target : {d->out, d->J}) {
    if (!budget->take(d->n_fid, 8) || dbl_read2(per_face.data(), d->n_fid) != d->n_fid) return false;
    // The pointer difference is the face's position in Fw_total, which is also its position in the
    // per-face array.
    for (int64_t k = 0; k < n; ++k) target[k] = per_face[static_cast<size_t>(d->Face_rad[k] - Fw_total)];
  }
  return true;
}

// With no values, both extremes are 0 and the two face ids are left unset, so callers should
// initialise them. On ties the first face is kept.
void value_range(const double* value, double* minimum, double* maximum, int32_t* fid_min, int32_t* fid_max) {
  *minimum = *maximum = 0.0;
  if (value == nullptr || RadData.nFace_rad < 1) return;
  *minimum = *maximum = value[0];
  *fid_min = *fid_max = RadData.Face_rad[0]->fid;
  for (int32_t k = 1; k < RadData.nFace_rad; ++k) {
    if (value[k] >= *minimum) {
      if (value[k] > *maximum) {
        *maximum = value[k];
        *fid_max = RadData.Face_rad[k]->fid;
      }
    } else {
      *minimum = value[k];
      *fid_min = RadData.Face_rad[k]->fid;
    }
  }
}

}  // namespace

// Counts first so that Face_rad gets its exact size, then fills both maps. If only faces 2 and 5
// of 6 radiate, fid_rad becomes {-1, -1, 0, -1, -1, 1}. Face_rad points into Fw_total, so the maps
// must be rebuilt whenever that array moves or changes. Returns 0 when no face radiates.
int CRadData::InitFaces() {
  Free();
  int32_t count = 0;
  for (int32_t f = 0; f < nFw_total; ++f) count += radiates(Fw_total[f]) ? 1 : 0;
  if (count == 0 || !alloc_items(&fid_rad, nFw_total, mem__rad_classes__fid_rad) ||
      !alloc_items(&Face_rad, count, mem__rad_classes__Face_rad)) {
    Free();
    return 0;
  }
  n_fid = nFw_total;
  for (int32_t f = 0; f < nFw_total; ++f) {
    fid_rad[f] = -1;
    if (!radiates(Fw_total[f])) continue;
    fid_rad[f] = nFace_rad;
    Face_rad[nFace_rad++] = &Fw_total[f];
  }
  return 1;
}

int write_rad_values(CFldFile* file, const double* out, const double* J, int32_t n) {
  if (!file->BeginBlock(kRadBlock) || !file->int_write(&kRadBlockVersion, 1)) return 0;
  if (stream_open_write2(file->file) == nullptr) return 0;
  bool ok = (n == 0 || dbl_write2(out, n) == n) && (n == 0 || dbl_write2(J, n) == n);
  // The close comes first in the expression so that it runs even after a failed write.
  ok = stream_close2() == 1 && ok;
  return ok && file->EndBlock() ? 1 : 0;
}

void CRadData::TakeParams() {
  itPerRadiation = param_copy<int32_t>(Rad_a.a[0]);
  azimuthBins = param_copy<int32_t>(Rad_a.a[1]);
  polarBins = param_copy<int32_t>(Rad_a.a[2]);
  maxRayRefinement = param_copy<uint8_t>(Rad_a.a[kMaxRayRefinementEntry]);
}

int CRadData::WriteRadBlock(CFldFile* file) {
  if (!valid || out == nullptr || J == nullptr) return 1;
  // Reverses TakeParams for this entry, in memory only: the block itself carries just out and J.
  Rad_a.a[kMaxRayRefinementEntry] = maxRayRefinement;
  return write_rad_values(file, out, J, nFace_rad);
}

// Needs InitFaces first, for nFace_rad. It does not set valid, so GetOut and GetJ keep returning 0
// until that is done.
int CRadData::AllocValues() {
  return alloc_items(&out, nFace_rad, mem__rad_classes__out) && alloc_items(&J, nFace_rad, mem__rad_classes__J) ? 1 : 0;
}

void CRadData::Free() {
  m_free(&fid_rad);
  m_free(&Face_rad);
  m_free(&out);
  m_free(&J);
  n_fid = nFace_rad = 0;
  valid = false;
}

// Data already held is dropped before the block is looked up, so a file without one leaves the
// object empty.
int CRadData::ReadRadBlock(CFldFile* file) {
  Free();
  int32_t size = 0;
  int64_t pos = 0;
  if (!file->OpenBlockAt(kRadBlock, &size, &pos) || size < 4 || !file->seek(pos + 8)) return 0;
  int32_t version = 0;
  bool ok = file->int_read(&version, 1) == 1 && known_version(version) && InitFaces() &&
            alloc_items(&out, nFace_rad, mem__rad_classes__out) && alloc_items(&J, nFace_rad, mem__rad_classes__J);
  // An int thrown while reading is treated as a bad block, and the stream is closed on that path
  // too.
  try {
    if (ok && stream_open_read2(file->file) != nullptr) {
      SStreamBudget budget = SStreamBudget::for_block(size);
      ok = read_values(this, version, &budget);
      stream_close2();
    } else {
      ok = false;
    }
  } catch (int) {
    stream_close2();
    ok = false;
  }
  // Done on success and failure alike, so the file ends up just past the block wherever the stream
  // stopped. For pos 1000 and size 500 that is 1508.
  file->seek(pos + static_cast<int64_t>(size) + 8);
  if (!ok) {
    // An unknown version fails without a message.
    if (known_version(version)) mesh_printf("ERROR: %s(%d): bad block %d\n", kModule, __LINE__, kRadBlock);
    Free();
    return 0;
  }
  // Only versions 0 to 3 replace Rad_a; for later ones the counts come from the parameters already
  // held.
  TakeParams();
  valid = true;
  return 1;
}

bool CRadData::face_index(int32_t fid, int32_t* k) const {
  // fid_rad is filled by position in Fw_total, so a face's fid must equal that position.
  if (!valid || fid < 0 || fid >= n_fid || fid_rad[fid] < 0) return false;
  *k = fid_rad[fid];
  return true;
}

double CRadData::GetOut(int32_t fid) const {
  int32_t k = 0;
  // A face that does not radiate gives 0.0, which callers cannot tell from a stored zero.
  return face_index(fid, &k) ? out[k] : 0.0;
}

double CRadData::GetJ(int32_t fid) const {
  int32_t k = 0;
  return face_index(fid, &k) ? J[k] : 0.0;
}

double rad_face_net_flux(const FACE_W* face) { return face != nullptr ? RadData.GetOut(face->fid) : 0.0; }

double rad_face_leaving_flux(const FACE_W* face) { return face != nullptr ? RadData.GetJ(face->fid) : 0.0; }

void rad_net_flux_range(double* minimum, double* maximum, int32_t* fid_min, int32_t* fid_max) {
  value_range(RadData.out, minimum, maximum, fid_min, fid_max);
}

void rad_leaving_flux_range(double* minimum, double* maximum, int32_t* fid_min, int32_t* fid_max) {
  value_range(RadData.J, minimum, maximum, fid_min, fid_max);
}
