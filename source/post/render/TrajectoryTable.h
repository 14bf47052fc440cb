// The trajectory table: a tab-separated text file beside the project, one
// row per computed trajectory (start point, stop code, reflection count,
// travelled length, time, point count, step count), written batch by
// batch while a flow-trajectory plot is drawn or output. Lines end in CR
// LF, as the table has always been written.
#pragma once

#include <cstdint>
#include <string>

class CTrajectoryRequest;

// The header line, written before the first batch's rows.
inline constexpr const char* kTrajectoryTableHeader =
    "#\tStart Coordinate\t\t\tStoppingReason\tReflectionCount\tLength\tTime\t\tPointCount\tTstep\r\n";

// The path of a plot's table: the project folder, a backslash, the name
// and ".txt".
std::wstring TrajectoryTablePath(const std::wstring& projectFolder, const std::wstring& plotName);

// Writes the rows of one batch, numbered from `firstRow`: a new file with
// the header when firstRow is 0, else appended to the file as it is. The
// file is replaced whole (a failed write leaves it as it was). 1 when
// written; 0 otherwise, with the journal line "Can't write %s".
int WriteTrajectoryTable(const std::wstring& path, const CTrajectoryRequest& request, int32_t firstRow);

// The rows of one batch as text (with the header first when firstRow is
// 0), and that text written: a new file, or appended to the file as it is.
// The drawing collects its batches' rows and writes them once, so that
// the file is replaced once per drawing, not once per batch.
std::string TrajectoryTableText(const CTrajectoryRequest& request, int32_t firstRow);
int WriteTrajectoryTableText(const std::wstring& path, const std::string& text, bool append);

// The text of one row, CR LF included.
std::string TrajectoryTableRow(int32_t row, const float start[3], int32_t stopCode, int32_t reflections,
                               double length, double time, int32_t points, int32_t steps);
