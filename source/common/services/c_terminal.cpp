// The host channel: monitor notices and the calculation-control flags.
//
// Every notice is a thin wrapper: nothing without a monitor, else the
// arguments in COM form (BSTR texts, byte records as VT_ARRAY | VT_UI1
// variants) and one monitor call whose result is ignored unless stated.
// COM-lite marshalling hands the same pointer to the next thread, so the
// pending "stream" is the monitor itself with a reference of its own; the
// monitor pointer holds one reference too, given back on Disconnect.
#include "common/services/c_terminal.h"

#include <algorithm>
#include <cstring>

#include "platform/com/safearray.h"
#include "platform/win/wtext.h"

CTerminal Terminal;

namespace {

template <class T>
void release(T*& pointer) {
  if (pointer != nullptr) pointer->Release();
  pointer = nullptr;
}

// A VARIANT of VT_ARRAY | VT_R8 with a copy of n doubles; left empty when
// n is 0 or the array cannot be made.
void make_double_variant(VARIANT* v, const double* values, int32_t n) {
  VariantInit(v);
  if (n <= 0 || values == nullptr) return;
  SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(n));
  if (array == nullptr) return;
  void* data = nullptr;
  if (SafeArrayAccessData(array, &data) == S_OK) {
    std::memcpy(data, values, sizeof(double) * static_cast<size_t>(n));
    SafeArrayUnaccessData(array);
  }
  v->vt = VT_ARRAY | VT_R8;
  v->parray = array;
}

}  // namespace

bool terminal_make_byte_variant(VARIANT* v, const void* bytes, uint32_t size) {
  VariantInit(v);
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, size);
  if (array == nullptr) return false;
  void* data = nullptr;
  if (SafeArrayAccessData(array, &data) != S_OK) {
    SafeArrayDestroy(array);
    return false;
  }
  if (size > 0) std::memcpy(data, bytes, size);
  SafeArrayUnaccessData(array);
  v->vt = VT_ARRAY | VT_UI1;
  v->parray = array;
  return true;
}

/* ======================================================================== */
/* Connection                                                               */

CTerminal::~CTerminal() {
  release(project);
  release(stream);
  release(monitor);
}

// The old pointers are released outside the lock, so no host code runs
// while a log line from another thread waits for the monitor.
void CTerminal::replace_monitor(IMonitor* new_monitor, IMonitor* new_stream) {
  IMonitor* old_monitor = nullptr;
  IMonitor* old_stream = nullptr;
  {
    std::lock_guard<std::mutex> hold(monitorLock);
    old_monitor = monitor;
    old_stream = stream;
    monitor = new_monitor;
    stream = new_stream;
  }
  release(old_stream);
  release(old_monitor);
}

int32_t CTerminal::Connect(IQVProject* new_project) {
  if (new_project != nullptr) new_project->AddRef();
  release(project);
  project = new_project;
  // A stop or pause left over from an earlier run must not reach this one.
  ResetControl();
  historyLength = 0;

  replace_monitor(nullptr, nullptr);
  if (project == nullptr) return 0;
  IMonitor* found_monitor = nullptr;
  IUnknown* object = nullptr;
  if (project->GetMonitorObject(&object) == S_OK && object != nullptr) {
    void* found = nullptr;
    if (object->QueryInterface(IID_IMonitor, &found) == S_OK) found_monitor = static_cast<IMonitor*>(found);
    object->Release();
  }
  replace_monitor(found_monitor, nullptr);
  return found_monitor != nullptr ? 1 : 0;
}

// The pointer held until now belongs to the other thread; the one from the
// stream is this thread's. Each of monitor and stream holds a reference.
void CTerminal::RemarshalMonitor() {
  IMonitor* given_back = nullptr;
  {
    std::lock_guard<std::mutex> hold(monitorLock);
    if (monitor == nullptr) return;
    if (stream != nullptr) {
      given_back = monitor;
      monitor = stream;
      stream = nullptr;
    }
    monitor->AddRef();
    stream = monitor;
  }
  release(given_back);
}

void CTerminal::Disconnect() {
  IMonitor* old_stream = nullptr;
  {
    std::lock_guard<std::mutex> hold(monitorLock);
    old_stream = stream;
    stream = nullptr;
  }
  release(old_stream);
  release(project);
  replace_monitor(nullptr, nullptr);
}

/* ======================================================================== */
/* Notices                                                                  */

