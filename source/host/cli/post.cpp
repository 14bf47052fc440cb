// tevlor post (see post.h).
#include "host/cli/post.h"

#include <cctype>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/addin/qv03/qv03_host.h"
#include "host/addin/qv_project.h"
#include "host/cad/host_app.h"
#include "host/cad/host_feature_tree.h"
#include "host/cad/post_controls_server.h"
#include "host/cad/post_dialogs_server.h"
#include "host/cad/post_storage.h"
#include "host/cli/post_doc_call.h"
#include "host/cli/post_export_lines.h"
#include "host/cli/post_feature_call.h"
#include "host/cli/post_feature_lines.h"
#include "host/cli/post_json.h"
#include "host/cli/post_record_lines.h"
#include "host/cli/post_script.h"
#include "host/cli/post_tess_lines.h"
#include "host/cli/post_cut_lines.h"
#include "host/cli/post_particle_lines.h"
#include "host/cli/post_plot_lines.h"
#include "host/cli/tevlor_args.h"
#include "host/cli/post_view_lines.h"
#include "host/cli/post_vobj_lines.h"
#include "host/cli/post_menu_lines.h"
#include "host/cli/post_marker_lines.h"
#include "host/cli/post_goals_lines.h"
#include "host/cli/post_task_lines.h"
#include "post/document/post_task_lines.h"
#include "host/cli/post_flowpath_lines.h"
#include "host/cli/post_xy_lines.h"
#include "host/cli/library_reports.h"
#include "host/typelib/post_typelib_registration.h"
#include "hostapi/qv03_exports.h"
#include "platform/com/class_registry.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/message_queue.h"
#include "platform/gfx/print.h"
#include "platform/win/binfolder.h"
#include "platform/win/paths.h"
#include "platform/win/dynlib.h"
#include "platform/win/prompt.h"
#include "platform/win/wtext.h"
#include "post/document/IPostDoc.h"
#include "post/tasks/IResultsInfo.h"
#include "post/document/post_feature_lines.h"
#include "post/document/post_particle_calls.h"
#include "post/document/post_export_calls.h"
#include "host/cli/post_anim_lines.h"
#include "host/cli/post_cell_lines.h"
#include "host/cli/post_batch_lines.h"
#include "host/cli/post_palette_lines.h"
#include "host/cli/post_picture_lines.h"
#include "host/cli/post_ui_lines.h"
#include "postapi/IQVPostFeature.h"

namespace tevlor {

namespace {

using post::ELineKind;
using post::SLine;
using post::SLineReport;
using qv::host::HostApp;
using qv::host::HostConfiguration;
using qv::host::HostDocument;
using qv::host::HostView;

// The add-in id the host gives the module at its start.
constexpr int32_t kAddinCookie = 1;
// How far the virtual clock may move after a line for the timers the line
// started (the selection's 10 ms timer and its follow-ups).
constexpr uint64_t kTimerSpanMs = 1000;
// The animation player's timer period, and the feature kind of animations.
constexpr uint64_t kPlayerTickMs = 100;
constexpr int32_t kAnimationKind = 15;

using InitFn = int (*)(IHostApp*, int32_t);
using ExitFn = int (*)();
using UpdateFn = int (*)();
using CommandFn = void (*)();
using GetPostDocFn = int (*)(IHostModelDoc*, IHostConfiguration*, IPostDoc**);
using CreatePostDocFn = int (*)(IHostModelDoc*, IHostConfiguration*, IQVProject*, int, IPostDoc**);

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The two outside servers, registered for the run.
class CServers {
 public:
  CServers() {
    dialogs_ = qv::host::register_post_dialogs_server(&dialogsCookie_);
    controls_ = qv::host::register_post_controls_server(&controlsCookie_);
    // The user takes the results file the load and select dialogs offer.
    qv::host::set_post_controls_accepts_offer(true);
  }
  // The flags, not the cookies, tell which servers were registered, so a server whose registration
  // failed is not revoked.
  ~CServers() {
    if (dialogs_) qv::host::revoke_post_dialogs_server(dialogsCookie_);
    if (controls_) qv::host::revoke_post_controls_server(controlsCookie_);
  }
  CServers(const CServers&) = delete;
  CServers& operator=(const CServers&) = delete;

 private:
  DWORD dialogsCookie_ = 0, controlsCookie_ = 0;
  bool dialogs_ = false, controls_ = false;
};

// A library of the bin folder, loaded by absolute path and freed at the end.
class CLibrary {
 public:
  // Does not throw: a failure leaves the module null and its reason in error(), so loaded() must
  // be asked before the library is relied on. The reason tells a file that was not found from one
  // that was found but could not be loaded.
  explicit CLibrary(const char* file) {
    const std::string path = qv::bin_folder_file(qv::from_utf8(file), file);
    if (path.empty()) {
      error_ = std::string("no bin folder holds ") + file;
      return;
    }
    module_ = qv::load_library_path(path);
    if (module_ == nullptr) error_ = path + " cannot be loaded: " + qv::last_load_error();
  }
  ~CLibrary() {
    // Pointers obtained through find() or entry() point into the library and are dead after this.
    if (module_ != nullptr) FreeLibrary(module_);
  }
  CLibrary(const CLibrary&) = delete;
  CLibrary& operator=(const CLibrary&) = delete;

  bool loaded() const { return module_ != nullptr; }
  const std::string& error() const { return error_; }
  // Gives null both for a library that is not loaded and for a name it does not export, so callers
  // need to test only the pointer.
  FARPROC find(const std::string& name) const {
    return module_ != nullptr ? GetProcAddress(module_, name.c_str()) : nullptr;
  }
  // The cast cannot check the signature. F has to match the export exactly, which is why many
  // callers take it with decltype from the declared function.
  template <class F>
  F entry(const std::string& name) const {
    return reinterpret_cast<F>(find(name));
  }

 private:
  HMODULE module_ = nullptr;
  std::string error_;
};

// The command and update names of the module's callback strings
// ("QVPOST@OnCutPlot@on_CutPlot, hint").
struct SCallback {
  std::string command, update;
};

// Splits at the second '@' and at the first comma after it. In "QVPOST@OnCutPlot@on_CutPlot, hint"
// the '@' is at 16 and the comma at 27, so characters 7 to 15 are the command and 17 to 26 the
// update. A text of another form leaves `out` untouched.
bool ReadCallback(const std::string& text, SCallback* out) {
  const std::string head = "QVPOST@";
  if (text.compare(0, head.size(), head) != 0) return false;
  const size_t at = text.find('@', head.size());
  const size_t comma = text.find(',', at == std::string::npos ? 0 : at);
  if (at == std::string::npos || comma == std::string::npos) return false;
  out->command = text.substr(head.size(), at - head.size());
  out->update = text.substr(at + 1, comma - at - 1);
  return true;
}

class CPostSession {
 public:
  CPostSession(const SVerb& verb, const SArgs& args, const post::SViewOptions& viewOptions)
      : verb_(verb), args_(args), viewOptions_(viewOptions) {}
  int Run(const std::vector<std::string>& texts);

 private:
  int Start();
  int RunLines(const std::vector<SLine>& lines);
  int RunLine(const SLine& line, SLineReport* report);
  int RunExport(const SLine& line, SLineReport* report);
  int RunEditorCommand(const SLine& line, void (*command)(), const post::SPlotArgs& answers, SLineReport* report);
  int RunExpect(const SLine& line, SLineReport* report);
  int RunDoc(const SLine& line, SLineReport* report);
  int RunHostLine(const SLine& line, SLineReport* report);
  // Select face at=X,Y,Z | edge at=X,Y,Z | plane NAME | body NAME | component NAME.
  int SelectEntity(qv::host::HostDocument* doc, const SLine& line, const std::string& at);
  // results of the active post document
  int RunResultsLine(const SLine& line, SLineReport* report);
  int RunLoad(IPostDoc* doc, const SLine& line, SLineReport* report);
  int RunInfo(IPostDoc* doc, const std::string& path, SLineReport* report);
  void CollectResults();
  bool FindCallback(const std::string& name, SCallback* out) const;
  bool AskUpdate(const std::string& update, int* answer);
  // The command's update asked as the host's menu does: kExitDone when it
  // answered nonzero, else the line's failure; the answer is in the report.
  int PassUpdate(const SLine& line, const SCallback& callback, SLineReport* report);
  void Settle();
  void AttachProject();
  void DetachProject();
  int OpenDocument(const std::string& folder, const std::string& at);
  void CreatePostDocuments(HostDocument* doc);
  qv::ComPtr<IPostDoc> ActivePostDoc() const;
  void Collect();
  post::SFieldLinkReport FieldLinkOf(HostDocument* doc, IHostConfiguration* configuration) const;
  void AddInLinkOf();
  int Finish(int code);
  int LineFailed(const std::string& message, int code);
  // --- the stored post document ---
  qv::ComPtr<IPostDoc> PostDocOf(HostDocument* doc, IHostConfiguration* configuration) const;
  void LoadStored(HostDocument* doc, HostConfiguration* configuration);
  int SaveStored(const std::string& at);
  int RunReopen(const std::string& at);
  int RunFeature(const SLine& line, SLineReport* report);
  int RunFeatureCall(IPostDoc* doc, const SLine& line, SLineReport* report);
  int RunFeatureDump(IPostDoc* doc, const SLine& line, SLineReport* report);
  int RunFeatureList(IPostDoc* doc, SLineReport* report);
  // --- feature commands: Feature show|hide|... KIND FEAT, showall|... KIND ---
  int RunFeatureCommand(IPostDoc* doc, const SLine& line, SLineReport* report);
  bool FindFeatureId(int32_t kind, const std::string& word, std::wstring* id) const;
  int RunTess(const SLine& line, SLineReport* report);
  int RunCutTess(const SLine& line, SLineReport* report);
  // --- the host views' pictures ---
  int RunView(const SLine& line, SLineReport* report);
  post::SViewCalls ViewCalls() const;
  // --- plots drawn ---
  int RunPlot(const SLine& line, SLineReport* report);
  post::SPlotCalls PlotCalls() const;
  // --- the feature tree ---
  int RunMenu(const SLine& line, SLineReport* report);
  void ShowFeatureTree(bool shown);
  // --- construction aids, highlighting and the frame ---
  int RunMarkerFamily(const SLine& line, SLineReport* report);
  // --- a feature written to a file ---
  int RunExportLine(const SLine& line, SLineReport* report);
  // --- the goals workbooks: OnGoals with its words, GoalsData ---
  int RunGoals(const SLine& line, SLineReport* report);
  int RunXYPlot(const SLine& line, const SCallback& callback, SLineReport* report);
  int RunTransient(const SLine& line, const SCallback& callback, SLineReport* report);
  post::SGoalsCalls GoalsCalls() const;
  // --- the particle studies: OnParticleStudy with its words, Injection,
  //     InjectionExport ---
  int RunParticles(const SLine& line, SLineReport* report);
  bool SelectFaces(const std::string& faces, std::string* reason);
  void RestoreTree(IPostDoc* postDoc);
  // --- the task lines: the parameters commands with their words, Clipboard,
  //     Values, Table ---
  int RunTasks(const SLine& line, SLineReport* report);
  post::STaskCalls TaskCalls(const std::string& command) const;
  // --- traj: OnFlowPathNew with its words ---
  int RunFlowPath(const SLine& line, SLineReport* report);
  // --- the mesh cell tables ---
  int RunCellTable(const SLine& line, SLineReport* report);
  // --- the animation runs: Record, Play, Stop ---
  int RunRecord(const SLine& line, SLineReport* report);
  // --- batch results processing ---
  int RunBatch(const SLine& line, SLineReport* report);
  int RunUi(const SLine& line, SLineReport* report);
  // --- the display palette sheet on a page: OnPalette page=N ---
  int RunPalette(const SLine& line, const SCallback& callback, SLineReport* report);
  int RunPicture(const SLine& line, const SCallback& callback, SLineReport* report);
  // The key of the feature of `kind` that a word names (a key or a display
  // name); empty for none.
  std::wstring FeatureKeyOf(IPostDoc* doc, int32_t kind, const std::string& word) const;

