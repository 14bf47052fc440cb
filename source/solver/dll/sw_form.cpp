/*
 * Polls the host's calculation control during a run, turns raw ray hits into ordered entry and
 * exit coordinates, and does the once-per-run work after the geometry is read. The poll waits out
 * a pause, serves a preview request and then turns a stop request into SolverStopState, in that
 * order, so a stop that ends a pause is taken in the same call. The crossing stack filters the
 * hits, sorts them and keeps alternating entries and exits; it shares no state with the poll.
 */
#include "solver/dll/sw_form.h"

#include <unistd.h>

#include <utility>
#include <vector>

#include "common/mesh/3d_sw_mgeo.h"
#include "common/results/b_io_2005.h"
#include "common/results/c_preview.h"
#include "common/runtime/qvutil_msg.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "common/services/prj_file_names.h"
#include "common/settings/run_slots.h"
#include "platform/win/paths.h"
#include "platform/win/wtext.h"
#include "solver/dll/s_global.h"
#include "solver/dll/s_util.h"

std::atomic<int32_t> SolverStopState{kSolverRunning};

namespace {

const char kModule[] = "source/SOLVER/solver/sw_form";
constexpr int32_t kHostMessageFinishing = 14;
constexpr useconds_t kPauseTickMicroseconds = 50 * 1000;

constexpr int32_t kHitOnFace = 0x1;
constexpr int32_t kHitEntry = 0x10;
constexpr int32_t kHitExit = 0x20;
constexpr int kHitRecordSize = 9;
constexpr int kHitTypeIndex = 2;
constexpr int kHitPointIndex = 3;

// The preview pictures the project asks for are drawn by the results
// preview, once per request.
void serve_preview_request() {
  if (Terminal.GetPictureRequest() == 0) return;
  MakePreviewImage(&Terminal, Terminal.GetRequestedPicture());
  // Cleared only after the picture is drawn: if the drawing throws, the request stays and the next
  // poll tries again.
  Terminal.SetPictureRequest(0);
}

void hold_while_paused() {
  while (Terminal.GetPauseCount() != 0) {
    usleep(kPauseTickMicroseconds);
    // A stop ends the pause. The pause count is zeroed but the stop request stays set, for the
    // poll to take once this returns.
    if (Terminal.GetStopRequest() != 0) {
      Terminal.SetPauseCount(0);
      break;
    }
    serve_preview_request();
  }
}

void take_stop_request() {
  Terminal.SetStopRequest(0);
  int32_t state = kSolverStopNoSave;
  if (Terminal.GetSaveRequest() != 0) {
    Terminal.SetSaveRequest(0);
    state = kSolverStopAndSave;
  }
  // A repeated stop of the same kind is not announced again; a change, say from saving to not
  // saving, is.
  if (SolverStopState.load() != state) {
    slv_printf("Finishing. Please wait...\n");
    TerminalMessage(kHostMessageFinishing);
  }
  SolverStopState.store(state);
}

struct SCrossing {
  double value;
  int32_t exit;  // 0 entry, 1 exit
};

std::vector<SCrossing> face_crossings(const double* hits, int32_t count, int32_t axis) {
  std::vector<SCrossing> list;
  for (int32_t i = 0; i < count; ++i) {
    const double* hit = hits + static_cast<size_t>(i) * kHitRecordSize;
    const int32_t bits = static_cast<int32_t>(hit[kHitTypeIndex]);
    if ((bits & kHitOnFace) == 0) continue;
    // A hit that is neither an entry nor an exit has no direction to pair.
    if ((bits & (kHitEntry | kHitExit)) == 0) continue;
    // The point starts at index 3, so axis 2 reads the sixth double. A hit with both direction
    // bits counts as an exit.
    list.push_back({hit[kHitPointIndex + axis], (bits & kHitExit) != 0 ? 1 : 0});
  }
  return list;
}

// Selection sort: equal values may change their order, which decides
// which flag a repeated value keeps.
void selection_sort(std::vector<SCrossing>& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    size_t smallest = i;
    for (size_t j = i + 1; j < list.size(); ++j)
      if (list[j].value < list[smallest].value) smallest = j;
    std::swap(list[i], list[smallest]);
  }
}

}  // namespace

int slv_check_pause_stop() {
  try {
    if (Terminal.GetPauseCount() != 0) hold_while_paused();
    serve_preview_request();
    if (Terminal.GetStopRequest() != 0) take_stop_request();
  } catch (...) {
    slv_printf("ERROR: %s(%d)\n", kModule, __LINE__);
  }
  return SolverStopState.load();
}

int32_t sw_build_crossing_stack(const double* hits, int32_t count, int32_t axis, double* out) {
  if (hits == nullptr || out == nullptr || count <= 0 || axis < 0 || axis > 2) return 0;
  std::vector<SCrossing> list = face_crossings(hits, count, axis);
  selection_sort(list);
  std::vector<SCrossing> result;
  int32_t expected = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    // Only the first of equal values is looked at, even when it is then skipped for its flag, so
    // one coordinate gives at most one crossing.
    if (i > 0 && list[i].value == list[i - 1].value) continue;
    // Entries and exits must alternate, starting with an entry: entry 1, entry 2, exit 3, exit 4
    // gives 1 and 3.
    if (list[i].exit != expected) continue;
    if (!result.empty() && list[i].value <= result.back().value)
      slv_printf("WARNING: %s(%d): mixed order in stack\n", kModule, __LINE__);
    result.push_back(list[i]);
    expected ^= 1;
  }
  // An entry with no exit after it is dropped, which keeps the count even.
  if (!result.empty() && result.back().exit == 0) result.pop_back();
  for (size_t i = 0; i < result.size(); ++i) out[i] = result[i].value;
  return static_cast<int32_t>(result.size());
}

namespace {

constexpr int32_t kHostMessageStlFailed = 38;
constexpr int32_t kHostMessageStlReported = 39;
constexpr int kReadable = 4;

// The run whose geometry was read last; a new run starts over.
int32_t GeometryReadRun = -1;

}  // namespace

int sw_check_stl_file() {
  const std::wstring stl = CProjectFileNames(g_DocumentPath).surface;
  const std::string name = qv::to_utf8(stl);
  if (_waccess(stl.c_str(), kReadable) != 0) {
    _wunlink(stl.c_str());
    TerminalMessage(kHostMessageStlFailed);
    MessageBoxF("ERROR: %s(%d): Failed to save STL file %s\n", kModule, __LINE__, name.c_str());
    TerminalMessage(kHostMessageStlReported);
  } else if (_waccess(stl.c_str(), kReadable) != 0) {
    MessageBoxF("Can't access file %s\n", name.c_str());
  }
  return 0;
}

int sw_on_geometry_read() {
  if (GeometryReadRun == RunCount) return 1;
  // Noted before the work, so a second call in the same run returns 1 even if the first returned
  // 0.
  GeometryReadRun = RunCount;
  select_geometry(0);
  return I_arr[i_slot::kStlSave] == 1 ? sw_check_stl_file() : 1;
}

