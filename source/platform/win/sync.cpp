/*
 * Provides Windows-style handles, events, mutexes, threads and waits on top of the C++ thread
 * library. A handle is a number that the table maps to a shared Waitable; calls look the object
 * up, then read or change its state under the single board mutex. Changes that can make an object
 * ready are followed by a notify on one shared condition variable, so that waiters test their own
 * objects again. An object lives as long as a handle, a waiter or a running thread holds it.
 * Critical sections stand apart as plain recursive mutexes.
 */
#include "platform/win/sync.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/win/handles.h"
#include "platform/win/lasterror.h"

namespace qv::detail {

namespace {

struct HandleTable {
  std::mutex mutex;
  std::unordered_map<uintptr_t, std::shared_ptr<Waitable>> objects;
  uintptr_t next = 0x10000;
};

HandleTable& table() {
  static HandleTable* t = new HandleTable;  // outlives every static destructor
  return *t;
}

}  // namespace

// Guards the state of the events, mutexes and threads below, such as signaled, owner, depth and
// finished; ready and acquire are called with it held. It stays on the heap so that detached
// threads can still use it while the process exits.
std::mutex& board_mutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

std::condition_variable& board_changed() {
  static std::condition_variable* cv = new std::condition_variable;
  return *cv;
}

HANDLE add_handle(std::shared_ptr<Waitable> object) {
  HandleTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  // Numbers go up by 4 from 0x10000, so the first handle is 0x10004, and closed ones are not
  // handed out again: a stale handle is simply not found instead of reaching a newer object.
  t.next += 4;
  t.objects[t.next] = std::move(object);
  return reinterpret_cast<HANDLE>(t.next);
}

std::shared_ptr<Waitable> find_handle(HANDLE handle) {
  HandleTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

bool remove_handle(HANDLE handle) {
  std::shared_ptr<Waitable> keep;  // destroyed outside the table lock
  HandleTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.objects.end()) return false;
  keep = std::move(it->second);
  t.objects.erase(it);
  return true;
}

}  // namespace qv::detail

