// The script lines of `tevlor post` (see post_script.h).
#include "host/cli/post_script.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>

#include "host/cli/tevlor_args.h"

namespace tevlor::post {

namespace {

struct SKeyword {
  const char* name;
  ELineKind kind;
};

// ParseLine searches here before it asks for exports, so a name added here hides an export spelled
// the same, in any case. A new kind also needs its branch or case in ParseKeywordLine, where an
// unlisted kind is accepted with any number of plain words.
const SKeyword kKeywords[] = {
    {"Expect", ELineKind::kExpect}, {"Doc", ELineKind::kDoc},     {"Config", ELineKind::kConfig},
    {"Open", ELineKind::kOpen},     {"Close", ELineKind::kClose}, {"Select", ELineKind::kSelect},
    // results of the active post document
    {"Load", ELineKind::kLoad},     {"Unload", ELineKind::kUnload}, {"Info", ELineKind::kInfo},
    // the stored post document
    {"Feature", ELineKind::kFeature}, {"Save", ELineKind::kSave}, {"Reopen", ELineKind::kReopen},
    // body tessellation
    {"Tess", ELineKind::kTess}, {"TessBody", ELineKind::kTessBody}, {"TessFaces", ELineKind::kTessFaces},
    {"Edges", ELineKind::kEdges},
    // plane sections
    {"CutTess", ELineKind::kCutTess},
    // the host views' pictures
    {"View", ELineKind::kView}, {"Pick", ELineKind::kPick}, {"Repaint", ELineKind::kRepaint},
    {"Mesh", ELineKind::kMesh}, {"Mouse", ELineKind::kMouse},
    // visualization objects
    {"Vobj", ELineKind::kVobj},
    // plots drawn
    {"Plot", ELineKind::kPlot},
    // the feature tree
    {"Menu", ELineKind::kMenu}, {"Run", ELineKind::kRun}, {"Tree", ELineKind::kTree},
    // construction aids, highlighting and the frame
    {"Marker", ELineKind::kMarker}, {"Preview", ELineKind::kPreview}, {"MeshLines", ELineKind::kMeshLines},
    {"Highlight", ELineKind::kHighlight}, {"Frame", ELineKind::kFrame},
    // a feature written to a file (checked when it runs: post_export_lines.h)
    {"Export", ELineKind::kExportLine},
    // the goals data workbook
    {"GoalsData", ELineKind::kGoalsData},
    // the particle studies' injections (checked when they run: post_particle_lines.h)
    {"Injection", ELineKind::kInjection}, {"InjectionExport", ELineKind::kInjectionExport},
    // the task lines (post_task_lines.h)
    {"Clipboard", ELineKind::kClipboard}, {"Values", ELineKind::kValues}, {"Table", ELineKind::kTable},
    // the mesh cell tables (checked when it runs: post_cell_lines.h)
    {"CellTable", ELineKind::kCellTable},
    // the animation runs (post_record_lines.h)
    {"Record", ELineKind::kRecord}, {"Play", ELineKind::kPlay}, {"Stop", ELineKind::kStop},
    // batch results processing (checked when it runs: post_batch_lines.h)
    {"Batch", ELineKind::kBatch},
    // the active dialog or sheet (checked when it runs: post_ui_lines.h)
    {"Ui", ELineKind::kUi},
};

bool SameIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  // The cast to unsigned char matters: tolower is undefined for negative char values, which the
  // bytes of UTF-8 text can be.
  for (; i < a.size() && b[i] != '\0'; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  // Both texts must end together, so "Exp" does not match "Expect".
  return i == a.size() && b[i] == '\0';
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string InLine(const std::string& line) { return "line " + Quoted(line) + ": "; }

// A KEY=VALUE word: KEY starts with a letter and holds letters, digits,
// '_' and '.', then '='.
bool SplitKey(const std::string& word, std::string* key, std::string* value) {
  // The first '=' divides the word, so file=a=b has the key file and the value a=b. Words such as
  // =x or 1a=2 are not keyed, and then the outputs stay untouched.
  const size_t eq = word.find('=');
  if (eq == std::string::npos || eq == 0 || !std::isalpha(static_cast<unsigned char>(word[0]))) return false;
  for (size_t i = 0; i < eq; ++i) {
    const unsigned char c = static_cast<unsigned char>(word[i]);
    // Any other character makes the whole word plain: C:\a=b keeps its text because of the colon
    // and the backslash.
    if (!std::isalnum(c) && c != '_' && c != '.') return false;
  }
  *key = word.substr(0, eq);
  *value = word.substr(eq + 1);
  return true;
}

// Reads one word from `at`: bare characters up to a blank, a quoted run
// as a whole word, or KEY= followed by a quoted value.
bool ReadWord(const std::string& line, size_t* at, SWord* word, std::string* reason) {
  // `raw` collects the word without its quotes. `at` moves on only when the word was read to its
  // end.
  std::string raw;
  const size_t start = *at;
  size_t i = start;
  while (i < line.size() && !IsBlank(line[i])) {
    if (line[i] != '"') {
      raw += line[i++];
      continue;
    }
    // There is no escape for a quote, so the next one closes the run and a quoted text cannot hold
    // the character itself.
    const size_t close = line.find('"', i + 1);
    if (close == std::string::npos) {
      *reason = InLine(line) + "a quote opened at column " + std::to_string(i + 1) + " is not closed";
      return false;
    }
    // A quote opens a word or the value after KEY=, nowhere else.
    std::string key, value;
    // For name="My plot" raw is name= here, a key with an empty value, which passes. In a=b="c"
    // SplitKey finds the value b= and the quote is refused, as it is in ab"c".
    if (!raw.empty() && !(raw.back() == '=' && SplitKey(raw, &key, &value) && value.empty())) {
      *reason = InLine(line) + "a quote inside the word " + Quoted(raw) + "; quote the whole word or the value";
      return false;
    }
    raw.append(line, i + 1, close - i - 1);
    i = close + 1;
    // With a blank or the line's end required here, the loop stops after a quoted run, so a word
    // holds at most one.
    if (i < line.size() && !IsBlank(line[i])) {
      *reason = InLine(line) + "a blank must follow the quoted " + Quoted(raw);
      return false;
    }
  }
  *at = i;
  // A word wholly in quotes is text, whatever it holds.
  word->keyed = line[start] != '"' && SplitKey(raw, &word->key, &word->text);
  // SplitKey has filled the key and text of a keyed word. A quoted "a=b" opens with the quote and
  // so stays one plain text.
  if (!word->keyed) word->text = raw;
  return true;
}

// Counts keyed and plain words alike. `what` completes the message, as in: Open takes a project
// folder, not 2 words.
bool NeedArgs(const SLine& line, const std::string& keyword, size_t count, const char* what, std::string* reason) {
  if (line.args.size() == count) return true;
  *reason = InLine(line.text) + keyword + " takes " + what + ", not " +
            std::to_string(line.args.size()) + (line.args.size() == 1 ? " word" : " words");
  return false;
}

bool NoKeyedArgs(const SLine& line, std::string* reason) {
  // Doc and Feature words pass, since a method may take KEY=VALUE arguments and ParseFeatureLine
  // makes its own checks.
  for (const SWord& w : line.args)
    if (w.keyed && line.kind != ELineKind::kExport && line.kind != ELineKind::kDoc &&
        line.kind != ELineKind::kFeature) {
      *reason = InLine(line.text) + "unexpected " + Quoted(w.key + "=" + w.text);
      return false;
    }
  return true;
}

bool ParseExpect(SLine* line, const std::string& keyword, std::string* reason) {
  if (!NeedArgs(*line, keyword, 2, "an export or \"result\" and a whole number", reason)) return false;
  const std::string& what = line->args[0].text;
  if (SameIgnoringCase(what, "result")) {
    line->expectWhat = EExpectWhat::kResult;
  } else {
    line->expectWhat = EExpectWhat::kExport;
    // The export's name is kept as written and not looked up here, so Expect with an unknown name
    // still parses.
    line->name = what;
  }
  if (!ParseWhole(line->args[1].text, INT64_MIN, INT64_MAX, &line->expected)) {
    *reason = InLine(line->text) + "Expect takes a whole number, not " + Quoted(line->args[1].text);
    return false;
  }
  return true;
}

// --- the stored post document ---
const char* const kFeatureKindNames[16] = {
    "cutplot", "surfplot", "surfparams", "volumeparams", "flowtraj", "xyplot", "pointparams", "isosurface",
    "particlestudy", "profile3d", "mesh", "walltref", "goals", "particlestudyitem", "report", "transient",
};

// Only the last word of `Feature add` may be keyed, and only as name=.
bool ParseFeatureAdd(const SLine& line, std::string* reason) {
  // `plain` leaves out a closing KEY=VALUE: cutplot C1 name=Inlet has three words and plain is 2.
  // A keyed word further forward is counted as plain and then refused by the count or by the test
  // on the first two words.
  const size_t plain = !line.args.empty() && line.args.back().keyed ? line.args.size() - 1 : line.args.size();
  if (plain != 2 || (plain < line.args.size() && line.args.back().key != "name")) {
    *reason = InLine(line.text) + "Feature add takes a kind, a key and optionally name=TEXT";
    return false;
  }
  int32_t kind = 0;
  if (line.args[0].keyed || line.args[1].keyed || !FindFeatureKind(line.args[0].text, &kind)) {
    *reason = InLine(line.text) + Quoted(line.args[0].text) + " is no feature kind (0 to 15 or a name such as cutplot)";
    return false;
  }
  return true;
}

// `Feature call FEAT METHOD [ARG ...]`: the arguments are the method's,
// so a KEY=VALUE word is one argument with its text whole.
bool ParseFeatureCall(SLine& line, std::string* reason) {
  if (line.args.size() < 2 || line.args[0].keyed || line.args[1].keyed) {
    *reason = InLine(line.text) + "Feature call takes a feature's key, a method name and the method's arguments";
    return false;
  }
  // The first two words are plain by now, so this touches the method's arguments. SplitKey had cut
  // them at the '='; a="b c" becomes the one text a=b c, its quotes gone.
  for (SWord& w : line.args)
    if (w.keyed) {
      w.text = w.key + "=" + w.text;
      w.key.clear();
      w.keyed = false;
    }
  return true;
}

// --- feature commands: `Feature show|hide|clear|copy|delete|edit KIND
// FEAT` and `Feature showall|hideall|clearall|deleteall KIND` ---
const char* const kFeatureCommands[] = {"show", "hide", "clear", "copy", "delete", "edit",
                                        // the particle studies' and the animations' commands
                                        "run", "activate", "animate"};
const char* const kKindCommands[] = {"showall", "hideall", "clearall", "deleteall"};
// Part of the messages, and a second list of the actions: an action added to the arrays or to
// ParseFeatureLine must be named here too.
const char* const kFeatureActions =
    "add, dup, remove, list, call, dump, show, hide, clear, copy, delete, edit, run, activate, animate, showall, "
    "hideall, clearall or deleteall";

// The array's length comes from its type, so the lists can grow without a count to update. The
// comparison is exact; ParseFeatureLine has put the action in lower case.
template <size_t N>
bool OneOf(const std::string& word, const char* const (&names)[N]) {
  for (const char* name : names)
    if (word == name) return true;
  return false;
}

// The kind first, then the feature for the commands on one feature.
bool ParseFeatureCommand(const SLine& line, bool oneFeature, std::string* reason) {
  const std::string keyword = "Feature " + line.name;
  if (!NeedArgs(line, keyword, oneFeature ? 2 : 1, oneFeature ? "a kind and a feature" : "a kind", reason))
    return false;
  int32_t kind = 0;
  if (!FindFeatureKind(line.args[0].text, &kind)) {
    *reason = InLine(line.text) + Quoted(line.args[0].text) + " is no feature kind (0 to 15 or a name such as cutplot)";
    return false;
  }
  return true;
}

// Moves the action from the words to line->name in lower case, so that what remains starts with
// the kind or the feature's key and the helpers can count from args[0].
bool ParseFeatureLine(SLine* line, std::string* reason) {
  if (line->args.empty() || line->args.front().keyed) {
    *reason = InLine(line->text) + "Feature takes " + kFeatureActions;
    return false;
  }
  std::string action = line->args.front().text;
  for (char& c : action) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  line->name = action;
  line->args.erase(line->args.begin());
  // add and call come before the loop below because they allow KEY=VALUE words, which the loop
  // refuses for the other actions.
  if (action == "add") return ParseFeatureAdd(*line, reason);
  if (action == "call") return ParseFeatureCall(*line, reason);
  for (const SWord& w : line->args)
    if (w.keyed) {
      *reason = InLine(line->text) + "unexpected " + Quoted(w.key + "=" + w.text);
      return false;
    }
  if (action == "dup" || action == "remove") return NeedArgs(*line, "Feature " + action, 1, "a feature's key", reason);
  if (action == "list") return NeedArgs(*line, "Feature list", 0, "no words", reason);
  if (action == "dump") return NeedArgs(*line, "Feature dump", 1, "a feature's key", reason);
  if (OneOf(action, kFeatureCommands)) return ParseFeatureCommand(*line, true, reason);
  if (OneOf(action, kKindCommands)) return ParseFeatureCommand(*line, false, reason);
  *reason = InLine(line->text) + "Feature takes " + kFeatureActions + ", not " + Quoted(action);
  return false;
}

// TessBody BODY N: N a whole number from 1.
bool ParseTessBody(const SLine& line, const std::string& keyword, std::string* reason) {
  if (!NeedArgs(line, keyword, 2, "a body's name and a triangle count", reason)) return false;
  const std::string& n = line.args[1].text;
  // At most nine digits, so stol cannot overflow even a 32-bit long (999999999 fits). Signs are no
  // digits, so +5 is refused; 0012 passes as 12.
  const bool digits = !n.empty() && n.size() < 10 && std::all_of(n.begin(), n.end(), [](unsigned char c) {
    return std::isdigit(c) != 0;
  });
  // `digits` is tested first, because stol throws on text that is no number.
  if (digits && std::stol(n) >= 1) return true;
  *reason = InLine(line.text) + keyword + " takes a triangle count from 1, not " + Quoted(n);
  return false;
}

// --- the host selection: Select TEXT, Select face at=X,Y,Z, Select edge
// at=X,Y,Z, Select plane NAME, Select body NAME, Select component NAME; the
// form goes to `name` ("" for a name alone) ---
bool ParseSelect(SLine* line, const std::string& keyword, std::string* reason) {
  static const char* const kForms[] = {"face", "edge", "plane", "body", "component"};
  // Two words with a plain first one may be a form; otherwise `form` is empty and matches nothing.
  // Select face with no second word is therefore the single text "face", and a form in capitals is
  // not recognised.
  const std::string form = line->args.size() == 2 && !line->args[0].keyed ? line->args[0].text : std::string();
  if (std::find(std::begin(kForms), std::end(kForms), form) == std::end(kForms)) {
    if (!NoKeyedArgs(*line, reason)) return false;
    line->name.clear();
    return NeedArgs(*line, keyword, 1, "one text (in quotes when it holds blanks)", reason);
  }
  const SWord& what = line->args[1];
  if (form == "face" || form == "edge") {
    // The point is parsed to test it and then dropped; both words stay in args for the run.
    std::array<double, 3> point{};
    if (!what.keyed || what.key != "at" || !tevlor::ParsePoint(what.text, &point)) {
      *reason = InLine(line->text) + keyword + " " + form + " takes at=X,Y,Z";
      return false;
    }
  } else if (what.keyed) {
    *reason = InLine(line->text) + keyword + " " + form + " takes a name";
    return false;
  }
  line->name = form;
  return true;
}

// --- plots drawn ---
std::string Lower(std::string word) {
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word;
}

// "AXIS:V" with x, y or z and a finite V.
bool ParseAxisValue(const std::string& text, int* axis, double* value) {
  // y:0.5 gives axis 1 and value 0.5. At least three characters are needed, so that something
  // follows the colon.
  if (text.size() < 3 || text[1] != ':') return false;
  const char name = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  if (name < 'x' || name > 'z' || !ParseNumber(text.substr(2), value)) return false;
  *axis = name - 'x';
  return true;
}

// One form of the Plot line. The kind is the feature kind's number: 0, 1 and 9 are cutplot,
// surfplot and profile3d in kFeatureKindNames.
struct SForm {
  const char* name;
  int32_t kind;
  const char* usage;
};

constexpr SForm kForms[] = {
    {"cut", 0, "Plot cut KEY plane=AXIS:V param=NAME [isolines] [vectors] [mesh] [levels=N]"},
    {"surface", 1, "Plot surface KEY face=X,Y,Z param=NAME"},
    {"profile", 9, "Plot profile KEY plane=AXIS:V param=NAME"},
};

// One word after the key; false when the form takes no such word.
bool ReadWord(const SWord& word, SPlotArgs* args, bool* hasPlace, bool* hasParam) {
  // args->kind must be set before the first word is read, as it decides which words are allowed. A
  // word given twice is refused, whichever it is.
  const bool cut = args->kind == 0, surface = args->kind == 1;
  if (!word.keyed) {
    const std::string mode = Lower(word.text);
    bool* flag = mode == "isolines" ? &args->isolines : mode == "vectors" ? &args->vectors
                 : mode == "mesh"   ? &args->mesh     : nullptr;
    // The mode words belong to a cut plot. The flag doubles as the mark that the word was seen,
    // which works because a mode can be switched on but not off.
    if (!cut || flag == nullptr || *flag) return false;
    return *flag = true;
  }
  if (word.key == "param" && !*hasParam && !word.text.empty()) {
    args->param = word.text;
    return *hasParam = true;
  }
  // The assignment is also the answer: a plane that does not parse leaves hasPlace false and fails
  // the word.
  if (word.key == "plane" && !surface && !*hasPlace) return *hasPlace = ParseAxisValue(word.text, &args->axis, &args->offset);
  if (word.key == "face" && surface && !*hasPlace) return *hasPlace = ParsePoint(word.text, &args->face);
  // Zero levels stands for not given, and since the least accepted value is 2 it cannot be
  // mistaken for an answer.
  if (word.key == "levels" && cut && args->levels == 0) {
    int64_t levels = 0;
    if (!ParseWhole(word.text, 2, 1000, &levels)) return false;
    args->levels = static_cast<int32_t>(levels);
    return true;
  }
  return false;
}

// Checks the words and, for kinds such as Doc, Feature and Expect, sets line->name. Where a parser
// fills a struct, it is run for its verdict and the struct is dropped; RunPlotLine, for one,
// parses its line again.
bool ParseKeywordLine(SLine* line, const std::string& keyword, std::string* reason) {
  // The branches down to NoKeyedArgs belong to kinds that allow KEY=VALUE words or judge them on
  // their own, so they must come first.
  if (line->kind == ELineKind::kCutTess) {
    SCutTessArgs args;
    return ParseCutTess(*line, &args, reason);
  }
  if (line->kind == ELineKind::kSelect) return ParseSelect(line, keyword, reason);
  if (line->kind == ELineKind::kVobj) {
    SVobjArgs args;
    return ParseVobj(*line, &args, reason);
  }
  if (line->kind == ELineKind::kPlot) {
    SPlotArgs args;
    return ParsePlotLine(*line, &args, reason);
  }
  if (line->kind == ELineKind::kMenu || line->kind == ELineKind::kRun) {
    SMenuArgs args;
    return ParseMenuLine(*line, &args, reason);
  }
  if (IsMarkerLine(line->kind)) return ParseMarkerLine(*line, reason);
  if (line->kind == ELineKind::kExportLine) return true;
  // --- the particle studies' injections ---
  if (line->kind == ELineKind::kInjection || line->kind == ELineKind::kInjectionExport) return true;
  if (line->kind == ELineKind::kCellTable) return true;
  if (line->kind == ELineKind::kUi) return true;
  if (line->kind == ELineKind::kGoalsData) {
    SGoalsDataArgs args;
    return ParseGoalsDataLine(*line, &args, reason);
  }
  // From here on KEY=VALUE words are an error, with Doc and Feature as the exceptions NoKeyedArgs
  // makes.
  if (!NoKeyedArgs(*line, reason)) return false;
  // --- the task lines ---
  if (line->kind == ELineKind::kClipboard) return NeedArgs(*line, keyword, 1, "a text", reason);
  if (line->kind == ELineKind::kValues) return NeedArgs(*line, keyword, 2, "a feature kind and a feature", reason);
  if (line->kind == ELineKind::kTable)
    return NeedArgs(*line, keyword, 3, "a feature kind, a feature and a workbook file", reason);
  // There is no default: kinds settled above have an empty case, and a kind missing here would
  // fall through to the closing return and be accepted.
  switch (line->kind) {
    case ELineKind::kExpect: return ParseExpect(line, keyword, reason);
    case ELineKind::kDoc:
      if (line->args.empty()) {
        *reason = InLine(line->text) + keyword + " takes a method of the post document";
        return false;
      }
      // The method's name leaves the words, so args holds just its arguments.
      line->name = line->args.front().text;
      line->args.erase(line->args.begin());
      return true;
    case ELineKind::kConfig: return NeedArgs(*line, keyword, 1, "a configuration's name", reason);
    case ELineKind::kOpen: return NeedArgs(*line, keyword, 1, "a project folder", reason);
    case ELineKind::kClose: return NeedArgs(*line, keyword, 0, "no words", reason);
    case ELineKind::kSelect: break;
    case ELineKind::kLoad:
      // No word or one is fine. With more, NeedArgs is sure to fail and serves to write the
      // message.
      if (line->args.size() <= 1) return true;
      return NeedArgs(*line, keyword, 1, "latest, goals or a results file", reason);
    case ELineKind::kUnload: return NeedArgs(*line, keyword, 0, "no words", reason);
    case ELineKind::kInfo: return NeedArgs(*line, keyword, 1, "a results file", reason);
    case ELineKind::kExport: break;
    // the stored post document
    case ELineKind::kFeature: return ParseFeatureLine(line, reason);
    case ELineKind::kSave: return NeedArgs(*line, keyword, 0, "no words", reason);
    case ELineKind::kReopen: return NeedArgs(*line, keyword, 0, "no words", reason);
    // body tessellation
    case ELineKind::kTess: return NeedArgs(*line, keyword, 1, "a body's name or all", reason);
    case ELineKind::kTessBody: return ParseTessBody(*line, keyword, reason);
    case ELineKind::kTessFaces: return NeedArgs(*line, keyword, 1, "a body's name", reason);
    case ELineKind::kEdges: return NeedArgs(*line, keyword, 1, "a body's name", reason);
    case ELineKind::kCutTess: break;
    // the host views' pictures
    case ELineKind::kView:
      return NeedArgs(*line, keyword, 2, "orient NAME, size WxH, zoom F or model hidden|shaded", reason);
    case ELineKind::kPick: return NeedArgs(*line, keyword, 2, "the pixel X Y", reason);
    case ELineKind::kRepaint: return NeedArgs(*line, keyword, 0, "no words", reason);
    case ELineKind::kMesh:
      // Mesh takes one word or two, so the single word is accepted before NeedArgs asks for
      // exactly two.
      if (line->args.size() == 1) return true;
      return NeedArgs(*line, keyword, 2, "a switch 1 to 5 and, to clear it, off", reason);
    case ELineKind::kMouse: return NeedArgs(*line, keyword, 3, "down, move, up or wheel and the pixel X Y", reason);
    case ELineKind::kVobj: break;
    case ELineKind::kPlot: break;
    // the feature tree
    case ELineKind::kMenu: case ELineKind::kRun: break;
    case ELineKind::kTree: return NeedArgs(*line, keyword, 0, "no words", reason);
    // construction aids, highlighting and the frame (parsed above)
    case ELineKind::kMarker: case ELineKind::kPreview: case ELineKind::kMeshLines: case ELineKind::kHighlight:
    case ELineKind::kFrame:
      break;
    case ELineKind::kExportLine: break;
    case ELineKind::kGoalsData: break;
    // the particle studies' injections (parsed above)
    case ELineKind::kInjection: case ELineKind::kInjectionExport: break;
    case ELineKind::kClipboard: case ELineKind::kValues: case ELineKind::kTable: break;
    case ELineKind::kCellTable: break;
    // the animation runs
    case ELineKind::kRecord: case ELineKind::kPlay: return NeedArgs(*line, keyword, 1, "an animation", reason);
    case ELineKind::kStop: return NeedArgs(*line, keyword, 0, "no words", reason);
    case ELineKind::kBatch: return true;
    case ELineKind::kUi: break;
  }
  return true;
}

}  // namespace

// Splits from left to right; ReadWord leaves `at` behind the word it read, so the loop advances
// even over an empty "". A blank line succeeds with no words, and on failure the words already
// read stay in the list.
bool SplitWords(const std::string& line, std::vector<SWord>* words, std::string* reason) {
  words->clear();
  size_t at = 0;
  for (;;) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at >= line.size()) return true;
    SWord word;
    if (!ReadWord(line, &at, &word, reason)) return false;
    words->push_back(std::move(word));
  }
}

