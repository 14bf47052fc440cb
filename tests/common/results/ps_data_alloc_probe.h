// The largest single operator new request of the test program since the
// last reset (ps_data_alloc_probe.cpp replaces the program's operator new).
#pragma once

#include <cstddef>

namespace allocprobe {

void reset_largest();
std::size_t largest();

}  // namespace allocprobe