namespace {

using qv::detail::board_changed;
using qv::detail::board_mutex;
using qv::detail::Waitable;

struct EventObject : Waitable {
  bool manual_reset = false;
  bool signaled = false;
  bool ready(std::thread::id) const override { return signaled; }
  // An automatic-reset event is used up by the wait that takes it, so one SetEvent lets one waiter
  // through; a manual one stays signaled until ResetEvent.
  void acquire(std::thread::id) override {
    if (!manual_reset) signaled = false;
  }
};

struct MutexObject : Waitable {
  std::thread::id owner;
  unsigned depth = 0;
  bool ready(std::thread::id waiter) const override { return depth == 0 || owner == waiter; }
  void acquire(std::thread::id waiter) override {
    owner = waiter;
    ++depth;
  }
};

struct ThreadObject : Waitable {
  bool started = false;
  bool finished = false;
  DWORD exit_code = STILL_ACTIVE;
  bool ready(std::thread::id) const override { return finished; }
};

// Named objects of this module; the table holds them weakly so that a name
// goes with the last handle.
std::mutex names_mutex;
std::map<std::wstring, std::weak_ptr<Waitable>> named_objects;

template <class T>
HANDLE named_or_new(LPCWSTR name, const std::shared_ptr<T>& fresh) {
  if (!name || !*name) return qv::detail::add_handle(fresh);
  // Held through lookup and insertion so that two threads creating the same name cannot both
  // install an object. The table's mutex is taken inside it, so nothing may lock the two the other
  // way round.
  std::lock_guard<std::mutex> lock(names_mutex);
  auto& slot = named_objects[name];
  // lock() gives null both for a new name and for one whose object has gone, and then the slot
  // takes the fresh object. Otherwise `fresh` is dropped, so the initial state and reset mode
  // asked for do not touch an existing event.
  if (auto existing = slot.lock()) {
    if (!std::dynamic_pointer_cast<T>(existing)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    SetLastError(ERROR_ALREADY_EXISTS);
    return qv::detail::add_handle(existing);
  }
  slot = fresh;
  SetLastError(ERROR_SUCCESS);
  return qv::detail::add_handle(fresh);
}

template <class T>
std::shared_ptr<T> find_as(HANDLE handle) {
  auto object = std::dynamic_pointer_cast<T>(qv::detail::find_handle(handle));
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

std::atomic<DWORD> next_thread_id{1000};
thread_local DWORD this_thread_id = 0;

}  // namespace

void InitializeCriticalSection(CRITICAL_SECTION* section) {
  // The section owns a heap mutex until DeleteCriticalSection. Enter, TryEnter and Leave use the
  // pointer unchecked, so they need a section that is initialised and not yet deleted.
  if (section) section->lock = new std::recursive_mutex;
}

void DeleteCriticalSection(CRITICAL_SECTION* section) {
  if (!section) return;
  delete static_cast<std::recursive_mutex*>(section->lock);
  section->lock = nullptr;
}

void EnterCriticalSection(CRITICAL_SECTION* section) {
  static_cast<std::recursive_mutex*>(section->lock)->lock();
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) {
  return static_cast<std::recursive_mutex*>(section->lock)->try_lock() ? TRUE : FALSE;
}

void LeaveCriticalSection(CRITICAL_SECTION* section) {
  static_cast<std::recursive_mutex*>(section->lock)->unlock();
}

HANDLE CreateEventW(void*, BOOL manual_reset, BOOL initial_state, LPCWSTR name) {
  try {
    auto event = std::make_shared<EventObject>();
    event->manual_reset = manual_reset != FALSE;
    event->signaled = initial_state != FALSE;
    return named_or_new(name, event);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

BOOL SetEvent(HANDLE event) {
  auto e = find_as<EventObject>(event);
  if (!e) return FALSE;
  {
    std::lock_guard<std::mutex> lock(board_mutex());
    e->signaled = true;
  }
  // All waiters share one condition variable, so waking just one could pick a thread that waits
  // for a different object.
  board_changed().notify_all();
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  auto e = find_as<EventObject>(event);
  if (!e) return FALSE;
  std::lock_guard<std::mutex> lock(board_mutex());
  e->signaled = false;
  return TRUE;
}

HANDLE CreateMutexW(void*, BOOL initial_owner, LPCWSTR name) {
  try {
    auto m = std::make_shared<MutexObject>();
    HANDLE h = named_or_new(name, m);
    if (h && initial_owner) {
      // A named mutex that already existed is only taken when free.
      auto object = std::dynamic_pointer_cast<MutexObject>(qv::detail::find_handle(h));
      const DWORD error = GetLastError();
      std::lock_guard<std::mutex> lock(board_mutex());
      if (object->ready(std::this_thread::get_id())) object->acquire(std::this_thread::get_id());
      SetLastError(error);
    }
    return h;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

BOOL ReleaseMutex(HANDLE mutex) {
  auto m = find_as<MutexObject>(mutex);
  if (!m) return FALSE;
  {
    std::lock_guard<std::mutex> lock(board_mutex());
    if (m->depth == 0 || m->owner != std::this_thread::get_id()) {
      SetLastError(ERROR_NOT_OWNER);
      return FALSE;
    }
    if (--m->depth == 0) m->owner = std::thread::id();
  }
  board_changed().notify_all();
  return TRUE;
}

HANDLE CreateThread(void*, size_t, LPTHREAD_START_ROUTINE routine, void* argument, DWORD flags,
                    DWORD* thread_id) {
  if (!routine) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    auto state = std::make_shared<ThreadObject>();
    state->started = (flags & CREATE_SUSPENDED) == 0;
    const DWORD id = next_thread_id++;
    // The worker holds its own reference to state, so closing the thread handle early neither
    // stops it nor frees what it writes at the end.
    std::thread worker([state, routine, argument, id] {
      this_thread_id = id;
      {
        std::unique_lock<std::mutex> lock(board_mutex());
        board_changed().wait(lock, [&] { return state->started; });
      }
      DWORD code = 0xFFFFFFFF;
      try {
        code = routine(argument);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "thread %u ended by an exception: %s\n", id, e.what());
      } catch (...) {
        std::fprintf(stderr, "thread %u ended by an exception\n", id);
      }
      {
        // Code and flag change under one lock, so whoever sees finished also sees the final exit
        // code.
        std::lock_guard<std::mutex> lock(board_mutex());
        state->exit_code = code;
        state->finished = true;
      }
      board_changed().notify_all();
    });
    worker.detach();
    if (thread_id) *thread_id = id;
    return qv::detail::add_handle(state);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

DWORD ResumeThread(HANDLE thread) {
  auto t = find_as<ThreadObject>(thread);
  if (!t) return 0xFFFFFFFF;
  DWORD previous = 0;
  {
    std::lock_guard<std::mutex> lock(board_mutex());
    previous = t->started ? 0 : 1;
    t->started = true;
  }
  board_changed().notify_all();
  return previous;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exit_code) {
  auto t = find_as<ThreadObject>(thread);
  if (!t || !exit_code) return FALSE;
  std::lock_guard<std::mutex> lock(board_mutex());
  *exit_code = t->finished ? t->exit_code : STILL_ACTIVE;
  return TRUE;
}

DWORD GetCurrentThreadId() {
  if (this_thread_id == 0) this_thread_id = static_cast<DWORD>(::syscall(SYS_gettid));
  return this_thread_id;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL wait_all,
                             DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !objects) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // References are held for the whole wait, so another thread may close a handle without
  // destroying the object under the waiter.
  std::vector<std::shared_ptr<Waitable>> items;
  for (DWORD i = 0; i < count; ++i) {
    auto object = qv::detail::find_handle(objects[i]);
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    items.push_back(std::move(object));
  }
  const auto self = std::this_thread::get_id();
  DWORD chosen = WAIT_TIMEOUT;
  // Tests and takes in one step under the board mutex, so two threads cannot both take the same
  // automatic-reset event. A true result means the objects are already taken, and the wait ends at
  // that first true.
  auto check = [&] {
    if (wait_all) {
      // Nothing is taken until all are ready, so a partial set is never held while waiting.
      for (const auto& o : items) {
        if (!o->ready(self)) return false;
      }
      for (const auto& o : items) o->acquire(self);
      chosen = WAIT_OBJECT_0;
      return true;
    }
    // The lowest index wins: with objects 1 and 2 ready, 1 is taken, 2 is left untouched and the
    // result is 1.
    for (DWORD i = 0; i < count; ++i) {
      if (items[i]->ready(self)) {
        items[i]->acquire(self);
        chosen = WAIT_OBJECT_0 + i;
        return true;
      }
    }
    return false;
  };
  std::unique_lock<std::mutex> lock(board_mutex());
  if (milliseconds == INFINITE) {
    board_changed().wait(lock, check);
  } else {
    // The check runs before any sleep, so 0 milliseconds is a poll; if it stays false, chosen
    // keeps WAIT_TIMEOUT.
    board_changed().wait_for(lock, std::chrono::milliseconds(milliseconds), check);
  }
  return chosen;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &object, FALSE, milliseconds);
}

BOOL CloseHandle(HANDLE object) {
  if (!qv::detail::remove_handle(object)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }

BOOL DuplicateHandle(HANDLE source_process, HANDLE source, HANDLE target_process, HANDLE* target,
                     DWORD, BOOL, DWORD options) {
  if (target) *target = nullptr;
  if (source_process != GetCurrentProcess() || target_process != GetCurrentProcess()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto object = qv::detail::find_handle(source);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (target) {
    try {
      *target = qv::detail::add_handle(std::move(object));
    } catch (...) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
  }
  // Done last, so a failed add leaves the source open. With a null target no second handle is made
  // and this step just closes the source.
  if (options & DUPLICATE_CLOSE_SOURCE) qv::detail::remove_handle(source);
  return TRUE;
}
