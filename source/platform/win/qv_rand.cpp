// The 15-bit random helper; see qv_rand.h.
#include "platform/win/qv_rand.h"

#include <chrono>
#include <mutex>
#include <random>

#include <unistd.h>

namespace {

std::mutex rand_lock;

std::minstd_rand& generator() {
  static std::minstd_rand engine(static_cast<uint32_t>(
      std::chrono::steady_clock::now().time_since_epoch().count() ^ (uint64_t(getpid()) << 16)));
  return engine;
}

}  // namespace

int qv_rand() {
  std::lock_guard<std::mutex> hold(rand_lock);
  // The draw is below 2^31 - 1; the shift drops its low eight bits and the mask keeps the next
  // fifteen, giving 0..32767. A draw of 256 yields 1.
  return static_cast<int>((generator()() >> 8) & QV_RAND_MAX);
}

void qv_srand(uint32_t seed) {
  std::lock_guard<std::mutex> hold(rand_lock);
  generator().seed(seed == 0 ? 1 : seed);
}
