// The flow-path text file of the trajectory requests: after FlowPath_mt
// has traced a request that asks for a file, WriteFlowPathFile writes its
// trajectories as a header ("[GENERAL]", "[FIELDS]") and one numbered
// "[FPn DATA]" block of point lines per trajectory, or appends the blocks
// to an existing file. Lines end in CR LF; names are UTF-8; the creation
// time is the C library's ctime text. The library never reads the file
// back.
//
// Nothing is half-written: a new file is written under a temporary name
// beside the target and renamed over it only when every write and the
// close succeeded, so a failure leaves the user's previous file as it
// was; an appending call that fails cuts the file back to its old length.
#pragma once

#include <cstdint>
#include <cstdio>

#include <string>

struct FLOW_PATH;
struct FP_TRAJECTORY;
struct PS_PATH;
struct SPsTrajectory;
class CParticleStudySolver;

// The number of the next "[FPn DATA]" block: a header sets it to 0, each
// block takes it and increments it, so an appending request continues the
// numbering of the previous request of this library instance. A call that
// fails leaves it as it was before the call.
extern int32_t g_fpBlockCounter;

// Writes the request's trajectories to its file path (header unless
// `append`). 1 when the file was written; 0 for an empty path, a file that
// cannot be made or opened, or a failed write or close.
int32_t WriteFlowPathFile(const FLOW_PATH* request);

// The point lines of one trajectory: x, y, z, length and time ("%f"), then
// the recorded values and the particle values ("%g"), tab-separated, each
// line ended by CR LF; only the points that every per-point array holds.
// 0 for a missing stream or a failed write, else 1 (also without points).
int32_t WriteFlowPathRows(const FP_TRAJECTORY* trajectory, FILE* stream, int32_t recordedCount,
                          int32_t particleCount);

// Tests: line writes (header, block and point lines, counted over calls
// from this call on) fail from the k-th on, as a full disk fails them;
// 0 ends the injection.
void flowpath_file_fail_write_at(int32_t k);

// ---- the particle-study variant ----
// Written to the study's FP stream: a header ("[GENERAL]", "Created ...",
// the bound feature's name, "[FIELDS]" and the field names) and one
// "[FP_DATA]" block per trajectory, every data line starting with a tab.

// Variant 0 (a run): the study's particle values, then every parameter of
// the collection that the feature selects (the study's selected flow
// fields become that list). Variant 1 (an export): the selected particle
// values and flow fields. 0 without a stream or on a failed write, else 1.
int32_t WriteStudyFpHeader(CParticleStudySolver* study, int32_t variant);
// One block of a path of the running study, from the path's point rows
// (the flow fields evaluated along it when X, Y and Z are recorded). 0
// without a stream or on a failed write, else 1.
int32_t WriteStudyFpRunBlock(CParticleStudySolver* study, const PS_PATH& path);
// One block of a trajectory of the current injection, from its table; a
// point after a periodic jump is preceded by "Periodicity break". 0 when
// the table cannot be built or a write fails, else 1.
int32_t WriteStudyFpTableBlock(CParticleStudySolver* study, const SPsTrajectory& record);
// The export of the current injection to `path` (stored form): header
// variant 1 and one table block per trajectory. 1 when the file was
// written; 0 when it cannot be created or a write fails. The stream is
// closed on every way out.
int32_t SaveStudyFpFile(CParticleStudySolver* study, const std::wstring& path);
// Opens (creates or truncates) the study's FP stream at `path`; false
// when it cannot be made.
bool OpenStudyFpStream(CParticleStudySolver* study, const std::wstring& path);
