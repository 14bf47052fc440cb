// Host event sinks: small dispatch objects connected to the host
// application, to every tracked model document and to every view of those
// documents. The host calls them by DISPID on its user-interface thread;
// they keep the document map, the records, the post documents and their
// model views in step with the host. Follow-up work after a burst of
// selection or regeneration events runs from 10 ms thread timers.
#pragma once

#include <cstdint>
#include <span>

#include "platform/com/dispatch.h"
#include "platform/com/guid.h"
#include "platform/win/window.h"
#include "platform/win/wintypes.h"
#include "post/core/PtrHashMap.h"

class CDocProjects;
class CModelView;
struct IConnectionPoint;
struct IHostModelView;

// The base of every sink: connection to the source's default outgoing
// dispinterface, the dispatch interface the host calls, and the event table.
//
// Lifetime: a sink is made with one reference of its own. It ends either by
// delete (the application at shutdown, the records for their view sinks) or
// by DeleteSink from one of its own handlers, which disconnects it at once
// and drops its own reference, so that a host call still running on it ends
// safely.
class swEventSink : public IDispatch {
 public:
  swEventSink();
  swEventSink(const swEventSink&) = delete;
  swEventSink& operator=(const swEventSink&) = delete;
  // Leaves the application's sink list, disconnects and forgets the source.
  ~swEventSink() override;

  // Connects to the source's default outgoing interface: 1 once the source
  // has class information and connection points, else 0.
  int Advise(IUnknown* source);
  // Disconnects when connected; again does nothing.
  virtual void Unadvise();
  // Disconnects, leaves the sink list and drops the sink's own reference.
  void DeleteSink();

  IUnknown* GetSource() const { return source; }
  bool IsConnected() const { return connectionPoint != nullptr; }

  // IUnknown
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // IDispatch
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID reserved, LPOLESTR* names, UINT name_count, LCID locale,
                        DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID reserved, LCID locale, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* exception, UINT* bad_argument) override;

 protected:
  // One row of a class's event table: the handler answers whether it took
  // the event.
  using Handler = bool (*)(swEventSink& sink, const DISPPARAMS& params);
  struct EventEntry {
    DISPID id;
    Handler handler;
  };
  virtual std::span<const EventEntry> GetEventTable() const { return {}; }

 private:
  void EndSelf();

  IUnknown* source = nullptr;  // no reference of its own
  IConnectionPoint* connectionPoint = nullptr;
  DWORD cookie = 0;
  IID eventIid{};
  ULONG refCount = 1;
  bool ending = false;   // destructor running: references no longer count
  bool released = false; // the sink's own reference was dropped
};

// The sink of one tracked host model document.
class swDocEvents : public swEventSink {
 public:
  explicit swDocEvents(CDocProjects* record);
  ~swDocEvents() override;

  bool OnDestroy();
  bool OnSelectionChange();
  bool OnRegenPost();
  bool OnViewNew();
  bool OnViewNew2(IDispatch* view);
  bool OnConfigChange();
  bool OnConfigChangePost();
  bool OnFileSave();

  // Timer procedures (thread timers without a window).
  static void OnSelectionTimer(uintptr_t timerId);
  static void OnRegenTimer(uintptr_t timerId);

  CDocProjects* record = nullptr;
  int32_t configChanged = 0;
  int32_t configChanging = 0;
  int32_t pendingSelectionTicks = 0;

 private:
  void RefreshSelectionDisplays();
  void RegenerationWork();
  void SyncIfViewUnknown(IHostModelView* view);
  void KillOwnTimers();

  uintptr_t selectionTimer = 0;
};

class swPartEvents final : public swDocEvents {
 public:
  using swDocEvents::swDocEvents;

 protected:
  std::span<const EventEntry> GetEventTable() const override;
};

class swAssemblyEvents final : public swDocEvents {
 public:
  using swDocEvents::swDocEvents;
  bool OnComponentsChange(const VARIANT* components);

 protected:
  std::span<const EventEntry> GetEventTable() const override;
};

// The sink of one host view of a tracked document; it is the record's view
// record for that view.
class swViewEvents : public swEventSink {
 public:
  // view: the sink keeps the caller's reference and releases it at the end.
  swViewEvents(CDocProjects* record, IHostModelView* view);
  ~swViewEvents() override;

  bool OnDestroy(LONG destroyType);
  bool OnViewChange(VARIANT* view);
  // True when the sink's source is the host view.
  bool IsForView(IHostModelView* hostView) const;

  // --- drawing into the host's frame and the mouse (ViewEvents.cpp) ---
  bool OnRepaint(LONG paintType);
  bool OnBufferSwap();
  bool OnRepaintPost();
  // Each answers false to swallow the message.
  bool OnMouseDown(WPARAM keys, int x, int y);
  bool OnMouseMove(WPARAM keys, int x, int y);
  bool OnMouseUp(WPARAM keys, int x, int y);

  CModelView* modelView = nullptr;
  HWND hwnd = nullptr;
  CDocProjects* record = nullptr;
  IHostModelView* view = nullptr;
  uint8_t dragging = 0;
  int32_t redrawPending = 0;

 protected:
  std::span<const EventEntry> GetEventTable() const override;
};

// Module-wide tables.
// Host view window -> its view sink (the message-hook filter looks here).
extern qv::post::PtrHashMap<HWND, swViewEvents*> viewWindows;
// Timer identifier -> the document sink that started it; the table goes
// with its last entry.
extern qv::post::PtrHashMap<uintptr_t, swDocEvents*> sinkTimers;

// The event argument `index`, in the order the host declares them, as a
// text; null when it is none.
BSTR EventTextArgument(const DISPPARAMS& params, UINT index);

// An internal consistency error of the module core: a message box
// "ERROR:" + source file + "(" + line + ")" + what.
void ShowInternalError(const wchar_t* file, int line, const wchar_t* what);
