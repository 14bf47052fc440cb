// The w-face data of an older results file (see b_io_old_faces.h).
#include "common/results/b_io_old_faces.h"

#include <algorithm>
#include <cmath>

#include "common/blockfile/b_IO_utils.h"
#include "common/blockfile/zstream.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_block.h"
#include "common/results/b_io_support_blocks.h"
#include "common/results/b_io_utils3.h"
#include "common/runtime/m_alloc.h"

namespace {

const char kModule[] = "b_io_old_faces";

// The shortest record still leaves one parameter behind the first three values, so r.length -
// kParamsFrom stays at least 1 for every record accepted.
constexpr int32_t kMinRecord = 4;      // the type, two values, then the parameters
constexpr int32_t kMaxRecord = 1024;   // far beyond any record an older release wrote
constexpr int32_t kParamsFrom = 3;     // the first parameter of a record
constexpr int32_t kKindSlot = 8;       // the kind that replaces a positive type
constexpr int32_t kFrwSlots = 19;      // a real-wall record of today without a configured length
constexpr int32_t kFrwTemperature = 15;
constexpr double kDefaultWallTemperature = 293.2;

// Returns 0, which also converts to false, so the int and the bool functions here can both log and
// leave in one statement.
int bad_block(int32_t id, int line, const char* what) {
  mesh_printf("ERROR: %s(%d): bad block %d: %s\n", kModule, line, id, what);
  return 0;
}

// The fluid w-faces of a cell: those of its fluid cvs that the mesh lists
// among the fluid w-faces.
std::vector<FACE_W*> cell_fluid_faces(const BRICK* b) {
  // Records are matched to faces by position alone, so the order built here (cv by cv, then as the
  // cv's fw array lists them) is part of the format. Changing it would keep the counts right and
  // still give records to the wrong faces.
  std::vector<FACE_W*> out;
  for (int k = 0; k < b->n_cv && b->cv != nullptr; ++k) {
    const CV& cv = b->cv[k];
    if (cv.is_solid()) continue;
    for (int i = 0; i < cv.n_fw && cv.fw != nullptr; ++i) {
      FACE_W* f = cv.fw[i];
      // The range check on fid guards the map lookup after it, so the order of these conditions
      // matters. A map entry of -1 leaves the face out.
      if (f != nullptr && f->fid >= 0 && f->fid < nFw_total && Face_fw.fid_map != nullptr &&
          Face_fw.fid_map[f->fid] != -1) {
        out.push_back(f);
      }
    }
  }
  return out;
}

// The type a record gives its face: 2 counts as 0, a positive type takes
// the kind of slot 8 when that is 5 or 50, a face of a cell on the domain's
// boundary has none. false for a type no face can have.
bool record_type(const double* r, int32_t length, bool boundary_cell, int32_t* type) {
  // The open bounds admit -127 to 126, which fits the int8_t that fw_WType takes. Testing for a
  // finite value first rejects NaN before the conversion to an integer.
  if (!std::isfinite(r[0]) || r[0] != std::floor(r[0]) || r[0] <= -128.0 || r[0] >= 127.0) return false;
  int32_t t = static_cast<int32_t>(r[0]);
  if (t == 2) t = 0;
  // A type of 2 is already 0 here and so skips slot 8, as do negative types. For example, r[0] = 3
  // with r[8] = 50 gives 50, while r[8] = 7 leaves 3. The length test keeps short records from
  // being read past their end.
  if (t > 0 && length > kKindSlot && (r[kKindSlot] == 5.0 || r[kKindSlot] == 50.0)) {
    t = static_cast<int32_t>(r[kKindSlot]);
  }
  *type = boundary_cell ? 0 : t;
  return true;
}

bool is_boundary_cell(int32_t cell) {
  // A cell beyond the end of the table, or an empty table, counts as not on the boundary.
  const std::vector<uint8_t>& b = OldConversion.boundary;
  return cell >= 0 && static_cast<size_t>(cell) < b.size() && b[static_cast<size_t>(cell)] != 0;
}

// The cell's solid temperature when the older file holds solid values.
double cell_wall_temperature(int32_t cell) {
  // The solid values are the last solid_values entries of a cell's range, and the first of them is
  // returned. With offsets 40 and 50 and two solid values, that is entry 48. A cell whose range is
  // too short to hold them gets the default.
  const SOldConversion& c = OldConversion;
  if (c.solid_values <= 0 || c.cell_offset.size() != static_cast<size_t>(nCells) + 1) return kDefaultWallTemperature;
  const int64_t first = c.cell_offset[static_cast<size_t>(cell)], end = c.cell_offset[static_cast<size_t>(cell) + 1];
  const int64_t at = end - c.solid_values;
  if (at < first || at < 0 || static_cast<size_t>(at) >= c.cell_values.size()) return kDefaultWallTemperature;
  return c.cell_values[static_cast<size_t>(at)];
}

// Visits every held record with its cell and face; false (with the
// reader's message) when a cell's record count is not its face count.
template <class Visit>
bool for_each_record(const SOldFaceRecords& r, int32_t id, Visit visit) {
  // `partial` counts the cells with a positive state, which are the ones that have records, and
  // `at` is the offset of the current record in doubles. Both advance in cell order, so the mesh
  // must number its cells as the file did.
  size_t partial = 0, at = 0;
  for (int32_t c = 0; c < nCells; ++c) {
    if (Cells[c]->state <= 0) continue;
    if (partial >= r.faces.size()) return bad_block(id, __LINE__, "records of fewer partial cells than the mesh has");
    const std::vector<FACE_W*> faces = cell_fluid_faces(Cells[c]);
    // Equal counts are the one check that pairs records with faces. The check is made cell by
    // cell, so the visitor has already run for earlier cells when a later one fails.
    if (static_cast<size_t>(r.faces[partial]) != faces.size()) {
      mesh_printf("ERROR: %s(%d): bad block %d: cell %d holds %d w-face records for its %d w-faces\n", kModule,
                  __LINE__, id, c, r.faces[partial], static_cast<int>(faces.size()));
      return false;
    }
    // A visitor that returns false ends the walk without a message from here, so it has to log its
    // own reason.
    for (FACE_W* f : faces) {
      if (!visit(c, f, &r.values[at])) return false;
      at += static_cast<size_t>(r.length);
    }
    ++partial;
  }
  if (partial != r.faces.size()) return bad_block(id, __LINE__, "records of more partial cells than the mesh has");
  return true;
}

// A configured length wins over the stored one: fo_length[0] serves types 5 and 50, fo_length[1]
// the others. A configured length of 0 or less means the file's own parameter count is used.
int32_t fo_record_length(int32_t type, int32_t stored) {
  const int32_t configured = type == 5 || type == 50 ? FaceParams.fo_length[0] : FaceParams.fo_length[1];
  return configured > 0 ? configured : stored;
}

// Needs the final types in fw_WType and the face lists made from them, since both the counts and
// the record lengths come from there. On false some arrays may already be allocated, and the
// caller releases them with free_face_params().
bool alloc_face_params(const SOldFaceRecords& r, int32_t width) {
  free_face_params();
  const int32_t n_fo = Face_fo.count, n_frw = Face_frw.count;
  if (!alloc_items(&FaceParams.fo_size, n_fo, mem__b_io_2005__p_fo) ||
      !alloc_items(&FaceParams.p_fo, n_fo, mem__b_io_2005__p_fo) ||
      !alloc_items(&FaceParams.p_frw, static_cast<int64_t>(n_frw) * width, mem__b_io_2005__p_frw)) {
    return false;
  }
  FaceParams.n_fo = n_fo;
  for (int32_t i = 0; i < n_fo; ++i) {
    const FACE_W* f = Face_fo.faces[i];
    const int32_t len = fo_record_length(fw_WType[f->fid], r.length - kParamsFrom);
    if (!alloc_items(&FaceParams.p_fo[i], len, mem__b_io_2005__p_fo)) return false;
    FaceParams.fo_size[i] = len;
  }
  FaceParams.n_frw = n_frw;
  FaceParams.frw_held = width;
  return true;
}

}  // namespace

