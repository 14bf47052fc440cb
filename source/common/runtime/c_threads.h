// Threads for per-item loops: the solver step's (per cell, per face, per
// row) and the mesher's (per brick).
//
// The count is TEVLOR_THREADS from the environment, or the machine's cores
// when it is unset or not a whole number from 1 to 1024 (then fewer while
// the machine is busy). With 1 every loop runs on the calling thread
// alone, item after item, as it always has.
//
// The loops run on a pool of threads (c_threads.cpp; each library that
// links the runtime has its own): the caller takes part, and the other
// threads join a loop when they get to it; the caller waits only for those
// that joined, never for a thread still waking up. Between loops the other
// threads wait a few tens of microseconds for the next one before they
// sleep (at once when the machine has more work than cores), so that loops
// that follow closely start on awake threads without keeping cores busy
// that other work needs.
//
// Results do not depend on the count: a threaded loop writes only its own
// item's outputs and reads nothing another item writes. What adds items
// together (sums into shared rows, maxima, counts) is done afterwards or
// in between on the calling thread, in item order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

// The count in force, read from the environment at each call (a few calls
// a step), so that a host may change it between runs. When the user gave
// no count, the machine's cores are an upper bound: fewer are taken while
// the machine's load average leaves fewer cores free.
int solver_threads();

// The count without a user's count: the cores less the whole part of the
// load average (rounded up from .9), at least 1.
int solver_threads_for_load(int cores, double load);

// How long (ns) the pool's idle threads wait awake for the next loop
// before they sleep, on a machine of `cores` cores whose one-minute load
// average is `load`: none when the machine is busier than its cores.
int64_t solver_spin_ns(int cores, double load);

// Runs run(context, begin, end) over consecutive ranges of at most `chunk`
// items that together cover [0, n), on up to `threads` threads of the
// pool, the calling thread one of them; returns when every range is done.
// A loop started from inside another (or while another thread's loop
// runs) runs on the calling thread alone.
void run_on_threads(int64_t n, int threads, int64_t chunk, void (*run)(void*, int64_t, int64_t), void* context);

// Whether the pool pins its threads to cores for a loop of `threads`
// threads, when the pool has `pool_threads` (caller and workers), the
// process may run on `allowed_cpus` cores of the machine's `cores` and the
// machine's one-minute load average is `load`: only when each thread gets
// a core of its own and the machine has no more work than cores.
bool pool_pinning_allowed(int threads, int pool_threads, int allowed_cpus, int cores, double load);

// The time a thread has waited for a core (ns), read from the text of its
// kernel schedstat ("on-cpu run-delay slices"); -1 when the text is not one.
int64_t schedstat_run_delay_ns(const char* text);

// The count for a value of TEVLOR_THREADS (nullptr when unset) on a
// machine with `cores` cores.
int solver_threads_from(const char* value, int cores);

// Loops with fewer items than this run on the calling thread. The items of
// a threaded loop go out in chunks of 32, each thread's from its own part
// of the loop first and then from the others' parts, so a thread that is
// off its core holds up no more than its chunk.
inline constexpr int64_t kThreadedItemsMin = 256;

// body(i) for every i in [0, n) on `threads` threads, handed out in chunks
// of `chunk` items; one thread runs the plain loop.
template <class Body>
void parallel_loop(int64_t n, int threads, int chunk, Body body) {
  if (threads <= 1 || n <= 1) {
    for (int64_t i = 0; i < n; ++i) body(i);
    return;
  }
  run_on_threads(
      n, threads, chunk,
      [](void* context, int64_t begin, int64_t end) {
        Body& f = *static_cast<Body*>(context);
        for (int64_t i = begin; i < end; ++i) f(i);
      },
      &body);
}

// body(i) for every i in [0, n); body writes only what belongs to item i.
template <class Body>
void parallel_items(int64_t n, Body body) {
  parallel_loop(n, n >= kThreadedItemsMin ? solver_threads() : 1, 32, body);
}

// body(g) for every g in [0, n) of a loop over a few long runs of items
// (for instance streamlines, each marched in its own order): each run goes
// whole to whichever thread is free, so the longest runs should come first.
// body writes only what belongs to run g.
template <class Body>
void parallel_groups(int64_t n, Body body) {
  parallel_loop(n, n > 1 ? solver_threads() : 1, 1, body);
}

// Items 0 .. n-1 made by compute(k, Item*) (a function of k alone) and read
// in ascending k by a serial loop through operator[]. Several threads make
// the next block of items whenever the reader passes the end of the
// current one; on one thread item k is made when it is read, into one slot.
template <class Item, class Compute>
class COrderedItems {
 public:
  COrderedItems(int64_t n, Compute compute)
      : n_(n), compute_(compute), threads_(n >= kThreadedItemsMin ? solver_threads() : 1) {
    const int64_t by_memory = std::max<int64_t>(kBlockBytes / static_cast<int64_t>(sizeof(Item)), 1);
    block_ = threads_ <= 1 ? 1 : std::min<int64_t>(n, std::max<int64_t>(kItemsPerThread * threads_, by_memory));
    // One thread makes each item into the object's own slot: a loop of a
    // step asks nothing of the heap then.
    if (block_ > 1) block_items_.reset(new Item[static_cast<size_t>(block_)]);
    items_ = block_ > 1 ? block_items_.get() : &slot_;
  }
  COrderedItems(const COrderedItems&) = delete;
  COrderedItems& operator=(const COrderedItems&) = delete;

  // Item k; k never goes below an item read before.
  const Item& operator[](int64_t k) {
    if (k < first_ || k >= first_ + count_) Fill(k);
    return items_[k - first_];
  }

 private:
  // A block is made in one go by all the threads, who then wait for the
  // reader: large blocks keep the waits few, which matters most when the
  // machine has other work and a thread may be off its core for a while.
  static constexpr int64_t kItemsPerThread = 256;
  static constexpr int64_t kBlockBytes = int64_t{4} << 20;

  void Fill(int64_t k) {
    first_ = k;
    count_ = std::min(block_, n_ - k);
    if (threads_ <= 1 || count_ < 2) {
      compute_(k, &items_[0]);
      count_ = 1;
      return;
    }
    const int64_t first = first_;
    Item* items = items_;
    Compute& compute = compute_;
    parallel_loop(count_, threads_, 32, [first, items, &compute](int64_t j) { compute(first + j, &items[j]); });
  }

  int64_t n_;
  Compute compute_;
  int threads_;
  int64_t block_ = 1, first_ = 0, count_ = 0;
  Item slot_;
  std::unique_ptr<Item[]> block_items_;
  Item* items_ = nullptr;
};

// Deduces Compute: auto items = ordered_items<Item>(n, [&](int64_t k, Item* out) { ... });
template <class Item, class Compute>
COrderedItems<Item, Compute> ordered_items(int64_t n, Compute compute) {
  return COrderedItems<Item, Compute>(n, compute);
}
