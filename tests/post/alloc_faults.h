// Allocation failures on demand for the post tests: the test program's
// operator new and delete (alloc_faults.cpp, on the C heap) count the
// allocations of the thread that armed them and fail one of them, so that
// a test can make "the k-th allocation from here" fail and check what the
// code under test leaves behind.
#pragma once

namespace allocfault {

// The allocation after `skip` more of this thread fails: operator new
// throws std::bad_alloc, the nothrow forms return null. Disarms itself
// once it has failed; a negative `skip` disarms.
void FailAfter(long skip);
// True when the armed failure happened since the last FailAfter.
bool Hit();

// While one is alive, this thread's allocations neither count nor fail
// (for test code that records what the code under test calls).
class Pause {
 public:
  Pause();
  ~Pause();
  Pause(const Pause&) = delete;
  Pause& operator=(const Pause&) = delete;

 private:
  long saved_;
};

}  // namespace allocfault