// Reads the records without touching the mesh, and apply_old_face_records() later hands them to
// the faces. A missing block is no error: the result is 1 with `found` false, which makes the
// later call do nothing.
int hold_old_face_records(CFldFile* file, int32_t release, int64_t partial_cells, SOldFaceRecords* out) {
  const int32_t id = release <= 2003 ? 13 : 133;
  *out = SOldFaceRecords{};
  // The lambda captures this by reference and replaces it with a more exact reason, so the message
  // after the read names the part that failed.
  const char* what = "w-face records";
  const int r = read_stream_block(file, id, [&](SStreamBudget* budget) {
    int32_t head[2] = {0, 0};
    if (!budget->take(2, 4) || int_read2(head, 2) != 2 || head[0] != 1) return 0;
    if (head[1] < kMinRecord || head[1] > kMaxRecord) {
      what = "record length";
      return 0;
    }
    out->length = head[1];
    // The counts of all partial cells are charged at once, before the resize, so the loop below
    // charges just the records. A cell with 6 faces and records of 22 values takes 6 x 22 x 8 =
    // 1056 bytes.
    if (!budget->take(partial_cells, 4)) return 0;
    out->faces.resize(static_cast<size_t>(partial_cells));
    for (int64_t p = 0; p < partial_cells; ++p) {
      int32_t k = 0;
      if (int_read2(&k, 1) != 1) return 0;
      // A cut cell has few faces: a count beyond the block is damage, not
      // something to reserve.
      if (k < 0 || !budget->take(int64_t{k} * out->length, 8)) {
        what = "w-face count";
        return 0;
      }
      out->faces[static_cast<size_t>(p)] = k;
      const size_t at = out->values.size();
      out->values.resize(at + static_cast<size_t>(k) * static_cast<size_t>(out->length));
      for (int32_t i = 0; i < k; ++i) {
        // The pointer is taken after the resize, which may move the storage.
        double* record = out->values.data() + at + static_cast<size_t>(i) * out->length;
        if (dbl_read2(record, out->length) != out->length) return 0;
        int32_t type = 0;
        // The boundary flag changes the resulting type but not whether a record is accepted, so
        // passing false here is enough for later calls to rely on the check.
        if (!record_type(record, out->length, false, &type)) {
          what = "w-face type";
          return 0;
        }
      }
    }
    return 1;
  });
  if (r == kBlockMissing) return 1;
  if (r != 1) {
    *out = SOldFaceRecords{};
    return bad_block(id, __LINE__, what);
  }
  out->found = true;
  return 1;
}