  // Both are references to the caller's objects, which must outlive the session.
  const SVerb& verb_;
  const SArgs& args_;
  const post::SViewOptions viewOptions_;
  post::SPostReport report_;
  // Made before the module starts, dropped after it is unloaded.
  std::unique_ptr<qv::host::CPostTypeLibRegistration> typeLibrary_;
  qv::ComPtr<HostApp> app_;
  // Members are destroyed from the bottom up, so the module is unloaded first, then the add-in
  // library it binds, then the host and the type library registration. Reordering these members
  // changes that.
  std::unique_ptr<CLibrary> qv03_, module_;
  std::vector<post::SLineReport> lines_;
  // The result of the line before, which an Expect line without a name compares with. Empty when
  // that line gave no result.
  std::optional<int64_t> previousResult_;
  bool comInitialized_ = false;
  // Stored documents that could not be read nor renamed: never written.
  std::vector<std::filesystem::path> unreadable_;
};

// Settles what the line set off: the queued messages, then the timers that
// fall due, then a repaint of the active document's views.
void CPostSession::Settle() {
  // The order matters: messages may start timers, timers may change what the views show, and both
  // the timers and the repaint may queue further messages, which the second pump delivers. Views
  // that are already closed are left out of the repaint.
  qv::ui::pump();
  qv::ui::run_timers(kTimerSpanMs);
  if (HostDocument* doc = app_->active_document())
    for (const auto& view : doc->views())
      if (!view->closed()) view->repaint();
  qv::ui::pump();
}

// Hands over the project of whichever document is active now, or null when there is none. That
// makes it the right call after closing a document as well as after opening one.
void CPostSession::AttachProject() {
  if (qv03_ == nullptr || !qv03_->loaded()) return;
  auto attach = qv03_->entry<int32_t (*)(IUnknown*)>("qv03_attach_project");
  HostDocument* doc = app_->active_document();
  if (attach != nullptr) attach(doc != nullptr ? static_cast<IUnknown*>(doc->project()) : nullptr);
}

// The main add-in's part when it opens a model with its project: a post
// document for each configuration (the active one first), made through
// the module's template export with the project, then registered under
// its configuration. Both the project and the configuration go with a
// reference that the document takes over.
void CPostSession::CreatePostDocuments(HostDocument* doc) {
  // Does nothing for a model without a project or a module without the export. A configuration for
  // which no document is made is passed over, and the others still get theirs.
  auto create = module_->entry<CreatePostDocFn>("CreateTemplatePostDoc");
  if (create == nullptr || doc == nullptr || doc->project() == nullptr) return;
  std::vector<HostConfiguration*> order;
  if (doc->active_configuration() != nullptr) order.push_back(doc->active_configuration());
  for (const auto& c : doc->configurations())
    if (c.get() != doc->active_configuration()) order.push_back(c.get());
  for (HostConfiguration* c : order) {
    IPostDoc* made = nullptr;
    // The document takes over the reference it is handed with the project.
    doc->project()->AddRef();
    create(doc, c, doc->project(), c == doc->active_configuration() ? 1 : 0, &made);
    if (made == nullptr) continue;
    c->AddRef();
    made->SetConfiguration(static_cast<IHostConfiguration*>(c));
    // Drops this function's own reference. LoadStored then finds the document again through the
    // module by its configuration, so it has to come after SetConfiguration.
    made->Release();
    LoadStored(doc, c);
  }
}

// Opens a model document as the host does (the application's events reach
// the module's sink), then as the main add-in does (its project to the
// add-in's helpers, the post documents).
int CPostSession::OpenDocument(const std::string& folder, const std::string& at) {
  // `at` is the prefix for messages: empty for the project of the command line, the quoted line
  // for an Open or Reopen.
  std::string error;
  HostDocument* doc = app_->open_document(folder, &error);
  if (doc == nullptr) return LineFailed(at + error, kExitUsage);
  // Printing: the print stand-in's pages go to the project's outbox.
  qv::print::SetPrinter(
      qv::print::SPrinter{qv::print::OutboxOf(qv::to_stored_path(std::filesystem::absolute(folder).string()))});
  // The project is attached before the post documents are made, because reading a stored document
  // puts its features into the tree of the same add-in library.
  AttachProject();
  CreatePostDocuments(doc);
  return kExitDone;
}

// The add-in's tree is read; it lets the project go.
void CPostSession::DetachProject() {
  if (qv03_ == nullptr || !qv03_->loaded()) return;
  if (auto attach = qv03_->entry<int32_t (*)(IUnknown*)>("qv03_attach_project")) attach(nullptr);
}

int CPostSession::Run(const std::vector<std::string>& texts) {
  // The module must be loaded before the lines are parsed, since ParseLine asks it which names it
  // exports. The lines are parsed in full before the module is started, so a mistake in the last
  // line stops the run before the first one has done anything.
  if (const int code = Start()) return code;
  std::vector<SLine> lines;
  for (const std::string& text : texts) {
    SLine line;
    std::string reason;
    if (!post::ParseLine(text, [&](const std::string& name) { return module_->find(name) != nullptr; }, &line,
                         &reason))
      return UsageError(verb_, reason);
    lines.push_back(std::move(line));
  }
  // The host's UI thread has COM initialised before it starts an add-in.
  CoInitialize(nullptr);
  comInitialized_ = true;
  CServers servers;
  // Set before the module starts and taken back after it has shut down, so the host has the tree
  // to show during the whole run.
  ShowFeatureTree(true);
  auto init = module_->entry<InitFn>("InitUserDLL3");
  auto exit = module_->entry<ExitFn>("ExitUserDLL3");
  if (init == nullptr || exit == nullptr) {
    std::fprintf(stderr, "tevlor post: libQVPOST.so lacks InitUserDLL3 or ExitUserDLL3\n");
    return Finish(kExitFailed);
  }
  // The export answers 0 for failure and anything else for success, and the answer is kept for the
  // report in both cases. When it is 0, no line is run and ExitUserDLL3 is not called.
  report_.init = init(app_.get(), kAddinCookie);
  int code = kExitDone;
  if (*report_.init == 0) {
    std::fprintf(stderr, "tevlor post: InitUserDLL3 answered 0\n");
    code = kExitFailed;
  } else {
    Settle();
    code = RunLines(lines);
    // Saving and exporting the picture take place only when the lines before them succeeded, and a
    // failed save also prevents the export.
    if (code == kExitDone && args_.Has("--save")) code = SaveStored("--save: ");
    std::string reason;
    if (code == kExitDone && !viewOptions_.exportPath.empty() &&
        !post::ExportFrame(app_->active_document(), viewOptions_.exportPath, &reason))
      code = LineFailed(reason, kExitFailed);
    // Runs after failed lines too, so the report shows the state in which the run stopped. It must
    // come before exit(), because it calls the module for much of what it gathers.
    Collect();
    exit();
    qv::ui::pump();
  }
  DetachProject();
  ShowFeatureTree(false);
  return Finish(code);
}

// Loads the main add-in's helper library before the module (which binds
// it), then the module itself.
int CPostSession::Start() {
  app_ = HostApp::create();
  typeLibrary_ = std::make_unique<qv::host::CPostTypeLibRegistration>();
  // Only a warning: the run goes on, and lines that need no dispatch call on a feature are not
  // affected.
  if (FAILED(typeLibrary_->result()))
    std::fprintf(stderr, "tevlor post: the post type library %s is not registered; dispatch calls on features fail\n",
                 kQVPostTypeLibFile);
  // A failure to load this library does not end the run. Its users test loaded() or the pointers
  // they look up, and then do without the add-in's project and tree.
  qv03_ = std::make_unique<CLibrary>("libQV03.so");
  module_ = std::make_unique<CLibrary>("libQVPOST.so");
  if (!module_->loaded()) {
    std::fprintf(stderr, "tevlor post: %s\n", module_->error().c_str());
    return Finish(kExitFailed);
  }
  return kExitDone;
}

int CPostSession::RunLines(const std::vector<SLine>& lines) {
  if (const int code = OpenDocument(args_.operand, "")) return code;
  std::string reason;
  // The frames and the --config choice are settled before the first line runs, so the lines start
  // from the configuration the user named.
  if (!post::AttachViewFrames(app_->active_document(), viewOptions_, &reason)) return LineFailed(reason, kExitFailed);
  Settle();
  if (args_.Has("--config")) {
    const std::string name = args_.Value("--config");
    if (!app_->activate_configuration(app_->active_document(), name)) {
      std::fprintf(stderr, "tevlor post: the project has no configuration %s\n", Quoted(name).c_str());
      return kExitUsage;
    }
    Settle();
  }
  for (const SLine& line : lines) {
    SLineReport report;
    report.line = line.text;
    // The results library that the document loads writes its own reports
    // to standard output, which --json keeps for its answer.
    tevlor::CLibraryReport library_report;
    const int code = RunLine(line, &report);
    // The library's own reports are ended with the line's outcome, before its report is stored.
    library_report.End(code != kExitDone);
    // Stored before the code is tested, so the line that failed is the last one in the answer. The
    // first failure ends the run, and the lines after it do not appear.
    lines_.push_back(report);
    previousResult_ = report.result;
    if (code != kExitDone) return code;
    Settle();
  }
  // Asked once after the last line has succeeded; a line that fails earlier is reported in its
  // place.
  if (!post::UiShowingsTaken(&reason)) return LineFailed(reason, kExitFailed);
  return kExitDone;
}

// Sends a line to the method for its kind. Kinds that are not listed go to RunHostLine, which
// handles opening, closing, configurations and selections, so a new kind needs a case here or
// there.
int CPostSession::RunLine(const SLine& line, SLineReport* report) {
  int code = kExitDone;
  switch (line.kind) {
    case ELineKind::kExport: code = RunExport(line, report); break;
    case ELineKind::kExpect: code = RunExpect(line, report); break;
    case ELineKind::kDoc: code = RunDoc(line, report); break;
    case ELineKind::kLoad: case ELineKind::kUnload: case ELineKind::kInfo: code = RunResultsLine(line, report); break;
    // the stored post document
    case ELineKind::kFeature: code = RunFeature(line, report); break;
    case ELineKind::kSave: code = SaveStored("line " + Quoted(line.text) + ": "); break;
    case ELineKind::kReopen: code = RunReopen("line " + Quoted(line.text) + ": "); break;
    // body tessellation
    case ELineKind::kTess: case ELineKind::kTessBody: case ELineKind::kTessFaces: case ELineKind::kEdges:
      code = RunTess(line, report);
      break;
    // plane sections
    case ELineKind::kCutTess: code = RunCutTess(line, report); break;
    // the host views' pictures
    case ELineKind::kView: case ELineKind::kPick: case ELineKind::kRepaint: case ELineKind::kMesh:
    case ELineKind::kMouse:
      code = RunView(line, report);
      break;
    // visualization objects
    case ELineKind::kVobj: {
      std::string reason;
      code = post::RunVobjLine(ActivePostDoc().get(), line, report, &reason);
      if (code != kExitDone) code = LineFailed(reason, code);
      break;
    }
    // plots drawn
    case ELineKind::kPlot: code = RunPlot(line, report); break;
    // the feature tree
    case ELineKind::kMenu: case ELineKind::kRun: case ELineKind::kTree: code = RunMenu(line, report); break;
    // construction aids, highlighting and the frame
    case ELineKind::kMarker: case ELineKind::kPreview: case ELineKind::kMeshLines: case ELineKind::kHighlight:
    case ELineKind::kFrame:
      code = RunMarkerFamily(line, report);
      break;
    // a feature written to a file
    case ELineKind::kExportLine: code = RunExportLine(line, report); break;
    // the goals data workbook
    case ELineKind::kGoalsData: code = RunGoals(line, report); break;
    case ELineKind::kInjection: case ELineKind::kInjectionExport: code = RunParticles(line, report); break;
    // the task lines
    case ELineKind::kClipboard: case ELineKind::kValues: case ELineKind::kTable: code = RunTasks(line, report); break;
    case ELineKind::kCellTable: code = RunCellTable(line, report); break;
    case ELineKind::kRecord: case ELineKind::kPlay: case ELineKind::kStop: code = RunRecord(line, report); break;
    case ELineKind::kBatch: code = RunBatch(line, report); break;
    case ELineKind::kUi: code = RunUi(line, report); break;
    default: code = RunHostLine(line, report); break;
  }
  report->ok = code == kExitDone;
  return code;
}

// A name matches either as the command or as its update, and RunExport later tells which of them
// it was. The menus taken away again are searched after the present ones, so their commands can
// still be called. ReadCallback fills `out` for each menu it can read, so after a false answer
// `out` may hold another menu's names and must not be used.
bool CPostSession::FindCallback(const std::string& name, SCallback* out) const {
  for (const auto* list : {&app_->menus(), &app_->removed_menus()})
    for (const qv::host::MenuRecord& m : *list)
      if (ReadCallback(m.callback, out) && (out->command == name || out->update == name)) return true;
  return false;
}

// False means that the module has no such export. An answer of 0, a command that is greyed out,
// still returns true, which lets callers treat the first as bad usage and the second as a failed
// line.
bool CPostSession::AskUpdate(const std::string& update, int* answer) {
  auto ask = module_->entry<UpdateFn>(update);
  if (ask == nullptr) return false;
  *answer = ask();
  return true;
}

// The update's answer stays in the report's result when the gate is passed. Callers that go on to
// run the command clear it where it should not pass for the command's own result.
int CPostSession::PassUpdate(const SLine& line, const SCallback& callback, SLineReport* report) {
  int answer = 0;
  if (!AskUpdate(callback.update, &answer))
    return LineFailed("line " + Quoted(line.text) + ": the module does not export the update " +
                          Quoted(callback.update),
                      kExitUsage);
  report->result = answer;
  if (answer == 0) return LineFailed(line.name + ": " + callback.update + " answered 0", kExitFailed);
  return kExitDone;
}

// Returns the code it is given, so that a caller can report and leave in one statement.
int CPostSession::LineFailed(const std::string& message, int code) {
  std::fprintf(stderr, "tevlor post: %s\n", message.c_str());
  return code;
}

// A command of the module's menus: its update export first, as the host
// asks it before it draws the item; an answer of 0 greys the command out.
// An update export named on its own is asked, its answer the result.
int CPostSession::RunExport(const SLine& line, SLineReport* report) {
  // Commands with words of their own branch off first, each to the method that reads its words.
  // What remains is a plain command, one that opens a feature editor, or a print with options.
  // Words that none of these takes are refused before the update is asked, so nothing has been run
  // by then.
  const std::string at = "line " + Quoted(line.text) + ": ";
  SCallback callback;
  if (!FindCallback(line.name, &callback))
    return LineFailed(at + Quoted(line.name) + " is no command of the module's menus", kExitUsage);
  // The goals command takes the goals dialog's answers.
  if (line.name == "OnGoals" && !line.args.empty()) return RunGoals(line, report);
  // The particle study's command takes the study file.
  if (line.name == "OnParticleStudy" && !line.args.empty()) return RunParticles(line, report);
  // --- the task lines: the parameters commands take their editors' words ---
  if (post::IsTaskExport(line.name) && !line.args.empty()) {
    const int gate = PassUpdate(line, callback, report);
    if (gate != kExitDone) return gate;
    // The update's answer was needed only to pass the gate and would otherwise stand as the result
    // of the task.
    report->result.reset();
    return RunTasks(line, report);
  }
  // anim: the animation command takes its editor's answers.
  if (line.name == "OnTransient" && !line.args.empty()) return RunTransient(line, callback, report);
  // traj: the trajectories command takes its editor's answers.
  if (line.name == "OnFlowPathNew" && !line.args.empty()) return RunFlowPath(line, report);
  // --- XY plots: the editor takes the sketch and the parameters ---
  if (line.name == "OnXYPlotNew" && !line.args.empty()) return RunXYPlot(line, callback, report);
  // --- the display palette sheet: OnPalette page=N ---
  if (line.name == "OnPalette" && !line.args.empty()) return RunPalette(line, callback, report);
  // --- picture: the copy written out, the save-picture dialog answered ---
  if ((line.name == "OnCopyImage" || line.name == "OnSaveImage2") && !line.args.empty())
    return RunPicture(line, callback, report);
  // Only the commands that open a feature editor take KEY=VALUE answers.
  int32_t editorKind = -1;
  // True only if words were given and the export has an editor. EditorKindOfExport is not asked
  // for a line without words, which then runs the bare command.
  const bool answered = !line.args.empty() && post::EditorKindOfExport(line.name, &editorKind);
  post::SPlotArgs answers;
  std::string reason;
  if (answered && !post::ParseEditorAnswers(line, &answers, &reason)) return LineFailed(reason, kExitUsage);
  if (answered && !post::IsKnownPlotParameter(answers.param, &reason)) return LineFailed(at + reason, kExitUsage);
  // --- picture: the print options the keys of OnPrintImage answer ---
  post::SPrintOptions print;
  const bool printing = line.name == "OnPrintImage" && !line.args.empty();
  if (printing && !post::ParsePrintOptions(line, &print, &reason)) return LineFailed(reason, kExitUsage);
  if (!line.args.empty() && !answered && !printing) {
    const post::SWord& w = line.args.front();
    return LineFailed(at + Quoted(w.keyed ? w.key + "=" + w.text : w.text) + ": " + line.name +
                          " asks for nothing of that name",
                      kExitUsage);
  }
  int answer = 0;
  if (!AskUpdate(callback.update, &answer))
    return LineFailed(at + "the module does not export the update " + Quoted(callback.update), kExitUsage);
  report->result = answer;
  // The line named the update itself, so its answer is the result, 0 included. For the callback in
  // the example above, `on_CutPlot` answering 0 is a line that succeeded with result 0, while
  // `OnCutPlot` then fails as greyed out.
  if (callback.command != line.name) return kExitDone;
  if (answer == 0) return LineFailed(line.name + ": " + callback.update + " answered 0", kExitFailed);
  auto command = module_->entry<CommandFn>(line.name);
  if (answered) return RunEditorCommand(line, command, answers, report);
  auto printOptions = module_->entry<decltype(&PostSetPrintOptions)>("PostSetPrintOptions");
  qv::ComPtr<IPostDoc> doc = printing ? ActivePostDoc() : qv::ComPtr<IPostDoc>();
  if (printing && printOptions != nullptr) printOptions(doc.get(), print.option, print.x, print.y);
  command();
  // Put back after the command, so that this line's options do not carry over to a later print.
  if (printing && printOptions != nullptr) printOptions(doc.get(), 1, 0.0, 0.0);
  // A command returns nothing, so the line ends without a result, and an unnamed Expect after it
  // finds none to compare.
  report->result.reset();
  // --- picture: what the copy put on the clipboard ---
  if (line.name == "OnCopyImage") post::ReportClipboardPicture(report);
  return kExitDone;
}

// The command opens its kind's editor of the post dialogs, which takes the
// line's answers, fills in the prepared feature and commits it; the line
// fails when no editor took them or the feature was not committed.
int CPostSession::RunEditorCommand(const SLine& line, void (*command)(), const post::SPlotArgs& answers,
                                   SLineReport* report) {
  const std::string at = "line " + Quoted(line.text) + ": ";
  const post::SPlotCalls calls = PlotCalls();
  HostDocument* host = app_->active_document();
  // The answers are left with the dialogs server before the command runs, because the editor is
  // opened and filled from within command(). The callback refers to local variables of this
  // function, which is why the outcome is taken right after the command.
  qv::host::set_post_dialogs_editor_answers(
      {answers.kind, [&](IPostDoc* doc, IUnknown* feature, std::string* reason) {
         return post::FillEditorPlot(calls, host, doc, feature, answers, reason);
       }});
  command();
  const qv::host::SFeatureEditorOutcome outcome = qv::host::take_post_dialogs_editor_outcome();
  report->result.reset();
  // Three stages can fail: no editor opened, the editor did not commit, or the document did not
  // build the committed feature. The feature's name and key go into the report before the last two
  // are tested, so a failed line still tells which feature it concerned.
  if (!outcome.opened) return LineFailed(at + line.name + " opened no editor for the answers", kExitFailed);
  report->out["feature"] = outcome.feature;
  report->out["key"] = outcome.identifier;
  report->out["committed"] = outcome.committed;
  if (!outcome.committed)
    return LineFailed(at + "the editor did not commit " + Quoted(outcome.feature) + ": " + outcome.reason,
                      kExitFailed);
  report->result = static_cast<int32_t>(outcome.result);
  if (outcome.result != S_OK)
    return LineFailed(at + "the document did not build " + Quoted(outcome.feature) + " (its journal says why)",
                      kExitFailed);
  return kExitDone;
}

// With an export name it asks that command's update and compares the answer, without running the
// command. Without a name it compares the result of the line before.
int CPostSession::RunExpect(const SLine& line, SLineReport* report) {
  const std::string at = "line " + Quoted(line.text) + ": ";
  std::optional<int64_t> seen = previousResult_;
  if (line.expectWhat == post::EExpectWhat::kExport) {
    SCallback callback;
    if (!FindCallback(line.name, &callback))
      return LineFailed(at + Quoted(line.name) + " is no command or update of the module's menus", kExitUsage);
    int answer = 0;
    if (!AskUpdate(callback.update, &answer))
      return LineFailed(at + "the module does not export the update " + Quoted(callback.update), kExitUsage);
    seen = answer;
    report->result = answer;
  } else {
    // The result is passed on as this line's own, so several Expect lines in a row test the same
    // value.
    report->result = previousResult_;
  }
  // A missing result fails whatever number was expected; it is not taken for 0.
  if (seen && *seen == line.expected) return kExitDone;
  return LineFailed(at + "expected " + std::to_string(line.expected) + ", got " +
                        (seen ? std::to_string(*seen) : std::string("no result")),
                    kExitFailed);
}

// Unlike an HRESULT, IGetPostDoc answers nonzero when it found a document. The pointer comes with
// a reference, which attach() takes over without adding another. An empty pointer means no open
// document, no configuration or no post document for it.
qv::ComPtr<IPostDoc> CPostSession::ActivePostDoc() const {
  qv::ComPtr<IPostDoc> doc;
  auto get = module_->entry<GetPostDocFn>("IGetPostDoc");
  HostDocument* host = app_->active_document();
  if (get == nullptr || host == nullptr || host->active_configuration() == nullptr) return doc;
  IPostDoc* found = nullptr;
  if (get(host, host->active_configuration(), &found) != 0) doc = qv::ComPtr<IPostDoc>::attach(found);
  return doc;
}

int CPostSession::RunDoc(const SLine& line, SLineReport* report) {
  qv::ComPtr<IPostDoc> doc = ActivePostDoc();
  if (!doc) return LineFailed("line " + Quoted(line.text) + ": no active post document", kExitFailed);
  // --- the view's picture: its path is the value ---
  if (line.name == "SaveImage") {
    std::string reason;
    const int code = post::RunSaveImageLine(doc.get(), line, report, &reason);
    return code == kExitDone ? code : LineFailed(reason, code);
  }
  auto feature = module_->entry<decltype(&PostFeatureObject)>("PostFeatureObject");
  // The function turns a feature key in the line's words into the object the method wants, and
  // gives null if the module knows no such key.
  post::SDocCall call = post::CallDocMethod(doc.get(), line, [&](const std::string& key) -> IUnknown* {
    IUnknown* object = nullptr;
    if (feature == nullptr || feature(doc.get(), qv::from_utf8(key).c_str(), &object) != 1) return nullptr;
    return object;
  });
  // Only words that do not fit the method stop the run. An error code from the method itself is
  // the line's result, and the line counts as done, so a script can test it with Expect.
  if (call.failure == post::SDocCall::EFailure::kUsage) return LineFailed(call.reason, kExitUsage);
  report->result = static_cast<int32_t>(call.result);
  report->out = std::move(call.out);
  return kExitDone;
}

int CPostSession::RunHostLine(const SLine& line, SLineReport* /*report*/) {
  const std::string at = "line " + Quoted(line.text) + ": ";
  HostDocument* doc = app_->active_document();
  switch (line.kind) {
    case ELineKind::kOpen: return OpenDocument(line.args[0].text, at);
    case ELineKind::kClose:
      if (doc == nullptr) return LineFailed(at + "no document is open", kExitFailed);
      app_->close_document(doc);
      // Closing may leave another model active or none, and the add-in library must let go of the
      // closed model's project either way.
      AttachProject();
      return kExitDone;
    case ELineKind::kConfig:
      if (doc == nullptr) return LineFailed(at + "no document is open", kExitFailed);
      if (!app_->activate_configuration(doc, line.args[0].text))
        return LineFailed(at + "the document has no configuration " + Quoted(line.args[0].text), kExitUsage);
      return kExitDone;
    case ELineKind::kSelect:
      if (doc == nullptr) return LineFailed(at + "no document is open", kExitFailed);
      // A name is set for the forms that pick an entity of the model, such as `Select face
      // at=X,Y,Z`. Without one, the first word is what the host itself is asked to select.
      if (!line.name.empty()) return SelectEntity(doc, line, at);
      if (!app_->select(doc, line.args[0].text))
        return LineFailed(at + "the host refused the selection", kExitFailed);
      return kExitDone;
    default: return kExitUsage;
  }
}

// ---- the host selection of the model's entities ----

int CPostSession::SelectEntity(qv::host::HostDocument* doc, const SLine& line, const std::string& at) {
  // Finds the entity by its position for faces and edges and by its name for planes and bodies,
  // then makes it the new selection in place of the old one.
  qv::host::HostEntities& entities = doc->entities();
  const std::string& what = line.args[1].text;
  if (!entities.model()) return LineFailed(at + "the document has no model", kExitFailed);
  IDispatch* entity = nullptr;
  if (line.name == "face") {
    std::array<double, 3> point{};
    tevlor::ParsePoint(what, &point);
    double distance = 0.0;
    // Takes the nearest face however far away it is, since the distance is not looked at; the
    // point need not lie on the face. Edges are found in the same way.
    entity = entities.face(entities.model()->NearestFace(point.data(), -1, &distance));
  } else if (line.name == "edge") {
    std::array<double, 3> point{};
    tevlor::ParsePoint(what, &point);
    double distance = 0.0;
    entity = entities.nearest_edge(point.data(), &distance);
  } else if (line.name == "plane") {
    entity = entities.plane(qv::host::DefaultPlaneNumber(what));
  } else if (line.name == "body") {
    entity = entities.body(entities.model()->BodyIndexOfName(qv::from_utf8(what)));
  }
  if (entity == nullptr || !entities.select(entity, false))
    return LineFailed(at + "the model has no " + line.name + " " + Quoted(what), kExitFailed);
  return kExitDone;
}

// The model faces of a face list of the project file's form, as the
// host's new selection.
bool CPostSession::SelectFaces(const std::string& faces, std::string* reason) {
  HostDocument* doc = app_->active_document();
  qv::host::HostEntities* entities = doc != nullptr ? &doc->entities() : nullptr;
  std::vector<int32_t> ids;
  if (doc == nullptr || doc->project() == nullptr || entities == nullptr || !entities->model()) {
    *reason = "the document has no model";
    return false;
  }
  if (!doc->project()->FaceGroupFaces(faces, "faces", &ids, reason)) return false;
  const auto& modelFaces = entities->model()->Faces();
  // The first face replaces the host's selection and the following ones are added to it. For the
  // ids 7 and 12, face 7 is selected with false and face 12 with true.
  bool append = false;
  for (int32_t id : ids)
    for (size_t f = 0; f < modelFaces.size(); ++f) {
      if (modelFaces[f].id != id) continue;
      IDispatch* face = entities->face(static_cast<int32_t>(f));
      if (face == nullptr || !entities->select(face, append)) {
        *reason = "the model face " + std::to_string(id) + " cannot be selected";
        return false;
      }
      append = true;
    }
  return true;
}

// ---- results of the active post document ----

namespace {

std::string LowerWord(std::string word) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // the bytes of UTF-8 text can be where char is signed.
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word;
}

// A path of the command line, absolute from the working folder.
std::wstring AbsolutePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  // If the working folder cannot be read, the path goes on as it was given.
  return qv::from_utf8(error ? path : absolute.string());
}

HRESULT LoadResultsFile(IPostDoc* doc, const std::wstring& path) {
  BSTR text = qv::bstr_from_wstring(path);
  const HRESULT hr = doc->LoadResults(&text);
  SysFreeString(text);
  return hr;
}

// A getter of the summary object into the line's values: null when it
// has nothing to tell.
template <class T, class Getter>
void PutInfo(post::Json* out, const char* name, IResultsInfo* info, Getter get) {
  // Only S_OK counts, so a getter that succeeds with another code also gives null. That keeps a
  // missing value apart from a real 0.
  T value{};
  (*out)[name] = (info->*get)(&value) == S_OK ? post::Json(value) : post::Json(nullptr);
}

}  // namespace

