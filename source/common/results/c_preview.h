// Solution preview pictures: the serving of the host's picture requests
// (colour ranges from the preview parameter table) and the geometry of the
// view a picture shows. The pictures themselves are drawn by the results
// library, through a drawer that its binding provides. Used on the solver's
// worker thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/geometry/c_monitorl2.h"
#include "common/results/c_preview_param_table.h"
#include "common/results/preview_records.h"
#include "platform/win/wintypes.h"

class CTerminal;
struct FLD_FROM_SOLVER;
struct SOLVER_DATA_UPDATE;
class CFparQueryList;
struct IUnknown;
struct IVisualizationParameter;

// A picture request of the host (272 bytes on the wire). The bytes not
// named here go back to the host unchanged.
struct SPreviewRequest {
  static constexpr uint32_t kBytes = 272;

  int32_t id = 0, mode = 0, entry = 0, parameter = 0, option = 0, disabled = 0, useTableRange = 0,
          onDemand = 0, iteration = 0, width = 0, height = 0;
  int16_t options[4] = {};
  double time = 0.0, realSetting = 0.0, min = 0.0, max = 0.0;
  uint8_t viewKey[128] = {};
  uint8_t raw[kBytes] = {};

  static bool Parse(const uint8_t* bytes, uint32_t size, SPreviewRequest* out);
  void Write(uint8_t out[kBytes]) const;
};

// The geometry of a view for a preview picture. Item (g, j) is a monitor
// data record holding nv vertices of three floats (points, tag
// mem__c_monitorl2__s_X) and nt elements of 24 bytes (lines, tag
// mem__c_monitorl2__s_L), freed with the last record sharing them.
struct SPreviewGeometry {
  static constexpr int kGroups = 3;
  static constexpr uint32_t kVertexBytes = 12;
  static constexpr uint32_t kElementBytes = 24;
  std::vector<std::unique_ptr<CMonitorL2Data>> groups[kGroups];
  bool hasView = false;
  uint8_t view[72] = {};       // the view record's first 72 bytes
  uint8_t viewMiddle[24] = {};  // its bytes 72 to 95
  uint8_t viewEnd[48] = {};     // its bytes 96 to 143
};

// Most items of one group and most vertices or elements of one item that a
// view may bring.
inline constexpr int32_t kPreviewMaxItems = 1 << 16;
inline constexpr int32_t kPreviewMaxCount = PREVIEW_MAX_COUNT;

// Asks the project (slot 295) for the geometry of the view with the 128-byte
// key and copies it: 1 when read; 0 without a project or geometry, and when
// a count does not match the bytes handed over (nothing partial is kept).
int GetPreviewGeometry(CTerminal* terminal, const uint8_t key[128], SPreviewGeometry* out);

// Largest picture side the solver asks the results library for; smaller
// requests are raised to 200.
inline constexpr int32_t kPreviewMinSide = 200;
inline constexpr int32_t kPreviewMaxSide = PREVIEW_MAX_SIDE;

// Draws one picture: the request, the width and height to draw at; 0 when
// drawn, else the error number of the pass's log lines (1 "MakeImage
// returns 0", 2 "Null pointer in MakeImage", 4 "Exception while getting
// triangulation", others "Unknown integer exception in MakeImage: %d").
using PreviewDrawer = int (*)(const SPreviewRequest& request, int32_t width, int32_t height, void* context);

// Serves the host's requests: selector -1 every enabled request, 0 the
// per-iteration pass (on-demand requests skipped), else only that request
// id. Each drawn picture's record goes back to the host with the time and
// iteration written in. Returns the number of pictures sent.
int32_t ServePreviewRequests(CTerminal* terminal, const CPreviewParamTable* table, int32_t selector,
                             PreviewDrawer drawer, void* context);

// ---- the parameters a preview shows ----
// The results library's IGetVisualizationParameters, bound by the solver
// with the library; unbound, no parameters are reached.
using visualization_parameters_getter = int32_t (*)(IUnknown** parameters);
void preview_bind_parameters(visualization_parameters_getter getter);
// The solver's query list of flow parameters that the preview asks whether
// a parameter is known (its table is the solver's).
CFparQueryList& PreviewQueryList();

// Visits, in the library's order, every visualization parameter whose
// flags 3 and 14 are clear, whose id is not -1 and which the solver knows.
// false when the parameters or their collection cannot be had or the
// collection is empty.
using preview_parameter_visitor = void (*)(IVisualizationParameter* parameter, int32_t id, void* context);
bool ForEachPreviewParameter(preview_parameter_visitor visit, void* context);

