// Writes the mesh held (and per-cell values) in the layout of an older
// release, for the tests of the older-file reader: no older files exist,
// so the tests make them from a mesh built today.
//
// The file holds the base grid (101) and coordinate stack (121) as today's
// writers make them, the older brick tree (103: per leaf its level, kind
// and the byte of the cell), geometry 0's cut record of every cut cell
// (109: its cut item, or for a mesh read from a file, which keeps none,
// the side fractions of the cell's faces with the plane that keeps the
// cell's fluid volume), the cells' structures (110: each
// as today's block 408 stores it), the older geometry table (304,
// version 1), the states of further geometries (8), the domain boundary
// bytes (132), the stored surfaces (134), the older value counts in the
// settings (102), the per-cell values (107), the w-face records (133 or
// 13), flow values (3), gap sizes (112), face states (129) and
// solid marks (203), run state (105) and
// radiation data (125) when asked for, the cell levels
// (14), the fluid subdomains (139, 138) and porous data (206, 118) when
// asked for, a goal history (11) and the identities (123).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "common/anatomizer/ca_brickstruct.h"
#include "common/blockfile/b_IO_utils.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_bcf_mesh.h"
#include "common/results/b_io_block.h"
#include "results/hand_blocks.h"
#include "support/box_mesh.h"