// What the document answers becomes the line's result and does not fail the line. Only a missing
// post document does that.
int CPostSession::RunResultsLine(const SLine& line, SLineReport* report) {
  qv::ComPtr<IPostDoc> doc = ActivePostDoc();
  if (!doc) return LineFailed("line " + Quoted(line.text) + ": no active post document", kExitFailed);
  switch (line.kind) {
    case ELineKind::kUnload: report->result = doc->UnloadResults(); return kExitDone;
    case ELineKind::kInfo: return RunInfo(doc.get(), line.args[0].text, report);
    default: return RunLoad(doc.get(), line, report);
  }
}

// A bare Load loads the file of --results, else the latest results; the
// loader's routes answer 0 when they loaded and 1 when not, as LoadResults
// does.
int CPostSession::RunLoad(IPostDoc* doc, const SLine& line, SLineReport* report) {
  // The words `latest` and `goals` are recognised in any case of letters. `latest` also serves to
  // pass over the file of --results. A results file that really bears such a name has to be
  // written with a folder, as in `./latest`, which is then taken as a path.
  const std::string word = line.args.empty() ? std::string() : line.args[0].text;
  const std::string lower = LowerWord(word);
  if (word.empty() && args_.Has("--results")) {
    report->result = LoadResultsFile(doc, AbsolutePath(args_.Value("--results")));
  } else if (word.empty() || lower == "latest" || lower == "goals") {
    VARIANT_BOOL done = 0;
    const HRESULT hr = lower == "goals" ? doc->LoadLatestGoals(&done) : doc->LoadLatestResults(0, &done);
    // An error code is passed on as it is. Otherwise the flag is turned round, so that true, which
    // is -1 as a VARIANT_BOOL, becomes 0 for loaded.
    report->result = FAILED(hr) ? hr : (done != 0 ? 0 : 1);
  } else {
    report->result = LoadResultsFile(doc, AbsolutePath(word));
  }
  return kExitDone;
}

