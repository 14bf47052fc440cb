// The export lines of `tevlor post`:
//   Export KIND FEAT FILE [type=bmp|jpeg|vrml|viewer] [size=WxH]
//          [depth=8|16|24|32] [quality=Q] [view=front|top|iso|dir:X,Y,Z]
//          [cad=0|1]          the feature's export options, then ExportFeature
//                             (KIND 7 takes no FEAT)
//   Doc SaveImage            the current view as a picture; out.value its path
//   OnPrintImage [mode=fit|stretch|scale] [x=X y=Y]
//                            the keys answer the print options
// Without type= the type comes from FILE's extension; FILE is made
// absolute against the caller's folder.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "host/cli/post_json.h"
#include "host/cli/post_script.h"

struct IPostDoc;
struct IQVExportOptions;

namespace tevlor::post {

struct SExportArgs {
  int32_t kind = 0;
  std::string feature;  // empty for kind 7
  std::string file;     // absolute
  int32_t type = -1;    // 0 bmp, 1 jpeg, 2 vrml, 3 viewer
  std::optional<int32_t> width, height;
  std::optional<int32_t> depthIndex;  // 0 to 3 for 8, 16, 24 and 32 bits
  std::optional<int32_t> quality;
  std::optional<std::string> view;  // front, top, iso or dir
  double direction[3] = {0, 0, 0};
  std::optional<bool> cad;
};

// Reads an Export line; `folder` is the caller's folder. False with the
// reason (naming the line and the word) and the exit code: 2 for bad
// usage (an unknown key, kind or type, a missing FILE), 1 for a depth,
// quality or FILE the export cannot take (a missing folder, a folder).
bool ParseExportLine(const SLine& line, const std::string& folder, SExportArgs* out, int* code,
                     std::string* reason);

// The module's exports the lines use.
struct SExportCalls {
  int32_t (*exportOptions)(IPostDoc*, int32_t, const wchar_t*, IQVExportOptions**) = nullptr;
};

// The identifier of the feature of `kind` that a word names; empty for none.
using ExportFeatureKeyFn = std::function<std::wstring(int32_t kind, const std::string& word)>;

// Runs an Export line: kExitDone when the file was written; kExitUsage for
// an unknown feature; kExitFailed (with the reason) when the options
// refuse a value or the export answers S_FALSE.
int RunExportLine(IPostDoc* doc, const SExportCalls& calls, const ExportFeatureKeyFn& featureKey,
                  const SLine& line, const std::string& folder, SLineReport* report, std::string* reason);

// `OnPrintImage [mode=fit|stretch|scale] [x=X y=Y]`: the print options
// (1 the page width, 2 the whole page, 3 the scales X and Y).
struct SPrintOptions {
  int32_t option = 1;
  double x = 0.0, y = 0.0;
};
// False with the reason (bad usage) for another word or value.
bool ParsePrintOptions(const SLine& line, SPrintOptions* out, std::string* reason);

// Runs `Doc SaveImage`: out.value the path (null when nothing was
// written), out.written 0 or 1; the HRESULT is the result.
int RunSaveImageLine(IPostDoc* doc, const SLine& line, SLineReport* report, std::string* reason);

}  // namespace tevlor::post
