// Marks a function exported by name from a deliverable shared library.
// Everything else is hidden, so private copies of one library keep their own
// module state.
#pragma once

#define QV_EXPORT extern "C" __attribute__((visibility("default")))
