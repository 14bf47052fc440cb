// The trajectory table file of a flow-trajectory plot.
#include "post/render/TrajectoryTable.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/win/atomic_file.h"
#include "platform/win/paths.h"
#include "platform/win/wtext.h"
#include "post/core/PostJournal.h"
#include "post/render/TrajectoryDisplay.h"

std::wstring TrajectoryTablePath(const std::wstring& projectFolder, const std::wstring& plotName) {
  return projectFolder + L"\\" + plotName + L".txt";
}

// An int32_t prints in at most 11 characters and a %g number in at most 13, so the longest row
// stays far below 256 bytes and its CR LF is never cut off. The doubled tabs after some columns
// follow the spacing of the header line.
std::string TrajectoryTableRow(int32_t row, const float start[3], int32_t stopCode, int32_t reflections,
                               double length, double time, int32_t points, int32_t steps) {
  char text[256];
  std::snprintf(text, sizeof text, "%d\t(%g, %g, %g)\t%d\t\t%d\t\t%g\t%g\t%d\t\t%d\r\n", row,
                static_cast<double>(start[0]), static_cast<double>(start[1]), static_cast<double>(start[2]), stopCode,
                reflections, length, time, points, steps);
  return text;
}

namespace {

std::string RowOf(int32_t row, const FP_TRAJECTORY& t) {
  static const float kOrigin[3] = {0.0f, 0.0f, 0.0f};
  // A trajectory without a start point is listed at the origin instead of being left out, so the
  // row numbers keep step with the request's order.
  const float* start = t.start != nullptr ? t.start->position : kOrigin;
  // Length and time come from the last point's entries. If either array is missing, all three
  // figures become 0, so a row never gives a point count without its totals.
  const bool points = t.point_count > 0 && t.lengths.data != nullptr && t.times.data != nullptr;
  const double length = points ? static_cast<double>(t.lengths.data[t.point_count - 1]) : 0.0;
  const double time = points ? static_cast<double>(t.times.data[t.point_count - 1]) : 0.0;
  return TrajectoryTableRow(row, start, t.stop_code, t.wall_hits, length, time, points ? t.point_count : 0, t.steps);
}

// The rows so far, kept ahead of an appended batch: the file is replaced
// whole, with them first.
bool CopyExisting(const std::string& target, qv::CAtomicFile* file) {
  std::ifstream in(target, std::ios::binary);
  // A target that can't be opened counts as absent, and the append goes on as a new file without
  // the header.
  if (!in) return true;  // nothing yet: the batch starts the file
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return in.bad() ? false : file->Write(bytes.data(), bytes.size());
}

}  // namespace

std::string TrajectoryTableText(const CTrajectoryRequest& request, int32_t firstRow) {
  std::string text = firstRow == 0 ? kTrajectoryTableHeader : "";
  // Numbering runs on across batches: with firstRow 40, the third trajectory (k = 2) becomes row
  // 42.
  for (size_t k = 0; k < request.Count(); ++k) text += RowOf(firstRow + static_cast<int32_t>(k), request.At(k));
  return text;
}

int WriteTrajectoryTableText(const std::wstring& path, const std::string& text, bool append) {
  qv::CAtomicFile file;
  bool written = file.Open(path);
  // The old rows can be read here because the target is replaced only by Commit.
  if (written && append) written = CopyExisting(qv::to_posix_path(path), &file);
  if (written) written = file.Write(text.data(), text.size());
  if (written) written = file.Commit();
  if (!written) {
    file.Abandon();
    PostJournal("Can't write %s\n", qv::to_utf8(path).c_str());
    return 0;
  }
  return 1;
}

int WriteTrajectoryTable(const std::wstring& path, const CTrajectoryRequest& request, int32_t firstRow) {
  // The same firstRow decides both the header and the append mode, so the header goes only into a
  // file that is started anew.
  return WriteTrajectoryTableText(path, TrajectoryTableText(request, firstRow), firstRow != 0);
}