namespace resultstest {

struct SOlderFileSetup {
  int16_t code = 6;
  bool geometry_table = true;  // block 304 (without it the file counts as release 2001)
  bool surfaces = true;        // block 134
  bool goals = true;           // block 11
  int32_t heat = 1, turbulence = 0, species = 0, solid = 1;  // the older value counts
  // The values of cell c: its fluid record, then its solid record (the
  // default numbers them by cell and position).
  std::function<double(int32_t cell, int32_t k)> value = [](int32_t cell, int32_t k) {
    return 1000.0 * cell + k + 0.5;
  };
  // When set, a cell's records are its cvs' values of this layout instead:
  // the fluid record from its fluid cv (the five flow values, then `heat`
  // values from slot 5, `turbulence` from the first turbulence slot and
  // `species` from the first species slot), the solid record the first
  // `solid` values of its solid cv.
  const SUBDOMAIN* layout = nullptr;
  // The w-face records (block 133; block 13 without the geometry table): a
  // record of `face_record_length` values for each fluid w-face of each
  // partial cell, filled by `face_record`; none without it.
  int32_t face_record_length = 10;
  std::function<void(int32_t cell, const FACE_W* face, double* record)> face_record;
  // Block 3: per w-face (by fid) the pair 10 fid + 1, 10 fid + 2.
  bool flow_values = false;
  // Block 112: per partial cell (the p-th) the pair 0.01 (p + 1), p + 3.
  bool gap_sizes = false;
  // Block 132 holds the domain sides each cut cell touches; without, 0 for all.
  bool domain_sides = true;
  // Fluid subdomains stored (blocks 139 and 138 in its older form): the
  // s-th holds the run state 10 + s, 1e5 + s and a copy of the settings;
  // fluid cv i is in subdomain i % subdomains. 0 stores none.
  int32_t subdomains = 0;
  // Block 129 of this version (0: none): per cut cell, the p-th in cell
  // order, its fluid record's values plus 0.25 as the face's boundary
  // state; version 4 stores none for every third cell (p % 3 == 2).
  // Other versions hold the count and one value.
  int32_t face_states = 0;
  // Block 203 of this version (0: none): per cell a byte, 1 for every
  // third cell (c % 3 == 1); version 1 holds a table of two triangles first.
  int32_t solid_marks = 0;
  // A run state (block 105) whose radiation flag is `radiation`, and this
  // payload as block 125 when not empty.
  bool radiation = false;
  std::vector<unsigned char> radiation_block;
  // Porous media: per fluid cv i the porous volume fraction 0.1 + 0.001 i
  // (block 206 in its older form) and the porosity 0.5 + 0.001 i (118).
  bool porous = false;
  // A whole cell that was never anatomized (its slot -2, as in a mesh of
  // the face form) takes its cv's geometry as the byte of the cell, as a
  // release that anatomized every cell stored it.
  bool whole_cell_geometries = false;
};

struct SFileBlock {
  int32_t id;
  std::vector<unsigned char> payload;
};

inline std::vector<unsigned char> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<SFileBlock> file_blocks(const std::vector<unsigned char>& file) {
  std::vector<SFileBlock> out;
  for (size_t p = 2; p + 8 <= file.size();) {
    int32_t head[2];
    std::memcpy(head, &file[p], 8);
    if (head[1] < 0 || p + 8 + static_cast<size_t>(head[1]) > file.size()) break;
    out.push_back({head[0], std::vector<unsigned char>(file.begin() + static_cast<long>(p + 8),
                                                       file.begin() + static_cast<long>(p + 8 + head[1]))});
    p += 8 + static_cast<size_t>(head[1]);
  }
  return out;
}

inline const SFileBlock* find_file_block(const std::vector<SFileBlock>& blocks, int32_t id) {
  for (const SFileBlock& b : blocks) {
    if (b.id == id) return &b;
  }
  return nullptr;
}

namespace older {

// The geometry of a whole cell's cv, or -2 without one.
inline int32_t whole_cell_geometry(const BRICK* b) {
  if (b->state > 0 || b->n_cv != 1 || b->cv == nullptr || CV_geom == nullptr || b->cv[0].number < 0) return -2;
  return CV_geom[b->cv[0].number];
}

inline void put_tree(const BRICK* b, bool whole_cell_geometries, SItemWriter* w) {
  if (b->next != nullptr) {
    w->put<uint8_t>(0x80);
    for (int c = 0; c < 8; ++c) put_tree(&b->next[c], whole_cell_geometries, w);
    return;
  }
  w->put<uint8_t>(static_cast<uint8_t>(b->level & 0x7F));
  w->put<uint8_t>(static_cast<uint8_t>(b->state));
  int32_t index = b->mb.is_index() ? b->mb.index() : -1;
  if (index == -2 && whole_cell_geometries) index = whole_cell_geometry(b);
  w->put<uint8_t>(index == -2 ? 254 : index < 0 ? 255 : static_cast<uint8_t>(index));
}

inline bool is_cut(const BRICK* b) { return b->state == BRICK_PARTIAL || b->state == BRICK_IRREGULAR; }

// The fluid w-faces of a cell, in the order of its fluid cvs' face lists.
inline std::vector<const FACE_W*> fluid_faces(const BRICK* b) {
  std::vector<const FACE_W*> out;
  for (int k = 0; k < b->n_cv && b->cv != nullptr; ++k) {
    const CV& cv = b->cv[k];
    if (cv.is_solid()) continue;
    for (int i = 0; i < cv.n_fw; ++i) {
      if (Face_fw.fid_map != nullptr && Face_fw.fid_map[cv.fw[i]->fid] != -1) out.push_back(cv.fw[i]);
    }
  }
  return out;
}

// The first cv of the cell on the given side, or null.
inline const CV* cell_cv(const BRICK* b, bool solid) {
  for (int k = 0; k < b->n_cv && b->cv != nullptr; ++k) {
    if (b->cv[k].is_solid() == solid) return &b->cv[k];
  }
  return nullptr;
}

// The cell's fluid record and solid record, from its cvs' values of
// `layout`; false when a cv the record needs holds no values.
inline bool put_cell_values(const BRICK* b, const SUBDOMAIN& layout, const SOlderFileSetup& setup,
                            std::vector<double>* out) {
  if (b->state != BRICK_SOLID) {
    const CV* cv = cell_cv(b, false);
    if (cv == nullptr || cv->U == nullptr) return false;
    auto put = [&](int32_t from, int32_t count) {
      for (int32_t i = 0; i < count; ++i) out->push_back(cv->U[from + i]);
    };
    put(0, kOldFlowValues);
    put(kOldFlowValues, setup.heat);
    put(layout.first_turb, setup.turbulence);
    put(layout.first_species, setup.species);
  }
  if (b->state != BRICK_FLUID && setup.solid > 0) {
    const CV* cv = cell_cv(b, true);
    if (cv == nullptr || cv->U == nullptr) return false;
    for (int32_t i = 0; i < setup.solid; ++i) out->push_back(cv->U[i]);
  }
  return true;
}

// Geometry g's brick cut of the geometry's rays: its kind and cut record
// (six side fractions, the normal and the distance).
inline int32_t brick_cut_of(const BRICK* b, int32_t g, double record[10]) {
  int32_t key[24], kind = 0, states[12];
  double fractions[12];
  testsupport::brick_key(b, key);
  xsl_activate_geometry(g);
  Geometries.current = g;
  calc_brick_cut(b, b->level, key, &kind, record, record + 6, fractions, states, nullptr);
  xsl_activate_geometry(0);
  Geometries.current = 0;
  return kind;
}

inline bool has_plane(const double record[10]) {
  return record[6] * record[6] + record[7] * record[7] + record[8] * record[8] >= 0.5;
}

// The area of a cv's faces on side s of its brick: its a-faces there and
// its face on the domain boundary.
inline double side_face_area(const CV* cv, int s) {
  double area = 0.0;
  for (int i = cv->side_start[s]; i < cv->side_start[s + 1]; ++i) area += cv->fa[i]->get_area();
  for (int i = 0; i < cv->n_fw; ++i) {
    const int type = cv->fw[i]->type;
    area += type == FW_SE + s || type == FW_FE + s ? cv->fw[i]->area : 0.0;
  }
  return area;
}

// Whether a cv of a cut cell lies inside geometry g: a solid part of g
// or of a later geometry (a part takes its geometry's index plus one), as
// each geometry's cut holds the parts of the geometries after it.
inline bool inside_geometry(const CV& cv, int32_t g) { return cv.is_solid() && CV_geom[cv.number] > g; }

// The share of side s of a cell that its cvs outside geometry g hold, from
// their faces there; false where those faces do not close the side.
inline bool outside_side_share(const BRICK* b, int32_t g, int s, double* share) {
  double outside = 0.0, total = 0.0;
  for (int k = 0; k < b->n_cv; ++k) {
    const double area = side_face_area(&b->cv[k], s);
    total += area;
    outside += inside_geometry(b->cv[k], g) ? 0.0 : area;
  }
  const double side = b->get_side_area(s / 2);
  if (std::fabs(total - side) > 1e-9 * side) return false;
  *share = outside / total;
  return true;
}

// The share of side s of a box (x0, x1, y0, y1, z0, z1) where
// n.(x - centre) + d > 0: the side's rectangle clipped by that half-plane.
inline double positive_side_share(const double box[6], int s, const double n[3], double d) {
  const int a = s / 2, u = (a + 1) % 3, v = (a + 2) % 3;
  double centre[3];
  for (int k = 0; k < 3; ++k) centre[k] = (box[2 * k] + box[2 * k + 1]) / 2;
  const double offset = d + n[a] * (box[s] - centre[a]);
  auto level = [&](const double p[2]) { return offset + n[u] * (p[0] - centre[u]) + n[v] * (p[1] - centre[v]); };
  const double corners[4][2] = {{box[2 * u], box[2 * v]},
                                {box[2 * u + 1], box[2 * v]},
                                {box[2 * u + 1], box[2 * v + 1]},
                                {box[2 * u], box[2 * v + 1]}};
  std::vector<std::array<double, 2>> kept;
  for (int i = 0; i < 4; ++i) {
    const double* p = corners[i];
    const double* q = corners[(i + 1) % 4];
    const double lp = level(p), lq = level(q);
    if (lp > 0) kept.push_back({p[0], p[1]});
    if ((lp > 0) != (lq > 0)) {
      const double t = lp / (lp - lq);
      kept.push_back({p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1])});
    }
  }
  double twice = 0.0;
  for (size_t i = 0; i < kept.size(); ++i) {
    const auto& p = kept[i];
    const auto& q = kept[(i + 1) % kept.size()];
    twice += p[0] * q[1] - q[0] * p[1];
  }
  const double area = (box[2 * u + 1] - box[2 * u]) * (box[2 * v + 1] - box[2 * v]);
  return std::clamp(std::fabs(twice) / 2 / area, 0.0, 1.0);
}

