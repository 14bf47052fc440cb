// The figure's work files; see figure_files.h.
#include "viewer/pictures/figure_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_brick.h"
#include "common/services/c_solver_log.h"
#include "viewer/eval/cell_clipping.h"
#include "viewer/eval/surface_pieces.h"
#include "viewer/pictures/w_tiffg.h"

namespace {

constexpr char kSource[] = "figure_files.cpp";
constexpr double kDegree = 0.0174532925199433;

template <class T>
void put(uint8_t* bytes, size_t offset, const T& value) {
  std::memcpy(bytes + offset, &value, sizeof value);
}
template <class T>
void get(const uint8_t* bytes, size_t offset, T* value) {
  std::memcpy(value, bytes + offset, sizeof *value);
}

// The result is built in a local array, so `p` and `out` may be the same vector, as in
// BuildFigureView.
void apply(const double v[3][3], const double p[3], double out[3]) {
  double r[3];
  for (int i = 0; i < 3; ++i) r[i] = v[i][0] * p[0] + v[i][1] * p[1] + v[i][2] * p[2];
  std::memcpy(out, r, sizeof r);
}

bool write_record(std::FILE* file, const SFigureRecord& record) {
  uint8_t bytes[kFigureRecordBytes];
  PackFigureRecord(record, bytes);
  return std::fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes;
}

}  // namespace

// The fields sit at fixed offsets with gaps between them (bytes 10 to 15, 306 to 311 and 388 to
// 391). Clearing the buffer first keeps those gaps, and so the file contents, defined. A change of
// offset must be made in UnpackFigureRecord as well.
void PackFigureRecord(const SFigureRecord& r, uint8_t b[kFigureRecordBytes]) {
  std::memset(b, 0, kFigureRecordBytes);
  put(b, 0, r.source);
  for (int a = 0; a < 3; ++a) put(b, 4 + 2 * size_t(a), r.ijk[a]);
  std::memcpy(b + 16, r.points, sizeof r.points);
  put(b, 304, r.count);
  std::memcpy(b + 312, r.normal, sizeof r.normal);
  std::memcpy(b + 336, r.bounds, sizeof r.bounds);
  put(b, 384, r.face);
}

bool UnpackFigureRecord(const uint8_t b[kFigureRecordBytes], SFigureRecord* r) {
  get(b, 0, &r->source);
  for (int a = 0; a < 3; ++a) get(b, 4 + 2 * size_t(a), &r->ijk[a]);
  std::memcpy(r->points, b + 16, sizeof r->points);
  get(b, 304, &r->count);
  std::memcpy(r->normal, b + 312, sizeof r->normal);
  std::memcpy(r->bounds, b + 336, sizeof r->bounds);
  get(b, 384, &r->face);
  // The count limits later loops over `points`, which holds 12 entries. `face` and `source` are
  // not checked here; SetupFigurePolygon and DrawFigure test them before use.
  return r->count >= 3 && r->count <= kFigurePointsMax;
}

// Seeks from the start of the file, so records can be read in depth order rather than file order.
// Record 10 starts at byte 3920.
bool ReadFigureRecord(std::FILE* file, int64_t n, SFigureRecord* record) {
  uint8_t bytes[kFigureRecordBytes];
  if (file == nullptr || n < 0 || std::fseek(file, static_cast<long>(n * kFigureRecordBytes), SEEK_SET) != 0)
    return false;
  return std::fread(bytes, 1, sizeof bytes, file) == sizeof bytes && UnpackFigureRecord(bytes, record);
}

std::string FigureAllPath() { return picture_work_path("fgr_all.dat"); }
std::string FigureViewPath() { return picture_work_path("fgr_viz.dat"); }

// The cross product is taken before `v` changes. The formula has no term along the axis, so it is
// a true rotation only for a unit axis perpendicular to `v`, which holds for both calls in
// ViewMatrix.
void RotateAboutAxis(double v[3], const double axis[3], double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  const double x[3] = {axis[1] * v[2] - axis[2] * v[1], axis[2] * v[0] - axis[0] * v[2],
                       axis[0] * v[1] - axis[1] * v[0]};
  for (int i = 0; i < 3; ++i) v[i] = c * v[i] + s * x[i];
}

