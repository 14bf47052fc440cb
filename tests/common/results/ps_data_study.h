// A small calculated particle study (one injection, two paths of 7 and 5
// points, values X, Y, Z; optionally wall results over 4 wall faces), its
// file written through the block writers as a calculation writes it, and
// an independent walk of the file's layout that names every stored item,
// so tests can swap the byte order or damage one count at a time. Free of
// the test framework: the fuzz seeds are written from it too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/results/ps_data_file.h"

namespace psdatatest {

using Bytes = std::vector<uint8_t>;

inline constexpr GUID kResultsId = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr GUID kStudyId = {0xA1B2C3D4, 0xE5F6, 0x0718, {9, 10, 11, 12, 13, 14, 15, 16}};
inline constexpr GUID kInjectionId = {0xDEADBEEF, 0x0102, 0x0304, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}};
inline const std::u16string kInjectionText = u"{DEADBEEF-0102-0304-1020-304050607080}";

inline GUID key(uint32_t n) { return GUID{n, 0x1111, 0x2222, {3, 3, 3, 3, 3, 3, 3, static_cast<uint8_t>(n)}}; }

// One path as the run records it: point by point, X, Y, Z per point.
struct SPath {
  std::vector<double> values;
  std::vector<uint8_t> flags;
  int32_t points = 0;
};

inline SPath make_path(int32_t points, double seed) {
  SPath p;
  p.points = points;
  for (int32_t i = 0; i < points; ++i) {
    p.values.push_back(seed + 0.1 * i);          // X
    p.values.push_back(-seed * i + 1.0 / 3.0);   // Y
    p.values.push_back(1e-3 * i * i - seed);     // Z
    p.flags.push_back(i == 3 ? 0 : 1);           // a periodic jump before point 3
  }
  return p;
}

struct SStudyFixture {
  SPsStudyResults results;
  std::vector<SPath> paths;
  int32_t wall_faces = 0;
};

// The acceptance's study; with `walls`, erosion and accumulation arrays
// over 4 wall faces as well.
inline SStudyFixture make_study(bool walls) {
  SStudyFixture f;
  const int32_t ids[3] = {150, 151, 152};
  for (int k = 0; k < 3; ++k) {
    SPsParamRange v;
    v.key = key(100 + static_cast<uint32_t>(k));
    v.id = ids[k];
    f.results.values.push_back(v);
  }
  f.results.results_id = kResultsId;
  f.results.study_id = kStudyId;
  SPsInjection inj;
  inj.id = kInjectionText;
  inj.name = u"Sand";
  for (int k = 0; k < 5; ++k) inj.keys[k] = key(static_cast<uint32_t>(k + 1));
  f.paths = {make_path(7, 0.25), make_path(5, 2.5)};
  for (size_t t = 0; t < f.paths.size(); ++t) {
    SPsTrajectory r;
    r.start[0] = 0.01 * static_cast<double>(t);
    r.start[1] = 0.02;
    r.start[2] = -0.03;
    r.backward_stop_code = 0;
    r.stop_code = t == 0 ? 1 : 6;
    r.wall_interactions = static_cast<int32_t>(t) * 2;
    r.steps = 40 + static_cast<int32_t>(t);
    r.time = 0.125 + static_cast<double>(t);
    r.length = 1.0 / 7.0;
    r.mass_flow = 1e-4;
    inj.trajectories.push_back(r);
  }
  f.results.injections.push_back(inj);
  if (walls) {
    f.wall_faces = 4;
    f.results.erosion_mass = {{1e-9, 0.0, 2e-9, 3.5e-10}};
    f.results.erosion_depth = {{1e-12, 0.0, 2e-12, 3.5e-13}};
    f.results.accumulation_mass = {{0.0, 1e-3, 0.0, 2e-3}};
    f.results.accumulation_height = {{0.0, 1e-6, 0.0, 2e-6}};
    f.results.particle_count = {{0, 1, 0, 2}};
  }
  return f;
}

// Writes the study as a calculation does: code, 9, 7 (the paths), 4, 8, 5, 6.
inline bool write_study(CFldFile* file, SStudyFixture* f) {
  if (!WritePsFormatCode(file) || !WritePsIdentity(file, f->results.results_id, f->results.study_id) ||
      !BeginPsTrajectoryBlock(file, 1))
    return false;
  for (size_t t = 0; t < f->paths.size(); ++t) {
    const SPath& p = f->paths[t];
    if (!WriteTrajectoryData(file, p.values.data(), p.flags.data(), p.points, &f->results.values,
                             &f->results.injections[0].trajectories[t]))
      return false;
  }
  return EndPsTrajectoryBlock(file) && WritePsTail(file, f->results, f->wall_faces);
}

/* ---- the layout, walked independently of the reader -------------------- */

// One stored item: where it is, its width (GUID bytes and flag bytes are
// never swapped: width 1), and whether it counts or locates something.
struct SField {
  size_t at;
  size_t width;
  size_t count;
  bool counter;
  const char* name;
};