// The share of a box where n.(x - centre) + d > 0, from the divergence
// theorem about the box centre: each side's share of the box's surface
// holds x.outward = half the box's size along the side's axis, the plane
// holds -(x - centre).n = d, and its area is what closes the sides'
// outward areas along n.
inline double positive_volume_share(const double box[6], const double n[3], double d) {
  double sizes[3];
  for (int a = 0; a < 3; ++a) sizes[a] = box[2 * a + 1] - box[2 * a];
  double moment = 0.0, plane_area = 0.0;
  for (int s = 0; s < 6; ++s) {
    const int a = s / 2;
    const double area = positive_side_share(box, s, n, d) * sizes[(a + 1) % 3] * sizes[(a + 2) % 3];
    moment += area * sizes[a] / 2;
    plane_area += area * (s % 2 == 1 ? n[a] : -n[a]);
  }
  return std::clamp((moment + d * plane_area) / 3 / (sizes[0] * sizes[1] * sizes[2]), 0.0, 1.0);
}

// The distance d of the plane of unit normal n that leaves `share` of the
// box where n.(x - centre) + d > 0 (the share grows with d).
inline double distance_for_share(const double box[6], const double n[3], double share) {
  double high = 0.0;
  for (int a = 0; a < 3; ++a) high += std::fabs(n[a]) * (box[2 * a + 1] - box[2 * a]) / 2;
  double low = -high;
  for (int i = 0; i < 200 && low < high; ++i) {
    const double middle = (low + high) / 2;
    if (middle <= low || middle >= high) break;
    (positive_volume_share(box, n, middle) < share ? low : high) = middle;
  }
  return (low + high) / 2;
}

