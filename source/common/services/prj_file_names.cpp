/*
 * Derives the paths of a project's files from the document's path by putting fixed suffixes after
 * the last dot of its file name. The constructor works on strings alone and touches no disk.
 * Without an extension it leaves valid at 0 and sets error, which ReportError shows in a message
 * box, so valid must be checked before a name is used.
 */
#include "common/services/prj_file_names.h"

#include <cstdio>

#include "common/runtime/prj_identity.h"
#include "platform/win/prompt.h"
#include "platform/win/wintypes.h"
#include "platform/win/wtext.h"

namespace {

// The extension's dot is looked for in the file name only: a dot in a
// folder name would put every name outside the project folder.
size_t extension_dot(const std::wstring& path, size_t lastSeparator) {
  const size_t dot = path.rfind(L'.');
  if (dot == std::wstring::npos) return dot;
  // In C:\v1.2\part the dot is at 5 and the last separator at 7, so no extension is found.
  if (lastSeparator != std::wstring::npos && dot < lastSeparator) return std::wstring::npos;
  return dot;
}

}  // namespace

CProjectFileNames::CProjectFileNames(const std::wstring& path, const wchar_t* logSuffix) : document(path) {
  const size_t separator = path.find_last_of(L"\\/");
  const size_t dot = extension_dot(path, separator);
  if (dot == std::wstring::npos) {
    error = kNoExtension;
    return;
  }
  // The dot stays and only the last extension goes: a.b.prt gives a.b.fld.
  const std::wstring base = path.substr(0, dot + 1);
  folder = separator == std::wstring::npos ? L"." : path.substr(0, separator);
  config = base + L"cnf";
  initial_data = base + L"indata";
  body_conditions = base + L"bodybc";
  log = base + logSuffix;
  surface = base + L"stl";
  results = base + L"fld";
  mesh = base + L"cpt";
  results_backup = base + L"fld-bak";
  residuals = base + L"rsq";
  goals = base + L"goals";
  radiation = base + L"rad_par";
  fbd = base + L"fbd";
  // The name is fixed, so documents in one folder get the same journal path.
  journal = folder + L"\\qvxJRNL.qvj";
  valid = 1;
}

void CProjectFileNames::ReportError(const char* module, int line) const {
  char text[512];
  if (error == kNoActiveDocument) {
    std::snprintf(text, sizeof text, "ERROR:%s(%d): Active ModelDoc was not opened", module, line);
  } else if (error == kNoExtension) {
    std::snprintf(text, sizeof text,
                  "ERROR:%s(%d): \n\nNo extention in Document name was found.\nYou need to save Document on disk "
                  "before running calculations.",
                  module, line);
  } else {
    std::snprintf(text, sizeof text, "%s(%d): Unknown problem found", module, line);
  }
  MessageBoxW(nullptr, qv::from_utf8(text).c_str(), PrjNameEx(), MB_OK);
}