// The host's thread logs too (printf_export): the monitor is taken with a
// reference of its own, so the worker's Disconnect cannot pull it away
// during the call.
void CTerminal::SendLogText(std::string_view text) {
  IMonitor* target = nullptr;
  {
    std::lock_guard<std::mutex> hold(monitorLock);
    if (monitor == nullptr) return;
    target = monitor;
    target->AddRef();
  }
  qv::Bstr line(qv::from_utf8(text));
  target->LogText(TERMINAL_LOG_CODE, line.get());
  target->Release();
}

void CTerminal::Notify(int32_t kind, int32_t value) {
  if (monitor != nullptr) monitor->NotifyInt(kind, value);
}

void CTerminal::NotifyDouble(int32_t kind, double value) {
  if (monitor != nullptr) monitor->NotifyDouble(kind, value);
}

void CTerminal::NotifyFlag(int32_t kind, int32_t flag) {
  if (monitor != nullptr) monitor->NotifyFlag(kind, flag);
}

void CTerminal::SetBusy(int32_t flag) {
  if (monitor != nullptr) monitor->SetBusy(flag);
}

void CTerminal::NotifyMemory(int32_t code, int32_t bytes, int32_t zero) {
  if (monitor != nullptr) monitor->MemoryAlarm(code, bytes, zero);
}

void CTerminal::send_record(HRESULT (IMonitor::*slot)(VARIANT), const uint8_t* record,
                            uint32_t size) {
  if (monitor == nullptr || record == nullptr) return;
  qv::Variant v;
  if (!terminal_make_byte_variant(v.get(), record, size)) return;
  (monitor->*slot)(*v.get());
}

void CTerminal::SendGoalValue(const uint8_t* record) {
  send_record(&IMonitor::GoalValue, record, GOAL_VALUE_RECORD_SIZE);
}

void CTerminal::SendIterationRecord(const uint8_t* record) {
  send_record(&IMonitor::IterationRecord, record, ITERATION_RECORD_SIZE);
}

void CTerminal::SendMeshHistoryRecord(const uint8_t* record) {
  send_record(&IMonitor::MeshHistoryRecord, record, MESH_HISTORY_RECORD_SIZE);
}

void CTerminal::SendPreviewTable(const uint8_t* table, uint32_t size) {
  send_record(&IMonitor::PreviewTable, table, size);
}

void CTerminal::SendPicture(int32_t requestId, const uint8_t* record, uint32_t size) {
  if (monitor == nullptr || record == nullptr) return;
  monitor->BeforePicture();
  qv::Variant v;
  if (terminal_make_byte_variant(v.get(), record, size)) monitor->PictureReady(requestId, *v.get());
}

// The axis record: n, n iteration numbers, then the three double arrays.
void CTerminal::SendGoalHistoryAxis(int32_t n, const int32_t* iterations, const double* a,
                                    const double* b, const double* c) {
  if (n < 0) n = 0;
  historyLength = n;
  if (monitor == nullptr) return;
  const size_t count = static_cast<size_t>(n);
  std::vector<uint8_t> bytes(4 + 28 * count);
  uint8_t* at = bytes.data();
  std::memcpy(at, &n, 4);
  at += 4;
  if (count > 0) {
    std::memcpy(at, iterations, 4 * count);
    std::memcpy(at + 4 * count, a, 8 * count);
    std::memcpy(at + 12 * count, b, 8 * count);
    std::memcpy(at + 20 * count, c, 8 * count);
  }
  qv::Variant v;
  if (!terminal_make_byte_variant(v.get(), bytes.data(), static_cast<uint32_t>(bytes.size()))) return;
  monitor->GoalHistoryAxis(*v.get());
}

void CTerminal::SendGoalHistory(int32_t goal, const double* a, const double* b, const double* c,
                                const double* d) {
  if (monitor == nullptr) return;
  qv::Variant va, vb, vc, vd;
  make_double_variant(va.get(), a, historyLength);
  make_double_variant(vb.get(), b, historyLength);
  make_double_variant(vc.get(), c, historyLength);
  make_double_variant(vd.get(), d, historyLength);
  monitor->GoalHistory(goal, *va.get(), *vb.get(), *vc.get(), *vd.get());
}

void CTerminal::SendGoalInfo(int32_t goal, int32_t unit, int8_t flag, std::wstring_view name,
                             std::wstring_view text) {
  if (monitor == nullptr) return;
  qv::Bstr b_name(name), b_text(text);
  monitor->GoalInfo(goal, unit, 0, static_cast<int32_t>(flag), b_name.get(), b_text.get());
}

void CTerminal::EndGoalUpdate() {
  if (monitor != nullptr) monitor->EndGoalUpdate();
}