// Works in two passes because parameter storage depends on the types: set the types, rebuild the
// face lists, allocate by those lists, then copy. Returns 1 without doing anything when no records
// are held or fw_WType is null.
int apply_old_face_records(const SOldFaceRecords& r) {
  if (!r.found || fw_WType == nullptr) return 1;
  const int32_t id = OldConversion.release <= 2003 ? 13 : 133;
  // First pass: the types.
  const bool typed = for_each_record(r, id, [&](int32_t cell, FACE_W* f, const double* rec) {
    int32_t t = 0;
    record_type(rec, r.length, is_boundary_cell(cell), &t);  // held records have sound types
    fw_WType[f->fid] = static_cast<int8_t>(t);
    return true;
  });
  if (!typed) return 0;
  // Must stand between the passes: the allocation and the second pass use the counts and fid maps
  // of Face_fo and Face_frw.
  make_Face_fo_frw();
  const int32_t width = FaceParams.frw_length > 0 ? FaceParams.frw_length : kFrwSlots;
  if (!alloc_face_params(r, width)) {
    free_face_params();
    mesh_printf("ERROR: %s(%d): memory allocation\n", kModule, __LINE__);
    return 0;
  }
  // Second pass: the types again, and the parameters.
  const int32_t stored = r.length - kParamsFrom;
  const bool copied = for_each_record(r, id, [&](int32_t cell, FACE_W* f, const double* rec) {
    int32_t t = 0;
    record_type(rec, r.length, is_boundary_cell(cell), &t);
    // A positive type must still equal the one in fw_WType, because the parameter arrays were
    // sized from it. Types of 0 or below pass unchecked.
    if (t > 0 && t != fw_WType[f->fid]) {
      mesh_printf("ERROR!!! W_FACE has changed it type. Old type %d; New type %d\n", fw_WType[f->fid], t);
      return false;
    }
    const int32_t fo = Face_fo.fid_map != nullptr ? Face_fo.fid_map[f->fid] : -1;
    const int32_t frw = Face_frw.fid_map != nullptr ? Face_frw.fid_map[f->fid] : -1;
    if (fo >= 0 && fo < FaceParams.n_fo) {
      // Copies no more than both sides hold: extra stored parameters are dropped, and a shorter
      // record leaves the rest of the slots as allocated.
      std::copy_n(rec + kParamsFrom, std::min(stored, FaceParams.fo_size[fo]), FaceParams.p_fo[fo]);
    } else if (frw >= 0 && frw < FaceParams.n_frw) {
      double* p = FaceParams.p_frw + static_cast<int64_t>(frw) * width;
      std::copy_n(rec + kParamsFrom, std::min(stored, width), p);
      if (width > kFrwTemperature) {
        // Replaces what the record held in this slot, and must come before the quotient that reads
        // it. With a temperature of 293.2 and a stored p[1] of 0.5, p[1] becomes 293.2 / 1.5,
        // about 195.47.
        p[kFrwTemperature] = cell_wall_temperature(cell);
        // A stored -1 has no quotient: the value is kept.
        if (p[1] + 1.0 != 0.0) p[1] = p[kFrwTemperature] / (p[1] + 1.0);
      }
    }
    return true;
  });
  if (!copied) {
    free_face_params();
    return 0;
  }
  return 1;
}