// The share of a cell's volume that its cvs outside geometry g hold.
inline double outside_volume_share(const BRICK* b, int32_t g) {
  double outside = 0.0;
  for (int k = 0; k < b->n_cv; ++k) outside += inside_geometry(b->cv[k], g) ? 0.0 : b->cv[k].get_volume();
  return outside / b->get_volume();
}

// Geometry g's cut record of a cut cell as an older release that kept one
// plane per cell wrote it: the side fractions as the mesher made them,
// from the cell's faces, the normal they give, and the plane of that
// normal placed so that the part outside it holds the cell's share of
// volume outside geometry g. The rays kept with a mesh cannot give the
// fractions where the mesher followed a trace across a side from the rays
// beyond it (two faces meeting inside the side, a curved wall): there the
// chord of the edge crossings gives another fraction; nor the volume where
// the wall inside the cell is curved. Sides the faces do not close keep
// the rays' fractions. A cell without parts on both sides of the cut keeps
// the rays' record.
inline void take_mesh_sides(const BRICK* b, int32_t g, double record[10]) {
  if (CV_geom == nullptr || b->cv == nullptr) return;
  bool inside = false, outside = false;
  for (int k = 0; k < b->n_cv; ++k) (inside_geometry(b->cv[k], g) ? inside : outside) = true;
  if (!inside || !outside) return;
  for (int s = 0; s < 6; ++s) outside_side_share(b, g, s, &record[s]);
  double sizes[3];
  b->get_sizes(sizes);
  const double grad[3] = {(record[1] - record[0]) / sizes[0], (record[3] - record[2]) / sizes[1],
                          (record[5] - record[4]) / sizes[2]};
  const double length = std::sqrt(grad[0] * grad[0] + grad[1] * grad[1] + grad[2] * grad[2]);
  for (int a = 0; a < 3; ++a) record[6 + a] = length <= 1e-40 ? 0.0 : grad[a] / length;
  const double share = outside_volume_share(b, g);
  if (length <= 1e-40 || !(share > 0.0 && share < 1.0)) return;  // no volume to keep: the rays' plane stays
  double box[6];
  b->get_bounds(box);
  record[9] = distance_for_share(box, record + 6, share);
}

// Geometry g's kind and cut record of a cut cell: the brick cut of the
// geometry's rays, with the side fractions and the volume the mesher gave
// the cell.
inline int32_t mesh_cut_of(const BRICK* b, int32_t g, double record[10]) {
  const int32_t kind = brick_cut_of(b, g, record);
  if (kind > 0) take_mesh_sides(b, g, record);
  return kind;
}

// Geometry 0's cut record of a cut cell: its single cut item when it has
// cut items, else the brick cut of the geometry's rays (a mesh read from
// a file keeps no items). A cell that only a further geometry cuts gets a
// whole record: all sides 0 outside geometry 0, all 1 inside it. False
// when no record can be given: more than one item, or a cut without a
// plane.
inline bool put_cut_record(const BRICK* b, SItemWriter* w) {
  if (b->md != nullptr && b->md->mr != nullptr && b->md->mr->count > 0) {
    if (b->md->mr->count != 1) return false;
    const MFW& m = b->md->mr->items[0];
    for (double v : m.side) w->put(v);
    for (double v : m.normal) w->put(v);
    w->put(m.dist);
    return true;
  }
  if (Geometries.current != 0) return false;
  double record[10];
  const int32_t kind = mesh_cut_of(b, 0, record);
  if (kind <= 0 && Geometries.count > 1) {
    const double whole[10] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    for (int i = 0; i < 10; ++i) w->put(i < 6 ? (kind == BRICK_SOLID ? 1.0 : 0.0) : whole[i]);
    return true;
  }
  if (!has_plane(record)) return false;
  for (double v : record) w->put(v);
  return true;
}