bool FindKeyword(const std::string& word, ELineKind* kind) {
  for (const SKeyword& k : kKeywords)
    if (SameIgnoringCase(word, k.name)) {
      *kind = k.kind;
      return true;
    }
  return false;
}

// Works on a local line and hands it over at the end, so a bad line leaves `out` untouched. A
// keyword wins over an export, and a KEY=VALUE word can be neither. An export's own words are
// taken as they are; ParseEditorAnswers judges those of the exports that open a plot editor.
bool ParseLine(const std::string& text, const std::function<bool(const std::string&)>& isExport, SLine* out,
               std::string* reason) {
  SLine line;
  line.text = text;
  std::vector<SWord> words;
  if (!SplitWords(text, &words, reason)) return false;
  if (words.empty()) {
    *reason = InLine(text) + "no keyword or export";
    return false;
  }
  const SWord first = words.front();
  line.args.assign(words.begin() + 1, words.end());
  if (!first.keyed && FindKeyword(first.text, &line.kind)) {
    if (!ParseKeywordLine(&line, first.text, reason)) return false;
  } else if (!first.keyed && isExport(first.text)) {
    line.kind = ELineKind::kExport;
    line.name = first.text;
  } else {
    // SplitKey took the word apart; it is put together again so that the message shows it whole.
    const std::string word = first.keyed ? first.key + "=" + first.text : first.text;
    *reason = InLine(text) + "unknown keyword or export " + Quoted(word);
    return false;
  }
  *out = std::move(line);
  return true;
}

