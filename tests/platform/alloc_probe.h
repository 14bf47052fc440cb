// Records the largest single allocation made through operator new while a
// probe is alive, so that tests can prove a reader sized nothing from a
// count it had not checked. The test program replaces the global
// operator new and delete (alloc_probe.cpp) to see every request.
#pragma once

#include <cstddef>

namespace qvtest {

class AllocProbe {
 public:
  AllocProbe();
  ~AllocProbe();
  AllocProbe(const AllocProbe&) = delete;
  AllocProbe& operator=(const AllocProbe&) = delete;
  size_t largest() const;
};

}  // namespace qvtest