void CTerminal::BeginTextMessage() {
  if (monitor != nullptr) monitor->BeginTextMessage();
}

void CTerminal::EndTextMessage() {
  if (monitor != nullptr) monitor->EndTextMessage();
}

void CTerminal::SendTextMessage(int32_t index, std::wstring_view caption, std::wstring_view text) {
  if (monitor == nullptr) return;
  qv::Bstr b_caption(caption), b_text(text);
  monitor->TextMessage(index, b_caption.get(), b_text.get());
}

void CTerminal::GetTextMessage(int32_t index, std::wstring* caption, std::wstring* text) {
  qv::Bstr b_caption, b_text;
  bool ok = false;
  if (monitor != nullptr) ok = monitor->GetTextMessage(index, b_caption.out(), b_text.out()) == S_OK;
  if (caption != nullptr) *caption = ok ? b_caption.str() : std::wstring();
  if (text != nullptr) *text = ok ? b_text.str() : std::wstring();
}

int32_t CTerminal::NotifyResultsSaved() {
  if (monitor == nullptr) return 0;
  return monitor->ResultsSaved() == S_OK ? 1 : 0;
}

void CTerminal::NotifyRunEnd() {
  if (monitor != nullptr) monitor->RunEnd();
}

/* ======================================================================== */
/* Project slots                                                            */

int32_t CTerminal::ProjectPreviewBegin() {
  if (project == nullptr) return 0;
  project->PreviewBegin();
  return 1;
}

int32_t CTerminal::ProjectRunEnd() {
  if (project == nullptr) return 0;
  project->RunEnd();
  return 1;
}

int32_t CTerminal::HasPreviewRequests() {
  int32_t pending = 0;
  if (project == nullptr || project->HasPreviewRequests(&pending) != S_OK) return 0;
  return pending;
}

int32_t CTerminal::RewindPreviewRequests() {
  if (project == nullptr) return 0;
  project->RewindPreviewRequests();
  return 1;
}

int32_t CTerminal::NextPreviewRequest(uint8_t* record) {
  if (project == nullptr || record == nullptr) return 0;
  std::vector<uint8_t> request;
  if (project->NextPreviewRequest(&request) != S_OK || request.empty()) return 0;
  // A short record from the host is padded with zeros, never read past.
  std::memset(record, 0, PICTURE_REQUEST_RECORD_SIZE);
  std::memcpy(record, request.data(), std::min<size_t>(request.size(), PICTURE_REQUEST_RECORD_SIZE));
  return 1;
}

int32_t CTerminal::GetRequestedPicture() {
  int32_t picture = 0;
  if (project == nullptr || project->GetRequestedPicture(&picture) != S_OK) return 0;
  return picture;
}

/* ======================================================================== */
/* Calculation control                                                      */

void CTerminal::ResetControl() {
  pauseCount.store(0);
  stopRequest.store(0);
  pictureRequest.store(0);
  saveRequest.store(0);
  refineRequest.store(0);
  optionsRequest.store(0);
}

// Pauses nest: n pauses need n resumes; a stop clears all pauses at once.
void CTerminal::ControlAction(int32_t code) {
  switch (static_cast<ControlCode>(code)) {
    case ControlCode::kStopAndSave:
      saveRequest.store(1);
      pauseCount.store(0);
      stopRequest.store(1);
      break;
    case ControlCode::kStopNoSave:
      saveRequest.store(0);
      pauseCount.store(0);
      stopRequest.store(1);
      break;
    case ControlCode::kPause:
    case ControlCode::kPauseAlso:
      pauseCount.fetch_add(1);
      break;
    case ControlCode::kResume: {
      int32_t count = pauseCount.load();
      while (count > 0 && !pauseCount.compare_exchange_weak(count, count - 1)) {
      }
      break;
    }
    case ControlCode::kSaveNow:
      saveRequest.store(1);
      break;
    case ControlCode::kRefineNow:
      refineRequest.store(1);
      break;
    case ControlCode::kPictureNow:
      pictureRequest.store(1);
      break;
    case ControlCode::kReloadOptions:
      optionsRequest.store(1);
      break;
    default:
      break;
  }
}

/* ======================================================================== */

void TerminalMessage(int32_t id) { Terminal.Notify(TERMINAL_KIND_MESSAGE, id); }

void TerminalProgressCallback(double percent) { Terminal.SetProgress(static_cast<int32_t>(percent)); }

void TerminalSecondaryProgressCallback(double percent) {
  Terminal.SetSecondaryProgress(static_cast<int32_t>(percent));
}
