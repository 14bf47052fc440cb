// CGLRenderThread: compiles one plot's display list at a time on a thread
// of its own, in a context that shares lists with the view's, while the
// calling thread waits and keeps dispatching its messages. When the two
// contexts cannot share (or the thread cannot start its context), every
// request is compiled on the calling thread instead, with the same list and
// map entry.
//
// One render thread belongs to one model view: the view keeps it in a
// member (`slot`), which the destructor clears. It is a long-lived task of
// the worker base: not self-deleting, started by its constructor, ended and
// deleted by Stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/gfx/gfx.h"
#include "post/tasks/CWorkerThread.h"

class CModelView;

// What the render thread did, for the host's report.
struct SRenderThreadCounters {
  int32_t started = 0;    // threads started
  bool shared = false;    // the thread's context shares lists with the view's
  int32_t compiled = 0;   // lists compiled, on either thread
  int32_t on_caller = 0;  // requests carried out on the calling thread
};

class CGLRenderThread : public CWorkerThread {
 public:
  // The drawing routine of one request: draws the plot into the list being
  // compiled; non-zero on success.
  using CompileCallback = std::function<int32_t(std::wstring plotName, CModelView* view)>;

  // The list map of a request, reduced to what a request does with it.
  class IListMap {
   public:
    virtual ~IListMap() = default;
    // False when the name is not in the map; else its list (0: none yet).
    virtual bool Find(const std::wstring& name, uint32_t* list) = 0;
    virtual void SetList(const std::wstring& name, uint32_t list) = 0;
    // Removes the name; a map left empty frees its table.
    virtual void Remove(const std::wstring& name) = 0;
  };

  // Takes the context current on the calling thread (else the view's),
  // releases it there and starts the thread. `slot` is the view's member
  // that holds this object.
  CGLRenderThread(CModelView* view, HDC viewDc, HGLRC viewContext, CGLRenderThread** slot);
  CGLRenderThread(const CGLRenderThread&) = delete;
  CGLRenderThread& operator=(const CGLRenderThread&) = delete;

  // Makes the view's render thread and stores it in *slot.
  static CGLRenderThread* Start(CModelView* view, HDC viewDc, HGLRC viewContext, CGLRenderThread** slot);

  // Compiles the list of `plotName` unless the map lacks the name or has a
  // list for it already (both 1 without compiling). The callback's result,
  // or 0 when it threw.
  int32_t Request(IListMap& map, const std::wstring& plotName, CompileCallback callback);
  // The same over a framework map of display records (Lookup, SetAt,
  // RemoveKey, GetCount, RemoveAll; the record's `list` member).
  template <class Map>
  int32_t Request(Map* map, const std::wstring& plotName, CompileCallback callback);
  template <class Map>
  bool RequestCompile(Map* map, const std::wstring& plotName, CompileCallback callback) {
    return Request(map, plotName, std::move(callback)) != 0;
  }

  // Ends the thread (without dispatching messages) and deletes this object:
  // the only way the object goes, so that no thread outlives it.
  void Stop();

  bool IsShared() const { return m_state.load() == kShared; }
  // Read between requests (a request's counts are written before its done
  // event is set).
  SRenderThreadCounters Counters() const {
    SRenderThreadCounters counters = m_counters;
    counters.shared = IsShared();
    return counters;
  }

 private:
  enum State : int { kStarting = 0, kShared = 1, kShareFailed = 2 };

  ~CGLRenderThread() override;

  BOOL InitInstance() override;
  int Run() override;
  void FailSharing();
  int32_t PerformRendering();
  void WaitPumpingMessages();
  bool MakeOwnContextCurrent();
  bool ShareWithView();

  CModelView* m_view;
  CGLRenderThread** m_slot;
  IListMap* m_map = nullptr;
  std::wstring m_plotName;
  CompileCallback m_callback;
  int32_t m_result = 0;
  HDC m_dc = nullptr;
  HGLRC m_sharedContext = nullptr;
  HGLRC m_ownContext = nullptr;
  std::atomic<int> m_state{kStarting};
  HANDLE m_startEvent = nullptr;
  HANDLE m_doneEvent = nullptr;
  HANDLE m_quitEvent = nullptr;
  SRenderThreadCounters m_counters;
};

template <class Map>
int32_t CGLRenderThread::Request(Map* map, const std::wstring& plotName, CompileCallback callback) {
  class CAdapter final : public IListMap {
   public:
    explicit CAdapter(Map* map) : m_map(map) {}
    bool Find(const std::wstring& name, uint32_t* list) override {
      auto* record = m_map->Lookup(name);
      if (record == nullptr) return false;
      *list = static_cast<uint32_t>(record->list);
      return true;
    }
    void SetList(const std::wstring& name, uint32_t list) override {
      auto record = *m_map->Lookup(name);
      record.list = static_cast<decltype(record.list)>(list);
      m_map->SetAt(name, record);
    }
    void Remove(const std::wstring& name) override {
      m_map->RemoveKey(name);
      if (m_map->GetCount() == 0) m_map->RemoveAll();
    }

   private:
    Map* m_map;
  };
  if (map == nullptr) return 1;
  CAdapter adapter(map);
  return Request(static_cast<IListMap&>(adapter), plotName, std::move(callback));
}
