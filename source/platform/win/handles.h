// Waitable kernel-object stand-ins behind HANDLE values (events, mutexes,
// threads, processes). Handles are numbers looked up in one table, so a
// stale or foreign handle is refused instead of dereferenced. All objects
// change state under one lock and wake waiters through one condition
// variable, which keeps waiting for several objects simple.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/win/wintypes.h"

namespace qv::detail {

struct Waitable {
  virtual ~Waitable() = default;
  // Both are called with the board lock held.
  virtual bool ready(std::thread::id waiter) const = 0;
  virtual void acquire(std::thread::id) {}
};

std::mutex& board_mutex();
std::condition_variable& board_changed();

HANDLE add_handle(std::shared_ptr<Waitable> object);
std::shared_ptr<Waitable> find_handle(HANDLE handle);
bool remove_handle(HANDLE handle);

}  // namespace qv::detail