// Whether a solid cell holds two solid parts, the second of them the
// part the last geometry gave (its cv takes the geometry count as index).
inline bool is_split_solid(const BRICK* b) {
  if (b->state != BRICK_SOLID || b->n_cv != 2 || b->cv == nullptr || CV_geom == nullptr) return false;
  for (int k = 0; k < 2; ++k) {
    if (!b->cv[k].is_solid() || b->cv[k].number < 0) return false;
  }
  return CV_geom[b->cv[0].number] == Geometries.count || CV_geom[b->cv[1].number] == Geometries.count;
}

// The part of a split solid cell that a further geometry's cut made (the
// other one is the last geometry's part).
inline const CV* split_solid_cut_part(const BRICK* b) {
  return &b->cv[CV_geom[b->cv[0].number] == Geometries.count ? 1 : 0];
}

// The cut record of a split solid cell's cut part, from the mesh itself:
// the plane of the face between the cell's two solid parts, its normal
// turned into the cut part; each side's share is the cut part's share of
// the two parts' face areas on that side, or where neither part has a face
// there, the side's share on the cut part's side of the plane. False when
// the cell holds no face between its parts.
inline bool split_solid_record(const BRICK* b, double record[10]) {
  const CV* part = split_solid_cut_part(b);
  const CV* other = &b->cv[part == &b->cv[0] ? 1 : 0];
  const FACE_W* between = nullptr;
  for (int i = 0; i < part->n_fw && between == nullptr; ++i) {
    const FACE_W* f = part->fw[i];
    if ((f->l_cv == part && f->r_cv == other) || (f->l_cv == other && f->r_cv == part)) between = f;
  }
  if (between == nullptr) return false;
  const double turn = between->l_cv == part ? -1.0 : 1.0;
  double box[6];
  b->get_bounds(box);
  double n[3], d = 0.0;
  for (int a = 0; a < 3; ++a) {
    n[a] = turn * between->normal[a];
    d += n[a] * ((box[2 * a] + box[2 * a + 1]) / 2 - between->crd[a]);
  }
  for (int s = 0; s < 6; ++s) {
    const double mine = side_face_area(part, s), theirs = side_face_area(other, s);
    record[s] = mine + theirs > 0.0 ? mine / (mine + theirs) : positive_side_share(box, s, n, d);
  }
  for (int a = 0; a < 3; ++a) record[6 + a] = n[a];
  record[9] = d;
  return true;
}

// Geometry g's kind and cut record of a cell, from the geometry's rays and
// the cell's faces.
// A solid cell whose mesh holds two solid parts takes the split the mesh
// holds instead: the rays kept with the mesh no longer give the cut the
// mesher made there. Its cut part's geometry k cut the cell by the plane
// between the parts, the geometries before k hold the whole cell, and
// those after k cut it alike, as the mesher's copies give it.
inline int32_t further_geometry_cut(const BRICK* b, int32_t g, double record[10]) {
  if (!is_split_solid(b)) return mesh_cut_of(b, g, record);
  if (g < CV_geom[split_solid_cut_part(b)->number]) return BRICK_SOLID;
  return split_solid_record(b, record) ? BRICK_PARTIAL : mesh_cut_of(b, g, record);
}

// Per cell and further geometry the cell's kind byte for that geometry,
// followed by the geometry's cut record when the geometry cuts the cell.
inline bool put_extra_geometry_states(SItemWriter* w) {
  for (int32_t c = 0; c < nCells; ++c) {
    for (int32_t g = 1; g < Geometries.count; ++g) {
      double record[10];
      const int32_t kind = further_geometry_cut(Cells[c], g, record);
      if (kind > 0 && !has_plane(record)) return false;
      w->put<uint8_t>(static_cast<uint8_t>(kind));
      if (kind > 0) {
        for (double v : record) w->put(v);
      }
    }
  }
  return true;
}