int CPostSession::RunInfo(IPostDoc* doc, const std::string& path, SLineReport* report) {
  IUnknown* unknown = nullptr;
  const HRESULT made = doc->CreateResultsInfo(&unknown);
  qv::ComPtr<IResultsInfo> info = qv::ComPtr<IUnknown>::attach(unknown).as<IResultsInfo>();
  if (FAILED(made) || !info) {
    // If the object was made but does not offer the interface, `made` holds a success code, so an
    // error has to be supplied here.
    report->result = FAILED(made) ? made : E_NOINTERFACE;
    return kExitDone;
  }
  BSTR text = qv::bstr_from_wstring(AbsolutePath(path));
  // The values below are read whether or not the file loaded. The getters decide for themselves
  // what they can tell, and the rest becomes null.
  report->result = info->Load(text);
  SysFreeString(text);
  post::Json& out = report->out;
  BSTR stored = nullptr;
  out["path"] = info->GetInfoPath(&stored) == S_OK ? post::Json(qv::to_utf8(qv::bstr_to_wstring(stored)))
                                                    : post::Json(nullptr);
  SysFreeString(stored);
  IResultsInfo* i = info.get();
  PutInfo<LONG>(&out, "iteration", i, &IResultsInfo::GetInfoLong8);
  PutInfo<double>(&out, "time", i, &IResultsInfo::GetInfoDouble6);
  PutInfo<LONG>(&out, "kind", i, &IResultsInfo::GetInfoLong9);
  PutInfo<LONG>(&out, "long10", i, &IResultsInfo::GetInfoLong10);
  PutInfo<LONG>(&out, "long11", i, &IResultsInfo::GetInfoLong11);
  PutInfo<LONG>(&out, "long12", i, &IResultsInfo::GetInfoLong12);
  PutInfo<LONG>(&out, "long13", i, &IResultsInfo::GetInfoLong13);
  PutInfo<LONG>(&out, "long14", i, &IResultsInfo::GetInfoLong14);
  PutInfo<double>(&out, "double16", i, &IResultsInfo::GetInfoDouble16);
  PutInfo<double>(&out, "double18", i, &IResultsInfo::GetInfoDouble18);
  PutInfo<double>(&out, "double20", i, &IResultsInfo::GetInfoDouble20);
  PutInfo<double>(&out, "double22", i, &IResultsInfo::GetInfoDouble22);
  PutInfo<double>(&out, "double24", i, &IResultsInfo::GetInfoDouble24);
  PutInfo<double>(&out, "double26", i, &IResultsInfo::GetInfoDouble26);
  PutInfo<LONG>(&out, "short28", i, &IResultsInfo::GetInfoShort28);
  PutInfo<LONG>(&out, "short29", i, &IResultsInfo::GetInfoShort29);
  PutInfo<LONG>(&out, "short30", i, &IResultsInfo::GetInfoShort30);
  PutInfo<LONG>(&out, "short31", i, &IResultsInfo::GetInfoShort31);
  PutInfo<LONG>(&out, "short32", i, &IResultsInfo::GetInfoShort32);
  PutInfo<LONG>(&out, "short33", i, &IResultsInfo::GetInfoShort33);
  PutInfo<LONG>(&out, "short35", i, &IResultsInfo::GetInfoShort35);
  PutInfo<LONG>(&out, "short36", i, &IResultsInfo::GetInfoShort36);
  return kExitDone;
}