// Holds two doubles per w-face until apply_old_flow_values() spreads them. The block must end
// exactly after the pairs: a count of 1000 needs 16000 bytes behind it. A missing block gives 1
// with `found` false.
int hold_old_flow_values(CFldFile* file, SOldFlowValues* out) {
  *out = SOldFlowValues{};
  SPlainBlock b(file, 3);
  if (!b.found) return 1;
  int32_t n = 0;
  if (!b.ints(&n, 1) || n < 0 || !b.fits(n, 16) || b.left() != int64_t{n} * 16) {
    return bad_block(3, __LINE__, "count of w-faces");
  }
  out->pairs.resize(static_cast<size_t>(n) * 2);
  if (!b.dbls(out->pairs.data(), 2 * n)) {
    out->pairs.clear();
    return bad_block(3, __LINE__, "truncated");
  }
  out->found = true;
  return 1;
}

// The pairs are indexed by fid, so their number must equal nFw_total. This is checked before
// free_flow_u(), so a mismatch leaves the flow arrays held so far untouched.
int apply_old_flow_values(const SOldFlowValues& v) {
  if (!v.found) return 1;
  if (v.pairs.size() != static_cast<size_t>(nFw_total) * 2) {
    return bad_block(3, __LINE__, "flow values of another number of w-faces");
  }
  free_flow_u();
  struct Target {
    const SFaceList& list;
    EFlowUArray array;
    int per_face;  // 1: one value (first or second), 2: both
    int which;
  };
  // The fo and frw faces take the first value of their pair, srw faces the second, and ss faces
  // both. For fid 7 these are pairs[14] and pairs[15].
  const Target targets[4] = {{Face_fo, FLOWU_FO, 1, 0}, {Face_frw, FLOWU_FRW, 1, 0},
                             {Face_srw, FLOWU_SRW, 1, 1}, {Face_ss, FLOWU_SS, 2, 0}};
  // Indexed by EFlowUArray, so the order here must follow the values of that enum.
  double** arrays[4] = {&FlowU_fo, &FlowU_frw, &FlowU_srw, &FlowU_ss};
  for (const Target& t : targets) {
    const int64_t n = int64_t{t.list.count} * t.per_face;
    if (!alloc_items(arrays[t.array], n, mem__b_io_2005__FlowU)) {
      free_flow_u();
      mesh_printf("ERROR: %s(%d): memory allocation\n", kModule, __LINE__);
      return 0;
    }
    FlowU_count[t.array] = static_cast<int32_t>(n);
    for (int32_t i = 0; i < t.list.count && t.list.faces != nullptr; ++i) {
      const size_t fid = static_cast<size_t>(t.list.faces[i]->fid);
      for (int k = 0; k < t.per_face; ++k) (*arrays[t.array])[i * t.per_face + k] = v.pairs[2 * fid + t.which + k];
    }
  }
  FlowU_ss_layout = 2;
  return 1;
}

// `record` is the length of one state in doubles. Version 1 stores that many for each partial
// cell, while version 4 puts a count before each state, either 0 or `record`. Another version
// returns 1 with `found` false and the version filled in, so the caller can tell it from a missing
// block.
int hold_old_face_states(CFldFile* file, int64_t partial_cells, int32_t record, SOldFaceStates* out) {
  *out = SOldFaceStates{};
  SPlainBlock b(file, 129);
  if (!b.found) return 1;
  int32_t head[2] = {0, 0};
  if (!b.ints(head, 1)) return bad_block(129, __LINE__, "truncated");
  out->version = head[0];
  if (head[0] != 1 && head[0] != 4) return 1;  // not taken: the caller says why when it matters
  if (!b.ints(head + 1, 1) || head[1] != partial_cells) return bad_block(129, __LINE__, "count of face states");
  // Every item holds a count (version 4) or the record (version 1): a
  // count beyond the block is damage, not something to reserve.
  if (!b.fits(head[1], head[0] == 1 ? int64_t{record} * 8 : 4)) return bad_block(129, __LINE__, "truncated");
  out->n.resize(static_cast<size_t>(head[1]));
  for (int32_t i = 0; i < head[1]; ++i) {
    int32_t n = record;
    if (head[0] == 4 && !b.ints(&n, 1)) return bad_block(129, __LINE__, "truncated");
    if (n != 0 && n != record) {
      *out = SOldFaceStates{};
      return bad_block(129, __LINE__, "length of a face state");
    }
    const size_t at = out->values.size();
    if (!b.fits(n, 8)) {
      *out = SOldFaceStates{};
      return bad_block(129, __LINE__, "truncated");
    }
    out->values.resize(at + static_cast<size_t>(n));
    if (!b.dbls(out->values.data() + at, n)) {
      *out = SOldFaceStates{};
      return bad_block(129, __LINE__, "truncated");
    }
    for (size_t k = at; k < out->values.size(); ++k) {
      if (!std::isfinite(out->values[k])) {
        *out = SOldFaceStates{};
        return bad_block(129, __LINE__, "face state value");
      }
    }
    // A count of 0 adds nothing to `values`, so states do not lie at a fixed stride; their offsets
    // come from summing `n`.
    out->n[static_cast<size_t>(i)] = n;
  }
  if (b.left() != 0) {
    *out = SOldFaceStates{};
    return bad_block(129, __LINE__, "more data than the face states");
  }
  out->version = head[0];
  out->found = true;
  return 1;
}

