// The animation line of `tevlor post` (see post_anim_lines.h).
#include "host/cli/post_anim_lines.h"

#include <cmath>
#include <filesystem>
#include <map>

#include "host/cli/tevlor_args.h"

namespace tevlor::post {

namespace {

constexpr const char* kUsage =
    "OnTransient name=NAME [duration=MS] [rate=FPS] [rotate=TURNS axis=x|y|z] [results=FILE,...] "
    "[plot=\"KIND:FEAT\" from=V to=V] [output=avi file=FILE | output=frames folder=FOLDER prefix=NAME] "
    "[compress=0|1]";

constexpr const char* kKeys[] = {"name", "duration", "rate",   "rotate", "axis",   "results",  "plot",
                                 "from", "to",       "output", "file",   "folder", "prefix",   "compress"};

std::string At(const SLine& line) { return "line \"" + line.text + "\": "; }
std::string Quote(const std::string& text) { return "\"" + text + "\""; }

bool KnownKey(const std::string& key) {
  for (const char* k : kKeys)
    if (key == k) return true;
  return false;
}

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
  if (allowed || words.count(key) == 0) return true;
  *reason = At(line) + key + "= goes only with " + needs;
  return false;
}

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

bool ReadRotation(const std::map<std::string, std::string>& words, STransientArgs* args, const SLine& line,
                  std::string* reason) {
  const auto rotate = words.find("rotate");
  if (!OnlyWith(words, "axis", rotate != words.end(), "rotate=", line, reason)) return false;
  if (rotate == words.end()) return true;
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
  args->axis = name[0] - 'x';
  return true;
}

bool ReadResults(const std::map<std::string, std::string>& words, const std::string& folder, STransientArgs* args,
                 const SLine& line, std::string* reason) {
  const auto it = words.find("results");
  if (it == words.end()) return true;
  const std::string& list = it->second;
  for (size_t at = 0;;) {
    const size_t comma = list.find(',', at);
    const std::string file = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    if (file.empty()) {
      *reason = At(line) + "results= takes results files separated by commas, not " + Quote(list);
      return false;
    }
    args->results.push_back(Absolute(folder, file));
    if (comma == std::string::npos) return true;
    at = comma + 1;
  }
}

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
  const size_t colon = plot->second.find(':');
  const std::string kind = plot->second.substr(0, colon);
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
  args->hasPlot = true;
  return true;
}

bool ReadOutput(const std::map<std::string, std::string>& words, const std::string& folder, STransientArgs* args,
                const SLine& line, std::string* reason) {
  const auto output = words.find("output");
  const std::string kind = output == words.end() ? std::string() : output->second;
  if (output != words.end() && kind != "avi" && kind != "frames") {
    *reason = At(line) + "output= takes avi or frames, not " + Quote(kind);
    return false;
  }
  if (!OnlyWith(words, "file", kind == "avi", "output=avi", line, reason) ||
      !OnlyWith(words, "folder", kind == "frames", "output=frames", line, reason) ||
      !OnlyWith(words, "prefix", kind == "frames", "output=frames", line, reason))
    return false;
  auto value = [&](const char* key) {
    const auto it = words.find(key);
    return it == words.end() ? std::string() : it->second;
  };
  if (kind == "avi") {
    if (value("file").empty()) {
      *reason = At(line) + "output=avi needs file=FILE";
      return false;
    }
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
  if (!ReadRotation(words, &args, line, reason) || !ReadResults(words, folder, &args, line, reason) ||
      !ReadPlot(words, &args, line, reason) || !ReadOutput(words, folder, &args, line, reason))
    return false;
  *out = std::move(args);
  return true;
}

}  // namespace tevlor::post