// The columns are the view directions of the model's x, y and z axes. They are orthonormal, so
// lengths and normals survive the transformation. Three zero angles give the identity matrix.
void ViewMatrix(double a0, double a1, double a2, double v[3][3]) {
  const double c0 = std::cos(a0), s0 = std::sin(a0), c1 = std::cos(a1), s1 = std::sin(a1);
  const double a[3] = {c1 * c0, s1, -s0 * c1};
  double u[3] = {-s1 * c0, c1, s0 * s1};
  double w[3] = {s0, 0.0, c0};
  RotateAboutAxis(u, a, a2);
  RotateAboutAxis(w, a, a2);
  for (int i = 0; i < 3; ++i) {
    v[i][0] = a[i];
    v[i][1] = u[i];
    v[i][2] = w[i];
  }
}

void SettingsViewMatrix(const PictureSettings& s, double v[3][3]) {
  ViewMatrix(s.view_angles[0] * kDegree, s.view_angles[1] * kDegree, s.view_angles[2] * kDegree, v);
}

int32_t WriteFigureAll(PictureSettings& s, const std::string& path) {
  std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    slv_printf("ERROR:%s (%d): Failed to open file %s\n", kSource, __LINE__, path.c_str());
    return 0;
  }
  s.figure_records = 0;
  bool ok = true;
  // With no wall faces the file is left empty and the call still succeeds with zero records.
  for (int32_t f = 0; ok && Fw_total != nullptr && f < nFw_total; ++f) {
    const FACE_W* face = &Fw_total[f];
    const BRICK* brick = face->get_brick();
    if (brick == nullptr) continue;
    SFigureRecord r;
    const int32_t n = face_surface_polygon(face, &r.points[0][0]);
    if (n < 3) continue;
    int32_t pos[3] = {brick->ix, brick->iy, brick->iz};
    // The shift drops the refinement bits and leaves the base-mesh index: with MaxLevel 3,
    // position 21 becomes 2.
    for (int a = 0; a < 3; ++a) r.ijk[a] = static_cast<int16_t>(pos[a] >> MaxLevel);
    brick->get_bounds(r.bounds);
    r.count = static_cast<int16_t>(n);
    polygon_unit_normal(&r.points[0][0], n, r.normal);
    // SetupFigurePolygon looks the face up again by this index, so Fw_total must not be rebuilt
    // before the figure is drawn.
    r.face = f;
    ok = write_record(file, r);
    if (ok) ++s.figure_records;
  }
  ok = std::fclose(file) == 0 && ok;
  if (!ok) {
    slv_printf("ERROR:%s (%d): Failed to write file %s\n", kSource, __LINE__, path.c_str());
    return 0;
  }
  s.figure_depths.clear();
  s.figure_depths.reserve(size_t(s.figure_records));
  return 1;
}

void SortByDepth(PictureSettings& s) {
  // Limits the sort to entries that exist, and treats a negative `figure_visible` as zero.
  const size_t n = std::min(s.figure_depths.size(), size_t(std::max(s.figure_visible, 0)));
  std::stable_sort(s.figure_depths.begin(), s.figure_depths.begin() + static_cast<std::ptrdiff_t>(n),
                   [](const SFigureDepth& a, const SFigureDepth& b) { return a.depth < b.depth; });
}