inline int32_t i32(const Bytes& b, size_t at) {
  int32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}

// Every item of a little-endian study file, in file order. `values` is
// block 4's N (needed to walk block 7), `walls` W.
inline std::vector<SField> layout_of(const Bytes& b, int32_t walls) {
  std::vector<SField> f;
  f.push_back({0, 2, 1, false, "format code"});
  // Block 4 first: block 7's runs need N and the records of block 8.
  int32_t n_values = 0;
  std::vector<std::pair<int32_t, int32_t>> runs;  // values offset, points
  for (size_t p = 2; p + 8 <= b.size(); p += 8 + static_cast<size_t>(i32(b, p + 4))) {
    const int32_t id = i32(b, p);
    size_t q = p + 8;
    if (id == PS_BLOCK_VALUES) n_values = i32(b, q + 4);
    if (id == PS_BLOCK_INJECTIONS) {
      const int32_t m = i32(b, q + 4);
      q += 8;
      for (int32_t j = 0; j < m; ++j) {
        const int32_t l = i32(b, q + 16);
        q += 20 + 2 * static_cast<size_t>(l) + 80;
        const int32_t k = i32(b, q);
        q += 4;
        for (int32_t t = 0; t < k; ++t, q += 76) runs.push_back({i32(b, q + 24), i32(b, q + 64)});
      }
    }
  }
  for (size_t p = 2; p + 8 <= b.size(); p += 8 + static_cast<size_t>(i32(b, p + 4))) {
    const int32_t id = i32(b, p);
    f.push_back({p, 4, 1, false, "block id"});
    f.push_back({p + 4, 4, 1, true, "block size"});
    size_t q = p + 8;
    auto add = [&](size_t width, size_t count, bool counter, const char* name) {
      f.push_back({q, width, count, counter, name});
      q += width * count;
    };
    add(4, 1, true, "version");
    switch (id) {
      case PS_BLOCK_IDENTITY: add(1, 32, false, "ids"); break;
      case PS_BLOCK_TRAJECTORIES:
        add(4, 1, false, "injection count");
        for (const auto& [offset, points] : runs) {
          q = static_cast<size_t>(offset);
          add(8, static_cast<size_t>(n_values) * static_cast<size_t>(points), false, "point values");
          add(1, static_cast<size_t>(points), false, "flags");
        }
        break;
      case PS_BLOCK_VALUES: {
        add(4, 1, true, "N");
        for (int32_t k = 0; k < n_values; ++k) {
          add(1, 16, false, "value key");
          add(4, 1, false, "parameter id");
          add(8, 2, false, "range");
        }
        break;
      }
      case PS_BLOCK_INJECTIONS: {
        const int32_t m = i32(b, q);
        add(4, 1, true, "M");
        for (int32_t j = 0; j < m; ++j) {
          add(1, 16, false, "injection id");
          const int32_t l = i32(b, q);
          add(4, 1, true, "L");
          add(2, static_cast<size_t>(l), false, "name");
          add(1, 80, false, "keys");
          const int32_t k = i32(b, q);
          add(4, 1, true, "K");
          for (int32_t t = 0; t < k; ++t) {
            add(8, 3, false, "start");
            add(4, 1, true, "values offset");
            add(4, 1, true, "flags offset");
            add(4, 4, false, "codes and steps");
            add(8, 2, false, "time and length");
            add(4, 1, true, "point count");
            add(8, 1, false, "mass flow");
          }
        }
        break;
      }
      case PS_BLOCK_EROSION:
      case PS_BLOCK_ACCUMULATION: {
        const int lists = id == PS_BLOCK_EROSION ? 2 : 3;
        for (int list = 0; list < lists; ++list) {
          const int32_t count = i32(b, q);
          add(4, 1, true, "array count");
          add(list == 2 ? 4 : 8, static_cast<size_t>(count) * static_cast<size_t>(walls), false, "wall values");
        }
        break;
      }
      default: break;
    }
  }
  return f;
}

// `in` with the items of `fields` reversed: the file a big-endian writer
// would have made, when the fields are the file's own.
inline Bytes swap_fields(const Bytes& in, const std::vector<SField>& fields) {
  Bytes out = in;
  for (const SField& f : fields)
    for (size_t i = 0; i < f.count && f.width > 1; ++i)
      std::reverse(out.begin() + static_cast<std::ptrdiff_t>(f.at + i * f.width),
                   out.begin() + static_cast<std::ptrdiff_t>(f.at + (i + 1) * f.width));
  return out;
}

inline Bytes byte_swapped(const Bytes& in, int32_t walls) { return swap_fields(in, layout_of(in, walls)); }

// Payload offset and size of the block `id` of a little-endian file.
inline std::pair<size_t, int32_t> block_of(const Bytes& b, int32_t id) {
  for (size_t p = 2; p + 8 <= b.size(); p += 8 + static_cast<size_t>(i32(b, p + 4)))
    if (i32(b, p) == id) return {p + 8, i32(b, p + 4)};
  return {0, -1};
}

}  // namespace psdatatest