// The results of the active post document as it tells them
// (GetResultsState); null when there is none or it does not tell.
void CPostSession::CollectResults() {
  qv::ComPtr<IPostDoc> doc = ActivePostDoc();
  if (!doc) return;
  // Asks through the same route as a Doc line of a script, so the line is put together by hand
  // with the fields that CallDocMethod reads.
  SLine line;
  line.text = "Doc GetResultsState";
  line.kind = ELineKind::kDoc;
  line.name = "GetResultsState";
  const post::SDocCall call = post::CallDocMethod(doc.get(), line);
  const post::Json& out = call.out;
  // value8 is the last output read below, so its presence stands for the whole set. Without it
  // nothing is reported.
  if (call.failure != post::SDocCall::EFailure::kNone || call.result != S_OK || !out.contains("value8")) return;
  post::SResultsReport r;
  r.loaded = out["value1"].get<int32_t>();
  r.dataLoaded = out["value2"].get<int32_t>();
  r.kind = out["value3"].get<int32_t>();
  r.iteration = out["value4"].get<int32_t>();
  // The time may come as something other than a number, and is then reported as 0.
  r.time = out["value5"].is_number() ? out["value5"].get<double>() : 0.0;
  r.path = out["value6"].get<std::string>();
  r.meshUuid = out["value7"].get<std::string>();
  r.parameters = out["value8"].get<int32_t>();
  report_.results = r;
}

// The binding of a configuration's post document to its results library,
// as the document tells it (GetFieldLinkState: ok, error, bound names,
// the private copy's path); unknown when it does not.
post::SFieldLinkReport CPostSession::FieldLinkOf(HostDocument* doc, IHostConfiguration* configuration) const {
  // Starts out as unknown, and each early return hands it back in that state. The types of the
  // first and fourth outputs are tested because get() would throw on a null.
  post::SFieldLinkReport link;
  auto get = module_->entry<GetPostDocFn>("IGetPostDoc");
  IPostDoc* found = nullptr;
  if (get == nullptr || get(doc, configuration, &found) == 0 || found == nullptr) return link;
  auto postDoc = qv::ComPtr<IPostDoc>::attach(found);
  SLine line;
  line.text = "Doc GetFieldLinkState";
  line.kind = ELineKind::kDoc;
  line.name = "GetFieldLinkState";
  const post::SDocCall call = post::CallDocMethod(postDoc.get(), line);
  const post::Json& out = call.out;
  if (call.failure != post::SDocCall::EFailure::kNone || call.result != S_OK || !out.contains("value4") ||
      !out["value1"].is_number_integer() || !out["value4"].is_string())
    return link;
  link.known = true;
  link.ok = out["value1"].get<int32_t>() != 0 ? 1 : 0;
  link.error = out["value2"].get<int32_t>();
  link.bound = out["value3"].get<int32_t>();
  link.copy = out["value4"].get<std::string>();
  return link;
}

// The main add-in binding as the module tells it (GetAddInLinkState: ok
// and error); unknown when it does not.
void CPostSession::AddInLinkOf() {
  auto get = module_->entry<int32_t (*)(int32_t*, int32_t*)>("GetAddInLinkState");
  int32_t ok = 0, error = 0;
  if (get == nullptr || get(&ok, &error) == 0) return;
  report_.addinOk = ok != 0 ? 1 : 0;
  report_.addinError = error;
}

// What the JSON tells of the module, read before it is shut down.
void CPostSession::Collect() {
  // Copies what the host and the module hold into plain report values, because Finish() prints
  // them after the module has been shut down.
  for (const auto& def : app_->attribute_definitions()) {
    post::SAttributeDefReport d{def.name, {}};
    for (const auto& p : def.params) d.params.push_back(p.name);
    report_.attributeDefs.push_back(std::move(d));
  }
  for (const auto& t : app_->toolbars()) {
    post::SToolbarReport r{t.title, {}};
    for (const auto& b : t.buttons) r.buttons.push_back(b.command);
    report_.toolbars.push_back(std::move(r));
  }
  for (const auto& m : app_->menus())
    report_.menus.push_back({m.document_type, m.path, m.position, m.text, m.callback});
  for (HostDocument* doc : app_->documents()) {
    post::SDocumentReport d{doc->title(), doc->type(), {}, {}};
    for (const auto& c : doc->configurations())
      d.configurations.push_back({c->name(), c.get() == doc->active_configuration(), FieldLinkOf(doc, c.get())});
    if (HostView* view = doc->active_view())
      for (const auto& [toggle, on] : view->display_toggles()) d.displayToggles[toggle] = on ? 1 : 0;
    report_.documents.push_back(std::move(d));
  }
  AddInLinkOf();
  CollectResults();
  // Parsing is told not to throw, so a text that is not valid JSON gives a discarded value and the
  // rest of the report is still made.
  if (HostDocument* active = app_->active_document())
    report_.attributes = post::Json::parse(qv::host::AttributesJson(*active->entities().store()), nullptr, false);
  post::CollectViewReport(app_->active_document(), ActivePostDoc().get(), ViewCalls(), &report_);
  post::CollectVobjReport(app_->active_document(), module_->entry<post::VobjAtFn>("ViewVisualizationObject"),
                          &report_);
  post::CollectPlots(PlotCalls(), ActivePostDoc().get(), &report_);
  if (qv03_ != nullptr && qv03_->loaded() && qv03_->find("qv03_tree_member") != nullptr)
    report_.tree = post::FeatureTreeReport();
}

int CPostSession::Finish(int code) {
  // The flag is false when Start() failed, as COM had not been initialised by then.
  if (comInitialized_) CoUninitialize();
  comInitialized_ = false;
  report_.exit = code;
  report_.withMenus = args_.Has("--menus");
  report_.lines = lines_;
  for (const qv::Prompt& p : qv::prompt_log()) report_.prompts.push_back({qv::to_utf8(p.text), p.answer});
  // With --json the menus go into the JSON answer instead, so standard output holds nothing but
  // that one document.
  if (report_.withMenus && !args_.Has("--json"))
    for (const auto& m : report_.menus)
      std::printf("%d\t%s\t%d\t%s\t%s\n", m.type, m.path.c_str(), m.position, m.text.c_str(), m.callback.c_str());
  if (args_.Has("--json")) std::printf("%s\n", post::PostJson(report_).dump(2).c_str());
  // Out before the module is unloaded.
  std::fflush(stdout);
  return code;
}

// --- the stored post document ---

qv::ComPtr<IPostDoc> CPostSession::PostDocOf(HostDocument* doc, IHostConfiguration* configuration) const {
  // Like ActivePostDoc, but for any configuration of any open document. The answer is empty when
  // the module has no document for the pair.
  qv::ComPtr<IPostDoc> postDoc;
  auto get = module_->entry<GetPostDocFn>("IGetPostDoc");
  IPostDoc* found = nullptr;
  if (get != nullptr && doc != nullptr && get(doc, configuration, &found) != 0 && found != nullptr)
    postDoc = qv::ComPtr<IPostDoc>::attach(found);
  return postDoc;
}

// Reads the configuration's stored document into its new post document;
// the outcome of the active configuration is the one reported.
void CPostSession::LoadStored(HostDocument* doc, HostConfiguration* configuration) {
  qv::ComPtr<IPostDoc> postDoc = PostDocOf(doc, configuration);
  if (!postDoc) return;
  const std::filesystem::path file = qv::host::post_file_path(doc->project()->Folder(), configuration->name());
  auto failure = module_->entry<int32_t (*)(IPostDoc*, wchar_t*, int32_t)>("PostLoadFailureText");
  // Handed to load_post_document as a function, so the module's text is fetched after the attempt
  // to load. The text is empty if the module reports no failure.
  const auto reason = [&]() -> std::wstring {
    wchar_t text[512] = {};
    return failure != nullptr && failure(postDoc.get(), text, 512) == 1 ? std::wstring(text) : std::wstring();
  };
  const qv::host::PostFileOutcome outcome = qv::host::load_post_document(postDoc.get(), file, reason);
  if (!outcome.present) return;
  // `kept` is empty when the bad file could not be set aside under another name. Saving would then
  // destroy the only copy, so the path is remembered and SaveStored refuses it.
  if (outcome.result != 0 && outcome.kept.empty()) unreadable_.push_back(file);
  if (configuration == doc->active_configuration())
    report_.postFile = post::SPostFileReport{outcome.version, outcome.result, outcome.bytes};
  // The tree shows the active configuration, so the features of the other configurations are read
  // but get no items.
  if (outcome.result == 0 && configuration == doc->active_configuration()) RestoreTree(postDoc.get());
}

