// The animation line of `tevlor post` (see post_anim_lines.h).
#include "host/cli/post_anim_lines.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

#include "host/cad/animation_control_server.h"
#include "host/cli/tevlor_args.h"
#include "platform/com/bstr.h"
#include "platform/win/paths.h"
#include "platform/win/wtext.h"
#include "postapi/IAnimKeyGenerator.h"
#include "postapi/IAnimation.h"

namespace tevlor::post {

namespace {

// Turns the words of one animation line into settings and applies them to the animation that the
// editor opens. ParseTransientLine checks the words and fills an STransientArgs; RunTransientLine
// then registers a callback with the host, runs the command and reads back the outcome. The
// callback leads to BuildTransientAnimation, whose order matters: it notes the plot rows, lets the
// key generator lay the new span, puts the rows back, and then sets results keys, the moving plot
// and the output. Parsing and building steps alike stop at the first refusal and pass its text up
// through `reason`.
constexpr const char* kUsage =
    "OnTransient name=NAME [duration=MS] [rate=FPS] [rotate=TURNS axis=x|y|z] [results=FILE,...] "
    "[plot=\"KIND:FEAT\" from=V to=V] [output=avi file=FILE | output=frames folder=FOLDER prefix=NAME] "
    "[compress=0|1]";

// WordsByKey refuses a key that is not in this list before the readers below see it, so a new word
// needs an entry here as well as in kUsage.
constexpr const char* kKeys[] = {"name", "duration", "rate",   "rotate", "axis",   "results",  "plot",
                                 "from", "to",       "output", "file",   "folder", "prefix",   "compress"};

std::string At(const SLine& line) { return "line \"" + line.text + "\": "; }
std::string Quote(const std::string& text) { return "\"" + text + "\""; }

bool KnownKey(const std::string& key) {
  for (const char* k : kKeys)
    if (key == k) return true;
  return false;
}

// Leaves an absolute path where it is and puts a relative one under `folder`. The clean-up works
// on the text alone, so the file need not exist yet: "out/../a.avi" ends up as a.avi directly in
// the folder.
std::string Absolute(const std::string& folder, const std::string& path) {
  std::filesystem::path p(path);
  return p.is_absolute() ? p.lexically_normal().string() : (std::filesystem::path(folder) / p).lexically_normal().string();
}

// The line's words by key, each key once; false with the reason.
bool WordsByKey(const SLine& line, std::map<std::string, std::string>* words, std::string* reason) {
  for (const SWord& w : line.args) {
    if (!w.keyed || !KnownKey(w.key)) {
      *reason = At(line) + "the line's form is " + kUsage + ", not " + Quote(w.keyed ? w.key + "=" + w.text : w.text);
      return false;
    }
    // emplace keeps the first value and reports false in `second` when the key is already there,
    // which is how a repeated word is caught.
    if (!words->emplace(w.key, w.text).second) {
      *reason = At(line) + w.key + "= is given twice";
      return false;
    }
  }
  return true;
}

// Refuses `key` given without the word that it belongs to.
bool OnlyWith(const std::map<std::string, std::string>& words, const char* key, bool allowed, const char* needs,
              const SLine& line, std::string* reason) {
  // A word that is absent passes whatever `allowed` says, so callers can test each dependent word
  // without first looking whether it was given.
  if (allowed || words.count(key) == 0) return true;
  *reason = At(line) + key + "= goes only with " + needs;
  return false;
}

// Reads an optional whole number. When the word is absent `*out` keeps the default it came with,
// so a line without duration= stays at 10000. The limits passed in must fit an int32_t, because
// the value is parsed in 64 bits and narrowed after the range check.
bool ReadWholeWord(const std::map<std::string, std::string>& words, const char* key, int64_t lowest,
                   int64_t highest, const char* what, int32_t* out, const SLine& line, std::string* reason) {
  const auto it = words.find(key);
  if (it == words.end()) return true;
  int64_t value = 0;
  if (!ParseWhole(it->second, lowest, highest, &value)) {
    *reason = At(line) + key + "= takes " + what + ", not " + Quote(it->second);
    return false;
  }
  *out = static_cast<int32_t>(value);
  return true;
}

// Takes rotate= and axis= as a pair: axis= alone is refused by OnlyWith, and rotate= alone fails
// below because the missing axis reads as an empty name. With neither word, `rotate` stays false
// and Generate sets no rotation.
bool ReadRotation(const std::map<std::string, std::string>& words, STransientArgs* args, const SLine& line,
                  std::string* reason) {
  const auto rotate = words.find("rotate");
  if (!OnlyWith(words, "axis", rotate != words.end(), "rotate=", line, reason)) return false;
  if (rotate == words.end()) return true;
  // The negated comparison also refuses a NaN, which a plain `turns < 1.0` would let through.
  if (!ParseNumber(rotate->second, &args->turns) || !(args->turns >= 1.0)) {
    *reason = At(line) + "rotate= takes a number of turns of at least 1, not " + Quote(rotate->second);
    return false;
  }
  const auto axis = words.find("axis");
  const std::string name = axis == words.end() ? std::string() : axis->second;
  if (name != "x" && name != "y" && name != "z") {
    *reason = At(line) + "rotate= needs axis=x, y or z" + (name.empty() ? std::string() : ", not " + Quote(name));
    return false;
  }
  args->rotate = true;
  // The name is known to be one of three single letters here, so the subtraction gives 0 for x, 1
  // for y and 2 for z.
  args->axis = name[0] - 'x';
  return true;
}

// Splits the list at its commas and keeps the order of the files, since AddResultsKeys lays them
// over the span in that order.
bool ReadResults(const std::map<std::string, std::string>& words, const std::string& folder, STransientArgs* args,
                 const SLine& line, std::string* reason) {
  const auto it = words.find("results");
  if (it == words.end()) return true;
  const std::string& list = it->second;
  for (size_t at = 0;;) {
    const size_t comma = list.find(',', at);
    const std::string file = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    // Refuses an empty list, a doubled comma and a trailing one. For "a," the second pass starts
    // at the end of the text, where substr gives an empty string.
    if (file.empty()) {
      *reason = At(line) + "results= takes results files separated by commas, not " + Quote(list);
      return false;
    }
    args->results.push_back(Absolute(folder, file));
    if (comma == std::string::npos) return true;
    at = comma + 1;
  }
}

// Keep these kinds in step with SetPlotValue, which answers S_OK for a kind it has no branch for,
// and with the list in ReadPlot's message.
bool AnimatedPlotKind(int32_t kind) {
  return kind == 0 || kind == 1 || kind == 4 || kind == 7 || kind == 9 || kind == 10 || kind == 13;
}

bool ReadPlot(const std::map<std::string, std::string>& words, STransientArgs* args, const SLine& line,
              std::string* reason) {
  const auto plot = words.find("plot");
  const bool has = plot != words.end();
  if (!OnlyWith(words, "from", has, "plot=", line, reason) || !OnlyWith(words, "to", has, "plot=", line, reason))
    return false;
  if (!has) return true;
  // The split is at the first colon, so a feature name may hold colons itself: "0:A:B" gives the
  // kind "0" and the feature "A:B".
  const size_t colon = plot->second.find(':');
  const std::string kind = plot->second.substr(0, colon);
  // The order of the tests counts. The npos test comes first because npos + 1 wraps to 0 and would
  // pass the size test, and FindFeatureKind has to fill plotKind before AnimatedPlotKind reads it.
  if (colon == std::string::npos || colon + 1 >= plot->second.size() || !FindFeatureKind(kind, &args->plotKind) ||
      !AnimatedPlotKind(args->plotKind)) {
    *reason = At(line) + "plot= takes \"KIND:FEAT\" with KIND a plot an animation moves (0, 1, 4, 7, 9, 10 or "
              "13), not " + Quote(plot->second);
    return false;
  }
  args->plotFeature = plot->second.substr(colon + 1);
  const auto from = words.find("from"), to = words.find("to");
  if (from == words.end() || to == words.end() || !ParseNumber(from->second, &args->from) ||
      !ParseNumber(to->second, &args->to)) {
    *reason = At(line) + "plot= needs from=V and to=V, two numbers";
    return false;
  }
  // Set only once kind, feature and both values have been read, so code that finds hasPlot true
  // can use all four.
  args->hasPlot = true;
  return true;
}

bool ReadOutput(const std::map<std::string, std::string>& words, const std::string& folder, STransientArgs* args,
                const SLine& line, std::string* reason) {
  const auto output = words.find("output");
  // Without output= the kind is empty, and the checks below then refuse file=, folder= and
  // prefix=. An output= with no text is refused as well, since it is neither avi nor frames.
  const std::string kind = output == words.end() ? std::string() : output->second;
  if (output != words.end() && kind != "avi" && kind != "frames") {
    *reason = At(line) + "output= takes avi or frames, not " + Quote(kind);
    return false;
  }
  if (!OnlyWith(words, "file", kind == "avi", "output=avi", line, reason) ||
      !OnlyWith(words, "folder", kind == "frames", "output=frames", line, reason) ||
      !OnlyWith(words, "prefix", kind == "frames", "output=frames", line, reason))
    return false;
  // Gives an empty string both for a missing word and for one without text, so one empty() test
  // covers the two cases.
  auto value = [&](const char* key) {
    const auto it = words.find(key);
    return it == words.end() ? std::string() : it->second;
  };
  if (kind == "avi") {
    if (value("file").empty()) {
      *reason = At(line) + "output=avi needs file=FILE";
      return false;
    }
    // SetOutput passes this number on to PutOutputKind and also uses it to choose which settings
    // follow.
    args->output = 2;
    args->file = Absolute(folder, value("file"));
  } else if (kind == "frames") {
    if (value("folder").empty() || value("prefix").empty()) {
      *reason = At(line) + "output=frames needs folder=FOLDER and prefix=NAME";
      return false;
    }
    args->output = 0;
    args->folder = Absolute(folder, value("folder"));
    args->prefix = value("prefix");
  }
  return true;
}

}  // namespace

// Works on a local STransientArgs and moves it to `*out` at the very end, so a refused line leaves
// the caller's settings untouched even if some words had already been read.
bool ParseTransientLine(const SLine& line, const std::string& folder, STransientArgs* out, std::string* reason) {
  std::map<std::string, std::string> words;
  if (!WordsByKey(line, &words, reason)) return false;
  STransientArgs args;
  const auto name = words.find("name");
  if (name == words.end() || name->second.empty()) {
    *reason = At(line) + "the line's form is " + kUsage + " (name= is needed)";
    return false;
  }
  args.name = name->second;
  if (!ReadWholeWord(words, "duration", 1, INT32_MAX, "a time in ms above 0", &args.duration, line, reason) ||
      !ReadWholeWord(words, "rate", 1, 2000, "frames per second from 1 to 2000", &args.rate, line, reason) ||
      !ReadWholeWord(words, "compress", 0, 1, "0 or 1", &args.compress, line, reason))
    return false;
  // The readers run in this order and the first refusal wins, so a line with several mistakes is
  // reported for one of them at a time.
  if (!ReadRotation(words, &args, line, reason) || !ReadResults(words, folder, &args, line, reason) ||
      !ReadPlot(words, &args, line, reason) || !ReadOutput(words, folder, &args, line, reason))
    return false;
  *out = std::move(args);
  return true;
}

}  // namespace tevlor::post

