// The tracked allocator: C heap calls charged to allocation tags.
//
// With tracking off every operation is the C heap call plus one load of the
// switch. With tracking on, the counters, the watcher and its per-tag block
// sets are kept under one module lock, so threads may allocate and release
// concurrently; the lock is never taken while tracking is off.
#include "common/runtime/m_alloc.h"

#include <malloc.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>

namespace {

constexpr const char* kSourceName = "m_alloc.cpp";

std::mutex tracking_lock;  // guards Count_mem, Pick_mem and MemWatcher's contents

void print_to_stdout(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

m_alloc_sink error_sink = print_to_stdout;
m_alloc_sink warning_sink = print_to_stdout;
m_alloc_prompt ok_cancel_prompt = nullptr;
std::atomic<int32_t> fail_countdown{-1};  // see m_alloc_fail_after

std::atomic<m_heap_failure_handler> heap_failure_handler{nullptr};
std::atomic<m_heap_request_hook> heap_request_hook{nullptr};

// True when an injected failure is due for this heap request.
bool injected_failure() {
  if (fail_countdown.load(std::memory_order_relaxed) < 0) return false;
  return fail_countdown.fetch_sub(1) == 0;
}

// One heap request, asked again for as long as the failure handler says so.
template <class Request>
void* heap_request(uint32_t size, Request request) {
  if (const m_heap_request_hook hook = heap_request_hook.load(std::memory_order_relaxed)) hook(size);
  for (;;) {
    void* block = injected_failure() ? nullptr : request();
    if (block != nullptr) return block;
    const m_heap_failure_handler handler = heap_failure_handler.load();
    if (handler == nullptr || handler(size) != 1) return nullptr;
  }
}

void send(m_alloc_sink sink, const char* format, ...) __attribute__((format(printf, 2, 3)));
void send(m_alloc_sink sink, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  sink(line);
}

bool tracking_on() { return MemTrackingSwitch.load(std::memory_order_relaxed) == 1; }

// Tag name by position, as the zero-size warning reads it; tags outside the
// table are a caller error and print as "Unknown".
const char* tag_name_for_warning(int32_t tag) {
  if (tag < 0 || tag >= MEM_OWNER_COUNT) return mem_owner_names[0].name;
  return mem_owner_names[tag].name;
}

uint32_t actual_size(const void* block) {
  return block == nullptr ? 0u : static_cast<uint32_t>(malloc_usable_size(const_cast<void*>(block)));
}

// Charges a new block to its tag. Caller holds tracking_lock.
void charge_locked(void* block, int32_t tag, uint32_t requested) {
  const uint32_t actual = actual_size(block);
  Count_mem += actual;
  if (Count_mem > Pick_mem) Pick_mem = Count_mem;
  if (MemWatcher == nullptr) return;
  MemWatcher->Register(tag, block, actual, requested);
  if (Count_mem != MemWatcher->count_mem)
    send(warning_sink, "WARNING: Count_mem!=MemWatcher->count_mem\n");
}

__attribute__((noinline)) void charge_tracked(void* block, int32_t tag, uint32_t requested) {
  std::lock_guard<std::mutex> guard(tracking_lock);
  charge_locked(block, tag, requested);
}

inline void charge(void* block, int32_t tag, uint32_t requested) {
  if (block != nullptr && tracking_on()) charge_tracked(block, tag, requested);
}

// Releases a block's charge. Caller holds tracking_lock.
// *owner and *requested, when given, receive what the watcher knew of it.
void discharge_locked(void* block, int32_t* owner = nullptr, uint32_t* requested = nullptr) {
  const uint32_t actual = actual_size(block);
  Count_mem -= actual;
  if (MemWatcher != nullptr) MemWatcher->Unregister(block, actual, owner, requested);
}

std::atomic<m_free_hook> free_hook{nullptr};

bool product_fits(uint32_t count, uint32_t size, uint32_t& bytes) {
  const uint64_t product = static_cast<uint64_t>(count) * size;
  if (product > std::numeric_limits<uint32_t>::max()) return false;
  bytes = static_cast<uint32_t>(product);
  return true;
}

std::string rule(const char* lead) { return std::string(lead) + std::string(113, '-'); }

}  // namespace

uint32_t Count_mem = 0;
uint32_t Pick_mem = 0;
std::atomic<int32_t> MemTrackingSwitch{0};
int32_t MemStatusIteration = 0;
CMemWatcher* MemWatcher = nullptr;

void m_alloc_set_error_sink(m_alloc_sink sink) { error_sink = sink ? sink : print_to_stdout; }
void m_alloc_set_warning_sink(m_alloc_sink sink) { warning_sink = sink ? sink : print_to_stdout; }
void m_alloc_set_prompt(m_alloc_prompt prompt) { ok_cancel_prompt = prompt; }

void m_alloc_create_watcher() {
  std::lock_guard<std::mutex> guard(tracking_lock);
  if (MemWatcher == nullptr) MemWatcher = new CMemWatcher();
}

void m_alloc_destroy_watcher() {
  std::lock_guard<std::mutex> guard(tracking_lock);
  // Cleared before the delete: nothing that runs while it goes may reach it.
  CMemWatcher* watcher = MemWatcher;
  MemWatcher = nullptr;
  delete watcher;
}

void m_alloc_attach_library(m_alloc_sink sink) {
  m_alloc_set_error_sink(sink);
  m_alloc_set_warning_sink(sink);
  m_alloc_create_watcher();
}

void m_alloc_detach_library() {
  m_alloc_set_error_sink(nullptr);
  m_alloc_set_warning_sink(nullptr);
  m_alloc_destroy_watcher();
}

void m_alloc_reset() {
  m_alloc_destroy_watcher();
  std::lock_guard<std::mutex> guard(tracking_lock);
  Count_mem = 0;
  Pick_mem = 0;
  MemTrackingSwitch = 0;
  MemStatusIteration = 0;
  error_sink = print_to_stdout;
  warning_sink = print_to_stdout;
  ok_cancel_prompt = nullptr;
  fail_countdown = -1;
  free_hook = nullptr;
}

void m_alloc_fail_after(int32_t skip) { fail_countdown = skip < 0 ? -1 : skip; }

m_heap_failure_handler m_set_heap_failure_handler(m_heap_failure_handler handler) {
  return heap_failure_handler.exchange(handler);
}

m_heap_request_hook m_set_heap_request_hook(m_heap_request_hook hook) { return heap_request_hook.exchange(hook); }

void m_heap_mapped_from(int bytes) { mallopt(M_MMAP_THRESHOLD, bytes); }

void m_heap_one_arena() { mallopt(M_ARENA_MAX, 1); }

/* ============================ watcher ============================ */

void SMemOwnerStat::AddBlock(const void* block, uint32_t actual, uint32_t requested) {
  current += actual;
  if (current > peak) peak = current;
  blocks[block] = requested;
}

CMemWatcher::CMemWatcher() = default;

void CMemWatcher::Register(int32_t tag, const void* block, uint32_t actual, uint32_t requested) {
  if (block == nullptr || actual == 0) return;
  count_mem += actual;
  const int32_t index = mem_owner_index(tag);
  if (index >= 0) stats_[index].AddBlock(block, actual, requested);
}

void CMemWatcher::Unregister(const void* block, uint32_t size, int32_t* owner, uint32_t* requested) {
  if (owner != nullptr) *owner = -1;
  if (block == nullptr || size == 0) return;
  for (int32_t i = 0; i < MEM_OWNER_COUNT; ++i) {
    SMemOwnerStat& stat = stats_[i];
    auto found = stat.blocks.find(block);
    if (found == stat.blocks.end()) continue;
    if (owner != nullptr) *owner = i;
    if (requested != nullptr) *requested = found->second;
    stat.blocks.erase(found);
    stat.current -= size;
    count_mem -= size;
    return;
  }
  send(warning_sink, "%s(%d) warning: try to free unregistered memory\n", kSourceName, __LINE__);
  Count_mem += size;  // the module counter stays as it was before the release
}

void CMemWatcher::PrintStatus(const char* file, int line, const char* text) {
  send(error_sink, "%s\n", rule(">>>").c_str());
  if (text != nullptr)
    send(error_sink, "MEM_STATUS: IT=%d: %s: %s(%d): Current_memory %d Pick_mem %d\n",
         MemStatusIteration, text, file, line, static_cast<int>(count_mem), static_cast<int>(Pick_mem));
  else
    send(error_sink, "MEM_STATUS: IT=%d: %s(%d): Current_memory %d Pick_mem %d\n",
         MemStatusIteration, file, line, static_cast<int>(count_mem), static_cast<int>(Pick_mem));
  send(error_sink, "%-60s %-12s %-12s\n", "Object_ID", "Current_memory", "Pick_mem.");
  send(error_sink, "%-60s %-12s %-12s\n", "=========", "==============", "=========");
  for (int32_t i = 0; i < MEM_OWNER_COUNT; ++i) {
    SMemOwnerStat& stat = stats_[i];
    if (stat.current > 0 || stat.peak > 0)
      send(error_sink, "%-60s %12d %12d\n", mem_owner_names[i].name, static_cast<int>(stat.current),
           static_cast<int>(stat.peak));
    stat.peak = 0;
  }
  send(error_sink, "%s\n\n", rule("<<<").c_str());
  Pick_mem = 0;
}

/* ============================ allocation ============================ */

void m_alloc_set_free_hook(m_free_hook hook) { free_hook.store(hook); }

void* m_malloc(uint32_t size, int32_t tag) {
  if (size == 0)
    send(warning_sink, "Warning: %s(%d): Try to allocate 0 bytes %s\n", kSourceName, __LINE__,
         tag_name_for_warning(tag));
  void* block = heap_request(size, [&] { return std::malloc(size); });
  if (block == nullptr) {
    if (size != 0) send(error_sink, "ERROR:%s(%d): failed to allocate %d bytes\n", kSourceName, __LINE__, static_cast<int>(size));
    return nullptr;
  }
  charge(block, tag, size);
  return block;
}

void* m_calloc(uint32_t count, uint32_t size, int32_t tag) {
  uint32_t bytes = 0;
  if (!product_fits(count, size, bytes)) {
    // A request past 4 GB cannot be met by a 32-bit size: report it as the
    // failure it is instead of allocating the wrapped-around size.
    send(error_sink, "ERROR:%s(%d): failed to callocate %u x %u bytes\n", kSourceName, __LINE__, count, size);
    return nullptr;
  }
  if (bytes == 0)
    send(warning_sink, "Warning: %s(%d): Try to allocate 0 bytes %s\n", kSourceName, __LINE__,
         tag_name_for_warning(tag));
  void* block = heap_request(bytes, [&] { return std::calloc(count, size); });
  if (block == nullptr) {
    if (bytes != 0) send(error_sink, "ERROR:%s(%d): failed to callocate %d bytes\n", kSourceName, __LINE__, static_cast<int>(bytes));
    return nullptr;
  }
  charge(block, tag, bytes);
  return block;
}

void* m_realloc(void* block, uint32_t size, int32_t tag) {
  const bool tracked = tracking_on();
  std::unique_lock<std::mutex> guard(tracking_lock, std::defer_lock);
  if (tracked) guard.lock();
  uint32_t oldRequested = 0;
  if (tracked && block != nullptr) discharge_locked(block, nullptr, &oldRequested);
  if (size == 0)
    send(warning_sink, "Warning: %s(%d): Try to reallocate 0 bytes %s\n", kSourceName, __LINE__,
         tag_name_for_warning(tag));
  if (size == 0) {
    std::free(block);  // the C heap releases the block for a zero size
    return nullptr;
  }
  void* resized = heap_request(size, [&] { return std::realloc(block, size); });
  if (resized == nullptr) {
    send(error_sink, "ERROR:%s(%d): failed to reallocate %d bytes\n", kSourceName, __LINE__, static_cast<int>(size));
    // The old block is still the caller's: charge it again so that its later
    // release is not taken for a free of unregistered memory.
    if (tracked && block != nullptr) charge_locked(block, tag, oldRequested);
    return nullptr;
  }
  if (tracked) charge_locked(resized, tag, size);
  return resized;
}

char* m_strdup(const char* text, int32_t tag) {
  if (text == nullptr) return nullptr;
  const size_t length = std::strlen(text);
  if (length >= std::numeric_limits<uint32_t>::max()) return nullptr;
  auto* copy = static_cast<char*>(m_malloc(static_cast<uint32_t>(length + 1), tag));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

void m_free_block(void** block) {
  if (block == nullptr || *block == nullptr) return;
  int32_t owner = -1;
  uint32_t requested = 0;
  if (tracking_on()) {
    std::lock_guard<std::mutex> guard(tracking_lock);
    discharge_locked(*block, &owner, &requested);
  }
  // The hook runs outside the lock: what it logs may allocate.
  const m_free_hook hook = free_hook.load();
  if (hook != nullptr && owner >= 0) {
    // The table pads its names with blanks for the report's columns.
    const std::string name = mem_owner_names[owner].name;
    hook(name.substr(0, name.find_last_not_of(' ') + 1).c_str(), *block, requested);
  }
  std::free(*block);
  *block = nullptr;
}

int m_alloc_array_width(uint32_t count, void** pointer, uint32_t width, int32_t tag, int line) {
  if (count == 0) {
    *pointer = nullptr;
    return 1;
  }
  uint32_t bytes = 0;
  void* block =
      product_fits(count, width, bytes) ? heap_request(bytes, [&] { return std::calloc(count, width); }) : nullptr;
  if (block == nullptr) {
    send(error_sink, "\nERROR: Can not allocate memory %s (%d)\n", kSourceName, line);
    return 0;
  }
  charge(block, tag, bytes);
  *pointer = block;
  return 1;
}

/* ============================ reports ============================ */

void m_mem_status(const char* file, int line, const char* text) {
  if (!tracking_on()) return;
  std::lock_guard<std::mutex> guard(tracking_lock);
  if (MemWatcher != nullptr) MemWatcher->PrintStatus(file, line, text);
}

int m_alloc_fail_prompt(uint32_t size) {
  m_mem_status(kSourceName, __LINE__);
  char question[160];
  std::snprintf(question, sizeof question, "ERROR: Failed to allocate memory\nsize = %u\nDo you want to continue?", size);
  if (ok_cancel_prompt == nullptr || ok_cancel_prompt(question) != 1) return 0;
  malloc_trim(0);
  return 1;
}

const char* mem_owner_name(int32_t id) {
  const int32_t index = mem_owner_index(id);
  return index < 0 ? nullptr : mem_owner_names[index].name;
}

int32_t mem_owner_index(int32_t id) {
  for (int32_t i = 0; i < MEM_OWNER_COUNT; ++i)
    if (mem_owner_names[i].id == id) return i;
  return -1;
}