// --- the stored post document ---
bool FindFeatureKind(const std::string& word, int32_t* kind) {
  // A number from 0 to 15 is tried first, then the names, so 9 and profile3d give the same kind.
  // Names must match in case: CutPlot is not found. `kind` is written on success and left alone
  // otherwise.
  int64_t number = 0;
  if (ParseWhole(word, 0, 15, &number)) {
    *kind = static_cast<int32_t>(number);
    return true;
  }
  // The 16 here, the 15 above and the test in FeatureKindName must follow the length of
  // kFeatureKindNames.
  for (int32_t k = 0; k < 16; ++k)
    if (word == kFeatureKindNames[k]) {
      *kind = k;
      return true;
    }
  return false;
}

// The way back from a number to its name; a number out of range gives an empty text, never null.
const char* FeatureKindName(int32_t kind) { return kind >= 0 && kind < 16 ? kFeatureKindNames[kind] : ""; }

// --- plane sections ---
bool ParseCutTess(const SLine& line, SCutTessArgs* out, std::string* reason) {
  SCutTessArgs args;
  bool hasPlane = false;
  for (const SWord& word : line.args) {
    // ParsePlane is given the whole AXIS=V, but SplitKey has split z=0.5 at the '=', so the word
    // is joined again.
    const std::string text = word.keyed ? word.key + "=" + word.text : word.text;
    if (word.keyed && !hasPlane && ParsePlane(text, &args.axis, &args.value)) {
      hasPlane = true;
    } else if (word.keyed && word.key == "box" && !args.hasBox && ParseBox(word.text, args.box)) {
      args.hasBox = true;
    } else {
      *reason = InLine(line.text) + "CutTess takes AXIS=V (x, y or z) and box=XMIN,XMAX,YMIN,YMAX,ZMIN,ZMAX, not " +
                Quoted(text);
      return false;
    }
  }
  if (!hasPlane) {
    *reason = InLine(line.text) + "CutTess takes a plane AXIS=V (x, y or z)";
    return false;
  }
  *out = args;
  return true;
}

