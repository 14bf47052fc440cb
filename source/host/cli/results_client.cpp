/*
 * Gives the result verbs their common ground: parameter lookup in the catalogue, checks of the
 * given file, and one loaded results library. A verb binds a CResultsLibrary first and then loads
 * a file into it, as loading refuses an unbound library. During a load CLibraryReport diverts
 * standard output and error, and the held text is shown if the load fails. Two flags shared by the
 * whole file choose whether library reports go straight to the user and whether the library is
 * left to the end of the process.
 */
#include "host/cli/results_client.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/flowpar/fpar_catalogue.h"
#include "host/addin/project_units.h"
#include "host/cli/verb_stop.h"
#include "platform/win/dynlib.h"
#include "platform/win/wtext.h"
#include "viewer/fieldviewer_api.h"

namespace tevlor {

// The scalar table is searched before the vector table, so a name in both gives the scalar row.
// Each table ends at a row whose name is null.
const SFparDesc* FindParameter(const std::string& name) {
  const std::wstring wide = qv::from_utf8(name);
  for (const SFparDesc* table : {FparScalarTable, FparVectorTable})
    for (const SFparDesc* row = table; row->name != nullptr; ++row)
      if (qv::wcsicmp_qv(row->name, wide) == 0 || qv::wcsicmp_qv(row->shortName, wide) == 0) return row;
  return nullptr;
}

std::string UnitOfSlot(int32_t slot) {
  static const std::vector<std::string> names = qvhost::UnitNamesBySlot({});
  // The quantity slots of the parameter catalogues that the host's unit
  // table leaves unnamed (the unit library gives them no code).
  switch (slot) {
    case 38: return "W/(m^2*K)";
    case 47: return "1/s";
    case 56: return "kg/(m^2*s)";
    default: break;
  }
  return slot >= 0 && size_t(slot) < names.size() ? names[size_t(slot)] : std::string();
}

std::string UnitOf(const SFparDesc& row) { return UnitOfSlot(row.unitKind); }

std::string Labelled(const std::string& name, const std::string& unit) {
  return name + " [" + (unit.empty() ? std::string("-") : unit) + "]";
}

bool ParameterGuid(const std::string& name, std::u16string* guid, std::string* reason) {
  std::vector<const SFparDesc*> rows;
  std::vector<std::u16string> guids;
  if (!ParameterRows({name}, &rows, &guids, reason)) return false;
  *guid = guids.front();
  return true;
}

bool ParameterRows(const std::vector<std::string>& names, std::vector<const SFparDesc*>* rows,
                   std::vector<std::u16string>* guids, std::string* reason) {
  for (const std::string& name : names) {
    const SFparDesc* row = FindParameter(name);
    // A row without a GUID is refused like an unknown name. Rows found before it stay in the
    // output vectors, so they are no full answer after false.
    if (row == nullptr || row->guid == nullptr) {
      *reason = UnknownParameter(name);
      return false;
    }
    rows->push_back(row);
    guids->push_back(qv::to_utf16(row->guid));
  }
  return true;
}

bool CResultsLibrary::Bind() {
  if (!m_dll.Load(L"\\fieldviewer.dll", false, true, L"~FIELD")) return false;
  auto init = Find<PFN_InitUserDLL3>("InitUserDLL3");
  // Only a return of 1 counts as initialised; m_bound then lets LoadQuietly run and the destructor
  // release the library.
  m_bound = init != nullptr && init() == 1;
  // The library's long loops stop when the verb is asked to.
  if (auto progress = Find<PFN_set_Progress_CB>("set_Progress_CB"); m_bound && progress != nullptr)
    progress(&StopProgress, 0);
  return m_bound;
}

std::filesystem::path ExistingFile(const std::string& given) {
  std::error_code error;
  const std::filesystem::path file = std::filesystem::absolute(given, error);
  if (!error && std::filesystem::is_regular_file(file, error)) return file;
  std::fprintf(stderr, "tevlor: no file %s\n", given.c_str());
  return {};
}

bool LibraryBound(bool bound) {
  if (!bound) std::fputs("tevlor: the results library cannot be loaded\n", stderr);
  return bound;
}

namespace {
bool g_showReports = false;
bool g_leaveToProcessEnd = false;
}  // namespace

void ShowLibraryReports(bool shown) { g_showReports = shown; }

void LeaveLibrariesToProcessEnd(bool leave) { g_leaveToProcessEnd = leave; }

CLibraryReport::CLibraryReport() {
  // Text already buffered must go out before descriptors 1 and 2 change, or it would land in the
  // held file.
  std::fflush(stdout);
  std::fflush(stderr);
  m_out = dup(1);
  m_err = dup(2);
  m_held = g_showReports ? nullptr : std::tmpfile();
  const int to = m_held != nullptr ? fileno(m_held) : 2;
  // With no held file, standard output joins standard error, which keeps library text out of a
  // verb's own output.
  if (m_out >= 0) dup2(to, 1);
  if (m_held != nullptr && m_err >= 0) {
    // A second signal's message must still reach the user.
    SetStopMessageFd(m_err);
    dup2(to, 2);
  }
}

void CLibraryReport::End(bool failed) {
  if (m_ended) return;
  m_ended = true;
  // The library's buffered text must reach the held file before the descriptors go back.
  std::fflush(stdout);
  std::fflush(stderr);
  for (int* saved : {&m_out, &m_err}) {
    if (*saved < 0) continue;
    dup2(*saved, saved == &m_out ? 1 : 2);
    // Descriptor 2 is the user's again by now, so stop messages move to it before the saved copy
    // is closed.
    if (saved == &m_err) SetStopMessageFd(2);
    close(*saved);
    *saved = -1;
  }
  if (m_held == nullptr) return;
  if (failed) {
    std::rewind(m_held);
    char text[4096];
    for (size_t n; (n = std::fread(text, 1, sizeof text, m_held)) > 0;) std::fwrite(text, 1, n, stderr);
  }
  std::fclose(m_held);
  m_held = nullptr;
}

CLibraryReport::~CLibraryReport() { End(false); }

bool CResultsLibrary::Load(const std::string& path, const std::string& shown) {
  CLibraryReport report;
  const bool loaded = LoadQuietly(path);
  report.End(!loaded);
  if (!loaded) std::fprintf(stderr, "tevlor: cannot load %s\n", (shown.empty() ? path : shown).c_str());
  return loaded;
}

bool CResultsLibrary::LoadQuietly(const std::string& path) {
  auto set_int = Find<PFN_set_v_int_arr>("set_v_int_arr");
  auto load = Find<PFN_LoadFlowField>("LoadFlowField");
  if (!m_bound || set_int == nullptr || load == nullptr) return false;
  std::error_code error;
  // The path is made absolute before chdir, which would change what a relative path means. The new
  // working folder stays after the return.
  const std::filesystem::path file = std::filesystem::absolute(path, error);
  if (error || chdir(file.parent_path().c_str()) != 0) return false;
  set_int(106, 1);
  const std::u16string wide = qv::to_utf16(qv::from_utf8(file.string()));
  return load(wide.c_str()) == 1;
}

bool DomainBox(const CResultsLibrary& library, double box[6]) {
  auto domain = library.Find<PFN_get_a_arr>("get_a_arr");
  const double* a = domain != nullptr ? domain() : nullptr;
  if (a == nullptr) return false;
  std::copy(a, a + 6, box);
  return true;
}

std::string DomainBoxText(const double box[6]) {
  char text[200];
  std::snprintf(text, sizeof text, "x %.6g .. %.6g, y %.6g .. %.6g, z %.6g .. %.6g m", box[0], box[1], box[2], box[3],
                box[4], box[5]);
  return text;
}

bool BoxesMeet(const double a[6], const double b[6]) {
  // One separating axis is enough to keep boxes apart: x 0..1 and 1..2 still meet, 0..1 and 1.5..2
  // do not.
  for (int k = 0; k < 3; ++k)
    if (a[2 * k] > b[2 * k + 1] || b[2 * k] > a[2 * k + 1]) return false;
  return true;
}

CResultsLibrary::~CResultsLibrary() {
  if (!m_bound) return;
#if !defined(__SANITIZE_ADDRESS__)
  if (g_leaveToProcessEnd) {
    m_dll.LeaveToProcessEnd();
    return;
  }
#endif
  // This body runs before m_dll is destroyed, so the export can still be found and called.
  if (auto release = Find<PFN_FreeMemory>("FreeMemory")) release();
}

}  // namespace tevlor