// --- the particle studies: the stored features back in the add-in's tree ---
// The main add-in keeps its feature tree with the model; the stand-in
// keeps none, so the features of a stored document that was read get
// their items again (the "Default" wall reference temperature has none;
// a study's injections come with its activation).
void CPostSession::RestoreTree(IPostDoc* postDoc) {
  auto add = qv03_ != nullptr ? qv03_->entry<PFN_QV03_AddTreeMember>("AddTreeMember") : nullptr;
  auto count = module_->entry<decltype(&PostFeatureCount)>("PostFeatureCount");
  auto entry = module_->entry<decltype(&PostFeatureEntry)>("PostFeatureEntry");
  if (add == nullptr || count == nullptr || entry == nullptr) return;
  constexpr int32_t kWallTrefKind = 11;
  for (int32_t i = 0, n = count(postDoc); i < n; ++i) {
    SPostFeatureEntry e{};
    if (entry(postDoc, i, &e) != 1 || e.kind == kWallTrefKind) continue;
    // AddTreeMember takes the address of a key pointer, so the key, which is an array in the
    // entry, needs a pointer variable of its own.
    const wchar_t* key = e.key;
    add(e.kind, &key, e.name, 0);
  }
}

// Writes the stored document of every configuration of every open model.
int CPostSession::SaveStored(const std::string& at) {
  // Stops at the first file that cannot be written; files written before it stay as they are.
  // Models without a project and configurations without a post document are passed over.
  for (HostDocument* doc : app_->documents()) {
    if (doc->project() == nullptr) continue;
    for (const auto& c : doc->configurations()) {
      qv::ComPtr<IPostDoc> postDoc = PostDocOf(doc, c.get());
      if (!postDoc) continue;
      const std::filesystem::path file = qv::host::post_file_path(doc->project()->Folder(), c->name());
      if (std::find(unreadable_.begin(), unreadable_.end(), file) != unreadable_.end())
        return LineFailed(at + file.string() + " could not be read nor renamed; it is not overwritten", kExitFailed);
      std::string error;
      if (!qv::host::store_post_document(postDoc.get(), file, &error)) return LineFailed(at + error, kExitFailed);
    }
  }
  return kExitDone;
}

// Closes the active model and opens its folder again, as the user does
// to see what was stored.
int CPostSession::RunReopen(const std::string& at) {
  HostDocument* doc = app_->active_document();
  if (doc == nullptr || doc->project() == nullptr) return LineFailed(at + "no project document is open", kExitFailed);
  // Copied before the document is closed, since the project goes with it.
  const std::string folder = doc->project()->Folder();
  app_->close_document(doc);
  AttachProject();
  // Lets the messages and timers that the closing set off run out before the same folder is opened
  // again. This method itself saves nothing, so changes come back only if they were stored
  // earlier.
  Settle();
  return OpenDocument(folder, at);
}

// The forms that read or call a feature have methods of their own; add, dup and remove are handled
// here. Their exports answer 0 for success, unlike those that look a feature up, which answer 1.
int CPostSession::RunFeature(const SLine& line, SLineReport* report) {
  const std::string at = "line " + Quoted(line.text) + ": ";
  qv::ComPtr<IPostDoc> doc = ActivePostDoc();
  if (!doc) return LineFailed(at + "no active post document", kExitFailed);
  if (line.name == "list") return RunFeatureList(doc.get(), report);
  if (line.name == "call") return RunFeatureCall(doc.get(), line, report);
  if (line.name == "dump") return RunFeatureDump(doc.get(), line, report);
  if (post::IsFeatureCommandLine(line)) return RunFeatureCommand(doc.get(), line, report);
  wchar_t message[512] = {};
  int32_t result = 1;
  if (line.name == "add") {
    auto add = module_->entry<decltype(&PostFeatureAdd)>("PostFeatureAdd");
    if (add == nullptr) return LineFailed(at + "the module does not add features", kExitFailed);
    int32_t kind = 0;
    post::FindFeatureKind(line.args[0].text, &kind);
    // The third word, the display name, may be left out, and the module then gets an empty name.
    const std::wstring name = line.args.size() > 2 ? qv::from_utf8(line.args[2].text) : std::wstring();
    result = add(doc.get(), kind, qv::from_utf8(line.args[1].text).c_str(), name.c_str(), message, 512);
  } else if (line.name == "dup") {
    auto dup = module_->entry<decltype(&PostFeatureDup)>("PostFeatureDup");
    if (dup == nullptr) return LineFailed(at + "the module does not duplicate features", kExitFailed);
    wchar_t key[128] = {};
    result = dup(doc.get(), qv::from_utf8(line.args[0].text).c_str(), key, 128, message, 512);
    if (result == 0) report->out["key"] = qv::to_utf8(key);
  } else {
    auto remove = module_->entry<decltype(&PostFeatureRemove)>("PostFeatureRemove");
    if (remove == nullptr) return LineFailed(at + "the module does not remove features", kExitFailed);
    result = remove(doc.get(), qv::from_utf8(line.args[0].text).c_str());
    // Removing gives no text of its own, so the reason is written here. Adding and duplicating
    // have the module fill the same buffer.
    if (result != 0) std::swprintf(message, 512, L"no feature has the key %ls", qv::from_utf8(line.args[0].text).c_str());
  }
  report->result = result;
  if (result != 0) return LineFailed(at + qv::to_utf8(message), kExitFailed);
  return kExitDone;
}

int CPostSession::RunTess(const SLine& line, SLineReport* report) {
  const std::string at = "line " + Quoted(line.text) + ": ";
  qv::ComPtr<IPostDoc> doc = ActivePostDoc();
  HostDocument* host = app_->active_document();
  if (!doc || host == nullptr || host->project() == nullptr)
    return LineFailed(at + "no active post document", kExitFailed);
  std::string reason;
  if (!post::RunTessLine(doc.get(), host->project()->Model(), line, report, &reason))
    return LineFailed(at + reason, kExitFailed);
  return kExitDone;
}

int CPostSession::RunCutTess(const SLine& line, SLineReport* report) {
  std::string reason;
  if (!post::RunCutTessLine(module_->entry<GetOglDataFn>("get_ogl_data"), app_->active_document(), line, report,
                            &reason))
    return LineFailed("line " + Quoted(line.text) + ": " + reason, kExitFailed);
  return kExitDone;
}

// The method's answer, or the dispatch error, is the line's result; the
// run goes on either way.
int CPostSession::RunFeatureCall(IPostDoc* doc, const SLine& line, SLineReport* report) {
  const std::string at = "line " + Quoted(line.text) + ": ";
  auto object = module_->entry<decltype(&PostFeatureObject)>("PostFeatureObject");
  if (object == nullptr) return LineFailed(at + "the module does not hand out features", kExitFailed);
  qv::ComPtr<IUnknown> feature;
  if (object(doc, qv::from_utf8(line.args[0].text).c_str(), feature.out()) != 1 || !feature)
    return LineFailed(at + "no feature has the key " + line.args[0].text, kExitFailed);
  qv::ComPtr<IDispatch> dispatch = feature.as<IDispatch>();
  if (!dispatch) return LineFailed(at + "the feature answers no IDispatch", kExitFailed);
  // A method of the feature's primary part (its reference ids) is called
  // there when the main interface does not name it.
  qv::ComPtr<IQVPostFeature> primary = feature.as<IQVPostFeature>();
  // The main interface goes first. The primary part is used only if the main one does not know the
  // method and the primary one does; if neither does, the call goes to the main interface and its
  // dispatch error becomes the result.
  if (primary && !post::NamesMethod(dispatch.get(), line.args[1].text) &&
      post::NamesMethod(primary.get(), line.args[1].text))
    dispatch = qv::ComPtr<IDispatch>::share(primary.get());
  post::SFeatureCall call = post::CallFeatureMethod(dispatch.get(), line);
  report->result = static_cast<int32_t>(call.result);
  report->out = std::move(call.out);
  return kExitDone;
}

int CPostSession::RunFeatureDump(IPostDoc* doc, const SLine& line, SLineReport* report) {
  const std::string at = "line " + Quoted(line.text) + ": ";
  auto dump = module_->entry<decltype(&PostFeatureDump)>("PostFeatureDump");
  if (dump == nullptr) return LineFailed(at + "the module does not dump features", kExitFailed);
  const std::wstring key = qv::from_utf8(line.args[0].text);
  // Called twice: without a buffer it answers the length of the text, then it fills a buffer of
  // that size. For 120 characters the buffer has 121, the last for the closing zero, and the
  // string is cut back to 120 before it is parsed.
  const int32_t size = dump(doc, key.c_str(), nullptr, 0);
  if (size <= 0) return LineFailed(at + "no feature has the key " + line.args[0].text, kExitFailed);
  std::string text(static_cast<size_t>(size) + 1, '\0');
  dump(doc, key.c_str(), text.data(), size + 1);
  text.resize(static_cast<size_t>(size));
  report->result = 0;
  report->out["fields"] = post::Json::parse(text, nullptr, false);
  return kExitDone;
}

int CPostSession::RunFeatureList(IPostDoc* doc, SLineReport* report) {
  auto count = module_->entry<decltype(&PostFeatureCount)>("PostFeatureCount");
  auto entry = module_->entry<decltype(&PostFeatureEntry)>("PostFeatureEntry");
  if (count == nullptr || entry == nullptr)
    return LineFailed("Feature list: the module does not list features", kExitFailed);
  post::Json features = post::Json::array();
  for (int32_t i = 0, n = count(doc); i < n; ++i) {
    SPostFeatureEntry e{};
    // An entry that the module does not fill in is left out of the list rather than failing the
    // line.
    if (entry(doc, i, &e) != 1) continue;
    features.push_back(post::Json{{"key", qv::to_utf8(e.key)}, {"kind", e.kind}, {"id", e.order},
                                  {"name", qv::to_utf8(e.name)}, {"order", e.order}});
  }
  report->result = 0;
  report->out["features"] = std::move(features);
  return kExitDone;
}

// --- feature commands ---

// A word names a feature of the kind as the tree shows it, by its display
// name or its key; the kinds the document keeps in no map (isosurfaces,
// mesh display, injections, report) take the word as it stands.
bool CPostSession::FindFeatureId(int32_t kind, const std::string& word, std::wstring* id) const {
  const std::wstring text = qv::from_utf8(word);
  *id = qv::host::FeatureIdByName(kind, text);
  // For these four kinds a word is found whatever it says, so a misspelt one is noticed only by
  // the call that uses it.
  if (id->empty() && (kind == 7 || kind == 10 || kind == 13 || kind == 14)) *id = text;
  return !id->empty();
}

int CPostSession::RunFeatureCommand(IPostDoc* doc, const SLine& line, SLineReport* report) {
  std::string reason;
  const int code = post::RunFeatureCommandLine(
      doc, line,
      [&](int32_t kind, const std::string& word, std::wstring* id) { return FindFeatureId(kind, word, id); },
      report, &reason);
  return code == kExitDone ? code : LineFailed(reason, code);
}

// --- the host views' pictures ---

