// The export lines of `tevlor post` (see post_export_lines.h).
#include "host/cli/post_export_lines.h"

#include <cctype>
#include <filesystem>
#include <string>

#include "host/cli/tevlor_args.h"
#include "platform/com/bstr.h"
#include "platform/win/paths.h"
#include "platform/win/wtext.h"
#include "post/document/IPostDoc.h"
#include "post/plots/CPlotViewRecord.h"
#include "postapi/IQVExportOptions.h"

namespace tevlor::post {

namespace {

namespace fs = std::filesystem;

// The one kind exported without naming a feature. The word count in ParseExportLine and both the
// key lookup and the GetFeature call in RunExportLine depend on it.
constexpr int kIsosurfacesKind = 7;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }
std::string InLine(const SLine& line) { return "line " + Quoted(line.text) + ": "; }

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Takes an optional minus and digits, with no plus sign or spaces. The limit of nine characters
// keeps std::stoi in range: the largest text, 999999999, is below 2147483647, so it cannot throw
// for overflow.
bool Whole(const std::string& text, int32_t* out) {
  if (text.empty() || text.size() > 9) return false;
  for (size_t i = text[0] == '-' ? 1 : 0; i < text.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  // A lone minus passes the loop, which starts behind it, and std::stoi would throw on it.
  if (text == "-") return false;
  *out = std::stoi(text);
  return true;
}

// bmp 0, jpeg 1, vrml 2, viewer 3; -1 for another word.
int32_t TypeOfWord(const std::string& word) {
  const std::string w = Lower(word);
  if (w == "bmp") return 0;
  if (w == "jpeg" || w == "jpg") return 1;
  if (w == "vrml" || w == "wrl") return 2;
  if (w == "viewer") return 3;
  return -1;
}

// Gives the same codes as TypeOfWord, from the file's extension in any case; -1 makes
// ParseExportLine ask for type=.
int32_t TypeOfFile(const std::string& file) {
  const std::string extension = Lower(fs::path(file).extension().string());
  if (extension == ".bmp") return 0;
  if (extension == ".jpg" || extension == ".jpeg") return 1;
  if (extension == ".wrl") return 2;
  if (extension == ".eprt" || extension == ".easm") return 3;
  return -1;
}

// Always returns false, so that a caller can set the reason and the exit code and leave in one
// statement.
bool Fail(std::string* reason, int* code, const std::string& text, int exitCode) {
  *reason = text;
  *code = exitCode;
  return false;
}

// out->view is set only once the value is accepted, but direction may be partly filled when a dir:
// value is refused.
bool ReadView(const std::string& value, SExportArgs* out) {
  const std::string v = Lower(value);
  if (v == "front" || v == "top" || v == "iso") {
    out->view = v;
    return true;
  }
  // Searching backwards from position 0 can only match at the start, so this is a test for the
  // prefix.
  if (v.rfind("dir:", 0) != 0) return false;
  std::string rest = v.substr(4);
  for (int i = 0; i < 3; ++i) {
    const size_t comma = rest.find(',');
    // A comma has to follow the first two numbers and must not follow the third. "1,0" fails at i
    // = 1, where the comma is absent, and "1,0,0,5" fails at i = 2, where one is left over.
    if ((comma == std::string::npos) != (i == 2)) return false;
    if (!ParseNumber(rest.substr(0, comma), &out->direction[i])) return false;
    rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
  }
  // A vector of zero length points nowhere and cannot be a view direction.
  if (out->direction[0] == 0 && out->direction[1] == 0 && out->direction[2] == 0) return false;
  out->view = "dir";
  return true;
}

// Two kinds of refusal are kept apart: a value that cannot be read is bad usage, while a readable
// number outside the depths or qualities that can be written, such as depth=12 or quality=101,
// exits as failed. A key given twice takes the later value.
bool ReadKey(const SLine& line, const SWord& word, SExportArgs* out, int* code, std::string* reason) {
  const std::string key = Lower(word.key), at = InLine(line);
  if (key == "type") {
    out->type = TypeOfWord(word.text);
    if (out->type < 0) return Fail(reason, code, at + "type is bmp, jpeg, vrml or viewer, not " + Quoted(word.text), kExitUsage);
  } else if (key == "size") {
    // Searched in a lowered copy so that 800X600 works too; the copy has the same length, so the
    // position also fits the original text.
    const size_t x = Lower(word.text).find('x');
    int32_t w = 0, h = 0;
    // Both sides are read before either is stored, so width and height are set together or not at
    // all; ApplyExportArgs relies on that. The allowed range is left to the export options, which
    // refuse sizes outside it.
    if (x == std::string::npos || !Whole(word.text.substr(0, x), &w) || !Whole(word.text.substr(x + 1), &h))
      return Fail(reason, code, at + "size is WxH, not " + Quoted(word.text), kExitUsage);
    out->width = w;
    out->height = h;
  } else if (key == "depth") {
    int32_t bits = 0;
    if (!Whole(word.text, &bits)) return Fail(reason, code, at + "depth is 8, 16, 24 or 32", kExitUsage);
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
      return Fail(reason, code, at + "the colour depth " + word.text + " cannot be written (8, 16, 24 or 32)",
                  kExitFailed);
    // Gives 0 for 8 bits, 1 for 16, 2 for 24 and 3 for 32.
    out->depthIndex = bits / 8 - 1;
  } else if (key == "quality") {
    int32_t q = 0;
    if (!Whole(word.text, &q)) return Fail(reason, code, at + "quality is a whole number", kExitUsage);
    if (q < 0 || q > 100) return Fail(reason, code, at + "the JPEG quality is 0 to 100, not " + word.text, kExitFailed);
    out->quality = q;
  } else if (key == "view") {
    if (!ReadView(word.text, out))
      return Fail(reason, code, at + "view is front, top, iso or dir:X,Y,Z, not " + Quoted(word.text), kExitUsage);
  } else if (key == "cad") {
    if (word.text != "0" && word.text != "1") return Fail(reason, code, at + "cad is 0 or 1", kExitUsage);
    out->cad = word.text == "1";
  } else {
    return Fail(reason, code, at + "Export takes no " + Quoted(word.key + "="), kExitUsage);
  }
  return true;
}

}  // namespace

// The keyed words may stand anywhere among the plain ones, whose order alone tells kind, feature
// and file. code is written only on failure, so the caller sets it beforehand. Nothing is created
// on disk here.
bool ParseExportLine(const SLine& line, const std::string& folder, SExportArgs* out, int* code, std::string* reason) {
  const std::string at = InLine(line);
  std::vector<std::string> plain;
  for (const SWord& word : line.args) {
    if (word.keyed) {
      if (!ReadKey(line, word, out, code, reason)) return false;
    } else {
      plain.push_back(word.text);
    }
  }
  if (plain.empty() || !FindFeatureKind(plain[0], &out->kind))
    return Fail(reason, code, at + "Export takes a feature kind, the feature and the file", kExitUsage);
  const size_t words = out->kind == kIsosurfacesKind ? 2 : 3;
  if (plain.size() != words)
    return Fail(reason, code,
                at + (out->kind == kIsosurfacesKind ? "Export 7 takes the file only" : "Export takes KIND FEAT FILE"),
                kExitUsage);
  // With two words there is no feature and feature keeps its default; the file is the last word in
  // both forms.
  if (words == 3) out->feature = plain[1];
  fs::path file = plain.back();
  if (file.is_relative()) file = fs::path(folder) / file;
  out->file = file.lexically_normal().string();
  // The extension decides only when no type= was given, so type=bmp with a file named a.jpg stays
  // bmp.
  if (out->type < 0) out->type = TypeOfFile(out->file);
  if (out->type < 0)
    return Fail(reason, code, at + "the type of " + Quoted(plain.back()) + " is not known: give type=", kExitUsage);
  std::error_code error;
  // With an error_code these tests return false instead of throwing. A file that does not exist
  // yet passes this one, while a folder that is absent or cannot be looked up is refused by the
  // next.
  if (fs::is_directory(file, error))
    return Fail(reason, code, at + Quoted(out->file) + " is a folder", kExitFailed);
  if (!fs::is_directory(file.parent_path(), error))
    return Fail(reason, code, at + "the folder of " + Quoted(out->file) + " does not exist", kExitFailed);
  return true;
}

namespace {

// The standard orientations of the view words (the picture renderer's
// codes); a direction is view mode 0.
int32_t OrientationOfView(const std::string& view) {
  if (view == "front") return 1;
  if (view == "top") return 5;
  if (view == "iso") return 7;
  return 0;
}

// The line's settings into the options through their interface; false
// with the reason when the options refuse one.
bool ApplyExportArgs(IQVExportOptions* options, const SExportArgs& args, IPostDoc* doc, std::string* refusal) {
  options->SetExportType(args.type);
  if (args.width) {
    options->SetSizePreset(5);
    // Reading height without a test of its own is sound because ReadKey stores both sides
    // together.
    if (options->SetWidth(*args.width) != S_OK || options->SetHeight(*args.height) != S_OK) {
      *refusal = "the export options refuse the size " + std::to_string(*args.width) + "x" +
                 std::to_string(*args.height) + ": each side is " + std::to_string(kExportMinSide) + " to " +
                 std::to_string(kExportMaxSide) + " pixels";
      return false;
    }
  }
  // These tests ask whether the key was given, not whether the value is zero: depth=8 has index 0
  // and quality=0 is allowed, and both are passed on. A setting the line leaves out is not
  // touched.
  if (args.depthIndex) options->SetColorDepth(*args.depthIndex);
  if (args.quality) options->SetJpegQuality(*args.quality);
  if (args.cad) options->SetIncludeGeometry(*args.cad ? VARIANT_TRUE : VARIANT_FALSE);
  if (args.view) {
    if (options->SetViewKind(OrientationOfView(*args.view)) != S_OK) {
      *refusal = "the export options have no view";
      return false;
    }
    IDispatch* view = nullptr;
    // The view kind is set above before the view is fetched, and only a dir: view has numbers to
    // hand over; the named views are complete with their code.
    if (*args.view == "dir" && options->GetView(&view) == S_OK && view != nullptr) {
      IQVImageSettings* settings = nullptr;
      if (SUCCEEDED(view->QueryInterface(IID_IQVImageSettings, reinterpret_cast<void**>(&settings))) &&
          settings != nullptr) {
        settings->SetPoint(args.direction[0], args.direction[1], args.direction[2]);
        settings->Release();
      }
      view->Release();
    }
  }
  qv::Bstr file(qv::to_stored_path(args.file));
  if (FAILED(options->SetFileName(file.get(), doc))) {
    *refusal = "the export options do not take the file " + Quoted(args.file);
    return false;
  }
  return true;
}

}  // namespace

// The checks run from the cheapest to those that need the document: the line itself, the document,
// the feature's key, the options, and last the export. So a badly written line exits with its own
// code even without a document.
int RunExportLine(IPostDoc* doc, const SExportCalls& calls, const ExportFeatureKeyFn& featureKey, const SLine& line,
                  const std::string& folder, SLineReport* report, std::string* reason) {
  SExportArgs args;
  int code = kExitDone;
  if (!ParseExportLine(line, folder, &args, &code, reason)) return code;
  if (doc == nullptr || calls.exportOptions == nullptr) {
    *reason = InLine(line) + "no active post document";
    return kExitFailed;
  }
  std::wstring key;
  if (args.kind != kIsosurfacesKind) {
    // The user's name for the feature is turned into the key that both the options and GetFeature
    // take. An empty key means that no feature matched.
    key = featureKey(args.kind, args.feature);
    if (key.empty()) {
      *reason = InLine(line) + "no feature of kind " + std::to_string(args.kind) + " is " + Quoted(args.feature);
      return kExitUsage;
    }
  }
  IQVExportOptions* options = nullptr;
  // This call answers 1 for success, unlike the HRESULT calls around it, where S_OK is 0.
  if (calls.exportOptions(doc, args.kind, key.c_str(), &options) != 1 || options == nullptr) {
    *reason = InLine(line) + "the feature cannot be exported (kinds 0, 1, 7 and 9)";
    return kExitFailed;
  }
  std::string refusal;
  if (!ApplyExportArgs(options, args, doc, &refusal)) {
    options->Release();
    *reason = InLine(line) + refusal;
    return kExitFailed;
  }
  // Stays null for the isosurfaces kind, which is exported without a feature object.
  IUnknown* feature = nullptr;
  if (args.kind != kIsosurfacesKind) {
    qv::Bstr uid(key);
    doc->GetFeature(args.kind, uid.get(), &feature);
  }
  const HRESULT hr = doc->ExportFeature(args.kind, feature, options);
  // Result and file are reported before the test, so a failed export shows them as well.
  report->result = hr;
  report->out["file"] = args.file;
  // Compared with S_OK rather than tested with SUCCEEDED, so S_FALSE also counts as not written.
  if (hr != S_OK) {
    *reason = InLine(line) + Quoted(args.file) + " was not written";
    return kExitFailed;
  }
  return kExitDone;
}

// The conditions do the reading: the branches for x and y are empty because ParseNumber has
// already stored the value. A plain word, an unknown key, an unreadable number or a negative one
// falls through to the last branch and refuses the line. Keys left out keep the values out came
// with.
bool ParsePrintOptions(const SLine& line, SPrintOptions* out, std::string* reason) {
  for (const SWord& word : line.args) {
    const std::string key = Lower(word.key), value = Lower(word.text);
    if (word.keyed && key == "mode" && (value == "fit" || value == "stretch" || value == "scale")) {
      // The condition has let only three words through, so the last case can only be scale.
      out->option = value == "fit" ? 1 : value == "stretch" ? 2 : 3;
    } else if (word.keyed && key == "x" && ParseNumber(word.text, &out->x) && out->x >= 0) {
    } else if (word.keyed && key == "y" && ParseNumber(word.text, &out->y) && out->y >= 0) {
    } else {
      *reason = InLine(line) + "OnPrintImage takes mode=fit|stretch|scale and x=X y=Y, not " +
                Quoted(word.keyed ? word.key + "=" + word.text : word.text);
      return false;
    }
  }
  return true;
}

// The exit code tells only that the call was made; whether a picture was written has to be read
// from result and written in the report.
int RunSaveImageLine(IPostDoc* doc, const SLine& line, SLineReport* report, std::string* reason) {
  if (!line.args.empty()) {
    *reason = InLine(line) + "Doc SaveImage takes no words";
    return kExitUsage;
  }
  if (doc == nullptr) {
    *reason = InLine(line) + "no active post document";
    return kExitFailed;
  }
  // Starts as null so that a path the document does not set is reported as null; SysFreeString
  // accepts null as well.
  BSTR path = nullptr;
  VARIANT_BOOL written = 0;
  const HRESULT hr = doc->SaveImage(&path, &written);
  report->result = hr;
  // The stored path becomes the caller's POSIX path.
  report->out["value"] = path != nullptr ? Json(qv::to_posix_path(qv::bstr_to_wstring(path))) : Json(nullptr);
  report->out["written"] = written != 0 ? 1 : 0;
  SysFreeString(path);
  return kExitDone;
}

}  // namespace tevlor::post
