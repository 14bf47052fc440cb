// The host views' pictures in `tevlor post` (see post_view_lines.h).
#include "host/cli/post_view_lines.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "host/addin/qv_project.h"
#include "host/cad/host_document.h"
#include "host/cad/host_view.h"
#include "platform/framework/archive.h"
#include "platform/ui/message_queue.h"
#include "platform/win/wtext.h"
#include "post/document/IPostDoc.h"
#include "post/export/DibFile.h"
#include "post/render/CPostViewAutomation.h"

namespace tevlor::post {

namespace {

namespace fs = std::filesystem;

using qv::host::HostDocument;
using qv::host::HostView;
using qv::host::HostViewFrame;

// Wording for the messages of RunView and ReadViewOptions only. FindViewOrientation decides which
// names are accepted, so a change there has to be repeated here.
constexpr const char* kOrientNames = "front, back, top, bottom, left, right or iso";
// Both the highest switch number `Mesh` accepts and the length of the offset arrays.
constexpr int kMeshSwitches = 5;
// The bit that Win32 mouse messages carry in wParam while the left button is down.
constexpr WPARAM kLeftButton = 0x0001;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }
std::string InLine(const SLine& line) { return "line " + Quoted(line.text) + ": "; }

// Accepts an optional minus sign followed by digits only; a plus sign, a space or a lone "-"
// fails. `out` is written only on success.
bool ParseWhole(const std::string& text, long long* out) {
  // Nine characters allow at most 999999999, so std::stoll cannot overflow and callers can narrow
  // the result to int or LONG without loss.
  if (text.empty() || text.size() > 9) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  for (size_t k = i; k < text.size(); ++k)
    if (!std::isdigit(static_cast<unsigned char>(text[k]))) return false;
  *out = std::stoll(text);
  return true;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The byte offsets of the five switches in the mesh display's stream:
// switches 1, 2, 3 and 5 follow the version; switch 4 follows the texts.
bool MeshSwitchOffsets(const std::vector<uint8_t>& bytes, size_t offsets[kMeshSwitches]) {
  try {
    // The reads below must follow the order in which SerializeMeshSettings writes, because the
    // place of switch 4 is found by reading past what comes before it. A change to that stream has
    // to be repeated here.
    CArchive ar{std::span<const uint8_t>(bytes)};
    int32_t words[9];
    for (int32_t& w : words) ar >> w;
    double box[6];
    for (double& b : box) ar >> b;
    // The number of texts and their lengths vary, so switch 4 has no fixed offset, unlike the
    // other four.
    const uint32_t texts = ar.ReadCount();
    for (uint32_t i = 0; i < texts; ++i) ar.ReadString();
    int32_t option = 0;
    ar >> option;
    for (int i = 0; i < 4; ++i) ar.ReadString();
    // The size less the bytes still unread is the current read position: with 200 bytes in all and
    // 60 left, switch 4 starts at 140.
    const size_t fourth = bytes.size() - static_cast<size_t>(ar.GetBytesLeft());
    offsets[0] = 4, offsets[1] = 8, offsets[2] = 12, offsets[3] = fourth, offsets[4] = 16;
    // Makes sure that the four bytes RunMesh will overwrite lie inside the buffer.
    return fourth + 4 <= bytes.size();
  } catch (const std::exception&) {
    // An exception while reading the stream ends up here and is reported as a plain false.
    return false;
  }
}

// Sets the reason and hands back the kind, so that a caller can report and leave in a single
// return statement.
EViewLineFailure Fail(std::string* reason, const std::string& text, EViewLineFailure kind) {
  *reason = text;
  return kind;
}

// Handles the View words except standard, which RunViewLine sends to RunStandardView. A missing
// view is reported before the words are judged, so a line with a wrong name then counts as failed
// and not as bad usage.
EViewLineFailure RunView(HostDocument* doc, const SLine& line, std::string* reason) {
  HostView* view = doc->active_view();
  if (line.args.size() != 2)
    return Fail(reason, InLine(line) + "View takes orient NAME, size WxH, zoom F, model hidden|shaded or standard N",
                EViewLineFailure::kUsage);
  const std::string what = Lower(line.args[0].text), value = line.args[1].text;
  if (view == nullptr || view->frame() == nullptr)
    return Fail(reason, InLine(line) + "the active document has no view that draws", EViewLineFailure::kFailed);
  HostViewFrame* frame = view->frame();
  if (what == "orient") {
    const auto* o = qv::host::FindViewOrientation(Lower(value));
    if (o == nullptr)
      return Fail(reason, InLine(line) + "the orientation is one of " + kOrientNames, EViewLineFailure::kUsage);
    frame->SetOrientation(*o);
  } else if (what == "size") {
    int width = 0, height = 0;
    if (!ParseViewSize(value, &width, &height, reason)) {
      *reason = InLine(line) + *reason;
      return EViewLineFailure::kUsage;
    }
    if (!view->attach_frame(width, height))
      return Fail(reason, InLine(line) + "the view cannot take that size", EViewLineFailure::kFailed);
  } else if (what == "model") {
    // --- the host's bodies hidden or shown (in every view of the document) ---
    const std::string look = Lower(value);
    if (look != "hidden" && look != "shaded")
      return Fail(reason, InLine(line) + "View model takes hidden or shaded", EViewLineFailure::kUsage);
    // Views without a frame are skipped, as they have no picture in which the bodies could be
    // shown.
    for (const auto& each : doc->views())
      if (each->frame() != nullptr) each->frame()->SetModelShown(look == "shaded");
    // --- end of the host's bodies ---
  } else if (what == "zoom") {
    double zoom = 0;
    // Written as a negated comparison so that a NaN is refused together with zero and negative
    // numbers.
    if (!ParseNumber(value, &zoom) || !(zoom > 0))
      return Fail(reason, InLine(line) + "the zoom is a number above 0", EViewLineFailure::kUsage);
    frame->SetZoom(zoom);
  } else {
    return Fail(reason, InLine(line) + "View takes orient, size, zoom or model", EViewLineFailure::kUsage);
  }
  // Reached only when one of the branches above has succeeded; the refusals return earlier and
  // leave the view without this update.
  view->change_orientation();
  return EViewLineFailure::kNone;
}

// --- View standard 0|1|2: the view automation object's standard views ---
EViewLineFailure RunStandardView(IPostDoc* postDoc, const SViewCalls& calls, const SLine& line, SLineReport* report,
                                 std::string* reason) {
  // Reading args[1] relies on RunViewLine, which calls this only for a line of exactly two words.
  long long code = 0;
  if (!ParseWhole(line.args[1].text, &code))
    return Fail(reason, InLine(line) + "View standard takes 0, 1 or 2", EViewLineFailure::kUsage);
  IDispatch* object = nullptr;
  // The call must return 1 to count as success. It then has put an object into `object` whose
  // reference this function gives back with Release.
  if (postDoc == nullptr || calls.viewAutomation == nullptr || calls.viewAutomation(postDoc, &object) != 1)
    return Fail(reason, InLine(line) + "the document has no view automation object", EViewLineFailure::kFailed);
  auto* automation = static_cast<IPostViewAutomation*>(object);
  const HRESULT hr = automation->SetStandardView(static_cast<LONG>(code));
  // Released before the result is judged, so that the error returns below do not keep the object
  // alive.
  automation->Release();
  report->result = hr;
  // The range of the number is left to SetStandardView: its E_INVALIDARG becomes a usage error,
  // while other failures mean that the view could not be turned.
  if (hr == E_INVALIDARG)
    return Fail(reason, InLine(line) + "View standard takes 0, 1 or 2", EViewLineFailure::kUsage);
  if (FAILED(hr)) return Fail(reason, InLine(line) + "the view cannot be turned", EViewLineFailure::kFailed);
  return EViewLineFailure::kNone;
}
// --- end of the standard views ---

EViewLineFailure RunPick(HostDocument* doc, const SViewCalls& calls, const SLine& line, SLineReport* report,
                         std::string* reason) {
  // Turns a pixel into two model points, one near and one far, which are reported as arrays of
  // three numbers. The pixel is not checked against the picture's size here, and negative numbers
  // reach screenToModel as well.
  long long x = 0, y = 0;
  if (line.args.size() != 2 || !ParseWhole(line.args[0].text, &x) || !ParseWhole(line.args[1].text, &y))
    return Fail(reason, InLine(line) + "Pick takes the pixel X Y (whole numbers)", EViewLineFailure::kUsage);
  HostView* view = doc->active_view();
  double nearPoint[3] = {}, farPoint[3] = {};
  if (view == nullptr || calls.screenToModel == nullptr ||
      calls.screenToModel(view, static_cast<int>(x), static_cast<int>(y), nearPoint, farPoint) == 0)
    return Fail(reason, InLine(line) + "the active view has no model view", EViewLineFailure::kFailed);
  report->out["near"] = Json::array({nearPoint[0], nearPoint[1], nearPoint[2]});
  report->out["far"] = Json::array({farPoint[0], farPoint[1], farPoint[2]});
  report->result = 1;
  return EViewLineFailure::kNone;
}

// Changes one switch by a round trip: the settings are written to memory, four bytes are replaced
// and the whole stream is read back. The other settings return with the values they had.
EViewLineFailure RunMesh(IPostDoc* postDoc, const SViewCalls& calls, const SLine& line, SLineReport* report,
                         std::string* reason) {
  long long n = 0;
  const bool off = line.args.size() == 2 && Lower(line.args[1].text) == "off";
  // The tests run from left to right, so args[0] is read only when there is a word and n is
  // compared only after it has been parsed.
  if (line.args.empty() || line.args.size() > 2 || (line.args.size() == 2 && !off) ||
      !ParseWhole(line.args[0].text, &n) || n < 1 || n > kMeshSwitches)
    return Fail(reason, InLine(line) + "Mesh takes a switch 1 to 5 and, to clear it, off", EViewLineFailure::kUsage);
  if (postDoc == nullptr)
    return Fail(reason, InLine(line) + "no active post document", EViewLineFailure::kFailed);
  std::vector<uint8_t> bytes;
  {
    CArchive store(bytes);
    if (FAILED(postDoc->SerializeMeshSettings(&store, 0)))
      return Fail(reason, InLine(line) + "the mesh display settings cannot be read", EViewLineFailure::kFailed);
    // The writing archive is closed, and goes out of scope with this block, before the bytes are
    // searched and changed.
    store.Close();
  }
  size_t offsets[kMeshSwitches];
  if (!MeshSwitchOffsets(bytes, offsets))
    return Fail(reason, InLine(line) + "the mesh display settings cannot be read", EViewLineFailure::kFailed);
  const int32_t value = off ? 0 : 1;
  // `Mesh 4 off` writes a 0 at offsets[3], and `Mesh 4` writes a 1 there. memcpy is used because
  // the offset need not be aligned for an int32_t.
  std::memcpy(&bytes[offsets[n - 1]], &value, sizeof value);
  CArchive load{std::span<const uint8_t>(bytes)};
  if (FAILED(postDoc->SerializeMeshSettings(&load, 0)))
    return Fail(reason, InLine(line) + "the mesh display settings cannot be set", EViewLineFailure::kFailed);
  // The settings are already in the document at this point; the call applies them to the display.
  // Without such a call the line still succeeds, with the result 0.
  report->result = calls.applyMeshDisplay != nullptr ? calls.applyMeshDisplay() : 0;
  return EViewLineFailure::kNone;
}

EViewLineFailure RunMouse(HostDocument* doc, const SLine& line, std::string* reason) {
  // Remembers the button from one line to the next, since each line posts a single message. It is
  // one flag for the whole process, not one for each view.
  static bool held = false;
  long long x = 0, y = 0;
  const std::string what = line.args.empty() ? std::string() : Lower(line.args[0].text);
  UINT message = 0;
  if (what == "down") message = WM_LBUTTONDOWN;
  else if (what == "move") message = WM_MOUSEMOVE;
  else if (what == "up") message = WM_LBUTTONUP;
  else if (what == "wheel") message = WM_MOUSEWHEEL;
  // A message of 0 stands for an unknown or absent word. The limit of 0xFFFF exists because each
  // coordinate gets only 16 bits of the position.
  if (message == 0 || line.args.size() != 3 || !ParseWhole(line.args[1].text, &x) ||
      !ParseWhole(line.args[2].text, &y) || x < 0 || y < 0 || x > 0xFFFF || y > 0xFFFF)
    return Fail(reason, InLine(line) + "Mouse takes down, move, up or wheel and the pixel X Y",
                EViewLineFailure::kUsage);
  HostView* view = doc->active_view();
  if (view == nullptr || view->closed())
    return Fail(reason, InLine(line) + "the active document has no view", EViewLineFailure::kFailed);
  // Changed only after the checks, so a refused line leaves the button as it was. A move between
  // down and up carries the left-button bit, and the up message itself carries none.
  if (message == WM_LBUTTONDOWN) held = true;
  if (message == WM_LBUTTONUP) held = false;
  const WPARAM keys = message != WM_LBUTTONUP && held ? kLeftButton : 0;
  // y goes into the high half and x into the low half: x 100 and y 50 give 0x00320064.
  const LPARAM position = static_cast<LPARAM>((static_cast<uint32_t>(y) << 16) | static_cast<uint32_t>(x));
  // The message is posted, not sent, so the line is done before the view has handled it.
  PostMessageW(view->window(), message, keys, position);
  return EViewLineFailure::kNone;
}

}  // namespace

// Splits at the first x of either case: "800x600" gives 800 and 600, while "800x600x2" fails
// because "600x2" is no number. Width and height are written only on success, so a caller's
// defaults survive a refusal.
bool ParseViewSize(const std::string& text, int* width, int* height, std::string* reason) {
  const size_t x = text.find_first_of("xX");
  long long w = 0, h = 0;
  if (x == std::string::npos || !ParseWhole(text.substr(0, x), &w) || !ParseWhole(text.substr(x + 1), &h)) {
    *reason = "the view size is WxH in pixels, not " + Quoted(text);
    return false;
  }
  if (w < 1 || h < 1 || w > HostViewFrame::kMaxSide || h > HostViewFrame::kMaxSide) {
    *reason = "a view side is 1 to " + std::to_string(HostViewFrame::kMaxSide) + " pixels, not " + Quoted(text);
    return false;
  }
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

bool ReadViewOptions(const SArgs& args, SViewOptions* out, std::string* reason) {
  // Any one of the three options asks for a picture. Sizes and names that were not given keep the
  // values `out` came with.
  out->framed = args.Has("--view") || args.Has("--orient") || args.Has("--export");
  if (args.Has("--view") && !ParseViewSize(args.Value("--view"), &out->width, &out->height, reason)) {
    *reason = "--view: " + *reason;
    return false;
  }
  if (args.Has("--orient")) {
    out->orient = Lower(args.Value("--orient"));
    if (qv::host::FindViewOrientation(out->orient) == nullptr) {
      *reason = "--orient takes " + std::string(kOrientNames) + ", not " + Quoted(args.Value("--orient"));
      return false;
    }
  }
  if (args.Has("--export")) {
    out->exportPath = args.Value("--export");
    if (out->exportPath.empty()) {
      *reason = "--export needs a file name";
      return false;
    }
  }
  return true;
}

// Does nothing, and succeeds, without a document or when no picture was asked for. If one view
// fails, those before it keep the frames they got.
bool AttachViewFrames(HostDocument* doc, const SViewOptions& options, std::string* reason) {
  if (doc == nullptr || !options.framed) return true;
  // The result is used below without a null check, so options.orient must be a known name.
  // ReadViewOptions has checked a name given by --orient, and a default must be known too.
  const auto* orientation = qv::host::FindViewOrientation(options.orient);
  for (const auto& view : doc->views()) {
    if (view->closed()) continue;
    // Comes before the model and the orientation are set, because both are set on the frame this
    // call attaches.
    if (!view->attach_frame(options.width, options.height)) {
      *reason = "the view's picture of " + std::to_string(options.width) + "x" + std::to_string(options.height) +
                " cannot be made";
      return false;
    }
    if (doc->project() != nullptr && doc->project()->Model()) view->frame()->SetModel(*doc->project()->Model());
    view->frame()->SetOrientation(*orientation);
    // The active view is what the screen shows (window captures read it).
    if (view.get() == doc->active_view()) SetScreenWindow(view->window());
  }
  return true;
}

// Chooses the handler by the kind of line. The null check on `doc` here is the one the handlers
// rely on; `postDoc` may be null, and those that use it check it themselves.
EViewLineFailure RunViewLine(HostDocument* doc, IPostDoc* postDoc, const SViewCalls& calls, const SLine& line,
                             SLineReport* report, std::string* reason) {
  if (doc == nullptr) return Fail(reason, InLine(line) + "no document is open", EViewLineFailure::kFailed);
  switch (line.kind) {
    case ELineKind::kView:
      // Taken out before RunView because the standard views go through the post document's
      // automation object and not through the frame.
      if (line.args.size() == 2 && Lower(line.args[0].text) == "standard")
        return RunStandardView(postDoc, calls, line, report, reason);
      return RunView(doc, line, reason);
    case ELineKind::kPick: return RunPick(doc, calls, line, report, reason);
    case ELineKind::kRepaint:
      // Without an active view there is nothing to repaint, and the line still counts as done.
      if (HostView* view = doc->active_view()) view->repaint();
      return EViewLineFailure::kNone;
    case ELineKind::kMesh: return RunMesh(postDoc, calls, line, report, reason);
    case ELineKind::kMouse: return RunMouse(doc, line, reason);
    default: return Fail(reason, InLine(line) + "no view line", EViewLineFailure::kUsage);
  }
}

// --- the legend ---
namespace {

void CollectLegendReport(HostView* view, const SViewCalls& calls, SPostReport* report) {
  if (calls.legend == nullptr) return;
  SLegendReport legend;
  double range[2] = {};
  // The first call passes no buffer and only asks for the number of bands; the second fills a
  // buffer of that size. With fewer than one band the report gets no legend.
  const int bands = calls.legend(view, &legend.levels, range, nullptr, 0);
  if (bands < 1) return;
  std::vector<float> colours(static_cast<size_t>(bands) * 3);
  calls.legend(view, &legend.levels, range, colours.data(), bands);
  legend.min = range[0];
  legend.max = range[1];
  // Three floats belong to each band, so band 2 is read from the elements 6, 7 and 8.
  for (int band = 0; band < bands; ++band)
    legend.colours.push_back({colours[3 * band], colours[3 * band + 1], colours[3 * band + 2]});
  report->legend = std::move(legend);
}

}  // namespace

// Leaves the report untouched when there is no active view with a frame. The domain rectangle, the
// thread counts and the legend are each optional and are left out when their source gives nothing.
void CollectViewReport(HostDocument* doc, IPostDoc* postDoc, const SViewCalls& calls, SPostReport* report) {
  HostView* view = doc != nullptr ? doc->active_view() : nullptr;
  if (view == nullptr || view->frame() == nullptr) return;
  const HostViewFrame& frame = *view->frame();
  SViewReport v;
  v.width = frame.Width();
  v.height = frame.Height();
  v.orient = frame.Orientation().name;
  double box[6] = {};
  // The box holds a low and a high value for each axis in turn. One with a low value above its
  // high value is skipped, so domainPx stays unset.
  if (postDoc != nullptr && postDoc->GetDomainBox(box) == S_OK && box[0] <= box[1] && box[2] <= box[3] &&
      box[4] <= box[5]) {
    // The limits start inverted, so the first projected corner replaces all four of them.
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    for (int corner = 0; corner < 8; ++corner) {
      // The three bits of `corner` choose low or high for x, y and z: corner 5 is binary 101 and
      // takes box[1], box[2] and box[5]. All eight are projected, since in a turned view any of
      // them can be the outermost.
      const double p[3] = {box[corner & 1], box[2 + ((corner >> 1) & 1)], box[4 + ((corner >> 2) & 1)]};
      const auto px = frame.Project(p);
      x0 = std::min(x0, px[0]), x1 = std::max(x1, px[0]);
      y0 = std::min(y0, px[1]), y1 = std::max(y1, px[1]);
    }
    // Rounded outwards so that the rectangle covers the domain: 10.3 to 20.2 becomes 10 to 21.
    v.domainPx = std::array<int32_t, 4>{static_cast<int32_t>(std::floor(x0)), static_cast<int32_t>(std::floor(y0)),
                                        static_cast<int32_t>(std::ceil(x1)), static_cast<int32_t>(std::ceil(y1))};
  }
  report->view = v;
  int32_t counts[4] = {};
  if (calls.renderThreadCounts != nullptr && calls.renderThreadCounts(view, counts) != 0)
    report->renderThread = SRenderThreadReport{counts[0], counts[1], counts[2], counts[3]};
  CollectLegendReport(view, calls, report);
}

// Writes the active view's picture to a file. `at` is put in front of the reason, so that the
// caller can say which line or option asked for the export.
bool ExportFrame(HostDocument* doc, const std::string& path, std::string* reason, const std::string& at) {
  HostView* view = doc != nullptr ? doc->active_view() : nullptr;
  if (view == nullptr || view->frame() == nullptr) {
    *reason = at + "the active document has no view that draws";
    return false;
  }
  const HostViewFrame& frame = *view->frame();
  std::vector<uint8_t> rows = frame.FrameRows();
  BITMAPINFOHEADER header;
  header.biWidth = frame.Width();
  header.biHeight = frame.Height();
  header.biBitCount = 24;
  header.biSizeImage = static_cast<DWORD>(rows.size());
  // A ".jpg" or ".jpeg" name gets a JPEG at the exports' quality 75.
  std::string extension = fs::path(path).extension().string();
  // Lowered so that "A.JPG" is treated like "a.jpg". Any other extension, or none, gets a bitmap.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool jpeg = extension == ".jpg" || extension == ".jpeg";
  // Without rows neither writer is called, and the 0 leads to the same message as a failed write.
  const int written = rows.empty() ? 0
                      : jpeg       ? WriteJPEGFile(qv::from_utf8(path), 75, &header, rows.data())
                                   : WriteDIBFile(qv::from_utf8(path), &header, rows.data());
  if (written == 0) {
    *reason = at + Quoted(path) + " cannot be written";
    return false;
  }
  return true;
}

}  // namespace tevlor::post