post::SViewCalls CPostSession::ViewCalls() const {
  // Gathers the module's entries for the picture lines. An export that the module lacks is passed
  // on as null. The table is shared by the View lines and by the report at the end.
  post::SViewCalls calls;
  calls.screenToModel = module_->entry<int (*)(IHostModelView*, int, int, double*, double*)>("ViewScreenToModel");
  calls.renderThreadCounts = module_->entry<int (*)(IHostModelView*, int32_t*)>("ViewRenderThreadCounts");
  calls.applyMeshDisplay = module_->entry<int (*)()>("ApplyMeshDisplayToViews");
  // the legend
  calls.legend = module_->entry<int (*)(IHostModelView*, int32_t*, double*, float*, int32_t)>("ViewLegend");
  // the standard views
  calls.viewAutomation = module_->entry<decltype(&PostViewAutomationObject)>("PostViewAutomationObject");
  return calls;
}

int CPostSession::RunView(const SLine& line, SLineReport* report) {
  std::string reason;
  qv::ComPtr<IPostDoc> doc = ActivePostDoc();
  // A failure of usage keeps its own exit code, so that a caller can tell a wrong script from a
  // picture that failed.
  switch (post::RunViewLine(app_->active_document(), doc.get(), ViewCalls(), line, report, &reason)) {
    case post::EViewLineFailure::kNone: return kExitDone;
    case post::EViewLineFailure::kUsage: return LineFailed(reason, kExitUsage);
    default: return LineFailed(reason, kExitFailed);
  }
}

// --- plots drawn ---

post::SPlotCalls CPostSession::PlotCalls() const {
  // Used by the Plot lines, by the commands that open an editor and by the final report, so these
  // see the plots through the same four exports.
  post::SPlotCalls calls;
  calls.create = module_->entry<decltype(&PostPlotCreate)>("PostPlotCreate");
  calls.count = module_->entry<decltype(&PostPlotCount)>("PostPlotCount");
  calls.entry = module_->entry<decltype(&PostPlotEntry)>("PostPlotEntry");
  calls.fill = module_->entry<decltype(&PostPlotFill)>("PostPlotFill");
  return calls;
}

int CPostSession::RunPlot(const SLine& line, SLineReport* report) {
  std::string reason;
  qv::ComPtr<IPostDoc> doc = ActivePostDoc();
  switch (post::RunPlotLine(PlotCalls(), app_->active_document(), doc.get(), line, report, &reason)) {
    case post::EPlotLineFailure::kNone: return kExitDone;
    case post::EPlotLineFailure::kUsage: return LineFailed(reason, kExitUsage);
    default: return LineFailed(reason, kExitFailed);
  }
}

// --- the feature tree ---

// The host shows the main add-in's tree; its selection counts the tree
// items the Select lines named.
void CPostSession::ShowFeatureTree(bool shown) {
  // An empty source, which is what `shown` = false or a missing add-in library leaves, takes the
  // tree away from the host. That must happen before the library is unloaded, as the source holds
  // pointers into it and a function that uses this session.
  qv::host::SFeatureTreeSource source;
  if (shown && qv03_ != nullptr && qv03_->loaded()) {
    source.count = qv03_->entry<int32_t (*)()>("qv03_tree_count");
    source.member = qv03_->entry<int32_t (*)(int32_t, SQV03TreeMember*)>("qv03_tree_member");
    source.selectedNames = [this] {
      std::vector<std::string> names;
      if (HostDocument* doc = app_->active_document())
        for (const auto& item : doc->selection().items()) names.push_back(item.name);
      return names;
    };
  }
  qv::host::SetFeatureTreeSource(std::move(source));
}

int CPostSession::RunMenu(const SLine& line, SLineReport* report) {
  std::string reason;
  qv::ComPtr<IPostDoc> doc = ActivePostDoc();
  const int code = post::RunMenuLine(doc.get(), line, report, &reason);
  return code == kExitDone ? code : LineFailed(reason, code);
}

// --- construction aids, highlighting and the frame ---

// The tree's mapping first, as the host does; a feature the tree does not
// show (a plot made by a Plot line) by the document's own list.
std::wstring CPostSession::FeatureKeyOf(IPostDoc* doc, int32_t kind, const std::string& word) const {
  // For the kinds that FindFeatureId accepts word for word, the answer is the word itself and the
  // list below is not reached.
  std::wstring id;
  if (FindFeatureId(kind, word, &id)) return id;
  auto count = module_->entry<decltype(&PostFeatureCount)>("PostFeatureCount");
  auto entry = module_->entry<decltype(&PostFeatureEntry)>("PostFeatureEntry");
  if (doc == nullptr || count == nullptr || entry == nullptr) return {};
  const std::wstring text = qv::from_utf8(word);
  for (int32_t i = 0, n = count(doc); i < n; ++i) {
    SPostFeatureEntry e{};
    if (entry(doc, i, &e) != 1 || e.kind != kind) continue;
    // A key wins over a display name. If one feature is called "A" and a later one has the key
    // "A", the later one is returned; among equal names the first stays.
    if (text == e.key) return e.key;
    if (id.empty() && text == e.name) id = e.key;
  }
  return id;
}

int CPostSession::RunMarkerFamily(const SLine& line, SLineReport* report) {
  std::string reason;
  qv::ComPtr<IPostDoc> doc = ActivePostDoc();
  const post::FeatureKeyFn featureKey = [&](int32_t kind, const std::string& word) {
    return FeatureKeyOf(doc.get(), kind, word);
  };
  const int code = post::RunMarkerLine(app_->active_document(), doc.get(), featureKey, line, report, &reason);
  return code == kExitDone ? code : LineFailed(reason, code);
}

int CPostSession::RunExportLine(const SLine& line, SLineReport* report) {
  std::string reason;
  qv::ComPtr<IPostDoc> doc = ActivePostDoc();
  post::SExportCalls calls;
  // Output paths of this line are resolved from the working folder passed below, while many other
  // lines get the project folder.
  calls.exportOptions = module_->entry<decltype(&PostFeatureExportOptions)>("PostFeatureExportOptions");
  const post::ExportFeatureKeyFn featureKey = [&](int32_t kind, const std::string& word) {
    return FeatureKeyOf(doc.get(), kind, word);
  };
  const int code = post::RunExportLine(doc.get(), calls, featureKey, line, std::filesystem::current_path().string(),
                                       report, &reason);
  return code == kExitDone ? code : LineFailed(reason, code);
}

int CPostSession::RunGoals(const SLine& line, SLineReport* report) {
  std::string reason;
  qv::ComPtr<IPostDoc> doc = ActivePostDoc();
  const post::SGoalsCalls calls = GoalsCalls();
  const int code = line.kind == ELineKind::kGoalsData ? post::RunGoalsDataLine(doc.get(), calls, line, report, &reason)
                                                      : post::RunGoalsLine(doc.get(), calls, line, report, &reason);
  return code == kExitDone ? code : LineFailed(reason, code);
}

// --- XY plots ---
int CPostSession::RunXYPlot(const SLine& line, const SCallback& callback, SLineReport* report) {
  // RunExport has not asked the update for this command yet, so the gate is passed here, before
  // the command is looked up.
  const int gate = PassUpdate(line, callback, report);
  if (gate != kExitDone) return gate;
  std::string reason;
  const int code = post::RunXYPlotLine(line, module_->entry<CommandFn>(line.name),
                                       module_->entry<decltype(&PostXYPlotFill)>("PostXYPlotFill"), report, &reason);
  return code == kExitDone ? code : LineFailed(reason, code);
}

// --- animations: the command's editor takes the line's answers ---
int CPostSession::RunTransient(const SLine& line, const SCallback& callback, SLineReport* report) {
  std::error_code error;
  const std::string folder = std::filesystem::absolute(args_.operand, error).string();
  // Bad words are bad usage whatever the command's state.
  post::STransientArgs args;
  std::string reason;
  if (!post::ParseTransientLine(line, folder, &args, &reason)) return LineFailed(reason, kExitUsage);
  const int gate = PassUpdate(line, callback, report);
  if (gate != kExitDone) return gate;
  report->result.reset();
  qv::ComPtr<IPostDoc> doc = ActivePostDoc();
  const post::AnimationFeatureKeyFn featureKey = [&](int32_t kind, const std::string& word) {
    return FeatureKeyOf(doc.get(), kind, word);
  };
  // The document's plots that an animation has rows for.
  std::vector<std::wstring> plots = {L"Isosurfaces", L"Mesh"};
  auto count = module_->entry<decltype(&PostFeatureCount)>("PostFeatureCount");
  auto entry = module_->entry<decltype(&PostFeatureEntry)>("PostFeatureEntry");
  // The count is taken as 0 when there is no document or an export is missing, which leaves just
  // the two fixed names. Otherwise features of kinds 0, 1, 4, 9 and 13 are added by their keys, in
  // the document's order.
  for (int32_t i = 0, n = doc && count && entry ? count(doc.get()) : 0; i < n; ++i) {
    SPostFeatureEntry e{};
    if (entry(doc.get(), i, &e) == 1 && (e.kind == 0 || e.kind == 1 || e.kind == 4 || e.kind == 9 || e.kind == 13))
      plots.emplace_back(e.key);
  }
  const int code = post::RunTransientLine(module_->entry<CommandFn>(line.name), line, folder, featureKey, plots,
                                          report, &reason);
  return code == kExitDone ? code : LineFailed(reason, code);
}

int CPostSession::RunCellTable(const SLine& line, SLineReport* report) {
  std::string reason;
  qv::ComPtr<IPostDoc> doc = ActivePostDoc();
  std::error_code error;
  // Files that the line names are found from the project folder. It is made absolute from the
  // operand, whatever folder the run works in.
  const std::string folder = std::filesystem::absolute(args_.operand, error).string();
  const int code = post::RunCellTableLine(doc.get(), module_->entry<post::PostWriteCellTablesFn>("PostWriteCellTables"),
                                          folder, line, report, &reason);
  return code == kExitDone ? code : LineFailed(reason, code);
}

