// The script lines of `tevlor post`: splitting a line into words, and
// telling its keyword or the module's export it names, with the reason
// when the line is bad usage.
//
// Words are separated by blanks; a word, or the value after KEY=, in
// double quotes may hold blanks. The first word is a keyword (any case)
// or else the exact name of an export of the post-processor.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tevlor::post {

struct SWord {
  std::string text;     // the word without its quotes; for KEY=VALUE the value
  std::string key;      // KEY of a KEY=VALUE word, else empty
  bool keyed = false;
};

enum class ELineKind {
  kExport, kExpect, kDoc, kConfig, kOpen, kClose, kSelect,
  // results of the active post document: Load [latest|goals|PATH], Unload,
  // Info PATH
  kLoad, kUnload, kInfo,
  // the stored post document
  kFeature, kSave, kReopen,
  // body tessellation: Tess BODY|all, TessBody BODY N, TessFaces BODY,
  // Edges BODY
  kTess, kTessBody, kTessFaces, kEdges,
  // plane sections: CutTess AXIS=V [box=XMIN,XMAX,YMIN,YMAX,ZMIN,ZMAX]
  kCutTess,
  // the host views' pictures: View orient|size|zoom VALUE, Pick X Y,
  // Repaint, Mesh N [off], Mouse down|move|up|wheel X Y
  kView, kPick, kRepaint, kMesh, kMouse,
  // visualization objects: Vobj KIND NAME [at=X,Y,Z] [dir=X,Y,Z] [scale=S]
  // [hide|show|delete]
  kVobj,
  // plots drawn: Plot cut|surface|profile KEY ... (post_plot_lines.h)
  kPlot,
  // the feature tree: Menu KIND [FEAT], Run ID KIND [FEAT], Tree
  // (post_menu_lines.h)
  kMenu, kRun, kTree,
  // construction aids, highlighting and the frame: Marker, Preview,
  // MeshLines, Highlight, Frame (post_marker_lines.h)
  kMarker, kPreview, kMeshLines, kHighlight, kFrame,
  // a feature written to a file: Export KIND FEAT FILE [KEY=VALUE...]
  // (post_export_lines.h)
  kExportLine,
  // the goals data workbook: GoalsData FILE.txt x=COLUMN values=COL,...
  // OUT.xlsx (post_goals_lines.h)
  kGoalsData,
  // the particle studies' injections: Injection "STUDY" file=PATH mode=0|1,
  // InjectionExport "STUDY" "INJECTION" FILE (post_particle_lines.h)
  kInjection, kInjectionExport,
  // the task lines: Clipboard TEXT, Values KIND FEAT, Table KIND FEAT
  // FILE.xlsx (post_task_lines.h)
  kClipboard, kValues, kTable,
  // the mesh cell tables: CellTable box=... choices=... FILE.txt|FILE.xlsx
  // (post_cell_lines.h)
  kCellTable,
  // the animation runs: Record FEAT, Play FEAT, Stop (post_record_lines.h)
  kRecord, kPlay, kStop,
  // batch results processing: Batch enable all|KIND:FEAT,..., Batch run
  // (checked when it runs: post_batch_lines.h)
  kBatch,
  // the active dialog or sheet: Ui VERB ... (post_ui_lines.h)
  kUi,
};

// What `Expect` checks.
enum class EExpectWhat { kExport, kResult };

struct SLine {
  std::string text;          // the line as given
  ELineKind kind = ELineKind::kExport;
  std::string name;          // the export (kExport, Expect EXPORT) or the Doc method
  std::vector<SWord> args;   // the words after the keyword or export (after the method for Doc)
  EExpectWhat expectWhat = EExpectWhat::kResult;
  int64_t expected = 0;      // N of Expect
};

// Splits a line into words; false with the reason (an unclosed quote).
bool SplitWords(const std::string& line, std::vector<SWord>* words, std::string* reason);

// The keyword a word names (any case); false for none.
bool FindKeyword(const std::string& word, ELineKind* kind);

// --- the stored post document ---
// `Feature add KIND KEY [name=TEXT]`, `Feature dup FEAT`, `Feature remove
// FEAT`, `Feature list`, `Feature call FEAT METHOD [ARG ...]`, `Feature
// dump FEAT`: the line's name is the lower-case action, its args the words
// after it. FEAT is a feature's key. The feature commands `Feature
// show|hide|clear|copy|delete|edit KIND FEAT` (FEAT a key or a display
// name) and `Feature showall|hideall|clearall|deleteall KIND` are run by
// post_feature_lines.h.
// The feature kind a word names: 0 to 15, or the kind's lower-case name
// ("cutplot", "surfplot", ...); false for none.
bool FindFeatureKind(const std::string& word, int32_t* kind);
// The lower-case name of a feature kind 0 to 15.
const char* FeatureKindName(int32_t kind);

// Reads a line: its keyword and arguments, or the export it names.
// `isExport` answers whether the module exports a name. False with the
// reason, which names the line and the word: an unknown keyword or export,
// a wrong number of arguments, an Expect without a whole number.
bool ParseLine(const std::string& text, const std::function<bool(const std::string&)>& isExport, SLine* out,
               std::string* reason);

// --- plane sections ---
// `CutTess AXIS=V [box=XMIN,XMAX,YMIN,YMAX,ZMIN,ZMAX]`: the plane normal to
// axis x, y or z (any case) at V, clipped to the box (the domain's when
// none is given).
struct SCutTessArgs {
  int axis = 0;  // 0 x, 1 y, 2 z
  double value = 0.0;
  bool hasBox = false;
  double box[6] = {0, 0, 0, 0, 0, 0};
};
// False with the reason for a line that is not of that form.
bool ParseCutTess(const SLine& line, SCutTessArgs* out, std::string* reason);