// ---- the editor's work on the animation ----
namespace tevlor::post {

namespace {

using qv::ComPtr;

// Writes the code as eight hex digits, so E_NOINTERFACE reads 0x80004002. That is ten characters
// and the terminator, within the buffer's 16.
std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

// The keys of a row in time order.
std::vector<ComPtr<IAnimControlPoint>> KeysOf(IPostItemCollection* row) {
  std::vector<ComPtr<IAnimControlPoint>> keys;
  int32_t count = 0;
  if (row == nullptr || FAILED(row->GetCount(&count))) return keys;
  // The collection counts from 1, so the loop includes `count` itself.
  for (int32_t i = 1; i <= count; ++i) {
    VARIANT index, item;
    VariantInit(&index);
    VariantInit(&item);
    index.vt = VT_I4;
    index.lVal = i;
    // An item handed out as VT_DISPATCH can be read through punkVal too: both pointers share the
    // variant's union, and IDispatch derives from IUnknown.
    if (SUCCEEDED(row->GetItem(index, &item)) && (item.vt == VT_UNKNOWN || item.vt == VT_DISPATCH) &&
        item.punkVal != nullptr)
      keys.push_back(ComPtr<IUnknown>::share(item.punkVal).as<IAnimControlPoint>());
    // Drops the variant's own reference in every pass, whether or not a key was kept from it.
    VariantClear(&item);
  }
  return keys;
}

// Finds the key at exactly `time` ms, with no tolerance, so a caller must ask for the same whole
// number it added the key with. Null entries in the list are passed over, and the result is null
// when no key matches.
ComPtr<IAnimControlPoint> KeyAt(const std::vector<ComPtr<IAnimControlPoint>>& keys, LONG time) {
  for (const ComPtr<IAnimControlPoint>& key : keys) {
    LONG t = -1;
    if (key && SUCCEEDED(key->GetTime(&t)) && t == time) return key;
  }
  return {};
}

qv::Bstr Text(const std::string& utf8) { return qv::Bstr(qv::from_utf8(utf8)); }

// Sets up the animation's own key generator and lets it write the keys. Every setting has to be
// made before Apply, which does the work.
bool Generate(IAnimation* animation, const STransientArgs& args, std::string* reason) {
  ComPtr<IUnknown> made;
  animation->KeyGenerator(made.out());
  ComPtr<IAnimKeyGenerator> generator = made.as<IAnimKeyGenerator>();
  if (!generator) {
    *reason = "the animation hands out no key generator";
    return false;
  }
  generator->SetReplace(VARIANT_TRUE);
  generator->SetDuration(args.duration);
  if (args.rotate) {
    generator->SetRotate(VARIANT_TRUE);
    generator->SetAxis(args.axis);
    generator->SetTurns(args.turns);
  }
  const HRESULT hr = generator->Apply(animation);
  // Only S_OK counts here; another success code is treated as a refusal, unlike the FAILED tests
  // in the steps that follow.
  if (hr == S_OK) return true;
  *reason = "the key generator answered " + Hex(hr);
  return false;
}

// The files spread evenly over the span: the span becomes a results span
// and each file starts at its share; the last one also closes the span.
bool AddResultsKeys(IAnimation* animation, const STransientArgs& args, std::string* reason) {
  ComPtr<IPostItemCollection> roots;
  animation->GetRootKeys(roots.out());
  // The key at time 0 stands for the span, so Generate must have run before this. Its segment mode
  // is changed before the first results key is added.
  ComPtr<IAnimRootCP> first = KeyAt(KeysOf(roots.get()), 0).as<IAnimRootCP>();
  if (!first || FAILED(first->PutSegmentMode(1))) {
    *reason = "the animation's span cannot take results files";
    return false;
  }
  // Held in 64 bits so that duration times the index below cannot overflow.
  const int64_t n = static_cast<int64_t>(args.results.size());
  // Runs to n inclusive: n files make n + 1 keys, the extra one at the end of the span.
  for (int64_t i = 0; i <= n; ++i) {
    // Adding n / 2 before the division rounds to the nearest ms. With 10000 ms and 3 files the
    // keys fall at 0, 3333, 6667 and 10000, so the last one lands exactly on the duration.
    const LONG t = static_cast<LONG>((args.duration * i + n / 2) / n);
    VARIANT_BOOL newSpan = VARIANT_FALSE;
    animation->AddResultsKey(t, &newSpan);
    ComPtr<IPostItemCollection> row;
    animation->GetResultsKeys(row.out());
    // Looking the key up again by its time also tells whether the add worked, since its result is
    // not read.
    ComPtr<IAnimResultsCP> key = KeyAt(KeysOf(row.get()), t).as<IAnimResultsCP>();
    const std::string& file = args.results[static_cast<size_t>(i < n ? i : n - 1)];
    if (!key || FAILED(key->PutResultsFile(qv::Bstr(qv::to_stored_path(file)).get()))) {
      *reason = "the animation took no results key at " + std::to_string(t) + " ms";
      return false;
    }
  }
  return true;
}

// A plot row as the document seeded it: shown and animated or not.
struct SRowState {
  std::wstring name;
  VARIANT_BOOL visible = VARIANT_TRUE;
  VARIANT_BOOL animated = VARIANT_FALSE;
};

// Reads the state from the first key of each row, so this must run before Generate replaces the
// keys. A plot whose row has no usable first key gets no entry, and RestoreRows then adds nothing
// for it.
std::vector<SRowState> SnapshotRows(IAnimation* animation, const std::vector<std::wstring>& plots) {
  std::vector<SRowState> rows;
  for (const std::wstring& plot : plots) {
    qv::Bstr name(plot);
    ComPtr<IPostItemCollection> row;
    animation->GetPlotKeys(name.get(), row.out());
    const std::vector<ComPtr<IAnimControlPoint>> keys = KeysOf(row.get());
    ComPtr<IAnimPlotCP> first = keys.empty() ? ComPtr<IAnimPlotCP>() : keys.front().as<IAnimPlotCP>();
    if (!first) continue;
    SRowState state{plot};
    first->GetVisible(&state.visible);
    first->GetAnimated(&state.animated);
    rows.push_back(state);
  }
  return rows;
}

// The rows again over the new span, as they were.
void RestoreRows(IAnimation* animation, const std::vector<SRowState>& rows, LONG duration) {
  for (const SRowState& state : rows) {
    qv::Bstr name(state.name);
    // One key at each end of the new span, since the times of the old keys are not kept.
    for (LONG t : {LONG{0}, duration}) {
      VARIANT_BOOL newSpan = VARIANT_FALSE;
      animation->AddPlotKey(t, name.get(), &newSpan);
    }
    ComPtr<IPostItemCollection> row;
    animation->GetPlotKeys(name.get(), row.out());
    // The state goes on every plot key in the row, not just on the two added above.
    for (const ComPtr<IAnimControlPoint>& key : KeysOf(row.get()))
      if (ComPtr<IAnimPlotCP> plot = key.as<IAnimPlotCP>()) {
        plot->PutVisible(state.visible);
        plot->PutAnimated(state.animated);
      }
  }
}

// The plot's value at one end of the span.
HRESULT SetPlotValue(IAnimControlPoint* key, int32_t kind, double value, bool start) {
  // Position is set on both end keys, the lower bound only on the first. AnimatePlot adds the
  // upper bound to that first key afterwards.
  if (kind == 0 || kind == 9) {
    // Playback moves the plane from the first key's lower bound to its
    // upper bound; the positions show the ends.
    ComPtr<IAnimSectionPlotCP> section = ComPtr<IAnimControlPoint>::share(key).as<IAnimSectionPlotCP>();
    if (!section) return E_NOINTERFACE;
    HRESULT hr = section->PutPosition(value);
    if (SUCCEEDED(hr) && start) hr = section->PutLowerBound(value);
    return hr;
  }
  // These kinds need no start or end distinction: each key simply holds its own value.
  if (kind == 4 || kind == 13) {
    ComPtr<IAnimFlowTrajCP> trajectory = ComPtr<IAnimControlPoint>::share(key).as<IAnimFlowTrajCP>();
    return trajectory ? trajectory->PutValue(value) : E_NOINTERFACE;
  }
  // The first key takes the sweep's start and the last its end; AnimatePlot then gives the first
  // key the end as well.
  if (kind == 7) {
    ComPtr<IAnimIsosurfaceCP> iso = ComPtr<IAnimControlPoint>::share(key).as<IAnimIsosurfaceCP>();
    return iso ? (start ? iso->PutSweepStart(value) : iso->PutSweepEnd(value)) : E_NOINTERFACE;
  }
  return S_OK;  // surface plots and the mesh are only shown
}

// Moves one plot over the whole span with a key at each end. For a section with from=0 and to=5,
// the first key gets position 0 and bounds 0 to 5, and the last key gets position 5.
bool AnimatePlot(IAnimation* animation, const STransientArgs& args, const std::wstring& plot, std::string* reason) {
  qv::Bstr name(plot);
  for (LONG t : {0, args.duration}) {
    VARIANT_BOOL newSpan = VARIANT_FALSE;
    animation->AddPlotKey(t, name.get(), &newSpan);
  }
  ComPtr<IPostItemCollection> row;
  animation->GetPlotKeys(name.get(), row.out());
  const std::vector<ComPtr<IAnimControlPoint>> keys = KeysOf(row.get());
  // Fetched by time and not by place in the row, which may hold other keys besides these two.
  const ComPtr<IAnimControlPoint> ends[2] = {KeyAt(keys, 0), KeyAt(keys, args.duration)};
  for (int end = 0; end < 2; ++end) {
    ComPtr<IAnimPlotCP> key = ends[end].as<IAnimPlotCP>();
    const double value = end == 0 ? args.from : args.to;
    // Showing and animating are forced on, which overrides what RestoreRows may have put on the
    // same row. A null key, or one that is no plot key, ends the step before a value is set.
    if (!key || FAILED(key->PutVisible(VARIANT_TRUE)) || FAILED(key->PutAnimated(VARIANT_TRUE)) ||
        FAILED(SetPlotValue(ends[end].get(), args.plotKind, value, end == 0))) {
      *reason = "the animation took no keys for the plot \"" + args.plotFeature + "\"";
      return false;
    }
  }
  // The first key carries the whole move of a section and of the
  // isosurfaces: its upper bound and sweep end are the span's end value.
  if (args.plotKind == 0 || args.plotKind == 9) {
    ComPtr<IAnimSectionPlotCP> section = ends[0].as<IAnimSectionPlotCP>();
    if (!section || FAILED(section->PutUpperBound(args.to))) {
      *reason = "the plot \"" + args.plotFeature + "\" takes no range";
      return false;
    }
  }
  if (args.plotKind == 7) {
    ComPtr<IAnimIsosurfaceCP> iso = ends[0].as<IAnimIsosurfaceCP>();
    if (iso) iso->PutSweepEnd(args.to);
  }
  return true;
}

// Each step runs only if the ones before it succeeded, so `hr` holds the first failure when the
// reason is written. Settings the line did not give are at -1 and are left as the animation has
// them.
bool SetOutput(IAnimation* animation, const STransientArgs& args, std::string* reason) {
  HRESULT hr = S_OK;
  if (args.output >= 0) hr = animation->PutOutputKind(args.output);
  if (SUCCEEDED(hr) && args.output == 2) hr = animation->PutAviFile(qv::Bstr(qv::to_stored_path(args.file)).get());
  // The folder goes through to_stored_path like the other paths, while the prefix is a plain name
  // and is only converted to a BSTR.
  if (SUCCEEDED(hr) && args.output == 0) {
    hr = animation->PutFramesFolder(qv::Bstr(qv::to_stored_path(args.folder)).get());
    if (SUCCEEDED(hr)) hr = animation->PutFrameName(Text(args.prefix).get());
  }
  if (SUCCEEDED(hr) && args.compress >= 0) hr = animation->PutCompressAvi(args.compress != 0 ? VARIANT_TRUE : VARIANT_FALSE);
  if (SUCCEEDED(hr)) return true;
  *reason = "the animation refused its output settings (" + Hex(hr) + ")";
  return false;
}

}  // namespace

bool BuildTransientAnimation(IUnknown* object, const STransientArgs& args, const AnimationFeatureKeyFn& featureKey,
                             const std::vector<std::wstring>& plots, std::string* reason) {
  ComPtr<IAnimation> animation = ComPtr<IUnknown>::share(object).as<IAnimation>();
  if (!animation) {
    *reason = "the editor's object is no animation";
    return false;
  }
  animation->PutName(Text(args.name).get());
  if (args.rate > 0 && FAILED(animation->PutFrameRate(args.rate))) {
    *reason = "the animation refused the frame rate " + std::to_string(args.rate);
    return false;
  }
  // The span replaces the new animation's keys; the rows the document
  // gave the plots it shows come back over the new span.
  const std::vector<SRowState> rows = SnapshotRows(animation.get(), plots);
  if (!Generate(animation.get(), args, reason)) return false;
  RestoreRows(animation.get(), rows, args.duration);
  // Needs the span made by Generate, as the results keys are placed between 0 and its duration.
  if (!args.results.empty() && !AddResultsKeys(animation.get(), args, reason)) return false;
  // Comes after RestoreRows so that the line's own plot ends up shown and animated even if its old
  // row was hidden or still.
  if (args.hasPlot) {
    const std::wstring plot = TransientPlotKey(args, featureKey);
    if (plot.empty()) {
      *reason = "the document has no plot \"" + args.plotFeature + "\" of kind " + std::to_string(args.plotKind);
      return false;
    }
    if (!AnimatePlot(animation.get(), args, plot, reason)) return false;
  }
  return SetOutput(animation.get(), args, reason);
}

}  // namespace tevlor::post

