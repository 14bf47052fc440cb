// The goals workbooks in `tevlor post` (see post_goals_lines.h).
#include "host/cli/post_goals_lines.h"

#include <utility>

#include "host/cli/tevlor_args.h"

namespace tevlor::post {

namespace {

std::string At(const SLine& line) { return "line \"" + line.text + "\": "; }

std::string Shown(const SWord& w) { return "\"" + (w.keyed ? w.key + "=" + w.text : w.text) + "\""; }

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

bool ParseMode(const std::string& text, int32_t* mode) {
  static const std::pair<const char*, int32_t> kModes[] = {
      {"cpu", 0}, {"iteration", 1}, {"time", 2}, {"travels", 3}};
  for (const auto& [name, value] : kModes)
    if (text == name) {
      *mode = value;
      return true;
    }
  return false;
}

}  // namespace

bool ParseGoalsAnswers(const SLine& line, SGoalsAnswers* out, std::string* reason) {
  SGoalsAnswers a;
  bool hasGoals = false;
  for (const SWord& w : line.args) {
    const std::string bad = At(line) + Shown(w) + ": ";
    if (!w.keyed) {
      *reason = bad + line.name + " takes KEY=VALUE words only";
      return false;
    }
    if (w.key == "name") {
      a.name = w.text;
    } else if (w.key == "goals") {
      hasGoals = true;
      a.allGoals = w.text == "all";
      if (!a.allGoals) a.goals = SplitList(w.text);
    } else if (w.key == "x") {
      if (!ParseMode(w.text, &a.mode)) {
        *reason = bad + "x is iteration, travels, time or cpu";
        return false;
      }
    } else if (w.key == "template") {
      a.templateName = w.text;
    } else if (w.key == "file") {
      a.file = w.text;
    } else {
      *reason = bad + line.name + " asks for nothing of that name";
      return false;
    }
  }
  for (const std::string& goal : a.goals)
    if (goal.empty()) {
      *reason = At(line) + "goals= lists an empty name";
      return false;
    }
  if (a.name.empty() || !hasGoals || a.file.empty()) {
    *reason = At(line) + line.name + " needs name=NAME, goals=all|NAME,... and file=FILE.xlsx";
    return false;
  }
  *out = std::move(a);
  return true;
}

bool ParseGoalsDataLine(const SLine& line, SGoalsDataArgs* out, std::string* reason) {
  SGoalsDataArgs a;
  std::vector<std::string> files;
  bool hasValues = false;
  for (const SWord& w : line.args) {
    if (!w.keyed) {
      files.push_back(w.text);
    } else if (w.key == "x") {
      a.xColumn = w.text;
    } else if (w.key == "values") {
      hasValues = true;
      a.values = SplitList(w.text);
    } else {
      *reason = At(line) + Shown(w) + ": GoalsData asks for nothing of that name";
      return false;
    }
  }
  bool emptyValue = false;
  for (const std::string& v : a.values) emptyValue = emptyValue || v.empty();
  if (files.size() != 2 || a.xColumn.empty() || !hasValues || emptyValue) {
    *reason = At(line) + "GoalsData takes FILE.txt x=COLUMN values=COLUMN,... OUT.xlsx";
    return false;
  }
  a.file = files[0];
  a.out = files[1];
  *out = std::move(a);
  return true;
}

}  // namespace tevlor::post
