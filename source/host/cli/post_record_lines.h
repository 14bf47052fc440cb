// The animation lines of `tevlor post`:
//
//   Record FEAT   the animation FEAT (a key or a display name) recorded to
//                 its output (numbered BMP frames or an AVI file)
//   Play FEAT     the animation played in the active view, nothing written
//   Stop          the document's animation stopped
//
// Record and Play return when the run ends: the host's clock is moved on
// one timer period at a time and the views are drawn whenever the player
// asked the host for a redraw. A run that loops (Play with Loop set) is
// left playing after one pass; Stop ends it. `out` gives the frames of
// the pass and, for Record, the output written.
//
// Bad usage exits 2; an animation that refuses to start (its checks, the
// output's place) or a recording that wrote nothing exits 1.
#pragma once

#include <functional>
#include <string>

#include "host/cli/post_json.h"
#include "host/cli/post_script.h"

struct IUnknown;

namespace tevlor::post {

struct SRecordHost {
  // The animation feature of that key, one reference; null when none.
  std::function<IUnknown*(const std::string& word)> findAnimation;
  // Any animation feature of the active document, one reference (Stop).
  std::function<IUnknown*()> anyAnimation;
  // One timer period on the host's clock, then the redraws asked for.
  std::function<void()> tick;
};

// Runs a Record, Play or Stop line; the exit code (0, 1 or 2).
int RunRecordLine(const SRecordHost& host, const SLine& line, SLineReport* report, std::string* reason);

}  // namespace tevlor::post