inline std::vector<unsigned char> inflated(const std::vector<unsigned char>& in) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {};
  std::vector<unsigned char> out;
  unsigned char chunk[1 << 16];
  z.next_in = const_cast<unsigned char*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  int r = Z_OK;
  while (r == Z_OK) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    r = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
  }
  inflateEnd(&z);
  return r == Z_STREAM_END ? out : std::vector<unsigned char>{};
}

// Each cell's structure record as today's block 408 (version 1) stores it,
// empty for a cell without a structure: the block of the file at `path`
// is inflated for the bytes and read through the structure's own reader
// for each record's length.
inline bool structure_records(const std::string& path, const std::vector<unsigned char>& payload,
                              std::vector<std::vector<unsigned char>>* records) {
  const std::vector<unsigned char> bytes = inflated(payload);
  records->assign(static_cast<size_t>(nCells), {});
  CFldFile f;
  if (bytes.size() < 4 || !f.Open(path.c_str(), "rb")) return false;
  const int ok = read_stream_block(&f, 408, [&](SStreamBudget* budget) {
    const int64_t start = budget->remaining;
    int32_t version = 0;
    if (!budget->take(1, 4) || int_read2(&version, 1) != 1 || version != 1) return 0;
    for (int32_t c = 0; c < nCells; ++c) {
      int32_t code = 0;
      if (!budget->take(1, 4) || int_read2(&code, 1) != 1) return 0;
      if (code != -1) continue;
      const auto at = static_cast<size_t>(start - budget->remaining);
      CBrickStruct s{};
      if (!s.Read(budget, Geometries.count)) return 0;
      s.free();
      const auto end = static_cast<size_t>(start - budget->remaining);
      if (end > bytes.size()) return 0;
      (*records)[static_cast<size_t>(c)].assign(bytes.begin() + static_cast<long>(at),
                                                bytes.begin() + static_cast<long>(end));
    }
    return 1;
  });
  f.Close();
  return ok == 1;
}

}  // namespace older

