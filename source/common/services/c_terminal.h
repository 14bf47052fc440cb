// The calculation's channel to the host: one global CTerminal, `Terminal`,
// per library (the solver and the mesh generator each have their own).
//
// It carries the host's monitor (IMonitor) between threads and turns every
// notice of a run (log lines, progress, stage flags, goal records, memory
// alarms) into one monitor call; without a monitor each notice does nothing.
// It also holds the calculation-control flags that the host sets through
// CalculationControlAction on its own thread while the worker thread polls
// and clears them; the flags are atomics, so no lock is taken.
//
// Log lines also reach the monitor from the host's thread (printf_export),
// so the monitor pointer itself changes and is taken for a log line only
// under a small lock; the other notices come from the worker thread alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "hostapi/IMonitor.h"
#include "hostapi/IQVProject.h"

// Kinds of the integer notice (monitor slot 12) sent by the channel itself.
inline constexpr int32_t TERMINAL_KIND_MESSAGE = 11;
inline constexpr int32_t TERMINAL_KIND_PROGRESS = 13;
inline constexpr int32_t TERMINAL_KIND_SECONDARY_PROGRESS = 14;
// Code of every log line (monitor slot 11).
inline constexpr int32_t TERMINAL_LOG_CODE = 33;

// Calculation-control codes of CalculationControlAction.
enum class ControlCode : int32_t {
  kStopAndSave = 0,
  kStopNoSave = 1,
  kPause = 2,
  kResume = 3,
  kSaveNow = 4,
  kRefineNow = 5,
  kPauseAlso = 6,
  kPictureNow = 7,
  kReloadOptions = 8,
};

class CTerminal {
 public:
  CTerminal() = default;
  ~CTerminal();
  CTerminal(const CTerminal&) = delete;
  CTerminal& operator=(const CTerminal&) = delete;

  // ---- connection ----
  // Holds the project, clears the control flags of any earlier run and asks
  // the project for its monitor; 1 when a monitor was obtained.
  int32_t Connect(IQVProject* project);
  // Makes the monitor usable on the calling thread and keeps it ready for
  // the next thread.
  void RemarshalMonitor();
  void Disconnect();
  IMonitor* GetMonitor() const { return monitor; }
  IQVProject* GetProject() const { return project; }
  // The project field itself, for the library's registry of COM pointers
  // that the host's disconnect releases and clears.
  IQVProject** ProjectField() { return &project; }

  // ---- notices (no-ops without a monitor) ----
  void SendLogText(std::string_view text);
  void Notify(int32_t kind, int32_t value);
  void NotifyState(int32_t kind) { Notify(kind, 0); }
  void NotifyDouble(int32_t kind, double value);
  void NotifyFlag(int32_t kind, int32_t flag);
  void SetProgress(int32_t percent) { Notify(TERMINAL_KIND_PROGRESS, percent); }
  void SetSecondaryProgress(int32_t percent) { Notify(TERMINAL_KIND_SECONDARY_PROGRESS, percent); }
  void SetBusy(int32_t flag);
  void NotifyMemory(int32_t code, int32_t bytes, int32_t zero);
  void SendGoalValue(const uint8_t* record);       // 80 bytes
  void SendGoalHistoryAxis(int32_t n, const int32_t* iterations, const double* a,
                           const double* b, const double* c);
  void SendGoalHistory(int32_t goal, const double* a, const double* b, const double* c,
                       const double* d);
  void SendGoalInfo(int32_t goal, int32_t unit, int8_t flag, std::wstring_view name,
                    std::wstring_view text);
  void SendIterationRecord(const uint8_t* record);  // 32 bytes
  void EndGoalUpdate();
  void BeginTextMessage();
  void EndTextMessage();
  void SendTextMessage(int32_t index, std::wstring_view caption, std::wstring_view text);
  void GetTextMessage(int32_t index, std::wstring* caption, std::wstring* text);
  void SendMeshHistoryRecord(const uint8_t* record);  // 80 bytes
  // The preview parameter table, whole (monitor slot 37).
  void SendPreviewTable(const uint8_t* table, uint32_t size);
  // A drawn picture's request record (slot 41, then slot 24 with the id).
  void SendPicture(int32_t requestId, const uint8_t* record, uint32_t size);
  int32_t NotifyResultsSaved();
  void NotifyRunEnd();