// --- visualization objects ---
bool ParseVobj(const SLine& line, SVobjArgs* out, std::string* reason) {
  const std::string usage = "Vobj takes a kind 0 to 31, a name, and at=X,Y,Z, dir=X,Y,Z, scale=S, hide, show or delete";
  SVobjArgs args;
  int64_t kind = 0;
  // The word count is tested first, because the tests after it index args[0] and args[1].
  if (line.args.size() < 2 || line.args[0].keyed || line.args[1].keyed ||
      !ParseWhole(line.args[0].text, 0, 31, &kind)) {
    *reason = InLine(line.text) + usage;
    return false;
  }
  args.kind = static_cast<int32_t>(kind);
  args.name = line.args[1].text;
  bool hasAction = false;
  // The options may come in any order but once each: a repeated word finds its flag already set,
  // is not taken and gets the usage message.
  for (size_t i = 2; i < line.args.size(); ++i) {
    const SWord& w = line.args[i];
    std::array<double, 3> p{};
    bool taken = false;
    if (w.keyed && w.key == "at" && !args.hasAt && tevlor::ParsePoint(w.text, &p)) {
      std::copy(p.begin(), p.end(), args.at);
      taken = args.hasAt = true;
    } else if (w.keyed && w.key == "dir" && !args.hasDir && tevlor::ParsePoint(w.text, &p)) {
      std::copy(p.begin(), p.end(), args.dir);
      taken = args.hasDir = true;
    } else if (w.keyed && w.key == "scale" && !args.hasScale && tevlor::ParseNumber(w.text, &args.scale)) {
      taken = args.hasScale = true;
    } else if (!w.keyed && !hasAction && (w.text == "hide" || w.text == "show" || w.text == "delete")) {
      args.action = w.text;
      taken = hasAction = true;
    }
    if (!taken) {
      *reason = InLine(line.text) + usage + ", not " + Quoted(w.keyed ? w.key + "=" + w.text : w.text);
      return false;
    }
  }
  // Asked after the loop, so dir= may stand before at= on the line.
  if (args.hasDir && !args.hasAt) {
    *reason = InLine(line.text) + "Vobj dir= needs at=";
    return false;
  }
  *out = args;
  return true;
}