int32_t BuildFigureView(PictureSettings& s, const std::string& all_path, const std::string& view_path) {
  double v[3][3];
  SettingsViewMatrix(s, v);
  std::FILE* in = all_path.empty() ? nullptr : std::fopen(all_path.c_str(), "rb");
  std::FILE* out = view_path.empty() ? nullptr : std::fopen(view_path.c_str(), "wb");
  if (in == nullptr || out == nullptr) {
    if (in != nullptr) std::fclose(in);
    if (out != nullptr) std::fclose(out);
    std::fprintf(stderr, "ERROR: %s(%d): Failed to open file\n", kSource, __LINE__);
    return 0;
  }
  s.figure_visible = 0;
  s.figure_depths.clear();
  int32_t lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  bool ok = true;
  for (int32_t n = 0; ok && n < s.figure_records; ++n) {
    SFigureRecord r;
    uint8_t bytes[kFigureRecordBytes];
    ok = std::fread(bytes, 1, sizeof bytes, in) == sizeof bytes && UnpackFigureRecord(bytes, &r);
    if (!ok) break;
    bool inside = true;
    // The zoom range includes its first index and excludes its last: 2 to 5 keeps bricks 2, 3 and
    // 4.
    for (int a = 0; a < 3; ++a) inside = inside && r.ijk[a] >= s.zoom_first[a] && r.ijk[a] < s.zoom_last[a];
    if (!inside) continue;
    for (int a = 0; a < 3; ++a) {
      lo[a] = s.figure_visible == 0 ? r.ijk[a] : std::min(lo[a], int32_t(r.ijk[a]));
      // One past the brick's index, because the box needs the plane on the brick's far side. The
      // first kept record starts both limits.
      hi[a] = s.figure_visible == 0 ? r.ijk[a] + 1 : std::max(hi[a], r.ijk[a] + 1);
    }
    apply(v, r.normal, r.normal);
    for (int i = 0; i < r.count; ++i) apply(v, r.points[i], r.points[i]);
    // The depth is that of the brick corner nearest the viewer, not of the piece itself. The bits
    // of `c` pick one bound per axis: c = 5 takes bounds[1], bounds[2] and bounds[5].
    double depth = -HUGE_VAL;
    for (int c = 0; c < 8; ++c) {
      const double corner[3] = {r.bounds[(c & 1)], r.bounds[2 + ((c >> 1) & 1)], r.bounds[4 + ((c >> 2) & 1)]};
      depth = std::max(depth, v[2][0] * corner[0] + v[2][1] * corner[1] + v[2][2] * corner[2]);
    }
    // The entry stores the position in the view file, taken before the counter advances, while
    // `source` keeps the number in the model file.
    s.figure_depths.push_back(SFigureDepth{s.figure_visible, depth});
    r.source = n;
    ok = write_record(out, r);
    if (ok) ++s.figure_visible;
  }
  std::fclose(in);
  ok = std::fclose(out) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "ERROR: %s(%d): Failed to read or write the figure files\n", kSource, __LINE__);
    // Drops the partial depth list, so no later step can draw from an incomplete view file.
    s.figure_depths.clear();
    s.figure_visible = 0;
    return 0;
  }
  if (s.figure_visible > 1) SortByDepth(s);
  // The pixel mapping: the diagonal of the kept records' index box fills
  // the plot, its centre at the plot's centre.
  double box_lo[3] = {0, 0, 0}, box_hi[3] = {0, 0, 0};
  // With no piece kept, the zoom region itself supplies the box, so the mapping is still defined
  // for the axes and legend.
  if (s.figure_visible == 0) {
    for (int a = 0; a < 3; ++a) lo[a] = std::clamp(s.zoom_first[a], 0, nBase[a]), hi[a] = std::clamp(s.zoom_last[a], 0, nBase[a]);
  }
  for (int a = 0; a < 3; ++a) {
    box_lo[a] = BasePlanes[a][std::clamp(lo[a], 0, nBase[a])];
    box_hi[a] = BasePlanes[a][std::clamp(hi[a], 0, nBase[a])];
  }
  const double d = std::sqrt((box_hi[0] - box_lo[0]) * (box_hi[0] - box_lo[0]) +
                             (box_hi[1] - box_lo[1]) * (box_hi[1] - box_lo[1]) +
                             (box_hi[2] - box_lo[2]) * (box_hi[2] - box_lo[2]));
  const double centre[3] = {(box_lo[0] + box_hi[0]) / 2, (box_lo[1] + box_hi[1]) / 2, (box_lo[2] + box_hi[2]) / 2};
  double c[3];
  apply(v, centre, c);
  s.plot_height = s.figure_height;
  // The cap keeps the product within the range of a 32-bit integer.
  s.plot_width = static_cast<int32_t>(std::min(1e6, s.plot_height * picture_aspect(s)));
  if (s.plot_width > s.figure_width) {
    // Uses the width before it is reduced, so the height must be set first. For a 600 x 400 figure
    // and aspect 2, the width of 800 is too large and the plot becomes 600 x 300.
    s.plot_height = static_cast<int32_t>(double(s.figure_width) / s.plot_width * s.plot_height);
    s.plot_width = s.figure_width;
  }
  const double diagonal = d > 0.0 ? d : 1.0;
  s.scale_h = s.plot_width / diagonal;
  // Negative because pixel rows count downwards while the view's vertical axis points up.
  s.scale_v = -s.plot_height / diagonal;
  // Puts the box centre at the plot centre. With plot width 600, left 50, diagonal 2 and c[0] = 1,
  // the scale is 300 and the offset 50, so the centre lands on pixel 350.
  s.offset_h = (s.plot_width / 2 + s.figure_left) - s.scale_h * c[0];
  s.offset_v = (s.plot_height / 2 + s.figure_top) - s.scale_v * c[1];
  return 1;
}