namespace tevlor::post {

// For kinds 7 and 10 the line's feature name plays no part in the result; for the other kinds the
// caller's lookup decides and may give an empty string.
std::wstring TransientPlotKey(const STransientArgs& args, const AnimationFeatureKeyFn& featureKey) {
  if (!args.hasPlot) return {};
  // The view's isosurfaces and mesh have one identifier each.
  if (args.plotKind == 7) return L"Isosurfaces";
  if (args.plotKind == 10) return L"Mesh";
  return featureKey(args.plotKind, args.plotFeature);
}

int RunTransientLine(void (*command)(), const SLine& line, const std::string& folder,
                     const AnimationFeatureKeyFn& featureKey, const std::vector<std::wstring>& plots,
                     SLineReport* report, std::string* reason) {
  STransientArgs args;
  if (!ParseTransientLine(line, folder, &args, reason)) return kExitUsage;
  const std::string at = "line \"" + line.text + "\": ";
  // Tested before the command runs, so an unknown plot counts as bad usage and no editor is opened
  // for it.
  if (args.hasPlot && TransientPlotKey(args, featureKey).empty()) {
    *reason = at + "the document has no plot \"" + args.plotFeature + "\" of kind " + std::to_string(args.plotKind);
    return kExitUsage;
  }
  // The callback holds references to this call's locals and parameters, so it may only run while
  // command() is running, not after this function has returned.
  qv::host::set_animation_editor_answers({[&](IUnknown* animation, std::string* why) {
    return BuildTransientAnimation(animation, args, featureKey, plots, why);
  }});
  command();
  // Read straight after the command returns, so the editor must have opened, taken its answers and
  // finished within that call.
  const qv::host::SAnimationEditorOutcome outcome = qv::host::take_animation_editor_outcome();
  if (!outcome.bound) {
    *reason = at + "OnTransient opened no animation editor (one is open already, or there is no view)";
    return kExitFailed;
  }
  // Filled in before the commit test, so the report names the feature even when the animation is
  // refused.
  report->out["feature"] = outcome.feature;
  report->out["key"] = outcome.identifier;
  report->out["committed"] = outcome.committed;
  if (!outcome.committed) {
    *reason = at + "the editor did not commit the animation: " + outcome.reason;
    return kExitFailed;
  }
  report->result = static_cast<int32_t>(outcome.result);
  if (outcome.result != S_OK) {
    *reason = at + "the document did not take the animation (" + Hex(outcome.result) + ")";
    return kExitFailed;
  }
  return kExitDone;
}

}  // namespace tevlor::post