bool ParsePlotLine(const SLine& line, SPlotArgs* out, std::string* reason) {
  const std::string at = "line " + Quoted(line.text) + ": ";
  const SForm* form = nullptr;
  // The form is matched without regard to case, so Plot CUT works; the form found fixes the kind
  // and the usage text of later messages.
  if (!line.args.empty() && !line.args[0].keyed)
    for (const SForm& f : kForms)
      if (Lower(line.args[0].text) == f.name) form = &f;
  if (form == nullptr) {
    *reason = at + "Plot takes cut, surface or profile";
    return false;
  }
  SPlotArgs args;
  args.kind = form->kind;
  bool hasPlace = false, hasParam = false;
  // `good` carries the verdict through the loop, which ends at the first word refused. Plot cut C1
  // plane=y:0 param=Pressure levels=20 gives kind 0, key C1, axis 1, offset 0 and 20 levels.
  bool good = line.args.size() >= 2 && !line.args[1].keyed && !line.args[1].text.empty();
  if (good) args.key = line.args[1].text;
  for (size_t i = 2; good && i < line.args.size(); ++i) good = ReadWord(line.args[i], &args, &hasPlace, &hasParam);
  if (!good || !hasPlace || !hasParam) {
    *reason = at + "the line's form is " + form->usage + " (AXIS x, y or z, N from 2 to 1000)";
    return false;
  }
  *out = args;
  return true;
}

