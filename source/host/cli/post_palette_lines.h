// The display palette sheet in `tevlor post`:
//
//   OnPalette [page=N]
//     the command opens the display palette sheet of the current view
//     (or brings the open one forward), then page N (0 to 7) of it is
//     activated, created on its first activation.
//
// A page outside 0..7 or another word is bad usage (exit 2); a sheet that
// did not open, or a page it refused, exits 1.
#pragma once

#include <cstdint>
#include <string>

#include "host/cli/post_script.h"

namespace tevlor::post {

// The page the line asks for (0 without page=); false with the reason.
bool ParsePaletteLine(const SLine& line, int32_t* page, std::string* reason);

// Activates page `page` of the open sheet: kExitDone, or kExitFailed with
// the reason.
int ShowPalettePage(int32_t page, std::string* reason);

}  // namespace tevlor::post
