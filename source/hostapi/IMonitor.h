// The host's monitor: the progress interface that the main add-in hands out
// through the project object (project slot 274). The solver and the mesh
// generator send their log lines, status notices, goal values, preview
// pictures and memory alarms through it, always via Terminal (c_terminal.h).
// IID {6518EBE8-FAD1-403D-8728-75FECEAFC1CC}.
//
// Only the methods the system calls are declared; each is commented with its
// slot in the host's method table (0 to 2 are IUnknown). No code depends on a
// vtable position. Byte records travel as a VARIANT of type VT_ARRAY | VT_UI1
// holding a one-dimensional SAFEARRAY with lower bound 0; the caller owns and
// clears every argument.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/unknwn.h"
#include "platform/com/variant.h"

// {6518EBE8-FAD1-403D-8728-75FECEAFC1CC}
inline constexpr IID IID_IMonitor = {0x6518EBE8, 0xFAD1, 0x403D,
                                     {0x87, 0x28, 0x75, 0xFE, 0xCE, 0xAF, 0xC1, 0xCC}};

// {CA174BC8-0B33-4686-AAA2-925B56CE14C4}: what the object of slot 43 yields.
inline constexpr IID IID_IConvergenceOptions = {0xCA174BC8, 0x0B33, 0x4686,
                                                {0xAA, 0xA2, 0x92, 0x5B, 0x56, 0xCE, 0x14, 0xC4}};

struct IMonitor : IUnknown {
  // slot 11: one line of the solver log; code is always 33. The
  // post-processor's progress texts come with code 13.
  virtual HRESULT LogText(LONG code, BSTR text) = 0;
  // slot 12: status notice with an integer value (progress, message ids,
  // counts); code 13 with a percent is a progress position.
  virtual HRESULT NotifyInt(LONG kind, LONG value) = 0;
  // slot 13: status notice with a real value (travels, CPU and physical time).
  virtual HRESULT NotifyDouble(LONG kind, double value) = 0;
  // slot 14: stage flag notice.
  virtual HRESULT NotifyFlag(LONG kind, LONG flag) = 0;
  // slot 15: current value record of one goal (80 bytes).
  virtual HRESULT GoalValue(VARIANT record) = 0;
  // slot 16: goal history axis: n, n iteration numbers, three arrays of n doubles.
  virtual HRESULT GoalHistoryAxis(VARIANT axis) = 0;
  // slot 17: history of one goal: four arrays of doubles (VT_ARRAY | VT_R8), or empty.
  virtual HRESULT GoalHistory(LONG goal, VARIANT a, VARIANT b, VARIANT c, VARIANT d) = 0;
  // slot 18: definition of one goal.
  virtual HRESULT GoalInfo(LONG goal, LONG unit, LONG zero, LONG flag, BSTR name, BSTR text) = 0;
  // slot 19: current iteration record of the goal monitor (32 bytes).
  virtual HRESULT IterationRecord(VARIANT record) = 0;
  // slot 20: end of one batch of goal notices.
  virtual HRESULT EndGoalUpdate() = 0;
  // slot 23: busy indicator, 1 when a long step begins, 0 when it ends.
  virtual HRESULT SetBusy(LONG flag) = 0;
  // slot 24: a preview picture is ready; the 272-byte request record.
  virtual HRESULT PictureReady(LONG request_id, VARIANT request) = 0;
  // slot 25: begin of a text message.
  virtual HRESULT BeginTextMessage() = 0;
  // slot 26: one text message: caption and filled format text of entry `index`.
  virtual HRESULT TextMessage(LONG index, BSTR caption, BSTR text) = 0;
  // slot 27: reads entry `index` of the host's message table (caller frees both).
  virtual HRESULT GetTextMessage(LONG index, BSTR* caption, BSTR* text) = 0;
  // slot 28: end of a text message.
  virtual HRESULT EndTextMessage() = 0;
  // slot 35: one mesh-history record (80 bytes).
  virtual HRESULT MeshHistoryRecord(VARIANT record) = 0;
  // slot 37: the whole preview table (112008 bytes).
  virtual HRESULT PreviewTable(VARIANT table) = 0;
  // slot 38: results have been written to disk.
  virtual HRESULT ResultsSaved() = 0;
  // slot 39: the run ends.
  virtual HRESULT RunEnd() = 0;
  // slot 41: precedes slot 24.
  virtual HRESULT BeforePicture() = 0;
  // slot 43: the convergence options object (queried for IConvergenceOptions).
  virtual HRESULT GetConvergenceOptions(IUnknown** options) = 0;
  // slot 45: an allocation failed and no memory reserve is left; code is 40.
  virtual HRESULT MemoryAlarm(LONG code, LONG bytes, LONG zero) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IMonitor> = IID_IMonitor;
