// The animation line of `tevlor post`:
//   OnTransient name=NAME [duration=MS] [rate=FPS] [rotate=TURNS axis=x|y|z]
//               [results=FILE,...] [plot="KIND:FEAT" from=V to=V]
//               [output=avi file=FILE | output=frames folder=FOLDER prefix=NAME]
//               [compress=0|1]
// The command opens the animation editor on a new animation; the line's
// words are the editor's answers: the animation's name, one span of MS
// (10000 when not given) made by the key generator, its frame rate, a
// rotation of the view about a model axis (TURNS at least 1), results
// files spread evenly over the span, one plot moved from V to V (a cut
// plot's or 3D profile's position, a trajectory's value, an isosurface's
// sweep), and where recording writes. FILE, FOLDER and the results files
// are made absolute against the project folder, where the animation keeps
// its outputs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/cli/post_json.h"
#include "host/cli/post_script.h"
#include "platform/com/unknwn.h"

namespace tevlor::post {

struct STransientArgs {
  std::string name;
  int32_t duration = 10000;  // ms, above 0
  int32_t rate = 0;          // frames per second 1 to 2000; 0: the animation's own
  bool rotate = false;
  double turns = 1.0;        // at least 1
  int32_t axis = 1;          // 0 x, 1 y, 2 z
  std::vector<std::string> results;  // absolute
  bool hasPlot = false;
  int32_t plotKind = -1;     // 0 cut plot, 1 surface plot, 4 flow trajectories, 7, 9, 10, 13
  std::string plotFeature;   // a key or a display name
  double from = 0.0, to = 0.0;
  int32_t output = -1;       // -1 not given, 2 avi, 0 frames
  std::string file;          // absolute (output=avi)
  std::string folder;        // absolute (output=frames)
  std::string prefix;
  int32_t compress = -1;     // -1 not given, else 0 or 1
};

// Reads the line's words; `folder` is the project folder. False with the
// reason (naming the line and the word): every refusal is bad usage.
bool ParseTransientLine(const SLine& line, const std::string& folder, STransientArgs* out, std::string* reason);

// The identifier of the feature of `kind` that a word names; empty for none.
using AnimationFeatureKeyFn = std::function<std::wstring(int32_t kind, const std::string& word)>;

// The editor's work on `animation` (its IAnimation): name, frame rate, the
// generated span (the rows the animation has for any of `plots`, the
// document's plot identifiers, come back over it as they were), results
// keys, the plot's keys and the output. False with the reason when the
// animation refuses a step.
bool BuildTransientAnimation(IUnknown* animation, const STransientArgs& args, const AnimationFeatureKeyFn& featureKey,
                             const std::vector<std::wstring>& plots, std::string* reason);

// The identifier of the line's plot ("Isosurfaces" and "Mesh" for kinds 7
// and 10); empty when there is none.
std::wstring TransientPlotKey(const STransientArgs& args, const AnimationFeatureKeyFn& featureKey);

// Runs the line: `command` (the OnTransient export) opens the animation
// editor, which takes the line's answers and commits the animation.
// kExitDone; kExitUsage for bad words or an unknown plot; kExitFailed when
// no editor took the answers, the animation refused a step or the
// document did not take it (the reason says which).
int RunTransientLine(void (*command)(), const SLine& line, const std::string& folder,
                     const AnimationFeatureKeyFn& featureKey, const std::vector<std::wstring>& plots,
                     SLineReport* report, std::string* reason);

}  // namespace tevlor::post