  // ---- project slots of the run (no-ops returning 0 without a project) ----
  int32_t ProjectPreviewBegin();
  int32_t ProjectRunEnd();
  int32_t HasPreviewRequests();
  int32_t RewindPreviewRequests();
  int32_t NextPreviewRequest(uint8_t* record);  // 272 bytes
  int32_t GetRequestedPicture();

  // ---- calculation control ----
  void ControlAction(int32_t code);
  // Clears every flag and the pause counter (the start of each run).
  void ResetControl();
  int32_t GetPauseCount() const { return pauseCount.load(); }
  void SetPauseCount(int32_t value) { pauseCount.store(value); }
  int32_t GetStopRequest() const { return stopRequest.load(); }
  void SetStopRequest(int32_t value) { stopRequest.store(value); }
  int32_t GetPictureRequest() const { return pictureRequest.load(); }
  void SetPictureRequest(int32_t value) { pictureRequest.store(value); }
  int32_t GetSaveRequest() const { return saveRequest.load(); }
  int32_t SetSaveRequest(int32_t value) { saveRequest.store(value); return value; }
  int32_t GetRefineRequest() const { return refineRequest.load(); }
  void SetRefineRequest(int32_t value) { refineRequest.store(value); }
  int32_t GetOptionsRequest() const { return optionsRequest.load(); }
  int32_t SetOptionsRequest(int32_t value) { optionsRequest.store(value); return value; }
  int32_t GetHistoryLength() const { return historyLength; }

 private:
  void send_record(HRESULT (IMonitor::*slot)(VARIANT), const uint8_t* record, uint32_t size);
  // Swaps in new monitor and stream pointers under the lock; the old ones
  // are released after it, outside.
  void replace_monitor(IMonitor* new_monitor, IMonitor* new_stream);

  std::mutex monitorLock;             // guards monitor and stream against the log's thread

  IMonitor* monitor = nullptr;        // usable on the thread that last remarshalled
  IMonitor* stream = nullptr;         // the monitor kept for the next thread (one reference)
  IQVProject* project = nullptr;      // one reference, from Connect to Disconnect
  std::atomic<int32_t> pauseCount{0};     // paused while above 0
  std::atomic<int32_t> stopRequest{0};
  std::atomic<int32_t> pictureRequest{0};
  std::atomic<int32_t> saveRequest{0};
  std::atomic<int32_t> refineRequest{0};
  std::atomic<int32_t> optionsRequest{0};
  int32_t historyLength = 0;          // n of the last goal history axis sent
};

// The library's channel.
extern CTerminal Terminal;

// Sends a numbered stage or error message to the host (slot 12, kind 11).
void TerminalMessage(int32_t id);

// Progress callbacks handed to lengthy steps (percent truncated to an int).
void TerminalProgressCallback(double percent);
void TerminalSecondaryProgressCallback(double percent);

// Record sizes of the monitor's byte-array notices.
inline constexpr uint32_t GOAL_VALUE_RECORD_SIZE = 80;
inline constexpr uint32_t ITERATION_RECORD_SIZE = 32;
inline constexpr uint32_t MESH_HISTORY_RECORD_SIZE = 80;
inline constexpr uint32_t PICTURE_REQUEST_RECORD_SIZE = 272;

// A VARIANT of VT_ARRAY | VT_UI1 holding a copy of `size` bytes; false (and
// the variant left empty) when the array cannot be made.
bool terminal_make_byte_variant(VARIANT* v, const void* bytes, uint32_t size);