// --- the answers of an export line to the editor its command opens ---
namespace {

struct SEditorForm {
  const char* exportName;
  int32_t kind;
  const char* usage;
};

constexpr SEditorForm kEditorForms[] = {
    {"OnCutPlot", 0, "OnCutPlot plane=AXIS:V param=NAME [contours=0|1] [vectors=0|1]"},
    {"OnSurfPlotNew", 1, "OnSurfPlotNew face=X,Y,Z param=NAME"},
    {"On3DProfile", 9, "On3DProfile plane=AXIS:V param=NAME"},
};

const SEditorForm* EditorFormOf(const std::string& exportName) {
  // Compared exactly, unlike the keywords: oncutplot finds no form.
  for (const SEditorForm& f : kEditorForms)
    if (exportName == f.exportName) return &f;
  return nullptr;
}

bool ReadSwitch(const std::string& text, bool* on) {
  int64_t value = 0;
  if (!ParseWhole(text, 0, 1, &value)) return false;
  *on = value != 0;
  return true;
}

// One answer; false when the form takes no such word (or takes it once).
bool ReadAnswer(const SWord& word, SPlotArgs* args, bool* hasPlace, bool* hasParam, bool seen[2]) {
  // Words here are KEY=VALUE without exception, so vectors=1 replaces the bare vectors of a Plot
  // line.
  if (!word.keyed) return false;
  const bool surface = args->kind == 1, cut = args->kind == 0;
  if (word.key == "param" && !*hasParam && !word.text.empty()) {
    args->param = word.text;
    return *hasParam = true;
  }
  if (word.key == "plane" && !surface && !*hasPlace) return *hasPlace = ParseAxisValue(word.text, &args->axis, &args->offset);
  if (word.key == "face" && surface && !*hasPlace) return *hasPlace = ParsePoint(word.text, &args->face);
  // seen[0] stands for contours and seen[1] for vectors. The value cannot mark the word as given,
  // as it does for the modes in ReadWord, because contours=0 is an answer too.
  if (word.key == "contours" && cut && !seen[0]) return seen[0] = ReadSwitch(word.text, &args->contours);
  if (word.key == "vectors" && cut && !seen[1]) return seen[1] = ReadSwitch(word.text, &args->vectors);
  return false;
}

}  // namespace