// Where a table key's value is read in an evaluated list: the entry (-1
// none) with its slot and component, and the vector component read from it
// (-1 its scalar).
struct SPreviewSource {
  int32_t at = -1;
  int32_t component = -1;
  int32_t slot = -1;
  int32_t entryComponent = -1;
};

// The preview data of a run: the parameter table sent to the host whole
// and a flag per entry for the range scans.
struct SPreviewData {
  CPreviewParamTable* table = nullptr;
  int32_t count = 0;         // entries + 1 after Init, else 0
  uint8_t* flags = nullptr;  // count bytes (mem__c_preview__m_init)

  // Builds the table from the library's parameters with their ranges over
  // the current solution and sends it (also after a failure). The table is
  // made afresh when a previous run freed it.
  void Init(CTerminal* terminal);
  void ResetFlags();
  // Widens every entry's range with the values of one evaluated set; the
  // first value after ResetFlags replaces the range. `places`: where the
  // set was evaluated (CFparQueryList::PlacesAt); entries whose sources
  // are defined at none of them are not looked at, their values being
  // inactive there.
  void UpdateRanges(CFparQueryList* values, uint32_t places = ~uint32_t{0});
  void Free();

 private:
  // The keys' sources in the list last scanned, found again when the list
  // or its entries change (and after ResetFlags).
  std::vector<SPreviewSource> sources, solidSources;
  // A table entry (from 1) that has a source, with its sources and the
  // places where they are defined.
  struct SReadRow {
    int32_t row;
    uint32_t places;
    SPreviewSource source, solid;
  };
  std::vector<SReadRow> read;
  uint32_t anyReadPlace = 0;  // the union of the rows' places
  // The rows defined at one set of places, in row order: a scan meets a
  // handful of sets, each filtered once while the sources hold.
  struct SPlaceRows {
    uint32_t places;
    std::vector<SReadRow> rows;
  };
  std::vector<SPlaceRows> rowsAt;
  // The set of the last call, answered without a search: a scan's visits
  // come in runs of one kind.
  uint32_t lastPlaces = 0;
  const std::vector<SReadRow>* lastRows = nullptr;
  const std::vector<SReadRow>& RowsAt(uint32_t places);
  const CFparQueryList* resolvedFor = nullptr;
  uint64_t resolvedRevision = 0;
  void ResolveSources(CFparQueryList* values, int32_t n);
  bool SourcesFit(const CFparQueryList* values, int32_t n) const;
};
extern SPreviewData PreviewData;
// Sends the table as it stands (monitor slot 37); nothing before Init.
void SendPreviewTable(CTerminal* terminal);
// Before the iterations of a run: the preview table built and sent, then
// the host told the previews are ready (state 23) and not busy.
void PreparePreviews(CTerminal* terminal);

// ---- the drawing pass ----
// The results library's entries that the drawing pass calls, bound by the
// solver with the library. `loaded` is false when the library could not be
// bound; `report_binding_error` then logs what failed.
struct SPreviewLibrary {
  bool loaded = false;
  void (*report_binding_error)(const char* module, int line) = nullptr;
  int32_t (*set_v_int_arr)(int32_t index, int32_t value) = nullptr;
  double (*set_v_flt_arr)(int32_t index, double value) = nullptr;
  int32_t (*SetCurPar2)(int32_t id, int32_t own_range, double minimum, double maximum) = nullptr;
  int32_t (*MakeImage)() = nullptr;
  int32_t (*LoadFldFromSolver)(const void* path, FLD_FROM_SOLVER* record) = nullptr;
  int32_t (*UpdateSolverData)(SOLVER_DATA_UPDATE* update) = nullptr;
  int32_t (*set_QVSUPPORT)(int32_t flag) = nullptr;
  int32_t (*MakeFishPreview)(PREVIEW_GEOMETRY* geometry, PREVIEW_REQUEST* request) = nullptr;
};
// Null: no library.
void preview_bind_library(const SPreviewLibrary* library);

// The drawing pass (selector as ServePreviewRequests). The first call only
// reports a library that is not bound, and otherwise notes whether
// QVMONITOR is set; later calls give the library the current arrays first
// and do nothing without a library. The face-averaged velocities are
// swapped into the cells before the first picture and back (and freed)
// after the pass. Returns the number of pictures sent.
int32_t MakePreviewImage(CTerminal* terminal, int32_t selector);
// Forgets the first call (tests).
void preview_reset_first_call();

// Lends the solver's field to the results library: the mesh and field
// record under the pseudo file name made of the project folder (every
// backslash a '?') and "?output", after the run's support flag. 1 when the
// library took it; 0 without a library or when it refused.
int LoadSolverField(const std::wstring& projectFolder, int32_t supportFlag);
// Hands the library the solver's current settings, time and identities;
// 1 when taken, 0 without a library or when it refused.
int UpdateSolverField();
