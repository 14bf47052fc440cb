// The figure's two work files: every piece of the body surface in the mesh
// cells as one 392-byte record in model coordinates ("fgr_all.dat"), and
// the records of the zoom region turned into view coordinates
// ("fgr_viz.dat") with their depth order and the view-to-pixel mapping.
// Both files live in the library's private folder.
#pragma once

#include <cstdint>
#include <string>

#include "viewer/pictures/picture_settings.h"

inline constexpr int32_t kFigureRecordBytes = 392;
inline constexpr int32_t kFigurePointsMax = 12;

// One record, in both files: the number of its record in the model file
// (view file only), the base-mesh indices of the brick that holds the
// piece, up to 12 points, the unit normal, the brick's bounds (model
// coordinates in both files) and the wall face's index.
struct SFigureRecord {
  int32_t source = 0;
  int16_t ijk[3] = {0, 0, 0};
  double points[kFigurePointsMax][3] = {};
  int16_t count = 0;
  double normal[3] = {0, 0, 0};
  double bounds[6] = {0, 0, 0, 0, 0, 0};
  int32_t face = 0;
};

void PackFigureRecord(const SFigureRecord& record, uint8_t bytes[kFigureRecordBytes]);
// False for a point count outside 3..12.
bool UnpackFigureRecord(const uint8_t bytes[kFigureRecordBytes], SFigureRecord* record);
// Record n of an open file; false for a short read or a bad record.
bool ReadFigureRecord(std::FILE* file, int64_t n, SFigureRecord* record);

// The work files' paths in the private folder; empty without one.
std::string FigureAllPath();
std::string FigureViewPath();

// The view matrix of the three view angles (radians): a model point p goes
// to V p, the third view coordinate being the depth towards the viewer.
void ViewMatrix(double a0, double a1, double a2, double v[3][3]);
// v := cos(angle) v + sin(angle) (axis x v).
void RotateAboutAxis(double vector[3], const double axis[3], double angle);
// The view matrix of the settings' angles in degrees.
void SettingsViewMatrix(const PictureSettings& settings, double v[3][3]);

// Writes one record per wall face whose cell the body surface cuts in a
// polygon of at least 3 points; sets figure_records. 1, or 0 after a
// message when the file cannot be written.
int32_t WriteFigureAll(PictureSettings& settings, const std::string& path);
// Reads the model file, keeps the records of the zoom region, writes them
// in view coordinates, fills and sorts the depth entries and sets the
// pixel mapping. 1, or 0 after a message (a file that cannot be opened, a
// short read or write, a bad record).
int32_t BuildFigureView(PictureSettings& settings, const std::string& all_path, const std::string& view_path);
// Ascending depth, records of equal depth in record order.
void SortByDepth(PictureSettings& settings);