bool EditorKindOfExport(const std::string& exportName, int32_t* kind) {
  const SEditorForm* form = EditorFormOf(exportName);
  if (form != nullptr) *kind = form->kind;
  return form != nullptr;
}

// Expects line.name to be the export's name, as ParseLine stores it. args.key is not filled, since
// FillEditorPlot gets the feature itself from its caller.
bool ParseEditorAnswers(const SLine& line, SPlotArgs* out, std::string* reason) {
  const SEditorForm* form = EditorFormOf(line.name);
  if (form == nullptr) {
    *reason = InLine(line.text) + line.name + " opens no editor that takes answers";
    return false;
  }
  SPlotArgs args;
  args.kind = form->kind;
  bool hasPlace = false, hasParam = false, seen[2] = {false, false};
  for (const SWord& w : line.args) {
    if (ReadAnswer(w, &args, &hasPlace, &hasParam, seen)) continue;
    *reason = InLine(line.text) + "the line's form is " + form->usage + ", not " +
              Quoted(w.keyed ? w.key + "=" + w.text : w.text);
    return false;
  }
  if (!hasPlace || !hasParam) {
    *reason = InLine(line.text) + "the line's form is " + form->usage + " (AXIS x, y or z)";
    return false;
  }
  *out = args;
  return true;
}

// --- the feature tree ---
bool ParseMenuLine(const SLine& line, SMenuArgs* out, std::string* reason) {
  const bool run = line.kind == ELineKind::kRun;
  const std::string usage = run ? "Run takes a command id, a feature kind and optionally a feature"
                                : "Menu takes a feature kind and optionally a feature";
  // Run has the command id in front, so its kind is word 1 and its feature word 2; for Menu they
  // are words 0 and 1. The counts below follow: two or three words for Run, one or two for Menu.
  const size_t first = run ? 1 : 0;  // the kind's word
  for (const SWord& w : line.args)
    if (w.keyed) {
      *reason = InLine(line.text) + usage + ", not " + Quoted(w.key + "=" + w.text);
      return false;
    }
  if (line.args.size() < first + 1 || line.args.size() > first + 2) {
    *reason = InLine(line.text) + usage;
    return false;
  }
  SMenuArgs args;
  int64_t command = 0;
  // The range is that of int32, so the cast below loses nothing. Menu skips the parse and keeps
  // command 0.
  if (run && !ParseWhole(line.args[0].text, INT32_MIN, INT32_MAX, &command)) {
    *reason = InLine(line.text) + Quoted(line.args[0].text) + " is no command id (a whole number)";
    return false;
  }
  args.command = static_cast<int32_t>(command);
  if (!FindFeatureKind(line.args[first].text, &args.kind)) {
    *reason = InLine(line.text) + Quoted(line.args[first].text) +
              " is no feature kind (0 to 15 or a name such as cutplot)";
    return false;
  }
  args.hasFeature = line.args.size() == first + 2;
  if (args.hasFeature) args.feature = line.args[first + 1].text;
  *out = args;
  return true;
}

// --- construction aids, highlighting and the frame ---
namespace {

// Answers false so that callers can return it directly or write a check as condition ||
// MarkerFail(...).
bool MarkerFail(std::string* reason, const SLine& line, const std::string& text) {
  *reason = InLine(line.text) + text;
  return false;
}

}  // namespace

// Writes straight into `out`, so after a failure it may be half filled. KEY=VALUE words are not
// looked for; ParseMarkerLine refuses them beforehand.
bool ParseMarkerArgs(const SLine& line, SMarkerArgs* out, std::string* reason) {
  static const char* const kUsage = "Marker takes add NAME x|y|z OFFSET, arrow NAME 0|1 or remove NAME";
  const size_t n = line.args.size();
  if (n < 2) return MarkerFail(reason, line, kUsage);
  out->action = Lower(line.args[0].text);
  out->name = line.args[1].text;
  if (out->name.empty()) return MarkerFail(reason, line, "a marker's name is not empty");
  if (out->action == "remove") return n == 2 || MarkerFail(reason, line, kUsage);
  if (out->action == "arrow") {
    // A wrong word count leaves the value empty, so one test and one message cover both mistakes.
    const std::string value = n == 3 ? line.args[2].text : std::string();
    if (value != "0" && value != "1") return MarkerFail(reason, line, "Marker arrow takes a name and 0 or 1");
    out->arrow = value == "1" ? 1 : 0;
    return true;
  }
  if (out->action != "add" || n != 4) return MarkerFail(reason, line, kUsage);
  const std::string axis = Lower(line.args[2].text);
  // Exactly one letter from x to z; the letters are consecutive, so the range test and the
  // subtraction below hold.
  if (axis.size() != 1 || axis[0] < 'x' || axis[0] > 'z')
    return MarkerFail(reason, line, Quoted(line.args[2].text) + " is no axis (x, y or z)");
  // x gives 14, y 15 and z 16.
  out->kind = 14 + (axis[0] - 'x');
  if (!ParseNumber(line.args[3].text, &out->offset))
    return MarkerFail(reason, line, "the offset is a number, not " + Quoted(line.args[3].text));
  return true;
}

bool ParsePreviewArgs(const SLine& line, double frame[9], double origin[3], std::string* reason) {
  // Each list is a single word, so a blank after a comma would split it and spoil the word count.
  if (line.args.size() == 2 && ParseList(line.args[0].text, 9, frame) && ParseList(line.args[1].text, 3, origin))
    return true;
  return MarkerFail(reason, line,
                    "Preview takes nine numbers (the frame by rows) and three (the origin), each comma-separated");
}