// --- visualization objects ---
// `Vobj KIND NAME [at=X,Y,Z] [dir=X,Y,Z] [scale=S] [hide|show|delete]`:
// the current view's scene object NAME of kind 0 to 31, placed at the
// point along the direction (a coordinate triad's axes are the model's),
// then shown (the default), hidden or deleted.
struct SVobjArgs {
  int32_t kind = 0;
  std::string name;
  bool hasAt = false, hasDir = false, hasScale = false;
  double at[3] = {0, 0, 0};
  double dir[3] = {0, 0, 0};
  double scale = 0.0;
  std::string action = "show";
};
// False with the reason for a line that is not of that form.
bool ParseVobj(const SLine& line, SVobjArgs* out, std::string* reason);

// --- plots drawn ---
// `Plot cut KEY plane=AXIS:V param=NAME [isolines] [vectors] [mesh]
// [levels=N]`, `Plot surface KEY face=X,Y,Z param=NAME`, `Plot profile
// KEY plane=AXIS:V param=NAME` (run by post_plot_lines.h).
struct SPlotArgs {
  int32_t kind = 0;  // 0 cut plot, 1 surface plot, 9 3D profile
  std::string key;
  std::string param;
  int axis = 0;  // plane normal: 0 x, 1 y, 2 z
  double offset = 0.0;
  std::array<double, 3> face{};
  bool isolines = false, vectors = false, mesh = false;
  int32_t levels = 0;  // 0: the view's
  bool contours = true;
};

// False with the reason for a line that is not of one of the three forms.
bool ParsePlotLine(const SLine& line, SPlotArgs* out, std::string* reason);

// --- the answers of an export line to the editor its command opens ---
// `OnCutPlot plane=AXIS:V param=NAME [contours=0|1] [vectors=0|1]`,
// `OnSurfPlotNew face=X,Y,Z param=NAME`, `On3DProfile plane=AXIS:V
// param=NAME`: the plot editor's answers in the form of a Plot line's
// (without a key). The kind of plot an export's editor makes; false for
// an export whose command opens no editor that takes answers.
bool EditorKindOfExport(const std::string& exportName, int32_t* kind);
// False with the reason (naming the line and the word) for words the
// export's editor does not take, or without the plane (face) and param.
bool ParseEditorAnswers(const SLine& line, SPlotArgs* out, std::string* reason);
// --- the feature tree ---
// `Menu KIND [FEAT]`: the context menu of the folder of KIND or of the
// feature FEAT (its display name or its key); `Run ID KIND [FEAT]`: entry
// ID chosen on that folder or feature. KIND as FindFeatureKind reads it.
struct SMenuArgs {
  int32_t command = 0;  // Run's ID
  int32_t kind = 0;
  bool hasFeature = false;
  std::string feature;
};
// False with the reason (naming the line and the word) for a line that is
// not of its form.
bool ParseMenuLine(const SLine& line, SMenuArgs* out, std::string* reason);
// --- construction aids, highlighting and the frame (run by
// post_marker_lines.h) ---
// `Marker add NAME x|y|z OFFSET`, `Marker arrow NAME 0|1`, `Marker remove
// NAME`.
struct SMarkerArgs {
  std::string action;  // add, arrow or remove
  std::string name;
  int32_t kind = 0;    // the plane marker's axis kind: x 14, y 15, z 16
  double offset = 0.0;
  int16_t arrow = 1;
};
bool ParseMarkerArgs(const SLine& line, SMarkerArgs* out, std::string* reason);
// `Preview F0,...,F8 O0,O1,O2`: the frame by rows and the origin.
bool ParsePreviewArgs(const SLine& line, double frame[9], double origin[3], std::string* reason);
// `MeshLines X... / Y... / Z...`: three lists of coordinates.
bool ParseMeshLinesArgs(const SLine& line, std::vector<double> lists[3], std::string* reason);
// `Highlight KIND FEAT [append]`.
bool ParseHighlightArgs(const SLine& line, int32_t* kind, bool* append, std::string* reason);
// True for the lines of the family (and `Frame FILE.bmp`).
bool IsMarkerLine(ELineKind kind);
// False with the reason (naming the line and the word) for a line of the
// family that is not of its form.
bool ParseMarkerLine(const SLine& line, std::string* reason);

// --- the goals workbooks (run by post_goals_lines.h) ---
// `OnGoals name=NAME goals=all|NAME,... [x=iteration|travels|time|cpu]
// [template=NAME] file=FILE.xlsx` and `GoalsData FILE.txt x=COLUMN
// values=COL,... OUT.xlsx`.
// The words of an `OnGoals` line.
struct SGoalsAnswers {
  std::string name;                // the goals plot's name
  bool allGoals = false;           // goals=all
  std::vector<std::string> goals;  // else the goals by name, in order
  int32_t mode = 1;                // x: 0 cpu, 1 iteration, 2 time, 3 travels
  std::string templateName;        // empty: the dialog's choice
  std::string file;                // where the workbook is saved
};
// False with the reason (naming the line and the word) for a line that is
// not of its form.
bool ParseGoalsAnswers(const SLine& line, SGoalsAnswers* out, std::string* reason);

// The words of a `GoalsData` line.
struct SGoalsDataArgs {
  std::string file;                 // the goal table
  std::string xColumn;
  std::vector<std::string> values;  // the value columns, in order
  std::string out;                  // where the workbook is saved
};
bool ParseGoalsDataLine(const SLine& line, SGoalsDataArgs* out, std::string* reason);

// The lines of a script file, one a line; blank lines and lines whose
// first character other than blanks is '#' are skipped. False with the
// reason when the file cannot be read.
bool ReadScriptFile(const std::string& path, std::vector<std::string>* lines, std::string* reason);

}  // namespace tevlor::post