// Writes the older file of the mesh held to `path`; false when the mesh
// has something the older layout cannot say here (a cut cell with more
// than one cut item, or one whose brick cut finds no plane).
inline bool write_older_file(const std::string& path, const SOlderFileSetup& setup = {}) {
  // Today's writers give the grid, the stack, the levels and identities.
  const std::string scratch = path + ".today";
  {
    CFldFile f;
    if (!f.Open(scratch.c_str(), "wb")) return false;
    const int16_t code = 6;
    const bool ok = f.shrt_write(&code, 1) && WriteBaseMesh(&f) && xsl.Save(&f) && WriteCellLevels(&f) &&
                    WriteModelGuids(&f) && WriteTopology408(&f, 1);
    f.Close();
    if (!ok) return false;
  }
  const std::vector<SFileBlock> today = file_blocks(file_bytes(scratch));
  std::vector<std::vector<unsigned char>> stored;
  const SFileBlock* slots = find_file_block(today, 408);
  const bool have_structures = slots != nullptr && older::structure_records(scratch, slots->payload, &stored);
  std::remove(scratch.c_str());
  if (!have_structures) return false;
  std::vector<std::vector<unsigned char>> blocks;
  for (int32_t id : {101, 121}) {
    const SFileBlock* b = find_file_block(today, id);
    if (b == nullptr) return false;
    blocks.push_back(block_bytes(id, b->payload));
  }
  SItemWriter tree(false);
  for (int64_t i = 0; i < base_brick_count(); ++i) older::put_tree(&BaseBricks[i], setup.whole_cell_geometries, &tree);
  blocks.push_back(block_bytes(103, tree.bytes));

  SItemWriter cuts(false), structures(false);
  cuts.put<int32_t>(1);
  structures.put<int32_t>(1);
  for (int32_t c = 0; c < nCells; ++c) {
    const BRICK* b = Cells[c];
    const std::vector<unsigned char>& record = stored[static_cast<size_t>(c)];
    structures.put<int32_t>(static_cast<int32_t>(record.size()));
    structures.put_all(record);
    if (older::is_cut(b) && !older::put_cut_record(b, &cuts)) return false;
  }
  blocks.push_back(block_bytes(109, deflated(cuts.bytes)));
  blocks.push_back(block_bytes(110, deflated(structures.bytes)));

  if (setup.geometry_table) {
    SItemWriter g(false);
    g.put<int32_t>(1);
    g.put<int32_t>(Geometries.count);
    for (int32_t i = 0; i < Geometries.count; ++i) {
      const SGeomEntry& e = Geometries.pGeom[i];
      g.put<int32_t>(e.type == 2 ? 3 : e.type);  // older kinds 0, 1 and 3 are today's 0, 1 and 2
      g.put<int32_t>(e.partial);
      g.put<int32_t>(e.solid);
      g.put<int32_t>(e.fluid);
      g.put<int32_t>(e.bad);
      g.text(u"geometry", 100);
    }
    blocks.push_back(block_bytes(304, g.bytes));
  }
  if (Geometries.count > 1) {
    SItemWriter states(false);
    states.put<int32_t>(1);
    if (!older::put_extra_geometry_states(&states)) return false;
    blocks.push_back(block_bytes(8, deflated(states.bytes)));
  }
  {
    SItemWriter sides(false);
    std::vector<uint8_t> bytes;
    for (int32_t c = 0; c < nCells; ++c) {
      if (!older::is_cut(Cells[c])) continue;
      double box[6];
      Cells[c]->get_bounds(box);
      uint8_t bits = 0;
      for (int a = 0; a < 3; ++a) {
        if (box[2 * a] <= BasePlanes[a][0]) bits |= static_cast<uint8_t>(1 << (2 * a));
        if (box[2 * a + 1] >= BasePlanes[a][nBase[a]]) bits |= static_cast<uint8_t>(1 << (2 * a + 1));
      }
      bytes.push_back(setup.domain_sides ? bits : 0);
    }
    sides.put<int32_t>(2);
    sides.put<int32_t>(static_cast<int32_t>(bytes.size()));
    sides.put_all(bytes);
    blocks.push_back(block_bytes(132, sides.bytes));
  }
  if (setup.surfaces) {
    SItemWriter s(false);
    s.put<int32_t>(0);
    s.put<uint8_t>(0);  // no triangulation kept
    blocks.push_back(block_bytes(134, s.bytes));
  }
  {
    SItemWriter a(false);
    for (int i = 0; i < A_ARR_SIZE; ++i) {
      double v = a_arr[i];
      if (i == 100) v = setup.heat;
      if (i == 101) v = setup.turbulence;
      if (i == 102) v = setup.species;
      if (i == 104) v = setup.heat + setup.turbulence + setup.species;
      if (i == 117) v = setup.solid;
      a.put(v);
    }
    blocks.push_back(block_bytes(102, a.bytes));
  }
  {
    const int32_t fluid = kOldFlowValues + setup.heat + setup.turbulence + setup.species;
    std::vector<double> values;
    for (int32_t c = 0; c < nCells; ++c) {
      const int8_t state = Cells[c]->state;
      if (setup.layout != nullptr) {
        if (!older::put_cell_values(Cells[c], *setup.layout, setup, &values)) return false;
        continue;
      }
      const int32_t n = (state != BRICK_SOLID ? fluid : 0) + (state != BRICK_FLUID ? setup.solid : 0);
      for (int32_t k = 0; k < n; ++k) values.push_back(setup.value(c, k));
    }
    SItemWriter v(false);
    v.put<int32_t>(1);
    v.put<int32_t>(static_cast<int32_t>(values.size()));
    v.put_all(values);
    blocks.push_back(block_bytes(107, deflated(v.bytes)));
  }
  if (setup.face_record) {
    SItemWriter r(false);
    r.put<int32_t>(1);
    r.put<int32_t>(setup.face_record_length);
    std::vector<double> record(static_cast<size_t>(setup.face_record_length));
    for (int32_t c = 0; c < nCells; ++c) {
      if (!older::is_cut(Cells[c])) continue;
      const std::vector<const FACE_W*> faces = older::fluid_faces(Cells[c]);
      r.put<int32_t>(static_cast<int32_t>(faces.size()));
      for (const FACE_W* f : faces) {
        std::fill(record.begin(), record.end(), 0.0);
        setup.face_record(c, f, record.data());
        r.put_all(record);
      }
    }
    blocks.push_back(block_bytes(setup.geometry_table ? 133 : 13, deflated(r.bytes)));
  }
  if (setup.flow_values) {
    SItemWriter v(false);
    v.put<int32_t>(nFw_total);
    for (int32_t fid = 0; fid < nFw_total; ++fid) {
      v.put(10.0 * fid + 1.0);
      v.put(10.0 * fid + 2.0);
    }
    blocks.push_back(block_bytes(3, v.bytes));
  }
  if (setup.gap_sizes) {
    SItemWriter g(false);
    int32_t p = 0;
    for (int32_t c = 0; c < nCells; ++c) {
      if (!older::is_cut(Cells[c])) continue;
      g.put(0.01 * (p + 1));
      g.put(p + 3.0);
      ++p;
    }
    blocks.push_back(block_bytes(112, g.bytes));
  }
  if (setup.face_states != 0) {
    const int32_t fluid = kOldFlowValues + setup.heat + setup.turbulence + setup.species;
    SItemWriter w(false);
    w.put<int32_t>(setup.face_states);
    int32_t p = 0;
    for (int32_t c = 0; c < nCells; ++c) p += older::is_cut(Cells[c]) ? 1 : 0;
    w.put<int32_t>(p);
    if (setup.face_states != 1 && setup.face_states != 4) w.put(1.0);
    p = 0;
    for (int32_t c = 0; c < nCells && (setup.face_states == 1 || setup.face_states == 4); ++c) {
      if (!older::is_cut(Cells[c])) continue;
      const bool none = setup.face_states == 4 && p % 3 == 2;
      ++p;
      if (setup.face_states == 4) w.put<int32_t>(none ? 0 : fluid);
      for (int32_t k = 0; k < fluid && !none; ++k) w.put(setup.value(c, k) + 0.25);
    }
    blocks.push_back(block_bytes(129, w.bytes));
  }
  if (setup.radiation || !setup.radiation_block.empty()) {
    SItemWriter state(false);
    for (int i = 0; i < A_ARR_SIZE; ++i) state.put(i == 2 ? (setup.radiation ? 1.0 : 0.0) : i == 7 ? 302.0 : 0.0);
    blocks.push_back(block_bytes(105, state.bytes));
    if (!setup.radiation_block.empty()) blocks.push_back(block_bytes(125, setup.radiation_block));
  }
  if (setup.solid_marks != 0) {
    SItemWriter w(false);
    w.put<int32_t>(setup.solid_marks);
    if (setup.solid_marks == 1) {
      w.put<int32_t>(2);
      for (int k = 0; k < 18; ++k) w.put(0.5 * k);
    } else {
      w.put<int32_t>(nCells);
    }
    for (int32_t c = 0; c < nCells; ++c) w.put<uint8_t>(c % 3 == 1 ? 1 : 0);
    blocks.push_back(block_bytes(203, w.bytes));
  }
  if (setup.subdomains > 0) {
    SItemWriter settings(false), members(false);
    settings.put<int32_t>(3);
    settings.put<int32_t>(setup.subdomains);
    for (int32_t s = 0; s < setup.subdomains; ++s) {
      settings.put(10.0 + s);
      settings.put(1e5 + s);
      for (double v : a_arr) settings.put(v);
      for (int32_t v : I_arr) settings.put(v);
      settings.put<int32_t>(0);
    }
    blocks.push_back(block_bytes(139, settings.bytes));
    members.put<int32_t>(1);
    members.put<int32_t>(nCV_fluid);
    for (int32_t i = 0; i < nCV_fluid; ++i) members.put<int32_t>(i % setup.subdomains);
    blocks.push_back(block_bytes(138, members.bytes));
  }
  if (setup.porous) {
    SItemWriter volume(false), porosity(false);
    volume.put<int32_t>(1);
    volume.put<int32_t>(nCV_fluid);
    porosity.put<int32_t>(1);
    porosity.put<int32_t>(nCV_fluid);
    for (int32_t i = 0; i < nCV_fluid; ++i) {
      volume.put(0.1 + 0.001 * i);
      porosity.put(0.5 + 0.001 * i);
    }
    blocks.push_back(block_bytes(206, deflated(volume.bytes)));
    blocks.push_back(block_bytes(118, porosity.bytes));
  }
  for (int32_t id : {14, 123}) {
    const SFileBlock* b = find_file_block(today, id);
    if (b != nullptr) blocks.push_back(block_bytes(id, b->payload));
  }
  if (setup.goals) {
    SItemWriter g(false);
    g.put<int32_t>(0);
    blocks.push_back(block_bytes(11, g.bytes));
  }
  SItemWriter out(false);
  out.put<int16_t>(setup.code);
  for (const auto& b : blocks) out.bytes.insert(out.bytes.end(), b.begin(), b.end());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(out.bytes.data()), static_cast<std::streamsize>(out.bytes.size()));
  return true;
}

}  // namespace resultstest