bool ParseMeshLinesArgs(const SLine& line, std::vector<double> lists[3], std::string* reason) {
  static const char* const kUsage = "MeshLines takes three lists of coordinates: X... / Y... / Z...";
  int list = 0;
  for (const SWord& word : line.args) {
    // A lone slash moves on to the next list: 0 1 / 0 / 0 2 fills X with 0 and 1, Y with 0 and Z
    // with 0 and 2. Values are appended, so the lists must come in empty.
    if (word.text == "/") {
      // A third slash is refused before a value could be stored past lists[2].
      if (++list > 2) return MarkerFail(reason, line, kUsage);
      continue;
    }
    double value = 0.0;
    if (!ParseNumber(word.text, &value)) return MarkerFail(reason, line, Quoted(word.text) + " is no coordinate");
    lists[list].push_back(value);
  }
  // Two slashes must have been seen; the lists themselves may be empty.
  return list == 2 || MarkerFail(reason, line, kUsage);
}

bool ParseHighlightArgs(const SLine& line, int32_t* kind, bool* append, std::string* reason) {
  const size_t n = line.args.size();
  if (n < 2 || n > 3 || (n == 3 && Lower(line.args[2].text) != "append"))
    return MarkerFail(reason, line, "Highlight takes a kind, a feature and optionally append");
  if (!FindFeatureKind(line.args[0].text, kind))
    return MarkerFail(reason, line,
                      Quoted(line.args[0].text) + " is no feature kind (0 to 15 or a name such as cutplot)");
  *append = n == 3;
  return true;
}

// ParseKeywordLine uses this to route the line, so a kind added here needs a case in
// ParseMarkerLine, whose default refuses it.
bool IsMarkerLine(ELineKind kind) {
  return kind == ELineKind::kMarker || kind == ELineKind::kPreview || kind == ELineKind::kMeshLines ||
         kind == ELineKind::kHighlight || kind == ELineKind::kFrame;
}

bool ParseMarkerLine(const SLine& line, std::string* reason) {
  // These lines bypass NoKeyedArgs, so KEY=VALUE words are refused here. The cases below parse
  // into locals that are then dropped.
  for (const SWord& w : line.args)
    if (w.keyed) return MarkerFail(reason, line, "unexpected " + Quoted(w.key + "=" + w.text));
  switch (line.kind) {
    case ELineKind::kMarker: {
      SMarkerArgs args;
      return ParseMarkerArgs(line, &args, reason);
    }
    case ELineKind::kPreview: {
      double frame[9], origin[3];
      return ParsePreviewArgs(line, frame, origin, reason);
    }
    case ELineKind::kMeshLines: {
      std::vector<double> lists[3];
      return ParseMeshLinesArgs(line, lists, reason);
    }
    case ELineKind::kHighlight: {
      int32_t kind = 0;
      bool append = false;
      return ParseHighlightArgs(line, &kind, &append, reason);
    }
    case ELineKind::kFrame:
      return (line.args.size() == 1 && !line.args[0].text.empty()) || MarkerFail(reason, line, "Frame takes a file name");
    default: return MarkerFail(reason, line, "no line of the marker family");
  }
}

// Appends to `lines` without clearing it, so lines already there stay in front.
bool ReadScriptFile(const std::string& path, std::vector<std::string>* lines, std::string* reason) {
  std::ifstream in(path);
  if (!in) {
    *reason = "the script " + Quoted(path) + " cannot be read";
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    // A file with CRLF line ends leaves the \r on the line where the runtime does not translate
    // it; without this a blank line would hold a \r and be kept as a script line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    // A # begins a comment only as the first character after blanks; further on it belongs to the
    // words. Kept lines retain their leading blanks.
    if (first == std::string::npos || line[first] == '#') continue;
    lines->push_back(line);
  }
  // Reaching the end sets eof and fail but not bad, so this singles out a real read error.
  if (in.bad()) {
    *reason = "the script " + Quoted(path) + " cannot be read";
    return false;
  }
  return true;
}

// --- the goals workbooks ---

namespace {

std::string GoalsLineAt(const SLine& line) { return "line \"" + line.text + "\": "; }

std::string Shown(const SWord& w) { return "\"" + (w.keyed ? w.key + "=" + w.text : w.text) + "\""; }

// Empty items are kept: a,,b gives three items and an empty text gives one empty item. The callers
// rely on this to refuse gaps. Blanks are not trimmed.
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
  // Needed beside the list, because goals=all leaves a.goals empty.
  bool hasGoals = false;
  for (const SWord& w : line.args) {
    const std::string bad = GoalsLineAt(line) + Shown(w) + ": ";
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
  // An empty item comes from goals= or from a doubled or trailing comma. This runs before the test
  // for missing words, so goals= is told about its empty name.
  for (const std::string& goal : a.goals)
    if (goal.empty()) {
      *reason = GoalsLineAt(line) + "goals= lists an empty name";
      return false;
    }
  if (a.name.empty() || !hasGoals || a.file.empty()) {
    *reason = GoalsLineAt(line) + line.name + " needs name=NAME, goals=all|NAME,... and file=FILE.xlsx";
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
      // Plain words are files by position, first the input and then the output; the keyed words
      // may stand anywhere between or around them.
      files.push_back(w.text);
    } else if (w.key == "x") {
      a.xColumn = w.text;
    } else if (w.key == "values") {
      hasValues = true;
      a.values = SplitList(w.text);
    } else {
      *reason = GoalsLineAt(line) + Shown(w) + ": GoalsData asks for nothing of that name";
      return false;
    }
  }
  bool emptyValue = false;
  // SplitList gives an empty item for values= and for A,,B, so both end in the usage message
  // below.
  for (const std::string& v : a.values) emptyValue = emptyValue || v.empty();
  if (files.size() != 2 || a.xColumn.empty() || !hasValues || emptyValue) {
    *reason = GoalsLineAt(line) + "GoalsData takes FILE.txt x=COLUMN values=COLUMN,... OUT.xlsx";
    return false;
  }
  a.file = files[0];
  a.out = files[1];
  *out = std::move(a);
  return true;
}

}  // namespace tevlor::post