// One period of the player's timer at a time; the views draw when the
// player asked the host for a redraw, as the host would.
int CPostSession::RunRecord(const SLine& line, SLineReport* report) {
  qv::ComPtr<IPostDoc> doc = ActivePostDoc();
  auto object = module_->entry<decltype(&PostFeatureObject)>("PostFeatureObject");
  auto count = module_->entry<decltype(&PostFeatureCount)>("PostFeatureCount");
  auto entry = module_->entry<decltype(&PostFeatureEntry)>("PostFeatureEntry");
  post::SRecordHost host;
  // Accepts a display name or a key and hands the feature's object to the caller, or null if there
  // is no such animation.
  host.findAnimation = [&](const std::string& word) -> IUnknown* {
    const std::wstring key = FeatureKeyOf(doc.get(), kAnimationKind, word);
    IUnknown* feature = nullptr;
    if (object == nullptr || key.empty() || object(doc.get(), key.c_str(), &feature) != 1) return nullptr;
    return feature;
  };
  // Gives the first animation in the document's order, for lines that name none.
  host.anyAnimation = [&]() -> IUnknown* {
    if (!doc || count == nullptr || entry == nullptr || object == nullptr) return nullptr;
    for (int32_t i = 0, n = count(doc.get()); i < n; ++i) {
      SPostFeatureEntry e{};
      IUnknown* feature = nullptr;
      if (entry(doc.get(), i, &e) == 1 && e.kind == kAnimationKind && object(doc.get(), e.key, &feature) == 1)
        return feature;
    }
    return nullptr;
  };
  host.tick = [&] {
    HostDocument* model = app_->active_document();
    // The count before and after the timers shows whether the player asked for a redraw. The views
    // are repainted only when it changed, and the pump then delivers what the timers and the
    // repaint queued.
    const int redraws = model != nullptr ? model->redraw_count() : 0;
    qv::ui::run_timers(kPlayerTickMs);
    if (model != nullptr && model->redraw_count() != redraws)
      for (const auto& view : model->views())
        if (!view->closed()) view->repaint();
    qv::ui::pump();
  };
  std::string reason;
  const int code = post::RunRecordLine(host, line, report, &reason);
  return code == kExitDone ? code : LineFailed(reason, code);
}

int CPostSession::RunBatch(const SLine& line, SLineReport* report) {
  std::string reason;
  std::error_code error;
  const std::string folder = std::filesystem::absolute(args_.operand, error).string();
  const int code = post::RunBatchLine(ActivePostDoc().get(), folder, line, report, &reason);
  return code == kExitDone ? code : LineFailed(reason, code);
}

int CPostSession::RunPalette(const SLine& line, const SCallback& callback, SLineReport* report) {
  std::string reason;
  int32_t page = 0;
  // The words are checked before the update is asked, so a bad page number is bad usage even when
  // the command is greyed out.
  if (!post::ParsePaletteLine(line, &page, &reason)) return LineFailed(reason, kExitUsage);
  const int gate = PassUpdate(line, callback, report);
  if (gate != kExitDone) return gate;
  report->result.reset();
  module_->entry<CommandFn>(line.name)();
  // The page is turned after the command, because it is the command that brings up the sheet.
  const int code = post::ShowPalettePage(page, &reason);
  return code == kExitDone ? code : LineFailed(reason, code);
}

int CPostSession::RunPicture(const SLine& line, const SCallback& callback, SLineReport* report) {
  std::string reason;
  std::error_code error;
  const std::string folder = std::filesystem::absolute(args_.operand, error).string();
  const bool copy = line.name == "OnCopyImage";
  std::string file;
  post::SSaveImageAnswers answers;
  // The copy needs just a file to write, while saving needs a set of answers for its dialog. Both
  // are read before the update is asked.
  if (copy ? !post::ParseCopyImageLine(line, folder, &file, &reason)
           : !post::ParseSaveImageLine(line, folder, &answers, &reason))
    return LineFailed(reason, kExitUsage);
  const int gate = PassUpdate(line, callback, report);
  if (gate != kExitDone) return gate;
  report->result.reset();
  // The answers are laid down before the command runs, since the dialog is opened from within it.
  // The copy works the other way round: the command fills the clipboard, and the file is written
  // from it afterwards.
  if (!copy) post::ScriptSaveImageDialog(answers);
  module_->entry<CommandFn>(line.name)();
  if (!copy) return kExitDone;
  return post::WriteClipboardPicture(file, report, &reason) ? kExitDone : LineFailed(reason, kExitFailed);
}

int CPostSession::RunUi(const SLine& line, SLineReport* report) {
  std::string reason;
  std::error_code error;
  const std::string folder = std::filesystem::absolute(args_.operand, error).string();
  const int code = post::RunUiLine(line, folder, report, &reason);
  return code == kExitDone ? code : LineFailed(reason, code);
}

post::SGoalsCalls CPostSession::GoalsCalls() const {
  post::SGoalsCalls calls;
  calls.onGoals = module_->entry<CommandFn>("OnGoals");
  calls.onGoalsUpdate = module_->entry<UpdateFn>("On_Goals");
  calls.onGoals2 = module_->entry<CommandFn>("OnGoals2");
  calls.onGoals2Update = module_->entry<UpdateFn>("On_Goals2");
  calls.featureCount = module_->entry<decltype(&PostFeatureCount)>("PostFeatureCount");
  calls.featureEntry = module_->entry<decltype(&PostFeatureEntry)>("PostFeatureEntry");
  std::error_code error;
  calls.projectFolder = std::filesystem::absolute(args_.operand, error).string();
  // Adds the names of the project's goals in the project's order. Without an open project the list
  // stays empty.
  if (HostDocument* doc = app_->active_document(); doc != nullptr && doc->project() != nullptr)
    for (const auto& goal : doc->project()->Goals()) calls.projectGoals.push_back(goal.feature->name);
  return calls;
}

int CPostSession::RunParticles(const SLine& line, SLineReport* report) {
  std::string reason;
  qv::ComPtr<IPostDoc> doc = ActivePostDoc();
  post::SParticleCalls calls;
  calls.onParticleStudy = module_->entry<CommandFn>("OnParticleStudy");
  calls.onParticleStudyUpdate = module_->entry<UpdateFn>("On_ParticleStudy");
  calls.featureObject = module_->entry<decltype(&PostFeatureObject)>("PostFeatureObject");
  calls.valueCount = module_->entry<decltype(&PostParticleValueCount)>("PostParticleValueCount");
  calls.valueEntry = module_->entry<decltype(&PostParticleValueEntry)>("PostParticleValueEntry");
  calls.readInjectionFile = module_->entry<decltype(&PostInjectionReadFile)>("PostInjectionReadFile");
  calls.injectionKey = module_->entry<decltype(&PostStudyInjectionKey)>("PostStudyInjectionKey");
  // The functions refer to the document held in this method, so `calls` may be used only until
  // RunParticleLine returns.
  calls.featureKey = [&](int32_t kind, const std::string& word) { return FeatureKeyOf(doc.get(), kind, word); };
  calls.selectFaces = [&](const std::string& faces, std::string* why) { return SelectFaces(faces, why); };
  std::error_code error;
  calls.projectFolder = std::filesystem::absolute(args_.operand, error).string();
  const int code = post::RunParticleLine(doc.get(), calls, line, report, &reason);
  return code == kExitDone ? code : LineFailed(reason, code);
}

// --- the task lines ---
int CPostSession::RunTasks(const SLine& line, SLineReport* report) {
  std::string reason;
  qv::ComPtr<IPostDoc> doc = ActivePostDoc();
  // Only a line that is itself a command has a command to run. For the other task lines TaskCalls
  // gets an empty name and leaves that entry as it was.
  const post::STaskCalls calls = TaskCalls(line.kind == ELineKind::kExport ? line.name : std::string());
  int code = kExitDone;
  switch (line.kind) {
    case ELineKind::kClipboard: code = post::RunClipboardLine(line, report, &reason); break;
    case ELineKind::kValues: code = post::RunValuesLine(doc.get(), calls, line, report, &reason); break;
    case ELineKind::kTable: code = post::RunTableLine(doc.get(), calls, line, report, &reason); break;
    default: code = post::RunTaskExportLine(doc.get(), calls, line, report, &reason); break;
  }
  return code == kExitDone ? code : LineFailed(reason, code);
}

post::STaskCalls CPostSession::TaskCalls(const std::string& command) const {
  post::STaskCalls calls;
  calls.fill = module_->entry<decltype(&PostTaskFill)>("PostTaskFill");
  calls.values = module_->entry<decltype(&PostFeatureValues)>("PostFeatureValues");
  calls.table = module_->entry<decltype(&PostFeatureTable)>("PostFeatureTable");
  if (!command.empty()) calls.command = module_->entry<CommandFn>(command);
  calls.host = app_->active_document();
  std::error_code error;
  calls.projectFolder = std::filesystem::absolute(args_.operand, error).string();
  return calls;
}

// --- traj: the trajectories command with its editor's answers ---
int CPostSession::RunFlowPath(const SLine& line, SLineReport* report) {
  std::string reason;
  qv::ComPtr<IPostDoc> doc = ActivePostDoc();
  post::SFlowPathCalls calls;
  calls.fill = module_->entry<decltype(&PostFlowPathFill)>("PostFlowPathFill");
  calls.locate = module_->entry<decltype(&PostFlowPathLocate)>("PostFlowPathLocate");
  calls.domain = module_->entry<decltype(&PostFlowPathDomain)>("PostFlowPathDomain");
  calls.output = module_->entry<decltype(&PostFlowPathOutput)>("PostFlowPathOutput");
  std::error_code error;
  calls.projectFolder = std::filesystem::absolute(args_.operand, error).string();
  // RunFlowPathLine calls this with the function that fills in the feature. RunExport sends the
  // command here without asking its update, so the update is asked now, and a refusal comes back
  // as a result with nothing opened.
  const post::FlowPathEditor editor = [&](std::function<bool(IPostDoc*, IUnknown*, std::string*)> apply) {
    post::SFlowPathEditorResult made;
    int answer = 0;
    auto command = module_->entry<CommandFn>(line.name);
    if (!AskUpdate("On_FlowPathNew", &answer) || answer == 0 || command == nullptr) {
      made.reason = "On_FlowPathNew answered 0: no results to trace trajectories in";
      return made;
    }
    qv::host::set_post_dialogs_editor_answers({4, std::move(apply)});
    command();
    const qv::host::SFeatureEditorOutcome outcome = qv::host::take_post_dialogs_editor_outcome();
    made.opened = outcome.opened;
    made.committed = outcome.committed;
    // Built means that the editor committed the feature and the document then answered S_OK. A
    // committed feature that failed to build keeps `committed` true.
    made.built = outcome.committed && outcome.result == S_OK;
    made.key = outcome.identifier;
    made.feature = outcome.feature;
    made.reason = outcome.reason;
    return made;
  };
  const int code = post::RunFlowPathLine(doc.get(), calls, editor, line, report, &reason);
  return code == kExitDone ? code : LineFailed(reason, code);
}

}  // namespace

int PostVerb(const SVerb& verb, const SArgs& args) {
  post::SViewOptions viewOptions;
  std::string viewReason;
  if (!post::ReadViewOptions(args, &viewOptions, &viewReason)) return UsageError(verb, viewReason);
  // The --do lines come first, in the order given, and the script reader then receives the same
  // list.
  std::vector<std::string> lines = args.options.count("--do") ? args.options.at("--do") : std::vector<std::string>{};
  if (args.Has("--script")) {
    std::string reason;
    if (!post::ReadScriptFile(args.Value("--script"), &lines, &reason)) return UsageError(verb, reason);
  }
  std::error_code error;
  // Tested before the session exists, so a wrong folder is reported without loading a library.
  if (!std::filesystem::is_directory(args.operand, error)) {
    std::fprintf(stderr, "tevlor post: %s is no project folder\n", args.operand.c_str());
    return kExitUsage;
  }
  CPostSession session(verb, args, viewOptions);
  return session.Run(lines);
}

}  // namespace tevlor

