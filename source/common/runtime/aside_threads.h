// Work that runs beside its caller on a thread of its own: the deflating of
// a written stream, the inflating of a file's streams ahead of its reader,
// the faulting-in of a block's pages before it is written.
//
// Such a task used to start a thread and end it with the task; a run
// writes a results file in some twenty streams, each with such a thread,
// and writes one again at every saved step. The threads here are kept
// instead: a thread whose task has returned parks until the next task of
// the library, so that a task takes a parked thread where one is free and
// starts one only where none is (the system's thread calls, a fresh stack
// and the heap's per-thread set-up once, not once a task). At most
// kAsideParkedMost threads stay parked; one that finds that many parked
// when its task returns ends.
//
// Each library that links the runtime has its own threads, which end when
// the library is unloaded or the process ends: each parked thread is woken
// and joined, and a thread still at its task is waited for. A task must
// therefore return once its owner asks it to; an owner with static storage
// duration calls aside_threads_ready() in its constructor, so that the
// threads outlive it and it can still stop its task when it is destroyed.
#pragma once

#include <functional>
#include <memory>

inline constexpr int kAsideParkedMost = 16;

struct SAsideTaskState;

// One task on an aside thread. Not copyable; the destructor waits for the
// task.
class CAsideTask {
 public:
  CAsideTask() = default;
  CAsideTask(const CAsideTask&) = delete;
  CAsideTask& operator=(const CAsideTask&) = delete;
  ~CAsideTask();

  // Starts `task` on a parked thread, or on a new one; false when no thread
  // could be had (the task does not run then, and the caller does its work
  // itself) or a task started before has not been waited for.
  bool Start(std::function<void()> task);
  // Whether a task was started and has not been waited for.
  bool Started() const { return state_ != nullptr; }
  // Waits until the task has returned (at once when none was started);
  // false when an exception left the task (the task's owner takes it for
  // a failure of the work; the exception itself goes no further).
  bool Wait();

 private:
  std::shared_ptr<SAsideTaskState> state_;
};

// Makes the library's aside threads' keeper, if it is not made yet (see
// above: for owners with static storage duration).
void aside_threads_ready();

// The library's threads parked now, and the threads it ever started: for
// tests and figures.
int aside_threads_parked();
int aside_threads_started();