// Gives for each cell the index in Face_fs of its first face there, or -1 for none. The cell is
// that of the fluid cv, with r_cv preferred when both sides are fluid.
std::vector<int32_t> cell_fs_faces() {
  std::vector<int32_t> out(static_cast<size_t>(nCells > 0 ? nCells : 0), -1);
  for (int32_t i = 0; i < Face_fs.count && Face_fs.faces != nullptr; ++i) {
    const FACE_W* f = Face_fs.faces[i];
    const CV* cv = f->r_cv != nullptr && !f->r_cv->is_solid() ? f->r_cv : f->l_cv;
    if (cv == nullptr || cv->is_solid() || cv->brick == nullptr) continue;
    const int32_t cell = cv->brick->cell;
    if (cell >= 0 && cell < nCells && out[static_cast<size_t>(cell)] < 0) out[static_cast<size_t>(cell)] = i;
  }
  return out;
}

// Sets one gap size per Face_frw entry, and in OldConversion.gap_cells the second value of the
// same pair. False covers a missing block, a wrong size and a failed allocation, of which only the
// last is logged here.
bool read_old_gap_sizes(CFldFile* file, int64_t partial_cells) {
  m_free(&gap_sizes);
  SPlainBlock b(file, 112);
  // The block has no count of its own, so its exact size, 16 bytes per partial cell, is what ties
  // it to the mesh.
  if (!b.found || partial_cells <= 0 || b.left() != partial_cells * 16) return false;
  std::vector<double> pairs(static_cast<size_t>(partial_cells) * 2);
  if (!b.dbls(pairs.data(), static_cast<int>(pairs.size()))) return false;
  // The place of each partial cell among them, by cell number.
  std::vector<int32_t> partial(static_cast<size_t>(nCells), -1);
  // Numbers the partial cells in cell order: states 0, 1, 0, 1 give -1, 0, -1, 1.
  int32_t next = 0;
  for (int32_t c = 0; c < nCells; ++c) {
    if (Cells[c]->state > 0) partial[static_cast<size_t>(c)] = next++;
  }
  if (!alloc_items(&gap_sizes, Face_frw.count, mem__b_io_2005__gap_size)) {
    mesh_printf("ERROR: %s(%d): memory allocation\n", kModule, __LINE__);
    return false;
  }
  std::vector<double>& cells = OldConversion.gap_cells;
  cells.assign(static_cast<size_t>(Face_frw.count > 0 ? Face_frw.count : 0), 0.0);
  for (int32_t i = 0; i < Face_frw.count && Face_frw.faces != nullptr; ++i) {
    const FACE_W* f = Face_frw.faces[i];
    const CV* cv = f->l_cv != nullptr && !f->l_cv->is_solid() ? f->l_cv : f->r_cv;
    if (cv == nullptr || cv->is_solid() || cv->brick == nullptr) continue;
    const int32_t cell = cv->brick->cell;
    if (cell < 0 || cell >= nCells) continue;
    const int32_t p = partial[static_cast<size_t>(cell)];
    // Skips faces of cells that are not partial, and keeps the index inside `pairs` if the mesh
    // has more partial cells than the caller's count.
    if (p < 0 || p >= partial_cells) continue;
    // The file's values belong to cells, so all real-wall faces whose fluid cv lies in the same
    // cell receive the same pair.
    gap_sizes[i] = pairs[2 * static_cast<size_t>(p)];
    cells[static_cast<size_t>(i)] = pairs[2 * static_cast<size_t>(p) + 1];
  }
  return true;
}
